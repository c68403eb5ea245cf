/*
 * Colours up to two channels in place: three shelves in series tilt the spectrum, then a second,
 * duller copy of the signal is mixed in as far as the lid's fade has come. process() redesigns a
 * section group only when its parameter differs from the cached one, runs the shelves over the
 * whole block and hands the lid to processLid() in chunks. Filter states, fades and levels live in
 * each Channel and carry over from block to block. prepare() must run first, since the rate, the
 * fade step and the cache reset come from it.
 */
#include "render/ToneLidFilter.h"

#include "render/TptFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float toneRangeDb = 12.0f; // "tone" 0..1 spans -6..+6 dB
    constexpr float flatTone = 0.01f;    // a tilt below this (dB) is none
    constexpr float silentMix = 0.0001f;
    constexpr float flatGainDb = 0.01f; // a lid filter below this (dB) is a pass-through
    constexpr double toneLowHz = 500.0, toneHighHz = 2000.0, toneTopHz = 8000.0;
    constexpr double lidLowShelfHz = 250.0;
    constexpr double peak1100Hz = 1100.0, peak1100Q = 3.0; // alpha = sin(w0) / 6
    constexpr double peak3400Hz = 3400.0, peak3400Q = 4.0; // alpha = sin(w0) / 8
    constexpr double fadeSeconds = 0.015;
}

// clang-format off
const std::array<ToneLidFilter::LidDesign, ToneLidFilter::numLidPositions> ToneLidFilter::lidDesigns { {
    { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 1.0f },                            // "Open"
    { 0.15f * -3.5f * 0.4f, 0.0f, 2500.0f, -5.0f, 0.0f, 10000.0f, 0.75f },       // "Half"
    { -3.5f, -2.0f, 2000.0f, -12.0f, 1.5f, 5500.0f, 0.562f } } };                // "Closed"
// clang-format on

void ToneLidFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // Both values lie outside what process() can look up (tone 0..1, lid 0..2), so the first block
    // that gets past the early return designs everything at the new rate.
    cachedTone = -1.0f;
    cachedLid = -1;
    // One-pole step for a 15 ms time constant: at 48 kHz that is 720 samples, so c15 is about
    // 0.0014 and a fade has covered 63 % of its way after 720 samples.
    c15 = (float) (1.0 - std::exp (-1.0 / (fadeSeconds * sampleRate)));

    for (auto& channel : channels)
    {
        for (auto* filter : { &channel.low, &channel.high, &channel.top, &channel.peak1100, &channel.peak3400,
                              &channel.lidShelf, &channel.lowShelf })
        {
            // The design calls pass only gain, corner and Q, so each filter needs the rate
            // beforehand.
            filter->designRate = sampleRate;
            filter->makePassThrough();
            filter->reset();
        }

        channel.lowPassState = channel.level = channel.lidMix = 0.0f;
    }
}

void ToneLidFilter::designTone (float t) noexcept
{
    // Keeps corners below the Nyquist frequency. At 44.1 kHz the limit is 19845 Hz and changes
    // nothing; at 16 kHz it is 7200 Hz and pulls the 8 kHz shelf down.
    const double top = TptFilter::maxCornerRatio * sampleRate;

    for (auto& channel : channels)
    {
        if (std::abs (t) < flatTone)
        {
            channel.low.makePassThrough();
            channel.high.makePassThrough();
            channel.top.makePassThrough();
            continue;
        }

        channel.low.setLowShelf (-t, std::min (toneLowHz, top));
        channel.high.setHighShelf (t, std::min (toneHighHz, top));

        // Only a bright tilt is taken back above 8 kHz; a dark one keeps its cut up to the top.
        if (t > flatTone)
            channel.top.setHighShelf (-t, std::min (toneTopHz, top));
        else
            channel.top.makePassThrough();
    }
}

void ToneLidFilter::designLid (int lid) noexcept
{
    const auto& d = lidDesigns[(size_t) lid];
    const double top = TptFilter::maxCornerRatio * sampleRate;
    auto flat = [] (float db) { return std::abs (db) < flatGainDb; };

    // Both branches write the filter, because it may still hold the previous lid's design: from
    // "Closed" to "Half" the 3400 Hz peak and the low shelf go to 0 dB and must become
    // pass-throughs again.
    for (auto& channel : channels)
    {
        if (flat (d.peak1100Db))
            channel.peak1100.makePassThrough();
        else
            channel.peak1100.setPeak (d.peak1100Db, std::min (peak1100Hz, top), peak1100Q);

        if (flat (d.peak3400Db))
            channel.peak3400.makePassThrough();
        else
            channel.peak3400.setPeak (d.peak3400Db, std::min (peak3400Hz, top), peak3400Q);

        if (flat (d.highShelfDb))
            channel.lidShelf.makePassThrough();
        else
            channel.lidShelf.setHighShelf (d.highShelfDb, std::min ((double) d.highShelfHz, top));

        if (flat (d.lowShelfDb))
            channel.lowShelf.makePassThrough();
        else
            channel.lowShelf.setLowShelf (d.lowShelfDb, std::min (lidLowShelfHz, top));
    }

    // The one-pole low-pass needs no corner limit, as this coefficient cannot exceed 1. "Closed"
    // at 48 kHz gives 1 - exp(-0.72), about 0.51.
    lowPassCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * d.lowPassHz / sampleRate));
    lidLevel = d.level;
}

