#pragma once

#include "core/VelmoProcessor.h"
#include "ui/editor/VelmoEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

/** The instrument's whole editor on a real processor, without a display: the gallery's window
    scenes, the tests' editor harness and the editor benchmarks drive it the same way. It reaches
    components by the names their owners give them (the member names), clicks and hovers them with
    the main mouse source's events, and holds the interface's clock still between steps, so that
    the same steps always give the same pictures.

    One driver at a time: while it lives it owns the foundation clock. Message thread only. */
class EditorDriver
{
public:
    /** The clock's first instant: far from 0, so that differences that go back in time show. */
    static constexpr juce::uint32 startInstant = 1'000'000;
    /** How far `settle` moves the clock: longer than every animation of the interface. */
    static constexpr juce::uint32 settleMs = 10'000;

    /** A processor (loading the library in `library` when it is a folder, waiting for the load and
        the loops) and its editor, `width` wide. The first launch's splash shows only when asked.
        Without `openNow` the editor waits for `open` (a benchmark times the opening alone). */
    explicit EditorDriver (const juce::File& library = {}, int width = designWidth, bool firstLaunch = false, bool openNow = true);
    ~EditorDriver();

    VelmoProcessor processor;

    juce::AudioProcessorEditor& editor() { return *editorComponent; }

    /** Whether the library asked for is loaded (true when none was asked for). */
    bool libraryLoaded() const noexcept { return loaded; }

    /** Opens the editor of a driver made without one. */
    void open (bool firstLaunch = false);

    /** Closes the editor and opens a new one on the same processor (as a host does when the
        window is closed and opened again). */
    void reopenEditor (bool firstLaunch = false);

    //==========================================================================
    // Time

    /** The instant the interface's animations read now. */
    static juce::uint32 now() noexcept;
    /** Moves the interface's clock on (it never moves by itself while the driver lives). */
    static void advanceClock (juce::uint32 ms) noexcept;

    /** Runs the message queue until every timer of the interface has had its turn at the current
        instant, holding the film grain on its first frame. */
    void runTimers();

    /** Moves the clock past every animation, runs the timers and the queued messages: the window
        at rest, the grain on frame 0. */
    void settle();

    //==========================================================================
    // Size

    static constexpr int designWidth = VelmoEditor::designWidth, designHeight = VelmoEditor::designHeight;
    /** The window's size limits, as wide as the host lets it be. */
    static constexpr int smallestWidth = VelmoEditor::minimumWidth, largestWidth = VelmoEditor::maximumWidth;

    /** Sizes the editor as a host does, `width` wide at the design aspect ratio. */
    void setWidth (int width);
    /** Window pixels per design unit. */
    float scale() const;

    //==========================================================================
    // Finding and driving components

    /** The first showing component of that name in the editor (depth first, children in order);
        null when none. */
    juce::Component* find (const juce::String& name) const;

    /** A component's area in design units (the editor's own pixels divided by the scale). */
    juce::Rectangle<int> designBounds (const juce::Component&) const;

    /** Clicks a component at its centre (or at a point in its own coordinates): a button through
        its own click, anything else with a press and a release of the left button. False when
        no such component shows. */
    bool click (const juce::String& name);
    bool clickAt (juce::Component&, juce::Point<float> local, juce::ModifierKeys = juce::ModifierKeys::leftButtonModifier);

    /** Presses at one point of a component and drags to another without releasing: a drag caught
        in the middle. */
    bool pressAndDragAt (juce::Component&, juce::Point<float> from, juce::Point<float> to);
    /** Two clicks at a point of a component, the second one also reported as a double-click. */
    bool doubleClickAt (juce::Component&, juce::Point<float> local);

    /** Clicks the middle of a named hit area ("<component>.<area>"). */
    bool clickArea (const juce::String& qualifiedName);

    /** The pointer enters a component and rests at its centre; `leave` takes it away again. */
    bool hover (const juce::String& name);
    bool leave (const juce::String& name);

    /** Drags from a component's centre by (dx, dy) in its own units in four steps, then releases. */
    bool drag (const juce::String& name, juce::Point<float> by, juce::ModifierKeys = {});

    /** A key press sent to the editor, as the window sends it; whether the editor took it. */
    bool press (const juce::KeyPress&);

    //==========================================================================
    // What shows

    struct Named
    {
        juce::String name;
        juce::Rectangle<int> bounds; // design units
    };

    /** Every showing named component with a size, depth first; a repeated name gets "#2", "#3". */
    std::vector<Named> namedComponents() const;
    /** The hit areas of every showing component that names its zones, as "<component>.<area>". */
    std::vector<Named> hitAreas() const;
    /** Names the scenes ask for that no showing component has (kept by find, click and hover). */
    const juce::StringArray& missingNames() const noexcept { return missing; }

    /** The editor painted into an image, `pixelScale` pixels per window pixel. */
    juce::Image snapshot (float pixelScale = 1.0f);

    /** The scene description: the editor's size, the named components and the hit areas, in
        design units. */
    juce::var describe() const;

private:
    void openEditor (bool firstLaunch);
    void closeEditor();
    // Runs an action on the showing component of that name, then the queued messages; false when
    // none shows.
    bool act (const juce::String& name, const std::function<void (juce::Component&)>& action);
    void holdGrain();

    std::unique_ptr<juce::AudioProcessorEditor> editorComponent;
    int initialWidth;
    bool loaded = true;
    mutable juce::StringArray missing;
};
