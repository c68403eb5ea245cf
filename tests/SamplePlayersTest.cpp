/*
 * Tests how sample sets pass from a loader to the audio side and how the players choose, mix and
 * end the samples in them. A set is published, adopted between blocks and then used by triggers
 * and rendering; the set it replaces is kept aside until the publisher frees it. Most sources are
 * constants, so an output value tells which sample sounded and at what gain. Slots keep their
 * state from one render call to the next, so the order of triggers and renders within a test
 * matters.
 */
#include <gtest/gtest.h>

#include "sampler/FeltPlayer.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/MovementLoopHolder.h"
#include "sampler/PublishedSet.h"
#include "sampler/ReleaseSamplePlayer.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;

    /** A buffer whose channel c, frame i holds fill (c, i). */
    juce::AudioBuffer<float> makeBuffer (int channels, int frames, const std::function<float (int, int)>& fill)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, fill (c, i));

        return buffer;
    }

    juce::AudioBuffer<float> constant (int channels, int frames, float value)
    {
        return makeBuffer (channels, frames, [value] (int, int) { return value; });
    }

    // The default of 4000 frames lasts about 83 ms at 48 kHz, longer than seven blocks of 512. A
    // noise is therefore still playing in the block after the one that started it.
    NoiseSample noise (float value, int frames = 4000, int channels = 1, double sourceRate = rate)
    {
        return { constant (channels, frames, value), sourceRate };
    }

    /** Three register lists holding `counts` samples each, every one a distinct constant. */
    NoiseList noiseList (std::array<int, 3> counts)
    {
        // The first samples of low, mid and high hold 0.01, 0.11 and 0.21, and later ones go up by
        // 0.01. The values stay distinct as long as a register has at most ten samples.
        NoiseList list (3);

        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < counts[(size_t) r]; ++k)
                list[(size_t) r].push_back (noise (0.01f * (float) (r * 10 + k + 1)));

        return list;
    }

    juce::AudioBuffer<float> render (std::function<void (juce::AudioBuffer<float>&)> renderInto, int frames = 512, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, frames);
        // A new AudioBuffer has undefined content, so it is cleared before anything is mixed into
        // it or silence is checked.
        out.clear();
        renderInto (out);
        return out;
    }

    // Plays both roles in turn on the calling thread: the loader publishes, then the audio side
    // adopts. Pointers taken from the player's former set should not be used after this.
    template <typename Player, typename Set>
    void publishAndAdopt (Player& player, std::unique_ptr<Set> set)
    {
        player.publish (std::move (set));
        player.adoptPending();
    }

    /** Counts live instances, so frees can be checked. */
    struct Tracked
    {
        // Shared by the tests of this file, so each of them has to end with 0 for the next one's
        // counts to hold.
        static inline std::atomic<int> alive { 0 };
        int id = 0;
        explicit Tracked (int i) : id (i) { ++alive; }
        // The id is overwritten on destruction, so that a reader still holding a freed set has a
        // chance to notice it as an id below 1.
        ~Tracked() { --alive; id = -1; }
    };
}

//==============================================================================
// Publication: pending pointer and four retired slots

TEST (PublishedSet, AdoptsOnlyWhileARetiredSlotIsFreeAndNeverFreesOnTheAudioSide)
{
    {
        // Lives in an inner scope so that its destructor has run before the last count of live
        // instances.
        PublishedSet<Tracked> sets;
        int resets = 0;
        auto reset = [&] { ++resets; };

        // Fill every retired slot by offering without the publisher's cleanup.
        for (int id = 1; id <= 5; ++id)
        {
            sets.offer (std::make_unique<Tracked> (id));
            EXPECT_TRUE (sets.adopt (reset));
            EXPECT_EQ (sets.get()->id, id);
        }

        // The first adoption had no set to replace. The other four retired sets 1 to 4, which
        // fills the slots while 5 is in use.
        EXPECT_EQ (sets.numRetired(), 4);
        EXPECT_EQ (Tracked::alive.load(), 5); // nothing was freed by adoption

        sets.offer (std::make_unique<Tracked> (6));
        EXPECT_FALSE (sets.adopt (reset)); // all retired slots taken: the set waits
        EXPECT_EQ (sets.get()->id, 5);
        EXPECT_TRUE (sets.hasPending());
        // The refused adoption must not run the reset, since the player would then go silent
        // although its set had not changed.
        EXPECT_EQ (resets, 5);

        sets.releaseRetired(); // the publisher's next step
        // Sets 1 to 4 are freed. Set 5, in use, and set 6, still pending, remain.
        EXPECT_EQ (Tracked::alive.load(), 2);
        EXPECT_TRUE (sets.adopt (reset));
        EXPECT_EQ (sets.get()->id, 6);
        // Set 5 was retired by this adoption and again waits for the publisher.
        EXPECT_EQ (sets.numRetired(), 1);
    }

    EXPECT_EQ (Tracked::alive.load(), 0); // the owner frees current, pending and retired sets
}

TEST (PublishedSet, PublishFreesRetiredSetsAndReplacesANeverTakenPendingSet)
{
    {
        PublishedSet<Tracked> sets;
        auto noReset = [] {};

        sets.publish (std::make_unique<Tracked> (1));
        sets.publish (std::make_unique<Tracked> (2)); // 1 was never adopted
        // The second publish found set 1 still pending and freed it at once. No retired slot is
        // needed for a set the audio side never held.
        EXPECT_EQ (Tracked::alive.load(), 1);
        EXPECT_TRUE (sets.adopt (noReset));
        EXPECT_EQ (sets.get()->id, 2);

        sets.publish (std::make_unique<Tracked> (3));
        EXPECT_TRUE (sets.adopt (noReset));
        EXPECT_EQ (sets.numRetired(), 1); // 2 waits for the publisher

        // A null set must not be taken for a new one: it would replace the set in use with
        // nothing.
        sets.publish (nullptr); // nothing new: retired sets go, the current one stays
        EXPECT_EQ (sets.numRetired(), 0);
        EXPECT_EQ (sets.get()->id, 3);
        EXPECT_FALSE (sets.adopt (noReset));
        EXPECT_EQ (Tracked::alive.load(), 1);

        sets.publish (std::make_unique<Tracked> (4)); // left pending at destruction
    }

    EXPECT_EQ (Tracked::alive.load(), 0);
}

