/*
 * Drives the piano synthesiser with MIDI messages and block settings, then checks which voices
 * sound, which sounds they play and in what state they are left. The Piano helper fills a voice
 * pool, builds sounds in memory and hands them over as one set; notes and controllers then go
 * through its short methods. Those methods act on the synthesiser directly, so a test can inspect
 * voices without rendering, and render() moves time on where a test needs it. Sounds made by add()
 * stay unknown to the synthesiser until swap() passes them on, and push() must run again after a
 * change of bend range. Layer choice, steal scores and raindrop gains are also checked directly
 * through the test access helpers.
 */
#include <gtest/gtest.h>

#include "PianoSynthesiserTestAccess.h"
#include "PianoVoiceTestAccess.h"
#include "TestSupport.h"
#include "render/TexturePlayer.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/PianoVoice.h"
#include "sampler/SamplerEngine.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** A layer of one bank: velocities lo..hi, a round robin, notes keyLow..keyHigh. */
    struct Layer
    {
        SampleBank bank;
        // Both velocity bounds are inclusive. A layer with a single recording leaves the round
        // robin at 1, the lowest number in use.
        int lo, hi, rr = 1;
    };

    /** A synthesiser with 48 voices and in-memory sounds (a constant 0.5 close microphone). */
    struct Piano
    {
        PianoVoice::Resources resources; // read by the voices, which the synthesiser below outlives
        // Declared after the resources and therefore destroyed before them, so the voices it owns
        // never outlive what they refer to.
        PianoSynthesiser synth;
        // Plain pointers for inspection; the synthesiser owns the voices and deletes them.
        std::vector<PianoVoice*> voices;
        // Keeps the sounds reachable after swap(), so a test can compare a playing sound with the
        // very object it made.
        PianoSynthesiser::SoundArray made;
        PianoVoice::BlockSettings settings;

        // The voices take a reference to the resources while these still lack the synthesiser
        // pointer. That is filled in below, before any note can start.
        Piano()
        {
            for (int i = 0; i < SamplerEngine::numVoices; ++i)
            {
                auto* voice = new PianoVoice (resources);
                // Fixed seeds from 1 to 48 give each voice its own random sequence and make every
                // run repeat the same one.
                voice->seedRandomness ((uint64_t) i + 1);
                voices.push_back (voice);
                synth.addVoice (voice);
            }

            // Set after the voices are added, so the whole pool receives the rate.
            synth.setCurrentPlaybackSampleRate (rate);
            resources.synth = &synth;
            push();
        }

        // Builds a one-channel sound without any file and appends it to the array; nothing can
        // play it until swap() runs. The default length of 48000 frames is one second, long enough
        // to outlast the few blocks a test renders.
        PianoSound* add (const Layer& layer, int keyLow = 0, int keyHigh = 127, int frames = 48000)
        {
            auto* sound = new PianoSound ("s", nullptr, nullptr, nullptr, 60, 0, 0, layer.lo, layer.hi);
            sound->micBuffer[0].setSize (1, frames);
            sound->micBuffer[0].clear();
            for (int i = 0; i < frames; ++i)
                sound->micBuffer[0].setSample (0, i, 0.5f);
            sound->micLength[0] = frames;
            sound->hasMic[0] = true;
            sound->micCount = 1;
            // Equal to the playback rate, so the recording needs no rate conversion.
            sound->sourceRate = rate;
            sound->keyLow = keyLow;
            sound->keyHigh = keyHigh;
            sound->bank = (int) layer.bank;
            sound->roundRobin = layer.rr;
            // The midpoint is rounded down by integer division: a layer of 64..79 gets 143 / 2 =
            // 71.
            sound->velocity = (layer.lo + layer.hi) / 2;
            made.add (sound);
            return sound;
        }

        // Adds one sound per layer and derives the bank flags from the same list, so flags and
        // sounds agree. The sounds are appended to the array, so a second call would hand over the
        // earlier ones as well.
        void load (const std::vector<Layer>& layers)
        {
            PianoSynthesiser::BankFlags flags;

            for (auto& layer : layers)
            {
                add (layer);
                // Keeps the highest round robin over all layers; a layer with fewer recordings has
                // to wrap within that count.
                flags.maxRoundRobin = std::max (flags.maxRoundRobin, layer.rr);
                flags.hasSustainBank |= layer.bank == SampleBank::sustainpedal;
                flags.hasUnaCordaBank |= layer.bank == SampleBank::unacorda;
                flags.hasHalfSpeedBank |= layer.bank == SampleBank::halfspeed;
                flags.hasVinylBank |= layer.bank == SampleBank::vinyl;
            }

            swap (flags);
        }

        // Files the sounds made so far and exchanges them for the current set. The previous set
        // comes back in the local array, which lets go of it on return.
        void swap (const PianoSynthesiser::BankFlags& flags)
        {
            auto lists = PianoSynthesiser::fileSounds (made);
            PianoSynthesiser::SoundArray replaced;
            synth.swapSoundSet (made, lists, flags, replaced);
        }

        // Reads the bend range from the synthesiser and gives it to each voice. A test that
        // switches MPE on calls this again before playing, or the voices would still bend over the
        // old range.
        void push()
        {
            settings.bendRange = synth.getVoiceBendRange();
            for (auto* v : voices)
                v->pushSettings (settings);
        }

        /** Hands the synthesiser a block's settings, as the block processing does. */
        void settle (const PianoSynthesiser::BlockSettings& block) { synth.applyBlockSettings (block); }

        // Every helper below ends here. The event is handled within the call, with no block
        // rendered, so its effect on the voices can be checked on the next line.
        void midi (const juce::MidiMessage& m) { synth.handleMidiEvent (m); }
        void on (int note, float velocity = 0.8f, int channel = 1) { midi (juce::MidiMessage::noteOn (channel, note, velocity)); }
        void off (int note, int channel = 1) { midi (juce::MidiMessage::noteOff (channel, note, 0.5f)); }
        void cc (int controller, int value, int channel = 1) { midi (juce::MidiMessage::controllerEvent (channel, controller, value)); }

        // Renders into a scratch buffer that is thrown away; what matters is that the voices
        // advance, by about 5.3 ms for the default 256 frames at 48 kHz.
        void render (int frames = 256)
        {
            juce::AudioBuffer<float> buffer (2, frames);
            buffer.clear();
            juce::MidiBuffer none;
            synth.renderNextBlock (buffer, none, 0, frames);
        }

        // Counts voices that are still fading out too, so a released note goes on counting until
        // its tail has ended.
        int active() const
        {
            int n = 0;
            for (auto* v : voices)
                n += v->isVoiceActive() ? 1 : 0;
            return n;
        }

        /** The sounding voices of a note (all channels). */
        std::vector<PianoVoice*> playing (int note) const
        {
            std::vector<PianoVoice*> result;
            for (auto* v : voices)
                if (v->isVoiceActive() && v->getCurrentlyPlayingNote() == note)
                    result.push_back (v);
            return result;
        }

        // Finds the leading voice of a note whose key is down. Quiet partners and the fading
        // voices of earlier strikes are passed over; the result is null when no such voice exists.
        PianoVoice* main (int note) const
        {
            for (auto* v : playing (note))
                if (! v->isQuiet() && v->isKeyDown())
                    return v;
            return nullptr;
        }
    };

    // clang-format off
    const std::vector<Layer> fiveLayers { { SampleBank::normal, 1, 47 }, { SampleBank::normal, 48, 63 },
                                          { SampleBank::normal, 64, 79 }, { SampleBank::normal, 80, 95 },
                                          { SampleBank::normal, 96, 127 } };
    // clang-format on

    float cosSteps (int steps) { return std::cos ((float) steps / 12.0f * juce::MathConstants<float>::halfPi); }
    // Pairs with cosSteps to keep the power constant, as the two squares add up to 1: ten steps
    // give 0.259 and 0.966. Twelve steps span the whole quarter turn.
    float sinSteps (int steps) { return std::sin ((float) steps / 12.0f * juce::MathConstants<float>::halfPi); }
}

