#include "sampler/VoiceEnvelopeBundle.h"
#include "sampler/PianoVoice.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The bundle's bit-exactness against voices that step their own envelopes, over every state and
// odd block sizes, is PianoVoiceRender.EnvelopesSteppedAheadRenderAsEachVoiceStepsItsOwn. Here:
// what it leaves to the voices.

namespace
{
    constexpr double rate = 8000.0;

    PianoSound::Ptr constantSound()
    {
        PianoSound::Ptr sound = new PianoSound ("fixture", nullptr, nullptr, nullptr, 60, 0, 127, 0, 127);
        sound->micBuffer[0].setSize (1, 40000);
        sound->micBuffer[0].clear();

        for (int i = 0; i < 40000; ++i)
            sound->micBuffer[0].setSample (0, i, 0.25f);

        sound->micLength[0] = 40000;
        sound->keyLow = 0; // a sound built without readers answers no note
        sound->keyHigh = 127;
        sound->hasMic[0] = true;
        sound->firstMic = 0;
        sound->micCount = 1;
        sound->sourceRate = rate;
        return sound;
    }

    /** Two voices playing the same note, seeded alike. */
    struct Pair
    {
        Pair()
        {
            for (auto* voice : { &a, &b })
            {
                *voice = new PianoVoice();
                (*voice)->seedRandomness (7);
                synth.addVoice (*voice);
            }

            synth.setCurrentPlaybackSampleRate (rate);
            synth.addSound (sound.get());
            synth.noteOn (1, 60, 0.7f);
            synth.noteOn (2, 60, 0.7f);
        }

        PianoSound::Ptr sound = constantSound();
        juce::Synthesiser synth;
        PianoVoice* a = nullptr;
        PianoVoice* b = nullptr;
    };

    std::vector<float> renderBlock (PianoVoice& voice, int n)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        voice.renderNextBlock (buffer, 0, n);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
    }
}

TEST (VoiceEnvelopeBundle, LeavesToTheVoicesWhatItCannotStep)
{
    // Blocks it does not step (none, or longer than its capacity), empty entries among the
    // voices, and a block of another length than the one stepped ahead: each voice steps its own.
    for (const int n : { 0, PianoVoice::envelopeAheadCapacity + 1 })
    {
        Pair pair;
        PianoVoice* voices[] = { nullptr, pair.a, nullptr };
        VoiceEnvelopeBundle::stepAhead (voices, 3, n);

        const int length = n > 0 ? n : 64;
        EXPECT_EQ (renderBlock (*pair.a, length), renderBlock (*pair.b, length)) << n;
    }

    Pair pair;
    PianoVoice* voices[] = { pair.a };
    VoiceEnvelopeBundle::stepAhead (voices, 1, 256);
    EXPECT_EQ (renderBlock (*pair.a, 100), renderBlock (*pair.b, 100));
    EXPECT_EQ (renderBlock (*pair.a, 256), renderBlock (*pair.b, 256));
    EXPECT_EQ (pair.a->getEnvLevel(), pair.b->getEnvLevel());
}
