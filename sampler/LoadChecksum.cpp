/*
 * Reduces the result of a library load to 64-bit sums, so that two loads can be compared by
 * content. Each group of data runs through a Hasher of its own, and the total hashes the five
 * group sums together with the load's flags and highest round robin, so a differing total can be
 * traced to a group. Counts and presence flags go in ahead of the contents they describe. The
 * order of the add calls is part of the result: reordering them changes the sums of unchanged
 * data.
 */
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
            // XOR with a word can be undone, and so can multiplying by an odd number modulo 2^64,
            // so two differing running values stay different when the same words follow.
            value ^= word;
            value *= prime;
        }

        // Widening through int64_t keeps the sign, so an int and a juce::int64 of equal value add
        // the same word.
        void add (int v) noexcept { add ((uint64_t) (int64_t) v); }
        void add (bool v) noexcept { add ((uint64_t) (v ? 1 : 0)); }
        void add (juce::int64 v) noexcept { add ((uint64_t) v); }

        void add (double v) noexcept
        {
            // The bit pattern is hashed, not the numeric value: 0.0 and -0.0 differ, and the
            // smallest rounding difference shows.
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
            // The length goes first so that neighbouring texts cannot run together: "ab" then "c"
            // differs from "a" then "bc".
            add ((int) text.getNumBytesAsUTF8());

            for (auto* p = text.toRawUTF8(); *p != 0; ++p)
                add ((uint64_t) (unsigned char) *p);
        }

        void add (const juce::AudioBuffer<float>& buffer) noexcept
        {
            const int frames = buffer.getNumSamples();
            // The shape goes in before the samples, so one channel of 200 frames does not match
            // two channels of 100 with the same data.
            add (buffer.getNumChannels());
            add (frames);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const auto* data = buffer.getReadPointer (c);
                int i = 0;

                // Takes two floats per word, halving the hashing steps. With 5 frames the pairs
                // are 0-1 and 2-3, and frame 4 is added alone below, so nothing past the channel's
                // end is read.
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

        // The comma fold runs from left to right, so the argument order is the hashing order.
        template <typename... Values>
        void addAll (const Values&... values) noexcept
        {
            (add (values), ...);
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
            // A sound of another type still leaves its mark here, so the position of each sound in
            // the array counts.
            h.add (p != nullptr);

            if (p == nullptr)
                continue;

            h.addAll (p->name, p->note, p->keyLow, p->keyHigh, p->velLow, p->velHigh, p->velocity, p->bank, p->roundRobin, p->firstMic,
                      p->micCount, p->stereo, p->sourceRate);

            for (size_t m = 0; m < (size_t) PianoSound::numMics; ++m)
            {
                // Since micGain is included, sums taken before and after LevelMatcher changes a
                // gain differ.
                h.addAll (p->hasMic[m], p->micStreamed[m], p->micLength[m], p->micGain[m], p->onset[m], p->micOffset[m]);

                const auto& stream = p->micStream[m];
                // The file's name, not the folder the library is in.
                h.addAll (juce::File (stream.path).getFileName(), stream.sampleRate, stream.numChannels, stream.lengthInSamples);
                h.add (p->micBuffer[m]);
            }
        }

        return h.value;
    }

    /** The sum of a set that may be missing: whether it is there, then what `addSet` adds of it. */
    template <typename Set, typename AddSet>
    uint64_t setSum (const Set* set, AddSet&& addSet)
    {
        Hasher h;
        // This flag separates a missing set from one that is present but empty.
        h.add (set != nullptr);

        if (set != nullptr)
            addSet (h, *set);

        return h.value;
    }

    void addMechanical (Hasher& h, const MechanicalNoiseSet& set)
    {
        h.add (set.loaded);

        for (const auto* list : { &set.hammer, &set.keyDown, &set.keyUp, &set.pedal, &set.pedalUp })
        {
            // The list sizes mark the boundaries: a sample moved from keyDown to keyUp changes two
            // counts even if the order of the audio data stays the same.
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
    }

    void addMovement (Hasher& h, const MovementLoopSet& set)
    {
        h.add (set.sampleRate);

        for (size_t i = 0; i < set.buffers.size(); ++i)
        {
            // loaded is read with the index of buffers, so the two must stay parallel.
            h.add (set.loaded[i]);
            h.add (set.buffers[i]);
        }
    }

    void addFelt (Hasher& h, const FeltSampleSet& set)
    {
        h.add (set.loaded);

        for (const auto& bands : set.lists)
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
    }

    void addRelease (Hasher& h, const ReleaseTable& table)
    {
        h.add (table.loaded);

        for (const auto& list : table.notes)
        {
            h.add ((int) list.size());

            for (const auto& r : list)
            {
                h.add (r.velocity);
                h.add (r.sampleRate);

                // Each microphone slot is hashed, present or not, which keeps the slot positions
                // fixed; present must have an entry for each of mics.
                for (size_t m = 0; m < r.mics.size(); ++m)
                {
                    h.add (r.present[m]);
                    h.add (r.mics[m]);
                }
            }
        }
    }
}

//==============================================================================
LoadChecksum::Parts LoadChecksum::of (const SamplerEngine::LoadResult& result)
{
    Parts parts;
    parts.sounds = soundsSum (result.sounds);
    parts.mechanical = setSum (result.mechanicalNoises.get(), addMechanical);
    parts.movement = setSum (result.movementLoops.get(), addMovement);
    parts.felt = setSum (result.feltSet.get(), addFelt);
    parts.release = setSum (result.releaseTable.get(), addRelease);

    Hasher h;

    for (const auto part : { parts.sounds, parts.mechanical, parts.movement, parts.felt, parts.release })
        h.add (part);

    // Each flag takes a word of its own in a fixed place, so swapping two differing flags changes
    // the total.
    for (const auto flag : { result.complete, result.hasSustainPedal, result.hasUnaCorda, result.hasHalfSpeed, result.hasVinyl })
        h.add (flag);

    h.add (result.maxRoundRobin);
    parts.total = h.value;
    return parts;
}

juce::String LoadChecksum::describe (const Parts& parts)
{
    // The cast keeps all 64 bits, and the padding gives each sum 16 digits: 0x1f becomes
    // 000000000000001f.
    const auto hex = [] (uint64_t v) { return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 16); };

    return "total " + hex (parts.total) + " sounds " + hex (parts.sounds) + " mechanical " + hex (parts.mechanical)
           + " movement " + hex (parts.movement) + " felt " + hex (parts.felt) + " release " + hex (parts.release);
}
