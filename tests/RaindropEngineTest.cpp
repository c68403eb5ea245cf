/*
 * Feeds the engine keys and blocks, or schedules notes on it directly, and checks the MIDI and
 * state that come out. A rig puts key events into a buffer, has the engine add its own notes to
 * the same buffer, and stores those with times counted from its first block. Once the blocks have
 * run, the tests read strikes, lengths and pans from that store. The rig's block counter carries
 * on between runs, so keys pressed in one run can be released in a later one. Static rules such as
 * the tempo limits and the interval table are tested without a rig.
 */
#include "render/RaindropEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // An event the engine sent. Its time is in samples from the rig's first block, and the pan is
    // added by the rig, because the MIDI message does not carry it.
    struct Event
    {
        std::int64_t time;
        int status, note, velocity;
        float pan;

        // Both statuses are on channel 16, where the engine's notes go. The test keys come on
        // channel 1 as 0x90 and 0x80, so neither check takes a key for a drop.
        bool isNoteOn() const noexcept { return status == 0x9f; }
        bool isNoteOff() const noexcept { return status == 0x8f; }
        // Pan is compared without a tolerance: a replayed phrase has to repeat the same floats as
        // well as the same notes and times.
        bool operator== (const Event& o) const noexcept
        {
            return time == o.time && status == o.status && note == o.note && velocity == o.velocity && pan == o.pan;
        }
    };

    /** An engine on a parameter tree of its own, fed keys and blocks directly. */
    struct EngineRig
    {
        // Humanize and evolve start at 0 so that times and lengths come out as exact sample
        // counts; tests that need them turn them up afterwards. The seed fixes the engine's random
        // source, which makes each test repeatable.
        explicit EngineRig (std::int64_t systemSeed = 1)
        {
            engine = std::make_unique<RaindropEngine> (host.parameters);
            engine->getRandom().setSeed (systemSeed);
            engine->prepare (rate, blockSize);
            set ("raindropHumanize", 0.0f);
            set ("raindropEvolve", 0.0f);
        }

        void set (const char* id, float value) { host.set (id, value); }

        /** Runs blocks; `keys` adds the block's own MIDI (note-ons and offs) before the engine. */
        void run (int blocks, double bpm = 120.0, const std::function<void (juce::MidiBuffer&, int block)>& keys = {})
        {
            for (int b = 0; b < blocks; ++b)
            {
                juce::MidiBuffer midi;

                // Calling an empty std::function throws, so a run without keys has to skip the
                // call.
                if (keys)
                    keys (midi, block);

                engine->process (midi, blockSize, bpm);
                collect (midi);
                // Counted up after collecting, because the stored times use the number of the
                // block just processed: offset 276 in block 2 becomes 2 * 512 + 276 = 1300.
                ++block;
            }
        }

        void collect (const juce::MidiBuffer& midi)
        {
            for (const auto m : midi)
            {
                const int status = m.data[0];

                // The low four bits of a status byte hold the channel counted from 0, so 15 is
                // channel 16.
                if ((status & 0x0f) != 15)
                    continue; // the keys themselves

                // The table is read once the block is finished, so a note struck twice within one
                // block is stored with its later pan both times. Note-offs get a fixed 0, which
                // keeps them out of any difference in pan.
                const float pan = status == 0x9f ? engine->getPanTable()[m.data[1]] : 0.0f;
                events.push_back ({ (std::int64_t) block * blockSize + m.samplePosition, status, m.data[1], m.data[2], pan });
            }
        }

        std::vector<Event> noteOns() const
        {
            std::vector<Event> ons;

            for (const auto& e : events)
                if (e.isNoteOn())
                    ons.push_back (e);

            return ons;
        }

        /** Samples from each note-on to its note-off. */
        std::vector<std::int64_t> durations() const
        {
            // Gets one entry for each note-on, in the order of noteOns(), so that a test can walk
            // both lists with one index.
            std::vector<std::int64_t> lengths;

            for (size_t i = 0; i < events.size(); ++i)
            {
                if (! events[i].isNoteOn())
                    continue;

                std::int64_t length = -1; // still sounding, or ended by the next strike

                for (size_t j = i + 1; j < events.size(); ++j)
                {
                    // The first later event on the same pitch settles the length. If that is
                    // another strike, the earlier note has no note-off of its own and keeps -1.
                    if (events[j].note == events[i].note)
                    {
                        length = events[j].isNoteOff() ? events[j].time - events[i].time : -1;
                        break;
                    }
                }

                lengths.push_back (length);
            }

            return lengths;
        }

        // Declared before the engine, which is built on its parameters: members are destroyed in
        // reverse order, so the parameters outlive the engine.
        TestSupport::ParameterHost host;
        std::unique_ptr<RaindropEngine> engine;
        std::vector<Event> events;
        int block = 0;
    };

    /** Holds keys from the first block on. */
    std::function<void (juce::MidiBuffer&, int)> press (std::vector<int> notes, int velocity = 100, int atBlock = 0)
    {
        // Everything is captured by value, since the arguments are gone by the time a run calls
        // the function. The number compared is the rig's running block, not the block within the
        // current run, so a later run does not press the keys again.
        return [notes, velocity, atBlock] (juce::MidiBuffer& midi, int block) {
            if (block == atBlock)
                for (const int note : notes)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
        };
    }

    int countEvents (const juce::MidiBuffer& midi, int status)
    {
        int count = 0;

        for (const auto m : midi)
            count += m.data[0] == status ? 1 : 0;

        return count;
    }
}

