/*
 * Checks one piano voice apart from the full engine: envelope, release and pedal rules, level,
 * filters, damper thump, rendering, streaming, felt and release layers, and pitch. Most tests
 * build a Rig, set its settings or resources, push the settings, add a sound made in memory and
 * start a note through the framework synthesiser. They then read the voice's state or render it
 * directly. Expected values come from formulas written out here a second time, with
 * ReferenceRandom replaying random draws. Each Rig seeds its voices the same way, so the output of
 * two rigs can be compared sample for sample.
 */
#include "sampler/PianoVoice.h"
#include "core/MicrotuningManager.h"
#include "sampler/MicInterpolator.h"
#include "sampler/SamplerEngine.h"
#include "sampler/StreamingManager.h"

#include "PianoVoiceTestAccess.h"
#include "SamplerEngineTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace
{
    constexpr double pi = std::numbers::pi;

    /** A sound whose close microphone holds `frames` frames of fn(frame) in memory (mono). */
    PianoSound::Ptr makeSound (int note, int frames, double sourceRate, const std::function<float (int)>& fn,
                               int keyLow = -1, int keyHigh = -1)
    {
        // Built with null readers, so the fields that describe the sample are filled in by hand
        // below. A negative key bound stands for the root note: makeSound (60, ...) answers key 60
        // alone, while bounds of 30 and 70 let one sample serve 41 keys.
        PianoSound::Ptr sound = new PianoSound ("fixture", nullptr, nullptr, nullptr, note,
                                                keyLow < 0 ? note : keyLow, keyHigh < 0 ? note : keyHigh, 0, 127);
        auto& buffer = sound->micBuffer[0];
        buffer.setSize (1, frames);

        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, fn (i));

        sound->micLength[0] = frames;
        sound->keyLow = keyLow < 0 ? note : keyLow; // a sound built without readers answers no note
        sound->keyHigh = keyHigh < 0 ? note : keyHigh;
        sound->hasMic[0] = true;
        sound->firstMic = 0;
        sound->micCount = 1;
        sound->sourceRate = sourceRate;
        return sound;
    }

    /** A framework synthesiser that starts the voices the way the piano's does (the voice needs
        the framework's current note and sound, which only the synthesiser sets). */
    struct Rig
    {
        // The voices read resources through the object they are built with, so a test can still
        // set a pointer such as velocityCurve or feltPlayer after construction, provided it does
        // so before the note that needs it.
        explicit Rig (double rate, int numVoices = 1, StreamingManager* streaming = nullptr)
        {
            resources.streaming = streaming;

            for (int i = 0; i < numVoices; ++i)
            {
                auto* voice = new PianoVoice (resources);
                // Fixed seeds, 1000 for the first voice and 1001 for the next: two rigs draw the
                // same detune, level variation and noise, while the voices inside one rig differ
                // from each other.
                voice->seedRandomness ((uint64_t) (1000 + i));
                voice->pushSettings (settings);
                voices.push_back (voice);
                synth.addVoice (voice);
            }

            synth.setCurrentPlaybackSampleRate (rate);
            synth.setNoteStealingEnabled (true);
        }

        void push()
        {
            for (auto* v : voices)
                v->pushSettings (settings);
        }

        // Renders one voice without going through the synthesiser, in blocks of blockSize and a
        // shorter last one: 200 samples with the default of 256 are a single call of 200. The
        // voice keeps its position between calls, so a second render carries on where the first
        // stopped. The buffer is cleared first because voices add to what it holds.
        std::vector<float> render (PianoVoice& voice, int numSamples, int blockSize = 256, std::vector<float>* right = nullptr)
        {
            juce::AudioBuffer<float> buffer (2, numSamples);
            buffer.clear();

            for (int start = 0; start < numSamples; start += blockSize)
                voice.renderNextBlock (buffer, start, juce::jmin (blockSize, numSamples - start));

            if (right != nullptr)
                right->assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + numSamples);

            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
        }

        PianoVoice::Resources resources; // read by the voices, which the synthesiser below outlives
        juce::Synthesiser synth;
        std::vector<PianoVoice*> voices;
        PianoVoice::BlockSettings settings;
    };

    // One-pole coefficient: the share of the remaining distance to the target that each sample
    // covers. Times under 0.5 ms are raised to that, so 0 s at 48 kHz means 24 samples and gives 1
    // - exp (-1 / 24) = 0.0408 instead of a division by zero.
    float coefficient (double rate, float seconds)
    {
        const auto product = (float) (rate * (double) std::max (0.0005f, seconds));
        return (float) (1.0 - std::exp (-1.0 / (double) product));
    }

    /** The 48-bit generator, written out independently. */
    struct ReferenceRandom
    {
        uint64_t state;

        uint32_t bits()
        {
            // The multiplication wraps at 64 bits, which leaves the low 48 bits correct; the
            // output is the upper 32 of those. From seed 0 the first state is 11, so the first
            // output is 11 >> 16 = 0.
            state = (state * 25214903917u + 11u) & ((uint64_t (1) << 48) - 1); // the low 48 bits of the product
            return (uint32_t) (state >> 16);
        }

        double value() { return std::min ((double) bits() / 4294967296.0, 0.9999999); }
    };

    /** |H(e^jw)| of a biquad at frequency f. */
    double magnitudeAt (const VoiceBiquad& b, double f, double rate)
    {
        // z1 is a delay of one sample at frequency f and z2 a delay of two. The denominator starts
        // with 1, so the biquad's coefficients must already be divided by a0.
        const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / rate), z2 = z1 * z1;
        return std::abs (((double) b.b0 + (double) b.b1 * z1 + (double) b.b2 * z2) / (1.0 + (double) b.a1 * z1 + (double) b.a2 * z2));
    }
}

//==============================================================================
TEST (PianoVoiceEnvelope, CoefficientsFollowSettingsAndRate)
{
    struct Case
    {
        double rate;
        float attack, decay, sustain, release;
    };
    // In the second row attack 0, release 0 and the first decay (0.4 x 0.001 s) fall under the
    // floor, while the second decay (2 x 0.001 s) stays above it and must come out unchanged.
    const Case cases[] = { { 44100.0, 0.015f, 1.0f, 0.8f, 0.3f },
                           { 48000.0, 0.0f, 0.001f, 0.2f, 0.0f }, // times below the 0.5 ms floor
                           { 96000.0, 0.25f, 4.0f, 0.0f, 2.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Rig rig (c.rate);
        rig.settings.attack = c.attack;
        rig.settings.decay = c.decay;
        rig.settings.sustain = c.sustain;
        rig.settings.release = c.release;
        rig.push();

        // The coefficients follow the voice's rate from its first note on.
        auto sound = makeSound (60, 1000, c.rate, [] (int) { return 0.0f; });
        rig.synth.addSound (sound.get());
        rig.synth.noteOn (1, 60, 0.5f);

        auto& v = *rig.voices[0];
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::attackCoef (v), coefficient (c.rate, c.attack));
        // One decay setting feeds two stages, 0.4 of it for the first and twice it for the second:
        // a decay of 1 s gives time constants of 0.4 s and 2 s. The release uses 0.23 of its own
        // setting.
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::decay1Coef (v), coefficient (c.rate, 0.4f * c.decay));
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::decay2Coef (v), coefficient (c.rate, 2.0f * c.decay));
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::releaseCoef (v), coefficient (c.rate, 0.23f * c.release));
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::sustainTarget (v), c.sustain);
        // The exponent keeps the ring's fall per second the same at any rate: at 96 kHz it is
        // 0.459, so each sample loses less and there are more of them.
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::ringFactor (v), (float) std::pow (0.99999, 44100.0 / c.rate));
    }

    // A rate change without pushed settings only remakes the ring factor: the envelope keeps the
    // coefficients it was built with.
    juce::Synthesiser synth;
    auto* fresh = new PianoVoice();
    synth.addVoice (fresh);
    auto sound = makeSound (60, 1000, 44100.0, [] (int) { return 0.0f; });
    synth.addSound (sound.get());
    const auto builtAttack = PianoVoiceTestAccess::attackCoef (*fresh);
    const auto builtDecay = PianoVoiceTestAccess::decay1Coef (*fresh);

    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        synth.setCurrentPlaybackSampleRate (rate);
        synth.noteOn (1, 60, 0.5f);
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::ringFactor (*fresh), (float) std::pow (0.99999, 44100.0 / rate));
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::attackCoef (*fresh), builtAttack);
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::decay1Coef (*fresh), builtDecay);
        synth.allNotesOff (0, false);
    }
}

