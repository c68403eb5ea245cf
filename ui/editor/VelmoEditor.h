#pragma once

#include "ui/editor/EditorStatus.h"
#include "ui/editor/FaceView.h"
#include "ui/editor/FilmGrainOverlay.h"
#include "ui/editor/IntroSplash.h"
#include "ui/editor/PanelBackground.h"
#include "ui/editor/VelmoTooltipWindow.h"
#include "ui/foundation/FrameSchedule.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/StatusBar.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/VelmoKeyboardComponent.h"
#include "ui/windows/LibraryActions.h"
#include "ui/windows/LibraryBanner.h"
#include "ui/windows/SettingsModal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

class MidiLearnManager;
class VelmoProcessor;

/** The plug-in's window content. It builds the whole interface in a design space of 1134 × 680
    units (the content holder, scaled by width / 1134), lays out the face and the bottom band (status
    row, "settings" and "keys", the on-screen keyboard), routes the shortcuts, opens the settings
    sheet, dims the band while an overlay covers the face, and turns the interface's library
    requests into processor calls. Its 41 ms timer reads the status of the other threads once per
    tick. The only interface class that sees the processor. */
class VelmoEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit VelmoEditor (VelmoProcessor&);
    ~VelmoEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    // Opens the settings sheet when it is closed and closes it when it is open.
    void toggleSettings();

    /** Whether this editor decided to show the intro splash (first launch). */
    bool isShowingIntro() const noexcept { return showingIntro; }

    // The status read by the last tick.
    const EditorStatus& getStatus() const noexcept { return status; }

    // Every value the interface shows of the other threads, each read as one atomic: the one place
    // that reads the engine's published status.
    static EditorStatus readStatus (VelmoProcessor&);

    // Shows one tick's status, in this order: the status bar's meters, the master output's meters,
    // undo and redo, the load figure, the MPE mark, the tuning text, the held chord, the response
    // window's tuning steppers, then the library banner. Each component is repainted only where a
    // value it shows changed; a load change alone at most every cpuRepaintIntervalMs.
    void applyStatus (const EditorStatus&);

    // One meter channel for one tick: a peak at or above the level takes it and holds it for
    // holdTicks ticks; after the hold the level falls by meterFall a tick, to 0 below
    // silentLevel. A peak that is not finite counts as 0. True when the level changed.
    static bool followPeak (float peak, float& level, int& hold, int holdTicks);

    // The tuning line: "mts · <scale>" (or "mts-esp" without a name) while an external master is
    // followed, else the temperament's name, with " · " and the root's name unless it is equal.
    static juce::String tuningTextOf (const EditorStatus&);

    // The notes of a held set in ascending order, at most the lowest maxNamedNotes of them.
    static std::vector<int> heldNoteList (const std::uint64_t (&held)[2]);

    // The banner's load percent of a load progress 0 … 1: rounded half up, limited to 0 … 100.
    static int loadPercentOf (float progress);
    // Whether a library folder lacks newer optional content (false for no folder or a missing one).
    static bool lacksNewerContent (const juce::File& libraryFolder);

    // Hands the MIDI-learn manager to every knob below the component: children in index order, a
    // knob is handed it and not descended into, anything else is walked.
    static void handOutMidiLearn (juce::Component& root, MidiLearnManager* manager);

    // Darkens the bottom band while a door window or the moment drawer covers the face; a click on
    // it closes that overlay.
    class BottomBandScrim : public juce::Component
    {
    public:
        BottomBandScrim();
        ~BottomBandScrim() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        // The fill's alpha byte at a fade value: half strength at 1, none at or below 0.
        static int fillAlpha (float fadeValue);

        std::function<void()> onClick;
        HoverAnimator fade;
        bool shown = false; // fading in or shown

        static constexpr int fadeInMs = 220;
        static constexpr int fadeOutMs = 120;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBandScrim)
    };

    static constexpr int designWidth = 1134;
    static constexpr int designHeight = 680;
    static constexpr int minimumWidth = 907, minimumHeight = 544;
    static constexpr int maximumWidth = 1814, maximumHeight = 1088;
    static constexpr int statusIntervalMs = 41;
    static constexpr int statusHoldTicks = 24, masterHoldTicks = 12;
    static constexpr float meterFall = 0.88f;
    static constexpr float silentLevel = 1.0e-4f;
    static constexpr int cpuRepaintIntervalMs = 500;
    static constexpr int maxShownPermille = 9990; // 999 %
    static constexpr int maxNamedNotes = 24;
    // The band top: the face's bottom edge, 585 with the keyboard and 650 without.
    static constexpr int bandTopWithKeys = 585, bandTopWithoutKeys = 650;