TEST (PublishedSet, LoaderAndAudioThreadsHandOverWithoutLossOrEarlyFree)
{
    {
        PublishedSet<Tracked> sets;
        std::atomic<bool> done { false };
        std::atomic<int> bad { 0 };

        // Stands in for the audio callback: it adopts and reads without waiting for the loader. It
        // needn't see every id, because a pending set may be replaced before it is taken.
        std::thread audio ([&]
        {
            int lastSeen = 0;

            while (! done.load())
            {
                sets.adopt ([] {});

                // Null until the first adoption succeeds, since the thread may start before
                // anything has been published.
                if (auto* current = sets.get())
                {
                    // The set in use is never freed underneath us and only moves forward.
                    if (current->id < lastSeen || current->id <= 0)
                        ++bad;

                    lastSeen = current->id;
                }
            }
        });

        for (int id = 1; id <= 3000; ++id)
            sets.publish (std::make_unique<Tracked> (id));

        done = true;
        // The thread has to end before the holder leaves its scope, since it keeps reading sets
        // from it.
        audio.join();
        EXPECT_EQ (bad.load(), 0);
    }

    EXPECT_EQ (Tracked::alive.load(), 0);
}

//==============================================================================
// Mechanical noises

TEST (MechanicalNoisePlayer, ChoosesRegisterAndVelocityEntry)
{
    // What is triggered and where the sample is expected: reg is 0 for low, 1 for mid and 2 for
    // high, and entry is the place in that register's list. Both are −1 when nothing may play.
    struct Case { const char* what; std::array<int, 3> counts; NoiseKind kind; int note; float velocity; int reg; int entry; };

    // The expected entries follow from five velocity steps, capped at the last file: 0.5 × 5 = 2.5
    // gives entry 2, or entry 1 where just two files exist. The cap is applied after the fallback
    // to mid, so it depends on the register that is actually used.
    const Case cases[] = {
        { "v 0.5 on note 60 plays the third mid file", { 3, 4, 3 }, NoiseKind::hammer, 60, 0.5f, 1, 2 },
        { "fewer files: the last one",                 { 3, 2, 3 }, NoiseKind::hammer, 60, 0.5f, 1, 1 },
        { "note 30 plays from low",                    { 5, 4, 3 }, NoiseKind::hammer, 30, 0.1f, 0, 0 },
        { "empty low falls back to mid",               { 0, 4, 3 }, NoiseKind::hammer, 30, 0.3f, 1, 1 },
        { "note 72 is high",                           { 3, 4, 5 }, NoiseKind::keyDown, 72, 0.9f, 2, 4 },
        { "empty high falls back to mid",              { 3, 4, 0 }, NoiseKind::keyUp, 100, 0.7f, 1, 3 },
        { "empty low and mid play nothing",            { 0, 0, 3 }, NoiseKind::hammer, 30, 0.5f, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MechanicalNoisePlayer player;
        player.prepare (rate);

        auto set = std::make_unique<MechanicalNoiseSet>();
        set->hammer = noiseList (c.counts);
        set->keyDown = noiseList (c.counts);
        set->keyUp = noiseList (c.counts);
        set->loaded = true;
        publishAndAdopt (player, std::move (set));

        player.trigger (c.kind, c.note, c.velocity, 1.0f);

        const auto* current = player.getCurrentSet();
        const NoiseList& list = c.kind == NoiseKind::hammer ? current->hammer : c.kind == NoiseKind::keyDown ? current->keyDown : current->keyUp;
        // The player is new in every case, so its first trigger takes slot 0.
        const auto& slot = player.getSlot (0);

        if (c.reg < 0)
        {
            EXPECT_FALSE (slot.active);
            continue;
        }

        ASSERT_TRUE (slot.active);
        EXPECT_EQ (slot.sample, &list[(size_t) c.reg][(size_t) c.entry]);
        // Key noises are much quieter than the hammer: velocity 0.9 gives a gain of 0.9 × 0.15 =
        // 0.135 for a key going down.
        EXPECT_FLOAT_EQ (slot.gain, c.velocity * (c.kind == NoiseKind::hammer ? 1.0f : 0.15f));
    }
}

TEST (MechanicalNoisePlayer, StartsAtTheEventOffsetAndCarriesLongDelaysOver)
{
    MechanicalNoisePlayer player;
    player.prepare (rate);
    auto set = std::make_unique<MechanicalNoiseSet>();
    set->hammer = noiseList ({ 1, 1, 1 });
    publishAndAdopt (player, std::move (set));

    player.setStartOffset (100);
    player.trigger (NoiseKind::hammer, 64, 1.0f, 1.0f); // v 1: no low-pass, plain level
    // Lies beyond the 512 frames of the first block. The rest of the delay has to be carried over,
    // not cut off or started afresh.
    player.setStartOffset (600);
    player.trigger (NoiseKind::hammer, 64, 1.0f, 1.0f);

    auto block1 = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_EQ (block1.getMagnitude (0, 100), 0.0f);
    EXPECT_GT (block1.getSample (0, 100), 0.0f);
    // The level of a single noise, panning included, measured while the second is still waiting.
    // The next block is compared with it.
    const float one = block1.getSample (0, 200);

    auto block2 = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_FLOAT_EQ (block2.getSample (0, 87), one);        // the second starts at 600 - 512 = 88
    // The first noise is at its frame 500 here and still has samples left, so the two equal
    // constants add up.
    EXPECT_FLOAT_EQ (block2.getSample (0, 88), 2.0f * one);
}

TEST (MechanicalNoisePlayer, PansMonoByKeyAndLeavesStereoUnpanned)
{
    // The lowest and the highest piano key, the two ends of the pan range: (21 − 21) / 87 = 0 is
    // fully left and (108 − 21) / 87 = 1 fully right.
    for (const int note : { 21, 108 })
    {
        MechanicalNoisePlayer player;
        player.prepare (rate);
        auto set = std::make_unique<MechanicalNoiseSet>();
        set->hammer = noiseList ({ 1, 1, 1 });
        publishAndAdopt (player, std::move (set));

        player.trigger (NoiseKind::hammer, note, 1.0f, 0.5f);
        auto out = render ([&] (auto& b) { player.renderBlock (b); });
        const float expected = 0.5f * (note < 48 ? 0.01f : 0.21f); // level x velocity x the low or high constant

        // The other channel is compared with a small tolerance, because the cosine of a rounded
        // right angle is not exactly 0.
        EXPECT_NEAR (out.getSample (note == 21 ? 0 : 1, 10), expected, 1e-6f);
        EXPECT_NEAR (out.getSample (note == 21 ? 1 : 0, 10), 0.0f, 1e-8f);
    }

    MechanicalNoisePlayer player;
    player.prepare (rate);
    auto set = std::make_unique<MechanicalNoiseSet>();
    set->hammer.resize (3);
    set->hammer[0].push_back ({ makeBuffer (2, 1000, [] (int c, int) { return c == 0 ? 0.2f : 0.4f; }), rate });
    publishAndAdopt (player, std::move (set));

    player.trigger (NoiseKind::hammer, 21, 1.0f, 1.0f);
    auto out = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.2f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.4f);

    // On a mono output only the first channel plays, unpanned.
    player.trigger (NoiseKind::hammer, 21, 1.0f, 1.0f);
    auto mono = render ([&] (auto& b) { player.renderBlock (b); }, 64, 1);
    // The earlier noise has 1000 frames and has played 512, so it still sounds and adds its own
    // 0.2.
    EXPECT_FLOAT_EQ (mono.getSample (0, 10), 0.2f + 0.2f);
}