// Steps the envelope by hand instead of rendering, so that transitions can be counted to the
// sample. The silent sound is there only so that the synthesiser can start the voice. The attack
// and damp loops have a step limit, which turns a stage that does not end into a failed check
// instead of a hang.
TEST (PianoVoiceEnvelope, StagesRunInOrderWithTheirTransitions)
{
    Rig rig (44100.0);
    rig.settings.attack = 0.015f;
    rig.settings.decay = 0.5f;
    rig.settings.sustain = 0.5f;
    rig.push();
    auto sound = makeSound (60, 1000, 44100.0, [] (int) { return 0.0f; });
    rig.synth.addSound (sound.get());
    rig.synth.noteOn (1, 60, 0.5f);
    auto& v = *rig.voices[0];

    EXPECT_NEAR (PianoVoiceTestAccess::attackCoef (v), 0.0015106f, 1.0e-7f);
    ASSERT_EQ (v.getEnvState(), PianoVoice::Attack);

    // The attack aims at 1.3, reaches 0.995 on its 960th sample and then jumps to 1.
    int n = 0;
    // The time constant is 0.015 x 44100 = 661.5 samples. 1.3 x (1 - exp (-n / 661.5)) reaches
    // 0.995 when n is 661.5 x ln (1.3 / 0.305) = 959.05, so the 960th step is the first one over
    // the threshold.
    float e = 0.0f;

    while (v.getEnvState() == PianoVoice::Attack && n < 10000)
    {
        e = PianoVoiceTestAccess::stepEnvelope (v);
        ++n;
    }

    EXPECT_EQ (n, 960);
    EXPECT_EQ (v.getEnvState(), PianoVoice::Decay1);
    EXPECT_FLOAT_EQ (v.getEnvLevel(), 1.0f);
    EXPECT_LE (e, 1.0f);

    while (v.getEnvState() == PianoVoice::Decay1)
        PianoVoiceTestAccess::stepEnvelope (v);

    EXPECT_LE (v.getEnvLevel(), 0.5f + 0.15f);
    EXPECT_GT (v.getEnvLevel(), 0.5f);

    while (v.getEnvState() == PianoVoice::Decay2)
        PianoVoiceTestAccess::stepEnvelope (v);

    ASSERT_EQ (v.getEnvState(), PianoVoice::Ring);
    EXPECT_LE (v.getEnvLevel(), 0.5f);

    // Ring: -3.83 dB per second.
    const float before = v.getEnvLevel();

    for (int i = 0; i < 44100; ++i)
        PianoVoiceTestAccess::stepEnvelope (v);

    EXPECT_NEAR (20.0 * std::log10 (v.getEnvLevel() / before), -3.83, 0.01);

    // Damp falls to Idle with level 0.
    v.setEnvState (PianoVoice::Damp);
    // Damp was set directly, without a key release, so its fall is checked apart from the key and
    // pedal rules. Idle has to leave the level at exactly 0, and one more step must keep it there.
    int dampSteps = 0;

    while (v.getEnvState() == PianoVoice::Damp && dampSteps < 1000000)
    {
        PianoVoiceTestAccess::stepEnvelope (v);
        ++dampSteps;
    }

    EXPECT_EQ (v.getEnvState(), PianoVoice::Idle);
    EXPECT_EQ (v.getEnvLevel(), 0.0f);
    EXPECT_EQ (PianoVoiceTestAccess::stepEnvelope (v), 0.0f);
}

TEST (PianoVoiceEnvelope, ReleaseVelocitySetsTheReleaseFactor)
{
    // Between the limits the factor is 1.4 - 0.8 x velocity: 0.02 gives 1.384 and 1 gives 0.6.
    // Velocity 5 counts as 1, and velocity 0 is a case of its own that gives 1 and not 1.4.
    const std::pair<float, float> cases[] = { { 0.0f, 1.0f }, { 1.0f, 0.6f }, { 0.02f, 1.384f }, { 5.0f, 0.6f } };

    for (auto [velocity, factor] : cases)
    {
        Rig rig (44100.0);
        auto sound = makeSound (60, 1000, 44100.0, [] (int) { return 0.0f; });
        rig.synth.addSound (sound.get());
        rig.synth.noteOn (1, 60, 0.5f);
        rig.voices[0]->stopNote (velocity, true);
        EXPECT_FLOAT_EQ (PianoVoiceTestAccess::releaseFactor (*rig.voices[0]), factor) << velocity;
    }
}

//==============================================================================
TEST (PianoVoiceRelease, KeysPedalsPressureAndSostenuto)
{
    struct Case
    {
        const char* name;
        int note;
        std::function<void (PianoVoice&)> before; // applied while the key is down
        std::function<void (PianoVoice&)> after;  // applied after the key release
        PianoVoice::EnvelopeState expected;
        // The thump belongs to a key release that damps the note at once. A pedal that lets go
        // later damps without one, and a pedal pressed after the release returns the note to Ring
        // while the thump already started plays on.
        bool thump;
    };

    auto cc = [] (int controller, int value) { return [=] (PianoVoice& v) { v.controllerMoved (controller, value); }; };
    auto none = [] (PianoVoice&) {};

    // No sample is rendered in this test, so a note that is held or rings on is still in Attack;
    // that is the state to expect wherever the release must not damp. Key 83 is the highest with a
    // damper.
    const Case cases[] = {
        { "note 83, pedal up: damps with a thump", 83, none, none, PianoVoice::Damp, true },
        { "note 84, pedal up: rings on", 84, none, none, PianoVoice::Attack, false },
        { "pedal at 44 holds the note", 60, cc (64, 44), none, PianoVoice::Attack, false },
        { "pedal back to 43 damps, no thump", 60, cc (64, 44), cc (64, 43), PianoVoice::Damp, false },
        { "pedal at 100 then released", 60, cc (64, 100), cc (64, 0), PianoVoice::Damp, false },
        { "MPE pressure above 0.1 holds", 60, [] (PianoVoice& v) { v.setPressure (0.2f); }, none, PianoVoice::Attack, false },
        { "sostenuto holds", 60, [] (PianoVoice& v) { v.setSostenutoHeld (true); }, none, PianoVoice::Attack, false },
        { "half pedal 63 leaves a damping note damping", 60, none, cc (64, 63), PianoVoice::Damp, true },
        { "half pedal 64 lets it ring again", 60, none, cc (64, 64), PianoVoice::Ring, true },
        { "full pedal lets it ring again", 60, none, cc (64, 127), PianoVoice::Ring, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0);
        auto sound = makeSound (c.note, 1000, 44100.0, [] (int) { return 0.0f; });
        rig.synth.addSound (sound.get());
        rig.synth.noteOn (1, c.note, 0.8f);
        auto& v = *rig.voices[0];

        c.before (v);
        // Called on the voice and not through noteOff, so the synthesiser's own pedal handling
        // plays no part and the voice alone decides between damping and holding.
        v.stopNote (0.5f, true);
        EXPECT_FALSE (v.isVoiceKeyDown());
        c.after (v);

        EXPECT_EQ (v.getEnvState(), c.expected);
        EXPECT_EQ (PianoVoiceTestAccess::thump (v).isActive(), c.thump);
    }
}

TEST (PianoVoiceRelease, SoftPedalAndHardStop)
{
    Rig rig (44100.0);
    auto sound = makeSound (60, 1000, 44100.0, [] (int) { return 0.5f; });
    rig.synth.addSound (sound.get());
    auto& v = *rig.voices[0];

    v.controllerMoved (67, 127);
    EXPECT_FLOAT_EQ (v.getSoftLevel(), 0.75f);
    v.controllerMoved (67, 0);
    EXPECT_FLOAT_EQ (v.getSoftLevel(), 1.0f);

    rig.synth.noteOn (1, 60, 0.8f);
    ASSERT_TRUE (v.isVoiceActive());
    v.stopNote (0.0f, false);
    EXPECT_FALSE (v.isVoiceActive());
    EXPECT_EQ (v.getEnvState(), PianoVoice::Idle);
    EXPECT_EQ (v.getEnvLevel(), 0.0f);
    EXPECT_EQ (v.getPianoSound(), nullptr);
}

