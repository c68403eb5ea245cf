/*
 * Checks that StateSaver replaces a state file whole or leaves it alone. Each save names the file,
 * the text and the paths to sync; the tests then flush, or let the destructor run, before they
 * read the disk, since a save may still be waiting until then.
 */
#include <gtest/gtest.h>

#include "FullVolume.h"
#include "TestSupport.h"
#include "download/StateSaver.h"

TEST (StateSaver, WritesTheNewestStateAfterSyncingAndOnlyThen)
{
    const auto folder = TestSupport::freshFolder ("saver");
    const auto file = folder.getChildFile ("state");
    StateSaver saver;

    for (int i = 0; i < 20; ++i)
        saver.save (file, "state " + juce::String (i), { folder.getFullPathName() });

    saver.flush();
    EXPECT_EQ (file.loadFileAsString(), "state 19");
    const auto syncs = saver.getSyncCount();
    // Twenty quick saves may be merged into fewer writes, so only one sync is certain.
    EXPECT_GE (syncs, 1);

    // A file system that cannot be synced: the state on disk stays as it was
    saver.save (file, "unsynced", { folder.getChildFile ("missing").getFullPathName() });
    saver.flush();
    EXPECT_EQ (file.loadFileAsString(), "state 19");
    EXPECT_EQ (saver.getSyncCount(), syncs);

    // The destructor finishes a save still waiting
    {
        // No flush here: the closing brace destroys the saver, and the check after it sees what
        // the destructor wrote.
        StateSaver last;
        last.save (file, "last", { folder.getFullPathName() });
    }
    EXPECT_EQ (file.loadFileAsString(), "last");
}

TEST (StateSaver, AFullDiskLeavesTheSavedStateByteForByte)
{
    const auto folder = TestSupport::freshFolder ("saver-full").getChildFile ("volume");
    FullVolume volume (folder);
    VELMO_SKIP_WITHOUT (volume);

    const auto file = folder.getChildFile ("state");
    const auto text = [] (const char* tag) { return juce::String::repeatedString (tag, 2000); };
    // Declared after the volume and so destroyed before it, while the folder is still there.
    StateSaver saver;
    saver.save (file, text ("old "), { folder.getFullPathName() });
    saver.flush();
    const auto before = FullVolume::bytesOf (file);
    // Without the old state on disk the comparison after the full disk would prove nothing, so the
    // test stops here if it is missing.
    ASSERT_EQ (before.toString(), text ("old "));
    volume.fill();

    saver.save (file, text ("new "), { folder.getFullPathName() });
    saver.flush();
    EXPECT_EQ (FullVolume::bytesOf (file), before);
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
}

TEST (StateSaver, WritesTheTextAsItIsThroughAPartFileNeverFollowedNorLeft)
{
    const auto folder = TestSupport::freshFolder ("saver-part");
    const auto file = folder.getChildFile ("state");
    const auto outside = folder.getChildFile ("outside");
    outside.replaceWithText ("outside");
    // The part file's name is taken by a link to another file; writing through it would change the
    // text of that file.
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("state.part"), false));

    const juce::String text ("{\r\n  \"verified\": [\r\n    \"a b/c\"\r\n  ]\r\n}");
    StateSaver saver;
    saver.save (file, text, { folder.getFullPathName() });
    saver.flush();

    // The raw bytes are compared, so a changed line ending would show.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), text);
    EXPECT_EQ (outside.loadFileAsString(), "outside");
    EXPECT_TRUE (folder.getChildFile ("state.part").isSymbolicLink()); // another writer's, maybe: left
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part", juce::File::FollowSymlinks::no).size(), 1);
}
