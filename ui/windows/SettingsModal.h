#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class LibraryActions;

// The settings sheet over the whole window: MPE, host tuning, the library folder, which microphones
// load, eco mode, and the about page.
class SettingsModal : public juce::Component
{
public:
    SettingsModal (juce::AudioProcessorValueTreeState&, const LibraryActions&);
    ~SettingsModal() override;

    std::function<void()> onClose;
    std::function<void (const juce::File& folder)> onLibraryLocated;
    std::function<void()> onPerformanceChanged;
    std::function<void()> onTuningFollowChanged;
    std::function<void()> onLibraryReload;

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

private:
    juce::AudioProcessorValueTreeState& parameters;
    const LibraryActions& actions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsModal)
};
