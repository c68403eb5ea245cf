/*
 * Tests how the noise player picks, starts, mixes and stops mechanical key and pedal noises, and
 * how it swaps one set of samples for another. The usual path is prepare, publish a
 * MechanicalNoiseSet, adopt it, trigger, then render; a trigger fills a slot that points into the
 * current set, and rendering advances that slot. Expectations therefore read either the slot,
 * where the sample's address tells which file was chosen, or the rendered block. Registers are
 * indexed 0 for low, 1 for mid and 2 for high.
 */
#include <gtest/gtest.h>

#include "sampler/MechanicalNoisePlayer.h"

#include "SamplePlayerFixtures.h"

#include <array>
#include <cmath>

using namespace SamplePlayerFixtures;

namespace
{
    NoiseSample noise (float value, int frames = 4000, int channels = 1, double sourceRate = rate)
    {
        return { constant (channels, frames, value), sourceRate };
    }

    /** Three register lists holding `counts` samples each, every one a distinct constant. */
    NoiseList noiseList (std::array<int, 3> counts)
    {
        // Register r, entry k holds 0.01 × (10r + k + 1), so the first low, mid and high samples
        // are 0.01, 0.11 and 0.21. The values stay distinct up to ten samples a register.
        NoiseList list (3);

        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < counts[(size_t) r]; ++k)
                list[(size_t) r].push_back (noise (0.01f * (float) (r * 10 + k + 1)));

        return list;
    }

    /** Publishes (and adopts) a set whose hammer lists hold `counts` samples, at the test rate. */
    void loadHammers (MechanicalNoisePlayer& player, std::array<int, 3> counts)
    {
        player.prepare (rate);
        auto set = std::make_unique<MechanicalNoiseSet>();
        set->hammer = noiseList (counts);
        publishAndAdopt (player, std::move (set));
    }
}

TEST (MechanicalNoisePlayer, ChoosesRegisterAndVelocityEntry)
{
    struct Case
    {
        const char* what;
        std::array<int, 3> counts;
        NoiseKind kind;
        int note;
        float velocity;
        // The register and entry expected to play; −1 means that no slot may start.
        int reg;
        int entry;
    };

    // The entries fit velocity × 5 rounded down and then limited to the last file: 0.7 gives 3,
    // while 0.5 gives 2, which a list of two cuts to 1. An empty low register falls back to mid
    // but not on to high.
    const Case cases[] = {
        { "v 0.5 on note 60 plays the third mid file", { 3, 4, 3 }, NoiseKind::hammer, 60, 0.5f, 1, 2 },
        { "fewer files: the last one", { 3, 2, 3 }, NoiseKind::hammer, 60, 0.5f, 1, 1 },
        { "note 30 plays from low", { 5, 4, 3 }, NoiseKind::hammer, 30, 0.1f, 0, 0 },
        { "empty low falls back to mid", { 0, 4, 3 }, NoiseKind::hammer, 30, 0.3f, 1, 1 },
        { "note 72 is high", { 3, 4, 5 }, NoiseKind::keyDown, 72, 0.9f, 2, 4 },
        { "empty high falls back to mid", { 3, 4, 0 }, NoiseKind::keyUp, 100, 0.7f, 1, 3 },
        { "empty low and mid play nothing", { 0, 0, 3 }, NoiseKind::hammer, 30, 0.5f, -1, -1 },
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
        const NoiseList& list = c.kind == NoiseKind::hammer ? current->hammer : c.kind == NoiseKind::keyDown ? current->keyDown
                                                                                                             : current->keyUp;
        const auto& slot = player.getSlot (0);

        if (c.reg < 0)
        {
            EXPECT_FALSE (slot.active);
            continue;
        }

        ASSERT_TRUE (slot.active);
        EXPECT_EQ (slot.sample, &list[(size_t) c.reg][(size_t) c.entry]);
        // Key noises play at 0.15 of the hammer level: key down at velocity 0.9 gives 0.135.
        EXPECT_FLOAT_EQ (slot.gain, c.velocity * (c.kind == NoiseKind::hammer ? 1.0f : 0.15f));
    }
}

TEST (MechanicalNoisePlayer, StartsAtTheEventOffsetAndCarriesLongDelaysOver)
{
    MechanicalNoisePlayer player;
    loadHammers (player, { 1, 1, 1 });

    player.setStartOffset (100);
    player.trigger (NoiseKind::hammer, 64, 1.0f, 1.0f); // v 1: no low-pass, plain level
    // 600 lies past the 512-frame block, so this noise has to keep its remaining delay for the
    // next one.
    player.setStartOffset (600);
    player.trigger (NoiseKind::hammer, 64, 1.0f, 1.0f);

    auto block1 = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_EQ (block1.getMagnitude (0, 100), 0.0f);
    EXPECT_GT (block1.getSample (0, 100), 0.0f);
    const float one = block1.getSample (0, 200);

    auto block2 = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_FLOAT_EQ (block2.getSample (0, 87), one); // the second starts at 600 - 512 = 88
    // The first noise is only 500 frames into its 4000 here, so two equal signals add up.
    EXPECT_FLOAT_EQ (block2.getSample (0, 88), 2.0f * one);
}

