/*
 * Checks the audio path at three depths: single render stages fed with hand-made buffers, whole
 * blocks pushed through a prepared processor, and audio files rendered by a separate command-line
 * tool. In the block tests parameters are set first, a block is processed, and the test then reads
 * the audio, the MIDI buffer or the state the block left in the processor's members. The MIDI
 * buffer carries data both ways, so tests that go on rendering clear it between blocks. The
 * allocation tests arm a counter around the process call and expect it to stay at zero, also while
 * other threads load libraries and loops. The eco mode tests change a shared setting from a second
 * thread during rendering and put it back to off before they end.
 */
#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "render/HostTempo.h"
#include "render/MasterGainRamp.h"
#include "render/OutputLimiter.h"
#include "render/OutputMeters.h"
#include "render/PianoHandOff.h"
#include "render/PinkNoiseFilter.h"
#include "render/RoomAirGenerator.h"
#include "sampler/PianoSynthesiser.h"

#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "AllocationCounter.h"

namespace
{
    // Takes the value in the parameter's own units, such as dB or a choice index, and converts it
    // to the 0 to 1 range that setValueNotifyingHost expects. On an unknown id the ASSERT returns
    // from this helper before the null pointer is used, but the calling test carries on with the
    // failure recorded.
    void setParameter (VelmoProcessor& p, const char* id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Selects a choice parameter by the text of the choice, so a test does not depend on the
    // position of an entry in the list.
    void choose (VelmoProcessor& p, const char* id, const juce::String& choice)
    {
        TestSupport::choose (p.parameters, id, choice);
    }

    // Covers the whole length of one channel, so a buffer that is only partly filled reads lower
    // than its sounding part.
    float rms (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
    }

    /** A processor prepared like a host does it, with a MIDI buffer the size a host keeps. */
    struct Rig
    {
        // The rate and block size are handed over before prepareToPlay, in the order a host uses.
        // The MIDI buffer reserves its bytes here, so that adding a few events later does not have
        // to grow it.
        explicit Rig (double rate = 48000.0, int block = 256) : sampleRate (rate), blockSize (block)
        {
            processor.setRateAndBufferSizeDetails (rate, block);
            processor.prepareToPlay (rate, block);
            buffer.setSize (2, block);
            midi.ensureSize (8192);
        }

        // Pairs with the prepareToPlay in the constructor and runs while the processor and both
        // buffers still exist, since members are destroyed after this body.
        ~Rig() { processor.releaseResources(); }

        // Renders one block in place and returns the rig's own buffer, so the next call overwrites
        // what the reference shows. The MIDI buffer is not cleared here: events left in it go into
        // the next block again unless the test clears them, and a test can read what the block
        // added.
        const juce::AudioBuffer<float>& process()
        {
            processor.processBlock (buffer, midi);
            return buffer;
        }

        VelmoProcessor processor;
        double sampleRate;
        int blockSize;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

//==============================================================================
// Render stages

TEST (BlockProcessingTest, PinkNoiseFilterGivesKelletsCoefficientsAt44100)
{
    PinkNoiseFilter filter;
    filter.prepare (44100.0);

    // Expected poles and input gains for the five one-pole sections, in the order of the filter's
    // index. Poles are compared with an absolute tolerance, gains with a relative one of 0.2
    // percent, because the gains differ by about a factor of ten.
    const float poles[] { 0.99886f, 0.99332f, 0.96900f, 0.86650f, 0.55000f };
    const float gains[] { 0.0555179f, 0.0750759f, 0.1538520f, 0.3104856f, 0.5329522f };

    for (int i = 0; i < PinkNoiseFilter::numPoles; ++i)
    {
        EXPECT_NEAR (filter.getPole (i), poles[i], 2e-4f) << i;
        EXPECT_NEAR (filter.getInputGain (i), gains[i], 2e-3f * gains[i]) << i;
    }

    EXPECT_FLOAT_EQ (filter.getScale(), 1.0f);

    // Rates below 8 kHz are treated as 8 kHz.
    PinkNoiseFilter low, floor;
    // Two filters are prepared separately and compared, so the lower limit is tested without
    // writing down the coefficients it leads to.
    low.prepare (1000.0);
    floor.prepare (8000.0);
    EXPECT_FLOAT_EQ (low.getPole (0), floor.getPole (0));
    EXPECT_FLOAT_EQ (low.getScale(), floor.getScale());
}

TEST (BlockProcessingTest, PinkNoiseKeepsItsLoudnessAcrossRates)
{
    // Returns the RMS of four seconds of filtered white noise, for example 176400 samples at 44.1
    // kHz. The fixed seed makes the result repeatable, and the sum is kept in double so that many
    // small squares do not get lost.
    const auto loudness = [] (double rate)
    {
        PinkNoiseFilter filter;
        filter.prepare (rate);
        juce::Random random (7);
        double sum = 0.0;
        const int n = (int) rate * 4;

        for (int i = 0; i < n; ++i)
        {
            const float y = filter.process (2.0f * random.nextFloat() - 1.0f);
            sum += (double) y * y;
        }

        return std::sqrt (sum / n);
    };

    const double at44 = loudness (44100.0);
    // A silent filter would make the ratio below a division by zero, so the reference level is
    // checked first.
    EXPECT_GT (at44, 0.01);
    EXPECT_NEAR (loudness (96000.0) / at44, 1.0, 0.15);
}

TEST (BlockProcessingTest, LimiterDelayLengthFollowsTheRate)
{
    // The lengths match 128 samples at 44.1 kHz scaled with the rate and rounded: 48000 * 128 /
    // 44100 is 139.3, giving 139, and 96000 gives 278.6, so 279. At 22050 the scaled value would
    // be 64, but 128 is the smallest length, which also covers a rate of zero.
    const std::pair<double, int> cases[] { { 22050.0, 128 }, { 44100.0, 128 }, { 48000.0, 139 }, { 96000.0, 279 }, { 0.0, 128 } };

    for (const auto& [rate, length] : cases)
    {
        // The static calculation and a prepared limiter have to agree, because the latency
        // reported to the host depends on the real delay.
        EXPECT_EQ (OutputLimiter::delayLengthFor (rate), length) << rate;

        OutputLimiter limiter;
        limiter.prepare (rate);
        EXPECT_EQ (limiter.getDelayLength(), length) << rate;
        EXPECT_FLOAT_EQ (limiter.getGain(), 1.0f);
    }
}

TEST (BlockProcessingTest, LimiterHoldsALoudSineUnderTheCeilingAfterItsDelay)
{
    // A 100 Hz sine at twice full scale for 0.2 s, which is 20 cycles. The right channel is the
    // left one inverted, so both polarities are limited at the same moment.
    constexpr double rate = 44100.0;
    OutputLimiter limiter;
    limiter.prepare (rate);
    const int delay = limiter.getDelayLength();

    juce::AudioBuffer<float> buffer (2, 8820);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float x = 2.0f * std::sin (2.0f * juce::MathConstants<float>::pi * 100.0f * (float) i / (float) rate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, -x);
    }

    // The limiter works in place, so the untouched input is copied first for the comparison of
    // signs further down.
    const juce::AudioBuffer<float> input (buffer);
    limiter.process (buffer, buffer.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
    {
        // The first `delay` samples are the empty delay line.
        EXPECT_EQ (buffer.getMagnitude (ch, 0, delay), 0.0f);
        // Nothing ever leaves above full scale.
        EXPECT_LE (buffer.getMagnitude (ch, 0, buffer.getNumSamples()), 1.0f);
        // After the 1 ms attack has settled the peaks sit about at the ceiling: the gain follows
        // the undelayed input, so it lags the delayed peak slightly and the clamp takes the rest.
        EXPECT_GT (buffer.getMagnitude (ch, 4410, 4410), 0.9f);
        // This window is the second half of the buffer and holds ten full cycles. Staying strictly
        // below 1 here means that samples held at full scale can only come from the first half.
        EXPECT_LT (buffer.getMagnitude (ch, 4410, 4410), 1.0f);
    }

    // The clamp's count is exactly the samples it held at full scale.
    int atFullScale = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            atFullScale += std::abs (buffer.getSample (ch, i)) == 1.0f ? 1 : 0;

    // Without at least one clamped sample the equality below could pass as zero against zero.
    EXPECT_GT (atFullScale, 0);
    // The limiter's counter adds up both channels, as the loop above does, so a frame clamped on
    // both sides counts twice.
    EXPECT_EQ (limiter.getClampedSamples(), atFullScale);

    // The output is the input delayed and scaled: same sign, same zero crossings.
    for (int i = 2000; i < 4000; ++i)
    {
        // The delay is 128 at this rate, so the loop starts by reading input sample 1872 and stays
        // inside the buffer. Samples smaller than 0.001 are excused, because rounding can change
        // the sign right at a zero crossing.
        const float in = input.getSample (0, i - delay), out = buffer.getSample (0, i);
        EXPECT_TRUE ((in >= 0) == (out >= 0) || std::abs (in) < 1e-3f) << i;
    }

    // Quiet material passes untouched (only delayed).
    OutputLimiter quiet;
    // A second limiter starts with its gain at 1 and an empty delay line, untouched by the loud
    // signal. The buffer has one channel, so this also runs the mono case.
    quiet.prepare (rate);
    juce::AudioBuffer<float> soft (1, 512);
    for (int i = 0; i < 512; ++i)
        soft.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
    const juce::AudioBuffer<float> softIn (soft);
    quiet.process (soft, 512);

    for (int i = delay; i < 512; ++i)
        EXPECT_FLOAT_EQ (soft.getSample (0, i), softIn.getSample (0, i - delay));
}

TEST (BlockProcessingTest, NonFiniteSamplesBecomeSilenceBeforeTheLimiter)
{
    // The bad values are spread over both channels, with a finite sample in between to show that
    // neighbours are left alone.
    juce::AudioBuffer<float> buffer (2, 300);
    buffer.clear();
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 4, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 5, -std::numeric_limits<float>::infinity());
    buffer.setSample (0, 6, 0.25f);

    // The return value is the number of samples replaced: one NaN and two infinities. The
    // replacement has to come before the limiter, since a NaN spreads through whatever is
    // calculated from it.
    EXPECT_EQ (OutputLimiter::removeNonFinite (buffer, buffer.getNumSamples()), 3);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 4), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 5), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 6), 0.25f);

    // The limiter's gain was not disturbed by them.
    OutputLimiter limiter;
    limiter.prepare (44100.0);
    limiter.process (buffer, buffer.getNumSamples());
    EXPECT_FLOAT_EQ (limiter.getGain(), 1.0f);
    // Sample 6 comes out at 6 + 128 = 134, well inside the 300 samples, and at its old value
    // because the gain stayed at 1.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 6 + limiter.getDelayLength()), 0.25f);
}

