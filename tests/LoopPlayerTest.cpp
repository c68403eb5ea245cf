/*
 * Publishes loops of known content to a player, renders short blocks and works out from the
 * samples where its two heads are and which gain it applies. Constant loops show the gain ramps
 * and the hand-over from one loop to the next; ramp loops show head positions and the seam. A
 * published loop takes effect only when a block is rendered, so tests render once, often at gain
 * 0, before they measure. The last two tests cover the publication itself, with its retired slots
 * full and with a second thread publishing.
 */
#include "render/LoopPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
    constexpr double outputRate = 48000.0;

    /** A loop whose channel c holds the ramp value frame + 1 + c * 0.5, so a read tells where a head is. */
    std::unique_ptr<LoopBuffer> rampLoop (int channels, int frames, double rate)
    {
        auto loop = std::make_unique<LoopBuffer>();
        loop->audio.setSize (channels, frames);
        loop->sampleRate = rate;

        // Values up to 240000.5 are exact in a float, so the head position read back loses nothing
        // to the loop's own storage.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                loop->audio.setSample (c, i, (float) i + 1.0f + 0.5f * (float) c);

        return loop;
    }

    /** A loop of one constant value in every channel. */
    std::unique_ptr<LoopBuffer> constantLoop (float value, int channels = 2, int frames = 48000, double rate = outputRate)
    {
        auto loop = std::make_unique<LoopBuffer>();
        loop->audio.setSize (channels, frames);
        loop->sampleRate = rate;

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (loop->audio.getWritePointer (c), value, frames);

        return loop;
    }

    struct Rendered
    {
        juce::AudioBuffer<float> buffer;
        float first (int channel = 0) const { return buffer.getSample (channel, 0); }
        float last (int channel = 0) const { return buffer.getSample (channel, buffer.getNumSamples() - 1); }
    };

    /** What a ramp loop reads at head h, the seam included. */
    double rampAt (double h, double length, double rate, double offset)
    {
        // The seam is a quarter of a second or an eighth of the loop, whichever is shorter. 240000
        // frames at 96 kHz give min (24000, 30000) = 24000.
        const double seam = std::min (0.25 * rate, 0.125 * length), boundary = length - seam;

        if (h < boundary)
            return h + 1.0 + offset;

        const double theta = (h - boundary) / seam * juce::MathConstants<double>::halfPi;
        // Inside the seam the end of the loop fades out by the cosine while the start, read from
        // frame 0 on, fades in by the sine. The squares of the two gains add up to 1.
        return (h + 1.0 + offset) * std::cos (theta) + (h - boundary + 1.0 + offset) * std::sin (theta);
    }

    Rendered renderBlock (LoopPlayer& player, juce::Random& random, float gain, int n = 256, int channels = 2)
    {
        Rendered r;
        r.buffer.setSize (channels, n);
        // setSize leaves the samples undefined, and the tests for silence need a block that starts
        // at zero.
        r.buffer.clear();
        player.render (r.buffer, random, gain);
        return r;
    }
}

