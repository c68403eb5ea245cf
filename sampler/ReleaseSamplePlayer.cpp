/*
 * Starts recorded release samples in slots and mixes them into the output block by block. trigger
 * picks a recording and a slot and fixes the level and microphone gains; renderBlock then steps
 * through the sample at a fractional position and adds the result to the buffer. The two meet in
 * the slots: the last frame renderBlock stores there is what trigger fades out when it takes a
 * slot over.
 */
#include "sampler/ReleaseSamplePlayer.h"
#include "sampler/PlayerSlots.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void ReleaseSamplePlayer::prepare (double newSampleRate)
{
    // At least one frame, since renderBlock divides by it; 44100 Hz gives 176.
    declickLength = newSampleRate > 0.0 ? juce::jmax (1, (int) (newSampleRate * 0.004)) : 1;
    prepareSlots (rateOrFallback (newSampleRate));
}

int ReleaseSamplePlayer::lengthOf (const ReleaseSample& sample) noexcept
{
    int length = 0;

    // The longest microphone sets the length; renderBlock drops a shorter one at its own end and
    // plays on.
    for (size_t m = 0; m < sample.mics.size(); ++m)
        if (sample.present[m] && sample.mics[m].getNumChannels() > 0)
            length = juce::jmax (length, sample.mics[m].getNumSamples());

    return length;
}

void ReleaseSamplePlayer::trigger (int note, std::span<const float, 3> micGains, float velocity, float heldSeconds, float level) noexcept
{
    const auto* table = sets.get();

    if (note < 0 || note > 127 || level <= 0.0f || table == nullptr)
        return;

    const auto& list = table->notes[(size_t) note];

    if (list.empty())
        return;

    // The nearest recorded velocity; the list is sorted, so a tie keeps the softer one.
    const int v = juce::jlimit (1, 127, (int) (velocity * 127.0f));
    const ReleaseSample* sample = &list.front();

    // Velocity 0.5 becomes 63, so of recordings at 40 and 80 the second wins, 17 away against 23.
    for (const auto& candidate : list)
        if (std::abs (v - candidate.velocity) < std::abs (v - sample->velocity))
            sample = &candidate;

    // Short notes keep their full release; long-held ones fade to half by about four seconds.
    const float slotLevel = level * juce::jlimit (0.5f, 1.0f, 1.0f + (heldSeconds - 0.15f) * -0.13f);

    // A slot without a sample is never stolen: it has nothing to fade out.
    ReleaseSlot* chosen = PlayerSlots::freeOrMostPlayed (slots, [] (const ReleaseSlot& slot) {
        return slot.sample != nullptr ? PlayerSlots::playedFraction (slot.position, lengthOf (*slot.sample)) : -1.0;
    });

    if (chosen == nullptr)
        return;

    if (chosen->active)
    {
        // Taken over: what it played fades out under the new sample.
        chosen->tailLeft = chosen->lastLeft;
        chosen->tailRight = chosen->lastRight;
        chosen->tailCount = declickLength;
    }
    else
    {
        chosen->lastLeft = chosen->lastRight = 0.0f;
        chosen->tailLeft = chosen->tailRight = 0.0f;
        // A sample can run out before its tail has; without this reset the slot's next note would
        // play the rest of that tail.
        chosen->tailCount = 0;
    }

    auto& slot = *chosen;
    slot.active = true;
    // Points into the loaded table instead of copying, so the table must outlive the slot's
    // playing.
    slot.sample = sample;
    slot.position = 0.0;
    slot.level = slotLevel;
    std::copy (micGains.begin(), micGains.end(), slot.micGain.begin());
    slot.startDelay = startOffset;
    slot.lastLeft = 0.0f;
    slot.lastRight = 0.0f;
}

void ReleaseSamplePlayer::renderBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    const float declick = (float) declickLength;

    PlayerSlots::renderSounding (slots, buffer, [this, declick] (ReleaseSlot& slot, int numFrames, float* outLeft, float* outRight) {
        const auto& sample = *slot.sample;
        const int length = lengthOf (sample);

        if (length <= 0)
        {
            slot.active = false;
            return;
        }

        const int skip = PlayerSlots::takeStartDelay (slot, numFrames);
        // Sample frames per output frame: a 96000 Hz sample at a 48000 Hz output moves by 2.
        const double step = sample.sampleRate / sampleRate;

        for (int n = skip; n < numFrames; ++n)
        {
            const int i = (int) slot.position;

            // Interpolation reads frame i + 1, so the last frame serves only as the second
            // neighbour.
            if (i >= length - 1)
            {
                slot.active = false;
                break;
            }

            const float frac = (float) (slot.position - i);
            float left = 0.0f, right = 0.0f;

            for (size_t m = 0; m < 3; ++m)
            {
                const auto& mic = sample.mics[m];
                const float gain = slot.micGain[m];

                if (gain < 1.0e-4f || ! sample.present[m] || mic.getNumChannels() <= 0 || i >= mic.getNumSamples() - 1)
                    continue;

                const float* in0 = mic.getReadPointer (0);
                // A mono microphone feeds both sides.
                const float* in1 = mic.getReadPointer (mic.getNumChannels() >= 2 ? 1 : 0);
                left += (in0[i] + (in0[i + 1] - in0[i]) * frac) * gain;
                right += (in1[i] + (in1[i + 1] - in1[i]) * frac) * gain;
            }

            left *= slot.level;
            right *= slot.level;

            if (slot.position < declick)
            {
                // With a declick of 192, position 0 is silent and position 96 is at half level.
                const float ramp = (float) slot.position / declick;
                left *= ramp;
                right *= ramp;
            }

            if (slot.tailCount > 0)
            {
                // The tail is one stored frame scaled down: 192/192 at first, 1/192 on its last
                // frame.
                const float tail = (float) slot.tailCount / declick;
                left += slot.tailLeft * tail;
                right += slot.tailRight * tail;
                --slot.tailCount;
            }

            outLeft[n] += left;

            if (outRight != nullptr)
                outRight[n] += right;

            // Stored after the ramp and the tail, so a slot taken over in mid-fade fades from what
            // it really put out.
            slot.lastLeft = left;
            slot.lastRight = right;
            slot.position += step;
        }
    });
}
