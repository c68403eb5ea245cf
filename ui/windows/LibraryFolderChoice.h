#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LibraryActions;

// What the library banner and the settings sheet share when the user points to a folder: the
// search that accepts a library root or one of its known library subfolders, the chooser's result
// turned into a local path, and the one way a folder chooser is made and launched. Message thread.
class LibraryFolderChoice
{
public:
    // The folder itself when it is a library root, else the first of its children the library may
    // live in ("Velmo Samples", ...) that is one; an empty file when none is, or the path is empty.
    // The root rule and the child names are the library search's own, through the actions.
    static juce::File findLibraryRoot (const LibraryActions&, const juce::File& folder);

    // The local path of a chooser's result: a "file://" address (any letter case) has its percent
    // escapes decoded into UTF-8 bytes, a bad or cut-short escape staying as it is; a path starting
    // with "/" or "~" is taken as it is, anything else (a host name) goes to the framework. Empty
    // for an address that names no local file.
    static juce::String urlToLocalPath (const juce::URL&);

    // A chooser with that title and start folder, every file, the platform's own dialog.
    static std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& title, const juce::File& startFolder);

    // The saved library folder when it is an existing folder, else the home folder.
    static juce::File chooserStartFolder();

    // What the banner and the sheet say of a library folder the settings file refused: it holds
    // for this run only.
    static constexpr const char* unsavedFolderNote = "couldn't save the settings file: this folder lasts until you quit";

    // Opens a folder chooser and hands back its result: the first chosen address, or an empty one
    // when the user cancelled. The chooser is kept in `chooser`, which lets the previous one go.
    using Launcher = std::function<void (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                                         const juce::File& startFolder, std::function<void (const juce::URL&)> onResult)>;

    // Launches a folder chooser (open mode, folders only) through the current launcher. `onChosen`
    // gets the chosen folder's local path; a cancelled chooser, an empty address or one that gives
    // no path call nothing. `onEnded` follows every result, chosen or not: the dialog has closed
    // and took the keyboard focus with it. The owner guards both against having gone meanwhile.
    static void launch (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title, const juce::File& startFolder,
                        std::function<void (const juce::String& path)> onChosen, std::function<void()> onEnded = {});

    // Replaces the launcher (tests hand back an address without a dialog); an empty one restores
    // the platform's chooser. Returns the one it replaced.
    static Launcher replaceLauncher (Launcher);

    // The platform's chooser, launched asynchronously.
    static void launchNative (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                              const juce::File& startFolder, std::function<void (const juce::URL&)> onResult);
};