//==============================================================================
// Scheduler and state

TEST (RaindropEngine, RetriggerGuardRefusesWithoutDrawingAndARetriggerReplacesThePendingNoteOff)
{
    EngineRig rig;
    auto& engine = *rig.engine;
    juce::MidiBuffer midi;

    // The last argument is the minimum gap, here 50 samples, between two strikes of one pitch.
    // This strike falls on sample 100 and would end at 100100, far beyond the 512 samples of the
    // block, so its note-off has to wait in the queue.
    engine.scheduleNote (midi, 60, 80, 100, 100000, 0.0f, blockSize, 50); // ends beyond the block
    EXPECT_EQ (engine.getPendingCount(), 1);
    EXPECT_EQ (countEvents (midi, 0x9f), 1);

    // Within the minimum gap: no event and no random draw.
    const auto seedBefore = engine.getRandom().getSeed();
    // 120 - 100 = 20 samples, less than the gap of 50. An unchanged seed shows that a refused note
    // leaves the random sequence where it was, so the notes after it are not altered.
    engine.scheduleNote (midi, 60, 80, 120, 100000, 0.0f, blockSize, 50);
    EXPECT_EQ (engine.getRandom().getSeed(), seedBefore);
    EXPECT_EQ (countEvents (midi, 0x9f), 1);

    // Past the gap: the note starts again and its new note-off replaces the pending one.
    engine.scheduleNote (midi, 60, 80, 200, 100000, 0.0f, blockSize, 50);
    EXPECT_EQ (countEvents (midi, 0x9f), 2);
    // The replaced note-off is dropped and not sent. If it stayed in the queue, it would end the
    // new note at the old note's time.
    EXPECT_EQ (countEvents (midi, 0x8f), 0);
    EXPECT_EQ (engine.getPendingCount(), 1);

    // A note that ends inside the block gets its note-off there; the pan holds the lane's side.
    engine.scheduleNote (midi, 64, 80, 100, 300, 0.5f, blockSize, 50);
    // 100 + 300 = 400 is below 512, so this note-off goes straight into the buffer.
    EXPECT_EQ (countEvents (midi, 0x8f), 1);
    EXPECT_NEAR (engine.getPanTable()[64], 0.5f, 0.1f);
}

