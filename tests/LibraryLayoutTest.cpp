/*
 * Checks how sample files and folders are named, listed and found on disk. Tables feed names to
 * the parsers; folder tests build small trees and look up microphone siblings, mechanical folders
 * and sample lists. The search tests go from a saved path through fixed places and parent folders
 * to a library root, and a successful search writes its find back to the settings. Because of that
 * write, a test that looks for a second library has to clear the saved path first, or the earlier
 * find may answer again.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/PluginSettings.h"
#include "sampler/LibraryLayout.h"
#include "sampler/SamplerEngine.h"

#include <climits>
#include <cstdlib>
#include <tuple>

namespace juce
{
    // Readable failure messages.
    inline void PrintTo (const File& file, std::ostream* os) { *os << '"' << file.getFullPathName() << '"'; }
}

namespace
{
    using namespace LibraryLayout;

    juce::File makeRoot (const juce::File& folder)
    {
        folder.getChildFile ("normal").getChildFile ("close").createDirectory();
        return folder;
    }

    void touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
    }

    juce::StringArray names (const juce::Array<juce::File>& files)
    {
        // The order of the files is kept, so a comparison checks sorting as well as content.
        juce::StringArray result;
        for (const auto& f : files)
            result.add (f.getFileName());
        return result;
    }

    /** Machine-wide places that point into this test's own temporary area. */
    SearchPlaces testPlaces (const juce::File& executableFolder = {})
    {
        // The system folder is only named here, not created; it takes part in a search once a test
        // makes a root there. The executable folder is created, and is "bin" when the caller gives
        // none.
        auto scratch = TestSupport::freshFolder ("places");
        auto exe = executableFolder.getFullPathName().isNotEmpty() ? executableFolder : scratch.getChildFile ("bin");
        exe.createDirectory();
        return { scratch.getChildFile ("opt").getChildFile ("Tollvane"), exe };
    }
}

//==============================================================================
TEST (SampleNames, NoteSampleNamesTable)
{
    struct Case
    {
        const char* name;
        bool ok;
        int note = 0, velocity = 0, roundRobin = 0;
    };
    // A note is 12 * (octave + 1) plus the semitone: "Bb2" is 36 + 10 = 46, "E#3" is 48 + 5 = 53,
    // and "C" without an octave counts as octave 0, giving 12. Notes run from 0 to 127, so "G#9"
    // at 128 and "C-2" at -12 are refused. Velocity has to be 1 to 127 and round robin 1 to 16.
    // Leading zeros are allowed and letter case is strict.
    const Case cases[] = {
        { "C4_v64_rr1", true, 60, 64, 1 },
        { "Bb2_v127_rr16", true, 46, 127, 16 },
        { "E#3_v1_rr1", true, 53, 1, 1 },
        { "C-1_v10_rr1", true, 0, 10, 1 },
        { "G9_v10_rr1", true, 127, 10, 1 },
        { "F#4_v64_rr2", true, 66, 64, 2 },
        { "C4_v064_rr01", true, 60, 64, 1 },
        { "C4_v64_rr2_take3", true, 60, 64, 2 },
        { "C4_v64_rr2_b", true, 60, 64, 2 },
        { "C4_v64_rr2x", true, 60, 64, 2 },
        { "C_v64_rr1", true, 12, 64, 1 },
        { "G#9_v10_rr1", false },
        { "C-2_v10_rr1", false },
        { "C4_v0_rr1", false },
        { "C4_v128_rr1", false },
        { "C4_v64_rr0", false },
        { "C4_v64_rr17", false },
        { "c4_v64_rr1", false },
        { "C4_V64_rr1", false },
        { "C4_v64_RR1", false },
        { "C4_v_rr1", false },
        { "C4_v64", false },
        { "C4_v64_", false },
        { "C4_v64_rr", false },
        { "C4-v64-rr1", false },
        { "_v64_rr1", false },
        { "", false },
        { "C4_vx_rr1", false },
        { "C4_v99999999999_rr1", false },
    };

    for (const auto& c : cases)
    {
        // No accepted row expects -7, so a parser that skipped an output, or wrote one before
        // refusing the name, is caught.
        int note = -7, velocity = -7, roundRobin = -7;
        const bool ok = parseSampleFileName (c.name, note, velocity, roundRobin);
        EXPECT_EQ (ok, c.ok) << c.name;

        if (c.ok)
        {
            EXPECT_EQ (note, c.note) << c.name;
            EXPECT_EQ (velocity, c.velocity) << c.name;
            EXPECT_EQ (roundRobin, c.roundRobin) << c.name;
        }
        else
        {
            // A rejected name leaves the outputs alone.
            EXPECT_EQ (note, -7) << c.name;
            EXPECT_EQ (velocity, -7) << c.name;
            EXPECT_EQ (roundRobin, -7) << c.name;
        }
    }
}