TEST (MechanicalNoisePlayer, PansMonoByKeyAndLeavesStereoUnpanned)
{
    for (const int note : { 21, 108 })
    {
        MechanicalNoisePlayer player;
        loadHammers (player, { 1, 1, 1 });

        player.trigger (NoiseKind::hammer, note, 1.0f, 0.5f);
        auto out = render ([&] (auto& b) { player.renderBlock (b); });
        // The ends of the keyboard pan fully to one side: note 21 gives 0.5 × 0.01 = 0.005 on the
        // left, note 108 gives 0.5 × 0.21 = 0.105 on the right.
        const float expected = 0.5f * (note < 48 ? 0.01f : 0.21f); // level x velocity x the low or high constant

        EXPECT_NEAR (out.getSample (note == 21 ? 0 : 1, 10), expected, 1e-6f);
        EXPECT_NEAR (out.getSample (note == 21 ? 1 : 0, 10), 0.0f, 1e-8f);
    }

    MechanicalNoisePlayer player;
    player.prepare (rate);
    auto set = std::make_unique<MechanicalNoiseSet>();
    set->hammer.resize (3);
    set->hammer[0].push_back ({ makeBuffer (2, 1000, [] (int c, int) { return c == 0 ? 0.2f : 0.4f; }), rate });
    publishAndAdopt (player, std::move (set));

    // Note 21 would push a mono sample wholly to the left, so sound on both channels shows that no
    // pan was applied.
    player.trigger (NoiseKind::hammer, 21, 1.0f, 1.0f);
    auto out = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.2f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.4f);

    // On a mono output only the first channel plays, unpanned.
    player.trigger (NoiseKind::hammer, 21, 1.0f, 1.0f);
    // The stereo noise from the previous trigger has played 512 of its 1000 frames and still
    // sounds, so two first channels add up to 0.4.
    auto mono = render ([&] (auto& b) { player.renderBlock (b); }, 64, 1);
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
    // Left gain of the quarter-circle pan: note 60 lies 39 / 87 along the keys, an angle of about
    // 0.704, whose cosine is about 0.762.
    const float pan = std::cos ((60.0f - 21.0f) / 87.0f * juce::MathConstants<float>::halfPi);

    // Output frame 10 reads source frame 20, worth 0.02 before the pan. Frame 50 would need source
    // frame 100, one past the end, so the slot has stopped by then.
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

    // Eight blocks of 512 make 4096 frames, enough to run past the 4000 of the sample at step 1.
    for (int k = 0; k < 8; ++k)
        render ([&] (auto& b) { player.renderBlock (b); });

    EXPECT_FALSE (player.getSlot (0).active);

    player.trigger (NoiseKind::hammer, 60, 0.5f, 1.0f);
    // Coefficient of a one-pole low-pass at 4900 Hz, the cutoff expected for velocity 0.5; at 48
    // kHz it is about 0.473.
    const float expected = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 4900.0 / rate));
    EXPECT_NEAR (player.getSlot (0).smoothing, expected, 1e-6f);
}

TEST (MechanicalNoisePlayer, NinthNoiseStealsTheFurthestPlayed)
{
    MechanicalNoisePlayer player;
    loadHammers (player, { 0, 5, 0 });

    // Rendering 10 frames after each trigger staggers the positions: when the loop ends, slot 0
    // has played 80 frames and slot 7 only 10.
    for (int k = 0; k < 8; ++k)
    {
        player.trigger (NoiseKind::hammer, 60, 0.1f, 1.0f);
        render ([&] (auto& b) { player.renderBlock (b); }, 10);
    }

    player.trigger (NoiseKind::hammer, 60, 0.9f, 1.0f); // a different file: entry 4
    const auto& stolen = player.getSlot (0);            // the first started has played longest
    EXPECT_EQ (stolen.sample, &player.getCurrentSet()->hammer[1][4]);
    EXPECT_EQ (stolen.position, 0.0);

    for (int k = 1; k < 8; ++k)
        EXPECT_EQ (player.getSlot (k).sample, &player.getCurrentSet()->hammer[1][0]);
}

