#pragma once

#include "core/PluginSettings.h"

// The settings folder made a plain file while the object lives (or until `lift`), so that no write
// reaches the settings file, even as root; then the folder again, empty, for the next write.
class BlockedSettingsFolder
{
public:
    BlockedSettingsFolder()
    {
        folder.deleteRecursively();
        folder.getParentDirectory().createDirectory();
        blocked = folder.replaceWithText ("in the way");
    }

    ~BlockedSettingsFolder() { lift(); }

    bool isBlocked() const noexcept { return blocked; }

    void lift()
    {
        if (! blocked)
            return;
        folder.deleteFile();
        folder.createDirectory();
        blocked = false;
    }

private:
    const juce::File folder = PluginSettings::settingsFile().getParentDirectory();
    bool blocked = false;
};
