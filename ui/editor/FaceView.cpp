/*
 * Builds the instrument's face and coordinates what moves on it. A change of moment arrives in
 * `handleMomentChanged`, which applies the moment's layout with fresh sliders and, for a new name,
 * starts the reveal whose progress `paint` publishes to the children. Overlays take turns through
 * `openDoor`, `pendingDoor` and `drawerPending`: a click records what should open, and
 * `openPending` opens it once the overlay in the way has faded out. Separate timers drive the
 * glints, the reveal and the readout, and opening an overlay stops all of them.
 */
#include "ui/editor/FaceView.h"

#include "core/ParameterIDs.h"
#include "core/PresetManager.h"
#include "ui/foundation/DevicePixelCache.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/ValueLabelLookAndFeel.h"
#include "ui/foundation/ValueTexts.h"
#include "ui/windows/PresetSaveDialog.h"

#include <cmath>
#include <cstdint>

namespace
{
    // The face's geometry in design units.
    constexpr int topStripHeight = 95;
    constexpr int sideMargin = 32;
    constexpr int bottomMargin = 16;
    constexpr int topMargin = 16;
    constexpr float leftColumnShare = 0.55f;
    constexpr int columnGap = 57;
    constexpr int micBlendReach = 34; // into the column gap
    struct DesignRect
    {
        int x, y, w, h;
        juce::Rectangle<int> rect() const { return { x, y, w, h }; }
    };
    constexpr DesignRect micPictureArea { 48, 132, 560, 236 }; // in the face, whatever the mic blend's bounds
    constexpr int faderGap = 12;
    constexpr int faderRowHeight = 88;
    constexpr int readoutHeight = 16;
    constexpr int headingHeight = 24;
    constexpr int headingGap = 12;
    constexpr int knobRowHeight = 124;
    constexpr int knobPlaceWidth = 70;
    constexpr int knobHeight = 106;
    constexpr int knobPlaces = 5;
    constexpr int titleGap = 8;
    constexpr int titleHeight = 24;
    constexpr int sliderGap = 12;
    constexpr int sliderRowHeight = 36;
    constexpr int sliderRowGap = 16;
    constexpr int sliderColumnGap = 16;
    constexpr int doorButtonsHeight = 28;
    constexpr int textBaselineInset = 4; // heading and title sit this far above their areas' bottoms
    constexpr int noteIndent = 78;
    constexpr int noteHeight = 16;
    constexpr int noteGap = 2;

    // The heading, the title and the note.
    constexpr const char* headingText = "character";
    constexpr float headingFontHeight = 11.0f;
    constexpr float headingKerning = 0.08f;
    constexpr float noteFontHeight = 10.5f;
    constexpr float noteSlant = -0.2f;
    constexpr float readoutFontHeight = 12.5f;
    constexpr int headingAlpha = 158;

    // Reveal orders of what the face draws itself and of its knobs.
    constexpr int headingRevealOrder = 35;
    constexpr int titleRevealOrder = 58;
    constexpr int noteRevealOrder = 32;
    constexpr int toneRevealOrder = 38;
    constexpr int dynamicsRevealOrder = 42;
    constexpr int noiseRevealOrder = 46;
    constexpr int spaceRevealOrder = 50;
    constexpr int tuneRevealOrder = 54;
    constexpr int firstSliderRevealOrder = 61;
    constexpr int sliderRevealOrderStep = 3;

    // The background's three glows: centre and radius as fractions of the face, centre alpha.
    struct Glow
    {
        // `x` is a fraction of the width and `y` of the height, while `radius` is a fraction of
        // the width alone, which keeps the glow circular.
        float x, y, radius;
        HousePalette::Role role;
        int alpha;
    };
    constexpr int dimmedFirstGlowAlpha = 9;
    constexpr Glow glows[] = {
        { 0.29f, 0.43f, 0.4f, HousePalette::Role::pianoGlow, 13 },
        { 0.16f, 0.92f, 0.55f, HousePalette::Role::amber, 10 },
        { 0.78f, 0.26f, 0.3f, HousePalette::Role::amber, 10 },
    };
    constexpr int grainSeed = 1717658469;
    constexpr float grainStrength = 0.045f;

    // Glints.
    constexpr std::uint32_t glintSeedMix = 1449487469u; // the bytes of "Velm"
    constexpr int minGlints = 4;
    constexpr int extraGlints = 4; // up to three more
    constexpr std::int64_t glintCounterPrime = 7919;
    constexpr std::int64_t glintSeedFactor = 31;
    constexpr int glintLifeMs = 6000;
    constexpr int glintLifeSpreadMs = 5000;
    constexpr int initialGlintDelayMs = 5500;
    constexpr int laterGlintDelayMs = 1500;
    constexpr int glintFadeMs = 2000;
    constexpr float glintOpacity = 0.35f;
    constexpr int glintBoxMargin = 4;

    // The readout.
    constexpr int readoutLabelAlpha = 140;
    constexpr int readoutSeparatorAlpha = 71;
    constexpr SpriteId readoutUnderline = 7;
    const juce::String readoutSeparator = juce::String::fromUTF8 (" \xc2\xb7 ");

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        // Rounded up so that a fractional width does not cut off the last glyph.
        return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
    }

    // Milliseconds from `from` to `now` on the wrapping 32-bit clock, negative when `from` lies ahead.
    int millisSince (juce::uint32 from, juce::uint32 now)
    {
        // The unsigned difference wraps, and the cast gives it a sign: from 4294967280 to 16 is 32
        // ms, and a start 100 ms ahead gives -100. This holds for distances below 2^31 ms, about
        // 24 days.
        return static_cast<int> (now - from);
    }

    // Where a glint is at an instant: its box, empty before it starts.
    juce::Rectangle<int> glintBounds (const FaceView::Glint& glint, int elapsed)
    {
        if (elapsed < 0)
            return {};
        // The drift is the whole way travelled in one life, so t scales it from 0 to 1 and stops
        // there.
        const auto t = std::min (1.0f, static_cast<float> (elapsed) / static_cast<float> (glint.lifeMs));
        const auto px = juce::roundToInt (glint.startX + glint.driftX * t);
        const auto py = juce::roundToInt (glint.startY + glint.driftY * t);
        // The box is larger than the dot to leave room for rounding and soft edges: a size of 2.5
        // gives 3 + 4 = 7 units.
        const auto box = static_cast<int> (std::ceil (glint.size)) + glintBoxMargin;
        return { px - box / 2, py - box / 2, box, box };
    }
}