//==============================================================================
TEST (PianoVoiceLevel, DynamicRangeAroundTheCurvesReference)
{
    // Two voices with the same seeds draw the same level variation, so their ratio is exact.
    std::array<float, 128> curve {};
    const float v = 100.0f / 127.0f;
    // In float, 127 x (100 / 127) may land just under 100, so the index is computed and not
    // written as 100. The curve then holds 1 at the note, 0.5 at the reference 80 and 0.25
    // elsewhere, which makes a read of the wrong entry visible.
    const int index = juce::jlimit (0, 127, (int) (127.0f * v));
    curve.fill (0.25f);
    curve[80] = 0.5f;
    curve[(size_t) index] = index == 80 ? 0.5f : 1.0f;
    ASSERT_NE (index, 80) << "the fixture needs distinct level and reference entries";

    auto levelWith = [&] (float dynamics, const float* table) {
        Rig rig (44100.0);
        rig.resources.velocityCurve = table;
        rig.settings.dynamics = dynamics;
        rig.push();
        auto sound = makeSound (60, 1000, 44100.0, [] (int) { return 0.0f; });
        rig.synth.addSound (sound.get());
        rig.synth.noteOn (1, 60, v);
        return rig.voices[0]->getLevel();
    };

    const float unchanged = levelWith (1.0f, curve.data());
    const float squeezed = levelWith (0.0f, curve.data());
    // k = 0.32 x (100 - 80) = 6.4 dB, and g = 6.02 dB is the note's curve value over the
    // reference. Dynamics 0 keeps 8/38 of their sum: 12.42 x 8 / 38 - 6.4 = -3.79 dB from the
    // reference's 0.5, so the squeezed level is about 0.323 where the unchanged one is 1.
    const double k = 0.32 * (127.0 * v - 80.0);
    const double g = 20.0 * std::log10 (1.0 / 0.5);
    const double expected = 0.5 * std::pow (10.0, ((g + k) * 8.0 / 38.0 - k) / 20.0);
    EXPECT_NEAR (squeezed / unchanged, expected / 1.0, 1.0e-4);

    // Above 1 only the quieter notes spread further: this loud one keeps its level.
    EXPECT_NEAR (levelWith (1.2f, curve.data()) / unchanged, 1.0, 1.0e-4);

    // The level varies by at most 6 % around the curve's value.
    EXPECT_NEAR (unchanged, 1.0f, 0.06f);

    // Without a curve the velocity is the level.
    EXPECT_NEAR (levelWith (1.0f, nullptr), v, 0.06f * v);

    // A curve that is silent at the reference leaves the level finite.
    std::array<float, 128> silentReference {};
    // With 0 at entry 80 the ratio of note to reference would be a division by zero, so the note's
    // own 0.7 has to come through, within the 6 % variation.
    silentReference.fill (0.7f);
    silentReference[80] = 0.0f;
    const float level = levelWith (0.5f, silentReference.data());
    EXPECT_TRUE (std::isfinite (level));
    EXPECT_NEAR (level, 0.7f, 0.06f * 0.7f);
}

// Keys beyond 21 and 108 take the pan of those end keys, as the last two rows show. Low keys lean
// left and high keys right at nearly constant power: 0.852 squared plus 0.522 squared is about 1,
// as is 0.709 squared plus 0.705 squared.
TEST (PianoVoiceLevel, KeyPan)
{
    // clang-format off
    const std::tuple<int, float, float> cases[] = { { 21, 0.852f, 0.522f }, { 64, 0.709f, 0.705f },
                                                    { 108, 0.522f, 0.852f }, { 127, 0.522f, 0.852f }, { 5, 0.852f, 0.522f } };
    // clang-format on

    for (auto [note, l, r] : cases)
    {
        const auto pan = PianoVoice::keyPan (note);
        EXPECT_NEAR (pan[0], l, 0.001f) << note;
        EXPECT_NEAR (pan[1], r, 0.001f) << note;
    }
}

//==============================================================================
TEST (VoiceFilters, ColourShelfGainAndCoefficients)
{
    // clang-format off
    struct Case { float colour, timbre, velocity, gainDb; };
    // Colour and timbre form a lean from -1 to 1, neutral at 0.5 and 0.5, which is multiplied by
    // 2.5 + 3 x velocity dB: full lean at velocity 1 gives 5.5 dB. The lean is limited, so colour
    // 0 with timbre 0 still gives -4 dB at velocity 0.5. Velocity -1 counts as 0, so colour 0.75
    // gives 0.5 x 2.5 = 1.25 dB.
    const Case cases[] = { { 0.5f, 0.5f, 1.0f, 0.0f }, { 0.5f, 0.5f, 0.0f, 0.0f }, { 1.0f, 0.5f, 1.0f, 5.5f },
                           { 1.0f, 0.5f, 0.0f, 2.5f }, { 0.0f, 0.5f, 1.0f, -5.5f }, { 0.0f, 0.5f, 0.0f, -2.5f },
                           { 0.0f, 0.0f, 0.5f, -4.0f }, { 1.0f, 1.0f, 1.0f, 5.5f }, { 0.75f, 0.5f, -1.0f, 1.25f } };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_NEAR (PianoVoice::colourShelfGainDb (c.colour, c.timbre, c.velocity), c.gainDb, 1.0e-5f)
            << c.colour << " " << c.timbre << " " << c.velocity;

    // Designed on a voice: cookbook high shelf at 2500 + 25 x note Hz.
    for (auto [note, rate] : { std::pair { 60, 44100.0 }, std::pair { 127, 48000.0 }, std::pair { 21, 96000.0 } })
    {
        SCOPED_TRACE (note);
        Rig rig (rate);
        rig.settings.colour = 1.0f;
        rig.push();
        auto sound = makeSound (note, 1000, rate, [] (int) { return 0.0f; });
        rig.synth.addSound (sound.get());
        rig.synth.noteOn (1, note, 1.0f);
        const auto& shelf = PianoVoiceTestAccess::leftShelf (*rig.voices[0]);

        // A is the square root of the shelf's linear gain, hence 5.5 / 40 and not 5.5 / 20. Note
        // 60 puts the corner at 4000 Hz. The alpha term is the cookbook's with slope 0.5, where (A
        // + 1 / A) x (1 / 0.5 - 1) + 2 becomes A + 1 / A + 2.
        const double A = std::pow (10.0, 5.5 / 40.0), f = 2500.0 + 25.0 * note;
        const double w0 = 2.0 * pi * f / rate, cw = std::cos (w0);
        const double alpha = std::sin (w0) / 2.0 * std::sqrt (A + 1.0 / A + 2.0), sa = 2.0 * std::sqrt (A) * alpha;
        const double a0 = (A + 1.0) - (A - 1.0) * cw + sa;
        EXPECT_NEAR (shelf.b0, A * ((A + 1.0) + (A - 1.0) * cw + sa) / a0, 1.0e-6);
        EXPECT_NEAR (shelf.b1, -2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / a0, 1.0e-6);
        EXPECT_NEAR (shelf.b2, A * ((A + 1.0) + (A - 1.0) * cw - sa) / a0, 1.0e-6);
        EXPECT_NEAR (shelf.a1, 2.0 * ((A - 1.0) - (A + 1.0) * cw) / a0, 1.0e-6);
        EXPECT_NEAR (shelf.a2, ((A + 1.0) - (A - 1.0) * cw - sa) / a0, 1.0e-6);

        // Unity at DC, +5.5 dB at the top; both channels alike.
        EXPECT_NEAR (magnitudeAt (shelf, 0.0, rate), 1.0, 1.0e-4);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (shelf, rate / 2.0, rate)), 5.5, 0.01);
        EXPECT_EQ (shelf.b0, PianoVoiceTestAccess::rightShelf (*rig.voices[0]).b0);

        // Controller 74 redesigns: a neutral sum makes both pass-through.
        auto& v = *rig.voices[0];
        v.updateColourShelves (0.5f, 0.5f, 1.0f, note);
        EXPECT_TRUE (PianoVoiceTestAccess::leftShelf (v).isPassThrough());
        EXPECT_TRUE (PianoVoiceTestAccess::rightShelf (v).isPassThrough());
    }
}

TEST (VoiceFilters, DispersionDrawsSevenValuesAndKeepsAllPassMagnitude)
{
    for (uint64_t seed : { 1ull, 42ull, 0xDEADBEEFull, 77777ull })
    {
        SCOPED_TRACE (seed);
        DispersionSection section;
        section.seed (seed);
        // Starts from the section's seed and must be read in the section's order: four all-pass
        // coefficients, then the peak's frequency, gain and width. One draw too many or too few
        // would shift each value after it.
        ReferenceRandom ref { seed };
        const double rate = 48000.0;
        section.randomise (rate);

        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ (section.getAllPasses()[(size_t) k].a, 0.3f + 0.4f * (float) ref.value());

        const double u5 = ref.value(), u6 = ref.value(), u7 = ref.value();
        EXPECT_EQ (section.getRandom().getState(), ref.state); // all seven draws, always

        // The gain lies within 0.8 dB either way, and under 0.05 dB the peak becomes a
        // pass-through. The width is drawn even then, so the generator's state afterwards does not
        // depend on the gain.
        const double g = (u6 - 0.5) * 1.6;
        const auto& peak = section.getPeak();

        if (std::abs (g) < 0.05)
        {
            EXPECT_TRUE (peak.isPassThrough());
        }
        else
        {
            const double f = 800.0 * std::pow (3.75, u5);
            EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (peak, f, rate)), g, 0.001);
            EXPECT_NEAR (magnitudeAt (peak, 0.0, rate), 1.0, 1.0e-4);
            const double A = std::pow (10.0, g / 40.0), w0 = 2.0 * pi * f / rate;
            const double alpha = std::sin (w0) / (2.0 * (u7 + 0.7));
            EXPECT_NEAR (peak.b0, (1.0 + alpha * A) / (1.0 + alpha / A), 1.0e-6);
            EXPECT_NEAR (peak.a2, (1.0 - alpha / A) / (1.0 + alpha / A), 1.0e-6);
        }

        // The all-pass chain keeps the level of a steady sine.
        double inEnergy = 0.0, outEnergy = 0.0;

        for (int i = 0; i < 48000; ++i)
        {
            const float x = (float) std::sin (2.0 * pi * 1234.0 * i / rate);
            const float y = section.processAllPasses (x);

            if (i >= 4800)
            {
                inEnergy += (double) x * x;
                outEnergy += (double) y * y;
            }
        }

        EXPECT_NEAR (outEnergy / inEnergy, 1.0, 1.0e-3);
    }
}

