// The editor's status tick: the meters' hold and fall, the load figure's pace, the MPE mark, the
// tuning line, the held chord and the undo buttons, each repainted only where it changed; and the
// tick running while the engine's threads publish.

#include "ComponentProbes.h"
#include "LibraryServicePeer.h"
#include "SteppedClock.h"
#include "TestSupport.h"
#include "VelmoEditorTestAccess.h"

#include "core/MtsEspClient.h"
#include "core/VelmoProcessor.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/foundation/NoteNames.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <limits>
#include <thread>

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinite = std::numeric_limits<float>::infinity();

    // An editor on a processor without a library and without the embedded images; the interface's
    // clock moves only with the ticks the test makes.
    struct EditorStatusTest : ::testing::Test
    {
        EditorStatusTest() { setResourceLookup (&findNoResource); }
        ~EditorStatusTest() override
        {
            // The editor goes first, while the processor it refers to and the fixture's lookup are
            // still there.
            editor.reset();
            setResourceLookup (nullptr);
        }

        // One tick of the timer on these values.
        void tick (const EditorStatus& s)
        {
            // The clock moves before the status is applied, so each tick sees one full interval
            // gone by. Calling applyStatus directly leaves out the processor's own values, and a
            // test decides exactly what the tick shows.
            clock.advance (VelmoEditor::statusIntervalMs);
            editor->applyStatus (s);
        }

        // The order of these members matters: the editor is built on the processor, and the two
        // references below point into the editor, so they must come after it.
        SteppedClock clock;
        VelmoProcessor processor;
        std::unique_ptr<VelmoEditor> editor = std::make_unique<VelmoEditor> (processor);
        StatusBar& bar = VelmoEditorTestAccess::statusBar (*editor);
        MasterOutControl& master = VelmoEditorTestAccess::face (*editor).topStrip.masterOut;
    };

    EditorStatus withPeaks (float left, float right)
    {
        EditorStatus s;
        s.peakLeft = left;
        s.peakRight = right;
        return s;
    }

    // Builds the held set as a bit mask of two 64-bit words, one bit per MIDI note from 0 to 127.
    // Note 67 lands in word 67 / 64 = 1 at bit 67 % 64 = 3.
    EditorStatus holding (std::initializer_list<int> notes)
    {
        EditorStatus s;
        for (auto note : notes)
            s.heldNotes[note / 64] |= std::uint64_t { 1 } << (note % 64);
        return s;
    }

    juce::String sep (const char* a, const char* b)
    {
        return juce::String (a) + juce::String::fromUTF8 (" \xc2\xb7 ") + b;
    }
}

//==============================================================================
TEST (EditorStatusMeters, OneTickOfAChannel)
{
    struct Case
    {
        const char* what;
        float level;
        int hold;
        float peak;
        float newLevel;
        int newHold;
        bool changed;
    };
    // A fall multiplies the level by 0.88, so 0.5 becomes 0.44, and 1.05e-4 becomes 9.24e-5, which
    // is under the floor and turns into 0. The changed flag speaks of the level alone: an equal
    // peak sets the hold back to 24 and still reports false. Silence is such an equal peak, which
    // is why its hold ends at 24 and not at 0.
    const Case cases[] = {
        { "a peak from silence", 0.0f, 0, 0.5f, 0.5f, 24, true },
        { "a lower peak during the hold", 0.5f, 10, 0.3f, 0.5f, 9, false },
        { "a rise during the hold restarts it", 0.5f, 10, 0.6f, 0.6f, 24, true },
        { "an equal peak restarts the hold", 0.5f, 10, 0.5f, 0.5f, 24, false },
        { "after the hold the level falls", 0.5f, 0, 0.0f, 0.44f, 0, true },
        { "below 0.0001 it is silence", 1.05e-4f, 0, 0.0f, 0.0f, 0, true },
        { "silence stays silent", 0.0f, 0, 0.0f, 0.0f, 24, false },
        { "NaN during the hold counts as 0", 0.5f, 10, notANumber, 0.5f, 9, false },
        { "NaN after the hold counts as 0", 0.5f, 0, notANumber, 0.44f, 0, true },
        { "NaN in silence changes nothing", 0.0f, 0, notANumber, 0.0f, 24, false },
        { "infinity counts as 0, not full scale", 0.5f, 10, infinite, 0.5f, 9, false },
        { "a negative peak is below every level", 0.5f, 10, -0.2f, 0.5f, 9, false },
    };
    for (const auto& c : cases)
    {
        // followPeak updates the level and the hold in place, so it works on copies and the table
        // stays as written.
        auto level = c.level;
        auto hold = c.hold;
        EXPECT_EQ (VelmoEditor::followPeak (c.peak, level, hold, VelmoEditor::statusHoldTicks), c.changed) << c.what;
        EXPECT_FLOAT_EQ (level, c.newLevel) << c.what;
        EXPECT_EQ (hold, c.newHold) << c.what;
    }
}

