/*
 * Blends each channel with a low-passed, slightly delayed and quieter version of itself. process()
 * cuts the block at MIDI messages and into short pieces while the pedal ramps; for each piece it
 * moves the ramp, derives one amount from parameter and pedal, and lets colour() apply it. The
 * ramp, filter states and delay rings carry over between pieces and blocks, so prepare() must come
 * first.
 */
#include "render/UnaCordaFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float bankShare = 0.35f;    // with the una corda recordings sounding
    constexpr float bankThreshold = 0.5f; // the synthesiser picks those recordings from here
    constexpr double topHz = 6500.0, spanHz = 4500.0, lowestHz = 800.0;
    constexpr float damping = 1.4144272f;
    constexpr double delaySecondsPerAmount = 0.0005;
    constexpr float doublingGain = 0.22f;
}

void UnaCordaFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // 960 samples at 48 kHz. At least 1, because takeSoftPedal() divides by it.
    rampSamples = std::max (1, (int) std::lround (sampleRate * rampSeconds));
    current = target = step = 0.0f;
    remaining = 0;

    for (auto& filter : lowPass)
        filter.clear();

    for (auto& ring : rings)
        ring.fill (0.0f);

    ringIndex.fill (0);
}

void UnaCordaFilter::takeSoftPedal (const juce::MidiMessageMetadata& event) noexcept
{
    const auto* bytes = event.data;

    // The length is tested first so that no byte beyond a short message is read. Masking with 0xf0
    // drops the channel, leaving 0xb0 for a controller message.
    if (event.numBytes < 3 || (bytes[0] & 0xf0) != 0xb0 || bytes[1] != softPedalController)
        return;

    const float value = (float) bytes[2] / 127.0f;

    // Compared with the target, not the current value, so a repeated message does not restart a
    // running ramp.
    if (juce::approximatelyEqual (value, target))
        return;

    target = value;
    remaining = rampSamples;
    // The slope starts from wherever the ramp stands, so a message in mid-ramp causes no jump:
    // from 0.5 to 0 over 960 samples is about -0.00052 per sample.
    step = (target - current) / (float) rampSamples;
}

void UnaCordaFilter::advancePedal (int numSamples) noexcept
{
    if (remaining <= 0)
        return;

    const int taken = std::min (numSamples, remaining);
    current += step * (float) taken;
    remaining -= taken;

    // Landing on the target itself removes the rounding error summed up along the ramp.
    if (remaining == 0)
        current = target;
}

float UnaCordaFilter::amountFor (float unaCorda, float smoothedPedal, const ColourInputs& inputs) noexcept
{
    float u = std::max (unaCorda, smoothedPedal);

    // The test uses the values in the inputs, not the ramped pedal. A full amount of 1 becomes
    // 0.35 here.
    if (inputs.unaCordaBankLoaded && std::max (inputs.softPedal, inputs.unaCorda) >= bankThreshold)
        u *= bankShare;

    return u;
}

double UnaCordaFilter::cornerFor (float u) const noexcept
{
    // An amount of 0.5 gives 4250 Hz and 1 gives 2000 Hz, unless the sample rate sets a lower
    // limit.
    return std::max (lowestHz, std::min (topHz - spanHz * u, TptFilter::maxCornerRatio * sampleRate));
}

int UnaCordaFilter::delayFor (float u) const noexcept
{
    // A full amount at 48 kHz gives 24 samples. At 192 kHz it would be 96, so the ring's length
    // holds it at 63.
    return std::clamp ((int) (u * sampleRate * delaySecondsPerAmount), 0, ringLength - 1);
}

void UnaCordaFilter::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float unaCorda,
                              const ColourInputs& inputs) noexcept
{
    // The block runs in pieces: one up to each message, and short ones while the pedal moves,
    // each coloured at the pedal's value at its end.
    const int numSamples = buffer.getNumSamples();
    auto event = midi.cbegin();
    int start = 0;

    do
    {
        // Taking every message due by now leaves the next one later than start, so each piece has
        // at least one sample and the loop moves on.
        for (; event != midi.cend() && (*event).samplePosition <= start; ++event)
            takeSoftPedal (*event);

        int end = event != midi.cend() ? std::min (numSamples, (*event).samplePosition) : numSamples;

        if (remaining > 0)
            end = std::min (end, start + rampChunk);

        advancePedal (end - start);
        colour (buffer, start, end - start, amountFor (unaCorda, current, inputs));
        start = end;
    } while (start < numSamples);

    // Messages placed at or past the block's end still set the pedal for the next block.
    for (; event != midi.cend(); ++event)
        takeSoftPedal (*event);
}

void UnaCordaFilter::colour (juce::AudioBuffer<float>& buffer, int start, int numSamples, float u) noexcept
{
    // Written as a negation so that a NaN amount is turned away too.
    if (! (u > minimumAmount) || numSamples <= 0)
        return;

    TptFilter::Coefficients coefficients;
    coefficients.set (cornerFor (u), sampleRate, damping);
    const int delay = delayFor (u);
    const float doubling = doublingGain * u;
    const float level = 1.0f - 0.3f * u;

    // The filters work on copies, which stay in registers beside the samples; a stereo pair's
    // two recursions run side by side.
    const int channels = std::min (buffer.getNumChannels(), numChannels);
    auto filters = lowPass;
    float* data[numChannels] {};

    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c, start);

    const auto colourOne = [&] (int c, int index, float x) {
        const float l = filters[(size_t) c].lowPass (x, coefficients);
        auto& ring = rings[(size_t) c];
        // Stored before the read, so a delay of 0 returns x itself. The mask wraps negative
        // positions (5 - 24 = -19 becomes 45), which needs a power-of-two ring length.
        ring[(size_t) index] = x;
        const float q = ring[(size_t) ((index - delay) & (ringLength - 1))];
        // For a slow signal, where l and q equal x, a full amount gives (1.22 * 0.667 + 0.1) *
        // 0.7, about 0.64 of the input.
        const float y = ((doubling * q + l) * 0.6666667f + x * 0.3f * 0.33333334f) * level;
        return x + (y - x) * u;
    };

    // A mono block moves only the first ring, after which the channels need separate indices.
    if (channels == numChannels && ringIndex[0] == ringIndex[1])
    {
        int index = ringIndex[0];

        for (int s = 0; s < numSamples; ++s)
        {
            data[0][s] = colourOne (0, index, data[0][s]);
            data[1][s] = colourOne (1, index, data[1][s]);
            index = (index + 1) & (ringLength - 1);
        }

        ringIndex[0] = ringIndex[1] = index;
    }
    else
    {
        for (int c = 0; c < channels; ++c)
        {
            int index = ringIndex[(size_t) c];

            for (int s = 0; s < numSamples; ++s)
            {
                data[c][s] = colourOne (c, index, data[c][s]);
                index = (index + 1) & (ringLength - 1);
            }

            ringIndex[(size_t) c] = index;
        }
    }

    // Without this the next piece would filter on from outdated states.
    lowPass = filters;
}