TEST (RaindropEngine, DueNoteOffsLandAtTheirOffsetsAcrossBlocks)
{
    EngineRig rig;
    juce::MidiBuffer first;
    rig.engine->scheduleNote (first, 70, 90, 300, 1000, 0.0f, blockSize, 1); // ends at 1300: block 2, offset 276
    // The first block goes to the engine without being collected, so the note-on does not appear
    // among the events and the note-off is the one entry expected.
    rig.engine->process (first, blockSize, 120.0);
    // Brings the rig's counter level with the engine, which has already run block 0. Without it
    // the note-off would be stored one block early, at 512 + 276 = 788.
    rig.block = 1;
    rig.run (3);

    ASSERT_EQ (rig.events.size(), 1u);
    EXPECT_TRUE (rig.events[0].isNoteOff());
    EXPECT_EQ (rig.events[0].time, 1300);
    EXPECT_EQ (rig.engine->getPendingCount(), 0);
}

TEST (RaindropEngine, StopAllEndsEveryPendingNoteAndKeepsTheClockAndGuard)
{
    EngineRig rig;
    rig.set ("raindropMode", 1.0f);
    rig.run (200, 120.0, press ({ 48, 55, 60, 64 }));
    // Taken before the stop, as the number of note-offs it must send: one for each pending note,
    // no fewer and no more.
    const int pending = rig.engine->getPendingCount();
    ASSERT_GT (pending, 0);

    const auto nowBefore = rig.engine->getNow();
    const auto seedBefore = rig.engine->getRandom().getSeed();
    const float panBefore = rig.engine->getPanTable()[rig.noteOns().back().note];

    juce::MidiBuffer midi;
    rig.engine->stopAll (midi);
    EXPECT_EQ (countEvents (midi, 0x8f), pending);

    for (const auto m : midi)
        EXPECT_EQ (m.samplePosition, 0);

    EXPECT_EQ (rig.engine->getPendingCount(), 0);
    EXPECT_EQ (rig.engine->getLaneCount(), 0);
    EXPECT_FALSE (rig.engine->isHeld (48));
    EXPECT_EQ (rig.engine->getNow(), nowBefore);
    EXPECT_EQ (rig.engine->getRandom().getSeed(), seedBefore);
    EXPECT_EQ (rig.engine->getPanTable()[rig.noteOns().back().note], panBefore);

    // The guard remembers the last note-on: the same note right away is refused.
    juce::MidiBuffer again;
    // The gap asked for is 10 samples longer than all the time since the clock's start. A strike
    // remembered from anywhere in the run therefore lies within it: after 200 blocks the clock
    // stands at 102400 and the gap is 102410. An accepted note would mean that the stop had wiped
    // the memory.
    rig.engine->scheduleNote (again, rig.noteOns().back().note, 80, 0, 10, 0.0f, blockSize,
                              rig.engine->getNow() + 10);
    EXPECT_EQ (countEvents (again, 0x9f), 0);
}

TEST (RaindropEngine, KeysAndLatch)
{
    EngineRig rig;
    rig.run (1, 120.0, press ({ 60 }));
    EXPECT_TRUE (rig.engine->isHeld (60));

    rig.run (1, 120.0, [] (juce::MidiBuffer& m, int) { m.addEvent (juce::MidiMessage::noteOff (1, 60), 3); });
    EXPECT_FALSE (rig.engine->isHeld (60));

    // Latched keys stay held after their release until the latch goes off.
    rig.set ("raindropLatch", 1.0f);
    rig.run (1);
    rig.run (1, 120.0, [] (juce::MidiBuffer& m, int) { m.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0); });
    // MIDI reads a note-on with velocity 0 as a release, so this lets the key go while the latch
    // is on.
    rig.run (1, 120.0, [] (juce::MidiBuffer& m, int) { m.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 0); });
    EXPECT_TRUE (rig.engine->isHeld (62));
    EXPECT_EQ (rig.engine->getLaneCount(), 1);

    rig.set ("raindropLatch", 0.0f);
    // The key itself is already up, so switching the latch off is what has to release it, and its
    // lane goes with it in the next block.
    rig.run (1);
    EXPECT_FALSE (rig.engine->isHeld (62));
    EXPECT_EQ (rig.engine->getLaneCount(), 0);
}

