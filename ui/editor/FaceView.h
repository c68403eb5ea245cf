#pragma once

#include "ui/editor/DoorButtons.h"
#include "ui/editor/MicBlendComponent.h"
#include "ui/editor/MicFaderRow.h"
#include "ui/editor/MomentLayout.h"
#include "ui/editor/NoiseMacroKnob.h"
#include "ui/editor/V2TopStrip.h"
#include "ui/foundation/FillSlider.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/ReadoutSink.h"
#include "ui/foundation/RevealProgress.h"
#include "ui/windows/FinishWindow.h"
#include "ui/windows/ResponseWindow.h"
#include "ui/windows/SigilDrawer.h"
#include "ui/windows/WorkbenchWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class MicrotuningManager;
class PresetManager;

// The main face above the status band: the top strip, the mic blend and its faders, the four knobs
// and the noise macro, the doors with their windows, the moment drawer and the transient readout.
// It fades its controls in one by one when another moment is shown, lets a few amber glints drift
// over the piano while a texture moment plays, and names the control being touched in the readout.
// Laid out in design units; buffered to an image, its background drawn once per layout and pixel scale.
class FaceView : public juce::Component, private juce::Timer
{
public:
    // Drives the reveal: the face's progress rises from 0 to 1 over the duration, one repaint a tick.
    class RevealDriver : public juce::Timer
    {
    public:
        explicit RevealDriver (FaceView& face) : owner (face) {}
        ~RevealDriver() override { stopTimer(); }

        void timerCallback() override;

        FaceView& owner;
        juce::uint32 startMs = 0;
        int durationMs = firstRevealMs;
    };

    // The line at the bottom left naming the control touched (label · value, underlined) or the
    // moment's description; it holds, then fades. Takes no clicks.
    class TransientReadout : public juce::Component, public juce::Timer
    {
    public:
        TransientReadout();
        ~TransientReadout() override { stopTimer(); }

        // Shows a line at full strength until a hold starts; an identical line already shown is left alone.
        void show (const juce::String& label, const juce::String& value, bool active, bool isDescription);
        // Keeps the line for `hold` milliseconds from now, then fades it out.
        void startHold (int hold);

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        juce::String label, value;
        float alpha = 1.0f;
        bool active = false;
        bool isDescription = false;
        int holdMs = releaseHoldMs;
        juce::uint32 holdStartMs = 0;
        juce::Font font;
    };

    // One amber speck drifting over the piano picture, in face units.
    struct Glint
    {
        float startX = 0.0f, startY = 0.0f, driftX = 0.0f, driftY = 0.0f, size = 0.0f;
        juce::uint32 startMs = 0;
        int lifeMs = 0;
        juce::Rectangle<int> lastBounds; // the area last repainted for it
    };

    FaceView (juce::AudioProcessorValueTreeState& parameters, PresetManager& presets, MicrotuningManager& tuning,
              juce::UndoManager* undo);
    ~FaceView() override;

    // Told whether an overlay (a door window or the drawer) covers the face, when that changes.
    std::function<void (bool overlayActive)> onOverlayChanged;

    // Overlays, one at a time; what is in the way fades out first with the face kept dimmed.
    // True while a door window or the drawer is open, opening or waiting to open.
    bool isOverlayActive() const;
    // Tells the owner when `isOverlayActive` differs from what it was last told.
    void notifyOverlayState();
    // A door button: opens that door's window (after what is in the way), or closes it when open.
    void handleDoorClicked (DoorId door);
    // Closes the open door window and drops a door waiting to open.
    void closeWindow();
    // An overlay finished fading out: opens the door window or drawer waiting for it.
    void openPending();
    // The moment name: opens the drawer (after a door window in the way), or closes it.
    void toggleDrawer();
    void dismissDrawer();
    // A card was loaded: the drawer closes and the strip shows the moment.
    void handleMomentChosen();
    // The settings sheet opens: nothing waits to open any more.
    void cancelPendingOverlay();