//==============================================================================
FaceView::FaceView (juce::AudioProcessorValueTreeState& tree, PresetManager& presetManager, MicrotuningManager& tuning,
                    juce::UndoManager* undo)
    : parameters (tree),
      presets (presetManager),
      topStrip (tree, presetManager, undo),
      micBlend (tree),
      micFaders (tree),
      toneKnob (tree, ParameterIDs::tone, "tone", // the label, not a parameter ID
                "tonal tilt: darker left, brighter right", KnobComponent::noAccent),
      dynamicsKnob (tree, ParameterIDs::dynamics, "dynamics", // the label, not a parameter ID
                    "velocity response depth: lower flattens the range - soft and hard playing meet at a steady mf. "
                    "80 is the recording's own range; above it, soft notes sink further",
                    KnobComponent::noAccent),
      noiseMacro (tree),
      spaceKnob (tree, ParameterIDs::reverbMix, "space", "reverb amount (wet/dry mix)", KnobComponent::noAccent),
      tuneKnob (tree, ParameterIDs::detune, "tune", "global transpose, +/-12 semitones. hold shift for fine (cents)", KnobComponent::noAccent),
      workbench (tree),
      response (tree, tuning),
      finish (tree),
      drawer (presetManager)
{
    setName ("face");
    // The component takes ownership of the cache object, so it is not deleted here.
    setCachedComponentImage (new DevicePixelCache (*this));
    // The order of these steps counts. The layout sliders are placed behind `workbench` and copy
    // `readoutSink`, so children and readouts come before `applyMomentLayout`. Nothing before that
    // call may trigger a layout of the face, because `rebuildBackground` reads `currentLayout`.
    addChildren();
    wireOverlays();
    // Remembered now so that a later notification for the same moment does not start a reveal.
    lastMomentName = presets.getCurrentName();
    wireReadouts();
    setUpKnobs();
    headingFont = houseFont (headingFontHeight).withExtraKerningFactor (headingKerning);
    // Forced, so that the sliders are built and the first layout runs whatever `currentLayout`
    // held before.
    applyMomentLayout (true);
}

// The children, named after themselves, back to front: the door windows above the knobs, the door
// buttons above the windows, the drawer and then the readout above everything.
void FaceView::addChildren()
{
    const std::pair<juce::Component*, const char*> named[] = {
        { &topStrip, "topStrip" },
        { &micBlend, "micBlend" },
        { &micFaders, "micFaders" },
        { &toneKnob, "toneKnob" },
        { &dynamicsKnob, "dynamicsKnob" },
        { &noiseMacro, "noiseMacro" },
        { &spaceKnob, "spaceKnob" },
        { &tuneKnob, "tuneKnob" },
        { &doorButtons, "doorButtons" },
        { &workbench, "workbench" },
        { &response, "response" },
        { &finish, "finish" },
        { &drawer, "drawer" },
        { &readout, "readout" },
    };
    for (const auto& [component, name] : named)
        component->setName (name);

    for (auto* c : std::initializer_list<juce::Component*> { &topStrip, &micBlend, &micFaders })
        addAndMakeVisible (c);
    micBlend.useFixedPictureArea = true;
    micBlend.resized();
    micBlend.repaint();

    for (auto* c : std::initializer_list<juce::Component*> { &toneKnob, &dynamicsKnob, &noiseMacro, &spaceKnob, &tuneKnob, &doorButtons })
        addAndMakeVisible (c);

    // Added without being made visible; they appear when their overlay frame is opened.
    for (const auto door : DoorButtons::doors)
        addChildComponent (doorWindow (door));
    // The windows were added after the buttons and would cover them. Raised again, the buttons
    // stay clickable over an open window, so another door can be chosen directly. `false` leaves
    // the keyboard focus where it is.
    doorButtons.toFront (false);
    addChildComponent (drawer);

    readout.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (readout);
}

// The doors, the moment name and the overlays' own dismissals into the overlay operations.
void FaceView::wireOverlays()
{
    for (const auto door : DoorButtons::doors)
    {
        auto* window = doorWindow (door);
        // `onDismiss` is the window asking to be closed, `onClosed` the end of its closing, when a
        // waiting overlay may take its place.
        window->onDismiss = [this] { closeWindow(); };
        window->onClosed = [this] { openPending(); };
    }
    doorButtons.onDoorClicked = [this] (DoorId door) { handleDoorClicked (door); };

    drawer.onDismiss = [this] { dismissDrawer(); };
    drawer.onClosed = [this] { openPending(); };
    drawer.onMomentChosen = [this] { handleMomentChosen(); };
    drawer.onSaveRequested = [this] {
        // The dialog finishes later, so the moment's name and the drawer's list are refreshed from
        // its callback and not after `launch`.
        PresetSaveDialog::launch (presets, this, [this] {
            topStrip.momentStrip.refresh();
            drawer.refresh();
        });
    };
    topStrip.momentStrip.onNameClicked = [this] { toggleDrawer(); };
    topStrip.momentStrip.onMomentChanged = [this] { handleMomentChanged(); };
}

