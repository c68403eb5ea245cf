/*
 * Blends a dry signal with either a presence-boosted copy or a delayed, reflected and darkened
 * one, depending on a position. process turns the position into three weights, lets switchSide
 * choose the one filter that runs, and cuts the block into chunks. For each chunk processChunk
 * works on copies, has reflect build the far signal, filters, and mixes back into the buffer.
 * prepare must come first, as it sizes the rings and derives the taps and the chunk limit from the
 * sample rate.
 */
#include "render/MicPositionFilter.h"

#include "render/TptFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double presenceHz = 3000.0;
    constexpr double presenceA = 1.122; // about +2 dB
    constexpr double presenceQ = 1.0;   // alpha = sin(w0) / 2
    constexpr double distanceHz = 6000.0;
    constexpr double distanceDb = -3.0;
    constexpr double preDelaySeconds = 0.008;
    constexpr double reflectionSeconds = 0.05;
    constexpr float silentWeight = 0.0001f; // a weight below this switches its filter off
    constexpr float dryAtMiddle = 0.85f;
    constexpr float directGain = 0.3f; // the pre-delayed signal itself

    // Reflection taps (ms) and their weights.
    constexpr std::array<float, MicPositionFilter::numTaps> tapMs { 11.3f, 18.7f, 24.1f, 33.4f, 39.8f, 47.2f };
    // Matched to tapMs by index; together the taps add up to 0.52 beside the direct 0.3.
    constexpr std::array<float, MicPositionFilter::numTaps> tapGains { 0.15f, 0.12f, 0.09f, 0.07f, 0.05f, 0.04f };
}

float MicPositionFilter::getTapGain (int index) noexcept
{
    return tapGains[(size_t) index];
}

void MicPositionFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 48000 the pre-delay is 384 samples and the reflection ring 2400.
    const int preLength = std::max (0, (int) (sampleRate * preDelaySeconds));
    const int reflectionLength = std::max (0, (int) (sampleRate * reflectionSeconds));
    const double topCorner = TptFilter::maxCornerRatio * sampleRate;

    for (auto& channel : channels)
    {
        channel.presence.designRate = channel.distance.designRate = sampleRate;
        channel.presence.setPeak (40.0 * std::log10 (presenceA), std::min (presenceHz, topCorner), presenceQ);
        channel.distance.setHighShelf (distanceDb, std::min (distanceHz, topCorner));
        channel.presence.reset();
        channel.distance.reset();
        channel.preDelay.assign ((size_t) preLength, 0.0f);
        channel.reflections.assign ((size_t) reflectionLength, 0.0f);
        channel.preIndex = channel.reflectionIndex = 0;
    }

    const float rate = (float) sampleRate;

    // Keeping each tap below the ring's length means one added ring length is enough to bring a
    // negative read index back into range.
    for (size_t i = 0; i < taps.size(); ++i)
        taps[i] = std::clamp ((int) (rate * tapMs[i] * 0.001f), 0, std::max (0, reflectionLength - 1));

    // At 8000 the ring has 400 samples and the longest tap is 377, so chunks shrink to 23 samples.
    // At 48000 the difference is 135 and the limit stays at 64, the size of the stack buffers in
    // processChunk.
    chunkLimit = std::clamp (reflectionLength - *std::max_element (taps.begin(), taps.end()), 1, chunkLength);

    nearActive = farActive = false;
}

void MicPositionFilter::process (juce::AudioBuffer<float>& buffer, float position) noexcept
{
    // Written as a negated comparison so that a NaN position also leaves the buffer untouched.
    // With both flags cleared, the next side to switch in resets its filter.
    if (! (position >= minimumPosition))
    {
        nearActive = farActive = false;
        return;
    }

    float nearWeight = 0.0f, closeWeight = 0.0f, farWeight = 0.0f;

    // nearWeight scales the dry signal, not the presence filter, which takes closeWeight. Position
    // 0.25 gives 0.5 dry and 0.5 presence; 0.75 gives 0.5 dry and 0.5 far; at 0.5 the dry signal
    // has the full weight and both filters are off.
    if (position <= 0.5f)
    {
        nearWeight = 2.0f * position;
        closeWeight = 1.0f - nearWeight;
        switchSide (true, closeWeight);
    }
    else
    {
        farWeight = (position - 0.5f) * 2.0f;
        nearWeight = 1.0f - farWeight;
        switchSide (false, farWeight);
    }

    const int numSamples = buffer.getNumSamples();
    const int numChannelsHere = std::min (buffer.getNumChannels(), numChannels);
    float* const* data = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += chunkLimit)
        processChunk (data, numChannelsHere, start, std::min (chunkLimit, numSamples - start), nearWeight, closeWeight, farWeight);
}

