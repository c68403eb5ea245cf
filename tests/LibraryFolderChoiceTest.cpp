/*
 * Checks the way from a folder picked in a dialog to a usable library root. The tests build small
 * folder trees on disk and ask which root a picked folder leads to, turn URLs into local paths,
 * ask where the chooser opens, and launch it with scripted answers in place of a real dialog. The
 * saved library path is shared state: the start-folder test depends on no existing folder being
 * stored before it runs.
 */
#include "FakeLibraryActions.h"
#include "TestSupport.h"

#include "core/PluginSettings.h"
#include "ui/windows/LibraryFolderChoice.h"

#include <gtest/gtest.h>

namespace
{
    // A bare library root: the "normal/close" folder is all the rule looks at.
    juce::File makeRoot (const juce::File& folder)
    {
        // createDirectory also makes missing parents, so this one call builds both levels.
        folder.getChildFile ("normal").getChildFile ("close").createDirectory();
        return folder;
    }

    juce::String home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(); }
}

TEST (LibraryFolderChoice, FindsTheRootItselfBeforeItsChildren)
{
    FakeLibraryActions actions;
    const auto base = TestSupport::freshFolder ("find-root");

    const auto root = makeRoot (base.getChildFile ("root"));
    // This child is a valid root as well, so a search that tried children first would return it
    // and fail the first row below.
    makeRoot (root.getChildFile ("Velmo Samples"));

    const auto parent = base.getChildFile ("parent");
    const auto child = makeRoot (parent.getChildFile ("Velmo Samples"));

    // "Velmo Samples" without the layout, "VelmoSamples" with it.
    const auto beside = base.getChildFile ("beside");
    // "normal" is there but "close" is not, so the search has to go on to the second name rather
    // than stop at the first folder that exists.
    beside.getChildFile ("Velmo Samples").getChildFile ("normal").createDirectory();
    const auto third = makeRoot (beside.getChildFile ("VelmoSamples"));

    // "close" a plain file, not a folder.
    const auto fileClose = base.getChildFile ("file-close");
    fileClose.getChildFile ("normal").createDirectory();
    fileClose.getChildFile ("normal").getChildFile ("close").replaceWithText ("not a folder");

    const auto empty = base.getChildFile ("empty");
    empty.createDirectory();

    const struct
    {
        juce::File folder, expected;
    } cases[] = {
        { root, root },
        { parent, child },
        { beside, third },
        { fileClose, {} },
        { empty, {} },
        { base.getChildFile ("missing"), {} },
        { juce::File(), {} },
    };

    // A default File has an empty path, so {} in the table means that no root was found, and
    // comparing path names covers both outcomes.
    for (const auto& c : cases)
        EXPECT_EQ (LibraryFolderChoice::findLibraryRoot (actions, c.folder).getFullPathName(), c.expected.getFullPathName())
            << c.folder.getFullPathName();

    EXPECT_TRUE (actions.isLibraryRoot (root));
    EXPECT_FALSE (actions.isLibraryRoot (fileClose));
    EXPECT_FALSE (actions.isLibraryRoot (juce::File()));
}

TEST (LibraryFolderChoice, GeneratedLibraryIsARootAndFoundUnderItsParent)
{
    FakeLibraryActions actions;
    const auto parent = TestSupport::freshFolder ("generated-parent");
    const auto library = parent.getChildFile ("Velmo Samples");
    ASSERT_TRUE (TestSupport::makeLibrary (library));

    EXPECT_EQ (LibraryFolderChoice::findLibraryRoot (actions, library), library);
    EXPECT_EQ (LibraryFolderChoice::findLibraryRoot (actions, parent), library);
}

TEST (LibraryFolderChoice, UrlsBecomeLocalPaths)
{
    // In the accented row %C3%A9 is one character of two bytes and %E2%80%A6 one of three, so
    // escapes have to be joined as bytes before they are read as UTF-8.
    const struct
    {
        const char* url;
        juce::String expected;
    } cases[] = {
        { "file:///a%20b", "/a b" },
        { "FILE:///a%20b", "/a b" },
        { "File:///x/y", "/x/y" },
        { "file:///a%2", "/a%2" },       // cut short
        { "file:///a%zz/b", "/a%zz/b" }, // not hexadecimal
        { "file:///a%", "/a%" },         // "%" at the end
        { "file:///a%2x%41", "/a%2xA" }, // a bad escape, then a good one
        { "file:///caf%C3%A9/%E2%80%A6", juce::String (juce::CharPointer_UTF8 ("/caf\xc3\xa9/\xe2\x80\xa6")) },
        { "file:///bad%FF", "/bad%FF" }, // not UTF-8: left undecoded
        { "file://~/x", home() + "/x" },
        { "file://host/share/x", "/host/share/x" }, // the framework's reading
        { "http://example.com/x", "" },             // no local file
    };

    for (const auto& c : cases)
        EXPECT_EQ (LibraryFolderChoice::urlToLocalPath (juce::URL (juce::String (c.url))), c.expected) << c.url;

    // A folder's own address comes back as its path, whatever its name holds.
    const auto odd = TestSupport::freshFolder (juce::CharPointer_UTF8 ("odd name %41 #1 \xc3\xa9"));
    // The name holds "%41" as plain text: decoding once too often would turn it into "A", and a
    // bare "#" would cut the path off as a fragment.
    EXPECT_EQ (LibraryFolderChoice::urlToLocalPath (juce::URL (odd)), odd.getFullPathName());
}

TEST (LibraryFolderChoice, ChooserStartsInTheSavedFolderOnlyWhenItExists)
{
    EXPECT_EQ (LibraryFolderChoice::chooserStartFolder().getFullPathName(), home());

    const auto saved = TestSupport::freshFolder ("saved-library");
    ASSERT_TRUE (saveLibraryPath (saved.getFullPathName()));
    EXPECT_EQ (LibraryFolderChoice::chooserStartFolder(), saved);

    // The setting still names the folder, so this second return to the home folder comes from the
    // missing folder, not from an empty setting.
    ASSERT_TRUE (saved.deleteRecursively());
    EXPECT_EQ (LibraryFolderChoice::chooserStartFolder().getFullPathName(), home());
}

// Only a real path is handed on; the end of every dialog is reported after it, chosen or not.
TEST (LibraryFolderChoice, LaunchHandsOnlyARealPathOn)
{
    ScriptedChooser scripted;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::StringArray events;
    // Both callbacks write to one list, so their order is checked along with their number.
    const auto collect = [&events] (const juce::String& path) { events.add (path); };
    const auto ended = [&events] { events.add ("ended"); };
    const auto start = TestSupport::freshFolder ("start");

    scripted.answerWith (start);
    LibraryFolderChoice::launch (chooser, "title", start, collect, ended);
    scripted.cancel();
    LibraryFolderChoice::launch (chooser, "title", start, collect, ended);
    // A URL without a local path counts as no choice, so only "ended" follows. The last launch
    // passes no end callback and adds nothing to the list.
    scripted.answer = juce::URL ("http://example.com/x");
    LibraryFolderChoice::launch (chooser, "title", start, collect, ended);
    LibraryFolderChoice::launch (chooser, "title", start, collect);

    ASSERT_EQ (scripted.launches.size(), 4u);
    EXPECT_EQ (scripted.launches[0].title, "title");
    EXPECT_EQ (scripted.launches[0].start, start);
    EXPECT_EQ (events.joinIntoString ("|"), start.getFullPathName() + "|ended|ended|ended");
}