// The controls that name themselves in the readout; the space knob through its own sink.
void FaceView::wireReadouts()
{
    readoutSink = [this] (const juce::String& label, const juce::String& value, bool active) {
        showReadout (label, value, active);
    };
    for (auto* knob : { &toneKnob, &dynamicsKnob, &tuneKnob })
        knob->readoutSink = readoutSink;
    noiseMacro.setReadoutSink (readoutSink);
    micFaders.readoutSink = readoutSink;
    topStrip.masterOut.readoutSink = readoutSink;
    // Null when the tree has no such parameter, which `showSpaceReadout` checks before using it.
    reverbOn = parameters.getParameter (ParameterIDs::reverbOn);
    spaceKnob.readoutSink = [this] (const juce::String& label, const juce::String& value, bool active) {
        showSpaceReadout (label, value, active);
    };
    micFaders.onActiveFaderChanged = [this] (int fader, bool dragging) { handleActiveFaderChanged (fader, dragging); };
}

// The tune knob bipolar around no detune; the knobs' places in the reveal.
void FaceView::setUpKnobs()
{
    if (! tuneKnob.bipolar)
    {
        tuneKnob.bipolar = true;
        // Falls back to the middle. A linear range of -12 to 12 puts zero at 12 / 24 = 0.5, but
        // one starting at 0 would give 0, which is no usable centre, so the fallback stays.
        tuneKnob.bipolarOrigin = 0.5f;
        if (auto* detune = parameters.getParameter (ParameterIDs::detune))
            if (const auto zero = detune->convertTo0to1 (0.0f); zero > 0.0f && zero < 1.0f)
                tuneKnob.bipolarOrigin = zero;
        tuneKnob.repaint();
    }

    const std::pair<KnobComponent*, int> revealOrders[] = {
        { &toneKnob, toneRevealOrder },
        { &dynamicsKnob, dynamicsRevealOrder },
        { &spaceKnob, spaceRevealOrder },
        { &tuneKnob, tuneRevealOrder },
    };
    for (const auto& [knob, order] : revealOrders)
        knob->revealOrder = order;
    noiseMacro.revealOrder = noiseRevealOrder;
    for (int type = 0; type < NoiseMacroKnob::typeCount; ++type)
        noiseMacro.knob (type).revealOrder = noiseRevealOrder;
}

FaceView::~FaceView()
{
    // Stopped before any member is destroyed, since the callbacks reach into the face and its
    // children.
    stopTimer();
    revealDriver.stopTimer();
    readout.stopTimer();
}

//==============================================================================
// Overlays: one at a time. A door window or the drawer in the way fades out first, with the face
// kept dimmed, and the next one opens when its fade-out ends (`openPending`). The owner hears
// `true` as soon as an overlay is asked for and `false` when nothing is open, opening or waiting
// any more: at the start of the last fade-out, never during a hand-over.

V2Window* FaceView::doorWindow (DoorId door)
{
    // Null for `DoorId::none`, which callers use to test whether a door is set at all.
    switch (door)
    {
        case DoorId::workbench: return &workbench;
        case DoorId::response: return &response;
        case DoorId::finish: return &finish;
        case DoorId::none: break;
    }
    return nullptr;
}

OverlayFrame* FaceView::firstVisibleWindow()
{
    // A window that is still fading out is visible and counts here, although `openDoor` may no
    // longer name it.
    for (const auto door : DoorButtons::doors)
        if (auto* window = doorWindow (door); window->isVisible())
            return &window->overlayFrame;
    return nullptr;
}

bool FaceView::isDrawerOpen() const
{
    return drawer.isVisible() && ! drawer.isClosing();
}

juce::Component* FaceView::overlayHoldingFocus()
{
    // A door is recorded as open from the click on, before its window shows; until then the window
    // cannot take the focus, hence the visibility test.
    if (auto* window = doorWindow (openDoor); window != nullptr && window->isVisible())
        return window;
    return isDrawerOpen() ? &drawer : nullptr;
}

bool FaceView::isOverlayActive() const
{
    // The pending flags count as active, so a hand-over between two overlays does not look like a
    // moment with nothing open.
    return openDoor != DoorId::none || isDrawerOpen() || pendingDoor != DoorId::none || drawerPending;
}

void FaceView::notifyOverlayState()
{
    const auto active = isOverlayActive();
    // Called after each step that may change the state; the owner is told just when the answer
    // differs from the last one.
    if (active == overlayShown)
        return;
    overlayShown = active;
    if (onOverlayChanged)
        onOverlayChanged (active);
}

void FaceView::setOpenDoor (DoorId door)
{
    // `openDoor` and the highlighted button have to change together, so other methods go through
    // here.
    openDoor = door;
    doorButtons.setActiveDoor (door);
}

void FaceView::openQuietly (OverlayFrame& overlay, bool keepDimmed)
{
    stopFaceAnimations();
    // Set before `open`, so that the frame knows from its first step whether the face is already
    // dimmed.
    overlay.keepDimmed = keepDimmed;
    overlay.open();
}

void FaceView::closeOverlay (OverlayFrame& overlay, bool keepDimmed)
{
    overlay.keepDimmed = keepDimmed;
    overlay.close();
}

void FaceView::handleDoorClicked (DoorId door)
{
    // A click on the door that is already open, or waiting to open, closes it.
    if (door == openDoor)
    {
        closeWindow();
        return;
    }
    auto* window = doorWindow (door);
    if (window == nullptr)
        return;

    auto* previousWindow = doorWindow (openDoor);
    const auto drawerWasOpen = isDrawerOpen();

    // The latest request wins: a door click drops a drawer that was waiting to open.
    drawerPending = false;
    // Recorded before the old overlay closes, because `openPending` opens a waiting door only if
    // it still equals `openDoor`.
    setOpenDoor (door);
    updateGlints();
    notifyOverlayState();

    // A window still fading out after its close is in the way as much as an open one, and so is the
    // drawer; the window opens from `openPending` once what is in the way has faded out dimmed.
    auto* previous = previousWindow != nullptr && previousWindow->isVisible() ? &previousWindow->overlayFrame : firstVisibleWindow();
    // This door's own window may still be fading out from an earlier close. It must not wait for
    // itself, so it is reopened directly.
    if (previous == &window->overlayFrame)
        previous = nullptr;
    if (previous == nullptr && (drawerWasOpen || drawer.isVisible()))
        previous = &drawer.overlayFrame;

    if (previous != nullptr)
    {
        // With the workbench open, a click on response leaves `openDoor` and `pendingDoor` both at
        // response; the workbench fades out dimmed and its `onClosed` then opens response. A
        // further click meanwhile overwrites both.
        pendingDoor = door;
        closeOverlay (*previous, true);
    }
    else
    {
        // Also reopens this door's window while it still fades out; nothing waits any more.
        pendingDoor = DoorId::none;
        openQuietly (window->overlayFrame, false);
    }
}

