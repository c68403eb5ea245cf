#include "FuzzTargets.h"

#include "sampler/PianoSound.h"
#include "sampler/SampleFileOpener.h"
#include "sampler/StreamingManager.h"

#include <cmath>

namespace
{
    void requireClean (const float* data, int numFrames)
    {
        for (int i = 0; i < numFrames; ++i)
            FuzzSupport::require (std::isfinite (data[i]) && std::abs (data[i]) <= 8.0f, "samples read from a file are clean");
    }

    void requireClean (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            requireClean (buffer.getReadPointer (c), buffer.getNumSamples());
    }
}

// A sample file (the first byte picks WAV, FLAC or Ogg) as the loaders read it: opened with the
// project's checks, preloaded, loaded whole, and streamed for one chunk. Whatever is read is clean.
int fuzzSampleFile (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    static auto* formats = [] {
        auto* f = new juce::AudioFormatManager();
        f->registerBasicFormats();
        return f;
    }();

    static auto* streaming = [] {
        auto* s = new StreamingManager();
        s->prepare (48000.0);
        s->setOfflineMode (true);
        return s;
    }();

    static int inputs = 0;
    const char* extensions[] = { ".wav", ".flac", ".ogg" };
    const auto file = FuzzSupport::scratch().getChildFile ("sample-" + juce::String (++inputs) + extensions[data[0] % 3]);
    file.replaceWithData (data + 1, size - 1);

    if (auto reader = SampleFileOpener::openReader (*formats, file))
    {
        PianoSound::Ptr sound (new PianoSound ("fuzzed", nullptr, nullptr, nullptr, 60, 60, 60, 1, 127));
        sound->preloadMic (MicId::overhead, file.getFullPathName(), *reader);
        requireClean (sound->micBuffer[(size_t) MicId::overhead]);

        // A whole load is bounded by the load limits, not by the file: a header claiming far more
        // frames than the file holds would only make each input slow.
        const auto fileFrames = (juce::int64) size * 8;

        if (reader->lengthInSamples <= fileFrames)
        {
            sound->loadMic (MicId::close, *reader, data[0] % 2 == 0);
            requireClean (sound->micBuffer[(size_t) MicId::close]);

            // One stream chunk, as a voice of this sound would ask for it.
            const auto& source = sound->micStream[(size_t) MicId::overhead];

            if (source.lengthInSamples > 0)
            {
                auto* slot = streaming->acquireStream (source, 0, streaming->getEpoch(), 1.0);
                FuzzSupport::require (slot != nullptr, "a stream slot is free");
                streaming->waitForOfflineData (256);
                const auto written = (int) juce::jmin ((juce::int64) StreamSlot::ringSize, slot->writePos.load());

                for (int c = 0; c < 2; ++c)
                    requireClean (slot->ring[c], written);

                streaming->releaseStream (slot);
            }
        }
    }

    file.deleteFile();
    return 0;
}