TEST (MechanicalNoisePlayer, ResamplesByRateAndLowPassesSoftNotes)
{
    MechanicalNoisePlayer player;
    player.prepare (rate);
    auto set = std::make_unique<MechanicalNoiseSet>();
    set->hammer.resize (3);
    // A 96 kHz ramp played at 48 kHz: two source frames per output frame.
    set->hammer[1].push_back ({ makeBuffer (1, 100, [] (int, int i) { return 0.001f * (float) i; }), 96000.0 });
    publishAndAdopt (player, std::move (set));

    player.trigger (NoiseKind::hammer, 60, 1.0f, 1.0f);
    EXPECT_DOUBLE_EQ (player.getSlot (0).step, 2.0);
    auto out = render ([&] (auto& b) { player.renderBlock (b); });
    // The equal-power left gain of note 60: 39/87 of a quarter turn, or about 0.76.
    const float pan = std::cos ((60.0f - 21.0f) / 87.0f * juce::MathConstants<float>::halfPi);

    // Output frame n reads source frame 2n of the ramp, hence 0.002 × n. The check stops at n =
    // 48, source frame 96, and leaves out the frame next to the end.
    for (int n = 0; n < 49; ++n)
        ASSERT_NEAR (out.getSample (0, n), pan * 0.002f * (float) n, 1e-6f) << n;

    EXPECT_EQ (out.getMagnitude (0, 50, 462), 0.0f); // stopped at the last frame
    EXPECT_FALSE (player.getSlot (0).active);

    // A file whose reader reported no rate plays at the output rate instead of standing still.
    auto rateless = std::make_unique<MechanicalNoiseSet>();
    rateless->hammer = noiseList ({ 0, 1, 0 });
    rateless->hammer[1][0].sampleRate = 0.0;
    publishAndAdopt (player, std::move (rateless));
    player.trigger (NoiseKind::hammer, 60, 1.0f, 1.0f);
    EXPECT_DOUBLE_EQ (player.getSlot (0).step, 1.0);

    // Eight blocks make 4096 frames, enough for the 4000 of the sample to run out and free slot 0
    // for the trigger below.
    for (int k = 0; k < 8; ++k)
        render ([&] (auto& b) { player.renderBlock (b); });

    EXPECT_FALSE (player.getSlot (0).active);

    player.trigger (NoiseKind::hammer, 60, 0.5f, 1.0f);
    // The one-pole coefficient for a cutoff of 4900 Hz at velocity 0.5, about 0.47 at 48 kHz.
    const float expected = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 4900.0 / rate));
    EXPECT_NEAR (player.getSlot (0).smoothing, expected, 1e-6f);
}

TEST (MechanicalNoisePlayer, NinthNoiseStealsTheFurthestPlayed)
{
    MechanicalNoisePlayer player;
    player.prepare (rate);
    auto set = std::make_unique<MechanicalNoiseSet>();
    set->hammer = noiseList ({ 0, 5, 0 });
    publishAndAdopt (player, std::move (set));

    // Fills the eight slots ten frames apart. At the end slot 0 has played 80 frames and slot 7
    // just 10, all from the same file.
    for (int k = 0; k < 8; ++k)
    {
        player.trigger (NoiseKind::hammer, 60, 0.1f, 1.0f);
        render ([&] (auto& b) { player.renderBlock (b); }, 10);
    }

    player.trigger (NoiseKind::hammer, 60, 0.9f, 1.0f); // a different file: entry 4
    const auto& stolen = player.getSlot (0);              // the first started has played longest
    EXPECT_EQ (stolen.sample, &player.getCurrentSet()->hammer[1][4]);
    // The stolen slot starts its new sample from the beginning and does not go on from the old
    // position.
    EXPECT_EQ (stolen.position, 0.0);

    for (int k = 1; k < 8; ++k)
        EXPECT_EQ (player.getSlot (k).sample, &player.getCurrentSet()->hammer[1][0]);
}