//==============================================================================
TEST (PianoSynthesiser, LayerVelocity)
{
    // The product with 127 is cut off, not rounded, and then kept at 1 or above: 0.5 gives 63.5
    // and so 63, while 0.005 gives 0.635, which would be 0 and becomes 1. The last pair checks
    // that a float division of 80 by 127 still comes back as 80.
    const std::pair<float, int> cases[] = { { 0.005f, 1 }, { 0.0f, 1 }, { 1.0f, 127 }, { 0.5f, 63 }, { 80.0f / 127.0f, 80 } };

    for (auto [v, expected] : cases)
        EXPECT_EQ (PianoSynthesiserTestAccess::layerVelocityOf (v), expected) << v;
}

// Checks the candidates for note 60 at a given layer velocity: how many there are, in which order
// and with what weight. A neighbouring layer is weighted by its distance from V to its nearest
// edge. At V=70 the layer ending at 63 is 7 steps away and the one starting at 80 is 10 steps
// away, while the one starting at 96 is 26 away and drops out.
TEST (PianoSynthesiser, BankLayerAndCrossfadeChoice)
{
    using SB = SampleBank;
    struct Expect
    {
        SB bank;
        // The lowest velocity is enough to identify a layer, since no two layers of one bank in
        // these tables start at the same value.
        int lo;
        float weight;
    };
    struct Case
    {
        const char* name;
        std::vector<Layer> layers;
        int V;
        // In the tables of this test and the next, 1 asks for half speed, 2 for vinyl, and 0
        // leaves the choice to the pedals.
        int bankMode;
        // A fraction of full pedal travel, turned into a controller value before it is sent.
        float sustain;
        std::vector<Expect> expected; // sorted, highest weight first
    };

    // The second half-speed layer ends 7 steps below V=70, near enough to blend under the usual
    // rule. The strict case expects it to be left out all the same.
    const std::vector<Layer> withHalfSpeed = [] { auto l = fiveLayers; l.push_back ({ SB::halfspeed, 64, 79 });
                                                  l.push_back ({ SB::halfspeed, 48, 63 }); return l; }();
    // This pedal bank stops at 100, so higher velocities have no covering layer in it and must be
    // blended with the normal bank.
    const std::vector<Layer> withPedal = [] { auto l = fiveLayers; l.push_back ({ SB::sustainpedal, 1, 60 });
                                              l.push_back ({ SB::sustainpedal, 61, 100 }); return l; }();

    // Where the pedal bank ends too low, the distance to its top sets both weights. V=110 is 10
    // steps above 100, so the pedal layer gets 0.259 and the normal layer leads with 0.966; V=101
    // is one step above, and the pedal layer leads with 0.991 against 0.131.
    const Case cases[] = {
        // clang-format off
        { "covering layer and both neighbours", fiveLayers, 70, 0, 0.0f,
          { { SB::normal, 64, 1.0f }, { SB::normal, 48, cosSteps (7) }, { SB::normal, 80, cosSteps (10) } } },
        { "one step above the layer below", fiveLayers, 64, 0, 0.0f,
          { { SB::normal, 64, 1.0f }, { SB::normal, 48, cosSteps (1) } } },
        { "twelve steps away still counts", { { SB::normal, 1, 47 }, { SB::normal, 48, 63 } }, 36, 0, 0.0f,
          { { SB::normal, 1, 1.0f }, { SB::normal, 48, cosSteps (12) } } },
        { "half speed is strict", withHalfSpeed, 70, 1, 0.0f, { { SB::halfspeed, 64, 1.0f } } },
        { "half speed not loaded: normal with neighbours", fiveLayers, 70, 1, 0.0f,
          { { SB::normal, 64, 1.0f }, { SB::normal, 48, cosSteps (7) }, { SB::normal, 80, cosSteps (10) } } },
        { "slot4 selects nothing special", withHalfSpeed, 70, 3, 0.0f,
          { { SB::normal, 64, 1.0f }, { SB::normal, 48, cosSteps (7) }, { SB::normal, 80, cosSteps (10) } } },
        { "pedal bank ends below V=110: partner blends with normal", withPedal, 110, 0, 0.5f,
          { { SB::normal, 96, sinSteps (10) }, { SB::sustainpedal, 61, cosSteps (10) } } },
        { "V=101: the partner leads", withPedal, 101, 0, 0.5f,
          { { SB::sustainpedal, 61, cosSteps (1) }, { SB::normal, 96, sinSteps (1) } } },
        { "pedal bank covers V: neighbours within it", withPedal, 65, 0, 0.5f,
          { { SB::sustainpedal, 61, 1.0f }, { SB::sustainpedal, 1, cosSteps (5) } } },
        { "pedal at 0.3 is still up", withPedal, 65, 0, 0.3f,
          { { SB::normal, 64, 1.0f }, { SB::normal, 48, cosSteps (2) } } },
        // clang-format on
    };

    for (const auto& c : cases)
    {
        // A fresh instance per case, so that no pedal position, bank mode or round-robin count
        // carries over.
        Piano piano;
        piano.load (c.layers);
        piano.settle ({ .bankMode = c.bankMode });
        // Rounding matters near the pedal threshold: 0.5 gives 63.5 and is sent as 64, whereas 0.3
        // gives 38.1 and is sent as 38, which reads back as 0.299 and still counts as up.
        piano.cc (64, (int) std::lround (c.sustain * 127.0f));

        const auto choice = PianoSynthesiserTestAccess::chooseSounds (piano.synth, 60, c.V);
        // Stops the test on a mismatch, because the loop below uses the returned count to index
        // the expected entries.
        ASSERT_EQ (choice.count, (int) c.expected.size()) << c.name;

        for (int i = 0; i < choice.count; ++i)
        {
            const auto& got = choice.candidates[(size_t) i];
            EXPECT_EQ (got.sound->bank, (int) c.expected[(size_t) i].bank) << c.name << " #" << i;
            EXPECT_EQ (got.sound->velLow, c.expected[(size_t) i].lo) << c.name << " #" << i;
            EXPECT_NEAR (got.weight, c.expected[(size_t) i].weight, 1.0e-6f) << c.name << " #" << i;
        }
    }

    // The table's worked figures.
    EXPECT_NEAR (cosSteps (7), 0.609f, 0.001f);
    EXPECT_NEAR (cosSteps (10), 0.259f, 0.001f);
    EXPECT_NEAR (cosSteps (1), 0.991f, 0.001f);
    // Half pi as a float is slightly larger than the true value, so the cosine ends just below
    // zero. A layer exactly 12 steps away therefore remains a candidate with practically no
    // weight.
    EXPECT_NEAR (cosSteps (12), -4.4e-8f, 1.0e-8f);
}