void MicPositionFilter::switchSide (bool nearSide, float weight) noexcept
{
    if (weight < silentWeight)
    {
        nearActive = farActive = false;
        return;
    }

    // A filter that switches in starts from silence.
    if (! (nearSide ? nearActive : farActive))
        for (auto& channel : channels)
            (nearSide ? channel.presence : channel.distance).reset();

    // At most one side is active, so crossing the middle turns the other off and its filter is
    // reset when it returns.
    nearActive = nearSide;
    farActive = ! nearSide;
}

void MicPositionFilter::reflect (Channel& channel, const float* x, int n, float* far) noexcept
{
    // The pre-delay and the reflection ring, then the taps: the far signal of one channel.
    std::fill_n (far, n, 0.0f);
    const int preLength = (int) channel.preDelay.size();

    // Leaves silence in far and avoids indexing empty rings. The reflection ring is the longer of
    // the two, so it cannot be empty when the pre-delay is not.
    if (preLength == 0)
        return;

    const int reflectionLength = (int) channel.reflections.size();
    float* pre = channel.preDelay.data();
    float* reflections = channel.reflections.data();
    const int firstWrite = channel.reflectionIndex;

    for (int s = 0; s < n; ++s)
    {
        // Reading the slot before overwriting it makes the delay exactly preLength samples.
        const float d = pre[channel.preIndex];
        pre[channel.preIndex] = x[s];

        if (++channel.preIndex == preLength)
            channel.preIndex = 0;

        reflections[channel.reflectionIndex] = d;
        far[s] = directGain * d;

        if (++channel.reflectionIndex == reflectionLength)
            channel.reflectionIndex = 0;
    }

    // The rings are fed even while the far side is off, so the taps have recent signal to read as
    // soon as it switches in.
    if (! farActive)
    {
        std::fill_n (far, n, 0.0f);
        return;
    }

    // A chunk is never longer than the ring's length less the longest tap, so no write of
    // this chunk lands where a tap of an earlier sample of it reads.
    for (size_t t = 0; t < taps.size(); ++t)
    {
        // Sample s of the chunk reads slot firstWrite + s - tap. With 2400 slots, a first write at
        // 100 and a tap of 2265, k goes from -2165 to 235.
        int k = firstWrite - taps[t];
        k = k < 0 ? k + reflectionLength : k;
        const float gain = tapGains[t];

        for (int s = 0; s < n;)
        {
            // Splits the read at the ring's end to keep the inner loop free of a wrap test: from
            // slot 2380 of 2400, a chunk of 64 reads 20 samples, then 44 from slot 0.
            const int run = std::min (n - s, reflectionLength - k);

            for (int i = 0; i < run; ++i)
                far[s + i] += gain * reflections[k + i];

            s += run;
            k = 0;
        }
    }
}

void MicPositionFilter::processChunk (float* const* data, int numChannelsHere, int start, int n, float nearWeight,
                                      float closeWeight, float farWeight) noexcept
{
    // Each step over the whole chunk: the pre-delay and the reflection ring, the taps, then the
    // filters (a stereo pair's two recursions side by side), then the mix.
    float near[numChannels][chunkLength], far[numChannels][chunkLength];

    for (int c = 0; c < numChannelsHere; ++c)
    {
        const float* x = data[c] + start;
        std::copy_n (x, n, near[c]);
        reflect (channels[(size_t) c], x, n, far[c]);
    }

    const bool delayed = ! channels[0].preDelay.empty();

    if (numChannelsHere == numChannels)
    {
        if (nearActive)
            VoiceBiquad::processPair (channels[0].presence, near[0], channels[1].presence, near[1], n);

        if (farActive && delayed)
            VoiceBiquad::processPair (channels[0].distance, far[0], channels[1].distance, far[1], n);
    }
    else
    {
        for (int c = 0; c < numChannelsHere; ++c)
        {
            if (nearActive)
                channels[(size_t) c].presence.processBlock (near[c], n);

            if (farActive && delayed)
                channels[(size_t) c].distance.processBlock (far[c], n);
        }
    }

    for (int c = 0; c < numChannelsHere; ++c)
    {
        float* out = data[c] + start;

        for (int s = 0; s < n; ++s)
        {
            const float p = nearActive ? near[c][s] : 0.0f;
            // out still holds the dry input here, because the filters ran on copies. At position
            // 0.25 the result is 0.5 of the presence signal plus 0.425 of the dry one.
            out[s] = far[c][s] * farWeight + p * closeWeight + out[s] * dryAtMiddle * nearWeight;
        }
    }
}