TEST (VoiceFilters, DamperThumpLengthPitchAndFirstSample)
{
    // clang-format off
    struct Case { int note; double rate; int length; double f0; };
    // The length is 60 ms at key 21, loses 0.55 ms per key and stops at 20 ms; the pitch is 400 Hz
    // at key 21, gains 24 Hz per key and goes no lower than 300 Hz. Key 83 gives 60 - 62 x 0.55 =
    // 25.9 ms, or 1142 samples, and 400 + 62 x 24 = 1888 Hz. Key 108 meets the length limit and
    // key 10 the pitch limit.
    const Case cases[] = { { 21, 44100.0, 2646, 400.0 }, { 83, 44100.0, 1142, 1888.0 }, { 108, 48000.0, 960, 2488.0 },
                           { 10, 96000.0, 6340, 300.0 } };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        DamperThump thump;
        thump.seed (99);
        thump.resetForNote (c.rate);
        EXPECT_EQ (thump.nextSample(), 0.0f);

        thump.start (c.note, 0.5f);
        EXPECT_EQ (thump.getLength(), c.length);
        EXPECT_FLOAT_EQ (thump.getDecay(), (float) std::exp (-3.0 / c.length));

        // The thump's first draw shifts its pitch by up to 50 Hz and the second seeds its noise,
        // so the reference has to be read in that order.
        ReferenceRandom ref { 99 };
        const double f = c.f0 + (ref.value() - 0.5) * 100.0;
        EXPECT_NEAR (thump.getFrequency(), f, 1.0e-3);
        EXPECT_NEAR (thump.getFrequency(), c.f0, 50.0);

        // First sample: noise from the generator's next step, band-pass, low shelf, envelope 1.
        uint32_t noiseState = ref.bits();
        noiseState = noiseState * 1664525u + 1013904223u;
        const float noise = (float) (int32_t) noiseState / 2147483648.0f;
        // Band-pass of a state-variable filter with damping 1.1111112. With both states at 0 its
        // first output is a2 times the input, and the low shelf, also at rest, then gives b0 times
        // that. The 0.5 in the sample check is the level passed to start.
        const double g = std::tan (pi * f / c.rate);
        const double a1 = 1.0 / (1.0 + g * (g + 1.1111112)), a2 = g * a1;
        const double bp = a2 * noise; // states start at 0
        const auto& shelf = thump.getLowShelf();
        EXPECT_NEAR (thump.getBandPassA1(), a1, 1.0e-6);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (shelf, 0.0, c.rate)), 2.5, 0.001);
        EXPECT_NEAR (thump.nextSample(), shelf.b0 * bp * 0.5, 1.0e-5);

        int produced = 1;

        while (thump.isActive() && produced < 100000)
        {
            thump.nextSample();
            ++produced;
        }

        EXPECT_EQ (produced, c.length + 1); // the sample after the last one ends it
        EXPECT_FALSE (thump.isActive());
        EXPECT_EQ (thump.nextSample(), 0.0f);
    }
}

TEST (VoiceFilters, GeneratorMatchesTheFormula)
{
    for (uint64_t seed : { 0ull, 1ull, 0xFFFFFFFFFFFFFFFFull })
    {
        VoiceRandom random (seed);
        ReferenceRandom ref { seed };

        for (int i = 0; i < 1000; ++i)
        {
            const double expected = ref.value();
            const float u = random.nextFloat();
            ASSERT_EQ (u, (float) expected);
            ASSERT_LE (u, 0.9999999f);
            ASSERT_GE (u, 0.0f);
        }
    }
}

//==============================================================================
TEST (PianoVoiceRender, ShortSampleEndsAndAStolenVoiceFadesItsLastFrame)
{
    Rig rig (44100.0);
    rig.settings.startJitter = false;
    rig.settings.attack = 0.0005f;
    rig.push();
    auto ramp = makeSound (
        60, 100, 44100.0, [] (int) { return 0.5f; }, 60, 60);
    auto silent = makeSound (
        61, 100000, 44100.0, [] (int) { return 0.0f; }, 61, 61);
    rig.synth.addSound (ramp.get());
    rig.synth.addSound (silent.get());
    auto& v = *rig.voices[0];

    // A 100-frame sample ends once the position reaches 98.
    rig.synth.noteOn (1, 60, 1.0f);
    // The random detune of up to 3 cents makes each step slightly more or less than one frame, so
    // 98 or 99 samples sound: at 0.998 frames a step, the position after 98 steps is 97.8, still
    // below 98, and one more sample is read.
    const auto out = rig.render (v, 200);
    int sounding = 0;

    for (auto s : out)
        sounding += s != 0.0f ? 1 : 0;

    EXPECT_GE (sounding, 98);
    EXPECT_LE (sounding, 99);
    EXPECT_FALSE (v.isVoiceActive());

    // Steal: a note sounding on the voice is replaced; its last frame fades out over 4 ms.
    rig.synth.noteOn (1, 60, 1.0f);
    const auto first = rig.render (v, 50);
    const float last = first.back();
    ASSERT_NE (last, 0.0f);
    rig.synth.noteOn (1, 61, 1.0f); // the only voice is stolen
    ASSERT_EQ (v.getCurrentlyPlayingNote(), 61);
    // 4 ms at 44.1 kHz are 176 samples. The fade starts at the full last value and loses 1/176 of
    // it per sample. The new note is silent, so the output is the fade alone and then exactly 0,
    // with nothing left over from the old note's filters.
    const auto faded = rig.render (v, 300);

    for (int i = 0; i < 176; ++i)
        ASSERT_FLOAT_EQ (faded[(size_t) i], last * (float) (176 - i) / 176.0f) << i;

    for (int i = 176; i < 300; ++i)
        ASSERT_EQ (faded[(size_t) i], 0.0f) << i;
}

TEST (PianoVoiceRender, SeedMakesRendersRepeatable)
{
    auto renderWith = [] (uint64_t seed) {
        Rig rig (48000.0);
        rig.settings.colour = 0.8f;
        auto sound = makeSound (60, 48000, 48000.0, [] (int i) { return (float) std::sin (i * 0.05) * 0.5f; });
        rig.synth.addSound (sound.get());
        // Replaces the rig's seed. It has to come before noteOn, which already draws the detune
        // and the level variation.
        rig.voices[0]->seedRandomness (seed);
        rig.synth.noteOn (1, 60, 0.7f);
        auto out = rig.render (*rig.voices[0], 4000);
        rig.voices[0]->stopNote (0.5f, true); // thump and release
        auto tail = rig.render (*rig.voices[0], 4000);
        out.insert (out.end(), tail.begin(), tail.end());
        return out;
    };

    EXPECT_EQ (renderWith (7), renderWith (7));
    EXPECT_NE (renderWith (7), renderWith (8));

    // Unseeded voices differ from each other.
    juce::Synthesiser synth;
    auto* va = new PianoVoice();
    auto* vb = new PianoVoice();
    synth.addVoice (va);
    synth.addVoice (vb);
    auto sound = makeSound (60, 1000, 44100.0, [] (int) { return 0.0f; });
    synth.addSound (sound.get());
    synth.noteOn (1, 60, 0.7f);
    synth.noteOn (2, 60, 0.7f);
    EXPECT_NE (PianoVoiceTestAccess::randomDetune (*va), PianoVoiceTestAccess::randomDetune (*vb));
}

