/*
 * Mixes the sounding texture notes into a private stereo buffer, then adds that buffer to the
 * output under one gain ramp and a high shelf. A note first claims a slot; each render call then
 * takes over a published set, moves the smoothed intensity and either mixes the slots or, when
 * nothing would be heard, only moves them on. Both routes update the same slot positions,
 * envelopes and previousGain, so a sound returns where it would have been. prepare comes before
 * the first render, because it sizes the mix.
 */
#include "render/TexturePlayer.h"
#include "render/VectorLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double fallbackRate = 48000.0;
    constexpr int minMixLength = 16;
    // Serves two tests: the smoothed gain below which nothing is mixed, and the envelope below
    // which a released slot goes idle. Both are -100 dB.
    constexpr float silentLevel = 1e-5f;
    constexpr float levelScale = 0.35f;       // textureLevel² × this
    constexpr double smoothingSeconds = 0.12; // intensity smoothing, per block
    constexpr float maxBrightnessDb = 4.0f;   // at full intensity
    constexpr double brightnessCornerHz = 900.0;
    constexpr float minBrightnessDb = -100.0f;
    constexpr float brightnessThreshold = 0.0001f;
    constexpr double minAttackSeconds = 0.05, attackTimeConstants = 3.0;
    constexpr double minReleaseSeconds = 0.1, releaseTimeConstants = 6.9078; // -60 dB
    constexpr float baseVelocityGain = 0.35f, velocityGainRange = 0.65f;
    constexpr int minZoneFrames = 8;

    // A slot's reads are found sample after sample in stretches of this many, then interpolated
    // four samples at a time.
    constexpr int stretchLength = 64;

    /** 4-point Catmull-Rom interpolation between f1 and f2 at fraction t (lane by lane alike). */
    template <typename Float>
    VELMO_LANE_INLINE Float catmullRom (Float e, Float f, Float g, Float h, Float t) noexcept
    {
        // The cubic gives f at t = 0 and g at t = 1, with slopes (g - e) / 2 and (h - f) / 2
        // there, so neighbouring segments join without a kink.
        return (((h - e) * 0.5f + (f - g) * 1.5f) * t + (-0.5f * h + 2.0f * g - 2.5f * f + e)) * t * t
               + (g - e) * 0.5f * t + f;
    }

    inline float readZone (const float* data, int length, int i, float t) noexcept
    {
        // The outer neighbours are clamped, which repeats the edge frame. Frames i and i + 1 are
        // read as they are, so i has to lie from 0 to length - 2.
        return catmullRom (data[juce::jmax (1, i) - 1], data[i], data[i + 1], data[juce::jmin (i + 2, length - 1)], t);
    }

    /** A stretch of one slot's reads. */
    struct Reads
    {
        // The three arrays run in parallel and start uninitialised; only the first `count` entries
        // filled by mixSlot hold values.
        std::array<int, stretchLength> wholes;
        std::array<float, stretchLength> fractions, amounts;
    };

    /** The stretch's `count` reads of a zone's two channels, interpolated and added into the mix
        at their amounts: four samples at a time where their four neighbours lie inside the zone,
        one at a time at its ends. */
    void mixReads (const float* left, const float* right, int length, const Reads& reads, int count, float* mixLeft,
                   float* mixRight) noexcept
    {
        using VectorLanes::load;
        using VectorLanes::Quad;
        using VectorLanes::store;
        const auto one = [&] (int q) {
            const float amount = reads.amounts[(size_t) q];
            const int i = reads.wholes[(size_t) q];
            const float t = reads.fractions[(size_t) q];
            mixLeft[q] += readZone (left, length, i, t) * amount;
            mixRight[q] += readZone (right, length, i, t) * amount;
        };
        int j = 0;

        for (; j + 4 <= count; j += 4)
        {
            const auto* w = reads.wholes.data() + j;
            const int lowest = std::min (std::min (w[0], w[1]), std::min (w[2], w[3]));
            const int highest = std::max (std::max (w[0], w[1]), std::max (w[2], w[3]));

            // Each load takes frames w - 1 to w + 2 without clamping. In a zone of 8 frames,
            // indices 1 to 5 qualify; a group holding 0 or 6 goes one sample at a time.
            if (lowest < 1 || highest + 2 > length - 1)
            {
                for (int q = j; q < j + 4; ++q)
                    one (q);

                continue;
            }

            const auto t = load<Quad> (reads.fractions.data() + j), amount = load<Quad> (reads.amounts.data() + j);

            for (const auto& [data, mixed] : { std::pair { left, mixLeft }, std::pair { right, mixRight } })
            {
                // Each load holds the four neighbours of one sample; the interpolation needs one
                // neighbour of all four samples per vector, hence the turn from rows to columns.
                const auto c = VectorLanes::columns (load<Quad> (data + w[0] - 1), load<Quad> (data + w[1] - 1),
                                                     load<Quad> (data + w[2] - 1), load<Quad> (data + w[3] - 1));
                store (mixed + j, load<Quad> (mixed + j) + catmullRom (c[0], c[1], c[2], c[3], t) * amount);
            }
        }

        for (; j < count; ++j)
            one (j);
    }
}

