// The settings sheet: its general tab (with a saved library folder, with one too long to show
// whole, and with the line a refused settings write leaves), its about tab, and the sheet opened
// over a door window.

#include "WindowScenes.h"

#include "core/PluginSettings.h"
#include "ui/editor/FaceView.h"
#include "ui/windows/SettingsModal.h"

namespace
{
    constexpr juce::uint32 halfFadeInMs = 110;

    VelmoEditor& editorOf (EditorDriver& d)
    {
        return dynamic_cast<VelmoEditor&> (d.editor());
    }

    // Opens the sheet with a library folder saved for the picture, then puts the saved one back:
    // the scenes share one settings file.
    void openWithPath (EditorDriver& d, const juce::String& path)
    {
        const auto saved = getPluginSettings().getValue (PluginSettings::libraryPathKey);
        saveLibraryPath (path);
        editorOf (d).toggleSettings();
        saveLibraryPath (saved);
    }

    void openGeneral (EditorDriver& d)
    {
        openWithPath (d, "/home/player/Music/Velmo Samples");
    }

    // A write the settings file refuses: its folder is a plain file for the moment of the click.
    void refusedWrite (EditorDriver& d)
    {
        openGeneral (d);
        const auto folder = PluginSettings::settingsFile().getParentDirectory();
        const auto keep = folder.getSiblingFile (folder.getFileName() + ".gallery-kept");
        folder.moveFileTo (keep);
        folder.replaceWithText ("in the way");
        d.click ("hostTuningToggle");
        folder.deleteFile();
        keep.moveFileTo (folder);
        PluginSettings::store (PluginSettings::mtsFollowKey, true);
    }
}

std::vector<WindowScene> settingsScenes()
{
    return {
        { "settings-general", "the settings sheet's general tab over the frosted face: switches, the folder, the mic pills", 0,
          false, openGeneral },
        { "settings-general-long-path", "a library folder longer than 64 characters, shortened in its middle", 0, false,
          [] (EditorDriver& d) {
              openWithPath (d, "/media/player/External Drive 2/Instruments/Sampled Pianos/Tollvane/Velmo Samples");
          } },
        { "settings-general-message", "a settings write the file refused: the red line under the folder", 0, false, refusedWrite },
        { "settings-about", "the about tab: the piano, the name, the tagline, the version and the credits", 0, false,
          [] (EditorDriver& d) {
              openGeneral (d);
              d.clickArea ("settingsSheet.aboutTab");
          } },
        [] {
            // The picture shows the instant the clock stopped, halfway into the fade-in.
            WindowScene scene { "settings-fading-in", "the settings sheet halfway into its fade-in over the face", 0, false,
                                [] (EditorDriver& d) {
                                    openGeneral (d);
                                    EditorDriver::advanceClock (halfFadeInMs);
                                    d.runTimers();
                                } };
            scene.settleAfter = false;
            return scene;
        }(),
        { "settings-over-workbench", "the settings sheet opened over the workbench window", 0, false,
          [] (EditorDriver& d) {
              if (auto* face = dynamic_cast<FaceView*> (d.find ("face")))
                  face->handleDoorClicked (DoorId::workbench);
              d.settle();
              openGeneral (d);
          } },
    };
}
