/*
 * Raises audio to four times its rate and brings it back through two doublings, each a half-band
 * filter split into two all-pass chains. The constructor designs the filters, and prepare must
 * size the buffers before any block runs. processUp leaves its result in the last stage's buffer,
 * where the caller can work on it in place. processDown reads it from there and takes the stages
 * in reverse, reusing the first stage's buffer for the intermediate rate. Filter states carry over
 * between blocks, separately for each stage, direction and channel, until reset clears them.
 */
#include "render/HalfBandOversampler.h"

#include <utility>

namespace
{
    // The framework's designs for four times at the maximum quality: per doubling, the
    // transition widths and stop-band levels up and down.
    constexpr float transitionUp = 0.10f, transitionDown = 0.12f;
    constexpr float stopbandUp = -90.0f, stopbandDown = -75.0f, stopbandStep = 10.0f;
    constexpr float snapLimit = 1.0e-8f; // the framework's snap of all-pass states to zero

    void snapToZero (float& x) noexcept
    {
        // Written as a negated range test so that a NaN, which fails both comparisons, is zeroed
        // too instead of staying in the filter state for good.
        if (! (x < -snapLimit || x > snapLimit))
            x = 0.0f;
    }

    /** One cascade of first-order all-pass sections, `first` to `last`, on one sample, with the
        framework's arithmetic. */
    template <int first, int last>
    inline __attribute__ ((always_inline)) float runCascade (float input, const float* a, float* s) noexcept
    {
        for (int n = first; n < last; ++n)
        {
            // One state per section is enough: with s = previous input - a * previous output, this
            // gives y[n] = a * x[n] + x[n-1] - a * y[n-1], a first-order all-pass.
            const float output = a[n] * input + s[n];
            s[n] = input - a[n] * output;
            input = output;
        }

        return input;
    }

    /** A doubling up for `channels` channels with `sections` all-pass sections, split as the
        framework splits them (the direct path takes the odd one); the states live in locals. */
    template <int sections, int channels>
    void upKernel (const float* a, std::array<std::array<float, HalfBandOversampler::maxSections>, 2>& states,
                   const float* const* input, float* const* output, int numSamples) noexcept
    {
        // Five sections give 5 - 2 = 3 direct and 2 delayed ones. The coefficients must be stored
        // in that order, direct path first, as design does.
        constexpr int direct = sections - sections / 2;
        float s[(size_t) channels][(size_t) sections];

        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < sections; ++n)
                s[c][n] = states[(size_t) c][(size_t) n];

        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float x = input[c][i];
                // Both chains filter the same input sample. The direct one gives the even output
                // and the delayed one the odd output, so the interleaving itself supplies the
                // one-sample delay between the paths.
                output[c][i << 1] = runCascade<0, direct> (x, a, s[c]);
                output[c][(i << 1) + 1] = runCascade<direct, sections> (x, a, s[c]);
            }
        }

        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < sections; ++n)
                states[(size_t) c][(size_t) n] = s[c][n];
    }

    // The reverse of upKernel: even inputs go through the direct chain, odd ones through the
    // delayed chain, and each pair yields one output.
    template <int sections, int channels>
    void downKernel (const float* a, std::array<std::array<float, HalfBandOversampler::maxSections>, 2>& states,
                     std::array<float, 2>& delays, const float* const* input, float* const* output, int numSamples) noexcept
    {
        constexpr int direct = sections - sections / 2;
        float s[(size_t) channels][(size_t) sections];
        float delay[(size_t) channels];

        for (int c = 0; c < channels; ++c)
        {
            delay[c] = delays[(size_t) c];

            for (int n = 0; n < sections; ++n)
                s[c][n] = states[(size_t) c][(size_t) n];
        }

        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float directOut = runCascade<0, direct> (input[c][i << 1], a, s[c]);
                const float delayedOut = runCascade<direct, sections> (input[c][(i << 1) + 1], a, s[c]);
                // The delayed chain's result joins one output later, so output i combines inputs
                // 2i and 2i - 1. The half restores unity gain for the sum of two all-pass paths.
                output[c][i] = (delay[c] + directOut) * 0.5f;
                delay[c] = delayedOut;
            }
        }

        for (int c = 0; c < channels; ++c)
        {
            // The last odd result belongs to the next block's first output, so dropping it would
            // leave a discontinuity at each block boundary.
            delays[(size_t) c] = delay[c];

            for (int n = 0; n < sections; ++n)
                states[(size_t) c][(size_t) n] = s[c][n];
        }
    }

    /** Calls `kernel` with the section count as a constant (1 to the most sections). */
    template <typename Kernel>
    void withSections (int sections, Kernel&& kernel) noexcept
    {
        // The fold compares the run-time count with 1 to maxSections and calls the kernel for the
        // one that matches, passing a type whose value can serve as a template argument. A count
        // outside that range calls nothing.
        [&]<int... counts> (std::integer_sequence<int, counts...>)
        {
            ((sections == counts + 1 ? kernel (std::integral_constant<int, counts + 1> {}) : void()), ...);
        }
        (std::make_integer_sequence<int, HalfBandOversampler::maxSections> {});
    }
}