//==============================================================================
void TextureSet::buildNearestZoneMap() noexcept
{
    loaded = false;

    for (const auto& zone : zones)
        loaded = loaded || zone != nullptr;

    for (int z = 0; z < numZones; ++z)
    {
        // noZone also means "still searching" to the loop below, and it stays as the result when
        // no zone is filled.
        nearestZone[(size_t) z] = noZone;

        // Lower first at each distance, so a tie goes to the lower zone.
        for (int distance = 0; distance < numZones && nearestZone[(size_t) z] == noZone; ++distance)
        {
            // With zones 4 and 8 filled, zone 6 tries 6, then 5 and 7, then 4, and stops there. A
            // filled zone finds itself at distance 0.
            for (const int candidate : { z - distance, z + distance })
            {
                if (candidate >= 0 && candidate < numZones && zones[(size_t) candidate] != nullptr)
                {
                    nearestZone[(size_t) z] = (uint8_t) candidate;
                    break;
                }
            }
        }
    }
}

//==============================================================================
void TexturePlayer::publish (std::unique_ptr<TextureSet> set)
{
    if (set != nullptr)
        sets.publish (std::move (set));
    else
        sets.publishNone();

    changeCount.fetch_add (1);
}

void TexturePlayer::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : fallbackRate;

    const int length = juce::jmax (minMixLength, samplesPerBlock);

    if (mix.getNumChannels() != 2 || mix.getNumSamples() != length)
        mix.setSize (2, length);

    mix.clear();
    mixIsClear = true;

    // One-pole low-pass step for the shelf's corner: at 48000 Hz it is 1 - exp(-0.1178), about
    // 0.111.
    brightnessCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * brightnessCornerHz / sampleRate));
    deactivateAll();
    previousGain = smoothedGain = smoothedBrightness = 0.0f;
    lowPass = {};
}

void TexturePlayer::deactivateAll() noexcept
{
    for (auto& slot : slots)
        slot.active = false;
}

int TexturePlayer::zoneForNote (int midiNote) noexcept
{
    // Note 60 gives 37 / 3 = 12, the zone recorded at 60, and 62 gives 13, recorded at 63. Notes
    // 21 and 22 reach 0 because the division truncates; note 20 would give -1, hence the test.
    return midiNote < 21 ? 0 : juce::jmin ((midiNote - 23) / 3, TextureSet::numZones - 1);
}

//==============================================================================
int32_t TexturePlayer::startVoice (int midiNote, float velocity) noexcept
{
    const auto* set = sets.get();

    if (set == nullptr)
        return 0;

    int z = zoneForNote (midiNote);

    if (set->zones[(size_t) z] == nullptr)
    {
        z = set->nearestZone[(size_t) z];

        if (z == TextureSet::noZone)
            return 0;
    }

    const auto* zone = set->zones[(size_t) z].get();

    if (zone == nullptr || zone->length < minZoneFrames)
        return 0;

    // The first idle slot; else the quietest releasing one; else the quietest of all.
    const int usable = getSlotCount();
    Slot* slot = nullptr;

    for (int i = 0; i < usable && slot == nullptr; ++i)
        if (! slots[(size_t) i].active)
            slot = &slots[(size_t) i];

    if (slot == nullptr)
        for (int i = 0; i < usable; ++i)
            if (slots[(size_t) i].releasing && (slot == nullptr || slots[(size_t) i].envelope < slot->envelope))
                slot = &slots[(size_t) i];

    // At least one slot is usable, so this pass cannot leave `slot` null.
    if (slot == nullptr)
        for (int i = 0; i < usable; ++i)
            if (slot == nullptr || slots[(size_t) i].envelope < slot->envelope)
                slot = &slots[(size_t) i];

    randomState = randomState * 1664525u + 1013904223u;
    // The upper 24 bits of the generator's state, scaled to 0..1 with both ends included.
    const double u = (double) (randomState >> 8) / 16777215.0;
    const int loopLength = zone->length - zone->loopStart;

    // Counts in unsigned arithmetic, where overflow is defined; ids may become negative, and 0 is
    // skipped because it means that no note started.
    lastId = (int32_t) ((uint32_t) lastId + 1u);

    if (lastId == 0)
        lastId = 1;

    slot->active = true;
    slot->releasing = false;
    slot->startDelay = eventOffset;
    slot->zone = zone;
    // A random start within the loop keeps notes on the same zone from running in step. With
    // loopStart 1000 and length 9000 it falls between 1000 and 8999; mixSlot wraps the upper end
    // before reading.
    slot->position = zone->loopStart + (loopLength < 3 ? u : (loopLength - 1) * u);
    slot->transpose = (float) (midiNote - zone->note);
    // Velocity 0.5 gives 0.35 + 0.325 = 0.675; negative values count as 0 and values above 1 as 1.
    slot->gain = velocity < 0.0f ? baseVelocityGain : baseVelocityGain + velocityGainRange * juce::jmin (velocity, 1.0f);
    slot->envelope = 0.0f;
    slot->id = lastId;
    return lastId;
}