// Every bank covers the full velocity range with one layer, so a note starts a single voice and
// its sound reveals the chosen bank. The cases fix the priority: the bank mode wins over una
// corda, which wins over the sustain pedal bank. Una corda is reached either by the soft pedal or
// by the setting, from one half upwards.
TEST (PianoSynthesiser, BankFromPedalsAndSettings)
{
    using SB = SampleBank;
    struct Case
    {
        const char* name;
        int softCc;
        float unaCorda;
        int sustainCc;
        bool pedalBankOn;
        int bankMode;
        SB expected;
    };

    const Case cases[] = {
        { "nothing", 0, 0.0f, 0, true, 0, SB::normal },
        { "soft pedal 64 (0.504)", 64, 0.0f, 0, true, 0, SB::unacorda },
        { "soft pedal 63 (0.496)", 63, 0.0f, 0, true, 0, SB::normal },
        { "unaCorda 0.5", 0, 0.5f, 0, true, 0, SB::unacorda },
        { "sustain 39 (0.307)", 0, 0.0f, 39, true, 0, SB::sustainpedal },
        { "sustain 38 (0.299)", 0, 0.0f, 38, true, 0, SB::normal },
        { "pedal bank switched off", 0, 0.0f, 127, false, 0, SB::normal },
        { "una corda over pedal bank", 64, 0.0f, 127, true, 0, SB::unacorda },
        { "half speed over everything", 127, 0.0f, 127, true, 1, SB::halfspeed },
        { "vinyl", 0, 0.0f, 0, true, 2, SB::vinyl },
    };

    for (const auto& c : cases)
    {
        Piano piano;
        // clang-format off
        piano.load ({ { SB::normal, 1, 127 }, { SB::sustainpedal, 1, 127 }, { SB::unacorda, 1, 127 },
                      { SB::halfspeed, 1, 127 }, { SB::vinyl, 1, 127 } });
        // clang-format on
        piano.cc (67, c.softCc);
        // Both pedals and the settings have to be in place before the note, as the bank is read
        // from the sound the new voice was given.
        piano.cc (64, c.sustainCc);
        piano.settle ({ .pedalBankOn = c.pedalBankOn, .bankMode = c.bankMode, .unaCordaAmount = c.unaCorda });

        piano.on (60);
        const auto playing = piano.playing (60);
        ASSERT_EQ (playing.size(), 1u) << c.name;
        EXPECT_EQ (playing[0]->getPianoSound()->bank, (int) c.expected) << c.name;
    }
}