TEST_F (EditorStatusTest, TheMetersHoldHalfAFullScaleThenFallAndEachRepaintsOnlyItsMeter)
{
    // A JUCE component ignores repaints while it is hidden, so the editor is made visible before
    // any recording starts.
    editor->setVisible (true);
    ComponentProbes::ScopedRepaintRecord barRecord (bar);
    ComponentProbes::ScopedRepaintRecord masterRecord (master);

    // Different values left and right, so that swapped channels would show.
    tick (withPeaks (0.5f, 0.25f));
    EXPECT_EQ (bar.levelLeft, 0.5f);
    EXPECT_EQ (bar.levelRight, 0.25f);
    EXPECT_EQ (master.levelLeft, 0.5f);
    // Exactly one area, the meter's own: a repaint of the whole bar, or a second one, would fail
    // here.
    ASSERT_EQ (barRecord.recorder->areas, std::vector<juce::Rectangle<int>> { bar.meterArea() });
    ASSERT_EQ (masterRecord.recorder->areas, std::vector<juce::Rectangle<int>> { master.getMeterArea().getSmallestIntegerContainer() });

    // Per tick of silence: the status meter holds 24 ticks (984 ms), the master output's 12.
    struct Row
    {
        int tick;
        float barLevel, masterLevel;
        bool barRepaint, masterRepaint;
    };
    // The peak's tick sets both holds, and each silent tick then uses one up. The master's 12 are
    // gone after tick 12, so its first fall is on tick 13; by tick 24 it has fallen 12 times,
    // hence the power of 12. The bar's first fall comes on tick 25, one tick after its hold of 24
    // has run out.
    const Row rows[] = {
        { 1, 0.5f, 0.5f, false, false },
        { 12, 0.5f, 0.5f, false, false },
        { 13, 0.5f, 0.44f, false, true },
        { 24, 0.5f, 0.5f * std::pow (0.88f, 12.0f), false, true },
        { 25, 0.44f, 0.5f * std::pow (0.88f, 13.0f), true, true },
        { 26, 0.5f * 0.88f * 0.88f, 0.5f * std::pow (0.88f, 14.0f), true, true },
    };
    int t = 0;
    for (const auto& row : rows)
    {
        while (t < row.tick)
        {
            // Cleared before every tick, so that a row's check sees the repaints of that tick
            // alone and not of the ones skipped over.
            barRecord.clear();
            masterRecord.clear();
            tick (withPeaks (0.0f, 0.0f));
            ++t;
        }
        EXPECT_NEAR (bar.levelLeft, row.barLevel, 1.0e-6f) << row.tick;
        EXPECT_NEAR (master.levelLeft, row.masterLevel, 1.0e-6f) << row.tick;
        EXPECT_EQ (barRecord.repainted(), row.barRepaint) << row.tick;
        EXPECT_EQ (masterRecord.repainted(), row.masterRepaint) << row.tick;
    }

    // Down to 0 below 0.0001 (0.5 · 0.88^67 is the first such level), then still.
    while (bar.levelLeft > 0.0f && t < 200)
    {
        tick (withPeaks (0.0f, 0.0f));
        ++t;
    }
    // 24 ticks of hold and 67 falls. The right channel started lower and the master fell 12 ticks
    // earlier, so both must be at 0 by now.
    EXPECT_EQ (t, 24 + 67);
    EXPECT_EQ (bar.levelRight, 0.0f);
    EXPECT_EQ (master.levelLeft, 0.0f);
    barRecord.clear();
    masterRecord.clear();
    tick (withPeaks (0.0f, 0.0f));
    EXPECT_FALSE (barRecord.repainted());
    EXPECT_FALSE (masterRecord.repainted());
}

