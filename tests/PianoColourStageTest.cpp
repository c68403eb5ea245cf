#include "render/PianoColourStage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double pi = juce::MathConstants<double>::pi;

    juce::AudioBuffer<float> sine (int channels, int samples, double hz, float amplitude = 0.25f)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * pi * hz * i / rate));

        return buffer;
    }

    /** The gain (dB) of `process` for a sine at `hz`, measured over the last 0.1 s of 0.6 s run in
        blocks of 256. */
    template <typename Process>
    double measuredGainDb (double hz, Process&& process)
    {
        const int total = (int) (0.6 * rate), tail = (int) (0.1 * rate);
        auto audio = sine (2, total, hz);
        const auto dry = audio;

        for (int start = 0; start < total; start += 256)
        {
            juce::AudioBuffer<float> part (audio.getArrayOfWritePointers(), 2, start, std::min (256, total - start));
            process (part);
        }

        return juce::Decibels::gainToDecibels ((double) audio.getRMSLevel (0, total - tail, tail)
                                                   / dry.getRMSLevel (0, total - tail, tail),
                                               -300.0);
    }

    // Independent cookbook designs for the expected responses.
    struct Biquad
    {
        double b0, b1, b2, a0, a1, a2;

        double magnitudeDb (double hz) const
        {
            const auto z = std::polar (1.0, -2.0 * pi * hz / rate);
            const auto h = (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
            return 20.0 * std::log10 (std::abs (h));
        }
    };

    Biquad peak (double f0, double db, double alphaOverSin)
    {
        const double A = std::pow (10.0, db / 40.0), w = 2.0 * pi * f0 / rate, alpha = std::sin (w) * alphaOverSin;
        return { 1 + alpha * A, -2 * std::cos (w), 1 - alpha * A, 1 + alpha / A, -2 * std::cos (w), 1 - alpha / A };
    }

    Biquad shelf (bool high, double f0, double db)
    {
        const double A = std::pow (10.0, db / 40.0), w = 2.0 * pi * f0 / rate, c = std::cos (w);
        const double alpha = std::sin (w) / 2.0 * std::sqrt ((A + 1.0 / A) * (1.0 / 0.5 - 1.0) + 2.0);
        const double s = high ? 1.0 : -1.0, r = 2.0 * std::sqrt (A) * alpha;
        return { A * ((A + 1) + s * (A - 1) * c + r), -2 * s * A * ((A - 1) + s * (A + 1) * c), A * ((A + 1) + s * (A - 1) * c - r),
                 (A + 1) - s * (A - 1) * c + r, 2 * s * ((A - 1) - s * (A + 1) * c), (A + 1) - s * (A - 1) * c - r };
    }
}

//==============================================================================
TEST (PianoColourStageTest, MicPositionFromDryToFar)
{
    MicPositionFilter mic;
    mic.prepare (rate);
    const auto in = TestSupport::whiteNoise (2, 512);

    // Off, just under the threshold, and the middle (the dry signal at 0.85, no filter running).
    for (const float v : { 0.0f, 0.0009f, 0.5f })
    {
        auto out = in;
        mic.process (out, v);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (out.getSample (c, i), v == 0.5f ? in.getSample (c, i) * 0.85f : in.getSample (c, i)) << v;

        EXPECT_FALSE (mic.isNearActive());
        EXPECT_FALSE (mic.isFarActive());
    }

    // Closer: the presence filter runs.
    auto close = in;
    mic.process (close, 0.25f);
    EXPECT_TRUE (mic.isNearActive());
    EXPECT_FALSE (TestSupport::sameSamples (close, in));

    // Farthest: an impulse comes back 8 ms late with its six reflections, through the shelf.
    mic.prepare (rate);
    const int length = (int) (0.2 * rate);
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);

    for (int start = 0; start < length; start += 256)
    {
        juce::AudioBuffer<float> part (impulse.getArrayOfWritePointers(), 2, start, std::min (256, length - start));
        mic.process (part, 1.0f);
    }

    const int pre = mic.getPreDelayLength();
    EXPECT_EQ (pre, 384);
    EXPECT_EQ (mic.getReflectionLength(), 2400);
    const int expectedTaps[] { 542, 897, 1156, 1603, 1910, 2265 };

    std::vector<float> echoes ((size_t) length, 0.0f);
    echoes[(size_t) pre] = 0.3f;

    for (int t = 0; t < MicPositionFilter::numTaps; ++t)
    {
        EXPECT_EQ (mic.getTap (t), expectedTaps[t]);
        echoes[(size_t) (pre + expectedTaps[t])] = MicPositionFilter::getTapGain (t);
    }

    VoiceBiquad shelved;
    shelved.designRate = rate;
    shelved.setHighShelf (-3.0, 6000.0);

    for (int i = 0; i < length; ++i)
    {
        const float expected = shelved.process (echoes[(size_t) i]);
        ASSERT_NEAR (impulse.getSample (0, i), expected, 1e-7f) << i;
        ASSERT_EQ (impulse.getSample (1, i), impulse.getSample (0, i));
    }

    EXPECT_EQ (impulse.getSample (0, pre - 1), 0.0f);
    EXPECT_GT (impulse.getSample (0, pre), 0.2f);
}

