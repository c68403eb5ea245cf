/*
 * Checks the per-note cents and ratios of the tuning manager from its three inputs: built-in
 * temperaments, Scala files and saved state. Most tests set a root and a temperament or load a
 * state tree, then compare offsets with tables kept here. Loading a state only stores the Scala
 * path and the saved notes; the file is read at the next change of root or temperament, and the
 * helpers rely on that order. Unusable files must leave the previous tuning in force and must not
 * block. The last test reads the temperament and the root while another thread restores a state.
 */
#include "TestSupport.h"

#include "core/ExternalTuningSource.h"
#include "core/MicrotuningManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace
{
    // The temperaments as published: cents for the pitch classes 0..11 above the root.
    struct TemperamentRow
    {
        // The number is what setTemperament takes, the name must equal getScaleName() letter for
        // letter, and the cents are deviations from equal temperament, not sizes of intervals.
        int number;
        const char* name;
        double cents[12];
    };

    const TemperamentRow temperaments[] = {
        { 1, "just intonation (5-limit)", { 0, 11.731, 3.91, 15.641, -13.686, -1.955, -17.488, 1.955, 13.686, -15.641, 17.596, -11.731 } },
        { 2, "werkmeister iii", { 0, -10, -8, -6, -10, -2, -12, -4, -8, -12, -4, -8 } },
        { 3, "pythagorean", { 0, -9.775, 3.91, -5.865, 7.82, -1.955, 11.73, 1.955, -7.82, 5.865, -3.91, 9.775 } },
        { 4, "quarter-comma meantone", { 0, -24, -6.8, 10.3, -13.7, 3.4, -20.5, -3.4, -27.4, -10.3, 6.8, -17.1 } },
    };

    void expectAllNotes (const MicrotuningManager& tuning, const std::function<double (int)>& expectedCents)
    {
        // Covers every MIDI note, since the offsets are held per note and not per pitch class.
        // Both views must agree: the ratio is 2 to the power of cents / 1200, so 0 cents gives
        // exactly 1.
        for (int note = 0; note < 128; ++note)
        {
            const double cents = expectedCents (note);
            EXPECT_NEAR (tuning.getCentsOffset (note), cents, 1.0e-4) << "note " << note;
            EXPECT_NEAR (tuning.getRatio (note), std::pow (2.0, cents / 1200.0), 1.0e-6) << "note " << note;
        }
    }

    juce::ValueTree stateWithScalaPath (const juce::String& path)
    {
        juce::ValueTree state ("Parameters");
        juce::ValueTree tuning ("Microtuning");
        tuning.setProperty ("scaleName", "restored", nullptr);
        tuning.setProperty ("scalaPath", path, nullptr);
        // 5 is the number of the Scala temperament. There are no Note children, so loading this
        // state gives 0 cents throughout until the file is read.
        tuning.setProperty ("scale", 5, nullptr);
        tuning.setProperty ("root", 0, nullptr);
        state.appendChild (tuning, nullptr);
        return state;
    }

    juce::File writeScala (const juce::String& name, const juce::String& text)
    {
        auto file = TestSupport::freshFolder ("scala").getChildFile (name);
        // The null line ending makes JUCE write the text as it is. The cases need that, as they
        // use CR, LF and CR LF on purpose.
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    /** A manager pointed at `file` (as a restored state does) with just intonation applied, so that
        a refused file visibly leaves tables and name alone. */
    void pointAtFileWithJustIntonation (MicrotuningManager& tuning, const juce::File& file)
    {
        // The order matters: loading resets the notes and sets the name to "restored", so just
        // intonation has to come second. The path survives the change of temperament and is used
        // when Scala is chosen later.
        tuning.loadState (stateWithScalaPath (file.getFullPathName()));
        tuning.setTemperament (MicrotuningManager::justIntonation);
    }

    /** Applies the Scala temperament, failing (instead of hanging the suite) if it blocks. */
    void applyScalaWithin (MicrotuningManager& tuning, std::chrono::seconds limit)
    {
        // The read runs on a thread of its own, so that the wait below can give up on it.
        auto done = std::async (std::launch::async, [&] { tuning.setTemperament (MicrotuningManager::scala); });

        if (done.wait_for (limit) != std::future_status::ready)
        {
            ADD_FAILURE() << "reading the Scala file blocked";
            // Returning is no way out here: the future of std::async waits in its destructor for
            // the task to end, so a blocked read would hang the test after all. _Exit ends the
            // process without running destructors.
            std::_Exit (1);
        }
    }

    std::array<float, 12> offsetsOf (const MicrotuningManager& tuning)
    {
        std::array<float, 12> offsets {};

        // Note 60 is a multiple of 12, so 60 to 71 are the pitch classes 0 to 11 in order.
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            offsets[(size_t) pitchClass] = tuning.getCentsOffset (60 + pitchClass);

        return offsets;
    }

    struct FakeSource : ExternalTuningSource
    {
        bool connected = false;
        // Keeps the last note asked for, which shows whether the manager consulted the source at
        // all; the fixed ratio 1.5 comes from none of the tables here.
        int lastNote = -1;

        bool isConnected() const noexcept override { return connected; }
        float getRetuningRatio (int note) noexcept override
        {
            lastNote = note;
            return 1.5f;
        }
    };
}

//==============================================================================
TEST (MicrotuningManager, StartsInEqualTemperament)
{
    MicrotuningManager tuning;
    EXPECT_EQ (tuning.getTemperament(), 0);
    EXPECT_EQ (tuning.getRootNote(), 0);
    EXPECT_EQ (tuning.getScaleName(), "equal temperament");
    EXPECT_EQ (tuning.getScalaFile(), juce::File());
    expectAllNotes (tuning, [] (int) { return 0.0; });
}

TEST (MicrotuningManager, TemperamentsFollowTheirTablesFromEveryRoot)
{
    for (const auto& row : temperaments)
    {
        for (const int root : { 0, 2, 7, 11 })
        {
            SCOPED_TRACE (juce::String (row.name) + " root " + juce::String (root));
            MicrotuningManager tuning;
            // Here the root is set before the temperament; the test on D below sets them the other
            // way round, and both orders must work.
            tuning.setRootNote (root);
            tuning.setTemperament (row.number);

            EXPECT_EQ (tuning.getTemperament(), row.number);
            EXPECT_EQ (tuning.getScaleName(), row.name);
            // The remainder of a negative number is negative in C++, hence the added 12. Note 0
            // with root 11 gives -11, then 1, so it takes the second entry.
            expectAllNotes (tuning, [&] (int note) { return row.cents[((note - root) % 12 + 12) % 12]; });
        }
    }

    // Equal temperament ignores the root.
    MicrotuningManager tuning;
    // Fills the tables with other values and moves the root first, so that leftovers of either
    // would show.
    tuning.setTemperament (MicrotuningManager::justIntonation);
    tuning.setRootNote (7);
    tuning.setTemperament (MicrotuningManager::equalTemperament);
    EXPECT_EQ (tuning.getScaleName(), "equal temperament");
    expectAllNotes (tuning, [] (int) { return 0.0; });
}

TEST (MicrotuningManager, JustIntonationOnD)
{
    MicrotuningManager tuning;
    tuning.setTemperament (MicrotuningManager::justIntonation);
    // Changing the root alone must apply the temperament anew. Note 64 is then 2 above the root
    // (3.91), note 61 is 11 above the D below (-11.731) and note 60 is 10 above it (17.596).
    tuning.setRootNote (2);

    EXPECT_NEAR (tuning.getCentsOffset (62), 0.0, 1.0e-4);
    EXPECT_NEAR (tuning.getCentsOffset (64), 3.91, 1.0e-4);
    EXPECT_NEAR (tuning.getCentsOffset (61), -11.731, 1.0e-4);
    EXPECT_NEAR (tuning.getCentsOffset (60), 17.596, 1.0e-4);
}

TEST (MicrotuningManager, RootAndTemperamentLimits)
{
    MicrotuningManager tuning;
    tuning.setTemperament (MicrotuningManager::pythagorean);

    // The root is held in 0 to 11 and does not wrap: 14 becomes 11, not 2, and -3 becomes 0, not
    // 9.
    tuning.setRootNote (14);
    EXPECT_EQ (tuning.getRootNote(), 11);
    EXPECT_NEAR (tuning.getCentsOffset (11), 0.0, 1.0e-4); // re-applied from the new root

    tuning.setRootNote (-3);
    EXPECT_EQ (tuning.getRootNote(), 0);
    EXPECT_NEAR (tuning.getCentsOffset (1), -9.775, 1.0e-4);

    // An unknown number is stored and changes nothing else; so does Scala without a path.
    for (const int number : { 7, 5 })
    {
        tuning.setTemperament (number);
        EXPECT_EQ (tuning.getTemperament(), number);
        EXPECT_EQ (tuning.getScaleName(), "pythagorean");
        EXPECT_NEAR (tuning.getCentsOffset (1), -9.775, 1.0e-4);
    }
}

TEST (MicrotuningManager, RatioQueryOutsideTheKeyboardAndWithAnExternalSource)
{
    MicrotuningManager tuning;
    tuning.setTemperament (MicrotuningManager::quarterCommaMeantone);
    FakeSource source;
    // Attached but not connected yet, so the table still answers.
    tuning.setExternalSource (&source);

    EXPECT_FLOAT_EQ (tuning.getRatio (-1), 1.0f);
    EXPECT_FLOAT_EQ (tuning.getRatio (128), 1.0f);
    EXPECT_NEAR (tuning.getRatio (61), std::pow (2.0, -24.0 / 1200.0), 1.0e-6); // not connected: table

    source.connected = true;
    EXPECT_FLOAT_EQ (tuning.getRatio (61), 1.5f);
    EXPECT_EQ (source.lastNote, 61);
    // The range check comes before the source: lastNote stays 61, so the source was not asked
    // about note 128.
    EXPECT_FLOAT_EQ (tuning.getRatio (128), 1.0f);
    EXPECT_EQ (source.lastNote, 61);
}

//==============================================================================
TEST (MicrotuningManager, ScalaFilesInTheirForms)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::array<float, 12> offsets;
    };

    // Pitches go to the nearest semitone and leave the difference: 5/4 is 386.314 cents, so class
    // 4 gets -13.686, and classes without a pitch stay at 0. With twelve lines, line n sets class
    // n, so 90.0 gives class 1 its -10. In the short file 3/2 and 700.0 both belong to class 7,
    // and the 1.955 of the first remains.
    const Case cases[] = {
        { "seven ratios with comments and CR LF",
          "! major.scl\r\n!\r\nJust major\r\n 7\r\n!\r\n9/8\r\n5/4\r\n4/3\r\n3/2\r\n5/3\r\n15/8\r\n2/1\r\n",
          { 0, 0, 3.91f, 0, -13.686f, -1.955f, 0, 1.955f, 0, -15.641f, 0, -11.731f } },
        { "twelve cents lines",
          "Equal\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n1200.0\n",
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "twelve lines map by position",
          "Low second\r12\r90.0\r200.0\r300.0\r400.0\r500.0\r600.0\r700.0\r800.0\r900.0\r1000.0\r1100.0\r1200.0\r",
          { 0, -10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "count above the lines present, trailing words, whole-number ratio",
          "Short\n5\n3/2 perfect fifth\n700.0 cents\n2\n",
          { 0, 0, 0, 0, 0, 0, 0, 1.955f, 0, 0, 0, 0 } },
        { "unreadable pitch lines are 0 and a negative value folds onto the unison",
          "Odd\n4\n5/4/3\n3/0\n-30.0\n2/1\n",
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MicrotuningManager tuning;
        const auto file = writeScala ("case.scl", c.text);
        // Loading stores the path; the file is read by the setTemperament call that follows.
        tuning.loadState (stateWithScalaPath (file.getFullPathName()));
        tuning.setTemperament (MicrotuningManager::scala);

        const auto offsets = offsetsOf (tuning);

        for (size_t pc = 0; pc < 12; ++pc)
            EXPECT_NEAR (offsets[pc], c.offsets[pc], 2.0e-3) << "pitch class " << pc;
    }

    // The description names the tuning; the count limits the lines read; the root rotates it.
    MicrotuningManager tuning;
    const auto file = writeScala ("fifth.scl", "! a comment\nFifth only\n2\n3/2\n2/1\n5/4\n");
    tuning.loadState (stateWithScalaPath (file.getFullPathName()));
    tuning.setRootNote (2);
    tuning.setTemperament (MicrotuningManager::scala);
    // The name is the first line that is not a comment.
    EXPECT_EQ (tuning.getScaleName(), "Fifth only");
    EXPECT_NEAR (tuning.getCentsOffset (62 + 7), 1.955, 2.0e-3); // the fifth above d
    // Note 67 is a fifth above C but only 5 semitones above the root D, so it gets nothing.
    EXPECT_NEAR (tuning.getCentsOffset (60 + 7), 0.0, 1.0e-4);
    EXPECT_NEAR (tuning.getCentsOffset (62 + 4), 0.0, 1.0e-4); // 5/4 lies past the count
}

TEST (MicrotuningManager, UnusableScalaFilesChangeNothing)
{
    const auto folder = TestSupport::freshFolder ("bad-scala");
    const auto fifo = folder.getChildFile ("pipe.scl");
    // Opening a pipe for reading normally waits for a writer, which never comes here, so the
    // manager has to turn it down without such a wait.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // A complete small tuning of 10 ASCII characters, so characters and bytes count alike. The
    // exclamation marks added after it form one comment line; the content therefore stays valid
    // and size alone decides.
    const juce::String header ("Big\n1\n3/2\n");
    auto oversized = folder.getChildFile ("big.scl");
    oversized.replaceWithText (header + juce::String::repeatedString ("!", (int) MicrotuningManager::maxScalaFileBytes + 1 - header.length()), false, false, nullptr);
    ASSERT_EQ (oversized.getSize(), MicrotuningManager::maxScalaFileBytes + 1);

    juce::MemoryBlock noise;
    // A fixed seed gives the same bytes on every run.
    juce::Random random (7);

    for (int i = 0; i < 4096; ++i)
    {
        auto byte = (juce::uint8) random.nextInt (256);

        if (byte >= '0' && byte <= '9') // no digits, so that no line can pass as a note count
            byte = 'x';

        noise.append (&byte, 1);
    }

    const auto garbage = folder.getChildFile ("garbage.scl");
    garbage.replaceWithData (noise.getData(), noise.getSize());

    const juce::File files[] = {
        folder.getChildFile ("missing.scl"),
        folder,                   // a folder
        fifo,                     // nothing will ever write to it
        juce::File ("/dev/zero"), // a device that never ends
        oversized,
        garbage,
        writeScala ("nocount.scl", "Only a description\n"),
        writeScala ("count0.scl", "Zero\n0\n3/2\n"),
        writeScala ("count129.scl", "Many\n129\n3/2\n"),
        writeScala ("nopitches.scl", "Empty\n3\n! nothing follows\n"),
    };

    // A new manager for each file, so that no result carries over from the file before.
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFullPathName());
        MicrotuningManager tuning;
        pointAtFileWithJustIntonation (tuning, file);
        applyScalaWithin (tuning, std::chrono::seconds (10));

        // The requested number is stored even when the file is refused; only the name and the
        // offsets keep the earlier tuning.
        EXPECT_EQ (tuning.getTemperament(), 5);
        EXPECT_EQ (tuning.getScaleName(), "just intonation (5-limit)");
        EXPECT_NEAR (tuning.getCentsOffset (61), 11.731, 1.0e-4);
    }

    // At exactly the limit a file is still read.
    auto largest = folder.getChildFile ("largest.scl");
    // 10 characters plus the limit minus 10 is exactly the limit, one byte less than the refused
    // file.
    largest.replaceWithText (header + juce::String::repeatedString ("!", (int) MicrotuningManager::maxScalaFileBytes - header.length()), false, false, nullptr);
    ASSERT_EQ (largest.getSize(), MicrotuningManager::maxScalaFileBytes);

    MicrotuningManager tuning;
    pointAtFileWithJustIntonation (tuning, largest);
    tuning.setTemperament (MicrotuningManager::scala);
    EXPECT_EQ (tuning.getScaleName(), "Big");
}