TEST (BlockProcessingTest, MasterGainAddsFifteenDecibelsAndRampsOver20Ms)
{
    // The target is the fader value plus 15 dB as a linear factor: 0 dB gives 10^(15/20), about
    // 5.62, and -15 dB gives 1. At -115 dB the sum is -100 dB, which is treated as silence, hence
    // the exact comparison with zero.
    EXPECT_NEAR (MasterGainRamp::targetFor (0.0f), std::pow (10.0f, 0.75f), 1e-4f);
    EXPECT_NEAR (MasterGainRamp::targetFor (-15.0f), 1.0f, 1e-6f);
    EXPECT_EQ (MasterGainRamp::targetFor (-115.0f), 0.0f);

    MasterGainRamp ramp;
    ramp.prepare (48000.0);
    // 20 ms at 48 kHz is 0.02 * 48000 = 960 samples. The same time at 44.1 kHz gives the 882
    // expected further down.
    EXPECT_EQ (ramp.getRampLength(), 960);

    juce::AudioBuffer<float> buffer (2, 2048);

    // Settle at 0 dB, then step to -15 dB (unity): a linear ramp, no jump.
    buffer.clear();
    // 2048 samples are more than twice the ramp length, so the gain has arrived whatever it
    // started from. The content of the buffer does not matter here, only the state of the ramp.
    ramp.process (buffer, 2048, 0.0f);
    EXPECT_NEAR (ramp.getCurrentValue(), std::pow (10.0f, 0.75f), 1e-4f);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 2048);

    // With the buffer full of ones, the output is the gain itself, sample by sample.
    ramp.process (buffer, 2048, -15.0f);
    EXPECT_LT (buffer.getSample (0, 0), std::pow (10.0f, 0.75f));
    // One step of the ramp is (5.62 - 1) / 960, about 0.005, so the first sample sits just under
    // the old gain. A jump to the target would read 1 here.
    EXPECT_GT (buffer.getSample (0, 0), 5.0f);
    // Sample 480 is half of the 960 sample ramp, so the gain is midway: (5.62 + 1) / 2, about
    // 3.31.
    EXPECT_NEAR (buffer.getSample (0, 480), (std::pow (10.0f, 0.75f) + 1.0f) / 2.0f, 0.02f);
    // Past sample 960 the ramp has ended. Reading the right channel here and the left one below
    // shows that both follow the same ramp.
    EXPECT_FLOAT_EQ (buffer.getSample (1, 1000), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 2047), 1.0f);

    // A new preparation lands on the target at once.
    ramp.process (buffer, 16, 6.0f);
    // Only 16 samples of the step to 6 dB have been rendered, so the gain is still far from its
    // target. If the value is right after this call, it is the preparation that put it there.
    ramp.prepare (44100.0);
    EXPECT_EQ (ramp.getRampLength(), 882);
    EXPECT_FLOAT_EQ (ramp.getCurrentValue(), MasterGainRamp::targetFor (6.0f));
}

TEST (BlockProcessingTest, RoomAirLevelAndFallback)
{
    EXPECT_EQ (RoomAirGenerator::levelFor (false, 1.0f), 0.0f);
    // The level is 0.354 times the cube of the amount: at 0.5 that is 0.125 * 0.354, about 0.044.
    // With the switch off the amount has no effect.
    EXPECT_NEAR (RoomAirGenerator::levelFor (true, 1.0f), 0.354f, 1e-6f);
    EXPECT_NEAR (RoomAirGenerator::levelFor (true, 0.5f), 0.125f * 0.354f, 1e-6f);

    RoomAirGenerator air;
    air.prepare (48000.0);
    // The usual one-pole coefficient for a 90 Hz corner, about 0.0117 at 48 kHz. It depends on the
    // rate, so it has to be worked out again in prepare.
    EXPECT_NEAR (air.getLowCoefficient(), 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 90.0f / 48000.0f), 1e-6f);
    juce::Random random (3);

    // At or below 0.001 nothing is added.
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    air.render (buffer, 4800, RoomAirGenerator::minimumLevel, random);
    EXPECT_EQ (buffer.getMagnitude (0, 4800), 0.0f);

    // Above it both channels get their own noise.
    air.render (buffer, 4800, 0.354f, random);
    // The buffer still held zeros from the render below the threshold, so what is measured here is
    // the added noise alone.
    EXPECT_GT (rms (buffer, 0), 1e-4f);
    EXPECT_GT (rms (buffer, 1), 1e-4f);
    // One late sample is enough to tell the channels apart: if the same noise were copied to both
    // sides, the two values would be equal.
    EXPECT_NE (buffer.getSample (0, 4000), buffer.getSample (1, 4000));

    // A mono buffer gets channel 0 only, without touching memory beyond it.
    juce::AudioBuffer<float> mono (1, 256);
    mono.clear();
    air.render (mono, 256, 0.354f, random);
    EXPECT_GT (mono.getMagnitude (0, 0, 256), 0.0f);
}

TEST (BlockProcessingTest, MetersPeaksAndLoad)
{
    // Both start at -1, a value no peak can have, so a channel that was not written would show up.
    std::atomic<float> left { -1.0f }, right { -1.0f };

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 10, -0.7f);
    OutputMeters::publishPeaks (mono, 64, left, right);
    // The peak is the absolute value, so -0.7 is published as 0.7. With a mono buffer the right
    // meter is set to zero and does not repeat the left one.
    EXPECT_FLOAT_EQ (left.load(), 0.7f);
    EXPECT_EQ (right.load(), 0.0f);

    // 480 samples at 48 kHz last 10 ms, so 1 ms of work is a load of 0.1. The new value counts for
    // a tenth: 0.9 * 0 + 0.1 * 0.1 = 0.01. With no work, an old load of 1 falls to 0.9.
    EXPECT_NEAR (OutputMeters::nextLoad (0.0f, 0.001, 480, 48000.0), 0.01f, 1e-6f);   // half the block, a tenth of it
    EXPECT_NEAR (OutputMeters::nextLoad (1.0f, 0.0, 480, 48000.0), 0.9f, 1e-6f);
    // An empty block at a rate of zero has no duration to divide by, and an infinite or NaN load
    // would stay in the running average.
    EXPECT_TRUE (std::isfinite (OutputMeters::nextLoad (0.0f, 0.001, 0, 0.0)));
}