TEST (MechanicalNoisePlayer, PedalNoisesCycleTheirListsAcrossSets)
{
    MechanicalNoisePlayer player;
    player.prepare (rate);

    auto makeSet = []
    {
        auto set = std::make_unique<MechanicalNoiseSet>();
        set->pedal = noiseList ({ 0, 3, 0 });
        set->pedalUp = noiseList ({ 0, 2, 0 });
        return set;
    };

    publishAndAdopt (player, makeSet());
    // Three files in a cycle, so the fourth pedal press returns to the first. Nothing is rendered
    // in between, so the four noises stay in slots 0 to 3.
    const int down[] = { 0, 1, 2, 0 };

    for (int k = 0; k < 4; ++k)
    {
        player.triggerPedalDownNoise (1.0f);
        EXPECT_EQ (player.getSlot (k).sample, &player.getCurrentSet()->pedal[1][(size_t) down[k]]);
        EXPECT_FLOAT_EQ (player.getSlot (k).gain, 0.096f);
    }

    player.triggerPedalNoise (1.0f);
    // The pedal going up has a list and a counter of its own: it starts at its first file although
    // the down list has moved on.
    EXPECT_EQ (player.getSlot (4).sample, &player.getCurrentSet()->pedalUp[1][0]);
    EXPECT_FLOAT_EQ (player.getSlot (4).gain, 0.7f * 0.096f);
    // Pedal noises belong to no key and are placed in the middle, where equal-power panning gives
    // the square root of one half.
    EXPECT_FLOAT_EQ (player.getSlot (4).gainLeft, 0.70710677f);

    publishAndAdopt (player, makeSet()); // a new set keeps both positions
    EXPECT_FALSE (player.getSlot (0).active);
    player.triggerPedalDownNoise (1.0f);
    // Four presses played files 0, 1, 2 and 0, so file 1 comes next. A counter reset by the new
    // set would give file 0 again.
    EXPECT_EQ (player.getSlot (0).sample, &player.getCurrentSet()->pedal[1][1]);
    player.triggerPedalNoise (1.0f);
    EXPECT_EQ (player.getSlot (1).sample, &player.getCurrentSet()->pedalUp[1][1]);
}

TEST (MechanicalNoisePlayer, NewSetWaitsForAFreeRetiredSlotWhileTheOldOnePlays)
{
    MechanicalNoisePlayer player;
    player.prepare (rate);

    auto makeSet = [] { auto set = std::make_unique<MechanicalNoiseSet>(); set->hammer = noiseList ({ 1, 1, 1 }); return set; };

    // Offering without publishing leaves replaced sets unfreed, so five adoptions fill the four
    // retired slots.
    for (int k = 0; k < 5; ++k)
    {
        player.publication().offer (makeSet());
        player.adoptPending();
    }

    player.trigger (NoiseKind::hammer, 60, 1.0f, 1.0f);
    const auto* playing = player.getCurrentSet();
    player.publication().offer (makeSet());
    player.adoptPending();
    EXPECT_EQ (player.getCurrentSet(), playing);
    EXPECT_TRUE (player.getSlot (0).active); // keeps playing

    // Also replaces the set offered above, which is still pending.
    player.publish (makeSet()); // frees the retired sets
    player.adoptPending();
    // The former set has just been retired and not freed, so the new one can't have been given the
    // same address and the comparison means something.
    EXPECT_NE (player.getCurrentSet(), playing);
    EXPECT_FALSE (player.getSlot (0).active); // adoption silences the old set's slots
    // The pointer is cleared along with the slot, since the set it pointed into may be freed by
    // the publisher's next step.
    EXPECT_EQ (player.getSlot (0).sample, nullptr);
}

//==============================================================================
// Felt layer