//==============================================================================
TEST (MicrotuningManager, StateRoundTrip)
{
    MicrotuningManager tuning;
    // The file need not exist: the path is only stored and has to outlast the change to a
    // temperament that does not use it.
    tuning.loadState (stateWithScalaPath ("/somewhere/tuning.scl"));
    tuning.setRootNote (2);
    tuning.setTemperament (MicrotuningManager::justIntonation);

    juce::ValueTree state ("Parameters");
    tuning.saveState (state);

    const auto element = state.getChildWithName ("Microtuning");
    ASSERT_TRUE (element.isValid());
    // The order of the properties is checked as well as their names.
    EXPECT_EQ (element.getPropertyName (0).toString(), "scaleName");
    EXPECT_EQ (element.getPropertyName (1).toString(), "scalaPath");
    EXPECT_EQ (element.getPropertyName (2).toString(), "scale");
    EXPECT_EQ (element.getPropertyName (3).toString(), "root");
    EXPECT_EQ (element["scalaPath"].toString(), "/somewhere/tuning.scl");
    EXPECT_EQ ((int) element["scale"], 1);
    EXPECT_EQ ((int) element["root"], 2);
    // The root's class is the notes 2, 14, 26 and so on to 122, eleven in all, which leaves 117
    // children. Note 0 is 10 above the root and not 0 cents, so it comes first.
    EXPECT_EQ (element.getNumChildren(), 128 - 11); // the root's class (0 cents) is left out
    EXPECT_EQ ((int) element.getChild (0)["midi"], 0);

    // Through XML text, as the state travels.
    const auto xml = state.createXml();
    MicrotuningManager restored;
    // From XML every property comes back as text, so loading has to read numbers out of strings.
    // The cents must also be written with enough digits to give the same float again.
    restored.loadState (juce::ValueTree::fromXml (*juce::parseXML (xml->toString())));

    EXPECT_EQ (restored.getScaleName(), "just intonation (5-limit)");
    EXPECT_EQ (restored.getTemperament(), 1);
    EXPECT_EQ (restored.getRootNote(), 2);
    EXPECT_EQ (restored.getScalaFile(), juce::File ("/somewhere/tuning.scl"));

    for (int note = 0; note < 128; ++note)
        EXPECT_FLOAT_EQ (restored.getCentsOffset (note), tuning.getCentsOffset (note)) << note;

    // An empty path is not written.
    juce::ValueTree plain ("Parameters");
    // A new manager is in equal temperament with all offsets 0, so the element is written without
    // any Note children.
    MicrotuningManager().saveState (plain);
    EXPECT_FALSE (plain.getChildWithName ("Microtuning").hasProperty ("scalaPath"));
    EXPECT_EQ (plain.getChildWithName ("Microtuning").getNumChildren(), 0);
}