TEST (SampleNames, NoteNamesAndNumbers)
{
    // The note parser alone sets no range: "C20" gives 252 and "C-2" gives -12, and the limits are
    // left to the file-name parser. An accidental may cross the octave line, so "Cb4" is 60 - 1 =
    // 59 and "B#3" is 48 + 11 + 1 = 60. Text that does not start with a capital note letter gives
    // -1.
    const std::pair<const char*, int> notes[] = {
        { "C4", 60 },
        { "A0", 21 },
        { "C-1", 0 },
        { "G9", 127 },
        { "G#9", 128 },
        { "C20", 252 },
        { "C-2", -12 },
        { "C", 12 },
        { "Db", 13 },
        { "Cb4", 59 },
        { "B#3", 60 },
        { "c4", -1 },
        { "H4", -1 },
        { "", -1 },
        { "#4", -1 },
        { "C 4", 60 },
        { "C+4", 60 },
        { "Cx", 12 },
    };

    for (const auto& [name, expected] : notes)
        EXPECT_EQ (parseNoteName (juce::String::fromUTF8 (name)), expected) << name;

    // Leading blanks and a sign are accepted, reading stops at the first other character, and text
    // without digits gives 0. Values too large for an int stop at its limits instead of wrapping,
    // so an overlong velocity cannot come back as a small valid one.
    const std::pair<const char*, int> numbers[] = {
        { "64", 64 },
        { "064", 64 },
        { "2x", 2 },
        { " \t7", 7 },
        { "+5", 5 },
        { "-3", -3 },
        { "x1", 0 },
        { "", 0 },
        { "-", 0 },
        { "99999999999", INT_MAX },
        { "-99999999999", INT_MIN },
    };

    for (const auto& [text, expected] : numbers)
        EXPECT_EQ (readLeadingInt (text), expected) << text;

    // Text beyond the round-robin digits, in any script, is ignored.
    int n = 0, v = 0, r = 0;
    ASSERT_TRUE (parseSampleFileName (juce::String::fromUTF8 ("D#2_v5_rr3_\xc3\xa9t\xc3\xa9"), n, v, r));
    EXPECT_EQ (std::tie (n, v, r), std::make_tuple (39, 5, 3));
}

TEST (SampleNames, FlatNamesTable)
{
    struct Case
    {
        const char* name;
        bool ok;
        int note = 0, layer = 0, low = 0, high = 0;
    };
    // Layer n covers velocities 8 * (n - 1) + 1 to 8 * n, so layer 3 is 17 to 24; layer 16 would
    // end at 128 and stops at 127. Layers outside 1 to 16 are refused. Unlike the other parser,
    // this one lets a note above 127 through: "A9v1" gives 120 + 9 = 129, so a caller that needs a
    // MIDI note has to check the upper end itself.
    const Case cases[] = {
        { "C4v16", true, 60, 16, 121, 127 },
        { "C4v1", true, 60, 1, 1, 8 },
        { "C4v3", true, 60, 3, 17, 24 },
        { "A9v1", true, 129, 1, 1, 8 },
        { "C-1v2", true, 0, 2, 9, 16 },
        { "C4v0", false },
        { "C4v17", false },
        { "v3", false },
        { "c4v3", false },
        { "C-2v3", false },
        { "C4", false },
        { "C4vx", false },
    };

    for (const auto& c : cases)
    {
        int note = -7, layer = -7;
        EXPECT_EQ (parseFlatSampleName (c.name, note, layer), c.ok) << c.name;

        if (c.ok)
        {
            EXPECT_EQ (note, c.note) << c.name;
            EXPECT_EQ (layer, c.layer) << c.name;
            EXPECT_EQ (flatLayerVelocities (layer).low, c.low) << c.name;
            EXPECT_EQ (flatLayerVelocities (layer).high, c.high) << c.name;
        }
        else
        {
            EXPECT_EQ (note, -7) << c.name;
            EXPECT_EQ (layer, -7) << c.name;
        }
    }
}

