#include <gtest/gtest.h>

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
    EXPECT_GE (syncs, 1);

    // A file system that cannot be synced: the state on disk stays as it was
    saver.save (file, "unsynced", { folder.getChildFile ("missing").getFullPathName() });
    saver.flush();
    EXPECT_EQ (file.loadFileAsString(), "state 19");
    EXPECT_EQ (saver.getSyncCount(), syncs);

    // The destructor finishes a save still waiting
    {
        StateSaver last;
        last.save (file, "last", { folder.getFullPathName() });
    }
    EXPECT_EQ (file.loadFileAsString(), "last");
}