//==============================================================================
// Piano hand-off tables

TEST (BlockProcessingTest, VelocityCurveTable)
{
    PianoHandOff::Table table {};

    // A handle on the diagonal takes the linear branch and gives the identity.
    PianoHandOff::buildVelocityCurve (table, 0.5f, 0.5f);
    for (int v = 0; v < 128; ++v)
        EXPECT_NEAR (table[(size_t) v], (float) v / 127.0f, 1e-6f) << v;

    // Any handle: the ends are 0 and 1, the curve never falls, and it bends toward the handle.
    struct Case { float hx, hy; bool above; };
    // The flag tells whether the handle lies above the diagonal: (0.63, 0.54) is below it, (0.2,
    // 0.8) above. The last case puts the handle in a corner, the extreme a user can reach.
    for (const auto& c : { Case { 0.63f, 0.54f, false }, Case { 0.2f, 0.8f, true }, Case { 0.9f, 0.1f, false }, Case { 0.0f, 1.0f, true } })
    {
        PianoHandOff::buildVelocityCurve (table, c.hx, c.hy);
        EXPECT_NEAR (table[0], 0.0f, 1e-6f);
        EXPECT_NEAR (table[127], 1.0f, 1e-6f);

        // Compares each entry with the one before it. The small allowance is for rounding where
        // the curve is almost flat.
        for (int v = 1; v < 128; ++v)
            EXPECT_GE (table[(size_t) v] + 1e-6f, table[(size_t) v - 1]) << c.hx << " " << v;

        // Velocity 64 stands for the middle of the curve; the straight line has 64 / 127, about
        // 0.504, there.
        EXPECT_EQ (table[64] > 64.0f / 127.0f, c.above) << c.hx;
    }
}

TEST (BlockProcessingTest, StretchTableAndMicrophoneGains)
{
    PianoHandOff::Table table {};
    // Amount zero has to give exact zeros, so that stretch tuning turned down leaves the pitch
    // untouched.
    PianoHandOff::buildStretchTable (table, 0.0f);
    for (float cents : table)
        EXPECT_EQ (cents, 0.0f);

    PianoHandOff::buildStretchTable (table, 1.0f);
    // The entries are cents indexed by MIDI note. At full amount the top is raised by 25, note 57
    // stays exactly in place and note 21 is lowered by 3.4.
    EXPECT_NEAR (table[127], 25.0f, 1e-4f);
    EXPECT_EQ (table[57], 0.0f);
    EXPECT_NEAR (table[21], -3.40f, 0.01f);

    // Silence begins a little above the bottom of the fader: -59.9 dB is still exactly zero, while
    // -59.8 dB already follows the normal law, 10^(-59.8/20) = 0.001023.
    EXPECT_EQ (PianoHandOff::microphoneGain (-60.0f), 0.0f);
    EXPECT_EQ (PianoHandOff::microphoneGain (-59.9f), 0.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (-59.8f), 0.001023f, 1e-5f);
    EXPECT_FLOAT_EQ (PianoHandOff::microphoneGain (0.0f), 1.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (24.0f), 15.8489f, 1e-3f);

    // Half of the amount raised to the power 1.4, so 0.5 gives about 0.379 * 0.5 = 0.19. The
    // second argument is the switch, and zero there silences the noise.
    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (1.0f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (0.5f, 1.0f), std::pow (0.5f, 1.4f) * 0.5f, 1e-6f);
    EXPECT_EQ (PianoHandOff::pedalNoiseLevel (0.5f, 0.0f), 0.0f);
}

TEST (BlockProcessingTest, VoiceSettingsFollowTheParameters)
{
    // No preparation is needed: the settings are derived from the parameters and the sampler's
    // state without rendering a block.
    VelmoProcessor p;
    setParameter (p, "keyNoise", 0.4f);
    setParameter (p, "keyNoiseOn", 1.0f);
    setParameter (p, "feltOn", 1.0f);
    setParameter (p, "feltVolume", 0.5f);
    setParameter (p, "damperNoise", 0.6f);
    setParameter (p, "damperNoiseOn", 1.0f);
    setParameter (p, "micOverGain", -60.0f);
    setParameter (p, "micRoomGain", -6.0f);

    const BlockParameters parameters (p.parameters);

    // A flat one-microphone library: the faders have no effect, the close signal is at unity.
    p.sampler.structuredLibrary.store (false);
    auto settings = PianoHandOff::makeVoiceSettings (parameters, p.sampler);
    // Index 0 is the close microphone, 1 follows micOverGain and 2 follows micRoomGain. With a
    // flat library both faders are ignored, although they were moved above.
    EXPECT_EQ (settings.targetGains, (std::array<float, 3> { 1.0f, 0.0f, 0.0f }));
    EXPECT_NEAR (settings.keyNoiseLevel, 0.4f, 1e-6f);
    // The felt amount is squared, 0.5 * 0.5 = 0.25, while the key and damper noise amounts next to
    // it go through unchanged.
    EXPECT_NEAR (settings.feltLevel, 0.25f, 1e-6f);
    EXPECT_NEAR (settings.damperLevel, 0.6f, 1e-6f);
    EXPECT_NEAR (settings.releaseSampleLevel, 0.036f, 1e-6f);
    EXPECT_TRUE (settings.startJitter);
    // The settings hold pointers into the sampler instead of copies. A rebuilt table is therefore
    // seen through existing settings, and the sampler has to outlive them.
    EXPECT_EQ (settings.velocityCurve, p.sampler.velocityCurve.data());
    EXPECT_EQ (settings.stretchCents, p.sampler.stretchTable.data());
    EXPECT_EQ (settings.synth, &p.sampler.synthesiser);
    EXPECT_EQ (settings.noisePlayer, &p.sampler.mechanicalPlayer);

    // Separate microphones: -60 dB is silence.
    p.sampler.structuredLibrary.store (true);
    settings = PianoHandOff::makeVoiceSettings (parameters, p.sampler);
    EXPECT_EQ (settings.targetGains[1], 0.0f);
    // -6 dB as a factor: 10^(-6/20) = 0.501187.
    EXPECT_NEAR (settings.targetGains[2], 0.501187f, 1e-5f);

    setParameter (p, "feltOn", 0.0f);
    // The parameters object was built before feltOn changed and is passed in again, so it has to
    // read the current values and not a snapshot from its construction.
    EXPECT_EQ (PianoHandOff::makeVoiceSettings (parameters, p.sampler).feltLevel, 0.0f);
}

//==============================================================================
// The block through the processor

TEST (BlockProcessingTest, PreparationResetsTheTablesAndTheNextBlockRebuildsThem)
{
    Rig rig;
    auto& p = rig.processor;
    setParameter (p, "velCurveHandleX", 0.2f);
    setParameter (p, "velCurveHandleY", 0.9f);
    setParameter (p, "stretchTuning", 1.0f);

    PianoHandOff::Table expectedCurve {}, expectedStretch {};
    // The expected curve is built from the stored values and not from 0.2 and 0.9, because
    // converting to the 0 to 1 range and back can round, and the tables are compared exactly
    // below.
    PianoHandOff::buildVelocityCurve (expectedCurve, p.parameters.getRawParameterValue ("velCurveHandleX")->load(),
                                      p.parameters.getRawParameterValue ("velCurveHandleY")->load());
    PianoHandOff::buildStretchTable (expectedStretch, 1.0f);

    rig.process();
    EXPECT_EQ (p.sampler.velocityCurve, expectedCurve);
    EXPECT_EQ (p.sampler.stretchTable, expectedStretch);

    // A device restart prepares again: the tables go back to linear and flat ...
    p.prepareToPlay (44100.0, 512);
    // These checks come before the next block, as that block overwrites the reset tables.
    EXPECT_NEAR (p.sampler.velocityCurve[64], 64.0f / 127.0f, 1e-6f);
    EXPECT_EQ (p.sampler.stretchTable[127], 0.0f);

    // ... and the first block after it rebuilds them, though no parameter moved.
    rig.buffer.setSize (2, 512);
    // The buffer was resized first, so that the block matches the 512 samples just announced. The
    // tables have to return although their inputs are unchanged, so a check for moved parameters
    // alone would leave them linear and flat.
    rig.process();
    EXPECT_EQ (p.sampler.velocityCurve, expectedCurve);
    EXPECT_EQ (p.sampler.stretchTable, expectedStretch);
}