TEST (LoopPlayer, PublishedLoopIsHeardNextBlockRampingFromSilence)
{
    LoopPlayer player;
    juce::Random random (3);
    player.prepare (outputRate, random);

    EXPECT_EQ (renderBlock (player, random, 0.2f).buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_FALSE (player.holdsLoop());

    player.publish (constantLoop (1.0f));
    // A loop counts as held from the moment it is published, before a block has adopted it.
    EXPECT_TRUE (player.holdsLoop());

    const auto block = renderBlock (player, random, 0.2f);
    EXPECT_FLOAT_EQ (block.first(), 0.0f);
    // Sample i of the first block gets 0.2 * i / 256, so the last one is still a step short of the
    // target, and the next block opens at exactly 0.2.
    EXPECT_NEAR (block.last(), 0.2f * 255.0f / 256.0f, 1e-6f);
    EXPECT_NEAR (block.buffer.getSample (0, 128), 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ (player.getLastGain(), 0.2f);
    EXPECT_FLOAT_EQ (renderBlock (player, random, 0.2f).first(), 0.2f);
}

TEST (LoopPlayer, NewLoopFadesOldOutThenNewIn)
{
    LoopPlayer player;
    juce::Random random (3);
    player.prepare (outputRate, random);
    player.publish (constantLoop (1.0f));
    renderBlock (player, random, 0.2f);
    // The first block ramps up from silence; only after it is the gain steady at 0.2, which the
    // fade below starts from.
    renderBlock (player, random, 0.2f);

    player.publish (constantLoop (-1.0f));

    // First block: the old loop (+1) ramps from 0.2 to 0; the new one waits.
    const auto fade = renderBlock (player, random, 0.2f);
    EXPECT_TRUE (player.isFading());
    // The fade follows 0.2 * (1 - i / 256). It takes the whole block, so the new loop can start
    // from zero gain in the next one without a jump.
    EXPECT_FLOAT_EQ (fade.first(), 0.2f);
    EXPECT_NEAR (fade.last(), 0.2f / 256.0f, 1e-6f);
    EXPECT_GT (fade.buffer.getSample (1, 255), 0.0f);

    // Second block: the new loop (-1) ramps in from 0.
    const auto swap = renderBlock (player, random, 0.2f);
    EXPECT_FALSE (player.isFading());
    EXPECT_FLOAT_EQ (swap.first(), 0.0f);
    EXPECT_NEAR (swap.last(), -0.2f * 255.0f / 256.0f, 1e-6f);

    // The replaced loop waits in a retired slot for the publisher, who frees it.
    EXPECT_EQ (player.publication().numRetired(), 1);
    // Publishing also frees what has been retired, on the publisher's side, so the audio thread
    // does not have to delete a loop.
    player.publish (nullptr);
    EXPECT_EQ (player.publication().numRetired(), 0);
}

TEST (LoopPlayer, PublishingNoLoopTwiceFadesOutOnceAndEmpties)
{
    LoopPlayer player;
    juce::Random random (3);
    player.prepare (outputRate, random);
    player.publish (constantLoop (1.0f));
    renderBlock (player, random, 0.5f);

    player.publish (nullptr);
    // The second empty request arrives before the first has been adopted. It must neither cut the
    // fade short nor start another one later.
    player.publish (nullptr);
    EXPECT_TRUE (player.holdsLoop()); // still playing until it has faded

    const auto fade = renderBlock (player, random, 0.5f);
    EXPECT_FLOAT_EQ (fade.first(), 0.5f);
    EXPECT_NEAR (fade.last(), 0.5f / 256.0f, 1e-6f);

    EXPECT_EQ (renderBlock (player, random, 0.5f).buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (player.getCurrent(), nullptr);
    EXPECT_FALSE (player.holdsLoop());
    EXPECT_EQ (renderBlock (player, random, 0.5f).buffer.getMagnitude (0, 256), 0.0f);
}

TEST (LoopPlayer, HeadsAreRandomHalfALoopApartAndMonoPlaysTheSecondOnTheRight)
{
    struct Case
    {
        int channels;
        double rate;
        int frames;
    };

    for (const auto c : { Case { 1, 48000.0, 96000 }, Case { 2, 48000.0, 96000 }, Case { 1, 96000.0, 240000 } })
    {
        SCOPED_TRACE (c.channels);
        LoopPlayer player;
        juce::Random random (11);
        player.prepare (outputRate, random);
        player.publish (rampLoop (c.channels, c.frames, c.rate));

        // A second generator with the same seed replays the player's draws, which gives the
        // expected head position without asking the player.
        juce::Random expected (11);
        expected.nextInt(); // drawn by the preparation
        const double u = LoopPlayer::nextUnit (expected);
        const double length = c.frames;

        // Silence adopts the loop but leaves the heads where the random source put them.
        renderBlock (player, random, 0.0f);
        // Head A starts between 0.1 and 0.9 of the loop, and head B half a loop further on,
        // wrapped. With u = 0.5 and 96000 frames, A is at 48000 and B at 0.
        EXPECT_DOUBLE_EQ (player.getHeadA(), (0.1 + 0.8 * u) * length);
        EXPECT_DOUBLE_EQ (player.getHeadB(), std::fmod (0.5 * length + player.getHeadA(), length));
        EXPECT_DOUBLE_EQ (renderBlock (player, random, 0.0f).first(), 0.0f);
        // A block that begins and ends at gain 0 does not move the heads.
        EXPECT_DOUBLE_EQ (player.getHeadA(), (0.1 + 0.8 * u) * length);

        // Gain 1 from the second sample on: the value read tells the head's position.
        const double a = player.getHeadA(), b = player.getHeadB();
        const double step = c.rate / outputRate;
        const auto block = renderBlock (player, random, 1.0f, 4);
        // The gain ramps from 0 to 1 over the 4 samples, so sample 1 is played at 1/4. Sample 0 is
        // played at 0 and tells nothing, hence the reading one step past the start.
        const float gain1 = 0.25f;
        const double expectedLeft = rampAt (a + step, length, c.rate, 0.0);
        EXPECT_NEAR (block.buffer.getSample (0, 1) / gain1, expectedLeft, 1e-5 * expectedLeft);

        // A stereo loop plays its second channel at head A, seen as the offset of 0.5. A mono loop
        // has one channel, so the right side reads it at head B.
        const double expectedRight = c.channels == 2 ? rampAt (a + step, length, c.rate, 0.5)
                                                     : rampAt (b + step, length, c.rate, 0.0);
        EXPECT_NEAR (block.buffer.getSample (1, 1) / gain1, expectedRight, 1e-5 * expectedRight);
        EXPECT_DOUBLE_EQ (player.getHeadA(), a + 4.0 * step);
    }
}

TEST (LoopPlayer, SeamBlendsTheEndIntoTheStartWithEqualPower)
{
    // A 2 s loop at 48 kHz blends its last 0.25 s; a 1 s loop its last eighth.
    struct Case
    {
        int frames;
        double seam;
    };

    for (const auto c : { Case { 96000, 12000.0 }, Case { 48000, 6000.0 } })
    {
        SCOPED_TRACE (c.frames);
        LoopPlayer player;
        juce::Random random (5);
        player.prepare (outputRate, random);

        // A loop that is 1 before the seam and 0 inside it: the blend reads cos θ from the end
        // (0) and sin θ from the start (1), so it is sin θ across the seam.
        auto loop = std::make_unique<LoopBuffer>();
        loop->audio.setSize (1, c.frames);
        loop->sampleRate = outputRate;
        const int boundary = c.frames - (int) c.seam;

        for (int i = 0; i < c.frames; ++i)
            loop->audio.setSample (0, i, i < boundary ? 1.0f : 0.0f);

        player.publish (std::move (loop));
        renderBlock (player, random, 1.0f, 1, 1);
        // The first one-sample block starts at gain 0; from the second on the gain is a steady 1,
        // so the samples read below are the loop's own values.
        renderBlock (player, random, 1.0f, 1, 1);

        // Walk the head to just past the boundary, then through the seam.
        juce::AudioBuffer<float> one (1, 1);

        // One sample at a time at step 1, the head cannot pass over this one-frame window.
        while (! (player.getHeadA() >= boundary && player.getHeadA() < boundary + 1.0))
            player.render (one, random, 1.0f);

        const double h0 = player.getHeadA();

        const auto seam = renderBlock (player, random, 1.0f, (int) c.seam, 1);

        for (const int q : { 0, (int) c.seam / 4, (int) c.seam / 2, (int) c.seam - 4 })
        {
            // Halfway through the seam the angle is 45 degrees and the blend reads about 0.707.
            const double theta = (h0 + q - boundary) / c.seam * juce::MathConstants<double>::halfPi;
            EXPECT_NEAR (seam.buffer.getSample (0, q), std::sin (theta), 1e-4) << q;
        }

        // A head at the last frame jumps back by L - seam, into the blended start.
        EXPECT_NEAR (player.getHeadA(), h0 + c.seam - (c.frames - c.seam), 1e-6);
        EXPECT_FLOAT_EQ (renderBlock (player, random, 1.0f, 8, 1).last(), 1.0f);
    }
}

TEST (LoopPlayer, LoopAtAnotherRateAdvancesByItsStep)
{
    LoopPlayer player;
    juce::Random random (5);
    player.prepare (outputRate, random);
    player.publish (rampLoop (2, 88200, 44100.0));
    renderBlock (player, random, 0.0f);

    const double start = player.getHeadA();
    // The head starts at 79380 at most, and 919 frames more still end short of 88200, so no jump
    // disturbs the difference.
    renderBlock (player, random, 1.0f, 1000);
    EXPECT_NEAR (player.getHeadA() - start, 918.75, 1e-6); // step 0.91875
}

TEST (LoopPlayer, PreparationStartsHeadsAsFractionsScaledAtTheFirstBlock)
{
    LoopPlayer player;
    juce::Random random (21);
    // The loop is adopted before the preparation below, which must therefore place the heads again
    // for a loop it already holds.
    player.publish (rampLoop (2, 50000, outputRate));
    renderBlock (player, random, 0.0f);

    juce::Random prep (9), expected (9);
    player.prepare (4000.0, prep);
    // The preparation's own draw sets the position here, so unlike in the test above no draw is
    // skipped first.
    const double u = LoopPlayer::nextUnit (expected);
    EXPECT_DOUBLE_EQ (player.getSampleRate(), 8000.0);
    EXPECT_TRUE (player.headsAreFractions());
    EXPECT_DOUBLE_EQ (player.getHeadA(), 0.1 + 0.8 * u);
    EXPECT_NEAR (player.getHeadB(), std::fmod (0.6 + 0.8 * u, 1.0), 1e-12);

    renderBlock (player, random, 0.0f);
    EXPECT_FALSE (player.headsAreFractions());
    // The first block multiplies the fractions by the loop's length: with u = 0.5, a head at 0.5
    // moves to frame 25000. At gain 0 it then stays there to be read.
    EXPECT_DOUBLE_EQ (player.getHeadA(), (0.1 + 0.8 * u) * 50000.0);
}

TEST (LoopPlayer, ChannelLessOutputOnlyAdvancesTheHeads)
{
    LoopPlayer player;
    juce::Random random (5);
    player.prepare (outputRate, random);
    player.publish (rampLoop (1, 48000, outputRate));
    renderBlock (player, random, 0.0f);

    const double start = player.getHeadA();
    juce::AudioBuffer<float> none (0, 64);
    player.render (none, random, 1.0f);
    EXPECT_NEAR (player.getHeadA() - start, 64.0, 1e-9); // the head starts at most 0.9 into the loop
}

TEST (LoopPlayer, PendingLoopWaitsSilentlyWhileEveryRetiredSlotIsTaken)
{
    LoopPlayer player;
    juce::Random random (5);
    player.prepare (outputRate, random);
    auto& loops = player.publication();

    // Fill the four retired slots without the publisher's clean-up, as a stalled publisher would.
    for (int i = 0; i < 5; ++i)
    {
        // Uses offer because publish would also free the retired loops. Five loops fill four
        // slots, as the first one replaces nothing.
        loops.offer (constantLoop ((float) i + 1.0f));
        renderBlock (player, random, 0.0f);
    }

    ASSERT_EQ (loops.numRetired(), 4);
    renderBlock (player, random, 0.3f);
    EXPECT_FLOAT_EQ (renderBlock (player, random, 0.3f).first(), 0.3f * 5.0f);

    loops.offer (constantLoop (9.0f));
    renderBlock (player, random, 0.3f); // fades out
    const auto waiting = renderBlock (player, random, 0.3f);
    // The old loop has faded out but cannot be retired without a free slot, so it stays current
    // and silent, and the new one stays pending.
    EXPECT_EQ (waiting.buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_TRUE (player.isFading());
    EXPECT_FLOAT_EQ (player.getCurrent()->audio.getSample (0, 0), 5.0f);

    // One freed slot is enough for the next block to retire loop 5 and bring in loop 9, which
    // ramps up from zero and reaches its full gain a block later.
    loops.releaseRetired();
    renderBlock (player, random, 0.3f);
    EXPECT_FLOAT_EQ (player.getCurrent()->audio.getSample (0, 0), 9.0f);
    EXPECT_FLOAT_EQ (renderBlock (player, random, 0.3f).first(), 0.3f * 9.0f);
}

TEST (LoopPlayer, PublisherAndAudioThreadHandOverWithoutRaces)
{
    LoopPlayer player;
    juce::Random random (5);
    player.prepare (outputRate, random);
    std::atomic<bool> done { false };

    std::thread loader ([&] {
        // Mixes empty requests, mono and stereo loops and values from 0 to 4, so adoption keeps
        // meeting changes of every kind while the other thread renders.
        for (int i = 0; i < 300; ++i)
            player.publish (i % 3 == 2 ? nullptr : constantLoop ((float) (i % 5), 1 + i % 2, 48000));

        done = true;
    });

    juce::AudioBuffer<float> block (2, 64);

    while (! done)
    {
        block.clear();
        player.render (block, random, 0.5f);
        // The largest value is 4 and the gain 0.5, so a sample can reach 2 * 1.414 = 2.83 at the
        // middle of the seam. A larger one would mean that samples were read from a loop being
        // changed or freed.
        EXPECT_LE (block.getMagnitude (0, 64), 4.0f * 0.5f * std::sqrt (2.0f) * 1.001f); // equal power: at most √2 in the seam
    }

    // A std::thread that is still joinable ends the program when destroyed, and the player must
    // outlive the thread that publishes to it.
    loader.join();
}