void TexturePlayer::releaseVoice (int32_t id) noexcept
{
    for (auto& slot : slots)
    {
        // A slot taken over by a newer note carries a new id, so a late release of the old note
        // cannot cut the new one.
        if (slot.active && slot.id == id)
        {
            slot.releasing = true;
            return;
        }
    }
}

void TexturePlayer::releaseAll() noexcept
{
    for (auto& slot : slots)
        if (slot.active)
            slot.releasing = true;
}

//==============================================================================
void TexturePlayer::handOver() noexcept
{
    // Slots point into the current set without owning it, so they must be idle before that set is
    // replaced.
    auto stopEverySlot = [this] { deactivateAll(); };
    sets.adoptRelease (stopEverySlot);
    sets.adopt (stopEverySlot);
}

double TexturePlayer::stepOf (const Slot& slot, float detune) const noexcept
{
    // Frames per output sample: one semitone up from a 44100 Hz zone at 48000 Hz gives 1.0595 ×
    // 0.91875, about 0.973. The slot's zone must not be null.
    return std::pow (2.0, (double) (slot.transpose + detune) / 12.0) * slot.zone->sampleRate / sampleRate;
}

void TexturePlayer::render (juce::AudioBuffer<float>& buffer, float intensity, const Controls& controls) noexcept
{
    const float level = controls.level * controls.level * levelScale;
    const int numSamples = buffer.getNumSamples();

    handOver();

    // Scaling by the block's length keeps the smoothing time the same for all block sizes: 480
    // samples at 48000 Hz give 1 - exp(-0.0833), about 0.08.
    const float c = (float) (1.0 - std::exp ((double) numSamples / (-smoothingSeconds * sampleRate)));
    smoothedGain += (intensity * intensity - smoothedGain) * c;
    smoothedBrightness += (maxBrightnessDb * intensity - smoothedBrightness) * c;

    bool anyActive = false;

    for (const auto& slot : slots)
        anyActive = anyActive || slot.active;

    if (level > 0.0f && anyActive && smoothedGain >= silentLevel)
        renderSlots (buffer, numSamples, level, controls);
    else
        advanceSlots (numSamples, level, controls);
}

void TexturePlayer::renderSlots (juce::AudioBuffer<float>& buffer, int numSamples, float level, const Controls& controls) noexcept
{
    const int n = juce::jmin (numSamples, mix.getNumSamples());

    if (n <= 0)
        return;

    if (! mixIsClear)
        mix.clear();

    mixIsClear = false;

    const float a = (float) std::exp (-attackTimeConstants / (juce::jmax (minAttackSeconds, (double) controls.attack) * sampleRate));
    // The envelope falls by 60 dB in the release time, but the slot stays taken until -100 dB:
    // from full level, a 3.5 s release holds it about 5.8 s.
    const float r = (float) std::exp (-releaseTimeConstants / (juce::jmax (minReleaseSeconds, (double) controls.release) * sampleRate));
    const float attackStep = 1.0f - a;

    // Goes through all slots, not just the usable ones, so notes above a lowered slot count finish
    // their sound.
    for (auto& slot : slots)
        if (slot.active && slot.zone != nullptr)
            mixSlot (slot, n, r, attackStep, controls.detune);

    addMix (buffer, n, level);
}