TEST (BlockProcessingTest, MpeModeSetsTheZoneInTheSameBlock)
{
    // The mode is switched on and off again with one block after each change, so a change that
    // took effect a block late would fail.
    Rig rig;
    auto& synth = rig.processor.sampler.synthesiser;

    rig.process();
    EXPECT_FALSE (synth.mpeActive.load());
    // Two semitones is the usual bend range of a plain keyboard and 48 the usual per-note range in
    // MPE. If the range did not go back with the mode, ordinary pitch wheels would bend far too
    // wide.
    EXPECT_FLOAT_EQ (synth.getVoiceBendRange(), 2.0f);

    setParameter (rig.processor, "mpeMode", 1.0f);
    rig.process();
    EXPECT_TRUE (synth.zoneEnabled);
    EXPECT_TRUE (synth.mpeActive.load());
    EXPECT_FLOAT_EQ (synth.getVoiceBendRange(), 48.0f);

    setParameter (rig.processor, "mpeMode", 0.0f);
    rig.process();
    EXPECT_FALSE (synth.mpeActive.load());
    EXPECT_FLOAT_EQ (synth.getVoiceBendRange(), 2.0f);
}

TEST (BlockProcessingTest, SynthesiserGetsTheBankAndPedalSettings)
{
    Rig rig;
    auto& p = rig.processor;
    auto& synth = p.sampler.synthesiser;

    setParameter (p, "pedalBankOn", 0.0f);
    setParameter (p, "sampleBank", 2.0f);
    setParameter (p, "unaCorda", 0.7f);
    setParameter (p, "pedalNoise", 1.0f);
    setParameter (p, "pedalNoiseOn", 1.0f);
    // The settings reach the synthesiser during the block and not when the parameter is set, so
    // the checks have to come after it.
    rig.process();

    EXPECT_FALSE (synth.pedalBankOn);
    EXPECT_EQ (synth.bankMode, 2);
    EXPECT_NEAR (synth.unaCordaAmount, 0.7f, 1e-6f);
    // Full amount with the switch on gives 1^1.4 * 0.5 = 0.5, the same law as in the table test.
    EXPECT_NEAR (synth.pedalNoiseLevel, 0.5f, 1e-6f);
    // The synthesiser borrows the sampler's players by pointer; the sampler owns them.
    EXPECT_EQ (synth.pedalNoisePlayer, &p.sampler.mechanicalPlayer);
    EXPECT_EQ (synth.releasePlayer, &p.sampler.releasePlayer);
    EXPECT_EQ (synth.feltPlayer, &p.sampler.feltPlayer);
}

TEST (BlockProcessingTest, KeyboardNotesJoinTheBlockAndControllersAreLearned)
{
    Rig rig;
    auto& p = rig.processor;

    // This note goes to the keyboard state and not into the MIDI buffer, so it can only show up in
    // the buffer if the block merges it.
    p.keyboardState.noteOn (1, 60, 0.8f);
    // Learning has to be armed before the controller arrives: the first controller seen in the
    // block, number 21, is bound to the parameter.
    p.midiLearn.startLearning ("masterGain");
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 100), 5);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 7);
    rig.process();

    bool sawKeyboardNote = false;
    // The merged events are left in the rig's buffer after the block, which is how the test can
    // see what was rendered.
    for (const auto event : rig.midi)
        sawKeyboardNote |= event.getMessage().isNoteOn() && event.getMessage().getNoteNumber() == 60;

    EXPECT_TRUE (sawKeyboardNote);
    EXPECT_TRUE (p.keyboardState.isNoteOn (1, 64));   // played notes light the on-screen keys
    EXPECT_EQ (p.midiLearn.getMappedController ("masterGain"), 21);
    // Learning ends with the first match; otherwise the next controller to move would replace the
    // mapping.
    EXPECT_FALSE (p.midiLearn.isLearning ("masterGain"));
    rig.midi.clear();
}

TEST (BlockProcessingTest, RoomAirIsNotScaledByTheMasterGain)
{
    // Uses a fresh rig for each measurement, so no ramp or noise state carries over. No notes are
    // played, which leaves the room air as the signal to measure.
    const auto airLevel = [] (float masterGainDb, float ambientOn)
    {
        Rig rig;
        setParameter (rig.processor, "ambientNoise", 1.0f);
        setParameter (rig.processor, "ambientNoiseOn", ambientOn);
        setParameter (rig.processor, "masterGain", masterGainDb);

        // Two seconds, so that the slow low band and drift of the noise average out.
        double sum = 0.0;
        // 400 blocks of 256 samples are 102400 samples, about 2.1 s.
        for (int b = 0; b < 400; ++b)
            sum += rms (rig.process(), 0);

        EXPECT_LE (rig.processor.outputPeakLeft.load(), 1.0f);
        return sum / 400.0;
    };

    // The two master gains lie 66 dB apart, a factor of about 2000. If the noise were scaled by
    // them, the ratio would be close to zero; the tolerance of 0.3 is for random differences
    // between two runs of noise.
    const double loud = airLevel (6.0f, 1.0f), quiet = airLevel (-60.0f, 1.0f);
    EXPECT_GT (loud, 1e-4);
    EXPECT_NEAR (quiet / loud, 1.0, 0.3);
    // With the switch off nothing else may sound, so the average has to be exactly zero.
    EXPECT_EQ (airLevel (0.0f, 0.0f), 0.0);
}

TEST (BlockProcessingTest, LatencyIsTheChainsAndTheLimitersDelay)
{
    for (const auto& [rate, length] : { std::pair { 44100.0, 128 }, std::pair { 48000.0, 139 }, std::pair { 96000.0, 279 } })
    {
        Rig rig (rate, 512);
        EXPECT_EQ (rig.processor.getOutputLimiter().getDelayLength(), length);
        // The host shifts other tracks by this number, so both parts have to be in it. Leaving one
        // out would put the piano audibly early or late against them.
        EXPECT_EQ (rig.processor.getLatencySamples(), length + rig.processor.getFxChain().latencySamples());
    }
}

TEST (BlockProcessingTest, FinishingChainFollowsTheHostTempoAndSurvivesABlockAfterRelease)
{
    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    setParameter (p, "delayOn", 1.0f);
    setParameter (p, "delayMix", 0.5f);
    setParameter (p, "delaySync", 1.0f);   // a quarter note

    // A quarter note lasts 60 / bpm seconds: at 60 bpm 48000 samples, at 90 bpm 32000. A tempo
    // that is not a number falls back to 120 bpm, which gives 24000.
    struct Case { double bpm; float samples; };
    HostTempo::FixedPlayHead playHead;
    // The processor keeps this pointer. The play head is declared after the rig and so is
    // destroyed before it, which is why the pointer is taken back further down.
    p.setPlayHead (&playHead);

    for (const auto& c : { Case { 60.0, 48000.0f }, Case { std::numeric_limits<double>::quiet_NaN(), 24000.0f },
                           Case { 90.0, 32000.0f } })
    {
        playHead.bpm = c.bpm;
        rig.process();
        EXPECT_EQ (p.getFxChain().getDelay().getTimeTarget(), c.samples) << c.bpm;
    }

    p.setPlayHead (nullptr);
    rig.process();
    // No play head at all gives the same 120 bpm fallback as an unusable tempo, although the block
    // before ran at 90.
    EXPECT_EQ (p.getFxChain().getDelay().getTimeTarget(), 24000.0f);

    // A host that processes after releasing (against its contract) gets finite audio.
    setParameter (p, "chorusOn", 1.0f);
    setParameter (p, "chorusMix", 1.0f);
    // The delay and the chorus are both switched on at this point, so the blocks below run stages
    // that depend on stored samples after the release.
    p.releaseResources();

    for (int i = 0; i < 8; ++i)
    {
        rig.midi.clear();
        const auto& out = rig.process();

        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int k = 0; k < out.getNumSamples(); ++k)
                ASSERT_TRUE (std::isfinite (out.getSample (c, k)));
    }

    // Brings the processor back to the prepared state, so that the release in the rig's destructor
    // again follows a preparation.
    p.prepareToPlay (48000.0, 256);
}

