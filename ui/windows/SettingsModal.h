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

private:
    juce::AudioProcessorValueTreeState& parameters;
    const LibraryActions& actions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsModal)
};