TEST (PianoSynthesiser, RoundRobinPerLayer)
{
    // Two layers near V=70, with three and two round robins: (1,1), (2,2), (3,1), (1,1), ...
    Piano piano;
    // clang-format off
    piano.load ({ { SampleBank::normal, 64, 79, 1 }, { SampleBank::normal, 64, 79, 2 }, { SampleBank::normal, 64, 79, 3 },
                  { SampleBank::normal, 48, 63, 1 }, { SampleBank::normal, 48, 63, 2 } });
    // clang-format on

    const std::array<std::array<int, 2>, 5> expectedRoundRobins { { { 1, 1 }, { 2, 2 }, { 3, 1 }, { 1, 1 }, { 2, 2 } } };
    // The counter belongs to the note and runs up to the highest round robin of the set, here 3,
    // before it returns to 1. A layer with two recordings wraps on its own: at counter 3 it plays
    // (3 - 1) % 2 + 1 = 1, then 1 again when the counter restarts.
    const std::array<int, 5> expectedCounter { 1, 2, 3, 1, 2 };

    for (size_t i = 0; i < expectedRoundRobins.size(); ++i)
    {
        // Choosing the sounds is what advances the counter; no voice needs to start.
        const auto choice = PianoSynthesiserTestAccess::chooseSounds (piano.synth, 60, 70);
        ASSERT_EQ (choice.count, 2);
        EXPECT_EQ (choice.candidates[0].sound->velLow, 64);
        EXPECT_EQ (choice.candidates[0].sound->roundRobin, expectedRoundRobins[i][0]) << i;
        EXPECT_EQ (choice.candidates[1].sound->roundRobin, expectedRoundRobins[i][1]) << i;
        EXPECT_EQ (piano.synth.getRoundRobins()[60], expectedCounter[i]) << i;
    }

    // Without round robins the counter is left alone.
    Piano single;
    // The highest round robin is 1 here, so the counter must stay at its initial 0.
    single.load ({ { SampleBank::normal, 1, 127 } });
    PianoSynthesiserTestAccess::chooseSounds (single.synth, 60, 70);
    EXPECT_EQ (single.synth.getRoundRobins()[60], 0);
}

// Follows one note from its two voices through a second strike, and covers notes that must start
// nothing.
TEST (PianoSynthesiser, NoteOnStartsTheLeadingLayerThenAQuietPartner)
{
    Piano piano;
    piano.load (fiveLayers);

    // The added 0.001 moves the product from 70 to about 70.13, so cutting off the fraction cannot
    // yield 69.
    piano.on (60, 70.0f / 127.0f + 0.001f);
    const auto voices = piano.playing (60);
    ASSERT_EQ (voices.size(), 2u);

    // The order in the pool says nothing about which voice leads, so the roles are told apart by
    // the quiet flag.
    auto* lead = voices[0]->isQuiet() ? voices[1] : voices[0];
    auto* partner = lead == voices[0] ? voices[1] : voices[0];
    EXPECT_FALSE (lead->isQuiet());
    EXPECT_TRUE (partner->isQuiet());
    EXPECT_EQ (lead->getPianoSound()->velLow, 64);
    EXPECT_FLOAT_EQ (lead->getLayerWeight(), 1.0f);
    EXPECT_EQ (partner->getPianoSound()->velLow, 48);
    EXPECT_NEAR (partner->getLayerWeight(), cosSteps (7), 1.0e-6f);

    // Re-striking the note releases both old voices and starts two new ones.
    piano.on (60, 70.0f / 127.0f + 0.001f);
    // Four voices now carry note 60: two from the first strike, fading with their key up, and two
    // from the second with their key down.
    int damping = 0, down = 0;
    for (auto* v : piano.playing (60))
    {
        damping += v->getEnvState() == PianoVoice::Damp ? 1 : 0;
        down += v->isKeyDown() ? 1 : 0;
    }
    EXPECT_EQ (damping, 2);
    EXPECT_EQ (down, 2);

    // A note with no sound anywhere starts nothing; a note above 127 neither.
    Piano empty;
    // Velocity 0.1 becomes layer velocity 12, which is 88 steps below the only layer and far
    // beyond the 12 that still blend.
    empty.load ({ { SampleBank::normal, 100, 127 } });
    empty.on (60, 0.1f);
    EXPECT_EQ (empty.active(), 0);
    // Called directly because a MIDI message has only seven bits for the note number and cannot
    // carry 130.
    empty.synth.noteOn (1, 130, 1.0f);
    EXPECT_EQ (empty.active(), 0);
}

//==============================================================================
TEST (PianoSynthesiser, SustainHalfPedalAndNoises)
{
    Piano piano;
    piano.load ({ { SampleBank::normal, 1, 127 } });

    auto set = std::make_unique<MechanicalNoiseSet>();
    juce::AudioBuffer<float> down (1, 1000), up (1, 1000);
    down.clear();
    up.clear();
    // Only the middle of the three groups holds a sample in each direction, so a pedal noise can
    // be recognised by a single address.
    set->pedal = { {}, { NoiseSample { down, rate } }, {} };
    set->pedalUp = { {}, { NoiseSample { up, rate } }, {} };
    set->loaded = true;
    MechanicalNoisePlayer noises;
    noises.prepare (rate);
    noises.publish (std::move (set));
    // Publishing only offers the set; adopting it makes it the current one, which the counting
    // function below dereferences.
    noises.adoptPending();
    piano.synth.connect ({ .noisePlayer = &noises });
    piano.settle ({ .pedalNoiseLevel = 0.5f });

    // Both recordings are silent, so a noise is identified by the address of its sample. No block
    // is rendered between these checks, so the count stands for all starts so far.
    auto countKind = [&noises] (bool pedalDown) {
        const auto* current = noises.getCurrentSet();
        const NoiseSample* wanted = pedalDown ? &current->pedal[1][0] : &current->pedalUp[1][0];
        int n = 0;
        for (int i = 0; i < MechanicalNoisePlayer::numSlots; ++i)
            n += noises.getSlot (i).active && noises.getSlot (i).sample == wanted ? 1 : 0;
        return n;
    };

    piano.cc (64, 38);
    EXPECT_EQ (countKind (true), 0);
    piano.cc (64, 39); // 0.299 -> 0.307: down once
    EXPECT_EQ (countKind (true), 1);
    piano.cc (64, 100);
    piano.cc (64, 127); // moving above the threshold plays nothing
    EXPECT_EQ (countKind (true), 1);
    EXPECT_EQ (countKind (false), 0);
    piano.cc (64, 38); // up once
    EXPECT_EQ (countKind (false), 1);

    // Sustain holds a released key; the pedal's rise damps it.
    piano.cc (64, 127);
    piano.on (60);
    piano.render();
    piano.off (60);
    // The pointer stays valid because the pool owns the voice, so one voice can be followed
    // through all the pedal moves below.
    auto* voice = piano.playing (60).at (0);
    EXPECT_NE (voice->getEnvState(), PianoVoice::Damp);
    EXPECT_FLOAT_EQ (voice->getDamper(), 0.0f);

    // Half pedal: 63 leaves a damping note damping, 64 lets it ring again.
    piano.cc (64, 30);
    // 30 / 127 is 0.236, under the 0.3 at which the pedal counts as down, and the key is already
    // up, so nothing holds the note any more.
    EXPECT_EQ (voice->getEnvState(), PianoVoice::Damp);
    piano.cc (64, 63);
    EXPECT_EQ (voice->getEnvState(), PianoVoice::Damp);
    // 64 / 127 is 0.504 and 63 / 127 is 0.496: a note that is already damping is caught again only
    // from one half, a higher point than the 0.3 that switches the pedal.
    piano.cc (64, 64);
    EXPECT_EQ (voice->getEnvState(), PianoVoice::Ring);
    piano.cc (64, 0);
    EXPECT_EQ (voice->getEnvState(), PianoVoice::Damp);
}