TEST (MicrotuningManager, RestoreRules)
{
    const auto scala = writeScala ("restored.scl", "Would change everything\n1\n600.0\n");

    // clang-format off
    const auto state = juce::ValueTree::fromXml (
        "<Parameters><Microtuning scaleName=\"mine\" scalaPath=\"" + scala.getFullPathName() + "\" scale=\"5\" root=\"15\">"
        "<Note midi=\"60\" cents=\"6000\"/>"
        "<Note midi=\"61\" cents=\"-12.5\"/>"
        "<Note midi=\"62\" cents=\"nonsense\"/>"
        "<Note midi=\"65\" cents=\"1e39\"/>"      // beyond the float range: infinite, so 0
        "<Note midi=\"128\" cents=\"10\"/>"
        "<Note midi=\"-1\" cents=\"10\"/>"
        "<Note midi=\"abc\" cents=\"10\"/>"
        "<Note cents=\"10\"/>"
        "<Note midi=\"63\" cents=\"5\"/><Note midi=\"63\" cents=\"7\"/>"
        "<Other midi=\"64\" cents=\"10\"/>"
        "</Microtuning></Parameters>");
    // clang-format on

    MicrotuningManager tuning;
    // Gives notes 1, 64, 65 and 127 offsets of their own beforehand, so a load that failed to
    // clear the old table would be seen.
    tuning.setTemperament (MicrotuningManager::werckmeisterIII);
    tuning.loadState (state);

    EXPECT_EQ (tuning.getScaleName(), "mine");
    EXPECT_EQ (tuning.getTemperament(), 5);
    // The restored root is held in range like one set directly: 15 becomes 11.
    EXPECT_EQ (tuning.getRootNote(), 11);
    EXPECT_EQ (tuning.getScalaFile(), scala);

    // Cents are limited to four octaves: 6000 becomes 4800, and 2 to the power of 4800 / 1200 is
    // 16.
    EXPECT_FLOAT_EQ (tuning.getCentsOffset (60), 4800.0f);
    EXPECT_FLOAT_EQ (tuning.getRatio (60), 16.0f);
    EXPECT_FLOAT_EQ (tuning.getCentsOffset (61), -12.5f);
    EXPECT_FLOAT_EQ (tuning.getCentsOffset (62), 0.0f);
    // Of two entries for the same note the later one counts.
    EXPECT_FLOAT_EQ (tuning.getCentsOffset (63), 7.0f);
    EXPECT_FLOAT_EQ (tuning.getCentsOffset (65), 0.0f);

    // Note 0 would show a missing, negative or unreadable number taken as 0, note 127 would show
    // 128 pulled into range, and note 64 sits in an element of another name.
    for (const int note : { 0, 1, 64, 127 })
    {
        EXPECT_FLOAT_EQ (tuning.getCentsOffset (note), 0.0f) << note; // the file was not read
        EXPECT_FLOAT_EQ (tuning.getRatio (note), 1.0f) << note;
    }

    // Out-of-range temperament; a state without the element only resets (root and path stay).
    tuning.loadState (juce::ValueTree::fromXml ("<Parameters><Microtuning scale=\"9\"/></Parameters>"));
    EXPECT_EQ (tuning.getTemperament(), 0);
    // The element is there but has no root, so the root goes from 11 to 0. The missing path, in
    // contrast, leaves the stored one in place.
    EXPECT_EQ (tuning.getRootNote(), 0);
    EXPECT_EQ (tuning.getScaleName(), "equal temperament");
    EXPECT_EQ (tuning.getScalaFile(), scala);

    // With root 4, note 65 is 1 above the root and has -9.775 cents, so the 0 checked below shows
    // that the table was reset although the root stayed.
    tuning.setRootNote (4);
    tuning.setTemperament (MicrotuningManager::pythagorean);
    tuning.loadState (juce::ValueTree ("Parameters"));
    EXPECT_EQ (tuning.getTemperament(), 0);
    EXPECT_EQ (tuning.getRootNote(), 4);
    EXPECT_EQ (tuning.getScaleName(), "equal temperament");
    EXPECT_FLOAT_EQ (tuning.getCentsOffset (65), 0.0f);

    // The next change of root or temperament reads the restored Scala file.
    tuning.loadState (state);
    // The state asks for temperament 5, so this root change is enough to read the file. The name
    // proves it, and note 60 loses its restored 4800 cents. The file's 600.0 lies exactly on a
    // semitone, so note 66 has no deviation.
    tuning.setRootNote (0);
    EXPECT_EQ (tuning.getScaleName(), "Would change everything");
    EXPECT_FLOAT_EQ (tuning.getCentsOffset (60), 0.0f);
    EXPECT_NEAR (tuning.getCentsOffset (66), 0.0, 1.0e-3);
}