void FaceView::closeWindow()
{
    pendingDoor = DoorId::none;
    // Looked up before `setOpenDoor` clears the door, or there would be no window left to close.
    auto* window = doorWindow (openDoor);
    setOpenDoor (DoorId::none);
    // Kept dimmed when the drawer waits to open after it.
    if (window != nullptr)
        closeOverlay (window->overlayFrame, drawerPending);
    updateGlints();
    notifyOverlayState();
}

void FaceView::openPending()
{
    // The comparison drops a request that was withdrawn while it waited: `closeWindow` resets
    // `openDoor`, so the two no longer match.
    if (pendingDoor != DoorId::none && pendingDoor == openDoor)
    {
        // The hand-over goes on: the overlay state has not changed.
        pendingDoor = DoorId::none;
        openQuietly (doorWindow (openDoor)->overlayFrame, true);
        return;
    }

    pendingDoor = DoorId::none;
    if (drawerPending)
    {
        drawerPending = false;
        openQuietly (drawer.overlayFrame, true);
    }
    updateGlints();
    notifyOverlayState();
}

void FaceView::toggleDrawer()
{
    // A drawer that is already fading out is still visible, so a click in that time dismisses it
    // again and does not reopen it.
    if (drawer.isVisible())
    {
        dismissDrawer();
        return;
    }

    // The second test also catches a door that is recorded as open but whose window has not
    // appeared yet. If a window is merely fading out and no door is open, `closeWindow` closes
    // nothing, and the end of that fade opens the drawer.
    if (firstVisibleWindow() != nullptr || doorWindow (openDoor) != nullptr)
    {
        // The window in the way closes with the face kept dimmed; the drawer opens after it.
        drawerPending = true;
        closeWindow();
        return;
    }

    // No door is open at this point, so this just clears a leftover pending door.
    closeWindow();
    openQuietly (drawer.overlayFrame, false);
    updateGlints();
    notifyOverlayState();
}

void FaceView::dismissDrawer()
{
    drawerPending = false;
    closeOverlay (drawer.overlayFrame, false);
    updateGlints();
    notifyOverlayState();
}

void FaceView::handleMomentChosen()
{
    // Dismissed first, so the drawer is already closing when the strip takes over the new name.
    dismissDrawer();
    topStrip.momentStrip.refresh();
}

void FaceView::cancelPendingOverlay()
{
    if (pendingDoor == DoorId::none && ! drawerPending)
        return;

    pendingDoor = DoorId::none;
    drawerPending = false;
    // The door was marked open at the click. If its window never appeared, the mark has to go too,
    // or the button would stay lit and the overlay state active.
    if (auto* window = doorWindow (openDoor); window != nullptr && ! window->isVisible())
        setOpenDoor (DoorId::none);
    notifyOverlayState();
}

//==============================================================================
void FaceView::applyMomentLayout (bool force)
{
    const auto& layout = MomentLayout::forFace (presets.getCurrentFace());
    // Layouts are compared by address and the pointer is kept, so `forFace` has to return a
    // reference to an object that outlives the face's use of it.
    if (! force && &layout == currentLayout)
        return;
    currentLayout = &layout;

    toneKnob.setInactive (! layout.toneActive);
    dynamicsKnob.setInactive (! layout.dynamicsActive);
    noiseMacro.setNameAlpha (layout.noiseNameAlpha);
    for (int mic = 0; mic < MomentLayout::micCount; ++mic)
    {
        const auto mode = layout.faderModes[static_cast<size_t> (mic)];
        // Any mode other than 1 and 2 is passed on as 0.
        micFaders.setFaderMode (mic, mode == 1 || mode == 2 ? mode : 0);
    }
    // The mic blend is recomputed and repainted just when the dimming really changes.
    if (layout.micBlendDimmed != micBlend.dimmed)
    {
        micBlend.dimmed = layout.micBlendDimmed;
        micBlend.updateDominantMic();
        micBlend.repaint();
    }

    // New sliders every time, so that none keeps a hover, a drag or an open value editor; a slider
    // dragged at this moment ends its gesture as it goes.
    const auto text = [] (const char* s) { return s != nullptr ? juce::String (s) : juce::String(); };
    auto order = firstSliderRevealOrder;
    for (size_t i = 0; i < layoutSliders.size(); ++i)
    {
        // The old slider goes before its successor is built, so two sliders never share a slot. A
        // slot without a label stays empty, and `resized` and `getLayoutSlider` allow for that.
        layoutSliders[i].reset();
        const auto& slot = layout.slots[i];
        if (slot.label == nullptr)
            continue;

        auto slider = std::make_unique<FillSlider> (parameters, text (slot.paramID), text (slot.label), text (slot.onParamID),
                                                    text (slot.modeParamID));
        slider->setName ("layoutSlider" + juce::String (static_cast<int> (i)));
        slider->alwaysOn = slot.alwaysOn;
        if (slot.tooltip != nullptr)
            slider->setTooltip (slot.tooltip);
        slider->readoutSink = readoutSink;
        slider->revealOrder = order;
        // Advanced for used slots only: with slots 0 and 2 filled, the sliders get the orders 61
        // and 64, without a pause for the empty one.
        order += sliderRevealOrderStep;
        addAndMakeVisible (*slider);
        // A newly added child lands on top, above the door windows; this puts the slider back
        // beneath them.
        slider->toBehind (&workbench);
        slider->resized();
        slider->repaint();
        layoutSliders[i] = std::move (slider);
    }

    updateGlints();
    // Called by hand because the face's own size has not changed, yet the new sliders need bounds
    // and the background's first glow depends on the layout.
    resized();
    repaint();
}