TEST (Layout, FolderNames)
{
    const auto root = juce::File ("/lib");
    EXPECT_EQ (micFolder (root, SampleBank::halfspeed, MicId::room).getFullPathName(), "/lib/halfspeed/room");
    EXPECT_EQ (bankFolderName (SampleBank::normal), "normal");
    EXPECT_EQ (bankFolderName (SampleBank::sustainpedal), "sustainpedal");
    EXPECT_EQ (bankFolderName (SampleBank::unacorda), "unacorda");
    EXPECT_EQ (bankFolderName (SampleBank::vinyl), "vinyl");
    EXPECT_EQ (micFolderName (MicId::close), "close");
    EXPECT_EQ (micFolderName (MicId::overhead), "overhead");

    // An empty root never turns into a path under the file system's root.
    EXPECT_TRUE (micFolder ({}, SampleBank::normal, MicId::close).getFullPathName().isEmpty());
    EXPECT_FALSE (isLibraryRoot ({}));
    EXPECT_TRUE (checkLibraryCandidate ({}).getFullPathName().isEmpty());
    EXPECT_TRUE (searchParentsForSamplesFolder ({}).getFullPathName().isEmpty());
}

TEST (Layout, MechanicalFolderInsideThenBeside)
{
    const auto base = TestSupport::freshFolder ("mech");
    const auto root = makeRoot (base.getChildFile ("lib"));
    EXPECT_TRUE (mechanicalFolder (root).getFullPathName().isEmpty());

    base.getChildFile ("Mechanical").createDirectory();
    EXPECT_EQ (mechanicalFolder (root), base.getChildFile ("Mechanical"));

    // The folder beside the root is still there, so this shows that the one inside wins.
    root.getChildFile ("mechanical").createDirectory();
    EXPECT_EQ (mechanicalFolder (root), root.getChildFile ("mechanical"));
}

//==============================================================================
TEST (Layout, FindMicSibling)
{
    const auto root = makeRoot (TestSupport::freshFolder ("sibling"));
    const auto close = micFolder (root, SampleBank::normal, MicId::close).getChildFile ("C4_v64_rr1.wav");
    const auto overhead = micFolder (root, SampleBank::normal, MicId::overhead);
    touch (close);

    // No overhead folder at all.
    EXPECT_TRUE (findMicSibling (close, overhead).getFullPathName().isEmpty());

    overhead.createDirectory();
    EXPECT_TRUE (findMicSibling (close, overhead).getFullPathName().isEmpty());

    // The same file name comes before the ".flac" spelling.
    touch (overhead.getChildFile ("C4_v64_rr1.flac"));
    touch (overhead.getChildFile ("C4_v64_rr1.wav"));
    EXPECT_EQ (findMicSibling (close, overhead), overhead.getChildFile ("C4_v64_rr1.wav"));

    // Without it the ".flac" file is found; a directory of the close file's name does not count.
    overhead.getChildFile ("C4_v64_rr1.wav").deleteFile();
    // A directory now holds the wanted ".wav" name, so a lookup that tested only for existence
    // would return it.
    overhead.getChildFile ("C4_v64_rr1.wav").createDirectory();
    EXPECT_EQ (findMicSibling (close, overhead), overhead.getChildFile ("C4_v64_rr1.flac"));

    // A close ".flac" file finds a ".wav" sibling; extensions match in any letter case.
    const auto closeFlac = close.getSiblingFile ("D4_v10_rr2.flac");
    touch (closeFlac);
    touch (overhead.getChildFile ("D4_v10_rr2.wav"));
    EXPECT_EQ (findMicSibling (closeFlac, overhead), overhead.getChildFile ("D4_v10_rr2.wav"));

    const auto closeUpper = close.getSiblingFile ("E4_v10_rr1.wav");
    touch (closeUpper);
    touch (overhead.getChildFile ("E4_v10_rr1.FLAC"));
    // The path comes back with the spelling found on disk, so it can be opened on a file system
    // that tells letter case apart.
    EXPECT_EQ (findMicSibling (closeUpper, overhead), overhead.getChildFile ("E4_v10_rr1.FLAC"));

    // Another base name never matches.
    touch (overhead.getChildFile ("F4_v10_rr1x.wav"));
    // "rr1x" parses to the same round robin as "rr1", so the match has to be on the whole base
    // name and not on the parsed numbers.
    EXPECT_TRUE (findMicSibling (close.getSiblingFile ("F4_v10_rr1.wav"), overhead).getFullPathName().isEmpty());
}