//==============================================================================
// A host may restore the state on a thread of its own while the editor's status tick reads the
// temperament and the root.
TEST (MicrotuningThreads, TheNumbersAreReadWhileAStateIsRestored)
{
    juce::ValueTree state ("State");
    {
        MicrotuningManager saved;
        // Root 3 and temperament 2 both differ from the starting values 0 and 0, so each number
        // read can be told to be old or new.
        saved.setRootNote (3);
        saved.setTemperament (MicrotuningManager::werckmeisterIII);
        saved.saveState (state);
    }

    MicrotuningManager tuning;
    std::atomic<bool> restored { false };
    // While this thread runs, it alone uses the state tree; the main thread touches only the
    // manager and the flag.
    std::thread restorer ([&] {
        for (int i = 0; i < 200; ++i)
            tuning.loadState (state);
        restored = true;
    });

    int strayReads = 0;
    while (! restored.load())
    {
        const auto temperament = tuning.getTemperament();
        const auto root = tuning.getRootNote();
        // The two numbers are read one after the other, so a new temperament beside an old root is
        // allowed. Each must be one of its two possible values; anything else adds 1.
        strayReads += (temperament == MicrotuningManager::equalTemperament || temperament == MicrotuningManager::werckmeisterIII) && (root == 0 || root == 3) ? 0 : 1;
    }
    // Joined before the last checks, so that they see the finished state; a thread still joinable
    // when destroyed would end the program.
    restorer.join();

    EXPECT_EQ (strayReads, 0);
    EXPECT_EQ (tuning.getTemperament(), MicrotuningManager::werckmeisterIII);
    EXPECT_EQ (tuning.getRootNote(), 3);
}