//==============================================================================
// The audio thread never allocates: notes, pedals, a mod wheel, the on-screen keyboard, pitch
// bend and a library swap while notes sound, all rendered with the allocation counter armed.

TEST (BlockProcessingTest, BlockProcessingDoesNotAllocate)
{
    // The counter sees what it should.
    AllocationCounter::reset();
    {
        const AllocationCounter::Scope counting;
        // The vector object and its 16 integers are two allocations, and the delete frees both.
        // The volatile pointer keeps the compiler from removing the unused pair, which it is
        // allowed to do.
        std::vector<int>* volatile probe = new std::vector<int> (16);
        delete probe;
    }
    ASSERT_GE (AllocationCounter::allocations.load(), 2);
    ASSERT_GE (AllocationCounter::frees.load(), 2);

    const auto folder = TestSupport::freshFolder ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini"));

    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    p.setNonRealtime (true);

    // Polls every 10 ms for at most 6000 rounds, about a minute, and returns false if the load is
    // still running then.
    const auto waitForLoad = [&]
    {
        for (int i = 0; i < 6000 && p.sampler.loading.load(); ++i)
            juce::Thread::sleep (10);

        return ! p.sampler.loading.load();
    };

    p.useLibraryFolder (folder);
    ASSERT_TRUE (waitForLoad());
    // With no sounds loaded, the notes below would start no sample voices and the zero counts
    // would prove little.
    ASSERT_GT (p.sampler.soundCount.load(), 0);

    setParameter (p, "ambientNoise", 0.5f);
    setParameter (p, "feltOn", 1.0f);

    // Every colour step and the nostalgia stage at work
    for (const auto& [id, value] : { std::pair { "sympatheticAmount", 1.0f }, { "unaCorda", 0.6f }, { "tone", 0.8f },
                                     { "lidPosition", 2.0f }, { "warmthMacro", 0.5f }, { "nostalgiaMacro", 1.0f },
                                     { "micPosition", 0.75f } })
        setParameter (p, id, value);

    // One untimed block first: the framework's buffers take their working sizes.
    rig.process();

    // The processor publishes the peak of a block, so the maximum over the whole run is collected
    // here.
    float loudest = 0.0f;

    // Renders one block whose events depend on the block number alone, so a run can be repeated
    // and the different patterns overlap in changing ways.
    const auto play = [&] (int block)
    {
        rig.midi.clear();

        if (block % 4 == 0)
            for (int k = 0; k < 6; ++k)
                rig.midi.addEvent (juce::MidiMessage::noteOn (1, 36 + ((block * 7 + k * 5) % 60), (juce::uint8) (40 + k * 12)), k * 9);

        // Releases the chord started two blocks earlier by using block - 2 in the same formula.
        // Block 4 starts notes 64, 69, 74, 79, 84 and 89, and block 6 ends the same six.
        if (block % 4 == 2)
            for (int k = 0; k < 6; ++k)
                rig.midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (((block - 2) * 7 + k * 5) % 60)), 100 + k);

        // The sustain pedal is down for 8 blocks out of 16, so some notes are released with it and
        // some without. Controller 67, the soft pedal, does the same at half that pace.
        if (block % 16 == 1) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 3);
        if (block % 16 == 9) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 3);
        if (block % 32 == 5) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, 127), 50);
        if (block % 32 == 21) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, 0), 50);
        // 8192 is the centre of the wheel. The bend grows with the block number, so block 3 sends
        // 8222.
        if (block % 8 == 3) rig.midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + block * 10), 20);

        {
            // The scope encloses the process call alone, so that the events added above do not
            // count.
            const AllocationCounter::Scope counting;
            rig.process();
        }

        loudest = std::max (loudest, rig.processor.outputPeakLeft.load());
    };

    AllocationCounter::reset();

    for (int block = 0; block < 200; ++block)
    {
        // The on-screen key is held for 20 blocks and joins the notes already coming in through
        // the buffer.
        if (block == 60)
            p.keyboardState.noteOn (1, 72, 0.7f);

        if (block == 80)
            p.keyboardState.noteOff (1, 72, 0.0f);

        play (block);
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations while rendering notes and pedals";
    EXPECT_EQ (AllocationCounter::frees.load(), 0) << "frees while rendering notes and pedals";
    // Rules out a pass by silence: without sounding voices, the counters above would have had
    // little to catch.
    EXPECT_GT (loudest, 0.01f) << "the notes sounded";
    EXPECT_LE (loudest, 1.0f) << "the limiter holds the output within full scale";

    // A library swap while notes sound: the load thread swaps the new sounds in under the lock.
    AllocationCounter::reset();
    // Loading the same folder again still replaces the sounds, which is the case wanted here, with
    // notes sounding on the old ones.
    p.useLibraryFolder (folder);

    // Plays at least 60 blocks even if the load finishes at once, and stops after 200 if it does
    // not.
    for (int block = 200; block < 400 && (p.sampler.loading.load() || block < 260); ++block)
        play (block);

    ASSERT_TRUE (waitForLoad());

    // Playing on after the swap matters: if the rendering side held the last reference to the old
    // sounds, the free would happen in these blocks.
    for (int block = 400; block < 500; ++block)
        play (block);

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations around a library swap";
    EXPECT_EQ (AllocationCounter::frees.load(), 0) << "frees around a library swap";

    // Loops, beds and texture sets published and swapped while notes sound, the bed and the
    // textures audible, the room loop in place of the room air.
    setParameter (p, "textureLevel", 1.0f);
    setParameter (p, "atmosLevel", 1.0f);
    AllocationCounter::reset();
    // Counts on across the changes below, because playUntilLoaded captures it by reference, so the
    // note pattern does not start over with each one.
    int block = 500;

    const auto playUntilLoaded = [&]
    {
        // Runs at least 20 blocks, so that loaders which have not started yet are not taken for
        // finished ones, and gives up after 3000.
        for (int i = 0; i < 3000 && (i < 20 || p.areLoopLoadersBusy()); ++i)
        {
            TestSupport::waitUntil ([] { return true; });   // runs the loader kicks
            play (block++);
        }

        for (int i = 0; i < 8; ++i)
            play (block++);   // fade out, swap, fade in
    };

    // The order covers a first load, a swap of one loop for another, a removal and a load into the
    // emptied place.
    struct Change { const char* bed; const char* set; };
    for (const auto change : { Change { "iltarusko", "iltarusko" }, Change { "unohdus", "usva" },
                               Change { "none", "none" }, Change { "iltarusko", "jouset" } })
    {
        SCOPED_TRACE (change.bed);
        choose (p, "atmosBed", change.bed);
        choose (p, "textureSet", change.set);
        p.useLibraryFolder (folder);   // and a library switch, which reloads the noise loops too
        playUntilLoaded();
        // Choosing "none" has to let go of the old loop and not merely mute it, while any other
        // choice has to have arrived by now.
        EXPECT_EQ (p.bedLoop.holdsLoop(), juce::String (change.bed) != "none");
        EXPECT_EQ (p.texturePlayer.getCurrentSet() != nullptr, juce::String (change.set) != "none");
    }

    ASSERT_TRUE (waitForLoad());
    EXPECT_TRUE (p.roomLoop.holdsLoop());
    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations while ambient loops and sets are swapped";
    EXPECT_EQ (AllocationCounter::frees.load(), 0) << "frees while ambient loops and sets are swapped";

    // Every stage of the finishing chain at work (the factory moment switches most of them off).
    for (const auto& [id, value] : { std::pair { "compOn", 1.0f }, { "satOn", 1.0f }, { "filterOn", 1.0f }, { "chorusOn", 1.0f },
                                     { "delayOn", 1.0f }, { "reverbOn", 1.0f }, { "lofiOn", 1.0f }, { "tapeNoiseOn", 1.0f },
                                     { "compMix", 1.0f }, { "compThreshold", -20.0f },
                                     { "satDrive", 0.6f }, { "filterCutoff", 3000.0f }, { "filterReso", 0.8f },
                                     { "chorusMix", 0.5f }, { "delaySync", 3.0f }, { "delayFeedback", 0.6f },
                                     { "delayMix", 0.4f }, { "reverbSize", 0.8f }, { "reverbMix", 0.3f },
                                     { "lofiAmount", 1.0f }, { "lofiHiss", 0.6f }, { "tapeNoise", 0.6f },
                                     { "noiseFollow", 0.5f }, { "stereoWidth", 0.75f } })
        setParameter (p, id, value);

    // The parameter changes above run outside a counting scope; the reset starts this phase from
    // zero, separate from the loop swaps.
    AllocationCounter::reset();

    for (int later = 500; later < 700; ++later)
        play (later);

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations with every effect on";
    rig.midi.clear();
}