TEST_F (EditorStatusTest, ALoadChangingEveryTickRepaintsItsFigureAtMostTwiceASecond)
{
    editor->setVisible (true);
    ComponentProbes::ScopedRepaintRecord record (bar);

    // Ten seconds of a load that moves on every tick, the meters silent.
    std::vector<juce::uint32> repaints;
    // 244 ticks of 41 ms are 10004 ms. The load swings between 10 % and 40 %, so the figure has a
    // reason to change throughout.
    for (int i = 0; i < 244; ++i)
    {
        record.clear();
        EditorStatus s;
        s.cpuLoad = i % 2 == 0 ? 0.1f : 0.4f;
        tick (s);
        if (record.repainted())
        {
            EXPECT_EQ (record.recorder->areas, std::vector<juce::Rectangle<int>> { bar.loadArea() });
            repaints.push_back (clock.instant());
        }
    }
    // Without a lower bound a figure that never repainted would pass the spacing check below,
    // which compares neighbours and has nothing to do on an empty list.
    ASSERT_GE (repaints.size(), 15u);
    for (size_t i = 1; i < repaints.size(); ++i)
        EXPECT_GE (repaints[i] - repaints[i - 1], static_cast<juce::uint32> (VelmoEditor::cpuRepaintIntervalMs));

    // Loads above 999 % all read 999.0 %: once the figure shows that, no more repaints of its own.
    int lastRepaint = -1;
    // 1500 % and 4000 % are both over the cap, so the swing between them can't be seen in the
    // text. The smoothed load needs some ticks to climb past the cap, which is why repaints are
    // accepted during the first 30.
    for (int i = 0; i < 100; ++i)
    {
        record.clear();
        EditorStatus s;
        s.cpuLoad = i % 2 == 0 ? 15.0f : 40.0f;
        tick (s);
        if (record.repainted())
            lastRepaint = i;
    }
    EXPECT_EQ (bar.cpuShownPermille, VelmoEditor::maxShownPermille);
    EXPECT_LT (lastRepaint, 30);
    EXPECT_EQ (bar.loadText(), "999.0%");

    // A load that is not a number counts as 0 and keeps the smoothed load a number.
    for (int i = 0; i < 50; ++i)
    {
        EditorStatus s;
        s.cpuLoad = i % 2 == 0 ? notANumber : infinite;
        tick (s);
    }
    // A running average that took in one NaN would stay NaN for good. Being finite and close to 0
    // after 50 such ticks shows that each was taken as 0 and the earlier high load has decayed.
    EXPECT_TRUE (std::isfinite (bar.cpuLoad));
    EXPECT_LT (bar.cpuLoad, 0.01f);
}

TEST (EditorStatusTuning, TheTuningLine)
{
    struct Case
    {
        bool mts;
        const char* scaleName;
        int temperament, root;
        juce::String text;
    };
    // Equal temperament shows no root, whatever the root is. Index 9 falls back to 4, meantone,
    // and not to 5, the scala file; root 14 becomes 11, b. While a master is followed, the
    // temperament and the root are ignored, and an empty scale name leaves the plain "mts-esp".
    const Case cases[] = {
        { false, "", 0, 3, "equal" },
        { false, "", 1, 0, sep ("just", "c") },
        { false, "", 2, 3, sep ("werckmeister iii", "eb") },
        { false, "", 3, 1, sep ("pythagorean", noteNameList()[1].toRawUTF8()) },
        { false, "", 4, 11, sep ("meantone", "b") },
        { false, "", 5, 0, sep ("scala file", "c") },
        { false, "", 9, 14, sep ("meantone", "b") }, // out of range: the nearest built-in ones
        { false, "", -1, -2, "equal" },
        { false, "ignored while not following", 1, 0, sep ("just", "c") },
        { true, "Bohlen-Pierce", 2, 3, sep ("mts", "Bohlen-Pierce") },
        { true, "", 2, 3, "mts-esp" },
    };
    for (const auto& c : cases)
    {
        EditorStatus s;
        s.mtsConnected = c.mts;
        s.mtsScaleName = c.scaleName;
        s.temperament = c.temperament;
        s.rootNote = c.root;
        EXPECT_EQ (VelmoEditor::tuningTextOf (s), c.text) << c.temperament << " " << c.scaleName;
    }
}