TEST (RaindropEngine, TheEightLowestKeysGetLanes)
{
    EngineRig rig;
    // Nine keys for eight lanes, with the highest, 84, first in the list. It must be the one left
    // out, whatever the order of arrival, and the others must be sorted upwards by pitch.
    rig.run (2, 120.0, press ({ 84, 40, 50, 52, 55, 60, 64, 67, 72 }));
    ASSERT_EQ (rig.engine->getLaneCount(), RaindropEngine::maxLanes);

    const int expected[] = { 40, 50, 52, 55, 60, 64, 67, 72 };

    for (int k = 0; k < RaindropEngine::maxLanes; ++k)
        EXPECT_EQ (rig.engine->getLane (k).note, expected[k]);
}

TEST (RaindropEngine, ASeededPhraseReplaysTheSameMidi)
{
    for (const int mode : { 0, 1 })
    {
        const auto render = [mode] (std::int64_t systemSeed) {
            EngineRig rig (systemSeed);
            rig.set ("raindropSeed", 7.0f);
            rig.set ("raindropMode", (float) mode);
            rig.set ("raindropHumanize", 0.6f);
            rig.set ("raindropEvolve", 1.0f);
            rig.set ("raindropMelody", 0.7f);
            rig.run (1500, 97.0, press ({ 45, 57, 60, 64, 69 }, 90, 3));
            return rig.events;
        };

        // The two engines start from different random states, 1 and 99. With the seed parameter at
        // 7 that must not show, even with humanize, evolve and melody turned up, in either mode.
        const auto a = render (1), b = render (99);
        EXPECT_GT (a.size(), 20u) << mode;
        EXPECT_TRUE (a == b) << "mode " << mode;
    }
}

TEST (RaindropEngine, BelowTheMixGateOnlyKeysAndDueNoteOffsAreHandled)
{
    EngineRig rig;
    juce::MidiBuffer first;
    // The note-off is due at 10 + 2000 = 2010, which is offset 474 of block 3. Its note-on goes
    // into a separate buffer that the rig does not collect, so a single event is expected from all
    // 40 blocks.
    rig.engine->scheduleNote (first, 70, 90, 10, 2000, 0.0f, blockSize, 1);
    rig.set ("raindropMix", 0.0f);
    rig.run (40, 120.0, press ({ 60, 64 }));

    EXPECT_TRUE (rig.engine->isHeld (60));
    ASSERT_EQ (rig.events.size(), 1u);
    EXPECT_TRUE (rig.events[0].isNoteOff());
    EXPECT_EQ (rig.engine->getLaneCount(), 0);
}