// Sostenuto holds just the notes whose keys are down when the pedal goes down. The rest of the
// test checks that all notes off clears both that hold and the record of pressed keys.
TEST (PianoSynthesiser, SostenutoAndSoftPedal)
{
    Piano piano;
    piano.load ({ { SampleBank::normal, 1, 127 } });

    piano.on (48);
    piano.cc (66, 127); // holds 48, whose key is down
    piano.on (52);      // pressed after the pedal: not held
    piano.render();
    piano.off (48);
    piano.off (52);

    // Looked up after the releases: a damped voice stays active during its tail, so both notes can
    // still be found.
    auto* held = piano.playing (48).at (0);
    auto* loose = piano.playing (52).at (0);
    EXPECT_TRUE (held->isSostenutoHeld());
    EXPECT_NE (held->getEnvState(), PianoVoice::Damp);
    EXPECT_EQ (loose->getEnvState(), PianoVoice::Damp);

    piano.cc (66, 0);
    EXPECT_FALSE (held->isSostenutoHeld());
    EXPECT_EQ (held->getEnvState(), PianoVoice::Damp);

    // All notes off during sostenuto leaves no note the pedal can no longer release.
    piano.on (55);
    piano.cc (66, 127);
    piano.render();
    piano.cc (123, 0);
    auto* cleared = piano.playing (55).at (0);
    EXPECT_FALSE (cleared->isSostenutoHeld());
    piano.off (55);
    EXPECT_EQ (cleared->getEnvState(), PianoVoice::Damp);

    // A key still down through all notes off counts as released: the pedal pressed next holds nothing.
    piano.on (57);
    piano.render();
    piano.cc (123, 0);
    auto* afterAllOff = piano.playing (57).at (0);
    piano.cc (66, 127);
    EXPECT_FALSE (afterAllOff->isSostenutoHeld());
    piano.cc (66, 0);

    // Soft pedal reaches the voices of its channel only.
    piano.on (60, 0.8f, 1);
    piano.on (62, 0.8f, 2);
    piano.cc (67, 127, 1);
    EXPECT_FLOAT_EQ (piano.synth.getSoftPedal(), 1.0f);
    // A full soft pedal lowers the level to 0.75 on channel 1, while the note on channel 2 stays
    // at 1.
    EXPECT_FLOAT_EQ (piano.playing (60).at (0)->getSoftLevel(), 0.75f);
    EXPECT_FLOAT_EQ (piano.playing (62).at (0)->getSoftLevel(), 1.0f);
}