FillSlider* FaceView::getLayoutSlider (int slot) const
{
    // Null for a slot out of range or empty. The next layout change destroys the slider, so the
    // pointer must not be kept across one.
    return slot >= 0 && slot < MomentLayout::slotCount ? layoutSliders[static_cast<size_t> (slot)].get() : nullptr;
}

//==============================================================================
void FaceView::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (w >= 1 && h >= 1)
        rebuildBackground();

    // Strips are cut from `area` one after another, each from what the previous cuts left, so
    // changing their order moves everything after them.
    auto area = getLocalBounds();
    topStrip.setBounds (area.removeFromTop (topStripHeight));
    area.removeFromLeft (sideMargin);
    area.removeFromRight (sideMargin);
    area.removeFromBottom (bottomMargin);
    area.removeFromTop (topMargin);

    // The share is of the full width and includes the left margin. At a width of 1000 the column
    // is 550 - 32 = 518 wide and ends at x = 550; after the gap the right column runs from 607 to
    // 968, 361 wide.
    auto left = area.removeFromLeft (std::max (0, juce::roundToInt (leftColumnShare * static_cast<float> (w)) - sideMargin));
    area.removeFromLeft (columnGap);
    auto right = area;

    readout.setBounds (left.removeFromBottom (readoutHeight));
    // Reaches 34 units into the 57 wide column gap, which leaves 23 before the right column.
    layOutMicBlend (left.withWidth (std::max (0, left.getWidth() + micBlendReach)));

    headingArea = right.removeFromTop (headingHeight);
    right.removeFromTop (headingGap);

    // Five places 70 wide; the spare width spread over the four gaps, the first gaps taking the rest.
    const auto knobRow = right.removeFromTop (knobRowHeight);
    // With a row 361 wide, 361 - 350 = 11 units are spare: the gap is 2 and the rest 3, so the
    // gaps become 3, 3, 3 and 2 and the last knob ends flush with the row.
    const auto spare = knobRow.getWidth() - knobPlaces * knobPlaceWidth;
    const auto gap = spare / (knobPlaces - 1);
    const auto rest = spare - (knobPlaces - 1) * gap;
    juce::Component* const places[] = { &toneKnob, &dynamicsKnob, &noiseMacro, &spaceKnob, &tuneKnob };
    auto x = knobRow.getX();
    for (int k = 0; k < knobPlaces; ++k)
    {
        // The noise macro takes the full row of 124 units, while the plain knobs stop at 106.
        const auto height = places[k] == &noiseMacro ? knobRow.getHeight() : std::min (knobHeight, knobRow.getHeight());
        places[k]->setBounds (x, knobRow.getY(), knobPlaceWidth, height);
        x += knobPlaceWidth + gap + (rest >= k + 1 ? 1 : 0);
    }

    right.removeFromTop (titleGap);
    titleArea = right.removeFromTop (titleHeight);
    right.removeFromTop (sliderGap);

    // An odd width gives the left column the extra unit: 361 - 16 = 345 splits into 173 and 172.
    const auto columns = std::max (0, right.getWidth() - sliderColumnGap);
    const auto rightWidth = columns / 2;
    const auto leftWidth = columns - rightWidth;
    juce::Rectangle<int> rows[2];
    rows[0] = right.removeFromTop (sliderRowHeight);
    right.removeFromTop (sliderRowGap);
    rows[1] = right.removeFromTop (sliderRowHeight);
    for (size_t slot = 0; slot < layoutSliders.size(); ++slot)
        if (auto& slider = layoutSliders[slot])
        {
            // Slots 0 and 1 fill the upper row and 2 and 3 the lower one; `rows` has two entries,
            // so more than four slots would read past it.
            const auto row = rows[slot / 2];
            slider->setBounds (slot % 2 == 0 ? row.withWidth (leftWidth) : row.withLeft (row.getRight() - rightWidth));
        }

    doorButtons.setBounds (right.removeFromBottom (doorButtonsHeight));

    // Overlays span the whole face, not just the area inside the margins, so that they can dim all
    // of it.
    for (auto* overlay : std::initializer_list<juce::Component*> { &workbench, &response, &finish, &drawer })
        overlay->setBounds (getLocalBounds());
}

void FaceView::layOutMicBlend (juce::Rectangle<int> area)
{
    micBlend.setBounds (area);

    // The picture area is fixed in the face, but the mic blend wants it in its own coordinates:
    // with the blend at (32, 111), (48, 132) becomes (16, 21).
    const auto fixedArea = micPictureArea.rect() - area.getPosition();
    if (micBlend.fixedPictureArea != fixedArea)
    {
        micBlend.fixedPictureArea = fixedArea;
        micBlend.resized();
        micBlend.repaint();
    }

    // Under the fixed picture frame, whatever picture the mic blend has (without one its picture
    // area is the whole mic blend, and the row would hang below the face).
    const auto picture = micPictureArea.rect();
    // That puts the faders at y = 132 + 236 + 12 = 380, and their row ends at 468 whatever the
    // face's size.
    micFaders.setBounds (picture.getX(), picture.getBottom() + faderGap, picture.getWidth(), faderRowHeight);
}

