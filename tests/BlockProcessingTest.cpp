#include "core/VelmoProcessor.h"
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
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "AllocationCounter.h"

namespace
{
    void setParameter (VelmoProcessor& p, const char* id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float rms (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
    }

    /** A processor prepared like a host does it, with a MIDI buffer the size a host keeps. */
    struct Rig
    {
        explicit Rig (double rate = 48000.0, int block = 256) : sampleRate (rate), blockSize (block)
        {
            processor.setRateAndBufferSizeDetails (rate, block);
            processor.prepareToPlay (rate, block);
            buffer.setSize (2, block);
            midi.ensureSize (8192);
        }

        ~Rig() { processor.releaseResources(); }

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
    low.prepare (1000.0);
    floor.prepare (8000.0);
    EXPECT_FLOAT_EQ (low.getPole (0), floor.getPole (0));
    EXPECT_FLOAT_EQ (low.getScale(), floor.getScale());
}

TEST (BlockProcessingTest, PinkNoiseKeepsItsLoudnessAcrossRates)
{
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
    EXPECT_GT (at44, 0.01);
    EXPECT_NEAR (loudness (96000.0) / at44, 1.0, 0.15);
}

TEST (BlockProcessingTest, LimiterDelayLengthFollowsTheRate)
{
    const std::pair<double, int> cases[] { { 22050.0, 128 }, { 44100.0, 128 }, { 48000.0, 139 }, { 96000.0, 279 }, { 0.0, 128 } };

    for (const auto& [rate, length] : cases)
    {
        EXPECT_EQ (OutputLimiter::delayLengthFor (rate), length) << rate;

        OutputLimiter limiter;
        limiter.prepare (rate);
        EXPECT_EQ (limiter.getDelayLength(), length) << rate;
        EXPECT_FLOAT_EQ (limiter.getGain(), 1.0f);
    }
}

TEST (BlockProcessingTest, LimiterHoldsALoudSineUnderTheCeilingAfterItsDelay)
{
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
        EXPECT_LT (buffer.getMagnitude (ch, 4410, 4410), 1.0f);
    }

    // The clamp's count is exactly the samples it held at full scale.
    int atFullScale = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            atFullScale += std::abs (buffer.getSample (ch, i)) == 1.0f ? 1 : 0;

    EXPECT_GT (atFullScale, 0);
    EXPECT_EQ (limiter.getClampedSamples(), atFullScale);

    // The output is the input delayed and scaled: same sign, same zero crossings.
    for (int i = 2000; i < 4000; ++i)
    {
        const float in = input.getSample (0, i - delay), out = buffer.getSample (0, i);
        EXPECT_TRUE ((in >= 0) == (out >= 0) || std::abs (in) < 1e-3f) << i;
    }

    // Quiet material passes untouched (only delayed).
    OutputLimiter quiet;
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
    juce::AudioBuffer<float> buffer (2, 300);
    buffer.clear();
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 4, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 5, -std::numeric_limits<float>::infinity());
    buffer.setSample (0, 6, 0.25f);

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
    EXPECT_FLOAT_EQ (buffer.getSample (0, 6 + limiter.getDelayLength()), 0.25f);
}

TEST (BlockProcessingTest, MasterGainAddsFifteenDecibelsAndRampsOver20Ms)
{
    EXPECT_NEAR (MasterGainRamp::targetFor (0.0f), std::pow (10.0f, 0.75f), 1e-4f);
    EXPECT_NEAR (MasterGainRamp::targetFor (-15.0f), 1.0f, 1e-6f);
    EXPECT_EQ (MasterGainRamp::targetFor (-115.0f), 0.0f);

    MasterGainRamp ramp;
    ramp.prepare (48000.0);
    EXPECT_EQ (ramp.getRampLength(), 960);

    juce::AudioBuffer<float> buffer (2, 2048);

    // Settle at 0 dB, then step to -15 dB (unity): a linear ramp, no jump.
    buffer.clear();
    ramp.process (buffer, 2048, 0.0f);
    EXPECT_NEAR (ramp.getCurrentValue(), std::pow (10.0f, 0.75f), 1e-4f);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 2048);

    ramp.process (buffer, 2048, -15.0f);
    EXPECT_LT (buffer.getSample (0, 0), std::pow (10.0f, 0.75f));
    EXPECT_GT (buffer.getSample (0, 0), 5.0f);
    EXPECT_NEAR (buffer.getSample (0, 480), (std::pow (10.0f, 0.75f) + 1.0f) / 2.0f, 0.02f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 1000), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 2047), 1.0f);

    // A new preparation lands on the target at once.
    ramp.process (buffer, 16, 6.0f);
    ramp.prepare (44100.0);
    EXPECT_EQ (ramp.getRampLength(), 882);
    EXPECT_FLOAT_EQ (ramp.getCurrentValue(), MasterGainRamp::targetFor (6.0f));
}