//==============================================================================
TEST (PianoSynthesiser, MpeZoneAndBendRange)
{
    Piano piano;
    auto& s = piano.synth;
    // Controllers 101 and 100 select a registered parameter and controller 6 then sets its value,
    // so the order matters. Parameter 0, 0 is the pitch bend range and 0, 6 is the MPE
    // configuration message.
    auto rpn = [&piano] (int channel, int msb, int lsb, int data) {
        piano.cc (101, msb, channel);
        piano.cc (100, lsb, channel);
        piano.cc (6, data, channel);
    };

    // A data entry with no parameter selected sets the bend range (both numbers start at 0).
    piano.cc (6, 12, 3);
    EXPECT_FLOAT_EQ (s.getMemberBendRange(), 12.0f);

    // clang-format off
    struct Case { int channel; int data; bool zone; float expected; };
    // Ranges are held between 1 and 96, so 0 becomes 1 and 100 becomes 96. The rows share one
    // synthesiser: the last expects the 24 left by the row before it, because its own value of 5
    // is not accepted.
    const Case bendCases[] = { { 2, 0, false, 1.0f }, { 2, 100, false, 96.0f }, { 2, 24, true, 24.0f },
                               { 1, 5, true, 24.0f } /* master of an active zone: ignored */ };
    // clang-format on

    for (const auto& c : bendCases)
    {
        if (c.zone)
            rpn (1, 0, 6, 15);
        rpn (c.channel, 0, 0, c.data);
        EXPECT_FLOAT_EQ (s.getMemberBendRange(), c.expected) << c.channel << " " << c.data;
    }

    // Configuration message: 20 members cap at 15; on channel 2 ignored; 0 returns to "mpeMode".
    rpn (1, 0, 6, 20);
    EXPECT_TRUE (s.isZoneEnabled());
    EXPECT_TRUE (s.isZoneFromConfiguration());
    // The zone stops at channel 15, leaving out channel 16, on which the raindrop notes of a later
    // test arrive.
    EXPECT_EQ (s.getLastMemberChannel(), 15);
    rpn (1, 0, 6, 3);
    // Three members occupy channels 2 to 4, next to the master on channel 1.
    EXPECT_EQ (s.getLastMemberChannel(), 4);
    rpn (2, 0, 6, 0);
    EXPECT_TRUE (s.isZoneEnabled());
    s.applyMpeMode (false);
    EXPECT_TRUE (s.isZoneEnabled()) << "a configuration zone outlives the parameter";
    // Voices follow the member range while a zone is active, and the plain 2 semitones once it is
    // closed.
    EXPECT_FLOAT_EQ (s.getVoiceBendRange(), 24.0f);
    rpn (1, 0, 6, 0);
    EXPECT_FALSE (s.isZoneEnabled());
    EXPECT_FALSE (s.isMpeActive());
    EXPECT_FLOAT_EQ (s.getVoiceBendRange(), 2.0f);

    s.applyMpeMode (true);
    EXPECT_TRUE (s.isMpeActive());
    EXPECT_EQ (s.getLastMemberChannel(), 15);
    // A zone opened by the parameter starts with 48 semitones, whatever range a member channel had
    // set before.
    EXPECT_FLOAT_EQ (s.getVoiceBendRange(), 48.0f);
    rpn (3, 0, 0, 7);
    EXPECT_FLOAT_EQ (s.getMemberBendRange(), 7.0f);
    s.applyMpeMode (true);
    EXPECT_FLOAT_EQ (s.getMemberBendRange(), 48.0f) << "the parameter zone resets each block";
    s.applyMpeMode (false);
    EXPECT_FALSE (s.isMpeActive());
}

// Plays two notes on separate member channels, so that each message can be shown to reach one
// voice and leave the other untouched.
TEST (PianoSynthesiser, MpePerNoteBendPressureTimbreAndPedalRouting)
{
    Piano piano;
    piano.load ({ { SampleBank::normal, 1, 127 } });
    piano.synth.applyMpeMode (true);
    // Must follow the switch to MPE, since it copies the new range of 48 semitones to the voices.
    piano.push();

    piano.on (60, 0.8f, 2);
    piano.on (64, 0.8f, 3);
    auto* a = piano.playing (60).at (0);
    auto* b = piano.playing (64).at (0);
    // Taken with the wheels centred, as the reference for the pitch ratio below.
    const double baseA = PianoVoiceTestAccess::increment (*a), baseB = PianoVoiceTestAccess::increment (*b);

    // Per-note bend: the wheel of channel 2 moves only its note, over 48 semitones.
    piano.midi (juce::MidiMessage::pitchWheel (2, 8192 + 4096));
    // Half of the upward travel, 4096 of 8192, is 24 of the 48 semitones: two octaves, so the
    // increment becomes four times as large.
    EXPECT_NEAR (PianoVoiceTestAccess::increment (*a) / baseA, std::pow (2.0, 24.0 / 12.0), 1.0e-6);
    EXPECT_DOUBLE_EQ (PianoVoiceTestAccess::increment (*b), baseB);

    // Polyphonic aftertouch sets the pressure of every voice of its channel, whatever the note.
    piano.midi (juce::MidiMessage::aftertouchChange (2, 99, 127));
    EXPECT_FLOAT_EQ (a->getPressure(), 1.0f);
    EXPECT_FLOAT_EQ (b->getPressure(), 0.0f);
    piano.midi (juce::MidiMessage::channelPressureChange (3, 64));
    EXPECT_NEAR (b->getPressure(), 64.0f / 127.0f, 1.0e-6f);

    // Pressure holds a released key like a pedal; falling to 0.1 lets it go.
    piano.render();
    piano.off (60, 2);
    // The pressure of 1.0 set above still applies, so it keeps the note from damping although the
    // key is up.
    EXPECT_NE (a->getEnvState(), PianoVoice::Damp);
    piano.midi (juce::MidiMessage::channelPressureChange (2, 13)); // 0.102
    EXPECT_NE (a->getEnvState(), PianoVoice::Damp);
    piano.midi (juce::MidiMessage::channelPressureChange (2, 12)); // 0.094
    EXPECT_EQ (a->getEnvState(), PianoVoice::Damp);

    // Timbre on a member channel: stored per channel, handed to the channel's voices.
    piano.cc (74, 127, 3);
    EXPECT_FLOAT_EQ (piano.synth.getChannelTimbre (3), 1.0f);
    EXPECT_FLOAT_EQ (b->getTimbre(), 1.0f);
    piano.on (67, 0.8f, 3);
    EXPECT_FLOAT_EQ (piano.playing (67).at (0)->getTimbre(), 1.0f) << "a new note takes its channel's timbre";

    // Sustain on the master channel reaches every voice, idle ones included; on a member
    // channel only that channel's voices and the idle ones.
    piano.cc (64, 127, 1);
    // A damper value of 0 means lifted. Idle voices are included because any of them may serve the
    // next note, which must start with the pedal already down.
    for (auto* v : piano.voices)
        EXPECT_FLOAT_EQ (v->getDamper(), 0.0f);
    piano.cc (64, 0, 4);
    // No note sounds on channel 4, so every active voice keeps its lifted damper and only the idle
    // ones go back to 1.
    for (auto* v : piano.voices)
        EXPECT_FLOAT_EQ (v->getDamper(), v->isVoiceActive() ? 0.0f : 1.0f);
}

