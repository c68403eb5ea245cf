#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What the fixed-slot sample players (felt, mechanical noise, release samples) share: choosing
    a slot for a new sample, walking the sounding slots of a block and reading their sources.
    A slot type has at least `bool active`, a `sample` pointer and `int startDelay`. Everything
    here runs on the audio thread and never allocates, frees or waits. */
namespace PlayerSlots
{
    /** Returns every slot to its silent starting state, dropping its sample pointer (before the
        set it points into goes) and any fade it was running. */
    template <typename Slots>
    void stopAll (Slots& slots) noexcept
    {
        for (auto& slot : slots)
            slot = {};
    }

    /** The part of its length a slot has played; a sample of no length counts as finished. */
    inline double playedFraction (double position, int length) noexcept
    {
        return length > 0 ? position / length : 1.0;
    }

    /** The first inactive slot, else the one with the most progress (the earliest on a tie).
        `progressOf (slot)` gives a slot's played fraction; a negative one is never taken. Null
        only when no slot can be taken. The chosen slot is still active when it was stolen. */
    template <typename Slots, typename ProgressOf>
    auto* freeOrMostPlayed (Slots& slots, ProgressOf&& progressOf) noexcept
    {
        for (auto& slot : slots)
            if (! slot.active)
                return &slot;

        decltype (&*std::begin (slots)) chosen = nullptr;
        double mostProgress = -1.0;

        for (auto& slot : slots)
        {
            const double progress = progressOf (slot);

            if (progress > mostProgress)
            {
                mostProgress = progress;
                chosen = &slot;
            }
        }

        return chosen;
    }

    /** Calls `render (slot, numFrames, outLeft, outRight)` for every active slot that has a
        sample: outLeft is channel 0, outRight channel 1 or null. Nothing when the buffer has no
        channels. */
    template <typename Slots, typename Render>
    void renderSounding (Slots& slots, juce::AudioBuffer<float>& buffer, Render&& render) noexcept
    {
        const int numFrames = buffer.getNumSamples();
        const int numOutputs = buffer.getNumChannels();

        if (numOutputs <= 0)
            return;

        float* outLeft = buffer.getWritePointer (0);
        float* outRight = numOutputs > 1 ? buffer.getWritePointer (1) : nullptr;

        for (auto& slot : slots)
            if (slot.active && slot.sample != nullptr)
                render (slot, numFrames, outLeft, outRight);
    }

    /** Reads a slot's source buffer with linear interpolation: channel 1 only when both the
        source and the output are stereo. */
    class LinearReader
    {
    public:
        LinearReader (const juce::AudioBuffer<float>& source, bool stereoOutput) noexcept
            : stereo (source.getNumChannels() >= 2 && stereoOutput),
              last (source.getNumSamples() - 1),
              in0 (source.getReadPointer (0)),
              in1 (stereo ? source.getReadPointer (1) : nullptr)
        {
        }

        /** True once the position has reached the last frame: the sample has ended. */
        bool hasEndedAt (double position) const noexcept { return position >= last; }

        /** Moves to a position before the last frame. */
        void seek (double position) noexcept
        {
            i = (int) position;
            j = juce::jmin (i + 1, last);
            frac = (float) (position - i);
        }

        float left() const noexcept { return in0[i] + (in0[j] - in0[i]) * frac; }
        float right() const noexcept { return in1[i] + (in1[j] - in1[i]) * frac; }

        const bool stereo;

    private:
        const int last;
        const float* const in0;
        const float* const in1;
        int i = 0, j = 0;
        float frac = 0.0f;
    };

    /** The frames of this block a slot still waits before its sample starts; counts them off. */
    template <typename Slot>
    int takeStartDelay (Slot& slot, int numFrames) noexcept
    {
        const int skip = juce::jlimit (0, numFrames, slot.startDelay);
        slot.startDelay -= skip;
        return skip;
    }

    /** For slots that play a sample's `buffer` from its start at `step` source frames per output
        frame (the partner of playLinear): takes a free slot, else the one that has played the
        largest part of its sample, and starts `sample` in it after `startDelay` frames. The caller
        sets the slot's own remaining fields. */
    template <typename Slots, typename Sample>
    auto& startLinear (Slots& slots, const Sample& sample, int startDelay, double step, float gain) noexcept
    {
        auto& slot = *freeOrMostPlayed (slots, [] (const auto& s) {
            return playedFraction (s.position, s.sample != nullptr ? s.sample->buffer.getNumSamples() : 0);
        });

        slot.active = true;
        slot.startDelay = startDelay;
        slot.sample = &sample;
        slot.position = 0.0;
        slot.step = step;
        slot.gain = gain;
        return slot;
    }

    /** Plays a slot's source over one block: waits out its start delay, then calls
        `frame (source, n)` at every output frame n with the reader at the slot's position,
        advancing the position by the slot's step after each. Stops when the sample ends (the
        slot goes inactive) or when `frame` returns false. */
    template <typename Slot, typename Frame>
    void playLinear (Slot& slot, int numFrames, bool stereoOutput, Frame&& frame) noexcept
    {
        const int skip = takeStartDelay (slot, numFrames);

        LinearReader source (slot.sample->buffer, stereoOutput);

        for (int n = skip; n < numFrames; ++n)
        {
            if (source.hasEndedAt (slot.position))
            {
                slot.active = false;
                return;
            }

            source.seek (slot.position);

            if (! frame (source, n))
                return;

            slot.position += slot.step;
        }
    }
}