//==============================================================================
// End to end through tools/velmo-render: the generated library plays in tune, the sustain pedal
// holds a released note while the dampers stop it without the pedal, and a seeded render repeats.

namespace
{
    using TestSupport::readAudio;

    /** The frequency between lowHz and highHz (0.05 Hz steps) with the most energy in the window. */
    double strongestFrequency (const juce::AudioBuffer<float>& audio, double rate, int start, int length, double lowHz, double highHz)
    {
        // Correlates the sum of both channels with a cosine and a sine at each candidate frequency
        // and keeps the strongest. The audio needs two channels and at least start + length
        // samples. Squared magnitudes are enough for finding the maximum, and a silent window
        // returns 0.
        double best = 0.0, bestHz = 0.0;

        for (double hz = lowHz; hz <= highHz; hz += 0.05)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
            double re = 0.0, im = 0.0;

            for (int i = 0; i < length; ++i)
            {
                const double x = audio.getSample (0, start + i) + audio.getSample (1, start + i);
                re += x * std::cos (w * i);
                im -= x * std::sin (w * i);
            }

            if (re * re + im * im > best)
            {
                best = re * re + im * im;
                bestHz = hz;
            }
        }

        return bestHz;
    }

    // Measures the left channel only. The times are cut to whole samples, so 0.1 to 0.25 s at 48
    // kHz starts at 4800 and covers about 7200. The caller has to make sure that the audio reaches
    // that far.
    double rmsBetween (const juce::AudioBuffer<float>& audio, double rate, double fromSeconds, double toSeconds)
    {
        const int start = (int) (fromSeconds * rate), length = (int) ((toSeconds - fromSeconds) * rate);
        return audio.getRMSLevel (0, start, length);
    }

    /** A note from 0 to 0.3 s at 120 bpm (960 ticks per beat); with `pedal` the sustain pedal
        goes down first and stays down. */
    juce::File writeMidi (const juce::File& folder, bool pedal)
    {
        // At 500000 microseconds per beat and 960 ticks per beat, a second has 1920 ticks, so the
        // 576 ticks of the note are 0.3 s. The note starts at tick 10, about 5 ms in, which puts
        // the pedal clearly before it.
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0));

        if (pedal)
            track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127).withTimeStamp (0));

        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (10));
        track.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (10 + 576));
        track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (2000));

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);

        const auto file = folder.getChildFile (pedal ? "pedal.mid" : "plain.mid");
        juce::FileOutputStream out (file);
        // A JUCE file stream opens an existing file at its end, so without the rewind and the
        // truncation a second call would append to the old MIDI data.
        out.setPosition (0);
        out.truncate();
        midi.writeTo (out);
        return file;
    }
}

namespace
{
    /** Renders with the velmo-render tool from `library` into `out` (float samples at 48 kHz). */
    juce::File renderWithTool (const juce::File& library, const juce::File& out, const juce::StringArray& arguments)
    {
        // The library, the output file and the format come first, then the caller's arguments. A
        // tool failure is recorded together with what it printed, but the path is returned all the
        // same, so the caller then reads a missing or old file.
        juce::StringArray command { TestSupport::renderToolPath(), "--library", library.getFullPathName(),
                                    "--out", out.getFullPathName(), "--float", "--rate", "48000" };
        command.addArray (arguments);
        juce::String output;
        EXPECT_EQ (TestSupport::run (command, &output), 0) << output;
        return out;
    }
}

TEST (BlockProcessingTest, RenderToolPlaysTheLibrary)
{
    const auto folder = TestSupport::freshFolder ("render-tool");
    const auto library = folder.getChildFile ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "mini"));

    const auto render = [&] (const juce::StringArray& what, const juce::String& name)
    {
        return renderWithTool (library, folder.getChildFile (name), what);
    };

    // A4 at 440 Hz, within the voice's random detune of +-3 cents.
    const auto a4 = render ({ "--notes", "69:100:0:1.0", "--seconds", "1.5", "--seed", "3" }, "a4.wav");
    const auto audio = readAudio (a4);
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
    // The window starts 0.1 s in, past the attack, and lasts half a second. Three cents at 440 Hz
    // are about 0.76 Hz, so a tolerance of 0.9 leaves a little room for the search grid.
    EXPECT_NEAR (strongestFrequency (audio, 48000.0, 4800, 24000, 430.0, 450.0), 440.0, 0.9);

    // The same seed gives the same file, sample for sample.
    const auto again = render ({ "--notes", "69:100:0:1.0", "--seconds", "1.5", "--seed", "3" }, "a4-again.wav");
    EXPECT_TRUE (a4.hasIdenticalContentTo (again));

    // Released at 0.3 s: the dampers stop the string; with the pedal down it keeps ringing.
    const auto plain = readAudio (render ({ "--midi", writeMidi (folder, false).getFullPathName(), "--seconds", "1.2", "--seed", "1" }, "plain.wav"));
    const auto held = readAudio (render ({ "--midi", writeMidi (folder, true).getFullPathName(), "--seconds", "1.2", "--seed", "1" }, "held.wav"));
    // The last window measured below ends at 1.0 s, which is sample 48000, so shorter files must
    // not get that far.
    ASSERT_GT (plain.getNumSamples(), 48000);
    ASSERT_GT (held.getNumSamples(), 48000);

    // This window lies before the release at about 0.3 s and gives the level of the sounding note
    // as a reference.
    const double playing = rmsBetween (plain, 48000.0, 0.1, 0.25);
    EXPECT_GT (playing, 1e-3);
    // Well after the release, the damped note has to be at least 20 dB below the one held by the
    // pedal. The line after it makes sure that the held one is still ringing, so that two silences
    // are not being compared.
    EXPECT_LT (rmsBetween (plain, 48000.0, 0.9, 1.0), 0.1 * rmsBetween (held, 48000.0, 0.9, 1.0));
    EXPECT_GT (rmsBetween (held, 48000.0, 0.9, 1.0), 0.05 * playing);
}

