/*
 * Adds a published loop to the output as an endless, crossfaded signal. Each render call first
 * runs handOver, which decides whether the block plays on, fades out or starts a new loop; unless
 * silent, it then reads through SeamReader and moves both heads. lastGain links the blocks: it
 * starts the next ramp, and a change of loop waits until it is down to silence.
 */
#include "render/LoopPlayer.h"

#include <cmath>

namespace
{
    /** Reads one channel of a loop, blending the end of the loop into its start. */
    struct SeamReader
    {
        const float* data;
        int last;        // the last frame
        double boundary; // where the blend into the start begins
        double seam;     // its length in frames

        // Needs h from 0 to below last + 1. A newly placed second head can land beyond the last
        // frame, where i + 1 would read past the end, so j is held at last.
        float linear (double h) const noexcept
        {
            const int i = (int) h;
            const int j = juce::jmin (i + 1, last);
            const float f = (float) (h - (double) i);
            return data[i] + (data[j] - data[i]) * f;
        }

        /** The blend weights of the end (cos) and the start (sin) at a head at or past the boundary. */
        static void weights (double h, double boundary, double seam, float& fadeOut, float& fadeIn) noexcept
        {
            // Halfway through the seam theta is pi/4 and both weights are about 0.707, so their
            // squares sum to 1.
            const double theta = (h - boundary) / seam * juce::MathConstants<double>::halfPi;
            fadeOut = (float) std::cos (theta);
            fadeIn = (float) std::sin (theta);
        }

        float read (double h) const noexcept
        {
            if (h < boundary)
                return linear (h);

            float fadeOut, fadeIn;
            weights (h, boundary, seam, fadeOut, fadeIn);
            return linear (h) * fadeOut + linear (h - boundary) * fadeIn;
        }

        float read (double h, float fadeOut, float fadeIn) const noexcept
        {
            return h < boundary ? linear (h) : linear (h) * fadeOut + linear (h - boundary) * fadeIn;
        }
    };
}

double LoopPlayer::nextUnit (juce::Random& random) noexcept
{
    // nextInt is signed: the cast moves negative values to the upper half, so -1 gives a result
    // just below 1.
    return (double) (juce::uint32) random.nextInt() / 4294967296.0;
}

void LoopPlayer::publish (std::unique_ptr<LoopBuffer> loop)
{
    if (loop != nullptr)
        loops.publish (std::move (loop));
    else
        loops.publishNone();
}

void LoopPlayer::prepare (double newSampleRate, juce::Random& random)
{
    sampleRate = juce::jmax (newSampleRate, 8000.0);
    headA = 0.1 + 0.8 * nextUnit (random);
    // Half a loop on, wrapped into [0, 1): 0.7 gives 1.2, then 0.2.
    headB = headA + 0.5 - std::floor (headA + 0.5);
    headFractions = true;
    lastGain = 0.0f;
}

void LoopPlayer::placeHeads (juce::Random& random) noexcept
{
    const double length = (double) loops.get()->audio.getNumSamples();
    headA = (0.1 + 0.8 * nextUnit (random)) * length;
    headB = std::fmod (0.5 * length + headA, length);
    headFractions = false;
}

void LoopPlayer::handOver (juce::Random& random) noexcept
{
    if (loops.hasChange() && loops.get() != nullptr && lastGain > silentGain)
    {
        fading = true; // fade the current loop out this block; the change waits for a later one
        return;
    }

    fading = false;
    auto noReset = [] {};

    if (loops.isReleaseRequested())
    {
        if (loops.adoptRelease (noReset))
            lastGain = 0.0f;
        else
            fading = true; // no free retired slot yet: stay silent until the publisher frees one
    }

    // A release that could not complete leaves fading set, which holds a pending loop back as
    // well.
    if (loops.hasPending() && ! fading)
    {
        if (loops.adopt (noReset))
        {
            lastGain = 0.0f;
            placeHeads (random);
            return;
        }

        fading = true;
    }

    // Reached with fractions when a loop was kept across prepare. Clearing the flag stops a second
    // scaling.
    if (headFractions && loops.get() != nullptr)
    {
        const double length = (double) loops.get()->audio.getNumSamples();
        headA *= length;
        headB *= length;
        headFractions = false;
    }
}

void LoopPlayer::render (juce::AudioBuffer<float>& output, juce::Random& random, float targetGain) noexcept
{
    handOver (random);

    const float g = fading ? 0.0f : targetGain;
    const auto* loop = loops.get();

    if (loop == nullptr)
    {
        lastGain = 0.0f;
        return;
    }

    const int n = output.getNumSamples();

    if (n <= 0 || (g <= silentGain && lastGain <= silentGain))
    {
        lastGain = g;
        return;
    }

    const int length = loop->audio.getNumSamples();
    const double L = (double) length;
    // A one-second loop at 48000 gets min(12000, 6000) = 6000 frames; from two seconds on the
    // quarter second applies.
    const double seam = juce::jmin (0.25 * loop->sampleRate, 0.125 * L);
    const double boundary = L - seam;
    const double last = (double) (length - 1);
    const double wrap = L - seam;
    const double step = loop->sampleRate / sampleRate;
    const float e = lastGain;

    const bool stereoLoop = loop->audio.getNumChannels() > 1;
    const SeamReader left { loop->audio.getReadPointer (0), length - 1, boundary, seam };
    const SeamReader right { loop->audio.getReadPointer (stereoLoop ? 1 : 0), length - 1, boundary, seam };

    const int numOut = output.getNumChannels();
    float* out0 = numOut > 0 ? output.getWritePointer (0) : nullptr;
    float* out1 = numOut > 1 ? output.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        if (out0 != nullptr)
        {
            // Stops one step short of g: from 0 to 1 over 4 samples gives 0, 0.25, 0.5, 0.75, and
            // the next block starts at 1.
            const float gain = e + (g - e) * (float) i / (float) n;
            float fadeOut = 1.0f, fadeIn = 0.0f;

            if (headA >= boundary)
                SeamReader::weights (headA, boundary, seam, fadeOut, fadeIn);

            out0[i] += left.read (headA, fadeOut, fadeIn) * gain;

            if (out1 != nullptr)
                out1[i] += (stereoLoop ? right.read (headA, fadeOut, fadeIn) : right.read (headB)) * gain;
        }

        headA += step;
        headB += step;

        // Lands on the start frame the blend was already reading at nearly full weight: with
        // 480000 frames and a seam of 12000, 479999 becomes 11999. A jump to 0 would play the
        // blended start twice.
        if (headA >= last)
            headA -= wrap;

        if (headB >= last)
            headB -= wrap;
    }

    lastGain = g;
}