void FaceView::rebuildBackground()
{
    // Drawn at the pixel scale the face was last painted at, so that painting it is a plain copy.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto pixels = getLocalBounds() * backgroundScale;
    if (pixels.isEmpty())
        return;

    background = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
    juce::Graphics g (background);
    // The scale is taken from the image's whole pixel counts, not from `backgroundScale`, so the
    // drawing fills the image exactly even when the scaled size was not a whole number.
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (pixels.getWidth()) / static_cast<float> (w),
                                                  static_cast<float> (pixels.getHeight()) / static_cast<float> (h)));

    for (const auto& glow : glows)
    {
        // The first glow is recognised by its address, so the loop has to go by reference; a copy
        // would never match and the glow would not dim.
        const auto alpha = &glow == &glows[0] && currentLayout->micBlendDimmed ? dimmedFirstGlowAlpha : glow.alpha;
        const auto colour = HousePalette::at (glow.role, static_cast<juce::uint8> (alpha));
        const juce::Point<float> centre { glow.x * static_cast<float> (w), glow.y * static_cast<float> (h) };
        const auto radius = glow.radius * static_cast<float> (w);
        // Radial, reaching zero alpha exactly at the ellipse's rim, so the glow has no visible
        // edge.
        g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    }

    paintGrain (g, w, h, grainSeed, grainStrength);
}

//==============================================================================
void FaceView::paint (juce::Graphics& g)
{
    // The children paint after this and fade by the published progress until paintOverChildren.
    revealPublication.emplace (revealProgress);

    // The scale is known only while painting and changes when the window moves to a display with
    // another pixel density, so the image is rebuilt here and kept until the next change.
    if (const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        ! floatsApproximatelyEqual (scale, backgroundScale) && getWidth() >= 1 && getHeight() >= 1)
    {
        backgroundScale = scale;
        rebuildBackground();
    }
    // Images are drawn with the context's current opacity, so it is set to full first.
    g.setOpacity (1.0f);
    if (background.isValid())
        g.drawImageTransformed (background, juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (background.getWidth()),
                                                                          static_cast<float> (getHeight()) / static_cast<float> (background.getHeight())));

    g.setFont (headingFont);
    const auto drawLine = [&g] (const juce::String& text, juce::Rectangle<int> area, int order) {
        g.setColour (HousePalette::at (HousePalette::Role::ink, headingAlpha * revealAlpha (order)));
        g.drawText (text, area.withTrimmedBottom (textBaselineInset), juce::Justification::bottomLeft, false);
    };
    drawLine (headingText, headingArea, headingRevealOrder);
    drawLine (currentLayout->title, titleArea, titleRevealOrder);

    if (currentLayout->note != nullptr)
    {
        const auto ramp = revealRamp (noteRevealOrder);
        const auto factor = std::min (1.0f, ramp);
        // A negative ramp draws nothing, and one above 1 is clamped to full strength. Below 0.002
        // the alpha would be about half a step of 255 at most, so the drawing is skipped.
        if (ramp >= 0.0f && factor > 0.002f)
        {
            // The house face has no italic: the note leans by a shear about its middle line.
            const auto faders = micFaders.getBounds();
            const juce::Rectangle<int> area { faders.getX() + noteIndent, faders.getBottom() + noteGap,
                                              std::max (0, faders.getWidth() - noteIndent), noteHeight };
            const auto middle = static_cast<float> (area.getCentreY());
            // Restores the transform afterwards, so the shear does not reach what is painted next.
            juce::Graphics::ScopedSaveState state (g);
            // Moves the middle line to y = 0, shears there and moves back. The top of the 16 unit
            // line, 8 above the middle, shifts 1.6 to the right and the bottom 1.6 to the left, so
            // the text leans without wandering sideways.
            g.addTransform (juce::AffineTransform::translation (0.0f, -middle).sheared (noteSlant, 0.0f).translated (0.0f, middle));
            g.setFont (houseFont (noteFontHeight));
            g.setColour (HousePalette::at (HousePalette::Role::ink, factor * currentLayout->noteAlpha * 255.0f));
            g.drawText (currentLayout->note, area, juce::Justification::centredLeft, false);
        }
    }
}

void FaceView::paintOverChildren (juce::Graphics& g)
{
    // Ends the publication begun in `paint`, now that the children have been painted with it.
    revealPublication.reset();

    // The timer runs exactly as long as there are glints to show, so it serves as the flag for
    // them.
    if (! isTimerRunning())
        return;

    const auto now = foundationMillis();
    for (const auto& glint : glints)
    {
        const auto elapsed = millisSince (glint.startMs, now);
        if (elapsed < 0 || elapsed >= glint.lifeMs)
            continue;

        // Two linear ramps of 2000 ms, the lower one winning. For a life of 6000 ms, 500 ms in
        // gives 0.25 * 0.35 = 0.0875, and 5000 ms in gives 0.5 * 0.35 = 0.175.
        const auto fadeIn = std::min (1.0f, static_cast<float> (elapsed) / glintFadeMs);
        const auto fadeOut = std::min (1.0f, static_cast<float> (glint.lifeMs - elapsed) / glintFadeMs);
        const auto opacity = std::min (fadeIn, fadeOut) * glintOpacity;
        if (opacity <= 0.001f)
            continue;

        const auto box = glintBounds (glint, elapsed).toFloat();
        // Centres the dot in its larger box: a size of 2.5 in a box of 7 leaves 2.25 on each side.
        const auto inset = (box.getWidth() - glint.size) / 2.0f;
        g.setColour (HousePalette::at (HousePalette::Role::amber, opacity * 255.0f));
        g.fillEllipse (box.getX() + inset, box.getY() + inset, glint.size, glint.size);
    }
}