TEST (Layout, SampleFilesOfAFolder)
{
    const auto folder = TestSupport::freshFolder ("list");

    for (auto* name : { "B.wav", "A.wav", "C4_v64_rr1.flac", "C4_v64_rr1.wav", "._C4_v64_rr1.wav", "._X.flac",
                        "C4_v064_rr1.wav", "notes.txt", "Z.WAV", "Y.Flac", "W.flac.txt", "cover.png" })
        touch (folder.getChildFile (name));

    // Neither a directory with a sample extension nor a file one level down belongs in the list;
    // only files directly inside the folder count.
    folder.getChildFile ("sub.wav").createDirectory();
    touch (folder.getChildFile ("sub").getChildFile ("deep.wav"));

    // FLAC files come first, then WAV files, by name within each group. "C4_v64_rr1.wav" is left
    // out because the ".flac" of the same base name stands in for it. "C4_v064_rr1.wav" stays,
    // since base names are compared as text, not as parsed numbers. Names beginning with "._" are
    // dropped whatever their extension.
    const juce::StringArray expected { "C4_v64_rr1.flac", "Y.Flac", "A.wav", "B.wav", "C4_v064_rr1.wav", "Z.WAV" };
    EXPECT_EQ (names (listSampleFiles (folder)), expected);

    // Both spellings of one note are listed and parse to the same note, velocity and round robin.
    int n1 = 0, v1 = 0, r1 = 0, n2 = 0, v2 = 0, r2 = 0;
    ASSERT_TRUE (parseSampleFileName ("C4_v64_rr1", n1, v1, r1));
    ASSERT_TRUE (parseSampleFileName ("C4_v064_rr1", n2, v2, r2));
    EXPECT_EQ (std::tie (n1, v1, r1), std::tie (n2, v2, r2));

    EXPECT_TRUE (isSampleFileName ("C4_v64_rr1.WAV"));
    EXPECT_TRUE (isSampleFileName ("low.Flac"));
    EXPECT_FALSE (isSampleFileName ("take.flac.txt"));
    EXPECT_FALSE (isSampleFileName ("wav"));

    EXPECT_TRUE (listSampleFiles (folder.getChildFile ("missing")).isEmpty());
    EXPECT_TRUE (listSampleFiles ({}).isEmpty());
}

//==============================================================================
/** Each case runs in a process of its own under CTest; this also keeps them apart when the whole
    binary runs at once, since the saved folder and the home folder are shared by the process. */
class LibrarySearch : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (saveLibraryPath ({})); }
    void TearDown() override
    {
        // These are the places under the home folder where the tests put libraries; a test that
        // uses another one has to add it here, or its library may turn up in later searches.
        // TestSupport::home() must be a folder of the tests' own, since the listed folders are
        // deleted with everything in them.
        const auto home = TestSupport::home();
        for (auto* name : { "Velmo Samples", "Music", "Documents", ".local/share/Tollvane" })
            home.getChildFile (name).deleteRecursively();
        saveLibraryPath ({});
    }
};

TEST_F (LibrarySearch, LibraryRootNeedsNormalCloseFolder)
{
    const auto base = TestSupport::freshFolder ("roots");
    EXPECT_FALSE (isLibraryRoot (base));

    touch (base.getChildFile ("normal").getChildFile ("close"));
    EXPECT_FALSE (isLibraryRoot (base)) << "a file named close is not a microphone folder";

    // The file has to go first: makeRoot below could not create a folder of the same name.
    base.getChildFile ("normal").getChildFile ("close").deleteFile();
    base.getChildFile ("sustainpedal").getChildFile ("close").createDirectory();
    EXPECT_FALSE (isLibraryRoot (base));

    makeRoot (base);
    EXPECT_TRUE (isLibraryRoot (base));
    EXPECT_EQ (checkLibraryCandidate (base), base);
}