void ToneLidFilter::process (juce::AudioBuffer<float>& buffer, float tone, float lidPosition) noexcept
{
    // A tone of 0.75 gives t = +3 dB: 3 dB less below 500 Hz, 3 dB more above 2 kHz, and 3 dB off
    // again above 8 kHz. 0.5 gives 0 and leaves the sound alone.
    const float t = (tone - 0.5f) * toneRangeDb;
    const int lid = std::clamp ((int) lidPosition, 0, numLidPositions - 1);
    const int numChannelsHere = std::min (buffer.getNumChannels(), numChannels);

    // The buffer may stay untouched only once both channels' fades have run out; leaving earlier
    // would cut a lid that is still fading.
    if (lid == 0 && std::abs (t) < flatTone && channels[0].lidMix < silentMix && channels[1].lidMix < silentMix)
    {
        for (auto& channel : channels)
        {
            // The shelves stand still while the tilt is flat, so their memory is cleared lest old
            // signal ring into the next tilt.
            channel.low.reset();
            channel.high.reset();
            channel.top.reset();
        }

        return;
    }

    if (tone != cachedTone)
    {
        cachedTone = tone;
        designTone (t);
    }

    if (lid != cachedLid)
    {
        cachedLid = lid;
        designLid (lid);
    }

    const int numSamples = buffer.getNumSamples();
    float* const* data = buffer.getArrayOfWritePointers();

    // The tone shelves do not depend on the lid: run each over the whole block, a stereo pair's
    // two recursions side by side.
    if (numChannelsHere == numChannels)
    {
        for (auto section : { &Channel::low, &Channel::high, &Channel::top })
            VoiceBiquad::processPair (channels[0].*section, data[0], channels[1].*section, data[1], numSamples);
    }
    else
    {
        for (int c = 0; c < numChannelsHere; ++c)
            for (auto section : { &Channel::low, &Channel::high, &Channel::top })
                (channels[(size_t) c].*section).processBlock (data[c], numSamples);
    }

    // Two channels whose fades stand alike fade alike for good: they go through the lid together.
    const int group = numChannelsHere == numChannels && channels[0].lidMix == channels[1].lidMix ? 2 : 1;

    // A pair is done in one pass from channel 0, otherwise each channel has its own. Chunks never
    // exceed lidChunk, the size of processLid()'s local arrays.
    for (int first = 0; first < numChannelsHere; first += group)
        for (int start = 0; start < numSamples; start += lidChunk)
            processLid (first, group, data, start, std::min (lidChunk, numSamples - start), lid != 0);
}

void ToneLidFilter::processLid (int first, int count, float* const* data, int start, int n, bool lidDown) noexcept
{
    // The fade first: the lid's filters and level run only where it is audible, which is one
    // stretch or a few of the chunk.
    const float target = lidDown ? 1.0f : 0.0f;
    float mixes[lidChunk];
    float mix = channels[(size_t) first].lidMix;

    for (int i = 0; i < n; ++i)
    {
        mix += (target - mix) * c15;
        // A decay alone would take very long to reach zero, and the stretches below are found by
        // comparing with exactly 0. From 1 the fade-out gets here after about 9.2 time constants,
        // some 138 ms.
        mix = mix < silentMix ? 0.0f : mix;
        mixes[i] = mix;
    }

    // A pair gets the same value, so its fades stay equal and the next block can pair the channels
    // again.
    for (int c = first; c < first + count; ++c)
        channels[(size_t) c].lidMix = mix;

    for (int from = 0; from < n;)
    {
        if (mixes[from] == 0.0f)
        {
            ++from;
            continue;
        }

        int to = from;

        while (to < n && mixes[to] != 0.0f)
            ++to;

        const int length = to - from;
        float wet[numChannels][lidChunk];

        // The lid filters work on a copy because the mix below still needs the tone-shaped input.
        for (int c = 0; c < count; ++c)
            std::copy_n (data[first + c] + start + from, length, wet[c]);

        for (auto section : { &Channel::peak1100, &Channel::peak3400, &Channel::lidShelf, &Channel::lowShelf })
        {
            // A count of 2 comes only with first = 0, hence the fixed channel indices.
            if (count == 2)
                VoiceBiquad::processPair (channels[0].*section, wet[0], channels[1].*section, wet[1], length);
            else
                (channels[(size_t) first].*section).processBlock (wet[0], length);
        }

        for (int c = 0; c < count; ++c)
        {
            auto& ch = channels[(size_t) (first + c)];
            float* out = data[first + c] + start + from;
            float level = ch.level, s = ch.lowPassState;

            for (int i = 0; i < length; ++i)
            {
                const float y = out[i];
                s += (wet[c][i] - s) * lowPassCoefficient;
                // The level glides at the fade's pace, so a move from "Half" to "Closed" (0.75 to
                // 0.562) makes no step although the mix stays near 1.
                level += (lidLevel - level) * c15;
                // Crossfade from y to the lid sound: with y = 0.5, s = 0.4, level 0.562 and a mix
                // of 0.5 the result is 0.5 + 0.5 (0.2248 - 0.5) = 0.3624.
                out[i] = y + mixes[from + i] * (level * s - y);
            }

            ch.level = level;
            ch.lowPassState = s;
        }

        from = to;
    }
}