TEST (PianoVoiceRender, EnvelopesSteppedAheadRenderAsEachVoiceStepsItsOwn)
{
    // A low rate takes every stage within a short render, the ring's fall to idle included. Two
    // rigs play the same notes; one steps its envelopes ahead side by side before each block.
    constexpr double rate = 400.0;
    constexpr int numVoices = 14; // a bundle of twelve and a part of another
    const std::vector<int> blockSizes { 256, 37, 1, 1024, 1500, 255, 4, 3 };

    Rig ahead (rate, numVoices), own (rate, numVoices);
    // 60000 frames last 150 s at this rate, and even at key 69's step of 1.68 they outlast the 55
    // s rendered, so these notes end through their envelopes. The 3000 frames of the other sound
    // run out instead.
    auto longSound = makeSound (
        60, 60000, rate, [] (int i) { return (float) std::sin (i * 0.3) * 0.5f; }, 30, 70);
    auto shortSound = makeSound (
        80, 3000, rate, [] (int i) { return (float) std::sin (i * 0.2) * 0.5f; }, 71, 100);

    for (auto* rig : { &ahead, &own })
    {
        rig->settings.attack = 0.05f;
        rig->settings.decay = 1.0f;
        rig->settings.sustain = 0.6f;
        rig->settings.release = 0.3f;
        rig->push();
        rig->synth.addSound (longSound.get());
        rig->synth.addSound (shortSound.get());

        // Keys 34 to 89 in steps of 5: eight on the long sound and four on the short one. Two of
        // the fourteen voices stay idle until keys 42 and 75 start, so idle voices go through the
        // ahead step as well.
        for (int i = 0; i < 12; ++i)
            rig->synth.noteOn (1, 34 + 5 * i, 0.2f + 0.06f * (float) i);
    }

    std::array<bool, 6> statesSeen {};
    int done = 0;

    for (size_t b = 0; done < 22000; ++b)
    {
        const int n = blockSizes[b % blockSizes.size()];

        for (auto* rig : { &ahead, &own })
        {
            if (b == 2) // dampers fall on two notes, a note without damper decays
            {
                rig->synth.noteOff (1, 39, 0.5f, true);
                rig->synth.noteOff (1, 54, 0.9f, true);
                rig->synth.noteOff (1, 89, 0.5f, true);
            }

            // This block has only 4 samples, while an attack of 0.05 s at 400 Hz takes about 29,
            // so key 42 is still in Attack when the states are recorded after the block.
            if (b == 6)
                rig->synth.noteOn (1, 42, 0.9f);

            if (b == 9)
                rig->synth.noteOn (1, 75, 0.4f);
        }

        juce::AudioBuffer<float> a (2, n), o (2, n);
        a.clear();
        o.clear();
        // Takes the same n as the renderNextBlock calls that follow, because those use the
        // envelopes stepped here. The other rig skips this call, and its voices step their own
        // while rendering.
        PianoVoice::stepEnvelopesAhead (ahead.voices.data(), numVoices, n);

        for (int v = 0; v < numVoices; ++v)
        {
            ahead.voices[(size_t) v]->renderNextBlock (a, 0, n);
            own.voices[(size_t) v]->renderNextBlock (o, 0, n);
        }

        // Compared bit for bit: stepping many voices side by side has to round exactly as each
        // voice does alone.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (a.getReadPointer (ch), o.getReadPointer (ch), sizeof (float) * (size_t) n), 0) << "block " << b;

        for (int v = 0; v < numVoices; ++v)
        {
            const auto& x = *ahead.voices[(size_t) v];
            const auto& y = *own.voices[(size_t) v];
            ASSERT_EQ (x.getEnvState(), y.getEnvState()) << "block " << b << " voice " << v;
            ASSERT_EQ (x.getEnvLevel(), y.getEnvLevel()) << "block " << b << " voice " << v;
            ASSERT_EQ (x.isVoiceActive(), y.isVoiceActive()) << "block " << b << " voice " << v;
            statesSeen[(size_t) x.getEnvState()] = true;
        }

        done += n;
    }

    // Each of the six envelope states must have been seen at the end of some block, so that the
    // two rigs cannot agree merely because a stage was not reached.
    for (size_t s = 0; s < statesSeen.size(); ++s)
        EXPECT_TRUE (statesSeen[s]) << "state " << s;

    // Every note has ended (the ring falls to idle), the short ones at their sample's end.
    for (auto* v : own.voices)
        EXPECT_FALSE (v->isVoiceActive());
}

TEST (PianoVoiceRender, LateStreamFadesToSilenceAndRecovers)
{
    constexpr double rate = 44100.0;
    constexpr int preload = 1000, total = 40000, cut = 3000, resume = 6000;

    StreamingManager streaming;
    streaming.prepare (rate);
    streaming.stopStreamer(); // the test fills the rings itself

    auto sound = makeSound (60, preload, rate, [] (int) { return 0.5f; });
    // The sound claims 40000 frames but holds 1000 in memory, so from there on the voice depends
    // on the ring. With the streamer stopped nothing opens the path given below.
    sound->micLength[0] = total;
    sound->micStreamed[0] = true;
    sound->micStream[0].path = "/nonexistent/fixture.wav";
    sound->micStream[0].sampleRate = rate;
    sound->micStream[0].numChannels = 1;
    sound->micStream[0].lengthInSamples = total;

    Rig rig (rate, 2, &streaming);
    rig.settings.startJitter = false;
    rig.settings.attack = 0.0005f;
    rig.settings.decay = 20.0f;
    rig.push();
    rig.voices[1]->seedRandomness (1000); // the same draws as voice 0
    rig.synth.addSound (sound.get());

    // Finds the slot that a note has just claimed. The exchange clears the fill request, so the
    // next call passes over this slot and returns the other note's. It therefore has to run right
    // after each noteOn, or the two slots could not be told apart.
    auto takeSlot = [&] {
        for (int i = 0; i < streaming.getNumSlots(); ++i)
            if (auto* slot = streaming.getSlot (i); ! slot->released.load() && slot->generation.load() > 0
                                                    && slot->needsFill.exchange (false))
                return slot;
        return (StreamSlot*) nullptr;
    };

    // Writes the frames first and moves writePos afterwards, so the position does not promise data
    // that is not there yet. The index wraps through ringMask; as each frame is 0.5, a long fill
    // that overwrites older frames leaves the ring's contents the same.
    auto fill = [] (StreamSlot& slot, int upTo) {
        for (auto f = slot.writePos.load(); f < upTo; ++f)
            slot.ring[0][f & StreamSlot::ringMask] = 0.5f;
        slot.writePos.store (upTo);
    };

    rig.synth.noteOn (1, 60, 0.8f);
    auto* reference = takeSlot();
    rig.synth.noteOn (2, 60, 0.8f);
    auto* late = takeSlot();
    ASSERT_NE (reference, nullptr);
    ASSERT_NE (late, nullptr);
    ASSERT_TRUE (PianoVoiceTestAccess::hasStream (*rig.voices[0], 0));
    ASSERT_TRUE (PianoVoiceTestAccess::hasStream (*rig.voices[1], 0));
    ASSERT_EQ (PianoVoiceTestAccess::increment (*rig.voices[0]), PianoVoiceTestAccess::increment (*rig.voices[1]));

    fill (*reference, total);
    fill (*late, cut);

    const auto wanted = rig.render (*rig.voices[0], resume + 1000);
    auto got = rig.render (*rig.voices[1], resume);
    fill (*late, total);
    const auto rest = rig.render (*rig.voices[1], 1000);
    got.insert (got.end(), rest.begin(), rest.end());

    const double inc = PianoVoiceTestAccess::increment (*rig.voices[0]);
    // At a step of 1 these are samples 2996 and 3258. Before the first, both voices read the same
    // data and must match exactly; from the second on the late one is silent. In between, the fade
    // only has to stay under the reference, with 1 % to spare.
    const int lastGood = (int) ((cut - 3) / inc) - 1;     // every read below the cut
    const int silentFrom = (int) ((cut + 256) / inc) + 2; // every read 255 frames or more late

    for (int i = 0; i < lastGood; ++i)
        ASSERT_EQ (got[(size_t) i], wanted[(size_t) i]) << i;

    for (int i = lastGood; i < silentFrom; ++i)
        ASSERT_LE (std::abs (got[(size_t) i]), std::abs (wanted[(size_t) i]) * 1.01f) << i;

    for (int i = silentFrom; i < resume; ++i)
        ASSERT_EQ (got[(size_t) i], 0.0f) << i;

    // Once data arrives it blends back in and then follows the stream again.
    for (int i = resume + 300; i < resume + 1000; ++i)
        ASSERT_NEAR (got[(size_t) i], wanted[(size_t) i], 1.0e-6f) << i;

    // The voice reports where it reads.
    EXPECT_GE (late->readPos.load(), (juce::int64) ((resume + 1000) * inc) - 2);
}

TEST (PianoVoiceRender, GeneratedA4SoundsAt440Hz)
{
    const auto folder = TestSupport::freshFolder ("voice-mini");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini", 3));

    SamplerEngine engine;
    SamplerEngine::SoundArray sounds;
    ASSERT_GT (engine.buildBankSounds (folder.getChildFile ("normal"), SampleBank::normal, false, sounds, nullptr), 0);

    PianoSound* a4 = nullptr;

    for (auto* s : sounds)
        if (auto* p = dynamic_cast<PianoSound*> (s); p != nullptr && p->note == 69 && p->velocity == 80 && p->roundRobin == 1)
            a4 = p;

    ASSERT_NE (a4, nullptr);

    constexpr double rate = 44100.0; // the library is at 48000 Hz: the voice resamples
    Rig rig (rate);
    rig.synth.addSound (a4);
    rig.synth.noteOn (1, 69, 0.63f);
    auto& v = *rig.voices[0];
    ASSERT_TRUE (v.isVoiceActive());

    std::vector<float> right;
    const auto left = rig.render (v, (int) rate, 512, &right);
    const double expected = 440.0 * PianoVoiceTestAccess::randomDetune (v);
    EXPECT_NEAR (expected, 440.0, 440.0 * (std::pow (2.0, 3.0 / 1200.0) - 1.0));

    // The detune moves 440 Hz by at most 0.76 Hz, well inside the searched 430 to 450 Hz. The
    // tolerance of 0.1 Hz is narrower than that range, so the check covers the voice's own detune
    // and not just the note.
    const double found = TestSupport::peakFrequency (left, 4410, 22050, rate, 430.0, 450.0, 0.01);
    EXPECT_NEAR (found, expected, 0.1);

    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.01f);
    EXPECT_GT (*std::max_element (right.begin(), right.end()), 0.01f);

    // However the blocks fall (direct reads or frame by frame near the edges), the output is the same.
    Rig again (rate);
    again.synth.addSound (a4);
    again.synth.noteOn (1, 69, 0.63f);
    // The second rig has the same seeds and so the same draws. Blocks of 33 samples instead of 512
    // put the borders elsewhere, and the comparison is exact, so no sample may depend on where a
    // block ends.
    EXPECT_EQ (again.render (*again.voices[0], (int) rate, 33), left);
}

