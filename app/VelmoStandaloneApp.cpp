/*
 * Runs the standalone from settings to window to exit. The constructor only says where the
 * settings live; initialise() quietens JACK, checks the file and opens the window on the file's
 * settings or on the in-memory set. A quit request saves the plug-in's state and repeats itself
 * until no modal component is open, and shutdown() then closes the window before the settings are
 * saved.
 */
#include "app/VelmoStandaloneApp.h"

#include "app/JackProbeMessages.h"

#include "core/SettingsFileGuard.h"

VelmoStandaloneApp::VelmoStandaloneApp()
{
    // The framework's standalone settings: ~/.config/Velmo.settings.
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

void VelmoStandaloneApp::initialise (const juce::String&)
{
    // Before the window's device manager first looks for a JACK server.
    JackProbeMessages::quieten();

    // Before the settings file is first opened, which the window's construction does.
    const auto settingsFile = appProperties.getStorageParameters().getDefaultFile();
    const bool settingsFileRefused = SettingsFileGuard::check (settingsFile) == SettingsFileGuard::Outcome::refused;

    if (settingsFileRefused)
        juce::Logger::writeToLog ("couldn't read or set aside the settings file " + settingsFile.getFullPathName() + ": the standalone starts with its defaults, which last until you quit");

    // The final false leaves the settings owned here, so they must outlive the window: both
    // sources are members declared before mainWindow. After a refusal getUserSettings() is not
    // called, which keeps the file unopened.
    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                 juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                 settingsFileRefused ? &settingsInMemory : appProperties.getUserSettings(),
                                                                 false);
    mainWindow->setVisible (true);
}

void VelmoStandaloneApp::shutdown()
{
    // Closed before the save, so that settings written while the window closes still reach the
    // file.
    mainWindow = nullptr;
    appProperties.saveIfNeeded(); // nothing when the settings lived in memory: the file was never opened
}

void VelmoStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Cancelled components close later, from the message loop, so the quit is asked for again
        // after 100 ms.
        juce::Timer::callAfterDelay (100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VelmoStandaloneApp();
}