TEST (RaindropEngine, PitchPoolFollowsSpreadAndScale)
{
    EngineRig rig;

    struct Case
    {
        std::vector<int> sources;
        float spread;
        int scale;
        std::vector<int> pool, candidates;
    };
    // The pool holds the sources plus their octaves: none at spread 0, one each way at 0.3 and two
    // each way at 1. It comes out sorted and stays within the playable range, so 22 gets 34 but
    // not 10. The scale narrows the candidates and leaves the pool as it is: 61 stays in the pool
    // under major but is no candidate.
    const Case cases[] = {
        { { 60 }, 0.0f, 2, { 60 }, { 60 } },
        { { 60 }, 0.3f, 2, { 48, 60, 72 }, { 48, 60, 72 } },
        { { 60 }, 1.0f, 2, { 36, 48, 60, 72, 84 }, { 36, 48, 60, 72, 84 } },
        { { 64, 60, 61 }, 0.0f, 0, { 60, 61, 64 }, { 60, 61, 64 } }, // chromatic keeps all
        { { 64, 60, 61 }, 0.0f, 1, { 60, 61, 64 }, { 60, 64 } },     // major on C drops C#
        { { 22 }, 0.3f, 2, { 22, 34 }, { 22, 34 } },                 // nothing below 21
        { {}, 0.3f, 2, {}, {} },
    };

    for (const auto& c : cases)
    {
        rig.engine->buildPitchMaterial (c.sources.data(), (int) c.sources.size(), c.spread, c.scale);
        EXPECT_EQ (rig.engine->getPool(), c.pool);
        std::vector<int> notes;

        for (const auto& candidate : rig.engine->getCandidates())
            notes.push_back (candidate.note);

        EXPECT_EQ (notes, c.candidates);
    }

    // Relies on the case without sources being the last of the table, since that leaves the
    // engine's pool empty. The note passed in, 60, then comes back unchanged.
    EXPECT_EQ (rig.engine->nextMelodyNote (0, 60, 0.5f, 0.5f), 60); // empty pool

    struct Fold
    {
        int in, out;
    };
    // Notes outside 21 to 108 move by whole octaves until they fit, which keeps their pitch class:
    // 127 - 24 = 103, and -5 + 36 = 31. Both limits themselves stay put.
    for (const auto f : { Fold { 108, 108 }, Fold { 109, 97 }, Fold { 127, 103 }, Fold { 21, 21 },
                          Fold { 20, 32 }, Fold { 0, 24 }, Fold { -5, 31 } })
        EXPECT_EQ (RaindropEngine::octaveFold (f.in), f.out) << f.in;
}

//==============================================================================
// Tempo

TEST (RaindropEngine, UnusableTemposCountAs120AndEveryStepMoves)
{
    struct Case
    {
        double bpm, expected;
    };

    // 20 is the lowest tempo taken as it is. Anything below it, and any value that is not finite,
    // becomes 120, so no step length is worked out from zero, NaN or infinity.
    for (const auto c : { Case { 0.0, 120.0 }, Case { 15.0, 120.0 }, Case { 19.99, 120.0 }, Case { 20.0, 20.0 },
                          Case { 97.5, 97.5 }, Case { std::nan (""), 120.0 }, Case { INFINITY, 120.0 },
                          Case { -INFINITY, 120.0 } })
        EXPECT_EQ (RaindropEngine::usableTempo (c.bpm), c.expected) << c.bpm;

    // A tempo so high that a sixteenth is shorter than a sample still finishes every block.
    for (const int mode : { 0, 1 })
    {
        EngineRig rig;
        rig.set ("raindropMode", (float) mode);
        // A sixteenth lasts 48000 * 15 / bpm samples: 6000 at 120, but 0.00000072 here. Steps
        // advanced by that length alone would number hundreds of millions in each block, and the
        // test would not finish in reasonable time.
        rig.run (60, 1.0e12, press ({ 48, 52, 55 }));
        rig.run (5, std::nan (""));
        EXPECT_GT (rig.noteOns().size(), 0u);
    }
}

// Both calls set the clock back to 0, while the waiting note-offs were timed on the old clock,
// here 100 blocks or 51200 samples on. They have to go out at the start of the next block, or the
// notes would hang until the new clock caught up.
TEST (RaindropEngine, PendingNoteOffsSurviveAPreparationOrReset)
{
    for (const bool prepare : { true, false })
    {
        EngineRig rig;
        rig.run (100, 120.0, press ({ 48, 60 }));
        const int pending = rig.engine->getPendingCount();
        ASSERT_GT (pending, 0);

        if (prepare)
            rig.engine->prepare (rate, blockSize);
        else
            rig.engine->reset();

        EXPECT_EQ (rig.engine->getNow(), 0) << prepare;
        EXPECT_EQ (rig.engine->getLaneCount(), 0) << prepare;

        juce::MidiBuffer midi;
        rig.engine->process (midi, blockSize, 120.0);

        int offsAtZero = 0;

        for (const auto m : midi)
            offsAtZero += m.data[0] == 0x8f && m.samplePosition == 0 ? 1 : 0;

        // A lower bound, because the count takes every engine note-off at position 0, whatever
        // caused it.
        EXPECT_GE (offsAtZero, pending) << prepare;
    }
}