TEST (FeltPlayer, PickBandPrefersMidAndSearchesDownThenUp)
{
    // The filled lists as register and band, the band asked for, and the register and band
    // expected back, −1 where no list exists.
    struct Case { const char* what; std::vector<std::pair<int, int>> filled; int band; int reg; int foundBand; };

    // The register is decided before the band: in the last but one case low wins with band 4
    // although high has exactly band 2. Within a register the search goes down from the requested
    // band first: band 0 is taken before band 4 when 2 is empty.
    const Case cases[] = {
        { "exact mid band",               { { 1, 2 }, { 0, 2 } }, 2, 1, 2 },
        { "mid searched downward first",  { { 1, 0 }, { 1, 4 } }, 2, 1, 0 },
        { "then upward",                  { { 1, 4 } },           2, 1, 4 },
        { "only low files",               { { 0, 3 } },           1, 0, 3 },
        { "high only after low",          { { 2, 2 }, { 0, 4 } }, 2, 0, 4 },
        { "empty set",                    {},                     2, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FeltSampleSet set;

        for (auto [reg, band] : c.filled)
            set.lists[(size_t) reg][(size_t) band].push_back ({ constant (1, 100, 0.1f), rate, 60 });

        // Started at −1 so that the empty set can show that nothing was written as a find.
        int reg = -1, band = -1;
        const auto* list = pickFeltBand (&set, c.band, reg, band);
        EXPECT_EQ (list != nullptr, c.reg >= 0);
        EXPECT_EQ (reg, c.reg);
        EXPECT_EQ (band, c.foundBand);
    }

    int reg = -1, band = -1;
    EXPECT_EQ (pickFeltBand (nullptr, 2, reg, band), nullptr);
}

TEST (FeltPlayer, RoundRobinCountersAndRandomState)
{
    FeltPlayer player;
    // The counter goes up before it is used: (0 + 1) mod 3 = 1, then 2, then 0.
    EXPECT_EQ (player.nextIndex (1, 2, 3), 1); // first use of a longer list gives 1
    EXPECT_EQ (player.nextIndex (1, 2, 3), 2);
    EXPECT_EQ (player.nextIndex (1, 2, 3), 0);
    EXPECT_EQ (player.nextIndex (0, 2, 3), 1); // each list counts on its own
    EXPECT_EQ (player.nextIndex (2, 4, 1), 0);
    // An empty list has to give 0 without a division by its length.
    EXPECT_EQ (player.nextIndex (2, 4, 0), 0);

    // One step of the generator from its starting state 22222, with unsigned overflow wrapping at
    // 32 bits. The index calls above must not have advanced it.
    EXPECT_EQ (player.nextRandom(), 22222u * 1664525u + 1013904223u);
}

TEST (FeltPlayer, PlaysWithFadeInAndShelfAndFadesOnRelease)
{
    FeltPlayer player;
    player.prepare (rate);
    auto set = std::make_unique<FeltSampleSet>();
    // Ten seconds long, so that the release further down ends by its level and not because the
    // sample runs out.
    set->lists[1][2].push_back ({ constant (1, 480000, 0.5f), rate, 60 });
    set->lists[1][3].push_back ({ makeBuffer (2, 48000, [] (int c, int) { return c == 0 ? 0.1f : 0.3f; }), rate, 60 });
    publishAndAdopt (player, std::move (set));
    // These references point into the adopted set and hold as long as no other set replaces it,
    // which this test never does.
    const auto& mono = player.getCurrentSet()->lists[1][2][0];
    const auto& stereo = player.getCurrentSet()->lists[1][3][0];

    const uint32_t seed = player.getRandomState();
    player.setStartOffset (10);
    player.startSample (mono, 60, 0.8f, 1.0, 0.0f, 1.0f);
    // Starting a note uses exactly one random step. A second one would change the whole sequence
    // that follows.
    EXPECT_EQ (player.getRandomState(), seed * 1664525u + 1013904223u);

    const auto& slot = player.getSlot (0);
    // The length of the fade-in is drawn at random, so only its limits can be checked: 48 to 120
    // frames at 48 kHz.
    EXPECT_GE (slot.fadeInLength, 48);  // 1.0 ms
    EXPECT_LE (slot.fadeInLength, 120); // 2.5 ms
    EXPECT_EQ (slot.shelfGain, 0.0f);

    auto out = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_EQ (out.getMagnitude (0, 11), 0.0f); // delay, then the fade-in's first frame is 0
    EXPECT_GT (out.getSample (0, 11), 0.0f);
    EXPECT_LT (out.getSample (0, 11), 0.4f);
    // The longest possible fade-in ends at 10 + 120 = 130, so frame 300 has the full level, 0.5 ×
    // 0.8.
    EXPECT_FLOAT_EQ (out.getSample (0, 300), 0.4f);
    EXPECT_FLOAT_EQ (out.getSample (1, 300), 0.4f); // mono: both channels, no pan

    // Velocity 1 releases with a 0.45 s time constant and stops below 1e-5.
    player.releaseNote (61); // another note: untouched
    player.releaseNote (-1);
    // A factor of 1 per frame means the note is still held. Neither another note nor −1 may start
    // its release.
    EXPECT_EQ (slot.releaseCoefficient, 1.0f);
    player.releaseNote (60);
    EXPECT_FLOAT_EQ (slot.releaseCoefficient, (float) std::exp (-1.0 / (rate * 0.45)));

    const float before = slot.gain;
    // Renders 21600 frames, one time constant, after which the gain should have fallen to 1/e,
    // about 0.37.
    render ([&] (auto& b) { player.renderBlock (b); }, (int) (rate * 0.45));
    EXPECT_NEAR (slot.gain / before, std::exp (-1.0f), 1e-3f);

    // From 0.8 down to 1e-5 takes about 11.3 time constants, or 5.1 seconds, so ten more blocks of
    // one second are enough. The loop stops as soon as the slot is free.
    for (int k = 0; k < 10 && slot.active; ++k)
        render ([&] (auto& b) { player.renderBlock (b); }, 48000);

    EXPECT_FALSE (slot.active);
    EXPECT_LT (slot.gain, 1e-5f);

    // A stereo sample keeps its channels; a tone boost lifts only the part above 450 Hz.
    player.setStartOffset (0);
    player.startSample (stereo, 62, 1.0f, 1.0, 6.0f, 0.5f);
    const auto& s = player.getSlot (0);
    // The shelf stores the gain beyond 1: 6 dB is a factor of about 1.995, so 0.995 of the upper
    // part is added.
    EXPECT_NEAR (s.shelfGain, std::pow (10.0f, 0.3f) - 1.0f, 1e-6f);
    EXPECT_NEAR (s.shelfCoefficient, 1.0f - std::exp (-2827.4333f / 48000.0f), 1e-6f);
    out = render ([&] (auto& b) { player.renderBlock (b); }, 4000);
    EXPECT_NEAR (out.getSample (0, 3999), 0.1f, 1e-4f); // DC passes the shelf unchanged
    EXPECT_NEAR (out.getSample (1, 3999), 0.3f, 1e-4f);

    player.startSample (stereo, 62, 1.0f, 1.0, -120.0f, 0.5f);
    // Computed plainly, −120 dB would give about −0.999999. The exact −1 shows that a boost this
    // low counts as no gain at all, which removes the upper part completely.
    EXPECT_EQ (player.getSlot (1).shelfGain, -1.0f);
}

TEST (FeltPlayer, ThirteenthNoteStealsTheFurthestPlayed)
{
    FeltPlayer player;
    player.prepare (rate);
    auto set = std::make_unique<FeltSampleSet>();
    set->lists[1][2].push_back ({ constant (1, 10000, 0.1f), rate, 60 });
    set->lists[1][2].push_back ({ constant (1, 1000, 0.1f), rate, 60 });
    publishAndAdopt (player, std::move (set));
    const auto& list = player.getCurrentSet()->lists[1][2];

    // At the end slot 5 has played 140 of 1000 frames, or 14 %, and slot 0 240 of 10000, or 2.4 %.
    // A comparison of plain frame counts would steal slot 0.
    for (int k = 0; k < 12; ++k)
    {
        // Slot 5 plays the short file, so it has played the largest part though started later.
        player.startSample (list[k == 5 ? 1 : 0], 40 + k, 1.0f, 1.0, 0.0f, 0.5f);
        render ([&] (auto& b) { player.renderBlock (b); }, 20);
    }

    player.startSample (list[0], 100, 1.0f, 1.0, 0.0f, 0.5f);
    EXPECT_EQ (player.getSlot (5).note, 100);
    EXPECT_EQ (player.getSlot (0).note, 40);
}

//==============================================================================
// Release samples

namespace
{
    // Builds a release recording with up to three microphones. Channel c holds value × (c + 1),
    // which keeps left and right apart in a stereo sample, and microphones that are not present
    // keep an empty buffer.
    ReleaseSample releaseSample (int velocity, float value, std::array<bool, 3> present = { true, false, false },
                                 int frames = 4000, int channels = 1, double sourceRate = rate)
    {
        ReleaseSample sample;
        sample.velocity = velocity;
        sample.sampleRate = sourceRate;

        for (size_t m = 0; m < 3; ++m)
        {
            sample.present[m] = present[m];

            if (present[m])
                sample.mics[m] = makeBuffer (channels, frames, [value] (int c, int) { return value * (float) (c + 1); });
        }

        return sample;
    }

    constexpr std::array<float, 3> closeOnly { 1.0f, 0.0f, 0.0f };
}

TEST (ReleaseSamplePlayer, ChoosesNearestVelocityAndScalesByHeldTime)
{
    struct Case { const char* what; std::vector<int> recorded; float velocity; int expected; };

    // Velocity 0.5 becomes 63, so 40 and 86 are both 23 away and the softer one has to win. With
    // 50 and 70 the distances are 13 and 7.
    const Case cases[] = {
        { "tie of 23 keeps the softer",  { 40, 86 }, 0.5f, 40 },
        { "nearest wins",                { 50, 70 }, 0.5f, 70 },
        { "velocity 0 counts as 1",      { 1, 64 },  0.0f, 1 },
        { "single sample",               { 100 },    0.1f, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReleaseSamplePlayer player;
        player.prepare (rate);
        auto table = std::make_unique<ReleaseTable>();

        for (int v : c.recorded)
            table->notes[60].push_back (releaseSample (v, 0.1f));

        publishAndAdopt (player, std::move (table));
        player.trigger (60, closeOnly, c.velocity, 0.0f, 1.0f);
        ASSERT_TRUE (player.getSlot (0).active);
        EXPECT_EQ (player.getSlot (0).sample->velocity, c.expected);
    }

    // Seconds held and the factor expected on the level: a short note keeps it whole, a long one
    // comes down to half. At 2 seconds, 0.8 × 0.7595 gives about 0.61.
    const std::pair<float, float> held[] = { { 0.1f, 1.0f }, { 2.0f, 0.7595f }, { 10.0f, 0.5f } };

    for (auto [seconds, factor] : held)
    {
        ReleaseSamplePlayer player;
        player.prepare (rate);
        auto table = std::make_unique<ReleaseTable>();
        table->notes[60].push_back (releaseSample (64, 0.1f));
        publishAndAdopt (player, std::move (table));
        player.trigger (60, closeOnly, 0.5f, seconds, 0.8f);
        EXPECT_NEAR (player.getSlot (0).level, 0.8f * factor, 1e-5f) << seconds;
    }
}

TEST (ReleaseSamplePlayer, RendersMicsWithFadeInDelayAndRate)
{
    ReleaseSamplePlayer player;
    player.prepare (rate);
    // The fade that prevents clicks lasts 4 ms: 48000 × 0.004 = 192 frames.
    EXPECT_EQ (player.getDeclickLength(), 192);

    auto table = std::make_unique<ReleaseTable>();
    table->notes[60].push_back (releaseSample (64, 0.1f, { true, false, true }, 4000, 2)); // stereo close and room
    table->notes[61].push_back (releaseSample (64, 0.1f, { true, false, false }, 1000, 1, 96000.0));
    publishAndAdopt (player, std::move (table));

    player.setStartOffset (50);
    // One gain per microphone. The second has no recording here, so its gain of 1 must add
    // nothing.
    const std::array<float, 3> gains { 1.0f, 1.0f, 0.5f };
    player.trigger (60, gains, 0.5f, 0.0f, 1.0f);
    auto out = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_EQ (out.getMagnitude (0, 51), 0.0f); // waits 50 frames, then fades in from 0
    EXPECT_NEAR (out.getSample (0, 50 + 96), 0.15f * 0.5f, 1e-6f);  // half-way through the 4 ms ramp
    EXPECT_NEAR (out.getSample (0, 400), 0.1f + 0.05f, 1e-6f);      // close + room at half gain
    EXPECT_NEAR (out.getSample (1, 400), 0.2f + 0.1f, 1e-6f);       // their second channels

    // A 96 kHz sample advances two frames per output frame and ends with its last frame.
    player.setStartOffset (0);
    player.trigger (61, closeOnly, 0.5f, 0.0f, 1.0f);
    // The first sample has played 512 of its 4000 frames and keeps slot 0, so this one goes into
    // slot 1.
    ASSERT_TRUE (player.getSlot (1).active);
    render ([&] (auto& b) { player.renderBlock (b); }, 100);
    EXPECT_DOUBLE_EQ (player.getSlot (1).position, 200.0);
    // At two source frames per output frame, the 1000 frames last for 500. With the 100 already
    // rendered, this block goes past the end.
    render ([&] (auto& b) { player.renderBlock (b); }, 512);
    EXPECT_FALSE (player.getSlot (1).active);

    // Close-only sample with the close gain at 0: silent, but it runs to its end.
    ReleaseSamplePlayer muted;
    muted.prepare (rate);
    auto closeTable = std::make_unique<ReleaseTable>();
    closeTable->notes[60].push_back (releaseSample (64, 0.1f, { true, false, false }, 1000));
    publishAndAdopt (muted, std::move (closeTable));
    // The other two gains are open but have no recording behind them. The slot still has to
    // advance, or a muted sample would hold it forever.
    muted.trigger (60, std::array<float, 3> { 0.0f, 1.0f, 1.0f }, 0.5f, 0.0f, 1.0f);
    out = render ([&] (auto& b) { muted.renderBlock (b); }, 2048);
    EXPECT_EQ (out.getMagnitude (0, 2048), 0.0f);
    EXPECT_FALSE (muted.getSlot (0).active);
}

TEST (ReleaseSamplePlayer, StolenSlotFadesItsOldSoundOutWhileTheNewFadesIn)
{
    ReleaseSamplePlayer player;
    player.prepare (44100.0);
    // 44100 × 0.004 is 176.4, which is cut to whole frames.
    EXPECT_EQ (player.getDeclickLength(), 176);
    player.prepare (rate);

    auto table = std::make_unique<ReleaseTable>();
    table->notes[60].push_back (releaseSample (64, 0.1f, { true, false, false }, 100000));
    table->notes[62].push_back (releaseSample (64, 0.1f, { true, false, false }, 10000));
    publishAndAdopt (player, std::move (table));

    // In the end slot 3 has played 6300 of 10000 frames, or 63 %, and slot 0 7200 of 100000, about
    // 7 %. The share played decides, so slot 3 is the one to be stolen.
    for (int k = 0; k < 24; ++k)
    {
        // Slot 3 holds the short sample and so has played the largest part of its length.
        player.trigger (k == 3 ? 62 : 60, closeOnly, 0.5f, 0.0f, 1.0f);
        render ([&] (auto& b) { player.renderBlock (b); }, 300);
    }

    // The last output of the old sound, which the tail starts from after the steal. It is copied
    // here because the next trigger and render change the slot.
    const float lastOfSlot3 = player.getSlot (3).lastLeft;
    EXPECT_NEAR (lastOfSlot3, 0.1f, 1e-6f);

    player.trigger (60, closeOnly, 0.5f, 0.0f, 1.0f);
    const auto& stolen = player.getSlot (3);
    EXPECT_EQ (stolen.position, 0.0);
    EXPECT_EQ (stolen.tailCount, 192);

    // Render only slot 3's contribution: every other slot sounds a steady 0.1.
    auto out = render ([&] (auto& b) { player.renderBlock (b); }, 192);
    // Even the slot started last has played 300 frames, past its 192-frame fade-in, so the other
    // 23 are steady and can be subtracted.
    const float others = 23 * 0.1f;
    EXPECT_NEAR (out.getSample (0, 0) - others, lastOfSlot3, 1e-5f);                  // all tail, no new yet
    // Half-way through the 192 frames the new sound has risen to 0.05 and the tail has fallen to
    // 0.05. Together they keep the level at 0.1, so the steal makes no jump.
    EXPECT_NEAR (out.getSample (0, 96) - others, 0.1f * 0.5f + lastOfSlot3 * 0.5f, 1e-5f);
    EXPECT_EQ (stolen.tailCount, 0);

    player.prepare (0.0);
    // A rate of 0 falls back to 48000, while the fade is held at one frame or more so that it
    // never has length 0.
    EXPECT_EQ (player.getDeclickLength(), 1);
    EXPECT_EQ (player.getSampleRate(), 48000.0);
}

//==============================================================================
// Movement loops

namespace
{
    // The low, mid and high loops hold 0.1, 0.2 and 0.3, so the output shows which layer sounds.
    // Layers that are not loaded keep an empty buffer.
    std::unique_ptr<MovementLoopSet> movementSet (std::array<bool, 3> loaded, int frames = 48000, double sourceRate = rate)
    {
        auto set = std::make_unique<MovementLoopSet>();
        set->sampleRate = sourceRate;

        for (size_t l = 0; l < 3; ++l)
        {
            if (! loaded[l])
                continue;

            set->loaded[l] = true;
            set->buffers[l] = constant (1, frames, 0.1f * (float) (l + 1));
        }

        return set;
    }
}

TEST (MovementLoopHolder, PlayedNotesLiftTheLevelWhichThenFallsAway)
{
    MovementLoopHolder holder;
    holder.prepare (rate);
    // Adopting with nothing published must leave the holder without a set, not fail.
    holder.adoptPending();

    // No set yet: nothing at all.
    auto out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, true); });
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    holder.publish (movementSet ({ true, true, false }));
    holder.adoptPending();

    // A raindrop-only block does not count as played.
    out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); });
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    // The excitation has to stay at 0, or the loop would be heard in a later block without any
    // note having been played.
    EXPECT_EQ (holder.getExcitation(), 0.0f);

    out = render ([&] (auto& b) { holder.renderBlock (b, true, 0.5f, 1, true); });
    // The share of the way to its target that the level covers in one frame, with a time constant
    // of 0.15 s: about 0.00014. The very first frame already carries this step.
    const float rise = (float) (1.0 - std::exp (-1.0 / (rate * 0.15)));
    EXPECT_NEAR (out.getSample (0, 0), 0.2f * rise * 0.5f, 1e-7f); // mid loop x level x volume
    EXPECT_FLOAT_EQ (out.getSample (1, 0), out.getSample (0, 0));   // mono loop on both channels
    EXPECT_GT (holder.getLevel(), 0.0f);

    // Rising over 150 ms, then falling back once the excitation decays.
    for (int k = 0; k < 30; ++k)
        render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); });

    // Thirty further blocks are 0.32 s, about two time constants of the rise, so the level has
    // passed one half although no further note was played.
    const float peak = holder.getLevel();
    EXPECT_GT (peak, 0.5f);

    // These 1500 blocks last 16 seconds, long enough for both the excitation and the level that
    // follows it to die away.
    for (int k = 0; k < 1500; ++k)
        render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); });

    EXPECT_LT (holder.getLevel(), 0.01f * peak);

    // Movement off: a played note still excites, but the level falls away.
    MovementLoopHolder off;
    off.prepare (rate);
    off.publish (movementSet ({ true, true, true }));
    off.adoptPending();
    // A block with movement on comes first, because the level needs some height before its fall
    // can be seen.
    render ([&] (auto& b) { off.renderBlock (b, true, 1.0f, 1, true); });
    out = render ([&] (auto& b) { off.renderBlock (b, false, 1.0f, 1, true); });
    EXPECT_EQ (off.getExcitation() > 0.9f, true);
    EXPECT_LT (std::abs (out.getSample (0, 511)), std::abs (out.getSample (0, 0)));
}

