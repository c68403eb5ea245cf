/*
 * Keeps an editor and its processor running under a clock that moves only when told to, and feeds
 * it input by calling component handlers directly. A name is resolved by a depth-first walk over
 * the visible components, the action runs on the match, and the message queue is then emptied so
 * that its effects are in place before the next step. Names that find nothing collect in one list,
 * which ends up in the scene description. Animations need both the clock moved and the timers run,
 * in that order, which is what settling does. Nearly everything here needs an open editor.
 */
#include "EditorDriver.h"

#include "MessagePump.h"

#include "core/PluginSettings.h"
#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/windows/V2Window.h"

#include <map>

namespace
{
    // The interface takes its clock as a plain function with no object attached, so the instant
    // lives at file scope and is shared by all drivers.
    juce::uint32 clockNow = EditorDriver::startInstant;
    juce::uint32 readClock() { return clockNow; }

    constexpr double libraryTimeoutMs = 120000.0;
    // Long enough for every timer of the interface (the slowest ticks every 83 ms) to run.
    constexpr int timerRounds = 3;
    // Three rounds of 45 ms take about 135 ms, which leaves room for one tick of the 83 ms timer.
    constexpr int markerIntervalMs = 45;
    constexpr double timerTimeoutMs = 5000.0;

    // Climbs from the component to top, and each one on the way has to be visible, top included.
    // Also false when top is not an ancestor at all.
    bool showsWithin (const juce::Component& c, const juce::Component& top)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        {
            if (! p->isVisible())
                return false;
            if (p == &top)
                return true;
        }
        return false;
    }

    // Visits a parent before its children. A hidden child is skipped with everything below it, but
    // the starting component is visited without a check of its own visibility.
    template <typename Visit>
    void walk (juce::Component& c, Visit&& visit)
    {
        visit (c);
        for (auto* child : c.getChildren())
            if (child->isVisible())
                walk (*child, visit);
    }

    // The component is both the target and the originator of the event, so both points are in its
    // own coordinates. The press point and time are passed separately, so that a drag can tell how
    // far and how long it has gone.
    juce::MouseEvent eventFor (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods,
                               juce::Time when, juce::Time downWhen)
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, when, downAt, downWhen, 1,
                 false };
    }

    // Ticks once per interval; the driver waits for a few ticks so that every shorter timer ran.
    struct Marker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    };

    // Order in the array: x, y, width, height.
    juce::var rectangleVar (juce::Rectangle<int> r)
    {
        return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
    }
}

EditorDriver::EditorDriver (const juce::File& library, int width, bool firstLaunch, bool openNow) : initialWidth (width)
{
    // The held clock goes in before the editor is created, so that the first instant its
    // animations read is already startInstant. The processor is a member and is built before this
    // point.
    setFoundationClock (&readClock);
    clockNow = startInstant;
    // Each driven editor starts as a fresh process does: the door windows' hint on their first openings.
    V2Window::countOpeningsAfresh();

    if (library.isDirectory())
    {
        processor.useLibraryFolder (library);
        // A count above zero is asked for as well, since "not loading" alone would also hold
        // before a load begins or after one that found nothing. On a timeout the driver still
        // opens its editor, and libraryLoaded() tells the caller.
        loaded = MessagePump::runUntil (
            [this] {
                return ! processor.sampler.isLoading() && processor.sampler.getSoundCount() > 0 && ! processor.areLoopLoadersBusy();
            },
            libraryTimeoutMs);
    }

    if (openNow)
        open (firstLaunch);
}

EditorDriver::~EditorDriver()
{
    // The editor goes while the driver's clock is still installed, and the processor, a member,
    // outlives both. There is no editor to close when the driver was made without one and never
    // opened.
    if (editorComponent != nullptr)
        closeEditor();
    setFoundationClock (nullptr);
}