//==============================================================================
// Motif

TEST (RaindropEngine, EuclideanFiguresSpreadTheirHits)
{
    struct Case
    {
        int rhythm;
        const char* figure;
    };

    // Hits are spread as evenly as the step count allows: rhythm 5 puts 6 hits on 13 steps, rhythm
    // 6 puts 7 on 14 and rhythm 7 puts 8 on 15.
    for (const auto c : { Case { 5, ".x.x.x.x.x.x." }, Case { 6, ".x.x.x.x.x.x.x" }, Case { 7, "x.x.x.x.x.x.x.x" },
                          Case { 0, "x..." }, Case { 3, "..x..x..x...x..." } })
    {
        const auto& figure = RaindropEngine::motifFigure (c.rhythm);
        juce::String text;

        for (int i = 0; i < figure.steps; ++i)
            text << (figure.hit[(size_t) i] ? "x" : ".");

        // Comparing as text catches a wrong number of steps as well as a hit in the wrong place.
        EXPECT_EQ (text, juce::String (c.figure)) << c.rhythm;
    }
}

TEST (RaindropEngine, MotifStepsEverySixteenthWithoutHumanising)
{
    EngineRig rig;
    rig.set ("raindropSeed", 7.0f);
    rig.run (300, 120.0, press ({ 48 }, 100, 2));

    const auto ons = rig.noteOns();
    ASSERT_GE (ons.size(), 7u);

    // Lane 0 plays "x..x..x." at a sixteenth of 6000 samples; every note lasts 0.8 of it.
    const std::int64_t steps[] = { 0, 3, 6, 8, 11, 14, 16 };

    // At 120 bpm a quarter is 24000 samples and a sixteenth 6000. The figure has 8 steps, so the
    // hits at 0, 3 and 6 return at 8, 11 and 14. Times are taken from the first strike, which
    // leaves the moment of the start open.
    for (size_t k = 0; k < 7; ++k)
    {
        EXPECT_EQ (ons[k].time - ons[0].time, 6000 * steps[k]) << k;
        // 48 is a C, so a strike may leap by octaves but not to another pitch class.
        EXPECT_EQ (ons[k].note % 12, 0);
        EXPECT_GE (ons[k].pan, -0.45f);
        EXPECT_LE (ons[k].pan, -0.25f);
    }

    // 0.8 * 6000 = 4800; -1 stands for a note that was struck again or still sounding when the run
    // stopped.
    for (const auto d : rig.durations())
        EXPECT_TRUE (d == 4800 || d == -1) << d;
}

TEST (RaindropEngine, MotifLeapsStayInRangeAndVelocityFollowsDecayAndCrowd)
{
    // Wide leaps around keys at both ends of the range.
    {
        EngineRig rig;
        rig.set ("raindropSpread", 1.0f);
        rig.run (2000, 140.0, press ({ 22, 105 }));

        for (const auto& on : rig.noteOns())
        {
            EXPECT_GE (on.note, RaindropEngine::lowestNote);
            EXPECT_LE (on.note, RaindropEngine::highestNote);
            // Together with the range this asks for folding by octaves. A leap from 105 to 117
            // that was merely cut off at 108 would turn an A into a C and fail here.
            EXPECT_TRUE (on.note % 12 == 22 % 12 || on.note % 12 == 105 % 12) << on.note;
        }
    }

    // Eight lanes: the key factor sits on its floor of 0.55 of the velocity base (mix 0.5: 50).
    {
        EngineRig rig;
        rig.run (600, 120.0, press ({ 40, 45, 50, 55, 60, 65, 70, 75 }, 127));
        ASSERT_GT (rig.noteOns().size(), 10u);

        // 0.55 * 50 = 27.5, cut to 27. The keys are struck at 127, so the low bound cannot come
        // from a soft touch.
        for (const auto& on : rig.noteOns())
            EXPECT_LE (on.velocity, (int) (0.55f * 50.0f));
    }

    // With decay below 0.999 a held lane gets softer until it falls silent.
    {
        EngineRig rig;
        rig.set ("raindropDecay", 0.2f); // time constant 1.36 s
        rig.run (1000, 120.0, press ({ 60 }));
        const auto ons = rig.noteOns();
        ASSERT_GT (ons.size(), 4u);
        EXPECT_LT (ons.back().velocity, ons.front().velocity / 2);
        // 1000 * 512 - 48000 = 464000: nothing may be struck in the last second. Lane 0's figure
        // pauses for 3 steps at most, 18000 samples at this tempo, so a whole second without a
        // strike is real silence and not a rest.
        EXPECT_LT (ons.back().time, 1000 * blockSize - 48000);
    }
}