//==============================================================================
TEST (PianoSynthesiser, StealScores)
{
    struct Case
    {
        float level;
        bool damping;
        bool sameNote;
        double age;
        bool keyDown;
        int note;
        double expected;
    };
    // The first two rows differ in age alone: 2.0 against 0.05 takes the score from 130 down to
    // -73.9. A loud held note of another key comes to -1, whereas an old voice of the same note
    // reaches 130 even at full level with its key down.
    const Case cases[] = {
        { 0.1f, true, false, 2.0, false, 60, 130.0 },
        { 0.1f, true, false, 0.05, false, 60, -73.9 },
        { 0.9f, false, false, 10.0, true, 40, -1.0 },
        { 1.0f, false, true, 60.0, true, 60, 130.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (PianoSynthesiserTestAccess::stealScore (c.level, c.damping, c.sameNote, c.age, c.keyDown, c.note), c.expected, 1.0e-4);
}

// Notes on channel 16 are treated as raindrops, with their own limit, panning by note number and
// release.
TEST (PianoSynthesiser, RaindropLimitAndPanning)
{
    Piano piano;
    piano.load ({ { SampleBank::normal, 1, 127 } });
    std::array<float, 128> pans {};
    pans[40] = -1.0f;
    pans[41] = 1.0f;
    pans[42] = -3.0f;
    const float level = 0.5f;
    // The tables are passed by address, so both are locals that last until the end of the test.
    piano.synth.setRaindropTables (pans.data(), &level);

    // Notes 30 to 61 fill the limit of 32 exactly, with note 30 as the oldest.
    for (int i = 0; i < 32; ++i)
        piano.on (30 + i, 0.5f, 16);

    EXPECT_EQ (piano.active(), 32);
    for (int n : { 30, 40 })
    {
        auto* v = piano.playing (n).at (0);
        EXPECT_TRUE (v->isRaindrop());
        EXPECT_TRUE (v->isQuiet());
    }
    EXPECT_FALSE (piano.synth.getKeysHeld()[30]) << "raindrop notes are not held keys";

    // The 33rd raindrop note releases the oldest and still starts.
    piano.on (100, 0.5f, 16);
    // The released voice is still fading and counts as active, which makes 32 + 1. The limit
    // therefore applies to raindrops not yet released, not to active voices.
    EXPECT_EQ (piano.active(), 33);
    EXPECT_EQ (piano.playing (30).at (0)->getEnvState(), PianoVoice::Damp);
    EXPECT_NE (piano.playing (31).at (0)->getEnvState(), PianoVoice::Damp);
    EXPECT_EQ (piano.playing (100).size(), 1u);

    // Raindrop note-off fades its voice without key-up handling.
    piano.off (31, 16);
    EXPECT_EQ (piano.playing (31).at (0)->getEnvState(), PianoVoice::Damp);

    // Pan: centred (L, L); hard left and right; below -1 counts as left.
    struct PanCase
    {
        float pan;
        float left, right;
    };
    const float r2 = std::sqrt (2.0f);
    // clang-format off
    const PanCase panCases[] = { { 0.0f, 0.5f, 0.5f }, { -1.0f, r2 * 0.5f, 0.0f }, { 1.0f, 0.0f, r2 * 0.5f },
                                 { -3.0f, r2 * 0.5f, 0.0f }, { 7.0f, 0.0f, r2 * 0.5f } };
    // clang-format on
    for (const auto& c : panCases)
    {
        const auto g = PianoSynthesiserTestAccess::raindropGains (c.pan, level);
        EXPECT_NEAR (g[0], c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (g[1], c.right, 1.0e-6f) << c.pan;
    }
}

TEST (PianoSynthesiser, VoiceLimitAndStealingOrder)
{
    // A full pool steals a raindrop voice before any played note.
    {
        Piano piano;
        piano.load ({ { SampleBank::normal, 1, 127 } });
        // 47 played notes, 30 to 76, and one raindrop take up all 48 voices, so the next note has
        // to steal.
        for (int i = 0; i < 47; ++i)
            piano.on (30 + i);
        piano.on (100, 0.5f, 16);
        ASSERT_EQ (piano.active(), 48);

        piano.on (101);
        EXPECT_EQ (piano.active(), 48);
        // The stolen voice is reused at once, so no fading remainder of the raindrop is left to be
        // found.
        EXPECT_TRUE (piano.playing (100).empty());
        EXPECT_EQ (piano.playing (101).size(), 1u);
        for (int i = 0; i < 47; ++i)
            EXPECT_EQ (piano.playing (30 + i).size(), 1u);
    }

    // Eco mode: the 33rd active voice steals even though 16 voices are idle.
    {
        Piano piano;
        piano.load ({ { SampleBank::normal, 1, 127 } });
        piano.synth.setVoiceCap (PianoSynthesiser::ecoVoiceCap);
        for (int i = 0; i < 40; ++i)
        {
            piano.on (30 + i);
            // Checked after every note, so even a brief excess over the cap would show.
            EXPECT_LE (piano.active(), 32);
        }
        EXPECT_EQ (piano.active(), 32);
    }

    // 50 simultaneous notes of two layers each, in one block: at most 48 voices, and the last
    // note keeps its leading voice (its own quiet partner does not take it).
    {
        Piano piano;
        piano.load (fiveLayers);
        juce::MidiBuffer midi;
        // The notes run from 30 to 79 and all fall on the same sample. At two voices each they ask
        // for 100 voices from a pool of 48, so later notes must take voices from earlier ones.
        for (int i = 0; i < 50; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 30 + i, (uint8_t) 70), 10);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        piano.synth.renderNextBlock (buffer, midi, 0, 256);
        EXPECT_LE (piano.active(), 48);
        EXPECT_NE (piano.main (79), nullptr);
        EXPECT_EQ (piano.playing (79).size(), 2u);
    }
}

//==============================================================================
TEST (PianoSynthesiser, TextureNotesOutliveTheirVoice)
{
    auto set = std::make_unique<TextureSet>();
    set->zones[12] = std::make_unique<TextureZone>();
    set->zones[12]->audio.setSize (1, 4000);
    set->zones[12]->audio.clear();
    set->zones[12]->length = 4000;
    set->zones[12]->note = 60;
    // Runs after the zone is filled in, since the map is built from the zones present; with a
    // single zone, every lookup can only lead there.
    set->buildNearestZoneMap();

    TexturePlayer textures;
    textures.prepare (48000.0, 256);
    textures.publish (std::move (set));
    juce::AudioBuffer<float> block (2, 256);
    textures.render (block, 1.0f, {}); // takes the set

    // Counts the textures that are fading out. The player is shared by both passes of the loop, so
    // each pass compares against the count it started with.
    auto releasing = [&textures] {
        int n = 0;
        for (int i = 0; i < TexturePlayer::numSlots; ++i)
            n += textures.getSlot (i).active && textures.getSlot (i).releasing ? 1 : 0;
        return n;
    };

    // The first pass ends the texture by the key alone; the second keeps it under the sustain
    // pedal until the pedal rises.
    for (bool pedal : { false, true })
    {
        Piano piano;
        piano.add ({ SampleBank::normal, 1, 127 }, 0, 127, 100); // a sample that ends at once
        piano.swap ({});
        piano.synth.connect ({ .texturePlayer = &textures });
        // The synthesiser and the voices each have their own pointer to the player, so both must
        // be set.
        piano.resources.texturePlayer = &textures;
        piano.push();
        const int before = releasing();

        if (pedal)
            piano.cc (64, 127);
        piano.on (60);
        piano.render();
        // The sound has 100 frames and the block 256, so the voice ends within the first render
        // while the key is still down.
        ASSERT_TRUE (piano.playing (60).empty()) << "the sample ran out";
        // Zero stands for no held texture. The synthesiser keeps this entry itself, which is how
        // the key can still release the texture after its voice has gone.
        EXPECT_NE (piano.synth.getHeldTexture (60), 0);
        EXPECT_EQ (releasing(), before);

        piano.off (60);
        if (pedal)
        {
            EXPECT_EQ (releasing(), before) << "the pedal holds it";
            EXPECT_TRUE (piano.synth.isTextureDeferred (60));
            // The key was released earlier, so raising the pedal is what finally lets the texture
            // go and clears its entry.
            piano.cc (64, 0);
        }
        EXPECT_EQ (releasing(), before + 1);
        EXPECT_EQ (piano.synth.getHeldTexture (60), 0);
    }
}

// Loads a generated library through the engine, plays it from several banks and then replaces the
// whole set while notes are ringing.
TEST (PianoSynthesiser, GeneratedLibraryPlaysAndSwapsWhileNotesSound)
{
    const auto folder = TestSupport::freshFolder ("synth-mini");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini"));

    SamplerEngine engine;
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (engine.loadBanks (folder, "normal", result, nullptr));

    Piano piano;
    // The values are given by position, so they must follow the member order of the flags. The
    // round-robin count is kept at 1 or more, even if the load reports 0.
    PianoSynthesiser::BankFlags flags { std::max (1, result.maxRoundRobin), result.hasSustainPedal, result.hasUnaCorda,
                                        result.hasHalfSpeed, result.hasVinyl };
    auto lists = PianoSynthesiser::fileSounds (result.sounds);
    PianoSynthesiser::SoundArray replaced;
    piano.synth.swapSoundSet (result.sounds, lists, flags, replaced);
    EXPECT_TRUE (piano.synth.getBankFlags().hasSustainBank && piano.synth.getBankFlags().hasUnaCordaBank && piano.synth.getBankFlags().hasHalfSpeedBank
                 && piano.synth.getBankFlags().hasVinylBank);

    // A4 at V=70: the 61..100 layer leads, alternating its two round robins; 1..60 blends in.
    for (int rr : { 1, 2, 1 })
    {
        piano.on (69, 70.0f / 127.0f + 0.001f);
        // Voices of the previous strikes may still be fading on this note, so the one with its key
        // down is picked out before its round robin is read.
        auto* lead = piano.main (69);
        ASSERT_NE (lead, nullptr);
        EXPECT_EQ (lead->getPianoSound()->bank, (int) SampleBank::normal);
        EXPECT_TRUE (lead->getPianoSound()->velLow <= 70 && 70 <= lead->getPianoSound()->velHigh);
        EXPECT_EQ (lead->getPianoSound()->roundRobin, rr);
        piano.render();
        piano.off (69);
    }

    // Half speed: strict, one voice.
    piano.settle ({ .bankMode = 1 });
    piano.on (60, 0.55f);
    EXPECT_EQ (piano.playing (60).size(), 1u);
    EXPECT_EQ (piano.playing (60).at (0)->getPianoSound()->bank, (int) SampleBank::halfspeed);

    // Swapping a new set in while notes sound: every note stops, the new sounds answer.
    piano.cc (64, 127);
    // The lowered pedal keeps notes sounding, so the swap below meets active voices.
    piano.render();
    EXPECT_GT (piano.active(), 0);
    Piano other;
    other.load ({ { SampleBank::normal, 1, 127 } });
    auto newLists = PianoSynthesiser::fileSounds (other.made);
    PianoSynthesiser::SoundArray old;
    // Default flags announce no special banks, and the whole previous set is returned in the last
    // argument.
    piano.synth.swapSoundSet (other.made, newLists, {}, old);
    EXPECT_EQ (piano.active(), 0);
    // The swap also puts the sustain pedal back to up, although no controller message said so.
    EXPECT_FLOAT_EQ (piano.synth.getSustainValue(), 0.0f);
    EXPECT_FALSE (piano.synth.getBankFlags().hasHalfSpeedBank);
    EXPECT_EQ (old.size(), result.sounds.size());
    piano.settle ({ .bankMode = 0 });
    piano.on (60);
    // Compares addresses, which shows that the note plays the very sound just handed over and not
    // one from the old set.
    EXPECT_EQ (piano.playing (60).at (0)->getPianoSound(), other.made[0]);
}