//==============================================================================
void FaceView::handleMomentChanged()
{
    // The open drawer's list is rebuilt at once; a hidden one is left alone here.
    if (drawer.isVisible())
    {
        drawer.rebuildEntries();
        drawer.resized();
        drawer.repaint();
    }

    // Comes before the name test, so a changed face or tier takes effect even when the name stays
    // the same.
    applyMomentLayout (false);
    updateGlints();

    const auto name = presets.getCurrentName();
    if (name == lastMomentName)
        return;
    lastMomentName = name;

    // Descriptions exist for factory moments; a name not found among them gets a reveal but no
    // description.
    for (const auto& moment : PresetManager::getFactoryMoments())
        if (moment.name == name)
        {
            readout.show (name, moment.description, false, true);
            // Nobody releases a control to end this readout, so its hold starts right away.
            if (readout.isVisible())
                readout.startHold (descriptionHoldMs);
            break;
        }

    // `revealFirstRun` is set once a first reveal has started, so the first one takes
    // `firstRevealMs` and those after it `laterRevealMs`.
    revealDriver.durationMs = revealFirstRun ? laterRevealMs : firstRevealMs;
    revealFirstRun = true;
    revealDriver.startMs = foundationMillis();
    // Back to the beginning before the repaint, so the next frame starts hidden. A reveal still
    // under way is restarted in the same manner.
    revealProgress = 0.0f;
    revealDriver.startTimer (animationTickMs);
    repaint();
}

void FaceView::RevealDriver::timerCallback()
{
    // Subtracted as unsigned values, so a wrap of the millisecond clock between start and now does
    // no harm.
    const auto elapsed = static_cast<float> (foundationMillis() - startMs);
    const auto t = elapsed / static_cast<float> (durationMs);
    if (t >= 1.0f)
    {
        if (! isTimerRunning() && owner.revealProgress >= 1.0f)
            return;
        stopTimer();
        // Set to exactly 1 at the end, because `stopFaceAnimations` reads anything below 1 as an
        // unfinished reveal.
        owner.revealProgress = 1.0f;
    }
    else
    {
        owner.revealProgress = juce::jlimit (0.0f, 1.0f, t);
    }
    owner.repaint();
}

void FaceView::stopFaceAnimations()
{
    stopTimer();
    removeGlints();

    readout.stopTimer();
    readout.setVisible (false);
    readout.alpha = 1.0f;

    // Jumps to the end of the reveal, so that the face is not left half faded beneath an overlay.
    if (revealDriver.isTimerRunning() || revealProgress < 1.0f)
    {
        revealDriver.stopTimer();
        revealProgress = 1.0f;
        repaint();
    }
}

//==============================================================================
juce::Rectangle<int> FaceView::glintArea() const
{
    // The picture area is relative to the mic blend; adding the blend's position puts it in face
    // coordinates, where the glints are drawn.
    return micBlend.getPictureArea() + micBlend.getPosition();
}

void FaceView::removeGlints()
{
    // The last drawn places are invalidated before the list is cleared, since afterwards nobody
    // knows where the dots were.
    for (const auto& glint : glints)
        if (! glint.lastBounds.isEmpty())
            repaint (glint.lastBounds.getIntersection (getLocalBounds()));
    glints.clear();
}

void FaceView::updateGlints()
{
    // Methods that change one of these conditions call `updateGlints` afterwards. It compares the
    // wish with the running timer, so calling it too often does nothing.
    const auto mayRun = isShowing() && openDoor == DoorId::none && ! drawer.isVisible() && ! micBlend.getBounds().isEmpty()
                        && presets.getCurrentTier() == MomentTier::factoryTexture && ! currentLayout->micBlendDimmed;

    if (mayRun && ! isTimerRunning())
    {
        const auto seed = foundationMillis();
        juce::Random random (static_cast<juce::int64> (seed ^ glintSeedMix));
        // `nextInt (4)` yields 0 to 3, which makes 4 to 7 glints.
        const auto count = minGlints + random.nextInt (extraGlints);
        glints.clear();
        glints.reserve (static_cast<size_t> (count));
        for (int i = 0; i < count; ++i)
            glints.push_back (makeGlint (seed, true));
        startTimer (glintTickMs);
    }
    else if (! mayRun && isTimerRunning())
    {
        stopTimer();
        removeGlints();
    }
}

FaceView::Glint FaceView::makeGlint (juce::uint32 seed, bool initial)
{
    // Several glints are made with the same seed in one go; the counter is what gives them
    // different random sequences.
    ++glintCounter;
    // Widened to 64 bits before multiplying, since a 32-bit clock value times 31 would overflow.
    juce::Random random (static_cast<std::int64_t> (glintCounter) * glintCounterPrime
                         + static_cast<std::int64_t> (seed) * glintSeedFactor);

    const auto area = glintArea().toFloat();
    Glint glint;
    // Starts lie between 15 and 87 % of the width and 6 and 56 % of the height: in a picture 560
    // by 236, x from 84 to about 487 and y from about 14 to 132.
    glint.startX = area.getX() + 0.15f * area.getWidth() + 0.72f * area.getWidth() * random.nextFloat();
    glint.startY = area.getY() + 0.06f * area.getHeight() + 0.5f * area.getHeight() * random.nextFloat();

    const auto angle = random.nextFloat() * juce::MathConstants<float>::twoPi;
    // Between 3 and 6 units, covered over the glint's whole life and not per second.
    const auto speed = (random.nextFloat() * 0.5f + 0.5f) * 6.0f;
    glint.driftX = speed * std::cos (angle);
    glint.driftY = speed * std::sin (angle);
    glint.size = random.nextFloat() * 2.0f + 2.0f;
    glint.lifeMs = glintLifeMs + random.nextInt (glintLifeSpreadMs);
    // The start lies ahead of the clock, so the elapsed time is negative and the glint stays
    // unseen until then. The first set is spread over 5.5 seconds so that the dots do not appear
    // together; replacements wait 1.5 at most.
    glint.startMs = seed + static_cast<juce::uint32> (random.nextInt (initial ? initialGlintDelayMs : laterGlintDelayMs));
    return glint;
}