//==============================================================================
// Particles

TEST (RaindropEngine, ASingleKeyPlaysItsDripSequence)
{
    const auto render = [] (int seed, std::int64_t systemSeed) {
        auto rig = std::make_unique<EngineRig> (systemSeed);
        rig->set ("raindropMode", 1.0f);
        rig->set ("raindropSeed", (float) seed);
        rig->run (1200, 120.0, press ({ 60 }, 100, 47));
        return rig;
    };

    // The sequence comes from the seed and the key, not from the random source.
    for (const int seed : { 0, 42 })
    {
        const auto a = render (seed, 1), b = render (seed, 2);
        const auto ons = a->noteOns(), again = b->noteOns();
        ASSERT_EQ (ons.size(), again.size());

        for (size_t c = 0; c < ons.size(); ++c)
        {
            EXPECT_EQ (ons[c].note, again[c].note);
            EXPECT_EQ (ons[c].velocity, again[c].velocity);
            EXPECT_EQ (ons[c].time, again[c].time);
            // Just the side is compared, while note, velocity and time have to match exactly: the
            // precise pan may differ between the two random states.
            EXPECT_EQ (ons[c].pan > 0.0f, again[c].pan > 0.0f);
        }
    }

    // Seed 0 on middle C: six drops (with another seed two drops on one pitch may fall within the
    // retrigger guard's quarter second, and the second is then not struck).
    const auto rig = render (0, 3);
    const auto ons = rig->noteOns();
    ASSERT_EQ (ons.size(), 6u);

    const int sides[] = { -1, 1, 1, -1, -1, 1 };
    const double gaps[] = { 0.2047, 1.6343, 0.8457, 1.1369, 0.5831 };

    for (size_t c = 0; c < 6; ++c)
    {
        // A drop plays the key itself or the octave above it.
        EXPECT_TRUE (ons[c].note == 60 || ons[c].note == 72) << ons[c].note;
        EXPECT_LE (ons[c].velocity, 70);
        EXPECT_EQ (ons[c].pan > 0.0f ? 1 : -1, sides[c]) << c;
    }

    EXPECT_EQ (ons[3].note, 60); // the fourth drop never leaps

    // The gaps keep the table's proportions (the lane's rate factor scales them all).
    const double first = (double) (ons[1].time - ons[0].time);

    // Each gap is divided by the first, which cancels the unknown rate factor. The second gap, for
    // example, must be 1.6343 / 0.2047, about 8 times the first, to within 2 percent.
    for (size_t c = 1; c < 5; ++c)
        EXPECT_NEAR ((double) (ons[c + 1].time - ons[c].time) / first, gaps[c] / gaps[0], 0.02 * gaps[c] / gaps[0]) << c;

    // Drops ring for 2.2 to 4 seconds, 105600 to 192000 samples. With two pitches to choose from,
    // a drop is easily struck again before its end, which gives -1.
    for (const auto d : rig->durations())
        EXPECT_TRUE (d == -1 || (d >= (std::int64_t) (2.2 * rate) && d <= (std::int64_t) (4.0 * rate))) << d;
}