    // Lays the face out for the current moment's face name: its sliders (rebuilt, each directly
    // behind the workbench window), title, note, knob activity, fader modes and dimmed piano. Nothing
    // happens when that layout is already applied, unless `force` asks for it.
    void applyMomentLayout (bool force);
    const MomentLayout& getCurrentLayout() const { return *currentLayout; }
    // The slider of a slot (0 top left … 3 bottom right); null where the layout has none.
    FillSlider* getLayoutSlider (int slot) const;

    // Reveal, glints and readout.
    void handleMomentChanged();
    void stopFaceAnimations();
    void updateGlints();
    Glint makeGlint (juce::uint32 seed, bool initial);
    void showReadout (const juce::String& label, const juce::String& value, bool active);
    void showSpaceReadout (const juce::String& label, const juce::String& value, bool active);
    void handleActiveFaderChanged (int fader, bool dragging);

    float getRevealProgress() const { return revealProgress; }
    const std::vector<Glint>& getGlints() const { return glints; }
    const TransientReadout& getReadout() const { return readout; }
    DoorId getOpenDoor() const { return openDoor; }
    // The overlay that holds the keyboard focus: the open door's window while it shows (never one
    // still fading out after its close), else the drawer while it is open; null when neither.
    juce::Component* overlayHoldingFocus();

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Whether a reveal has run in this process, in any face: the first lasts longer.
    static inline bool revealFirstRun = false;

    static constexpr int firstRevealMs = 800;
    static constexpr int laterRevealMs = 650;
    static constexpr int releaseHoldMs = 1000;
    static constexpr int descriptionHoldMs = 3500;
    static constexpr int fadeOutMs = 400;
    static constexpr int animationTickMs = 33;
    static constexpr int glintTickMs = 1000 / 24;

private:
    void timerCallback() override; // the glint tick

    // The constructor's steps.
    void addChildren();
    void wireOverlays();
    void wireReadouts();
    void setUpKnobs();

    V2Window* doorWindow (DoorId door);
    // The frame of the first door window on screen (one fading out counts), in door order.
    OverlayFrame* firstVisibleWindow();
    bool isDrawerOpen() const; // visible and not closing
    void setOpenDoor (DoorId door);
    // Opening with the face's own animations stopped.
    void openQuietly (OverlayFrame& overlay, bool keepDimmed);
    void closeOverlay (OverlayFrame& overlay, bool keepDimmed);
    void removeGlints();
    void rebuildBackground();
    void layOutMicBlend (juce::Rectangle<int> area);
    juce::Rectangle<int> glintArea() const;

    friend struct FaceViewTestAccess;

    juce::AudioProcessorValueTreeState& parameters;
    PresetManager& presets;

public:
    // The face's children, back to front in the order they are added (the readout comes last).
    V2TopStrip topStrip;
    MicBlendComponent micBlend;
    MicFaderRow micFaders;
    KnobComponent toneKnob;
    KnobComponent dynamicsKnob;
    NoiseMacroKnob noiseMacro;
    KnobComponent spaceKnob;
    KnobComponent tuneKnob;
    DoorButtons doorButtons;
    WorkbenchWindow workbench;
    ResponseWindow response;
    FinishWindow finish;
    SigilDrawer drawer;

private:
    // The current layout's sliders (slot 0 top left … 3 bottom right), null where it has none;
    // each sits directly behind the workbench window.
    std::array<std::unique_ptr<FillSlider>, 4> layoutSliders;
    // The applied layout.
    const MomentLayout* currentLayout = &MomentLayout::defaultLayout();
    // Copied into every layout slider.
    ReadoutSink readoutSink;

    DoorId openDoor = DoorId::none;
    DoorId pendingDoor = DoorId::none;
    bool drawerPending = false;
    bool overlayShown = false;

    juce::String lastMomentName;
    RevealDriver revealDriver { *this };
    float revealProgress = 1.0f;
    std::optional<RevealProgress::ScopedPublisher> revealPublication;
    TransientReadout readout;
    std::vector<Glint> glints;
    int glintCounter = 0;
    juce::RangedAudioParameter* reverbOn = nullptr;
    juce::Image background;
    float backgroundScale = 1.0f; // pixels per unit of the background image
    juce::Rectangle<int> headingArea, titleArea;
    juce::Font headingFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceView)
};
