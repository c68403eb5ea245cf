#include "FuzzTargets.h"

#include "core/MicrotuningManager.h"
#include "core/MtsEspClient.h"
#include "sampler/PianoSound.h"
#include "sampler/PianoVoice.h"

#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace
{
    /** An MTS-ESP master, through the stand-in library the client loads, and a voice of a mono
        sound in memory (the read path of a flat library) tuned by it. */
    struct Master
    {
        Master() : client (juce::File (VELMO_MTS_STANDIN))
        {
            auto* handle = dlopen (VELMO_MTS_STANDIN, RTLD_NOW | RTLD_LOCAL);
            FuzzSupport::require (handle != nullptr, "the stand-in library loads");
            setMasterPresent = reinterpret_cast<void (*) (bool)> (dlsym (handle, "MtsStandin_SetMasterPresent"));
            setNoteFrequency = reinterpret_cast<void (*) (int, double)> (dlsym (handle, "MtsStandin_SetNoteFrequency"));
            FuzzSupport::require (setMasterPresent != nullptr && setNoteFrequency != nullptr, "the stand-in's controls exist");
            setMasterPresent (true);
            tuning.setExternalSource (&client);

            sound = new PianoSound ("fuzzed", nullptr, nullptr, nullptr, 60, 0, 127, 1, 127);
            auto& buffer = sound->micBuffer[0];
            buffer.setSize (1, 4800);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.06f));

            sound->micLength[0] = buffer.getNumSamples();
            sound->keyLow = 0; // a sound built without readers answers no note until given its range
            sound->keyHigh = 127;
            sound->hasMic[0] = true;
            sound->firstMic = 0;
            sound->micCount = 1;
            sound->sourceRate = 48000.0;
            synth.addSound (sound.get());

            resources.microtuning = &tuning;
            voice = new PianoVoice (resources);
            synth.addVoice (voice);
            synth.setCurrentPlaybackSampleRate (48000.0);
        }

        MtsEspClient client;
        MicrotuningManager tuning;
        PianoVoice::Resources resources; // outlives the synthesiser's voice
        void (*setMasterPresent) (bool) = nullptr;
        void (*setNoteFrequency) (int, double) = nullptr;
        juce::Synthesiser synth;
        PianoSound::Ptr sound;
        PianoVoice* voice = nullptr;
    };
}

// An MTS-ESP master's table: the bytes are the frequencies it publishes (doubles, so NaN,
// infinities, zero, negative and huge values all occur). Every ratio the tuning gives is finite
// and positive, and a voice played under the table reads only its sample.
int fuzzMtsTable (const uint8_t* data, size_t size)
{
    static auto* master = new Master();

    for (int note = 0; note < 128; ++note)
    {
        double frequency = 440.0 * std::exp2 ((note - 69) / 12.0);

        if ((size_t) (note + 1) * sizeof (double) <= size)
            std::memcpy (&frequency, data + (size_t) note * sizeof (double), sizeof (double));

        master->setNoteFrequency (note, frequency);
    }

    for (int note = 0; note < 128; ++note)
    {
        const auto ratio = master->tuning.getRatio (note);
        FuzzSupport::require (std::isfinite (ratio) && ratio > 0.0f, "ratios are finite and positive");
    }

    juce::AudioBuffer<float> buffer (2, 256);
    PianoVoice::BlockSettings settings;

    for (int k = 0; k < 4 && (size_t) k < size; ++k)
    {
        const int note = data[size - 1 - (size_t) k] & 0x7f;
        master->voice->pushSettings (settings);
        master->synth.noteOn (1, note, 0.8f);
        FuzzSupport::require (master->voice->isVoiceActive(), "the note plays");
        buffer.clear();
        master->synth.renderNextBlock (buffer, {}, 0, buffer.getNumSamples());

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                FuzzSupport::require (std::isfinite (buffer.getSample (c, i)), "the voice's output is finite");

        master->synth.allNotesOff (0, false);
    }

    return 0;
}