TEST (MovementLoopHolder, LayerChangesCrossfadeWithEqualPower)
{
    MovementLoopHolder holder;
    holder.prepare (rate);
    holder.publish (movementSet ({ true, true, false }, 48000, 96000.0));
    holder.adoptPending();

    render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, true); }, 100);
    EXPECT_DOUBLE_EQ (holder.getPosition(), 200.0); // 96 kHz loop at 48 kHz

    // High is not loaded: the mid layer stays.
    render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 2, false); }, 16);
    // A request for a layer without a loop must not silence the one that is playing.
    EXPECT_EQ (holder.getCurrentLayer(), 1);

    // Let the level reach its broad peak (about 0.38 s after the note), where it barely moves.
    render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); }, 17180);

    // Low is loaded: a 25 ms (1200 frame) equal-power change.
    auto out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 0, false); }, 1300);
    EXPECT_EQ (holder.getCurrentLayer(), 0);
    EXPECT_EQ (holder.getPreviousLayer(), 1);
    // The change takes 0.025 × 48000 = 1200 frames and the block has 1300, so it is finished and
    // the last frames contain the low layer alone.
    EXPECT_EQ (holder.getCrossfade(), 1.0f);

    // At the start only the old layer (0.2) sounds, half-way both at sqrt(0.5), at the end the new (0.1).
    const float level0 = out.getSample (0, 0) / 0.2f;
    EXPECT_GT (level0, 0.0f);
    const float mid = out.getSample (0, 600);
    // At frame 600 both layers have the factor 0.7071, which gives 0.3 × 0.7071, about 0.212,
    // before the level is applied.
    const float expectedMid = (0.1f + 0.2f) * std::sqrt (0.5f);
    // The level still drifts a little during the block, so the points are compared within 2 % of
    // the level at its start.
    EXPECT_NEAR (mid / expectedMid, level0, 0.02f * level0);
    EXPECT_NEAR (out.getSample (0, 1250) / 0.1f, level0, 0.02f * level0);

    // A new set keeps the layer and the excitation but restarts position and level.
    const float excitation = holder.getExcitation();
    holder.publish (movementSet ({ true, true, true }));
    holder.adoptPending();
    EXPECT_EQ (holder.getCurrentLayer(), 0);
    EXPECT_EQ (holder.getExcitation(), excitation);
    // The level restarts at 0 so that the new loop fades in, while the excitation kept above lets
    // it rise again without another note.
    EXPECT_EQ (holder.getLevel(), 0.0f);
    EXPECT_EQ (holder.getPosition(), 0.0);
    EXPECT_EQ (holder.getPreviousLayer(), -1);
}