TEST (PianoColourStageTest, StageSkipsMicPositionForSeparateMicrophones)
{
    TestSupport::ParameterHost host;
    PianoColourStage stage (host.parameters);
    stage.prepare (rate, 256);
    host.set ("micPosition", 0.5f);
    const auto in = TestSupport::whiteNoise (2, 256);
    juce::MidiBuffer midi;

    // Every other step is at its default, which leaves the sound alone.
    ColourInputs structured;
    structured.hasSeparateMics = true;
    auto out = in;
    stage.process (out, midi, structured);
    EXPECT_TRUE (TestSupport::sameSamples (out, in));

    auto flat = in;
    stage.process (flat, midi, ColourInputs {});
    auto expected = in;
    expected.applyGain (0.85f);
    EXPECT_TRUE (TestSupport::sameSamples (flat, expected));
}

//==============================================================================
TEST (PianoColourStageTest, SoftPedalColourArrives20MsAfterTheControllerAtAnyBlockSize)
{
    // On a steady input the filter's output follows the smoothed pedal at once (the low-pass passes
    // a constant whatever its corner, and the doubling delays a constant), so it shows when the
    // colour gets there. A trace of "unaCorda" keeps the filter running and settled beforehand.
    const ColourInputs inputs;
    const int pedalAt = 4900, total = 9600;

    for (const int blockSize : { 32, 512, 2048 })
    {
        UnaCordaFilter filter;
        filter.prepare (rate);
        juce::AudioBuffer<float> audio (1, total);

        for (int i = 0; i < total; ++i)
            audio.setSample (0, i, 1.0f);

        for (int start = 0; start < total; start += blockSize)
        {
            const int length = std::min (blockSize, total - start);
            juce::AudioBuffer<float> part (audio.getArrayOfWritePointers(), 1, start, length);
            juce::MidiBuffer midi;

            if (pedalAt >= start && pedalAt < start + length)
                midi.addEvent (juce::MidiMessage::controllerEvent (3, 67, 127), pedalAt - start);

            filter.process (part, midi, 0.002f, inputs);
        }

        const float settled = audio.getSample (0, total - 1);
        int arrived = total;

        for (int i = total - 1; i >= pedalAt && std::abs (audio.getSample (0, i) - settled) < 1.0e-5f; --i)
            arrived = i;

        EXPECT_GT (audio.getSample (0, pedalAt - 1), settled + 0.3f) << blockSize; // the pedal was up before
        EXPECT_NEAR ((arrived - pedalAt) / rate * 1000.0, 20.0, 1.0) << "blocks of " << blockSize;
        EXPECT_EQ (filter.getSmoothedPedal(), 1.0f);
    }
}

TEST (PianoColourStageTest, UnaCordaAmountCornerAndDelay)
{
    ColourInputs plain, bankAndPedal, bankOnly;
    bankAndPedal.unaCordaBankLoaded = bankOnly.unaCordaBankLoaded = true;
    bankAndPedal.softPedal = 1.0f;
    bankOnly.softPedal = 0.4f;
    bankOnly.unaCorda = 0.4f;

    EXPECT_EQ (UnaCordaFilter::amountFor (0.2f, 0.6f, plain), 0.6f);
    EXPECT_FLOAT_EQ (UnaCordaFilter::amountFor (0.0f, 1.0f, bankAndPedal), 0.35f);
    EXPECT_EQ (UnaCordaFilter::amountFor (0.4f, 0.0f, bankOnly), 0.4f);

    struct Case
    {
        double fs;
        float u;
        double corner;
        int delay;
    };

    for (const auto& c : { Case { 48000.0, 1.0f, 2000.0, 24 }, Case { 48000.0, 0.1f, 6050.0, 2 },
                           Case { 4000.0, 0.1f, 1800.0, 0 }, Case { 1000.0, 1.0f, 800.0, 0 },
                           Case { 192000.0, 1.0f, 2000.0, 63 } })
    {
        UnaCordaFilter filter;
        filter.prepare (c.fs);
        EXPECT_NEAR (filter.cornerFor (c.u), c.corner, 1e-3) << c.fs << " " << c.u;
        EXPECT_EQ (filter.delayFor (c.u), c.delay) << c.fs << " " << c.u;
    }

    // It darkens: a 6 kHz tone loses most of its level at full amount, nothing happens at 0.
    UnaCordaFilter filter;
    filter.prepare (rate);
    const juce::MidiBuffer none;
    EXPECT_LT (measuredGainDb (6000.0, [&] (auto& b) { filter.process (b, none, 1.0f, plain); }), -6.0);
    auto in = TestSupport::whiteNoise (2, 256), out = in;
    filter.process (out, none, 0.0f, plain);
    EXPECT_TRUE (TestSupport::sameSamples (in, out));
}

