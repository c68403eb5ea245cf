/*
 * Runs one input through the settings path: the bytes become a file that PluginSettings opens,
 * queries and saves again. Only a failed save trips the property check.
 */
#include "FuzzTargets.h"

#include "core/PluginSettings.h"

// The settings file: opened as the instrument opens its own, every key read, one written back.
int fuzzSettings (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::scratch().getChildFile ("Velmo.settings");
    // The scratch folder outlives a single input, so files an earlier one left behind are cleared
    // first.
    for (const auto& backup : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Velmo.settings.unreadable*"))
        backup.deleteFile();

    file.replaceWithData (data, size);

    const auto settings = PluginSettings::open (file);

    for (const auto* key : { PluginSettings::libraryPathKey, PluginSettings::introShownKey, PluginSettings::micLoadModeKey,
                             PluginSettings::cpuEcoModeKey, PluginSettings::mtsFollowKey })
    {
        // Reading each key as three types exercises every conversion.
        settings->getValue (key);
        settings->getIntValue (key);
        settings->getBoolValue (key, true);
    }

    settings->setValue (PluginSettings::introShownKey, true);
    FuzzSupport::require (PluginSettings::save (*settings), "the settings save");
    return 0;
}