TEST (BlockProcessingTest, RoomAirLevelAndFallback)
{
    EXPECT_EQ (RoomAirGenerator::levelFor (false, 1.0f), 0.0f);
    EXPECT_NEAR (RoomAirGenerator::levelFor (true, 1.0f), 0.354f, 1e-6f);
    EXPECT_NEAR (RoomAirGenerator::levelFor (true, 0.5f), 0.125f * 0.354f, 1e-6f);

    RoomAirGenerator air;
    air.prepare (48000.0);
    EXPECT_NEAR (air.getLowCoefficient(), 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 90.0f / 48000.0f), 1e-6f);
    juce::Random random (3);

    // At or below 0.001 nothing is added.
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    air.render (buffer, 4800, RoomAirGenerator::minimumLevel, random);
    EXPECT_EQ (buffer.getMagnitude (0, 4800), 0.0f);

    // Above it both channels get their own noise.
    air.render (buffer, 4800, 0.354f, random);
    EXPECT_GT (rms (buffer, 0), 1e-4f);
    EXPECT_GT (rms (buffer, 1), 1e-4f);
    EXPECT_NE (buffer.getSample (0, 4000), buffer.getSample (1, 4000));

    // A mono buffer gets channel 0 only, without touching memory beyond it.
    juce::AudioBuffer<float> mono (1, 256);
    mono.clear();
    air.render (mono, 256, 0.354f, random);
    EXPECT_GT (mono.getMagnitude (0, 0, 256), 0.0f);
}

TEST (BlockProcessingTest, MetersPeaksAndLoad)
{
    std::atomic<float> left { -1.0f }, right { -1.0f };

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 10, -0.7f);
    OutputMeters::publishPeaks (mono, 64, left, right);
    EXPECT_FLOAT_EQ (left.load(), 0.7f);
    EXPECT_EQ (right.load(), 0.0f);

    EXPECT_NEAR (OutputMeters::nextLoad (0.0f, 0.001, 480, 48000.0), 0.01f, 1e-6f);   // half the block, a tenth of it
    EXPECT_NEAR (OutputMeters::nextLoad (1.0f, 0.0, 480, 48000.0), 0.9f, 1e-6f);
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
    for (const auto& c : { Case { 0.63f, 0.54f, false }, Case { 0.2f, 0.8f, true }, Case { 0.9f, 0.1f, false }, Case { 0.0f, 1.0f, true } })
    {
        PianoHandOff::buildVelocityCurve (table, c.hx, c.hy);
        EXPECT_NEAR (table[0], 0.0f, 1e-6f);
        EXPECT_NEAR (table[127], 1.0f, 1e-6f);

        for (int v = 1; v < 128; ++v)
            EXPECT_GE (table[(size_t) v] + 1e-6f, table[(size_t) v - 1]) << c.hx << " " << v;

        EXPECT_EQ (table[64] > 64.0f / 127.0f, c.above) << c.hx;
    }
}