TEST_F (LibrarySearch, NineLevelWalk)
{
    // start = base/l1/.../l9; level 1 is l9, level 9 is l1, level 10 would be base.
    const auto base = TestSupport::freshFolder ("walk");
    auto start = base;
    juce::Array<juce::File> chain; // chain[i] is the folder at level i + 1

    for (int i = 1; i <= 9; ++i)
    {
        start = start.getChildFile ("l" + juce::String (i));
        // Inserting at the front puts the deepest folder first: chain[0] is l9 and chain[8] is l1.
        // The base folder is added behind them as chain[9], level 10.
        chain.insert (0, start);
    }

    start.createDirectory();
    chain.add (base);

    // There is one library at a time, from the nearest level outward. At level 9 it lies in l1 and
    // is still found; at level 10 it lies in base, one step too far.
    for (int level = 1; level <= 10; ++level)
    {
        const auto library = makeRoot (chain[level - 1].getChildFile ("Velmo Samples"));
        const auto found = searchParentsForSamplesFolder (start);

        if (level <= 9)
            EXPECT_EQ (found, library) << "level " << level;
        else
            EXPECT_TRUE (found.getFullPathName().isEmpty()) << "level " << level;

        // A library left standing at a nearer level would be found in place of the next one.
        library.deleteRecursively();
    }

    // A start folder that does not exist is walked all the same.
    const auto library = makeRoot (chain[3].getChildFile ("VelmoSamples"));
    // chain[3] is l6. Counting from "away" as level 1, "gone" is 2, l9 is 3 and l6 is 6, within
    // the nine; from "gone" alone l6 is level 5. checkLibraryCandidate also looks through the
    // parents when the folder itself is no root.
    EXPECT_EQ (searchParentsForSamplesFolder (start.getChildFile ("gone").getChildFile ("away")), library);
    EXPECT_EQ (checkLibraryCandidate (start.getChildFile ("gone")), library);
}

TEST_F (LibrarySearch, SamplesFolderNamesInOrderAndNearestLevelFirst)
{
    const auto base = TestSupport::freshFolder ("names");
    const auto start = base.getChildFile ("inner");
    start.createDirectory();

    const auto plain = makeRoot (base.getChildFile ("VelmoSamples"));
    const auto lite = makeRoot (base.getChildFile ("Velmo Samples Lite"));
    const auto full = makeRoot (base.getChildFile ("Velmo Samples"));

    EXPECT_EQ (searchParentsForSamplesFolder (start), full);

    // A "Velmo Samples" folder that is not a library root is passed over.
    full.getChildFile ("normal").deleteRecursively();
    EXPECT_EQ (searchParentsForSamplesFolder (start), lite);

    lite.deleteRecursively();
    EXPECT_EQ (searchParentsForSamplesFolder (start), plain);

    // A nearer level wins over a preferred name further up.
    makeRoot (full);
    // The preferred name is complete again at level 2, while the least preferred one is at level
    // 1; distance decides before the name does.
    const auto nearer = makeRoot (start.getChildFile ("VelmoSamples"));
    EXPECT_EQ (searchParentsForSamplesFolder (start), nearer);
}

TEST_F (LibrarySearch, SavedFolderWithSamplesSubfolderIsRewritten)
{
    const auto places = testPlaces();
    const auto saved = TestSupport::freshFolder ("saved");
    const auto library = makeRoot (saved.getChildFile ("Velmo Samples"));

    // The saved folder is no root itself; the search takes the "Velmo Samples" inside it and
    // stores that path in its place.
    ASSERT_TRUE (saveLibraryPath (saved.getFullPathName()));
    EXPECT_EQ (findLibraryFolder (places), library);
    EXPECT_EQ (loadLibraryPath(), library);
    EXPECT_TRUE (PluginSettings::settingsFile().loadFileAsString().contains (library.getFullPathName()));
}

TEST_F (LibrarySearch, SavedDownloadsFolderFindsLibraryInHome)
{
    const auto places = testPlaces();
    const auto home = TestSupport::home();
    const auto library = makeRoot (home.getChildFile ("Velmo Samples"));

    // "Downloads" is not created here. Home is the second level of a walk from it, so the library
    // in home is within reach.
    ASSERT_TRUE (saveLibraryPath (home.getChildFile ("Downloads").getFullPathName()));
    EXPECT_EQ (findLibraryFolder (places), library);
    EXPECT_EQ (loadLibraryPath(), library);
}