//==============================================================================
TEST (PianoVoiceLayers, FeltLayerStartsAndOnlyItsOwnVoiceEndsIt)
{
    FeltPlayer felt;
    felt.prepare (48000.0);
    auto set = std::make_unique<FeltSampleSet>();
    FeltSample sample;
    sample.buffer.setSize (1, 24000);
    sample.buffer.clear();
    sample.sampleRate = 48000.0;
    sample.referenceNote = 60;
    set->lists[1][2].push_back (std::move (sample)); // mid register, band 2
    set->loaded = true;
    felt.publish (std::move (set));
    felt.adoptPending();
    ASSERT_NE (felt.getCurrentSet(), nullptr);

    Rig rig (48000.0, 2);
    rig.resources.feltPlayer = &felt;
    rig.settings.feltLevel = 0.5f;
    rig.push();
    auto shortSound = makeSound (60, 200, 48000.0, [] (int) { return 0.1f; });
    rig.synth.addSound (shortSound.get());

    // Velocity 0.5 sits exactly on band 2: one sample, weight 1, with the player's jitter.
    uint32_t state = felt.getRandomState() * 1664525u + 1013904223u;
    rig.synth.noteOn (1, 60, 0.5f);
    auto& first = *rig.voices[0];
    ASSERT_EQ (first.getCurrentlyPlayingNote(), 60);
    const auto& slot = felt.getSlot (0);
    ASSERT_TRUE (slot.active);
    // One generator step supplies both values: bits 8 to 17 for the gain and bits 18 to 27 for the
    // pitch, each scaled to 0 to 1. The state was computed before noteOn, because starting the
    // felt sample moves the player's generator on.
    const float r1 = (float) ((state >> 8) & 1023u) / 1023.0f, r2 = (float) ((state >> 18) & 1023u) / 1023.0f;
    const float attenuation = std::pow (10.0f, -18.0f * std::pow (0.5f, 1.25f) / 20.0f);
    // The setting 0.5 times 0.098, the attenuation for the velocity and a jitter of at most 0.7 dB
    // either way. At velocity 0.5 the attenuation is -18 x 0.5^1.25 = -7.57 dB, a factor of 0.418.
    EXPECT_NEAR (slot.gain, 0.5f * 0.098f * attenuation * std::pow (10.0f, 0.05f * (r1 - 0.5f) * 1.4f), 1.0e-6f);
    // The key is the sample's reference note and both rates are 48 kHz, so only the jitter is
    // left, at most 0.15 semitones either way.
    EXPECT_NEAR (slot.step, std::pow (2.0, (r2 - 0.5) * 0.3 / 12.0), 1.0e-6);
    EXPECT_EQ (slot.note, 60);

    // The first voice's key goes up under the pedal; its short sample then ends.
    first.controllerMoved (64, 127);
    rig.synth.noteOff (1, 60, 0.5f, true);
    // 400 samples are more than the 200-frame sound can fill, so the voice ends by running out,
    // while the felt sample of 24000 frames still occupies slot 0.
    rig.render (first, 400);
    ASSERT_FALSE (first.isVoiceActive());

    // The same key again, on the other voice: a new felt sample for note 60.
    rig.synth.noteOn (1, 60, 0.5f);
    // Either voice may be the free one by now, so the sounding voice is looked up and not assumed.
    auto* second = rig.voices[1]->isVoiceActive() ? rig.voices[1] : rig.voices[0];
    ASSERT_EQ (second->getCurrentlyPlayingNote(), 60);
    ASSERT_TRUE (felt.getSlot (1).active);
    EXPECT_EQ (felt.getSlot (1).releaseCoefficient, 1.0f);

    // The pedal rises: the idle voice no longer owns note 60's felt; the held key keeps it.
    for (auto* v : rig.voices)
        v->controllerMoved (64, 0);

    EXPECT_EQ (felt.getSlot (1).releaseCoefficient, 1.0f);

    // Now the held key itself goes up with the pedal already raised, so the voice that started
    // this felt sample ends it. A coefficient of 1 keeps the level, and one below 1 lets it fade.
    second->stopNote (0.5f, true);
    EXPECT_LT (felt.getSlot (1).releaseCoefficient, 1.0f);
}

//==============================================================================
TEST (PianoVoiceRender, StreamedNoteMatchesTheSameNoteInMemory)
{
    const auto folder = TestSupport::freshFolder ("voice-stream");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini", 5));

    constexpr double rate = 48000.0;
    SamplerEngine engine;
    SamplerEngine::SoundArray inMemory, streamed;
    const auto bank = folder.getChildFile ("normal");
    ASSERT_GT (engine.buildBankSounds (bank, SampleBank::normal, false, inMemory, nullptr), 0);
    ASSERT_GT (engine.buildBankSounds (bank, SampleBank::normal, true, streamed, nullptr), 0);

    auto find = [] (const SamplerEngine::SoundArray& sounds) -> PianoSound* {
        for (auto* s : sounds)
            if (auto* p = dynamic_cast<PianoSound*> (s); p != nullptr && p->note == 60 && p->velocity == 120 && p->roundRobin == 1)
                return p;
        return nullptr;
    };

    auto* memorySound = find (inMemory);
    auto* streamSound = find (streamed);
    ASSERT_NE (memorySound, nullptr);
    ASSERT_NE (streamSound, nullptr);
    ASSERT_TRUE (streamSound->micStreamed[0]);
    ASSERT_FALSE (memorySound->micStreamed[0]);

    SamplerEngineTestAccess::streaming (engine).prepare (rate);
    SamplerEngineTestAccess::streaming (engine).setOfflineMode (true);

    auto renderNote = [&] (PianoSound* sound) {
        Rig rig (rate, 1, &SamplerEngineTestAccess::streaming (engine));
        rig.settings.targetGains = { 1.0f, 0.5f, 0.25f }; // all three microphones
        rig.settings.decay = 20.0f;
        rig.push();
        rig.synth.addSound (sound);
        rig.synth.noteOn (1, 60, 0.95f);
        auto& v = *rig.voices[0];

        constexpr int blockSize = 256, total = 60000; // beyond the 48000 preloaded frames
        juce::AudioBuffer<float> buffer (2, total);
        buffer.clear();

        for (int start = 0; start < total; start += blockSize)
        {
            // Runs before each block with the block's length, so that the frames the voice is
            // about to read have arrived. Without the wait the result would depend on the speed of
            // the disk.
            SamplerEngineTestAccess::streaming (engine).waitForOfflineData (blockSize);
            v.renderNextBlock (buffer, start, juce::jmin (blockSize, total - start));
        }

        v.stopNote (0.0f, false);
        return std::vector<float> (buffer.getReadPointer (1), buffer.getReadPointer (1) + total);
    };

    const auto fromMemory = renderNote (memorySound);
    const auto fromDisk = renderNote (streamSound);
    SamplerEngineTestAccess::streaming (engine).stopStreamer();

    ASSERT_EQ (fromMemory.size(), fromDisk.size());
    int mismatches = 0;

    for (size_t i = 0; i < fromMemory.size(); ++i)
        mismatches += std::abs (fromMemory[i] - fromDisk[i]) > 1.0e-6f ? 1 : 0;

    EXPECT_EQ (mismatches, 0);
    // At a step near 1, samples from 50000 on lie beyond the 48000 preloaded frames. Sound there
    // shows that the streamed part was really heard and that the match above is not one of two
    // silences.
    EXPECT_GT (*std::max_element (fromDisk.begin() + 50000, fromDisk.end()), 0.001f);
}

namespace
{
    /** Files ending ".slow" read as a tone, each read taking readMs (150 ms unless changed): a
        disk that cannot keep up. */
    class SlowFormat : public juce::AudioFormat
    {
    public:
        // Static, so a test can change it after the format has been handed over, and atomic, since
        // reads can run on another thread than the test.
        static inline std::atomic<int> readMs { 150 };

        // Depends on the frame number alone, so the preloaded part and a read from any position
        // join without a seam.
        static float tone (juce::int64 frame) { return 0.3f * (float) std::sin ((double) frame * 0.031); }