TEST (BlockProcessingTest, StretchTableAndMicrophoneGains)
{
    PianoHandOff::Table table {};
    PianoHandOff::buildStretchTable (table, 0.0f);
    for (float cents : table)
        EXPECT_EQ (cents, 0.0f);

    PianoHandOff::buildStretchTable (table, 1.0f);
    EXPECT_NEAR (table[127], 25.0f, 1e-4f);
    EXPECT_EQ (table[57], 0.0f);
    EXPECT_NEAR (table[21], -3.40f, 0.01f);

    EXPECT_EQ (PianoHandOff::microphoneGain (-60.0f), 0.0f);
    EXPECT_EQ (PianoHandOff::microphoneGain (-59.9f), 0.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (-59.8f), 0.001023f, 1e-5f);
    EXPECT_FLOAT_EQ (PianoHandOff::microphoneGain (0.0f), 1.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (24.0f), 15.8489f, 1e-3f);

    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (1.0f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (0.5f, 1.0f), std::pow (0.5f, 1.4f) * 0.5f, 1e-6f);
    EXPECT_EQ (PianoHandOff::pedalNoiseLevel (0.5f, 0.0f), 0.0f);
}

TEST (BlockProcessingTest, VoiceSettingsFollowTheParameters)
{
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
    EXPECT_EQ (settings.targetGains, (std::array<float, 3> { 1.0f, 0.0f, 0.0f }));
    EXPECT_NEAR (settings.keyNoiseLevel, 0.4f, 1e-6f);
    EXPECT_NEAR (settings.feltLevel, 0.25f, 1e-6f);
    EXPECT_NEAR (settings.damperLevel, 0.6f, 1e-6f);
    EXPECT_NEAR (settings.releaseSampleLevel, 0.036f, 1e-6f);
    EXPECT_TRUE (settings.startJitter);
    EXPECT_EQ (settings.velocityCurve, p.sampler.velocityCurve.data());
    EXPECT_EQ (settings.stretchCents, p.sampler.stretchTable.data());
    EXPECT_EQ (settings.synth, &p.sampler.synthesiser);
    EXPECT_EQ (settings.noisePlayer, &p.sampler.mechanicalPlayer);

    // Separate microphones: -60 dB is silence.
    p.sampler.structuredLibrary.store (true);
    settings = PianoHandOff::makeVoiceSettings (parameters, p.sampler);
    EXPECT_EQ (settings.targetGains[1], 0.0f);
    EXPECT_NEAR (settings.targetGains[2], 0.501187f, 1e-5f);

    setParameter (p, "feltOn", 0.0f);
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
    PianoHandOff::buildVelocityCurve (expectedCurve, p.parameters.getRawParameterValue ("velCurveHandleX")->load(),
                                      p.parameters.getRawParameterValue ("velCurveHandleY")->load());
    PianoHandOff::buildStretchTable (expectedStretch, 1.0f);

    rig.process();
    EXPECT_EQ (p.sampler.velocityCurve, expectedCurve);
    EXPECT_EQ (p.sampler.stretchTable, expectedStretch);

    // A device restart prepares again: the tables go back to linear and flat ...
    p.prepareToPlay (44100.0, 512);
    EXPECT_NEAR (p.sampler.velocityCurve[64], 64.0f / 127.0f, 1e-6f);
    EXPECT_EQ (p.sampler.stretchTable[127], 0.0f);

    // ... and the first block after it rebuilds them, though no parameter moved.
    rig.buffer.setSize (2, 512);
    rig.process();
    EXPECT_EQ (p.sampler.velocityCurve, expectedCurve);
    EXPECT_EQ (p.sampler.stretchTable, expectedStretch);
}

TEST (BlockProcessingTest, MpeModeSetsTheZoneInTheSameBlock)
{
    Rig rig;
    auto& synth = rig.processor.sampler.synthesiser;

    rig.process();
    EXPECT_FALSE (synth.mpeActive.load());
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
    rig.process();

    EXPECT_FALSE (synth.pedalBankOn);
    EXPECT_EQ (synth.bankMode, 2);
    EXPECT_NEAR (synth.unaCordaAmount, 0.7f, 1e-6f);
    EXPECT_NEAR (synth.pedalNoiseLevel, 0.5f, 1e-6f);
    EXPECT_EQ (synth.pedalNoisePlayer, &p.sampler.mechanicalPlayer);
    EXPECT_EQ (synth.releasePlayer, &p.sampler.releasePlayer);
    EXPECT_EQ (synth.feltPlayer, &p.sampler.feltPlayer);
}