void TexturePlayer::mixSlot (Slot& slot, int n, float releaseFactor, float attackStep, float detune) noexcept
{
    float* mixLeft = mix.getWritePointer (0);
    float* mixRight = mix.getWritePointer (1);
    const auto& zone = *slot.zone;
    const int length = zone.length;
    const double wrap = (double) (length - zone.loopStart);
    const double end = (double) (length - 1);
    const float* left = zone.audio.getReadPointer (0);
    // A mono zone feeds both sides; channels after the second are not played.
    const float* right = zone.audio.getReadPointer (zone.audio.getNumChannels() > 1 ? 1 : 0);
    const double step = stepOf (slot, detune);

    // A delay longer than the block carries over: 700 with n = 512 skips the whole block and
    // leaves 188.
    const int skip = juce::jmin ((int) slot.startDelay, n);
    slot.startDelay -= skip;

    double position = slot.position;
    float envelope = slot.envelope;
    const float gain = slot.gain;

    Reads reads;

    for (int j = skip; j < n && slot.active;)
    {
        // The reads and the envelope, sample after sample; then their sound.
        const int stretch = std::min (n - j, stretchLength);
        int count = 0;

        for (; count < stretch; ++count)
        {
            // Wrapping before the read keeps i + 1 inside the zone. With loopStart 1000 and length
            // 9000, position 8999.5 becomes 999.5, where the blended tail meets the head.
            while (position >= end)
                position -= wrap;

            const int i = (int) position;

            if (slot.releasing)
            {
                envelope *= releaseFactor;

                if (envelope < silentLevel)
                {
                    // Leaves before this sample is stored, so `count` covers only audible reads;
                    // they are still mixed below, and the cleared flag ends the outer loop.
                    slot.active = false;
                    break;
                }
            }
            else
            {
                envelope += (1.0f - envelope) * attackStep;
            }

            reads.wholes[(size_t) count] = i;
            reads.fractions[(size_t) count] = (float) (position - (double) i);
            reads.amounts[(size_t) count] = envelope * gain;
            position += step;
        }

        mixReads (left, right, length, reads, count, mixLeft + j, mixRight + j);
        j += count;
    }

    slot.position = position;
    slot.envelope = envelope;
}

void TexturePlayer::addMix (juce::AudioBuffer<float>& buffer, int n, float level) noexcept
{
    // The per-sample gain ramp and the brightness shelf above 900 Hz.
    const float k = smoothedBrightness <= minBrightnessDb ? -1.0f : std::pow (10.0f, smoothedBrightness * 0.05f) - 1.0f;
    const float g = level * smoothedGain;
    const float from = previousGain;
    const int outputs = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < outputs; ++ch)
    {
        const float* source = mix.getReadPointer (ch);
        float* out = buffer.getWritePointer (ch);
        float lp = lowPass[(size_t) ch];

        for (int j = 1; j <= n; ++j)
        {
            // Counting j from 1 makes the last sample land on g, where the next block's ramp
            // begins: from 0 to 0.2 over four samples gives 0.05, 0.1, 0.15, 0.2.
            const float gainJ = from + (g - from) * (float) j / (float) n;
            float x = source[j - 1];

            if (k > brightnessThreshold)
            {
                lp += brightnessCoefficient * (x - lp);
                // Adds k times what the low-pass leaves out, so lows keep their level while highs
                // approach a gain of 1 + k: 4 dB gives k = 0.585.
                x += (x - lp) * k;
            }

            out[j - 1] += gainJ * x;
        }

        // A NaN or infinity kept here would feed back into every later block.
        lowPass[(size_t) ch] = std::isfinite (lp) ? lp : 0.0f;
    }

    // Stored after the loop because both channels ramp from the same old value.
    previousGain = g;
}

void TexturePlayer::advanceSlots (int numSamples, float level, const Controls& controls) noexcept
{
    const double blockSamples = (double) numSamples;
    // -1 marks "not computed yet"; the real factors are never negative.
    float releaseFactor = -1.0f, attackStep = -1.0f; // computed once, when a slot needs them

    for (auto& slot : slots)
    {
        if (! slot.active || slot.zone == nullptr)
            continue;

        if (slot.releasing)
        {
            if (releaseFactor < 0.0f)
                releaseFactor = (float) std::exp (-releaseTimeConstants * blockSamples
                                                  / (juce::jmax (minReleaseSeconds, (double) controls.release) * sampleRate));

            // One multiplication by the whole block's decay equals mixSlot's per-sample factor
            // applied numSamples times.
            slot.envelope *= releaseFactor;

            if (slot.envelope < silentLevel)
            {
                slot.active = false;
                continue;
            }
        }
        else
        {
            // clang-format off
            if (attackStep < 0.0f)
                attackStep = (float) (1.0 - std::exp (-attackTimeConstants * blockSamples
                                                      / (juce::jmax (minAttackSeconds, (double) controls.attack) * sampleRate)));
            // clang-format on

            slot.envelope += (1.0f - slot.envelope) * attackStep;
        }

        const auto& zone = *slot.zone;
        const double wrap = (double) (zone.length - zone.loopStart);
        slot.position += stepOf (slot, controls.detune) * blockSamples;

        // A whole block can pass the loop's end several times, hence a loop; without a positive
        // wrap it would never finish.
        if (wrap > 0.0)
            while (slot.position >= (double) (zone.length - 1))
                slot.position -= wrap;
    }

    // Keeps the ramp's start current, so the next mixed block does not begin from an outdated
    // gain.
    previousGain = level * smoothedGain;
}
