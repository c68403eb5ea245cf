/*
 * Takes the user from a folder dialog to a library root. A launch opens the dialog or calls a
 * replacement launcher, the address that comes back is turned into a plain path, and the path goes
 * to the caller, who can then have it searched for a library. The launcher in use is the one piece
 * of state shared between calls: it starts empty, and empty means the platform's dialog. That
 * dialog answers after the launching call has returned, so its result comes only through
 * callbacks.
 */
#include "ui/windows/LibraryFolderChoice.h"

#include "core/PluginSettings.h"
#include "ui/windows/LibraryActions.h"

#include <string>

namespace
{
    const juce::String fileScheme ("file://");

    LibraryFolderChoice::Launcher& currentLauncher()
    {
        // Built on first use, so it is ready even for a call made while other static objects are
        // still being constructed.
        static LibraryFolderChoice::Launcher launcher;
        return launcher;
    }

    // The -1 for a character that is no digit lets the decoder test both digits before it combines
    // them.
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Percent escapes decoded left to right into bytes, read as UTF-8. Anything that is not a "%"
    // and two hexadecimal digits is copied as it stands. Bytes that are not UTF-8 leave the text
    // undecoded: such a name cannot be a folder here, and the caller then finds no library in it.
    juce::String decodePercentEscapes (const juce::String& text)
    {
        const std::string raw (text.toRawUTF8());
        std::string bytes;
        bytes.reserve (raw.size());

        for (size_t i = 0; i < raw.size(); ++i)
        {
            // The bound keeps both digits inside the text: for "%41" alone, i + 2 is 2 and the
            // size is 3, while a "%4" at the end fails the test and is copied.
            if (raw[i] == '%' && i + 2 < raw.size() && hexValue (raw[i + 1]) >= 0 && hexValue (raw[i + 2]) >= 0)
            {
                // High digit first: "C3" gives 12 * 16 + 3 = 195. One character can span several
                // escapes, so the bytes are read as text only after the loop: "%C3%A4" becomes
                // "ä".
                bytes.push_back (static_cast<char> (hexValue (raw[i + 1]) * 16 + hexValue (raw[i + 2])));
                i += 2;
            }
            else
            {
                bytes.push_back (raw[i]);
            }
        }

        if (bytes.empty())
            return {};
        if (! juce::CharPointer_UTF8::isValidString (bytes.data(), static_cast<int> (bytes.size())))
            return text;
        return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
    }

    // The framework's reading of a file address; nothing for an address of another scheme (the
    // framework would stop on an assertion).
    juce::String frameworkLocalPath (const juce::URL& url)
    {
        if (! url.isLocalFile())
            return {};
        return url.getLocalFile().getFullPathName();
    }
}

juce::File LibraryFolderChoice::findLibraryRoot (const LibraryActions& actions, const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return {};
    if (actions.isLibraryRoot (folder))
        return folder;

    // When several children qualify, the order of the names decides.
    for (const auto& name : actions.samplesFolderNames())
    {
        const auto child = folder.getChildFile (name);
        if (actions.isLibraryRoot (child))
            return child;
    }
    return {};
}

juce::String LibraryFolderChoice::urlToLocalPath (const juce::URL& url)
{
    const auto address = url.toString (false);
    if (! address.startsWithIgnoreCase (fileScheme))
        return frameworkLocalPath (url);

    const auto decoded = decodePercentEscapes (address.substring (fileScheme.length()));
    if (decoded.startsWithChar ('/') || decoded.startsWithChar ('~'))
        return juce::File (decoded).getFullPathName();

    return frameworkLocalPath (url);
}

std::unique_ptr<juce::FileChooser> LibraryFolderChoice::makeFileChooser (const juce::String& title, const juce::File& startFolder)
{
    return std::make_unique<juce::FileChooser> (title, startFolder, juce::String(), true);
}

juce::File LibraryFolderChoice::chooserStartFolder()
{
    const auto saved = loadLibraryPath();
    if (saved.getFullPathName().isNotEmpty() && saved.isDirectory())
        return saved;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void LibraryFolderChoice::launchNative (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                                        const juce::File& startFolder, std::function<void (const juce::URL&)> onResult)
{
    // Stored with the caller before the launch, because the chooser has to stay alive until its
    // dialog has answered.
    chooser = makeFileChooser (title, startFolder);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [onResult = std::move (onResult)] (const juce::FileChooser& fc) { onResult (fc.getURLResult()); });
}

void LibraryFolderChoice::launch (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title, const juce::File& startFolder,
                                  std::function<void (const juce::String& path)> onChosen, std::function<void()> onEnded)
{
    auto onResult = [onChosen = std::move (onChosen), onEnded = std::move (onEnded)] (const juce::URL& url) {
        // A cancelled dialog gives an empty address, which is kept away from the path conversion.
        const auto path = url.toString (false).isEmpty() ? juce::String() : urlToLocalPath (url);
        if (path.isNotEmpty() && onChosen)
            onChosen (path);
        if (onEnded)
            onEnded();
    };

    if (const auto& launcher = currentLauncher())
        launcher (chooser, title, startFolder, std::move (onResult));
    else
        launchNative (chooser, title, startFolder, std::move (onResult));
}

LibraryFolderChoice::Launcher LibraryFolderChoice::replaceLauncher (Launcher launcher)
{
    // Moved out before the slot is overwritten, so that the caller can put the old launcher back
    // later.
    auto previous = std::move (currentLauncher());
    currentLauncher() = std::move (launcher);
    return previous;
}