void EditorDriver::openEditor (bool firstLaunch)
{
    // The splash shows once per settings file; a scene asks for it or does without it.
    PluginSettings::store (PluginSettings::introShownKey, ! firstLaunch);
    // The processor hands back a raw pointer, and the driver owns it from here on.
    editorComponent.reset (processor.createEditorIfNeeded());
    editorComponent->setVisible (true);
    holdGrain();
}

void EditorDriver::open (bool firstLaunch)
{
    openEditor (firstLaunch);
    setWidth (initialWidth);
}

void EditorDriver::closeEditor()
{
    // As a host closes its window: the processor forgets the editor, then it goes.
    processor.editorBeingDeleted (editorComponent.get());
    editorComponent.reset();
    // Delivers what the closing left in the queue before another editor can be created.
    MessagePump::dispatchPending();
}

void EditorDriver::reopenEditor (bool firstLaunch)
{
    // Read before the closing, which leaves the pointer null; open then gives the new editor this
    // width.
    initialWidth = editorComponent->getWidth();
    closeEditor();
    open (firstLaunch);
}

//==============================================================================
juce::uint32 EditorDriver::now() noexcept { return clockNow; }

void EditorDriver::advanceClock (juce::uint32 ms) noexcept { clockNow += ms; }

// Can be called at any time, even when no grain shows: find would then note the name as missing,
// so it is taken off the list again.
void EditorDriver::holdGrain()
{
    // The grain's frame counts its own ticks; held, it stays on the frame it was built with.
    if (auto* grain = find ("grainOverlay"))
        if (auto* timer = dynamic_cast<juce::Timer*> (grain))
            timer->stopTimer();
    missing.removeString ("grainOverlay");
}

void EditorDriver::runTimers()
{
    // The tree takes parameter changes on its own timer, each as an undoable step: flushed here, the
    // undo and redo buttons show the same history however the real timers fall.
    processor.parameters.copyState();
    holdGrain();
    Marker marker;
    marker.startTimer (markerIntervalMs);
    // The marker's ticks measure real time, not the held clock. The grain is stopped again at each
    // poll, in case a message handled in between has started its timer. The timeout ends the wait
    // if the ticks do not come.
    MessagePump::runUntil (
        [&] {
            holdGrain();
            return marker.ticks >= timerRounds;
        },
        timerTimeoutMs);
    marker.stopTimer();
    MessagePump::dispatchPending();
    holdGrain();
}

void EditorDriver::settle()
{
    // The clock moves first, so that the timer callbacks already read the later instant and finish
    // their animations.
    advanceClock (settleMs);
    runTimers();
}

//==============================================================================
void EditorDriver::setWidth (int width)
{
    // The cast to double keeps the division from dropping its fraction; at designWidth the height
    // comes out as exactly designHeight.
    editorComponent->setSize (width, juce::roundToInt (width * static_cast<double> (designHeight) / designWidth));
}

float EditorDriver::scale() const { return static_cast<float> (editorComponent->getWidth()) / designWidth; }

juce::Component* EditorDriver::find (const juce::String& name) const
{
    juce::Component* found = nullptr;
    // The walk cannot stop early, so the null test is what keeps the first match. A component
    // without a size does not count, though its children are still searched.
    walk (*editorComponent, [&] (juce::Component& c) {
        if (found == nullptr && c.getName() == name && c.getWidth() > 0 && c.getHeight() > 0)
            found = &c;
    });

    if (found == nullptr)
        missing.addIfNotAlreadyThere (name);

    return found;
}

juce::Rectangle<int> EditorDriver::designBounds (const juce::Component& c) const
{
    // Works in floats until the end, so that rounding happens once: at scale 1.5, a width of 100
    // pixels becomes 66.67 and then 67 design units.
    const auto inEditor = editorComponent->getLocalArea (&c, c.getLocalBounds().toFloat());
    return (inEditor / scale()).toNearestInt();
}