TEST (BlockProcessingTest, RenderToolHearsTheFinishingChain)
{
    const auto folder = TestSupport::freshFolder ("render-chain");
    const auto library = folder.getChildFile ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "mini"));

    const auto render = [&] (const juce::StringArray& what, const juce::String& name)
    {
        // -20 on the fader plus the built-in 15 dB is -5 dB. That keeps the signal low, because
        // the sample-by-sample subtraction below works only while the limiter leaves the gain
        // alone.
        juce::StringArray arguments { "--seed", "1", "--set", "masterGain=-20", "--notes", "60:100:0.5:0.2" };
        arguments.addArray (what);
        return readAudio (renderWithTool (library, folder.getChildFile (name), arguments));
    };

    // A quarter note at 120 BPM: the echo is the dry render 24000 samples later.
    const juce::StringArray delay { "--bpm", "120", "--set", "delayMix=1", "--set", "delayFeedback=0", "--set", "delaySync=1/4" };
    // Both renders share the same delay settings and differ in the switch alone, so any difference
    // between them is the echo.
    auto withEcho = delay, without = delay;
    withEcho.addArray ({ "--set", "delayOn=1" });
    without.addArray ({ "--set", "delayOn=0" });
    const auto wet = render (withEcho, "echo.wav");
    const auto dry = render (without, "dry.wav");
    ASSERT_EQ (wet.getNumSamples(), dry.getNumSamples());
    ASSERT_GT (dry.getMagnitude (0, 0, dry.getNumSamples()), 0.01f);
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 9600; i < wet.getNumSamples(); ++i)
        {
            // Before sample 24000 there is no echo yet and the index would be negative. After
            // that, wet sample 30000 has to equal dry 30000 plus dry 6000. Full mix keeps the echo
            // at the level of the dry signal, and zero feedback keeps it to a single repeat.
            const float echo = i >= 24000 ? dry.getSample (c, i - 24000) : 0.0f;
            worst = std::max (worst, std::abs (wet.getSample (c, i) - dry.getSample (c, i) - echo));
        }

    // The limit of 0.00001 is -100 dB, room for float rounding but not for an echo that is one
    // sample off.
    EXPECT_LT (worst, 1.0e-5f);

    // No width is mono, sample for sample.
    const auto mono = render ({ "--set", "stereoWidth=0" }, "mono.wav");

    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i)) << i;

    // Every stage at once, twice with the same seed: the same file.
    const juce::StringArray everything { "--seconds", "2", "--set", "compOn=1", "--set", "satOn=1", "--set", "filterOn=1",
                                         "--set", "chorusOn=1", "--set", "delayOn=1", "--set", "reverbOn=1", "--set", "lofiOn=1",
                                         "--set", "tapeNoiseOn=1", "--set", "compMix=1", "--set", "satDrive=0.6",
                                         "--set", "filterCutoff=3000", "--set", "filterReso=0.8", "--set", "chorusMix=0.5",
                                         "--set", "delayMix=0.4", "--set", "reverbMix=0.3", "--set", "lofiAmount=1",
                                         "--set", "lofiHiss=0.6", "--set", "tapeNoise=0.6", "--set", "noiseFollow=0.5" };
    // The returned audio is ignored here, because the comparison is made on the two files on disk.
    render (everything, "all-1.wav");
    render (everything, "all-2.wav");
    EXPECT_TRUE (folder.getChildFile ("all-1.wav").hasIdenticalContentTo (folder.getChildFile ("all-2.wav")));
}

//==============================================================================
// The colour stage in the block: the held keys and the pedal reach the resonance, and the simulated
// microphone position applies to a library without separate microphones only.

TEST (BlockProcessingTest, ColourStageFollowsThePianoAndTheLibrary)
{
    const auto folder = TestSupport::freshFolder ("colour");
    // Two libraries are needed: "flat" has a single microphone and takes the simulated position,
    // "mini" has recorded ones and has to ignore it.
    const auto mini = folder.getChildFile ("mini"), flat = folder.getChildFile ("flat");
    ASSERT_TRUE (TestSupport::makeLibrary (mini, "mini"));
    ASSERT_TRUE (TestSupport::makeLibrary (flat, "flat"));

    const auto render = [&] (const juce::File& library, const juce::StringArray& what, const juce::String& name)
    {
        const auto out = folder.getChildFile (name);
        juce::StringArray command { TestSupport::renderToolPath(), "--library", library.getFullPathName(), "--out",
                                    out.getFullPathName(), "--float", "--rate", "48000", "--seed", "1",
                                    "--set", "masterGain=-20" };
        command.addArray (what);
        juce::String output;
        EXPECT_EQ (TestSupport::run (command, &output), 0) << output;
        return readAudio (out);
    };

    // Scales the first buffer, then returns the largest distance to the second from sample `from`
    // on. Buffers of different length start at 1, far above any limit used here, so they cannot
    // pass as equal. Both need two channels.
    const auto maxDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float scale,
                                   int from = 0)
    {
        float worst = a.getNumSamples() == b.getNumSamples() ? 0.0f : 1.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = from; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) * scale - b.getSample (c, i)));

        return worst;
    };

    // The middle microphone position is the dry signal at 0.85 with one microphone, and nothing
    // with the recorded microphones.
    const juce::StringArray note { "--notes", "60:90:0.1:0.5", "--seconds", "1" };
    auto middle = note, other = note;
    middle.addArray ({ "--set", "micPosition=0.5" });
    other.addArray ({ "--set", "micPosition=0" });
    const auto flatDry = render (flat, other, "flat-0.wav"), flatMiddle = render (flat, middle, "flat-05.wav");
    EXPECT_GT (flatDry.getMagnitude (0, flatDry.getNumSamples()), 1e-3f);
    // If the position changed more than the level, scaling the dry render by 0.85 could not cancel
    // it this closely. The check above rules out two silent files.
    EXPECT_LT (maxDifference (flatDry, flatMiddle, 0.85f), 1e-6f);
    // With recorded microphones the two settings have to give the same samples, so the difference
    // is exactly zero with no tolerance.
    EXPECT_EQ (maxDifference (render (mini, other, "mini-0.wav"), render (mini, middle, "mini-05.wav"), 1.0f), 0.0f);

    // A note held 0.3 s: the resonance adds to it while the key is down, and nothing once the
    // damper falls (but the finishing chain's DC blocker settling); with the pedal down the
    // strings go on ringing.
    float afterRelease[2] {};

    for (const bool pedal : { false, true })
    {
        const juce::StringArray midi { "--midi", writeMidi (folder, pedal).getFullPathName(), "--seconds", "1.2" };
        auto with = midi;
        with.addArray ({ "--set", "sympatheticAmount=1" });
        // Both passes write to the same two file names, which works because the audio has been
        // read into memory before the next pass.
        const auto dry = render (mini, midi, "dry.wav"), wet = render (mini, with, "wet.wav");

        EXPECT_GT (maxDifference (dry, wet, 1.0f), 1e-5f) << pedal;
        // Index 1 is the run with the pedal. The comparison starts at 0.4 s, sample 19200, about
        // 0.1 s after the key is let go, so the damper has had time to fall.
        afterRelease[pedal ? 1 : 0] = maxDifference (dry, wet, 1.0f, (int) (0.4 * 48000.0));
    }

    EXPECT_GT (afterRelease[1], 1e-5f);
    // The remainder without the pedal is judged against the ringing with it, at most 1 percent, so
    // the test does not depend on the absolute level of the resonance.
    EXPECT_LT (afterRelease[0], 0.01f * afterRelease[1]);
}

namespace
{
    /** Flips the eco mode from another thread every millisecond, as the settings sheet would,
        until stopped. */
    class EcoModeFlipper
    {
    public:
        // The thread starts inside the constructor and uses the processor by reference, so the
        // processor has to outlive this object. The tests declare it after the rig, and so it is
        // destroyed and joined first.
        explicit EcoModeFlipper (VelmoProcessor& p)
            : thread ([this, &p]
              {
                  for (int i = 0; ! done.load(); ++i)
                  {
                      // The setting is written before the apply call, which takes no argument and
                      // so depends on the stored value. The first round switches eco mode on, the
                      // next one off.
                      getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, i % 2 == 0);
                      p.applyCpuEcoMode();
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                  }
              })
        {
        }

        ~EcoModeFlipper() { stop(); }

        // Can be called more than once: after the first join the thread is no longer joinable, so
        // the call from the destructor does nothing further. On return, the other thread makes no
        // more changes.
        void stop()
        {
            done = true;

            if (thread.joinable())
                thread.join();
        }

    private:
        // Declared before the thread on purpose: members are initialised in this order, and the
        // thread reads the flag as soon as it starts.
        std::atomic<bool> done { false };
        std::thread thread;
    };
}

// The eco mode switches from the message thread while blocks render with every string ringing.
TEST (BlockProcessingTest, EcoModeSwitchesWhileBlocksRender)
{
    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    setParameter (p, "sympatheticAmount", 1.0f);
    // The pedal goes down in the first block and is not released, so notes added later keep
    // ringing until the end.
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    EcoModeFlipper settingsSheet (p);

    for (int block = 0; block < 400; ++block)
    {
        rig.process();
        rig.midi.clear();

        // Adds a key every 50 blocks, notes 40 to 47, so the number of ringing strings grows while
        // the mode keeps switching.
        if (block % 50 == 0)
            p.keyboardState.noteOn (1, 40 + block / 50, 0.8f);
    }

    // The other thread has to be stopped before the final check, or it could switch the mode back
    // between the apply call and the expectation.
    settingsSheet.stop();
    getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, true);
    p.applyCpuEcoMode();
    EXPECT_TRUE (p.isEcoMode());
    EXPECT_EQ (p.sampler.synthesiser.voiceCap.load(), 32);
    // The settings do not belong to this processor, so they are put back to off for tests that run
    // later.
    getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, false);
    p.applyCpuEcoMode();
}

