#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The standalone application: the framework's standalone window and plug-in holder, as they ship,
    opened as the framework's own standalone application opens them, with one difference: its
    settings file (~/.config/Velmo.settings) is checked before anything reads it. The framework
    parses that file without a nesting limit, so a damaged one would end every start before a
    window shows. A refused file is kept beside under a name of its own and the standalone starts
    with its defaults; one that cannot be set aside (a read-only folder) is left alone, and the
    settings of this run live in memory. */
class VelmoStandaloneApp final : public juce::JUCEApplication
{
public:
    VelmoStandaloneApp();

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    juce::ApplicationProperties appProperties;
    juce::PropertySet settingsInMemory;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