// Calls the handlers directly, without a hit test, so the point may lie under another component or
// outside this one. The release keeps the button in its modifiers, as JUCE does to tell which
// button was let go.
bool EditorDriver::clickAt (juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods)
{
    const auto t = juce::Time::getCurrentTime();
    c.mouseEnter (eventFor (c, local, local, {}, t, t));
    c.mouseDown (eventFor (c, local, local, mods, t, t));
    c.mouseUp (eventFor (c, local, local, mods, t, t));
    MessagePump::dispatchPending();
    return true;
}

bool EditorDriver::pressAndDragAt (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    const auto down = juce::Time::getCurrentTime();
    const auto pressed = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    c.mouseEnter (eventFor (c, from, from, {}, down, down));
    c.mouseMove (eventFor (c, from, from, {}, down, down));
    c.mouseDown (eventFor (c, from, from, pressed, down, down));
    // Keeps the press point and time, with the event 20 ms later. No release follows, so the
    // component stays in its dragging state.
    c.mouseDrag (eventFor (c, to, from, pressed, down + juce::RelativeTime::milliseconds (20), down));
    MessagePump::dispatchPending();
    return true;
}

bool EditorDriver::doubleClickAt (juce::Component& c, juce::Point<float> local)
{
    clickAt (c, local);
    const auto t = juce::Time::getCurrentTime();
    const auto pressed = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (eventFor (c, local, local, pressed, t, t));
    c.mouseUp (eventFor (c, local, local, pressed, t, t));
    // Comes after the second release, the order in which JUCE itself reports a double-click.
    c.mouseDoubleClick (eventFor (c, local, local, pressed, t, t));
    MessagePump::dispatchPending();
    return true;
}

// A failed lookup leaves the name in the missing list through find. The component is not touched
// after the action, which may have queued or caused its removal.
bool EditorDriver::act (const juce::String& name, const std::function<void (juce::Component&)>& action)
{
    auto* c = find (name);

    if (c == nullptr)
        return false;

    action (*c);
    MessagePump::dispatchPending();
    return true;
}

bool EditorDriver::click (const juce::String& name)
{
    return act (name, [this] (juce::Component& c) {
        // triggerClick only posts a message, so the button's click happens when act empties the
        // queue afterwards.
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            button->triggerClick();
        else
            clickAt (c, c.getLocalBounds().toFloat().getCentre());
    });
}

bool EditorDriver::clickArea (const juce::String& qualifiedName)
{
    // Splits at the first dot, so "a.b.c" means area "b.c" of component "a". If the component
    // itself is not found, both its name and the full name are noted as missing.
    const auto owner = qualifiedName.upToFirstOccurrenceOf (".", false, false);
    const auto areaName = qualifiedName.fromFirstOccurrenceOf (".", false, false);

    if (auto* c = find (owner))
        if (auto* source = dynamic_cast<HitAreaSource*> (c))
            for (const auto& area : source->hitAreas())
                if (area.name == areaName && ! area.bounds.isEmpty())
                    return clickAt (*c, area.bounds.toFloat().getCentre());

    missing.addIfNotAlreadyThere (qualifiedName);
    return false;
}

bool EditorDriver::hover (const juce::String& name)
{
    return act (name, [] (juce::Component& c) {
        const auto at = c.getLocalBounds().toFloat().getCentre();
        const auto t = juce::Time::getCurrentTime();
        c.mouseEnter (eventFor (c, at, at, {}, t, t));
        c.mouseMove (eventFor (c, at, at, {}, t, t));
    });
}

bool EditorDriver::leave (const juce::String& name)
{
    return act (name, [] (juce::Component& c) {
        const auto t = juce::Time::getCurrentTime();
        // A point just outside the component's top left corner, where the pointer no longer rests
        // on it.
        c.mouseExit (eventFor (c, { -1.0f, -1.0f }, { -1.0f, -1.0f }, {}, t, t));
    });
}