//==============================================================================
TEST (PianoColourStageTest, ToneAndLidFollowTheCookbook)
{
    ToneLidFilter filter;
    filter.prepare (rate);

    // Flat tone with the lid open leaves the sound alone.
    const auto in = TestSupport::whiteNoise (2, 1024);
    auto out = in;
    filter.process (out, 0.5f, 0.0f);
    EXPECT_TRUE (TestSupport::sameSamples (in, out));

    // Tone 1 (+6 dB tilt) and the lid closed.
    filter.prepare (rate);
    const Biquad chain[] { shelf (false, 500, -6), shelf (true, 2000, 6), shelf (true, 8000, -6),
                           peak (1100, -3.5, 1.0 / 6.0), peak (3400, -2, 0.125), shelf (true, 2000, -12), shelf (false, 250, 1.5) };
    const double a = 1.0 - std::exp (-2.0 * pi * 5500.0 / rate);

    for (const double hz : { 100.0, 1000.0, 4000.0, 10000.0 })
    {
        double expected = 20.0 * std::log10 (0.562);

        for (const auto& b : chain)
            expected += b.magnitudeDb (hz);

        expected += 20.0 * std::log10 (std::abs (a / (1.0 - (1.0 - a) * std::polar (1.0, -2.0 * pi * hz / rate))));

        ToneLidFilter f;
        f.prepare (rate);
        EXPECT_NEAR (measuredGainDb (hz, [&] (auto& b) { f.process (b, 1.0f, 2.0f); }), expected, 0.3) << hz;
    }
}

TEST (PianoColourStageTest, OpeningTheLidFadesOverAbout15Ms)
{
    ToneLidFilter filter;
    filter.prepare (rate);
    auto closed = sine (2, (int) rate, 3000.0);
    filter.process (closed, 0.5f, 2.0f);
    EXPECT_NEAR (filter.getLidMix (0), 1.0f, 1e-4f);

    // After one 15 ms time constant the mix has fallen to 1/e, and the output still differs from dry.
    const int tau = (int) (0.015 * rate);
    auto opening = sine (2, tau, 3000.0);
    const auto dry = opening;
    filter.process (opening, 0.5f, 0.0f);
    EXPECT_NEAR (filter.getLidMix (0), std::exp (-1.0f), 0.01f);
    EXPECT_FALSE (TestSupport::sameSamples (opening, dry));

    // Fully open again: untouched.
    auto rest = sine (2, (int) rate, 3000.0);
    filter.process (rest, 0.5f, 0.0f);
    EXPECT_EQ (filter.getLidMix (0), 0.0f);
    auto later = sine (2, 256, 3000.0), laterDry = later;
    filter.process (later, 0.5f, 0.0f);
    EXPECT_TRUE (TestSupport::sameSamples (later, laterDry));
}