TEST (RaindropEngine, MelodicLanesStayWithinTheirLoudnessAndLength)
{
    EngineRig rig;
    rig.set ("raindropMode", 1.0f);
    rig.set ("raindropDensity", 1.0f);
    rig.set ("raindropMelody", 1.0f);
    rig.set ("raindropEvolve", 1.0f);
    rig.set ("raindropMix", 1.0f);
    rig.run (3000, 120.0, press ({ 36, 43, 48, 55, 60, 64, 67, 71 }, 127));

    const auto ons = rig.noteOns();
    // Runs parallel to the note-ons, so index i below means the same note in both lists.
    const auto lengths = rig.durations();
    ASSERT_GT (ons.size(), 100u);
    int clusterNotes = 0;

    for (size_t i = 0; i < ons.size(); ++i)
    {
        EXPECT_GE (ons[i].note, RaindropEngine::lowestNote);
        EXPECT_LE (ons[i].note, RaindropEngine::highestNote);

        // Cluster notes last 0.6 s here; every other melodic note at least 1.5 s.
        if (lengths[i] >= 0 && lengths[i] < (std::int64_t) (1.5 * rate))
        {
            ++clusterNotes;
            EXPECT_EQ (lengths[i], (std::int64_t) (0.6 * rate));

            EXPECT_GE (ons[i].velocity, 15);
            EXPECT_LE (ons[i].velocity, 95);
        }
        else
        {
            EXPECT_LE (ons[i].velocity, 70);
        }
    }

    // Without this the checks on cluster notes could pass by not being reached at all.
    EXPECT_GT (clusterNotes, 0);
}

TEST (RaindropEngine, IntervalTableRowsAreDistributionsThatLeapBack)
{
    const auto& table = RaindropEngine::melodyIntervalTable();
    // Steps from -24 to 24 semitones are shifted by 24 to index a table of 49 by 49: the row is
    // the step just taken, the column the step that follows.
    const auto at = [&table] (int previous, int step) { return table[(size_t) (previous + 24)][(size_t) (step + 24)]; };

    for (int previous = -24; previous <= 24; ++previous)
    {
        double sum = 0.0;
        int largest = 0;

        for (int step = -24; step <= 24; ++step)
        {
            sum += at (previous, step);
            // The search starts from the unison and moves on a strictly greater value, so a tie
            // keeps the step found earlier.
            largest = at (previous, step) > at (previous, largest) ? step : largest;
        }

        EXPECT_NEAR (sum, 1.0, 1.0e-5) << previous;
        // The likeliest step is a unison, a second or an octave (or two).
        EXPECT_TRUE (std::abs (largest) <= 2 || std::abs (largest) == 12 || std::abs (largest) == 24) << previous;
    }

    // The given rows, digit for digit, and the leaps back at the far ends.
    // (The given rows sum to 1 within a few ten-thousandths; normalising moves them that little.)
    EXPECT_NEAR (at (0, 0), 0.1497f, 1.0e-4f);
    EXPECT_NEAR (at (2, -2), 0.1532f, 1.0e-4f);
    EXPECT_NEAR (at (12, -24), 0.1285f, 1.0e-4f);
    EXPECT_NEAR (at (24, -24), 0.24f, 1.0e-6f);
    EXPECT_NEAR (at (-24, 24), 0.42f, 1.0e-6f);

    // After a large leap the way back is likelier than going on.
    for (const int leap : { 7, 12, 19, 24 })
    {
        // Compares octave steps against the leap with octave steps along it, and the next line
        // mirrors this for leaps downwards. A table that favoured going on would drive melodies to
        // the ends of the range.
        EXPECT_GT (at (leap, -12) + at (leap, -24), at (leap, 12) + at (leap, 24)) << leap;
        EXPECT_GT (at (-leap, 12) + at (-leap, 24), at (-leap, -12) + at (-leap, -24)) << -leap;
    }
}