bool EditorDriver::drag (const juce::String& name, juce::Point<float> by, juce::ModifierKeys mods)
{
    return act (name, [&] (juce::Component& c) {
        constexpr int steps = 4, stepMs = 20;
        const auto from = c.getLocalBounds().toFloat().getCentre();
        // Adds the left button to whatever keys the caller holds; the entry before the press
        // carries the keys alone.
        const auto pressed = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        const auto down = juce::Time::getCurrentTime();
        const auto later = [down] (int step) { return down + juce::RelativeTime::milliseconds (stepMs * step); };
        c.mouseEnter (eventFor (c, from, from, mods, down, down));
        c.mouseDown (eventFor (c, from, from, pressed, down, down));
        // Moving by (40, 0) gives drags at 10, 20, 30 and 40 from the centre, at 20, 40, 60 and 80
        // ms, and the release at 100 ms.
        for (int i = 1; i <= steps; ++i)
            c.mouseDrag (eventFor (c, from + by * (static_cast<float> (i) / steps), from, pressed, later (i), down));
        c.mouseUp (eventFor (c, from + by, from, pressed, later (steps + 1), down));
    });
}

bool EditorDriver::press (const juce::KeyPress& key)
{
    // Goes straight to the editor's own handler, whichever component has the focus.
    const auto taken = editorComponent->keyPressed (key);
    MessagePump::dispatchPending();
    return taken;
}

//==============================================================================
std::vector<EditorDriver::Named> EditorDriver::namedComponents() const
{
    std::vector<Named> result;
    std::map<juce::String, int> seen;

    walk (*editorComponent, [&] (juce::Component& c) {
        // The walk already skips hidden children; showsWithin adds the check of the editor itself,
        // so a hidden editor gives an empty list.
        if (c.getName().isEmpty() || c.getWidth() <= 0 || c.getHeight() <= 0 || ! showsWithin (c, *editorComponent))
            return;

        // A new name starts from zero in the map, so the first keeps its plain name and the third
        // becomes "name#3". Components left out above use up no number.
        const auto count = ++seen[c.getName()];
        result.push_back ({ count == 1 ? c.getName() : c.getName() + "#" + juce::String (count), designBounds (c) });
    });

    return result;
}

std::vector<EditorDriver::Named> EditorDriver::hitAreas() const
{
    std::vector<Named> result;

    walk (*editorComponent, [&] (juce::Component& c) {
        if (auto* source = dynamic_cast<HitAreaSource*> (&c); source != nullptr && c.getName().isNotEmpty())
            for (const auto& area : source->hitAreas())
                if (! area.bounds.isEmpty())
                {
                    // Areas are given in their component's own coordinates, so they go through the
                    // editor's pixels before the division by the scale.
                    const auto inEditor = editorComponent->getLocalArea (&c, area.bounds.toFloat());
                    result.push_back ({ c.getName() + "." + area.name, (inEditor / scale()).toNearestInt() });
                }
    });

    return result;
}

juce::Image EditorDriver::snapshot (float pixelScale)
{
    return editorComponent->createComponentSnapshot (editorComponent->getLocalBounds(), true, pixelScale);
}

// Property names are unique within an object, so of two hit areas with the same full name the
// later one stays, while repeated components are kept apart by their number.
juce::var EditorDriver::describe() const
{
    auto components = std::make_unique<juce::DynamicObject>();
    for (const auto& n : namedComponents())
        components->setProperty (n.name, rectangleVar (n.bounds));

    auto areas = std::make_unique<juce::DynamicObject>();
    for (const auto& n : hitAreas())
        areas->setProperty (n.name, rectangleVar (n.bounds));

    auto scene = std::make_unique<juce::DynamicObject>();
    scene->setProperty ("editorWidth", editorComponent->getWidth());
    scene->setProperty ("editorHeight", editorComponent->getHeight());
    // release hands the object to the var, which counts references to it; until then the
    // unique_ptr owns it.
    scene->setProperty ("components", juce::var (components.release()));
    scene->setProperty ("hitAreas", juce::var (areas.release()));

    // Holds the names missed so far, so the description belongs after the steps of a scene.
    juce::Array<juce::var> missingList;
    for (const auto& name : missing)
        missingList.add (name);
    scene->setProperty ("missing", missingList);
    return juce::var (scene.release());
}
