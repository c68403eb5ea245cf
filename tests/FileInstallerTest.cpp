/*
 * Runs FileInstaller against real folders and symbolic links on disk and checks that bytes land
 * inside the install folder or nowhere. Each case builds a new Fixture, lets its prepare step
 * plant links or files, and only then creates the installer and calls install. The verdict comes
 * from three places: the returned flag, the state of the sibling folder, and the contents read
 * back. A second test covers replacing a file, the list of devices written and a missing install
 * folder.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "download/FileInstaller.h"

#include <functional>

namespace
{
    /** An install folder with a sibling folder "outside" holding one file that must stay as it is. */
    struct Fixture
    {
        // Must stay the first member: the three paths below are built from it, and members are
        // initialised in the order of their declaration.
        juce::File parent = TestSupport::freshFolder ("installer");
        juce::File folder = parent.getChildFile ("Velmo Samples");
        juce::File outside = parent.getChildFile ("outside");
        juce::File kept = outside.getChildFile ("kept");

        Fixture()
        {
            folder.createDirectory();
            outside.createDirectory();
            kept.replaceWithText ("kept");
        }

        void link (const juce::String& from, const juce::File& to) const
        {
            // The link is made at `from` inside the install folder and points at `to`; false means
            // an existing file is not overwritten. ASSERT_TRUE leaves only this function, so a
            // failed link is reported while the test goes on.
            ASSERT_TRUE (to.createSymbolicLink (folder.getChildFile (from), false));
        }

        bool outsideUntouched() const
        {
            // The count catches a file added beside "kept", the text catches a write through a
            // link to it.
            return outside.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size() == 1
                   && kept.loadFileAsString() == "kept";
        }
    };
}

TEST (FileInstaller, InstallsOnlyInsideTheFolder)
{
    const struct Case
    {
        const char* name;
        std::function<void (Fixture&)> prepare;
        // In the chain case b leads to in, and in/up to the parent, so b/up/outside/c.bin would
        // resolve to outside/c.bin.
        const char* path;
        bool installed;
        const char* realLocation; // where the bytes land, relative to the install folder
    } cases[] = {
        { "plain, with new folders", [] (Fixture&) {}, "x/y/z.bin", true, "x/y/z.bin" },
        { "a link to a folder outside", [] (Fixture& f) { f.link ("b", f.outside); }, "b/c.bin", false, nullptr },
        { "a link chain that ends outside",
          [] (Fixture& f) { f.folder.getChildFile ("in").createDirectory(); f.link ("in/up", f.parent); f.link ("b", f.folder.getChildFile ("in")); },
          "b/up/outside/c.bin", false, nullptr },
        { "a link to a folder inside",
          [] (Fixture& f) { f.folder.getChildFile ("real").createDirectory(); f.link ("b", f.folder.getChildFile ("real")); },
          "b/c.bin", true, "real/c.bin" },
        { "a link to a missing folder", [] (Fixture& f) { f.link ("b", f.parent.getChildFile ("gone")); }, "b/c.bin", false, nullptr },
        { "a file where a folder goes", [] (Fixture& f) { f.folder.getChildFile ("b").replaceWithText ("x"); }, "b/c.bin", false, nullptr },
        { "a part file linked outside", [] (Fixture& f) { f.link ("c.bin.part", f.kept); }, "c.bin", true, "c.bin" },
        { "the target linked outside", [] (Fixture& f) { f.link ("c.bin", f.kept); }, "c.bin", true, "c.bin" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        c.prepare (f);
        FileInstaller installer (f.folder);

        EXPECT_EQ (installer.install (c.path, "data", 4), c.installed);
        EXPECT_TRUE (f.outsideUntouched());
        // No part file is left; a link where an earlier version put its part file stays unfollowed.
        for (const auto& part : f.folder.findChildFiles (juce::File::findFiles, true, "*.part", juce::File::FollowSymlinks::no))
            EXPECT_TRUE (part.isSymbolicLink()) << part.getFullPathName();

        if (c.realLocation != nullptr)
        {
            const auto landed = f.folder.getChildFile (c.realLocation);
            // Where the target was itself a link, a real file has to take the link's place;
            // writing through it would have changed "kept".
            EXPECT_FALSE (landed.isSymbolicLink());
            EXPECT_EQ (landed.loadFileAsString(), "data");
            // Read again by the requested path: b/c.bin must reach the same bytes as real/c.bin.
            EXPECT_EQ (f.folder.getChildFile (c.path).loadFileAsString(), "data");
        }
    }
}

TEST (FileInstaller, ReplacesAnOlderFileAndNamesTheFileSystemsWritten)
{
    Fixture f;
    FileInstaller installer (f.folder);
    EXPECT_TRUE (installer.devicesWritten().isEmpty());

    ASSERT_TRUE (installer.install ("d/f.bin", "first", 5));
    ASSERT_TRUE (installer.install ("d/f.bin", "second", 6));
    EXPECT_EQ (f.folder.getChildFile ("d/f.bin").loadFileAsString(), "second");
    // Two installs into the same folder d add one entry, not two.
    EXPECT_EQ (installer.devicesWritten().size(), 1);

    // A folder that is gone takes every install with it
    FileInstaller missing (f.parent.getChildFile ("missing"));
    EXPECT_FALSE (missing.install ("f.bin", "x", 1));
    EXPECT_FALSE (f.parent.getChildFile ("missing").exists());
}