TEST_F (LibrarySearch, StaleSavedFolderIsKeptWhenNothingIsFound)
{
    const auto places = testPlaces();
    const auto stale = TestSupport::freshFolder ("stale").getChildFile ("moved-away");

    ASSERT_TRUE (saveLibraryPath (stale.getFullPathName()));
    EXPECT_TRUE (findLibraryFolder (places).getFullPathName().isEmpty());
    // A failed search leaves the setting as it was, so the chosen folder is still remembered if it
    // comes back.
    EXPECT_EQ (loadLibraryPath(), stale);
}

TEST_F (LibrarySearch, CandidatesInOrder)
{
    // The executable sits at level 10 below "x": the walk from its folder reaches a6 at level 4,
    // only the walk from its folder's parent reaches x.
    const auto tree = TestSupport::freshFolder ("tree");
    auto exe = tree.getChildFile ("x");
    for (int i = 1; i <= 8; ++i)
        exe = exe.getChildFile ("a" + juce::String (i));
    exe = exe.getChildFile ("bin");
    const auto places = testPlaces (exe);
    const auto home = TestSupport::home();

    const auto saved = makeRoot (TestSupport::freshFolder ("saved").getChildFile ("lib"));
    // The rows are in the order of the search, and all seven libraries are built before it starts,
    // so each pass shows that its row beats the ones below it. Three parents up from "bin" is a6,
    // by way of a8 and a7. A new candidate place has to go in at its rank.
    const juce::File expected[] = {
        saved,
        makeRoot (home.getChildFile ("Music").getChildFile ("Audio Music Apps")),
        makeRoot (places.systemFolder),
        makeRoot (home.getChildFile (".local/share/Tollvane")),
        makeRoot (home.getChildFile ("Documents").getChildFile ("Tollvane").getChildFile ("Velmo Samples")),
        makeRoot (exe.getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("Velmo Samples Lite")),
        makeRoot (tree.getChildFile ("x").getChildFile ("VelmoSamples")),
    };

    ASSERT_TRUE (saveLibraryPath (saved.getFullPathName()));

    for (const auto& library : expected)
    {
        SCOPED_TRACE (library.getFullPathName().toStdString());
        EXPECT_EQ (findLibraryFolder (places), library);
        // From the second row on, nothing was saved before the search, so the path read here was
        // stored by the search itself.
        EXPECT_EQ (loadLibraryPath(), library);

        // Take this one away and forget it, so the next candidate must be found on its own.
        library.deleteRecursively();
        ASSERT_TRUE (saveLibraryPath ({}));
    }

    EXPECT_TRUE (findLibraryFolder (places).getFullPathName().isEmpty());
    EXPECT_TRUE (loadLibraryPath().getFullPathName().isEmpty());
}

TEST_F (LibrarySearch, DataFolderFollowsXdgDataHome)
{
    const auto places = testPlaces();
    const auto data = TestSupport::freshFolder ("xdg-data");
    // The value is copied into a String at once, because the pointer from getenv may not outlive
    // the setenv that follows.
    const juce::String previous (std::getenv ("XDG_DATA_HOME"));
    setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    const auto library = makeRoot (data.getChildFile ("Tollvane"));

    EXPECT_EQ (findLibraryFolder (places), library);

    // A relative value is not a data folder: ~/.local/share is used instead.
    setenv ("XDG_DATA_HOME", "relative/share", 1);
    // The search above stored its find; without clearing it, the library under data would be
    // returned as the saved one and the relative value would go untested.
    ASSERT_TRUE (saveLibraryPath ({}));
    EXPECT_TRUE (findLibraryFolder (places).getFullPathName().isEmpty());
    const auto fallback = makeRoot (TestSupport::home().getChildFile (".local/share/Tollvane"));
    EXPECT_EQ (findLibraryFolder (places), fallback);

    setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}

TEST_F (LibrarySearch, DefaultPlacesAndEngineEntry)
{
    const auto places = defaultSearchPlaces();
    EXPECT_EQ (places.systemFolder, juce::File ("/opt/Tollvane"));
    EXPECT_EQ (places.executableFolder,
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());

    // The engine's entry point searches the same way: a saved library is returned as it is.
    const auto library = makeRoot (TestSupport::freshFolder ("engine"));
    ASSERT_TRUE (saveLibraryPath (library.getFullPathName()));
    // This entry takes no places, so the test saves a library first: the saved path is tried
    // before the machine's own folders, which keeps the result independent of them.
    EXPECT_EQ (SamplerEngine::findLibraryFolder(), library);
}