HalfBandOversampler::HalfBandOversampler()
{
    for (int n = 0; n < numStages; ++n)
    {
        // The first doubling works closest to the audio band and gets half the transition width.
        // Going up, stage 0 is designed with 0.05 and -90 dB, stage 1 with 0.10 and -80 dB.
        const float widthScale = n == 0 ? 0.5f : 1.0f;
        design (stages[(size_t) n].up, transitionUp * widthScale, stopbandUp + stopbandStep * (float) n);
        design (stages[(size_t) n].down, transitionDown * widthScale, stopbandDown + stopbandStep * (float) n);
    }

    // The latency of the design, as the framework works it out from the filters' phase.
    juce::dsp::Oversampling<float> reference ((size_t) maxChannels, (size_t) numStages,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    // The reference object serves only to compute this figure and is discarded when the
    // constructor ends.
    latency = reference.getLatencyInSamples();
}

void HalfBandOversampler::design (Direction& direction, float transitionWidth, float stopbandDb)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> coefficients;

    // Element 0 of a first-order all-pass is its coefficient a, the one number runCascade needs
    // per section.
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

    // Starts at 1 because the delayed path's first entry is the plain one-sample delay, which the
    // kernels already provide through interleaving or the delay variable.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    jassert (! coefficients.empty() && coefficients.size() <= (size_t) maxSections);
    // The cap keeps the copy below inside the fixed array in builds where the assertion is
    // compiled out.
    direction.sections = (int) std::min (coefficients.size(), (size_t) maxSections);

    for (int i = 0; i < direction.sections; ++i)
        direction.coefficients[(size_t) i] = coefficients[(size_t) i];
}

void HalfBandOversampler::prepare (int maximumBlockSize)
{
    int length = std::max (1, maximumBlockSize);

    for (auto& stage : stages)
    {
        // Each stage holds its own doubled output: for blocks of 512, stage 0 gets 1024 samples
        // and stage 1 gets 2048.
        length *= 2;

        for (auto& b : stage.buffer)
            b.assign ((size_t) length, 0.0f);
    }

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto* direction : { &stage.up, &stage.down })
            for (auto& s : direction->states)
                s.fill (0.0f);

        stage.delayDown.fill (0.0f);

        for (auto& b : stage.buffer)
            std::fill (b.begin(), b.end(), 0.0f);
    }
}

void HalfBandOversampler::processUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    // With one channel input[1] is not read, as the caller's array may hold a single pointer. The
    // mono kernel then uses entry 0 only.
    const float* source[maxChannels] = { input[0], numChannels > 1 ? input[1] : input[0] };

    for (auto& stage : stages)
    {
        float* target[maxChannels] = { stage.buffer[0].data(), stage.buffer[1].data() };
        auto& d = stage.up;

        withSections (d.sections, [&] (auto sections) {
            if (numChannels > 1)
                upKernel<sections, 2> (d.coefficients.data(), d.states, source, target, numSamples);
            else
                upKernel<sections, 1> (d.coefficients.data(), d.states, source, target, numSamples);
        });

        // Done once per block, outside the sample loop, so that decaying states do not linger as
        // very small, slow numbers.
        for (auto& s : d.states)
            for (auto& v : s)
                snapToZero (v);

        // This stage's output is the next one's input, at twice the length.
        source[0] = target[0];
        source[1] = target[1];
        numSamples *= 2;
    }
}

void HalfBandOversampler::processDown (float* const* output, int numChannels, int numSamples) noexcept
{
    for (int n = numStages - 1; n >= 0; --n)
    {
        auto& stage = stages[(size_t) n];
        // For 256 base samples, stage 1 writes 512 from its 1024, then stage 0 writes 256 from
        // those 512.
        const int length = numSamples << n; // this stage's output length
        const float* source[maxChannels] = { stage.buffer[0].data(), stage.buffer[1].data() };
        float* target[maxChannels] = { output[0], numChannels > 1 ? output[1] : output[0] };

        if (n > 0)
        {
            // Overwrites what processUp left in the lower stage's buffer, which is no longer
            // needed once the upper stage has been filled.
            target[0] = stages[(size_t) n - 1].buffer[0].data();
            target[1] = stages[(size_t) n - 1].buffer[1].data();
        }

        auto& d = stage.down;

        withSections (d.sections, [&] (auto sections) {
            if (numChannels > 1)
                downKernel<sections, 2> (d.coefficients.data(), d.states, stage.delayDown, source, target, length);
            else
                downKernel<sections, 1> (d.coefficients.data(), d.states, stage.delayDown, source, target, length);
        });

        for (auto& s : d.states)
            for (auto& v : s)
                snapToZero (v);
    }
}
