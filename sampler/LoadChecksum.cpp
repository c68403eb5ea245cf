#include "sampler/LoadChecksum.h"

#include <cstring>

namespace
{
    /** FNV-1a over 64-bit words: each step is a bijection of the running value, so a single
        differing word always changes the result. */
    class Hasher
    {
    public:
        void add (uint64_t word) noexcept
        {
            value ^= word;
            value *= prime;
        }

        void add (int v) noexcept { add ((uint64_t) (int64_t) v); }
        void add (bool v) noexcept { add ((uint64_t) (v ? 1 : 0)); }
        void add (juce::int64 v) noexcept { add ((uint64_t) v); }

        void add (double v) noexcept
        {
            uint64_t bits = 0;
            std::memcpy (&bits, &v, sizeof (bits));
            add (bits);
        }

        void add (float v) noexcept
        {
            uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof (bits));
            add ((uint64_t) bits);
        }

        void add (const juce::String& text) noexcept
        {
            add ((int) text.getNumBytesAsUTF8());

            for (auto* p = text.toRawUTF8(); *p != 0; ++p)
                add ((uint64_t) (unsigned char) *p);
        }

        void add (const juce::AudioBuffer<float>& buffer) noexcept
        {
            const int frames = buffer.getNumSamples();
            add (buffer.getNumChannels());
            add (frames);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const auto* data = buffer.getReadPointer (c);
                int i = 0;

                for (; i + 1 < frames; i += 2)
                {
                    uint64_t pair = 0;
                    std::memcpy (&pair, data + i, sizeof (pair));
                    add (pair);
                }

                if (i < frames)
                    add (data[i]);
            }
        }

        uint64_t value = offsetBasis;

    private:
        static constexpr uint64_t offsetBasis = 0xcbf29ce484222325ull;
        static constexpr uint64_t prime = 0x100000001b3ull;
    };

    uint64_t soundsSum (const SamplerEngine::SoundArray& sounds)
    {
        Hasher h;
        h.add (sounds.size());

        for (auto* s : sounds)
        {
            const auto* p = dynamic_cast<const PianoSound*> (s);
            h.add (p != nullptr);

            if (p == nullptr)
                continue;

            h.add (p->name);
            h.add (p->note);
            h.add (p->keyLow);
            h.add (p->keyHigh);
            h.add (p->velLow);
            h.add (p->velHigh);
            h.add (p->velocity);
            h.add (p->bank);
            h.add (p->roundRobin);
            h.add (p->firstMic);
            h.add (p->micCount);
            h.add (p->stereo);
            h.add (p->sourceRate);

            for (size_t m = 0; m < (size_t) PianoSound::numMics; ++m)
            {
                h.add (p->hasMic[m]);
                h.add (p->micStreamed[m]);
                h.add (p->micLength[m]);
                h.add (p->micGain[m]);
                h.add (p->onset[m]);
                h.add (p->micOffset[m]);

                const auto& stream = p->micStream[m];
                h.add (juce::File (stream.path).getFileName()); // not the folder the library is in
                h.add (stream.sampleRate);
                h.add (stream.numChannels);
                h.add (stream.lengthInSamples);
                h.add (p->micBuffer[m]);
            }
        }

        return h.value;
    }

    uint64_t mechanicalSum (const MechanicalNoiseSet* set)
    {
        Hasher h;
        h.add (set != nullptr);

        if (set == nullptr)
            return h.value;

        h.add (set->loaded);

        for (const auto* list : { &set->hammer, &set->keyDown, &set->keyUp, &set->pedal, &set->pedalUp })
        {
            h.add ((int) list->size());

            for (const auto& samples : *list)
            {
                h.add ((int) samples.size());

                for (const auto& s : samples)
                {
                    h.add (s.sampleRate);
                    h.add (s.buffer);
                }
            }
        }

        return h.value;
    }

    uint64_t movementSum (const MovementLoopSet* set)
    {
        Hasher h;
        h.add (set != nullptr);

        if (set == nullptr)
            return h.value;

        h.add (set->sampleRate);

        for (size_t i = 0; i < set->buffers.size(); ++i)
        {
            h.add (set->loaded[i]);
            h.add (set->buffers[i]);
        }

        return h.value;
    }

    uint64_t feltSum (const FeltSampleSet* set)
    {
        Hasher h;
        h.add (set != nullptr);

        if (set == nullptr)
            return h.value;

        h.add (set->loaded);

        for (const auto& bands : set->lists)
        {
            for (const auto& list : bands)
            {
                h.add ((int) list.size());

                for (const auto& f : list)
                {
                    h.add (f.sampleRate);
                    h.add (f.referenceNote);
                    h.add (f.buffer);
                }
            }
        }

        return h.value;
    }

    uint64_t releaseSum (const ReleaseTable* table)
    {
        Hasher h;
        h.add (table != nullptr);

        if (table == nullptr)
            return h.value;

        h.add (table->loaded);

        for (const auto& list : table->notes)
        {
            h.add ((int) list.size());

            for (const auto& r : list)
            {
                h.add (r.velocity);
                h.add (r.sampleRate);

                for (size_t m = 0; m < r.mics.size(); ++m)
                {
                    h.add (r.present[m]);
                    h.add (r.mics[m]);
                }
            }
        }

        return h.value;
    }
}

//==============================================================================
LoadChecksum::Parts LoadChecksum::of (const SamplerEngine::LoadResult& result)
{
    Parts parts;
    parts.sounds = soundsSum (result.sounds);
    parts.mechanical = mechanicalSum (result.mechanicalNoises.get());
    parts.movement = movementSum (result.movementLoops.get());
    parts.felt = feltSum (result.feltSet.get());
    parts.release = releaseSum (result.releaseTable.get());

    Hasher h;

    for (const auto part : { parts.sounds, parts.mechanical, parts.movement, parts.felt, parts.release })
        h.add (part);

    for (const auto flag : { result.complete, result.hasSustainPedal, result.hasUnaCorda, result.hasHalfSpeed, result.hasVinyl })
        h.add (flag);

    h.add (result.maxRoundRobin);
    parts.total = h.value;
    return parts;
}

juce::String LoadChecksum::describe (const Parts& parts)
{
    const auto hex = [] (uint64_t v) { return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 16); };

    return "total " + hex (parts.total) + " sounds " + hex (parts.sounds) + " mechanical " + hex (parts.mechanical)
           + " movement " + hex (parts.movement) + " felt " + hex (parts.felt) + " release " + hex (parts.release);
}