TEST (MechanicalNoisePlayer, PedalNoisesCycleTheirListsAcrossSets)
{
    MechanicalNoisePlayer player;
    player.prepare (rate);

    auto makeSet = [] {
        auto set = std::make_unique<MechanicalNoiseSet>();
        set->pedal = noiseList ({ 0, 3, 0 });
        set->pedalUp = noiseList ({ 0, 2, 0 });
        return set;
    };

    publishAndAdopt (player, makeSet());
    // The list of three wraps: the fourth press returns to entry 0.
    const int down[] = { 0, 1, 2, 0 };

    for (int k = 0; k < 4; ++k)
    {
        player.triggerPedalDownNoise (1.0f);
        EXPECT_EQ (player.getSlot (k).sample, &player.getCurrentSet()->pedal[1][(size_t) down[k]]);
        EXPECT_FLOAT_EQ (player.getSlot (k).gain, 0.096f);
    }

    // triggerPedalNoise plays from pedalUp and keeps its own position, so the four presses before
    // it do not shift it.
    player.triggerPedalNoise (1.0f);
    EXPECT_EQ (player.getSlot (4).sample, &player.getCurrentSet()->pedalUp[1][0]);
    EXPECT_FLOAT_EQ (player.getSlot (4).gain, 0.7f * 0.096f);
    // 0.7071 is the cosine of 45 degrees, an equal-power pan to the centre.
    EXPECT_FLOAT_EQ (player.getSlot (4).gainLeft, 0.70710677f);

    publishAndAdopt (player, makeSet()); // a new set keeps both positions
    EXPECT_FALSE (player.getSlot (0).active);
    // Four presses and one release came before, so the lists of three and two both go on at entry
    // 1.
    player.triggerPedalDownNoise (1.0f);
    EXPECT_EQ (player.getSlot (0).sample, &player.getCurrentSet()->pedal[1][1]);
    player.triggerPedalNoise (1.0f);
    EXPECT_EQ (player.getSlot (1).sample, &player.getCurrentSet()->pedalUp[1][1]);
}

TEST (MechanicalNoisePlayer, NewSetWaitsForAFreeRetiredSlotWhileTheOldOnePlays)
{
    MechanicalNoisePlayer player;
    player.prepare (rate);

    auto makeSet = [] { auto set = std::make_unique<MechanicalNoiseSet>(); set->hammer = noiseList ({ 1, 1, 1 }); return set; };

    // The first adoption has no set to replace; the next four each retire one, and after that no
    // retired place is free.
    for (int k = 0; k < 5; ++k)
    {
        player.publication().offer (makeSet());
        player.adoptPending();
    }

    player.trigger (NoiseKind::hammer, 60, 1.0f, 1.0f);
    const auto* playing = player.getCurrentSet();
    player.publication().offer (makeSet());
    // offer alone frees nothing, so this adoption has to leave the current set in place.
    player.adoptPending();
    EXPECT_EQ (player.getCurrentSet(), playing);
    EXPECT_TRUE (player.getSlot (0).active); // keeps playing

    player.publish (makeSet()); // frees the retired sets
    player.adoptPending();
    EXPECT_NE (player.getCurrentSet(), playing);
    EXPECT_FALSE (player.getSlot (0).active); // adoption silences the old set's slots
    EXPECT_EQ (player.getSlot (0).sample, nullptr);
}

TEST (MechanicalNoisePlayer, EmptySetsAndMissingListsPlayNothing)
{
    MechanicalNoisePlayer noises;
    noises.prepare (rate);

    auto block = [&] { return render ([&] (auto& b) { noises.renderBlock (b); }); };

    auto triggerAll = [&] {
        for (const auto kind : { NoiseKind::hammer, NoiseKind::keyDown, NoiseKind::keyUp, NoiseKind::pedal })
            noises.trigger (kind, 60, 0.5f, 1.0f);

        noises.triggerPedalDownNoise (1.0f);
        noises.triggerPedalNoise (1.0f);
    };

    // Before any set arrives.
    triggerAll();
    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);

    // Sets whose folders were missing or held nothing usable.
    noises.publish (std::make_unique<MechanicalNoiseSet>()); // lists without registers
    noises.adoptPending();
    triggerAll();
    auto emptyList = std::make_unique<MechanicalNoiseSet>();
    emptyList->hammer.resize (3);
    // With one register the list has no mid entry to index or fall back to.
    emptyList->pedal.resize (1);
    noises.publish (std::move (emptyList));
    noises.adoptPending();
    triggerAll();

    // Samples without frames are never started; non-positive levels are ignored.
    const NoiseSample empty { juce::AudioBuffer<float>(), rate };
    noises.startSample (empty, 1.0f, 1.0f, 1.0f, 1.0f);

    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);

    // Silence alone would not prove this, since an active slot can render zeros, as one still
    // waiting for its start offset does.
    for (int k = 0; k < MechanicalNoisePlayer::numSlots; ++k)
        EXPECT_FALSE (noises.getSlot (k).active);
}