//==============================================================================
TEST (PianoColourStageTest, FeltSoftensTheTop)
{
    EXPECT_EQ (FeltFilter::amountFor (0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (FeltFilter::amountFor (1.0f, 0.0f), 0.14f);
    EXPECT_FLOAT_EQ (FeltFilter::amountFor (1.0f, 1.0f), 0.28f);

    FeltFilter felt;
    felt.prepare (rate);
    EXPECT_DOUBLE_EQ (felt.cornerFor (0.28f), 2000.0 - 1400.0 * 0.28f);

    // Lows pass at 1 - 0.35 a^2; an 8 kHz tone loses about a quarter at full felt.
    const float a = 0.28f;
    EXPECT_NEAR (measuredGainDb (60.0, [&] (auto& b) { felt.process (b, 1.0f, 1.0f); }),
                 20.0 * std::log10 (1.0 - 0.35 * a * a), 0.05);
    EXPECT_LT (measuredGainDb (8000.0, [&] (auto& b) { felt.process (b, 1.0f, 1.0f); }), -2.0);

    auto in = TestSupport::whiteNoise (2, 256), out = in;
    felt.process (out, 0.0f, 1.0f);
    EXPECT_TRUE (TestSupport::sameSamples (in, out));
}

TEST (PianoColourStageTest, WarmthEnvelopeAndSilence)
{
    // Jump, 50 ms rise, e^-2T fall; a non-finite level resets it.
    EXPECT_EQ (WarmthSaturator::nextEnvelope (0.1f, 0.5f, 0.005f), 0.5f);
    EXPECT_NEAR (WarmthSaturator::nextEnvelope (1.0f, 2.0f, 0.05f), 1.0f + (1.0f - std::exp (-1.0f)), 1e-5f);
    EXPECT_NEAR (WarmthSaturator::nextEnvelope (1.0f, 0.0f, 0.5f), std::exp (-1.0f), 1e-5f);
    EXPECT_EQ (WarmthSaturator::nextEnvelope (1.0f, std::numeric_limits<float>::infinity(), 0.01f), 0.0f);

    WarmthSaturator warmth;
    warmth.prepare (rate);
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    warmth.process (silence, 1.0f);
    EXPECT_EQ (silence.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (warmth.getEnvelope(), 0.0f);

    // Loud blocks saturate (peaks come down relative to the dry mix) yet stay finite.
    auto loud = sine (2, 256, 440.0, 0.9f);
    warmth.process (loud, 1.0f);
    EXPECT_GT (warmth.getEnvelope(), 0.6f);
    EXPECT_LT (loud.getMagnitude (0, 256), 0.9f);
    EXPECT_GT (loud.getMagnitude (0, 256), 0.3f);
}

TEST (PianoColourStageTest, WarmthColoursAlikeAtEveryBlockSize)
{
    // The level is measured over fixed stretches, not over the host's blocks.
    const int total = (int) (0.5 * rate), tail = (int) (0.1 * rate);
    const auto dry = sine (2, total, 220.0, 0.3f);
    std::vector<double> levels;

    for (const int blockSize : { 1, 64, 512, 4096 })
    {
        WarmthSaturator warmth;
        warmth.prepare (rate);
        auto audio = dry;

        for (int start = 0; start < total; start += blockSize)
        {
            juce::AudioBuffer<float> part (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, total - start));
            warmth.process (part, 1.0f);
        }

        levels.push_back (juce::Decibels::gainToDecibels ((double) audio.getRMSLevel (0, total - tail, tail)
                                                          / dry.getRMSLevel (0, total - tail, tail)));
    }

    const auto [lowest, highest] = std::minmax_element (levels.begin(), levels.end());
    EXPECT_LT (*highest - *lowest, 0.05);
    EXPECT_LT (*highest, -1.0); // and it does colour
}

TEST (PianoColourStageTest, MicrophoneAndLidGiveTheSameSamplesAtEveryBlockSize)
{
    // Both run a block in chunks, the lid only where its fade is audible and the far microphone's
    // taps over the chunk at once. At every rate (the reflection ring is short beside its longest
    // tap at low ones), with the lid closing and opening again, and for a mono buffer, the samples
    // equal those of one sample at a time, bit for bit.
    struct Case
    {
        double sampleRate;
        float position;
        int channels;
    };

    for (const Case c : { Case { 8000.0, 0.75f, 2 }, Case { 44100.0, 0.9f, 2 }, Case { 48000.0, 0.2f, 2 },
                          Case { 96000.0, 0.75f, 1 } })
    {
        const int total = (int) (0.3 * c.sampleRate);
        const int closes = total / 10, opens = total / 5;
        const auto in = TestSupport::whiteNoise (c.channels, total, 3, 0.3f);
        std::vector<juce::AudioBuffer<float>> outs;

        for (const int blockSize : { 1, 7, 64, 65, 256, 1000 })
        {
            MicPositionFilter microphone;
            ToneLidFilter toneLid;
            microphone.prepare (c.sampleRate);
            toneLid.prepare (c.sampleRate);
            auto audio = in;

            for (int start = 0; start < total;)
            {
                // The lid closes after a tenth of the run and opens again after a fifth; a block
                // ends there.
                const int next = start < closes ? closes : (start < opens ? opens : total);
                const int n = std::min (blockSize, next - start);
                juce::AudioBuffer<float> part (audio.getArrayOfWritePointers(), c.channels, start, n);
                microphone.process (part, c.position);
                toneLid.process (part, 0.8f, start >= closes && start < opens ? 2.0f : 0.0f);
                start += n;
            }

            outs.push_back (audio);
        }

        for (size_t i = 1; i < outs.size(); ++i)
            EXPECT_TRUE (TestSupport::sameSamples (outs[i], outs[0])) << c.sampleRate << " Hz, size index " << i;
    }
}