TEST_F (EditorStatusTest, AFollowedMastersScaleNameReachesTheStatusBar)
{
    // The loader keeps one instance of a library file, so what is set through these functions is
    // what a client opened on the same path reads. RTLD_LOCAL keeps the symbols out of the global
    // lookup, hence the dlsym calls.
    auto* standin = dlopen (VELMO_MTS_STANDIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (standin, nullptr) << dlerror();
    // The compiler can't check these casts: each signature has to match the exported function by
    // hand.
    auto reset = reinterpret_cast<void (*)()> (dlsym (standin, "MtsStandin_Reset"));
    auto setMasterPresent = reinterpret_cast<void (*) (bool)> (dlsym (standin, "MtsStandin_SetMasterPresent"));
    auto setScaleName = reinterpret_cast<void (*) (const char*)> (dlsym (standin, "MtsStandin_SetScaleName"));
    reset();
    {
        // Lives in its own block so that the client is gone before the library is reset and
        // closed.
        MtsEspClient client (juce::File (VELMO_MTS_STANDIN));
        // Asks the client afresh on each call, so a change of master shows on the next tick.
        // Temperament 1 gives the line something to fall back to, "just" on c, when no master is
        // there.
        const auto fromClient = [&] {
            EditorStatus s;
            s.mtsConnected = client.isConnected();
            s.mtsScaleName = s.mtsConnected ? client.getScaleName() : juce::String();
            s.temperament = 1;
            return s;
        };

        tick (fromClient());
        EXPECT_EQ (bar.tuningText, sep ("just", "c")); // no master

        setMasterPresent (true);
        setScaleName ("Bohlen-Pierce");
        tick (fromClient());
        EXPECT_EQ (bar.tuningText, sep ("mts", "Bohlen-Pierce"));

        setScaleName ("");
        tick (fromClient());
        EXPECT_EQ (bar.tuningText, "mts-esp");

        setMasterPresent (false);
        tick (fromClient());
        EXPECT_EQ (bar.tuningText, sep ("just", "c"));
    }
    reset();
    dlclose (standin);
}

TEST_F (EditorStatusTest, TheChordIsNamedWhenTheHeldSetChanges)
{
    editor->setVisible (true);
    ComponentProbes::ScopedRepaintRecord record (bar);
    // Clears the record first, so the answer concerns this one tick.
    const auto repaintedBy = [&] (const EditorStatus& s) {
        record.clear();
        tick (s);
        return record.repainted();
    };

    // A, C, E and G. Dropping the A below leaves a C major triad, a new name and so a repaint.
    EXPECT_TRUE (repaintedBy (holding ({ 57, 60, 64, 67 })));
    EXPECT_EQ (bar.shownStatusText(), "am7");
    EXPECT_FALSE (repaintedBy (holding ({ 57, 60, 64, 67 })));
    EXPECT_TRUE (repaintedBy (holding ({ 60, 64, 67 })));
    EXPECT_EQ (bar.chordText, "c");
    EXPECT_FALSE (repaintedBy (holding ({ 48, 60, 64, 67 }))); // a new set, the same name

    // Every C, E and G up to 91 (24 notes) and a B flat above: only the lowest 24 are named.
    std::uint64_t cegToG6[2] {};
    int count = 0;
    for (int note = 0; note <= 91; ++note)
        if (note % 12 == 0 || note % 12 == 4 || note % 12 == 7)
        {
            cegToG6[note / 64] |= std::uint64_t { 1 } << (note % 64);
            ++count;
        }
    // Eight octaves of three notes, 0 to 91, fill the limit exactly. If the limit changes, the
    // notes chosen here must change with it.
    ASSERT_EQ (count, VelmoEditor::maxNamedNotes);
    // 94 is the B flat above them, the 25th held note. It is cut from the list, so the chord still
    // reads "c".
    auto s = holding ({ 94 });
    s.heldNotes[0] |= cegToG6[0];
    s.heldNotes[1] |= cegToG6[1];
    EXPECT_EQ (VelmoEditor::heldNoteList (s.heldNotes).size(), 24u);
    tick (s);
    EXPECT_EQ (bar.chordText, "c");

    // Releasing an upper one of the 24 brings the B flat into the named notes.
    s.heldNotes[1] &= ~(std::uint64_t { 1 } << (91 - 64));
    // With 91 gone, 23 notes and the B flat make 24, so the seventh is now within the limit.
    EXPECT_TRUE (repaintedBy (s));
    EXPECT_EQ (bar.chordText, "c7");

    // Releasing everything shows the tuning again.
    EXPECT_TRUE (repaintedBy (EditorStatus {}));
    EXPECT_EQ (bar.chordText, "");
    EXPECT_EQ (bar.shownStatusText(), "equal");
}

TEST_F (EditorStatusTest, TheMpeMarkAndTheUndoButtonsFollow)
{
    editor->setVisible (true);
    ComponentProbes::ScopedRepaintRecord record (bar);
    EditorStatus s;
    s.mpeActive = true;
    tick (s);
    EXPECT_TRUE (bar.mpeActive);
    // The mark repaints the whole bar, unlike the meters and the load figure. The record may hold
    // that as a full repaint or as the bar's bounds, and either will do.
    EXPECT_TRUE (record.recorder->all || record.recorder->areas == std::vector<juce::Rectangle<int>> { bar.getLocalBounds() });

    auto& undo = *master.undoButton;
    auto& redo = *master.redoButton;
    EXPECT_FALSE (undo.isEnabled());
    auto* tone = processor.parameters.getParameter ("tone");
    // The change is wrapped in a gesture, as a control's drag would be.
    tone->beginChangeGesture();
    tone->setValueNotifyingHost (0.8f);
    tone->endChangeGesture();
    processor.parameters.copyState(); // flushes the tree, so that undo sees the change
    processor.undoManager.beginNewTransaction();
    tick (s);
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // Undone on the manager and not through the button, with the same status passed again: the
    // tick itself has to notice what can be undone and redone.
    processor.undoManager.undo();
    tick (s);
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_TRUE (redo.isEnabled());
}

TEST_F (EditorStatusTest, AnIdleEditorRepaintsNothingEvenOnValuesThatAreNotNumbers)
{
    editor->setVisible (true);
    processor.microtuning.setTemperament (2);
    processor.microtuning.setRootNote (3);
    // A first tick takes in the tuning set above. Its repaints are expected and must be over
    // before the records start.
    editor->timerCallback();

    for (bool published : { false, true })
    {
        // Silence, then peaks and a load that are not numbers: neither may repaint anything.
        processor.outputPeakLeft = published ? notANumber : 0.0f;
        processor.outputPeakRight = published ? infinite : 0.0f;
        processor.cpuLoad = published ? notANumber : 0.0f;
        // Made anew for each round and covering the editor's whole tree, so that a repaint in
        // either round is reported with the component's name.
        ComponentProbes::ScopedRepaintRecords records (*editor);
        for (int i = 0; i < 100; ++i)
        {
            clock.advance (VelmoEditor::statusIntervalMs);
            editor->timerCallback();
        }
        EXPECT_TRUE (records.repainted().isEmpty()) << records.repainted().joinIntoString (", ");
        // Shows that the ticks did read the processor, and that the silence above isn't that of an
        // editor doing nothing.
        EXPECT_EQ (bar.tuningText, sep ("werckmeister iii", "eb"));
    }
}

//==============================================================================
// The tick on the message thread while the audio, load and download threads publish.
TEST (EditorStatusThreads, TheTickReadsWhileTheEngineWrites)
{
    setResourceLookup (&findNoResource);
    const auto mini = TestSupport::sharedLibrary ("mini");
    LibraryServicePeer::Options options;
    options.library = mini; // served as the download, and loaded meanwhile
    LibraryServicePeer peer (options);
    ASSERT_TRUE (peer.start()) << peer.getError();
    {
        VelmoProcessor processor (peer.getBaseUrl());
        VelmoEditor editor (processor);

        std::atomic<bool> stop { false };
        // Stands in for the audio thread, writing as fast as it can, with a NaN on every seventh
        // right peak. It captures by reference, so it has to end before the processor and the flag
        // go.
        std::thread audio ([&] {
            for (int i = 0; ! stop.load(); ++i)
            {
                processor.outputPeakLeft = static_cast<float> (i % 100) / 100.0f;
                processor.outputPeakRight = i % 7 == 0 ? notANumber : 0.5f;
                processor.cpuLoad = static_cast<float> (i % 50) / 10.0f;
                std::this_thread::yield();
            }
        });

        processor.useLibraryFolder (mini);
        processor.startLibraryDownload (TestSupport::freshFolder ("installed").getChildFile ("Velmo Samples"));
        // Waits for both the load and the download. A failed download ends the wait too, since the
        // test is about reading during the work. The sound count shows that the load brought
        // something in, which isLoading alone doesn't tell.
        const auto ended = TestSupport::pumpMessagesUntil (
            [&] {
                editor.timerCallback();
                const auto state = processor.libraryDownloader.getState();
                return ! processor.sampler.isLoading() && processor.sampler.getSoundCount() > 0
                       && (state == LibraryDownloader::State::done || state == LibraryDownloader::State::failed);
            },
            120000);
        // Joined before any check: destroying a thread that is still joinable ends the whole
        // process, so nothing between its start and this point may return early.
        stop = true;
        audio.join();
        processor.libraryDownloader.signalThreadShouldExit();
        // Waits without a limit. Once the download thread has ended its state can't move, so the
        // last tick and the comparison after it see the same value.
        processor.libraryDownloader.waitForThreadToExit (-1);
        EXPECT_TRUE (ended);
        editor.timerCallback();
        EXPECT_EQ (editor.getStatus().downloadState, static_cast<int> (processor.libraryDownloader.getState()));
    }
    setResourceLookup (nullptr);
}