TEST (BlockProcessingTest, KeyboardNotesJoinTheBlockAndControllersAreLearned)
{
    Rig rig;
    auto& p = rig.processor;

    p.keyboardState.noteOn (1, 60, 0.8f);
    p.midiLearn.startLearning ("masterGain");
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 100), 5);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 7);
    rig.process();

    bool sawKeyboardNote = false;
    for (const auto event : rig.midi)
        sawKeyboardNote |= event.getMessage().isNoteOn() && event.getMessage().getNoteNumber() == 60;

    EXPECT_TRUE (sawKeyboardNote);
    EXPECT_TRUE (p.keyboardState.isNoteOn (1, 64));   // played notes light the on-screen keys
    EXPECT_EQ (p.midiLearn.getMappedController ("masterGain"), 21);
    EXPECT_FALSE (p.midiLearn.isLearning ("masterGain"));
    rig.midi.clear();
}

TEST (BlockProcessingTest, RoomAirIsNotScaledByTheMasterGain)
{
    const auto airLevel = [] (float masterGainDb, float ambientOn)
    {
        Rig rig;
        setParameter (rig.processor, "ambientNoise", 1.0f);
        setParameter (rig.processor, "ambientNoiseOn", ambientOn);
        setParameter (rig.processor, "masterGain", masterGainDb);

        // Two seconds, so that the slow low band and drift of the noise average out.
        double sum = 0.0;
        for (int b = 0; b < 400; ++b)
            sum += rms (rig.process(), 0);

        EXPECT_LE (rig.processor.outputPeakLeft.load(), 1.0f);
        return sum / 400.0;
    };

    const double loud = airLevel (6.0f, 1.0f), quiet = airLevel (-60.0f, 1.0f);
    EXPECT_GT (loud, 1e-4);
    EXPECT_NEAR (quiet / loud, 1.0, 0.3);
    EXPECT_EQ (airLevel (0.0f, 0.0f), 0.0);
}

TEST (BlockProcessingTest, LatencyIsTheLimiterDelay)
{
    for (const auto& [rate, length] : { std::pair { 44100.0, 128 }, std::pair { 48000.0, 139 }, std::pair { 96000.0, 279 } })
    {
        Rig rig (rate, 512);
        EXPECT_EQ (rig.processor.getOutputLimiter().getDelayLength(), length);
        EXPECT_GE (rig.processor.getLatencySamples(), length);
    }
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
        std::vector<int>* volatile probe = new std::vector<int> (16);
        delete probe;
    }
    ASSERT_GE (AllocationCounter::allocations.load(), 2);

    const auto folder = TestSupport::freshFolder ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini"));

    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    p.setNonRealtime (true);

    const auto waitForLoad = [&]
    {
        for (int i = 0; i < 6000 && p.sampler.loading.load(); ++i)
            juce::Thread::sleep (10);

        return ! p.sampler.loading.load();
    };

    p.useLibraryFolder (folder);
    ASSERT_TRUE (waitForLoad());
    ASSERT_GT (p.sampler.soundCount.load(), 0);

    setParameter (p, "ambientNoise", 0.5f);
    setParameter (p, "feltOn", 1.0f);

    // One untimed block first: the framework's buffers take their working sizes.
    rig.process();

    float loudest = 0.0f;

    const auto play = [&] (int block)
    {
        rig.midi.clear();

        if (block % 4 == 0)
            for (int k = 0; k < 6; ++k)
                rig.midi.addEvent (juce::MidiMessage::noteOn (1, 36 + ((block * 7 + k * 5) % 60), (juce::uint8) (40 + k * 12)), k * 9);

        if (block % 4 == 2)
            for (int k = 0; k < 6; ++k)
                rig.midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (((block - 2) * 7 + k * 5) % 60)), 100 + k);

        if (block % 16 == 1) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 3);
        if (block % 16 == 9) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 3);
        if (block % 32 == 5) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, 127), 50);
        if (block % 32 == 21) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, 0), 50);
        if (block % 8 == 3) rig.midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + block * 10), 20);

        {
            const AllocationCounter::Scope counting;
            rig.process();
        }

        loudest = std::max (loudest, rig.processor.outputPeakLeft.load());
    };

    AllocationCounter::reset();

    for (int block = 0; block < 200; ++block)
    {
        if (block == 60)
            p.keyboardState.noteOn (1, 72, 0.7f);

        if (block == 80)
            p.keyboardState.noteOff (1, 72, 0.0f);

        play (block);
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations while rendering notes and pedals";
    EXPECT_GT (loudest, 0.01f) << "the notes sounded";
    EXPECT_LE (loudest, 1.0f) << "the limiter holds the output within full scale";

    // A library swap while notes sound: the load thread swaps the new sounds in under the lock.
    AllocationCounter::reset();
    p.useLibraryFolder (folder);

    for (int block = 200; block < 400 && (p.sampler.loading.load() || block < 260); ++block)
        play (block);

    ASSERT_TRUE (waitForLoad());

    for (int block = 400; block < 500; ++block)
        play (block);

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations around a library swap";
    rig.midi.clear();
}