TEST (MovementLoopHolder, LoopEndBlendsIntoItsStartAndWrapsPastTheCrossfade)
{
    // 400 frames at 48 kHz: the loop-end crossfade is 100 frames (a quarter).
    MovementLoopSet set;
    set.sampleRate = rate;
    set.loaded[1] = true;
    // Sample values equal the frame number, negated in the second channel, so a read shows
    // directly which positions were blended and from which channel.
    set.buffers[1] = makeBuffer (2, 400, [] (int c, int i) { return (float) i * (c == 0 ? 1.0f : -1.0f); });

    LoopReadContext context;
    context.set = &set;
    context.layer = 1;
    context.sampleRate = rate;

    // Lies before the crossfade, which starts at 300, so it tests just the interpolation half-way
    // between frames 250 and 251.
    context.position = 250.5;
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 0), 250.5f);
    // The crossfade covers 300 to 400. At 350 both parts weigh one half, and the position in the
    // loop's start is 350 − 300 = 50, which gives 175 + 25 = 200.
    context.position = 350.0; // half-way into the end crossfade: 350 blended with 50
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 0), 350.0f * 0.5f + 50.0f * 0.5f);
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 1), -200.0f);
    context.position = 400.0 + 10.0; // past the end reads modulo the length
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 0), 10.0f);

    MovementLoopHolder holder;
    holder.prepare (rate);
    // Published as a copy, since the holder takes ownership while the context above still points
    // at the local set.
    auto published = std::make_unique<MovementLoopSet> (set);
    holder.publish (std::move (published));
    holder.adoptPending();
    auto out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, true); }, 400);
    // The first 100 frames were already heard inside the crossfade, so going on at 100 instead of
    // 0 avoids playing them twice.
    EXPECT_DOUBLE_EQ (holder.getPosition(), 100.0); // wrapped to frames - crossfade, i.e. 300 frames on
    EXPECT_LT (out.getSample (1, 10), 0.0f);         // stereo loop: channel 1 from its own channel
}