        SlowFormat() : juce::AudioFormat ("slow", ".slow") {}
        juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
        juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
        bool canDoStereo() override { return false; }
        bool canDoMono() override { return true; }
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
        {
            return nullptr;
        }
        using juce::AudioFormat::createWriterFor;

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override { return new Reader (in); }

    private:
        struct Reader : public juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "slow")
            {
                sampleRate = 48000.0;
                lengthInSamples = 48000;
                numChannels = 1;
                bitsPerSample = 32;
                // Declares the samples to be floats. The framework then takes the int pointers
                // passed to readSamples as float data, which is why the write there casts them.
                usesFloatingPointData = true;
            }

            bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
            {
                juce::Thread::sleep (readMs.load());

                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                        for (int i = 0; i < numSamples; ++i)
                            reinterpret_cast<float*> (dest[c])[offset + i] = tone (start + i);

                return true;
            }
        };
    };
}

// A note that plays on past the data it has counts once: in real time a stream slower than the
// note (or no stream at all) does; offline the render fills what it lacks itself, so the slow
// stream plays exactly what it plays when every read is at once, and nothing counts.
TEST (PianoVoiceRender, ANoteThatPlaysPastItsDataIsCountedAndNeverOffline)
{
    // 56 blocks of 256 are 14336 samples, about 0.3 s at 48 kHz, against 4800 preloaded frames or
    // 0.1 s. The note therefore needs streamed data after a third of the render, sooner than a
    // slow read may deliver it.
    constexpr int preload = 4800, length = 48000, blockSize = 256, total = 56 * blockSize;
    const auto file = TestSupport::freshFolder ("voice-slow").getChildFile ("tone.slow");
    ASSERT_TRUE (file.replaceWithText ("slow"));

    const auto makeStreamed = [&] {
        auto sound = makeSound (60, preload, 48000.0, [] (int i) { return SlowFormat::tone (i); });
        sound->micStreamed[0] = true;
        sound->micStream[0] = { file.getFullPathName(), 48000.0, 1, length };
        sound->micLength[0] = length;
        return sound;
    };

    const auto render = [&] (PianoSound* sound, StreamingManager* streaming, bool offline) {
        Rig rig (48000.0, 1, streaming);
        rig.settings.decay = 20.0f;
        rig.push();
        rig.synth.addSound (sound);
        rig.synth.noteOn (1, 60, 0.9f);
        juce::AudioBuffer<float> buffer (2, total);
        buffer.clear();

        for (int start = 0; start < total; start += blockSize)
        {
            if (streaming != nullptr)
            {
                streaming->setOfflineMode (offline);
                streaming->waitForOfflineData (blockSize);
            }

            rig.voices[0]->renderNextBlock (buffer, start, blockSize);
        }

        rig.voices[0]->stopNote (0.0f, false);
        return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + total);
    };

    // What the note plays when every read is at once.
    SlowFormat::readMs = 0;
    const auto unhurried = [&] {
        StreamingManager streaming;
        streaming.getFormatManager().registerFormat (new SlowFormat(), false);
        streaming.prepare (48000.0);
        return render (makeStreamed().get(), &streaming, true);
    }();
    // Slow again before the cases run: the value is static and would otherwise stay at 0.
    SlowFormat::readMs = 150;

    struct Case
    {
        const char* name;
        bool offline, prepared;
        int counted;
    };

    // The count is per note and not per block: the slow stream can lack data for many blocks and
    // still counts 1. The last row expects 1 even offline, because without prepare there is no
    // stream whose data the render could wait for.
    for (const auto& c : { Case { "real time, slow stream", false, true, 1 }, Case { "offline, slow stream", true, true, 0 },
                           Case { "real time, no stream", false, false, 1 }, Case { "offline, no stream", true, false, 1 } })
    {
        SCOPED_TRACE (c.name);
        StreamingManager streaming;
        streaming.getFormatManager().registerFormat (new SlowFormat(), false);

        if (c.prepared)
            streaming.prepare (48000.0);

        auto sound = makeStreamed();
        const auto played = render (sound.get(), &streaming, c.offline);
        streaming.stopStreamer();
        EXPECT_EQ (streaming.getLateStreamCount(), c.counted);

        if (c.offline && c.prepared)
        {
            // Exact equality: waiting for slow reads may make the render take longer but must not
            // change a sample. The second check makes sure that sound goes on past the preloaded
            // frames.
            EXPECT_EQ (played, unhurried);
            EXPECT_GT (*std::max_element (played.begin() + preload, played.end()), 0.01f);
        }
    }
}

TEST (PianoVoiceRender, MicrophonesMixedBeforeTheInterpolationMatchEachReadOnItsOwn)
{
    // Under steady gains the voice mixes its microphones frame by frame and interpolates the mix
    // once; a gain that moves by a few millionths every block makes it interpolate each
    // microphone on its own. A stereo three-microphone note (96 kHz source at 48 kHz) rendered
    // both ways stays within -90 dB.
    constexpr int frames = 96000, total = 24000;
    auto sound = makeSound (60, frames, 96000.0, [] (int) { return 0.0f; });
    sound->stereo = true;
    sound->micCount = 3;

    for (int m = 0; m < 3; ++m)
    {
        // makeSound left one silent channel in microphone 0. All three buffers become stereo here,
        // and each microphone gets a different pair of channel tones, so a mix-up of microphones
        // would change the result.
        auto& buffer = sound->micBuffer[(size_t) m];
        buffer.setSize (2, frames);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, 0.3f * std::sin ((float) i * 0.0183f * (float) (c + m + 1)) + 0.1f * std::sin ((float) i * 0.41f));

        sound->micLength[(size_t) m] = frames;
        sound->hasMic[(size_t) m] = true;
    }

    const auto render = [&] (bool wobble) {
        Rig rig (48000.0);
        rig.settings.targetGains = { 1.0f, 0.7f, 0.5f };
        rig.settings.decay = 20.0f;
        rig.push();
        rig.synth.addSound (sound.get());
        rig.synth.noteOn (1, 60, 0.8f);
        auto& voice = *rig.voices[0];
        juce::AudioBuffer<float> buffer (2, total);
        buffer.clear();

        for (int start = 0, b = 0; start < total; start += 256, ++b)
        {
            if (wobble)
            {
                // Alternates by 4 millionths of 0.7, about -108 dB relative to that gain. That
                // makes the gain move at each block yet stays well under the -90 dB limit, so a
                // difference above the limit would come from the interpolation.
                rig.settings.targetGains[1] = b % 2 == 0 ? 0.7f * (1.0f + 4.0e-6f) : 0.7f;
                rig.push();
            }

            voice.renderNextBlock (buffer, start, juce::jmin (256, total - start));
        }

        return buffer;
    };

    const auto mixed = render (false);
    const auto single = render (true);
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            worst = std::max (worst, std::abs (mixed.getSample (c, i) - single.getSample (c, i)));

    const float peak = mixed.getMagnitude (0, total);
    ASSERT_GT (peak, 0.01f);
    // The floor of -400 dB gives identical renders a finite result, since a ratio of 0 has no
    // logarithm. -90 dB is a ratio of about 0.00003.
    EXPECT_LT (juce::Decibels::gainToDecibels (worst / peak, -400.0f), -90.0f) << worst << " of " << peak;
}

//==============================================================================
namespace
{
    // In milliseconds and moved by the test, so a long held time needs no waiting: from 1000 to
    // 3150 is 2.15 s.
    double fakeNow = 0.0;
    double fakeClock() noexcept { return fakeNow; }
}

TEST (PianoVoiceLayers, ReleaseSampleInsteadOfThumpWithTheHeldTime)
{
    ReleaseSamplePlayer releases;
    releases.prepare (48000.0);
    auto table = std::make_unique<ReleaseTable>();
    ReleaseSample sample;
    sample.mics[0].setSize (1, 1000);
    sample.mics[0].clear();
    sample.present[0] = true;
    sample.velocity = 100;
    table->notes[60].push_back (std::move (sample));
    table->loaded = true;
    releases.publish (std::move (table));
    releases.adoptPending();

    PianoVoice::setClock (&fakeClock);
    PianoVoice::Resources resources;
    resources.releasePlayer = &releases;
    juce::Synthesiser synth;
    auto* voice = new PianoVoice (resources);
    synth.addVoice (voice);
    synth.setCurrentPlaybackSampleRate (48000.0);
    PianoVoice::BlockSettings settings;
    settings.damperLevel = 0.5f;
    settings.releaseSampleLevel = 0.5f * 0.5f * 0.1f;
    voice->pushSettings (settings);
    auto sound = makeSound (60, 1000, 48000.0, [] (int) { return 0.0f; });
    synth.addSound (sound.get());

    fakeNow = 1000.0;
    synth.noteOn (1, 60, 0.8f);
    fakeNow = 3150.0; // held 2.15 s
    voice->stopNote (1.0f, true);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and the
    // fake clock would stay in place for later tests.
    PianoVoice::setClock (nullptr);

    const auto& slot = releases.getSlot (0);
    ASSERT_TRUE (slot.active);
    // f is 1.4. The factor for the held time is 1 - 2 x 0.13 = 0.74, with the 2.15 s counted as 2.
    // With the pushed level of 0.025 the slot gets 0.025 x 1.4 x 0.74 = 0.0259.
    const float f = 0.8f * 1.0f + 0.6f;
    EXPECT_NEAR (slot.level, 0.025f * f * (1.0f - 2.0f * 0.13f), 1.0e-6f);
    EXPECT_FALSE (PianoVoiceTestAccess::thump (*voice).isActive()); // a release sample stands in for the thump
    EXPECT_EQ (voice->getEnvState(), PianoVoice::Damp);
}

