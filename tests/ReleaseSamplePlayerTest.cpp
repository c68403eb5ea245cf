/*
 * Checks the player that sounds a recorded key release when a note ends. A table of samples for
 * each note is published and then adopted by the player; a trigger picks a sample by velocity,
 * sets its level and claims a slot, and rendering mixes the active slots into the block. The
 * samples hold constant values, so an expected output is simply the product of value, gain and
 * fade. Slots keep their state between renders, which lets the tests follow one sound over several
 * blocks.
 */
#include <gtest/gtest.h>

#include "sampler/ReleaseSamplePlayer.h"

#include "SamplePlayerFixtures.h"

#include <array>
#include <utility>
#include <vector>

using namespace SamplePlayerFixtures;

namespace
{
    // Channel c holds the constant value * (c + 1), so a second channel is twice as loud as the
    // first and a swap of the two would show. Microphones not marked present get no audio.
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
    struct Case
    {
        const char* what;
        std::vector<int> recorded;
        float velocity;
        int expected;
    };

    // 0.5 * 127 = 63.5 has to count as 63 for the tie: 63 - 40 and 86 - 63 are both 23, whereas 64
    // would lie nearer to 86. In the second case 70 is 7 away and 50 is 13.
    const Case cases[] = {
        { "tie of 23 keeps the softer", { 40, 86 }, 0.5f, 40 },
        { "nearest wins", { 50, 70 }, 0.5f, 70 },
        { "velocity 0 counts as 1", { 1, 64 }, 0.0f, 1 },
        { "single sample", { 100 }, 0.1f, 100 },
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

    // The longer a key was held, the softer its release: after 2 seconds a gain of 0.8 becomes 0.8
    // * 0.7595 = 0.6076, after 10 seconds 0.4.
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
    EXPECT_EQ (player.getDeclickLength(), 192);

    auto table = std::make_unique<ReleaseTable>();
    table->notes[60].push_back (releaseSample (64, 0.1f, { true, false, true }, 4000, 2)); // stereo close and room
    table->notes[61].push_back (releaseSample (64, 0.1f, { true, false, false }, 1000, 1, 96000.0));
    publishAndAdopt (player, std::move (table));

    player.setStartOffset (50);
    // The middle microphone has full gain but is absent from this sample, so it must add nothing:
    // 0.1 * 1 + 0.1 * 0.5 = 0.15 at full level.
    const std::array<float, 3> gains { 1.0f, 1.0f, 0.5f };
    player.trigger (60, gains, 0.5f, 0.0f, 1.0f);
    auto out = render ([&] (auto& b) { player.renderBlock (b); });
    EXPECT_EQ (out.getMagnitude (0, 51), 0.0f);                    // waits 50 frames, then fades in from 0
    EXPECT_NEAR (out.getSample (0, 50 + 96), 0.15f * 0.5f, 1e-6f); // half-way through the 4 ms ramp
    EXPECT_NEAR (out.getSample (0, 400), 0.1f + 0.05f, 1e-6f);     // close + room at half gain
    EXPECT_NEAR (out.getSample (1, 400), 0.2f + 0.1f, 1e-6f);      // their second channels

    // A 96 kHz sample advances two frames per output frame and ends with its last frame.
    player.setStartOffset (0);
    player.trigger (61, closeOnly, 0.5f, 0.0f, 1.0f);
    // Note 60 is still sounding in slot 0, so this one takes slot 1. Its position reaches 200
    // after 100 frames; 512 more would bring it to 1224, past its 1000 frames, which frees the
    // slot.
    ASSERT_TRUE (player.getSlot (1).active);
    render ([&] (auto& b) { player.renderBlock (b); }, 100);
    EXPECT_DOUBLE_EQ (player.getSlot (1).position, 200.0);
    render ([&] (auto& b) { player.renderBlock (b); }, 512);
    EXPECT_FALSE (player.getSlot (1).active);

    // Close-only sample with the close gain at 0: silent, but it runs to its end.
    ReleaseSamplePlayer muted;
    muted.prepare (rate);
    auto closeTable = std::make_unique<ReleaseTable>();
    closeTable->notes[60].push_back (releaseSample (64, 0.1f, { true, false, false }, 1000));
    publishAndAdopt (muted, std::move (closeTable));
    muted.trigger (60, std::array<float, 3> { 0.0f, 1.0f, 1.0f }, 0.5f, 0.0f, 1.0f);
    out = render ([&] (auto& b) { muted.renderBlock (b); }, 2048);
    EXPECT_EQ (out.getMagnitude (0, 2048), 0.0f);
    // A silent sound has to move on like any other, or it would occupy its slot for good.
    EXPECT_FALSE (muted.getSlot (0).active);
}

TEST (ReleaseSamplePlayer, StolenSlotFadesItsOldSoundOutWhileTheNewFadesIn)
{
    ReleaseSamplePlayer player;
    player.prepare (44100.0);
    // 4 ms at 44100 Hz is 176.4 frames, cut to 176.
    EXPECT_EQ (player.getDeclickLength(), 176);
    player.prepare (rate);

    auto table = std::make_unique<ReleaseTable>();
    table->notes[60].push_back (releaseSample (64, 0.1f, { true, false, false }, 100000));
    table->notes[62].push_back (releaseSample (64, 0.1f, { true, false, false }, 10000));
    publishAndAdopt (player, std::move (table));

    // Fills all 24 slots. At the end slot 3 has played 21 * 300 = 6300 of 10000 frames, 63
    // percent, while slot 0 has played more frames, 7200, but of 100000. The choice therefore goes
    // by share of length and not by age.
    for (int k = 0; k < 24; ++k)
    {
        // Slot 3 holds the short sample and so has played the largest part of its length.
        player.trigger (k == 3 ? 62 : 60, closeOnly, 0.5f, 0.0f, 1.0f);
        render ([&] (auto& b) { player.renderBlock (b); }, 300);
    }

    // Copied before the next trigger, which takes the slot over for the new sound.
    const float lastOfSlot3 = player.getSlot (3).lastLeft;
    EXPECT_NEAR (lastOfSlot3, 0.1f, 1e-6f);

    player.trigger (60, closeOnly, 0.5f, 0.0f, 1.0f);
    const auto& stolen = player.getSlot (3);
    EXPECT_EQ (stolen.position, 0.0);
    EXPECT_EQ (stolen.tailCount, 192);

    // Render only slot 3's contribution: every other slot sounds a steady 0.1.
    auto out = render ([&] (auto& b) { player.renderBlock (b); }, 192);
    const float others = 23 * 0.1f;
    EXPECT_NEAR (out.getSample (0, 0) - others, lastOfSlot3, 1e-5f); // all tail, no new yet
    // Half-way through the 192 frames both fades stand at one half, so 0.05 + 0.05 keeps the level
    // at 0.1 without a dip or a click.
    EXPECT_NEAR (out.getSample (0, 96) - others, 0.1f * 0.5f + lastOfSlot3 * 0.5f, 1e-5f);
    EXPECT_EQ (stolen.tailCount, 0);

    // A rate of 0 falls back to 48000 Hz, but the fade is then 1 frame long and not 192; it does
    // not drop to 0.
    player.prepare (0.0);
    EXPECT_EQ (player.getDeclickLength(), 1);
    EXPECT_EQ (player.getSampleRate(), 48000.0);
}

TEST (ReleaseSamplePlayer, EmptySetsAndMissingListsPlayNothing)
{
    ReleaseSamplePlayer releases;
    releases.prepare (rate);

    auto block = [&] { return render ([&] (auto& b) { releases.renderBlock (b); }); };

    auto triggerAll = [&] {
        // -1 and 128 lie just outside the MIDI notes and must be turned away before they index the
        // table; 0 and 127 are its valid ends.
        for (const int note : { -1, 0, 60, 127, 128 })
            releases.trigger (note, closeOnly, 0.5f, 0.0f, 1.0f);
    };

    // Before any table arrives.
    triggerAll();
    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);

    // A table whose folders were missing or held nothing usable.
    releases.publish (std::make_unique<ReleaseTable>());
    releases.adoptPending();
    triggerAll();

    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);
    EXPECT_FALSE (releases.getSlot (0).active);
}
