// The demo library of tools/make-test-library is what a newcomer plays: it must hold everything the
// instrument reads, so that no update is offered and every factory moment sounds from its own bank.

#include "SamplerEngineTestAccess.h"
#include "TestSupport.h"

#include "core/PresetManager.h"
#include "core/VelmoProcessor.h"
#include "sampler/PianoSound.h"
#include "sampler/PianoVoice.h"
#include "ui/editor/VelmoEditor.h"

#include <gtest/gtest.h>

namespace
{
    // The peak of each bank's recording against the normal bank's on the same key and velocity. The
    // generator makes the banks at the gains 1.6 (sustainpedal: the normal waveform, louder), 0.6
    // (unacorda), 0.8 (halfspeed) and 0.7 (vinyl), and their colours bend the peaks: a darker tone
    // and a softer hammer peak lower or higher than the gain alone. The level match then brings the
    // sustain-pedal bank back to the normal level (its gain 1 / 1.6).
    constexpr double sustainPedalPeak = 1.6, unaCordaPeak = 0.692, halfSpeedPeak = 0.923, vinylPeak = 0.742;
    constexpr float sustainPedalMatchGain = 0.625f;

    constexpr int note = 69, velocity = 120; // a key and a velocity every bank of the demo library holds
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Where make-test-library --place puts a library (XDG_DATA_HOME is not set in the tests). */
    juce::File placedFolder()
    {
        return TestSupport::home().getChildFile (".local/share/Tollvane/Velmo Samples");
    }

    /** The demo library, placed where the instrument's search finds it, once per process (the tests
        share the HOME of their process); made once per build of the generator and copied from there. */
    void placeDemoLibrary()
    {
        static const bool placed = TestSupport::makeLibrary (placedFolder(), "demo");
        ASSERT_TRUE (placed);
    }

    /** The peak of a bank's recording relative to the normal bank's recording of the same note and
        velocity, on the close microphone. */
    double peakAgainstNormal (const PianoSound& played, const SamplerEngine& engine)
    {
        const auto& synth = engine.getSynthesiser();

        for (int i = 0; i < synth.getNumSounds(); ++i)
        {
            const auto* s = dynamic_cast<const PianoSound*> (synth.getSound (i).get());

            if (s != nullptr && s->bank == 0 && s->note == played.note && s->velocity == played.velocity && s->roundRobin == 1)
            {
                const int frames = std::min (s->micBuffer[0].getNumSamples(), played.micBuffer[0].getNumSamples());
                return played.micBuffer[0].getMagnitude (0, 0, frames) / s->micBuffer[0].getMagnitude (0, 0, frames);
            }
        }

        ADD_FAILURE() << "no normal sound for note " << played.note << " velocity " << played.velocity;
        return 0.0;
    }

    /** The sound of the voice whose key is down on the key (not a raindrop), or null. */
    const PianoSound* soundPlaying (const SamplerEngine& engine, int key)
    {
        for (const auto* voice : SamplerEngineTestAccess::voices (engine))
            if (voice != nullptr && voice->isVoiceActive() && voice->isKeyDown() && ! voice->isRaindrop() && voice->getCurrentlyPlayingNote() == key)
                return voice->getPianoSound();

        return nullptr;
    }
}

TEST (DemoLibrary, PlacedItLoadsEveryBankAndOffersNoUpdate)
{
    placeDemoLibrary();

    VelmoProcessor processor; // finds the placed library by its own search and loads it
    ASSERT_EQ (processor.getLibraryPath(), placedFolder().getFullPathName());
    ASSERT_TRUE (TestSupport::waitForLoad (processor.sampler, 120000));
    ASSERT_GT (processor.sampler.getSoundCount(), 0);

    const auto flags = processor.sampler.getSynthesiser().getBankFlags();
    EXPECT_TRUE (flags.hasSustainBank);
    EXPECT_TRUE (flags.hasUnaCordaBank);
    EXPECT_TRUE (flags.hasHalfSpeedBank);
    EXPECT_TRUE (flags.hasVinylBank);

    EXPECT_FALSE (VelmoEditor::lacksNewerContent (juce::File (processor.getLibraryPath())));

    // Every key finds a sound in every bank, at the softest and the hardest velocity.
    std::array<std::array<std::array<bool, 2>, 128>, 5> found {};
    const auto& synth = processor.sampler.getSynthesiser();

    for (int i = 0; i < synth.getNumSounds(); ++i)
        if (const auto* s = dynamic_cast<const PianoSound*> (synth.getSound (i).get()))
            for (int key = std::max (0, s->keyLow); key <= std::min (127, s->keyHigh); ++key)
            {
                found[(size_t) s->bank][(size_t) key][0] = found[(size_t) s->bank][(size_t) key][0] || s->velLow <= 1;
                found[(size_t) s->bank][(size_t) key][1] = found[(size_t) s->bank][(size_t) key][1] || s->velHigh >= 127;
            }

    for (size_t bank = 0; bank < found.size(); ++bank)
        for (int key = 0; key < 128; ++key)
            EXPECT_TRUE (found[bank][(size_t) key][0] && found[bank][(size_t) key][1]) << "bank " << bank << " key " << key;

    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! processor.areLoopLoadersBusy(); }, 60000));
}

TEST (DemoLibrary, EachFactoryMomentPlaysFromItsOwnBank)
{
    placeDemoLibrary();

    VelmoProcessor processor;
    ASSERT_TRUE (TestSupport::waitForLoad (processor.sampler, 120000));
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto process = [&] (const juce::MidiBuffer& midi) {
        auto events = midi;
        buffer.clear();
        processor.processBlock (buffer, events);
    };

    // The bank each moment plays, and the peak of its recording against the normal bank's.
    struct Case
    {
        const char* moment;
        bool pedalDown;
        int bank;
        double peak;
    };

    const Case cases[] = {
        { "velmo", false, 0, 1.0 },
        { "velmo", true, 1, sustainPedalPeak },
        { "sade", true, 0, 1.0 }, // its pedal bank is off
        { "hiljaa", false, 0, 1.0 },
        { "kirkas", false, 0, 1.0 },
        { "usva", false, 0, 1.0 },
        { "kajo", false, 0, 1.0 },
        { "yö", false, 2, unaCordaPeak },
        { "lumi", true, 2, unaCordaPeak }, // una corda wins over the pedal bank
        { "iltarusko", false, 3, halfSpeedPeak },
        { "unohdus", false, 4, vinylPeak },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (c.moment) + (c.pedalDown ? " with the pedal down" : ""));
        ASSERT_TRUE (processor.presetManager->loadPreset (juce::String::fromUTF8 (c.moment)));
        process ({});

        juce::MidiBuffer noteOn;
        noteOn.addEvent (juce::MidiMessage::controllerEvent (1, 64, c.pedalDown ? 127 : 0), 0);
        noteOn.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 1);
        process (noteOn);

        const auto* sound = soundPlaying (processor.sampler, note);
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->bank, c.bank);
        EXPECT_NEAR (peakAgainstNormal (*sound, processor.sampler), c.peak, 0.01);

        // The pedal bank plays at the normal bank's level once matched.
        if (c.bank == 1)
        {
            EXPECT_NEAR (sound->micGain[0], sustainPedalMatchGain, 0.001f);
        }

        // Something sounds.
        process ({});
        EXPECT_GT (buffer.getMagnitude (0, blockSize), 1.0e-3f);

        juce::MidiBuffer allOff;
        allOff.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
        allOff.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        process (allOff);
    }

    processor.releaseResources();
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! processor.areLoopLoadersBusy(); }, 60000));
}