//==============================================================================
// End to end through tools/velmo-render: the generated library plays in tune, the sustain pedal
// holds a released note while the dampers stop it without the pedal, and a seeded render repeats.

namespace
{
    juce::AudioBuffer<float> readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> audio;

        if (reader != nullptr)
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }

        return audio;
    }

    /** The frequency between lowHz and highHz (0.05 Hz steps) with the most energy in the window. */
    double strongestFrequency (const juce::AudioBuffer<float>& audio, double rate, int start, int length, double lowHz, double highHz)
    {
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

    double rmsBetween (const juce::AudioBuffer<float>& audio, double rate, double fromSeconds, double toSeconds)
    {
        const int start = (int) (fromSeconds * rate), length = (int) ((toSeconds - fromSeconds) * rate);
        return audio.getRMSLevel (0, start, length);
    }

    /** A note from 0 to 0.3 s at 120 bpm (960 ticks per beat); with `pedal` the sustain pedal
        goes down first and stays down. */
    juce::File writeMidi (const juce::File& folder, bool pedal)
    {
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
        out.setPosition (0);
        out.truncate();
        midi.writeTo (out);
        return file;
    }
}

TEST (BlockProcessingTest, RenderToolPlaysTheLibrary)
{
    const auto folder = TestSupport::freshFolder ("render-tool");
    const auto library = folder.getChildFile ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "mini"));

    const auto render = [&] (const juce::StringArray& what, const juce::String& name)
    {
        const auto out = folder.getChildFile (name);
        juce::StringArray command { TestSupport::renderToolPath(), "--library", library.getFullPathName(),
                                    "--out", out.getFullPathName(), "--float", "--rate", "48000" };
        command.addArray (what);
        juce::String output;
        EXPECT_EQ (TestSupport::run (command, &output), 0) << output;
        return out;
    };

    // A4 at 440 Hz, within the voice's random detune of +-3 cents.
    const auto a4 = render ({ "--notes", "69:100:0:1.0", "--seconds", "1.5", "--seed", "3" }, "a4.wav");
    const auto audio = readAudio (a4);
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
    EXPECT_NEAR (strongestFrequency (audio, 48000.0, 4800, 24000, 430.0, 450.0), 440.0, 0.9);

    // The same seed gives the same file, sample for sample.
    const auto again = render ({ "--notes", "69:100:0:1.0", "--seconds", "1.5", "--seed", "3" }, "a4-again.wav");
    EXPECT_TRUE (a4.hasIdenticalContentTo (again));

    // Released at 0.3 s: the dampers stop the string; with the pedal down it keeps ringing.
    const auto plain = readAudio (render ({ "--midi", writeMidi (folder, false).getFullPathName(), "--seconds", "1.2", "--seed", "1" }, "plain.wav"));
    const auto held = readAudio (render ({ "--midi", writeMidi (folder, true).getFullPathName(), "--seconds", "1.2", "--seed", "1" }, "held.wav"));
    ASSERT_GT (plain.getNumSamples(), 48000);
    ASSERT_GT (held.getNumSamples(), 48000);

    const double playing = rmsBetween (plain, 48000.0, 0.1, 0.25);
    EXPECT_GT (playing, 1e-3);
    EXPECT_LT (rmsBetween (plain, 48000.0, 0.9, 1.0), 0.1 * rmsBetween (held, 48000.0, 0.9, 1.0));
    EXPECT_GT (rmsBetween (held, 48000.0, 0.9, 1.0), 0.05 * playing);
}
