// The library banner in each of its states: no library (with and without a folder complaint),
// loading, contacting the service, downloading, each failure, the update offer, and a download
// still running beside a ready library. The editor's status timer is held so that each scene keeps
// the state it pushes into the banner.

#include "WindowScenes.h"

#include "core/PluginSettings.h"
#include "tests/VelmoEditorTestAccess.h"
#include "ui/windows/LibraryBanner.h"
#include "ui/windows/LibraryFolderChoice.h"

namespace
{
    using State = LibraryDownloader::State;
    using Error = LibraryDownloader::Error;

    constexpr juce::int64 libraryBytes = 9'771'000'000; // about 9.1 GB

    LibraryBanner& heldBanner (EditorDriver& d)
    {
        auto& editor = dynamic_cast<VelmoEditor&> (d.editor());
        editor.stopTimer();
        return VelmoEditorTestAccess::libraryBanner (editor);
    }

    // The banner with a library state, a download state and the update flag pushed as the
    // editor's timer pushes them.
    std::function<void (EditorDriver&)> show (LibraryBanner::LibraryStatus status, int loadPercent, State state, Error error,
                                              int downloadPercent, bool update = false)
    {
        return [=] (EditorDriver& d) {
            auto& banner = heldBanner (d);
            const auto done = libraryBytes * downloadPercent / 100;
            banner.setDownloadProgress (state, error, done, state == LibraryDownloader::idle ? 0 : libraryBytes, downloadPercent);
            banner.setUpdateAvailable (update);
            banner.setLibraryStatus (status, loadPercent);
        };
    }

    // No library, and "locate library…" answered with a folder (made for the click, then removed).
    LibraryBanner& locateWithoutLibrary (EditorDriver& d, const juce::File& answer)
    {
        auto& banner = heldBanner (d);
        banner.setDownloadProgress (LibraryDownloader::idle, LibraryDownloader::none, 0, 0, 0);
        banner.setUpdateAvailable (false);
        banner.setLibraryStatus (LibraryBanner::missing, 0);

        answer.createDirectory();
        auto previous = LibraryFolderChoice::replaceLauncher (
            [answer] (std::unique_ptr<juce::FileChooser>&, const juce::String&, const juce::File&,
                      std::function<void (const juce::URL&)> onResult) { onResult (juce::URL (answer)); });
        d.click ("locateButton");
        LibraryFolderChoice::replaceLauncher (std::move (previous));
        answer.deleteRecursively();
        return banner;
    }

    juce::File scratchFolder (const char* name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    // No library, and a chosen folder that holds none: the red note.
    void missingWithNote (EditorDriver& d)
    {
        locateWithoutLibrary (d, scratchFolder ("velmo-gallery-not-a-library"));
    }

    // A library located while the settings file could not be written: once it has loaded, the
    // note that it lasts until quitting.
    void readyWithUnsavedFolder (EditorDriver& d)
    {
        auto& banner = heldBanner (d);

        // For the click the settings folder is a plain file, so that no write reaches the settings
        // file; then the folder and the stored library folder are put back for the next scenes.
        auto& settings = getPluginSettings();
        const auto storedPath = settings.getValue (PluginSettings::libraryPathKey);
        const auto hadPath = settings.containsKey (PluginSettings::libraryPathKey);
        const auto folder = PluginSettings::settingsFile().getParentDirectory();
        const auto aside = folder.getSiblingFile (folder.getFileName() + "-aside");
        folder.moveFileTo (aside);
        folder.replaceWithText ("in the way");

        const auto root = scratchFolder ("velmo-gallery-unsaved-library");
        root.getChildFile ("normal").getChildFile ("close").createDirectory();
        locateWithoutLibrary (d, root);

        folder.deleteFile();
        aside.moveFileTo (folder);
        if (hadPath)
            settings.setValue (PluginSettings::libraryPathKey, storedPath);
        else
            settings.removeValue (PluginSettings::libraryPathKey);
        settings.save();
        banner.setLibraryStatus (LibraryBanner::ready, 100);
    }

    constexpr auto idle = LibraryDownloader::idle;
    constexpr auto none = LibraryDownloader::none;
    constexpr auto failed = LibraryDownloader::failed;
}

std::vector<WindowScene> libraryBannerScenes()
{
    const auto missing = LibraryBanner::missing, ready = LibraryBanner::ready, loading = LibraryBanner::loading;
    return {
        { "banner-missing", "no library: \"the sound library isn't here yet\" with download and locate", 0, false,
          show (missing, 0, idle, none, 0) },
        { "banner-missing-note", "a folder without the library was located: the red note", 0, false, missingWithNote },
        { "banner-loading-13", "the library loading at 13 %: the line and a short bar", 0, false, show (loading, 13, idle, none, 0) },
        { "banner-contacting", "a download contacting the service: the line and \"stop\"", 0, false,
          show (missing, 0, LibraryDownloader::authorising, none, 0) },
        { "banner-downloading-42", "a download at 42 % with its GB figures, the bar and \"stop\"", 0, false,
          show (missing, 0, LibraryDownloader::downloading, none, 42) },
        { "banner-cannot-write", "a download that could not write: the red line, download and locate", 0, false,
          show (missing, 0, failed, LibraryDownloader::cannotWrite, 17) },
        { "banner-damaged", "a download that kept arriving damaged: the red line", 0, false,
          show (missing, 0, failed, LibraryDownloader::damaged, 63) },
        { "banner-paused", "a stopped download: the pale \"paused\" line", 0, false,
          show (missing, 0, failed, LibraryDownloader::cancelled, 42) },
        { "banner-connection-lost", "a download that lost the connection: the red line", 0, false,
          show (missing, 0, failed, LibraryDownloader::connectionFailed, 5) },
        { "banner-folder-unsaved", "a located folder the settings file refused: the red note over the loaded library", 0, false,
          readyWithUnsavedFolder },
        { "banner-update", "a ready library lacking newer content: \"download the update\"", 0, false,
          show (ready, 100, idle, none, 0, true) },
        { "banner-ready-downloading", "a download still running beside a ready library: its line and \"stop\"", 0, false,
          show (ready, 100, LibraryDownloader::downloading, none, 42) },
        { "banner-missing-keys-hidden", "no library with the keyboard hidden: the banner 65 units lower", 0, false,
          [] (EditorDriver& d) {
              show (missing, 0, idle, none, 0) (d);
              d.click ("keysButton");
          } },
    };
}
