/*
 * Checks how felt samples are picked, started, rendered, released and replaced when no voice is
 * free. Most tests fill a sample set by register and velocity band, hand it to a player, start
 * samples from the set the player then holds, and render blocks to compare output and slot state.
 * The slots carry position, gain and release from one render to the next, so the order of starts,
 * releases and renders within a test decides what it expects.
 */
#include <gtest/gtest.h>

#include "sampler/FeltPlayer.h"

#include "SamplePlayerFixtures.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using namespace SamplePlayerFixtures;

TEST (FeltPlayer, PickBandPrefersMidAndSearchesDownThenUp)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> filled;
        int band;
        int reg;
        int foundBand;
    };

    // Register outranks band: in "high only after low" the low register's band 4 wins over an
    // exact band 2 in register 2. Within a register, lower bands come first, so band 0 beats band
    // 4 although both lie two away from 2.
    const Case cases[] = {
        { "exact mid band", { { 1, 2 }, { 0, 2 } }, 2, 1, 2 },
        { "mid searched downward first", { { 1, 0 }, { 1, 4 } }, 2, 1, 0 },
        { "then upward", { { 1, 4 } }, 2, 1, 4 },
        { "only low files", { { 0, 3 } }, 1, 0, 3 },
        { "high only after low", { { 2, 2 }, { 0, 4 } }, 2, 0, 4 },
        { "empty set", {}, 2, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FeltSampleSet set;

        for (auto [reg, band] : c.filled)
            set.lists[(size_t) reg][(size_t) band].push_back ({ constant (1, 100, 0.1f), rate, 60 });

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
    EXPECT_EQ (player.nextIndex (1, 2, 3), 1); // first use of a longer list gives 1
    EXPECT_EQ (player.nextIndex (1, 2, 3), 2);
    EXPECT_EQ (player.nextIndex (1, 2, 3), 0);
    EXPECT_EQ (player.nextIndex (0, 2, 3), 1); // each list counts on its own
    EXPECT_EQ (player.nextIndex (2, 4, 1), 0);
    // An empty list also gives 0, which is no valid index into it, so a caller must check for
    // emptiness itself.
    EXPECT_EQ (player.nextIndex (2, 4, 0), 0);

    // The round-robin calls above leave the random state alone, so this is the first step from
    // 22222. The unsigned product wraps modulo 2^32.
    EXPECT_EQ (player.nextRandom(), 22222u * 1664525u + 1013904223u);
}

TEST (FeltPlayer, PlaysWithFadeInAndShelfAndFadesOnRelease)
{
    FeltPlayer player;
    player.prepare (rate);
    auto set = std::make_unique<FeltSampleSet>();
    set->lists[1][2].push_back ({ constant (1, 480000, 0.5f), rate, 60 });
    set->lists[1][3].push_back ({ makeBuffer (2, 48000, [] (int c, int) { return c == 0 ? 0.1f : 0.3f; }), rate, 60 });
    publishAndAdopt (player, std::move (set));
    // The set has been moved into the player, so samples must be reached through its current set.
    const auto& mono = player.getCurrentSet()->lists[1][2][0];
    const auto& stereo = player.getCurrentSet()->lists[1][3][0];

    const uint32_t seed = player.getRandomState();
    player.setStartOffset (10);
    player.startSample (mono, 60, 0.8f, 1.0, 0.0f, 1.0f);
    // One start advances the random state by exactly one step.
    EXPECT_EQ (player.getRandomState(), seed * 1664525u + 1013904223u);

    const auto& slot = player.getSlot (0);
    EXPECT_GE (slot.fadeInLength, 48);  // 1.0 ms
    EXPECT_LE (slot.fadeInLength, 120); // 2.5 ms
    EXPECT_EQ (slot.shelfGain, 0.0f);

    auto out = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_EQ (out.getMagnitude (0, 11), 0.0f); // delay, then the fade-in's first frame is 0
    EXPECT_GT (out.getSample (0, 11), 0.0f);
    EXPECT_LT (out.getSample (0, 11), 0.4f);
    // Frame 300 lies past the 10-frame delay and the longest fade of 120 frames, leaving the plain
    // level 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ (out.getSample (0, 300), 0.4f);
    EXPECT_FLOAT_EQ (out.getSample (1, 300), 0.4f); // mono: both channels, no pan

    // Velocity 1 releases with a 0.45 s time constant and stops below 1e-5.
    player.releaseNote (61); // another note: untouched
    player.releaseNote (-1);
    // A coefficient of 1 means the gain holds; neither call above may start a decay.
    EXPECT_EQ (slot.releaseCoefficient, 1.0f);
    player.releaseNote (60);
    EXPECT_FLOAT_EQ (slot.releaseCoefficient, (float) std::exp (-1.0 / (rate * 0.45)));

    const float before = slot.gain;
    render ([&] (auto& b) { player.renderBlock (b); }, (int) (rate * 0.45));
    EXPECT_NEAR (slot.gain / before, std::exp (-1.0f), 1e-3f);

    // Falling from full level to 1e-5 takes about 11.5 time constants, or 5.2 s. The sample lasts
    // 10 s, so the release ends the note, not the end of the data.
    for (int k = 0; k < 10 && slot.active; ++k)
        render ([&] (auto& b) { player.renderBlock (b); }, 48000);

    EXPECT_FALSE (slot.active);
    EXPECT_LT (slot.gain, 1e-5f);

    // A stereo sample keeps its channels; a tone boost lifts only the part above 450 Hz.
    player.setStartOffset (0);
    player.startSample (stereo, 62, 1.0f, 1.0, 6.0f, 0.5f);
    const auto& s = player.getSlot (0);
    // The shelf gain is what gets added to the unboosted signal: 6 dB is a factor of 10^0.3, about
    // 1.995, so 0.995 is stored.
    EXPECT_NEAR (s.shelfGain, std::pow (10.0f, 0.3f) - 1.0f, 1e-6f);
    // 2827.4333 is 2 * pi * 450, the shelf's corner in radians per second.
    EXPECT_NEAR (s.shelfCoefficient, 1.0f - std::exp (-2827.4333f / 48000.0f), 1e-6f);
    out = render ([&] (auto& b) { player.renderBlock (b); }, 4000);
    EXPECT_NEAR (out.getSample (0, 3999), 0.1f, 1e-4f); // DC passes the shelf unchanged
    EXPECT_NEAR (out.getSample (1, 3999), 0.3f, 1e-4f);

    player.startSample (stereo, 62, 1.0f, 1.0, -120.0f, 0.5f);
    // Exactly -1 needs a gain factor of 0, whereas 10^-6 would give -0.999999, so a cut this deep
    // counts as silence. Slot 0 is still playing, hence slot 1.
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

    for (int k = 0; k < 12; ++k)
    {
        // Slot 5 plays the short file, so it has played the largest part though started later.
        player.startSample (list[k == 5 ? 1 : 0], 40 + k, 1.0f, 1.0, 0.0f, 0.5f);
        render ([&] (auto& b) { player.renderBlock (b); }, 20);
    }

    player.startSample (list[0], 100, 1.0f, 1.0, 0.0f, 0.5f);
    // Progress counts as a share of the sample's length, not in frames: slot 5 has played about
    // 140 of 1000 frames (14%), slot 0 about 240 of 10000 (2.4%).
    EXPECT_EQ (player.getSlot (5).note, 100);
    EXPECT_EQ (player.getSlot (0).note, 40);
}

TEST (FeltPlayer, EmptySetsAndMissingListsPlayNothing)
{
    FeltPlayer felt;
    felt.prepare (0.0);
    // A sample rate of 0 falls back to 48 kHz, so later rate calculations never divide by zero.
    EXPECT_EQ (felt.getSampleRate(), 48000.0);

    auto block = [&] { return render ([&] (auto& b) { felt.renderBlock (b); }); };

    auto triggerAll = [&] {
        int reg = 0, band = 0;
        EXPECT_EQ (pickFeltBand (felt.getCurrentSet(), 2, reg, band), nullptr);
        felt.releaseNote (60);
    };

    // Before any set arrives.
    triggerAll();
    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);

    // A set whose folders were missing or held nothing usable.
    felt.publish (std::make_unique<FeltSampleSet>());
    felt.adoptPending();
    triggerAll();

    // Samples without frames are never started; non-positive levels are ignored.
    const FeltSample emptyFelt { juce::AudioBuffer<float>(), rate, 60 };
    felt.startSample (emptyFelt, 60, 1.0f, 1.0, 0.0f, 1.0f);

    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);
    EXPECT_FALSE (felt.getSlot (0).active);
}