void FaceView::timerCallback()
{
    if (! isShowing())
    {
        // No longer on screen, so this call stops the timer and clears the glints.
        updateGlints();
        return;
    }

    const auto now = foundationMillis();
    for (auto& glint : glints)
    {
        const auto elapsed = millisSince (glint.startMs, now);
        if (elapsed >= glint.lifeMs)
        {
            // Erases the expired dot before its slot is reused; the new glint starts with empty
            // bounds and is first placed on a later tick.
            if (! glint.lastBounds.isEmpty())
                repaint (glint.lastBounds);
            glint = makeGlint (now, false);
            continue;
        }

        const auto bounds = glintBounds (glint, elapsed);
        if (bounds != glint.lastBounds)
        {
            // Covers both the old and the new box, so the dot leaves no trace. An empty box is
            // kept out of the union, because its origin would stretch the area.
            const auto changed = glint.lastBounds.isEmpty() ? bounds
                                 : bounds.isEmpty()         ? glint.lastBounds
                                                            : bounds.getUnion (glint.lastBounds);
            if (! changed.isEmpty())
                repaint (changed);
            glint.lastBounds = bounds;
        }
        else if (! bounds.isEmpty())
        {
            // The dot has not moved by a whole unit, but its opacity changes over time and needs a
            // repaint all the same.
            repaint (bounds);
        }
    }
}

void FaceView::visibilityChanged()
{
    updateGlints();
}

void FaceView::parentHierarchyChanged()
{
    // `isShowing` depends on the parents too, so being attached or detached has to be checked just
    // like a change of visibility.
    updateGlints();
}

//==============================================================================
void FaceView::showReadout (const juce::String& label, const juce::String& value, bool active)
{
    // An empty value is the signal that a control was let go: the text stays and its hold before
    // the fade begins.
    if (value.isNotEmpty())
        readout.show (label, value, active, false);
    else if (readout.isVisible())
        readout.startHold (releaseHoldMs);
}

void FaceView::showSpaceReadout (const juce::String& label, const juce::String& value, bool active)
{
    // Using the space knob while the reverb is off switches it on, as the mix would otherwise have
    // no effect. The gesture calls around the change let a host record it as one edit; once it is
    // on, further movements skip this.
    if (active && reverbOn != nullptr && reverbOn->getValue() < 0.5f)
    {
        reverbOn->beginChangeGesture();
        reverbOn->setValueNotifyingHost (1.0f);
        reverbOn->endChangeGesture();
    }
    showReadout (label, value, active);
}

void FaceView::handleActiveFaderChanged (int fader, bool dragging)
{
    micBlend.setHighlightedMic (fader, dragging);
}

//==============================================================================
FaceView::TransientReadout::TransientReadout() : font (houseFont (readoutFontHeight))
{
    setInterceptsMouseClicks (false, false);
}

void FaceView::TransientReadout::show (const juce::String& newLabel, const juce::String& newValue, bool newActive,
                                       bool newIsDescription)
{
    // Unchanged text needs no work, unless the timer runs: then a hold or fade is under way and
    // has to be cancelled below.
    if (isVisible() && ! isTimerRunning() && newLabel == label && newValue == value && newActive == active
        && newIsDescription == isDescription)
        return;

    // Without a timer the text stays up at full strength until `startHold` is called.
    stopTimer();
    label = newLabel;
    value = newValue;
    active = newActive;
    isDescription = newIsDescription;
    alpha = 1.0f;
    setVisible (true);
    repaint();
}

void FaceView::TransientReadout::startHold (int hold)
{
    holdMs = hold;
    holdStartMs = foundationMillis();
    startTimer (animationTickMs);
}

void FaceView::TransientReadout::timerCallback()
{
    // Full strength during the hold, then a linear fade: a quarter of `fadeOutMs` past the hold
    // gives alpha 0.75.
    const auto held = millisSince (holdStartMs, foundationMillis());
    if (held < holdMs)
        return;

    const auto f = static_cast<float> (held - holdMs) / fadeOutMs;
    if (f >= 1.0f)
    {
        stopTimer();
        setVisible (false);
        // Restored once hidden, so the component does not come back transparent.
        alpha = 1.0f;
    }
    else
    {
        alpha = 1.0f - f;
        repaint();
    }
}

void FaceView::TransientReadout::paint (juce::Graphics& g)
{
    if (label.isEmpty())
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    const auto labelWidth = textWidth (font, label);
    const auto separatorWidth = textWidth (font, readoutSeparator);
    // The label has first claim on the width, then the separator, then the value. In 100 units a
    // label of 80 and a separator of 30 get 80 and 20, which leaves the value 0 and not a negative
    // width.
    const auto lw = std::min (w, labelWidth);
    const auto sw = std::max (0, std::min (w - lw, separatorWidth));

    g.setFont (font);
    g.setColour (HousePalette::at (HousePalette::Role::ink, alpha * readoutLabelAlpha));
    g.drawText (label, 0, 0, lw, h, juce::Justification::centredLeft, false);
    g.setColour (HousePalette::at (HousePalette::Role::ink, alpha * readoutSeparatorAlpha));
    g.drawText (readoutSeparator, lw, 0, sw, h, juce::Justification::centredLeft, false);

    const juce::Rectangle<int> valueArea { lw + sw, 0, std::max (0, w - lw - sw), h };
    const auto valueColour = isDescription ? HousePalette::at (HousePalette::Role::ink, alpha * readoutLabelAlpha)
                                           : HousePalette::at (HousePalette::Role::amber, alpha * 255.0f);
    drawValueWithUnit (g, font, value, valueArea, valueColour, juce::Justification::centredLeft);

    // A description is drawn in the label's ink and without the underline that marks a control's
    // value.
    if (! isDescription)
    {
        const auto underlineWidth = labelWidth + separatorWidth + textWidth (font, value);
        drawSprite (g, readoutUnderline, valueColour, 0, 0.0f, static_cast<float> (underlineWidth), static_cast<float> (h - 1));
    }
}