//==============================================================================
// The ambient generators in the block: the raindrop switch, a restart, the pad.

namespace
{
    // Gathers the notes that the raindrop engine adds to the block's MIDI, with their times
    // counted from the start of the run.
    struct RaindropEvents
    {
        std::vector<std::pair<juce::int64, int>> noteOns, noteOffs; // (absolute sample, note)

        void collect (const juce::MidiBuffer& midi, juce::int64 blockStart)
        {
            for (const auto m : midi)
            {
                // The first byte holds the message kind and the channel: 0x9f is a note-on and
                // 0x8f a note-off on channel 16. The keys the tests play are on channel 1, 0x90,
                // and so are not mistaken for raindrops.
                if (m.data[0] == 0x9f)
                    noteOns.emplace_back (blockStart + m.samplePosition, m.data[1]);
                else if (m.data[0] == 0x8f)
                    noteOffs.emplace_back (blockStart + m.samplePosition, m.data[1]);
            }
        }
    };

    // Clears the MIDI buffer before adding its note, so further keys have to be added after this
    // call. It renders nothing and sends no note-off: the key counts as held from the next block
    // on.
    void holdRaindropKey (Rig& rig, int note)
    {
        setParameter (rig.processor, "raindropOn", 1.0f);
        setParameter (rig.processor, "raindropHumanize", 0.0f);
        setParameter (rig.processor, "raindropEvolve", 0.0f);
        rig.midi.clear();
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    }
}

TEST (BlockProcessingTest, RaindropSwitchEndsItsNotesAtTheFirstSampleOfTheBlock)
{
    Rig rig (48000.0, 256);
    setParameter (rig.processor, "raindropMode", 1.0f); // notes of seconds, still sounding at the switch
    holdRaindropKey (rig, 48);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 100), 0);
    RaindropEvents events;

    for (int block = 0; block < 300; ++block)
    {
        rig.process();
        // The events have to be collected before the buffer is cleared. Block 2 starts at sample
        // 512, which turns positions inside a block into times.
        events.collect (rig.midi, block * 256);
        rig.midi.clear();
    }

    ASSERT_FALSE (events.noteOns.empty());
    // Read before the switch goes off, as the number of raindrop notes that still await their end.
    const auto pending = rig.processor.getRenderPath().getRaindrops().getPendingCount();

    // Every raindrop note sounding now ends at sample 0 of the block the switch goes off in.
    setParameter (rig.processor, "raindropOn", 0.0f);
    rig.process();
    int offsAtStart = 0;

    for (const auto m : rig.midi)
    {
        EXPECT_NE (m.data[0], 0x9f);
        offsAtStart += m.data[0] == 0x8f && m.samplePosition == 0 ? 1 : 0;
    }

    // Exactly one note-off per pending note: fewer would leave notes hanging, more would end notes
    // that were not sounding. The check below makes sure that there was something to end.
    EXPECT_EQ (offsAtStart, pending);
    EXPECT_GT (pending, 0);

    // About half a second more, to catch a note that was already scheduled and would start late.
    for (int block = 0; block < 100; ++block)
    {
        rig.midi.clear();
        rig.process();

        for (const auto m : rig.midi)
            EXPECT_NE (m.data[0], 0x9f);
    }

    // On again, the engine starts with no lanes: the key was let go with the switch.
    setParameter (rig.processor, "raindropOn", 1.0f);
    rig.midi.clear();
    rig.process();
    // The keys from the start of the test have had no note-off, so a count above zero would mean
    // that the switch had kept them.
    EXPECT_EQ (rig.processor.getRenderPath().getRaindrops().getLaneCount(), 0);
}

TEST (BlockProcessingTest, PendingRaindropNotesEndAfterARestartAtTheSameRate)
{
    Rig rig (48000.0, 256);
    setParameter (rig.processor, "raindropMode", 1.0f); // long particle notes
    holdRaindropKey (rig, 60);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);

    for (int block = 0; block < 300; ++block)
    {
        rig.process();
        rig.midi.clear();
    }

    const auto pending = rig.processor.getRenderPath().getRaindrops().getPendingCount();
    ASSERT_GT (pending, 0);

    // Prepared again without a release in between, while notes are pending. Dropping the list here
    // would leave those notes without an end.
    rig.processor.prepareToPlay (48000.0, 256);
    rig.process();
    int offsAtStart = 0;

    for (const auto m : rig.midi)
        offsAtStart += m.data[0] == 0x8f && m.samplePosition == 0 ? 1 : 0;

    // Their ends have to come at the first sample of the first block after the restart.
    EXPECT_GE (offsAtStart, pending);
}

TEST (BlockProcessingTest, AmbientGeneratorsAtTheirHeaviestDoNotAllocate)
{
    const auto folder = TestSupport::freshFolder ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini"));

    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    rig.midi.ensureSize (64 * 1024); // a host's MIDI buffer, with room for a block's raindrops
    p.useLibraryFolder (folder);

    for (int i = 0; i < 6000 && p.sampler.loading.load(); ++i)
        juce::Thread::sleep (10);

    ASSERT_FALSE (p.sampler.loading.load());

    // The pad at its heaviest, looping forwards through the freezes; raindrops everywhere.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "padOn", 1.0f }, { "padShimmer", 1.0f }, { "padShimmerInterval", 5.0f }, { "padWidth", 1.0f },
             { "padBloom", 0.5f }, { "padPreDelay", 0.5f }, { "atmosphereMacro", 0.7f },
             { "raindropOn", 1.0f }, { "raindropMode", 1.0f }, { "raindropDensity", 1.0f }, { "raindropMelody", 1.0f },
             { "raindropEvolve", 1.0f }, { "raindropMix", 1.0f }, { "raindropSync", 1.0f } })
        setParameter (p, id, value);

    rig.midi.clear();

    // Eight keys from 40 to 75, a fourth apart, one sample after another. No note-off follows, so
    // they stay held through the whole run.
    for (int k = 0; k < 8; ++k)
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 5 * k, (juce::uint8) 100), k);

    // One block outside the count, so that buffers which take their working size on first use do
    // not register.
    rig.process();
    AllocationCounter::reset();

    // 2000 blocks are about 10.7 s. The changes at 400, 900 and 1500 give each state many blocks
    // to run in before the next one.
    for (int block = 0; block < 2000; ++block)
    {
        rig.midi.clear();

        if (block == 400)
            setParameter (p, "padLoop", 1.0f);

        if (block == 900)
            setParameter (p, "raindropMode", 0.0f);

        if (block == 1500)
            setParameter (p, "raindropOn", 0.0f); // stopAll with every pending note

        // Opened after the parameter changes, because telling listeners about them is not part of
        // rendering the block.
        const AllocationCounter::Scope counting;
        rig.process();
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0);
    // The loop was switched on at block 400 and has to be still running 1600 blocks later, through
    // both raindrop changes.
    EXPECT_TRUE (p.getRenderPath().getPad().isLooping());
    EXPECT_GT (p.outputPeakLeft.load(), 0.0f);

    // A device restart at the same rate reuses every ring of the pad.
    {
        const AllocationCounter::Scope counting;
        p.getRenderPath().getPad().prepare (48000.0);
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations preparing the pad again at its rate";
}

TEST (BlockProcessingTest, PadGrainsFollowTheEcoModeWhileBlocksRender)
{
    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    setParameter (p, "padOn", 1.0f);
    EcoModeFlipper settingsSheet (p);

    for (int block = 0; block < 300; ++block)
    {
        rig.midi.clear();
        rig.process();
    }

    // The loop below needs the mode to itself; with the other thread still running, the grain
    // count could change between apply and check.
    settingsSheet.stop();

    // Eco mode is tested first, so the setting ends up off for the tests that follow.
    for (const bool eco : { true, false })
    {
        getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, eco);
        p.applyCpuEcoMode();

        for (int c = 0; c < PadEngine::numClouds; ++c)
            EXPECT_EQ (p.getRenderPath().getPad().getCloud (c).getGrainCount(), eco ? 4 : 8);
    }
}
