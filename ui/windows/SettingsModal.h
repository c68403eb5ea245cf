#pragma once

#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/windows/OverlayFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class LibraryActions;

// The settings sheet over the whole window: MPE, host tuning, the library folder, which microphones
// load, eco mode, and the about page. Its owner shows and hides it; it fades in as a whole with its
// frame, over the frosted window, and hides at once.
//
// Every choice but MPE mode is written to the plug-in settings file at once and then applied
// through the library actions the sheet is given; MPE mode is the "mpeMode" parameter, bound to
// its switch. A write the file refuses still holds for the run, and the sheet says so on its
// red message line.
class SettingsModal : public juce::Component, public HitAreaSource
{
public:
    SettingsModal (juce::AudioProcessorValueTreeState&, LibraryActions&);
    ~SettingsModal() override;

    std::function<void()> onClose;

    // The look of the sheet's buttons (ink-outlined pills with their text) and switches (a label,
    // a small pill with a knob, and "on" or "off").
    class InkPillLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted,
                                   bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    // A section heading: the text, then an ink rule to the area's right edge when there is room.
    static void drawSectionHeading (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, int seed);

    // The path as the library row shows it: whole up to 64 code points, else its first 31, "…" and
    // its last 31.
    static juce::String shortenedPath (const juce::String& path);

    // 0 general, 1 about. Opening the general tab re-reads the path and the stored choices.
    void showTab (int tab);
    int getActiveTab() const noexcept { return activeTab; }

    // The saved library folder, or "not found".
    void refreshLibraryPath();
    // The library folder shown holds for this run only: the settings file refused it (located
    // here, through the banner, or filled by a download). The message line then says so.
    void setLibraryFolderUnsaved (bool);
    // The switches and the microphone buttons from the stored choices, without notification.
    void refreshControls();

    const juce::String& getLibraryPathText() const noexcept { return libraryPathText; }
    // The red line under the path: a complaint about the folder just chosen, else that the folder
    // lasts until quitting, else that a choice could not be saved; empty when none holds.
    juce::String getLibraryMessage() const;
    juce::Rectangle<int> getCardArea() const noexcept { return cardArea; }
    juce::Rectangle<int> getCloseArea() const noexcept { return closeArea; }
    juce::Rectangle<int> getTabArea (int tab) const noexcept { return tabAreas[static_cast<size_t> (tab == 0 ? 0 : 1)]; }
    const juce::Image& getBackdrop() const noexcept { return overlayFrame.getBackdrop(); }
    float getFade() const noexcept { return overlayFrame.getFade(); }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    std::vector<Area> hitAreas() const override;

    // The texts the sheet shows of its own accord.
    static const juce::String noLibraryMessage, unsavedMessage, unsavedFolderMessage, notFoundText, chooserTitle, versionLine;

    static constexpr int micChoiceCount = 4;
    static constexpr int fadeInMs = OverlayFrame::fadeInMs;

private:
    InkPillLookAndFeel pillLook;
    juce::AudioProcessorValueTreeState& parameters;
    LibraryActions& actions;

public:
    // The controls, named after themselves (the microphone buttons "micChoiceButton0" … 3).
    juce::ToggleButton mpeToggle { "MPE mode" };
    juce::ToggleButton hostTuningToggle { "host tuning" };
    juce::TextButton locateButton;
    std::array<juce::TextButton, micChoiceCount> micChoiceButtons;
    juce::ToggleButton cpuEcoToggle { "cpu eco" };

private:
    std::unique_ptr<juce::ButtonParameterAttachment> mpeAttachment; // binds mpeToggle to "mpeMode"
    juce::String libraryPathText;
    juce::String libraryMessage; // a complaint about the chosen folder, or a choice not saved
    bool libraryFolderUnsaved = false;

    // What `resized` lays out besides the controls.
    struct Rows
    {
        juce::Rectangle<int> midiHeading, mpeNote, hostTuningNote, libraryHeading, pathText, message, performanceHeading,
            micLabel, micNote, ecoNote;
    };
    Rows rowAreas;
    int activeTab = 0;
    std::array<juce::Rectangle<int>, 2> tabAreas;
    juce::Rectangle<int> closeArea;
    juce::Rectangle<int> cardArea;
    juce::Image cardImage;
    OverlayFrame overlayFrame; // its backdrop's capture flag is the "being rebuilt" state
    std::array<HoverAnimator, 2> tabHover;
    HoverAnimator closeHover;
    bool closeHovered = false;

    struct Fonts
    {
        juce::Font title, tab, heading, note, path, aboutTitle, tagline, small;
    };
    Fonts fonts;

    // The eight controls, in the order they are made.
    std::array<juce::Button*, 8> controls() noexcept;
    // Writes a choice and saves the file; a refused write shows the message (the choice holds).
    void store (const char* key, const juce::var& value);
    void flipStored (const char* key, bool defaultValue);
    void micChoiceClicked (int index);
    void launchLibraryChooser();
    void libraryChosen (const juce::String& path);
    void drawCardImage();
    void paintGeneral (juce::Graphics&);
    void paintAbout (juce::Graphics&);
    void focusOfChildComponentChanged (FocusChangeType) override;

    // Declared last, so it goes first: its result handler checks that the sheet still exists.
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsModal)
};