//==============================================================================
// Empty and partial sets

TEST (SamplePlayers, EmptySetsAndMissingListsPlayNothing)
{
    MechanicalNoisePlayer noises;
    FeltPlayer felt;
    ReleaseSamplePlayer releases;
    MovementLoopHolder movement;
    noises.prepare (rate);
    felt.prepare (0.0);
    releases.prepare (rate);
    movement.prepare (rate);
    EXPECT_EQ (felt.getSampleRate(), 48000.0);

    // The four players share one buffer, so a single magnitude check covers them all.
    auto renderAll = [&]
    {
        return render ([&] (auto& b)
        {
            noises.renderBlock (b);
            felt.renderBlock (b);
            releases.renderBlock (b);
            movement.renderBlock (b, true, 1.0f, 1, true);
        });
    };

    // Runs the triggers that look up a sample in a set. It is called before any set exists and
    // again after sets with different gaps, and must start nothing each time.
    auto triggerAll = [&]
    {
        for (const auto kind : { NoiseKind::hammer, NoiseKind::keyDown, NoiseKind::keyUp, NoiseKind::pedal })
            noises.trigger (kind, 60, 0.5f, 1.0f);

        noises.triggerPedalDownNoise (1.0f);
        noises.triggerPedalNoise (1.0f);
        int reg = 0, band = 0;
        EXPECT_EQ (pickFeltBand (felt.getCurrentSet(), 2, reg, band), nullptr);
        felt.releaseNote (60);

        // Includes −1 and 128, just outside the MIDI range, which must not be used to index the
        // table of notes.
        for (const int note : { -1, 0, 60, 127, 128 })
            releases.trigger (note, closeOnly, 0.5f, 0.0f, 1.0f);
    };

    // Before any set arrives.
    triggerAll();
    EXPECT_EQ (renderAll().getMagnitude (0, 512), 0.0f);

    // Sets whose folders were missing or held nothing usable.
    noises.publish (std::make_unique<MechanicalNoiseSet>()); // lists without registers
    felt.publish (std::make_unique<FeltSampleSet>());
    releases.publish (std::make_unique<ReleaseTable>());
    movement.publish (movementSet ({ false, false, false }));
    noises.adoptPending();
    felt.adoptPending();
    releases.adoptPending();
    movement.adoptPending();

    triggerAll();
    auto emptyList = std::make_unique<MechanicalNoiseSet>();
    // Two more ways to be incomplete: hammer has its three registers, all empty, while pedal has a
    // single register, so its mid list doesn't exist.
    emptyList->hammer.resize (3);
    emptyList->pedal.resize (1);
    noises.publish (std::move (emptyList));
    noises.adoptPending();
    triggerAll();

    // Samples without frames are never started; non-positive levels are ignored.
    const NoiseSample empty { juce::AudioBuffer<float>(), rate };
    noises.startSample (empty, 1.0f, 1.0f, 1.0f, 1.0f);
    const FeltSample emptyFelt { juce::AudioBuffer<float>(), rate, 60 };
    felt.startSample (emptyFelt, 60, 1.0f, 1.0, 0.0f, 1.0f);

    EXPECT_EQ (renderAll().getMagnitude (0, 512), 0.0f);

    // Silence alone would not be enough: a slot started on an empty sample could be silent and
    // still be taken.
    for (int k = 0; k < MechanicalNoisePlayer::numSlots; ++k)
        EXPECT_FALSE (noises.getSlot (k).active);

    EXPECT_FALSE (felt.getSlot (0).active);
    EXPECT_FALSE (releases.getSlot (0).active);
}