private:
    friend struct VelmoEditorTestAccess;

    // What the library banner and the settings sheet ask of the engine, over the processor.
    class ProcessorLibraryActions : public LibraryActions
    {
    public:
        explicit ProcessorLibraryActions (VelmoProcessor& p) : processor (p) {}

        bool isLibraryRoot (const juce::File& folder) const override;
        juce::StringArray samplesFolderNames() const override;
        bool useLibraryFolder (const juce::File& folder, bool save) override;
        void reloadLibrary() override;
        void startLibraryDownload (const juce::File& installFolder) override;
        void stopLibraryDownload() override;
        void applyCpuEcoMode() override;
        void applyMtsFollow() override;

    private:
        VelmoProcessor& processor;
    };

    VelmoProcessor& velmoProcessor;

    // The interface, in construction order (the tests, the gallery and the benchmarks reach its
    // parts through VelmoEditorTestAccess).
    TollvaneLookAndFeel lookAndFeel;
    std::uint64_t heldNotes[2] {};
    bool contentChecked = false;
    EditorStatus status;
    ProcessorLibraryActions libraryActions { velmoProcessor };
    juce::Component contentHolder;
    PanelBackground panelBackground;
    StatusBar statusBar;
    LibraryBanner libraryBanner { libraryActions };
    SettingsModal settingsSheet;
    bool settingsOpen = false;
    juce::TextButton settingsButton { "settings" };
    FilmGrainOverlay grainOverlay;
    VelmoTooltipWindow tooltipWindow { &contentHolder };
    VelmoKeyboardComponent keyboard;
    bool keyboardShown = true;
    juce::TextButton keysButton { "keys" };
    FaceView face;
    BottomBandScrim bottomScrim;
    std::unique_ptr<IntroSplash> introSplash;

    // The constructor's steps.
    void addChildren();
    void showIntroOnce();
    // Takes the face's overlay state: fades the scrim in or out and holds or resumes the grain.
    void overlayChanged (bool overlayActive);
    // Sets the scrim's fade without animating it.
    void setScrimInstantly (float value);
    // Holds the grain while the settings sheet or an overlay covers the face.
    void updateGrainPause();
    void toggleKeyboard();
    // The steps of a tick. The meters and the load figure repaint their own areas; the texts return
    // whether the status bar shows something new.
    void updateStatusMeters();
    void updateMasterMeters();
    void updateCpuFigure();
    bool updateTuningText();
    bool updateChordText();
    // Hands the library banner this tick's download progress, update offer and library state, and
    // the banner and the settings sheet whether the library folder holds for this run only.
    void pushLibraryStatus();
    // Offers the update once after each completed load when the saved library lacks newer content.
    void checkOptionalContent();
    // Gives the keyboard focus back to the open door window or moment drawer after the sheet closed.
    void focusOpenOverlay();
    // A folder dialog the banner opened has closed and took the keyboard focus with it: the face
    // takes it back (the editor, as a click on the face gives it), or the sheet or the overlay
    // that holds it.
    void takeFocusBackFromDialog();
    // The settings sheet, a door window or the drawer is open, on its way or still fading out.
    bool isFaceCovered() const;

    bool showingIntro = false;

    // On a window the status ticks fall on its frames (FrameSchedule) rather than waking the
    // process on their own; the timer ticks where there is no window.
    void statusOnWindowFrame();
    FrameSchedule statusSchedule { statusIntervalMs };
    juce::VBlankAttachment statusFrames { this, [this] { statusOnWindowFrame(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoEditor)
};