//==============================================================================
TEST (PianoVoicePitch, IncrementCombinesEveryFactor)
{
    MicrotuningManager tuning;
    tuning.setTemperament (MicrotuningManager::justIntonation);
    std::array<float, 128> stretch {};
    // Only key 64 has a stretch, so its 10 cents show that the table is read by the key played and
    // not by the sample's root, 60.
    stretch[64] = 10.0f;

    Rig rig (44100.0);
    rig.resources.microtuning = &tuning;
    rig.settings.detuneSemitones = 0.5f;
    rig.resources.stretchCents = stretch.data();
    rig.settings.bendRange = 2.0f;
    rig.push();
    auto sound = makeSound (
        60, 1000, 48000.0, [] (int) { return 0.0f; }, 0, 127);
    rig.synth.addSound (sound.get());
    juce::AudioBuffer<float> scratch (2, 1);
    juce::MidiBuffer wheel;
    // The synthesiser remembers each channel's last wheel position and passes it to a voice when a
    // note starts, so a block of one sample is enough to deliver the event.
    wheel.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    rig.synth.renderNextBlock (scratch, wheel, 0, 1); // the note below starts with the wheel up
    rig.synth.noteOn (1, 64, 0.5f);
    auto& v = *rig.voices[0];

    // Key 64 on a sample rooted at 60 is four semitones up, and a 48 kHz source played at 44.1 kHz
    // adds a factor of 1.088, which makes 1.371. The wheel's top value 16383 is 8191 of 8192 steps
    // above the centre, a hair less than the full 2 semitones.
    const double base = 48000.0 / 44100.0 * std::pow (2.0, 4.0 / 12.0);
    const double bend = std::pow (2.0, 2.0 * (8191.0 / 8192.0) / 12.0);
    const double detune = std::pow (2.0, 0.5 / 12.0), stretchRatio = std::pow (2.0, 10.0 / 1200.0);
    // Kept in a variable because the tuning object changes temperament further down. The assertion
    // makes sure that this ratio really alters the pitch, or the checks could not tell whether it
    // was applied.
    const double ratio = tuning.getRatio (64);
    ASSERT_NE (ratio, 1.0);
    EXPECT_DOUBLE_EQ (PianoVoiceTestAccess::baseIncrement (v), base);
    EXPECT_NEAR (PianoVoiceTestAccess::increment (v), base * bend * detune * stretchRatio * ratio * PianoVoiceTestAccess::randomDetune (v), 1.0e-12);
    EXPECT_NEAR (PianoVoiceTestAccess::randomDetune (v), 1.0, std::pow (2.0, 3.0 / 1200.0) - 1.0);

    // Detune and bend changes take effect at once; the wheel's centre is no bend.
    rig.settings.detuneSemitones = 0.0f;
    rig.push();
    v.pitchWheelMoved (8192);
    EXPECT_NEAR (PianoVoiceTestAccess::increment (v), base * stretchRatio * ratio * PianoVoiceTestAccess::randomDetune (v), 1.0e-12);

    // A tuning change reaches the sounding note with the next block's settings.
    tuning.setTemperament (MicrotuningManager::equalTemperament);
    rig.push();
    EXPECT_NEAR (PianoVoiceTestAccess::increment (v), base * stretchRatio * PianoVoiceTestAccess::randomDetune (v), 1.0e-12);
}

namespace
{
    /** Frames, fractions and the position after them, stepped by a running sum. */
    struct SteppedPositions
    {
        std::vector<int> frames;
        std::vector<float> fractions;
        double position = 0.0;
    };

    SteppedPositions stepByRunningSum (double position, double increment, int n)
    {
        SteppedPositions out;

        for (int k = 0; k < n; ++k)
        {
            // The cast drops the fraction, which for these non-negative positions gives the frame
            // at or below. Frame and fraction are stored before the step, so entry 0 belongs to
            // the starting position and the returned position is the one after the last entry.
            const int i0 = (int) position;
            out.frames.push_back (i0);
            out.fractions.push_back ((float) (position - (double) i0));
            position += increment;
        }

        out.position = position;
        return out;
    }

    /** The chunk stepped in closed form, or nothing where it refuses (then it must leave the
        position and the arrays as they were). */
    std::optional<SteppedPositions> stepInClosedForm (double position, double increment, int n)
    {
        SteppedPositions out;
        // No real result is -7: frames are not negative here and fractions run from 0 up to 1.
        // After a refusal, an entry that is no longer -7 shows that the arrays were touched.
        out.frames.assign ((size_t) n, -7);
        out.fractions.assign ((size_t) n, -7.0f);
        out.position = position;

        if (MicInterpolator::stepPositionsExactly (out.position, increment, n, out.frames.data(), out.fractions.data()))
            return out;

        EXPECT_EQ (out.position, position);
        EXPECT_EQ (out.frames, std::vector<int> ((size_t) n, -7));
        EXPECT_EQ (out.fractions, std::vector<float> ((size_t) n, -7.0f));
        return std::nullopt;
    }

    bool sameBits (const SteppedPositions& a, const SteppedPositions& b)
    {
        // Bytes are compared because == would accept 0 and -0 as equal, while the claim is that
        // each bit matches.
        return a.frames == b.frames && std::memcmp (a.fractions.data(), b.fractions.data(), a.fractions.size() * sizeof (float)) == 0
               && std::memcmp (&a.position, &b.position, sizeof (double)) == 0;
    }
}

// The positions of a chunk in closed form are those of the running sum, bit for bit, and where
// that cannot be shown the closed form steps aside.
TEST (PianoVoicePitch, PositionsInClosedFormAreTheRunningSums)
{
    struct Case
    {
        const char* what;
        double position, increment;
        int n;
        bool closedForm;
    };

    // The spacing of doubles between 1 and 2. Adding half of it to a step of 0.25 puts the exact
    // sum midway between two doubles, where the rounding depends on which neighbour is even and so
    // can change from step to step.
    const double ulpOfOne = std::ldexp (1.0, -52);
    // The spacing of doubles grows twofold at each power of two. Stepping by 0.5 from 1003.7
    // passes 1024 at the 41st step, and from there the running sum rounds to a coarser grid, so
    // one fixed step cannot describe the whole chunk.
    const Case cases[] = {
        { "96 kHz source at 48 kHz, detuned", 1234.5678, 2.0000123456789, 128, true },
        { "unit step, odd length", 300.0, 1.0, 7, true },
        { "one sample", 5.25, 0.517, 1, true },
        { "far into a long note", 3.0e6 + 0.123, 0.7499999, 128, true },
        { "a step too small to move the position", 17.5, 1.0e-20, 13, true },
        { "the start of a note", 0.0, 1.0, 16, false },
        { "below one", 0.75, 1.0, 16, false },
        { "crossing a power of two", 1024.0 - 20.3, 0.5, 128, false },
        { "rounding halfway between two steps", 1.5, 0.25 + 0.5 * ulpOfOne, 4, false },
        { "nothing to step", 10.0, 1.0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto closed = stepInClosedForm (c.position, c.increment, c.n);
        EXPECT_EQ (closed.has_value(), c.closedForm);

        if (closed)
        {
            EXPECT_TRUE (sameBits (*closed, stepByRunningSum (c.position, c.increment, c.n)));
        }
    }

    // Positions and increments as a note meets them, with every bit of their mantissas in use:
    // the closed form matches wherever it takes the chunk, and it takes most of them (a chunk
    // near the start of a note crosses powers of two often).
    juce::Random random (1234);
    int taken = 0;
    constexpr int trials = 4000;

    for (int t = 0; t < trials; ++t)
    {
        // The exponent is drawn from 0 to 23, so positions near the start of a note come up as
        // readily as ones millions of frames in. Steps run from 0.25 to 4 and chunks from 1 to 128
        // samples.
        const double position = 1.0 + random.nextDouble() * std::pow (2.0, random.nextInt (24));
        const double increment = 0.25 + random.nextDouble() * 3.75;
        const int n = 1 + random.nextInt (128);
        const auto closed = stepInClosedForm (position, increment, n);

        if (closed)
        {
            ++taken;
            ASSERT_TRUE (sameBits (*closed, stepByRunningSum (position, increment, n)))
                << "position " << position << ", increment " << increment << ", " << n << " samples";
        }
    }

    // A closed form that refused each chunk would pass the loop above, so more than 2000 of the
    // 4000 trials must have been taken.
    EXPECT_GT (taken, trials / 2);
}
