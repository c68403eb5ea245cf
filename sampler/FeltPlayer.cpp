/*
 * Layers felt samples under piano notes. Starting a layer picks the two velocity bands around the
 * note's velocity, takes the next sample of each by round robin, and fills a slot with its gain,
 * pitch step and tone; rendering adds the slots to the output, and a release makes their gain
 * decay. The round-robin counters and the random state are shared by all notes, so the order of
 * calls shapes the sound. The output rate must be set before notes start, as fades and filters are
 * computed from it.
 */
#include "sampler/FeltPlayer.h"
#include "sampler/PlayerSlots.h"

#include <cmath>
#include <numbers>

// The two outputs are written only when a list is found; on null the caller's values stay as they
// were.
const std::vector<FeltSample>* pickFeltBand (const FeltSampleSet* set, int band, int& outRegister, int& outBand) noexcept
{
    if (set == nullptr)
        return nullptr;

    band = juce::jlimit (0, FeltSampleSet::numBands - 1, band);

    // The mid register is preferred for every note: it is the one the layer's level comes from.
    for (const auto reg : { SampleRegister::mid, SampleRegister::low, SampleRegister::high })
    {
        const auto& bands = set->lists[(size_t) reg];

        auto tryBand = [&] (int b) -> const std::vector<FeltSample>* {
            if (bands[(size_t) b].empty())
                return nullptr;

            outRegister = (int) reg;
            outBand = b;
            return &bands[(size_t) b];
        };

        // Softer bands are tried nearest first: for band 2 the order is 2, 1, 0, 3, 4.
        for (int b = band; b >= 0; --b)
            if (auto* list = tryBand (b))
                return list;

        for (int b = band + 1; b < FeltSampleSet::numBands; ++b)
            if (auto* list = tryBand (b))
                return list;
    }

    return nullptr;
}

void FeltPlayer::prepare (double newSampleRate)
{
    prepareSlots (rateOrFallback (newSampleRate));
}

int FeltPlayer::nextIndex (int reg, int band, int listSize) noexcept
{
    if (listSize <= 0)
        return 0;

    const int list = juce::jlimit (0, FeltSampleSet::numRegisters - 1, reg) * FeltSampleSet::numBands
                     + juce::jlimit (0, FeltSampleSet::numBands - 1, band);

    // The counter advances before use, so a fresh list of three plays 1, 2, 0. Taking the modulo
    // last keeps the index in range even if a new set has a shorter list.
    const int index = (listCounters[(size_t) list] + 1) % listSize;
    listCounters[(size_t) list] = (uint8_t) index;
    return index;
}

uint32_t FeltPlayer::nextRandom() noexcept
{
    // Unsigned overflow wraps, which this generator relies on. Its lowest bits repeat quickly, so
    // callers shift them away.
    randomState = randomState * 1664525u + 1013904223u;
    return randomState;
}

void FeltPlayer::startSample (const FeltSample& sample, int note, float gain, double step, float toneDb, float velocity) noexcept
{
    if (gain <= 0.0f || sample.buffer.getNumSamples() <= 0 || sample.buffer.getNumChannels() <= 0)
        return;

    float shelfGain = 0.0f, shelfCoefficient = 0.0f;

    if (std::abs (toneDb) > 0.05f)
    {
        // The shelf stores the gain minus one, to be added on top of the dry signal: +6 dB gives
        // about 0.995, and -100 dB or less gives -1, which removes the upper part entirely.
        shelfGain = toneDb <= -100.0f ? -1.0f : std::pow (10.0f, toneDb / 20.0f) - 1.0f;
        shelfCoefficient = (float) (1.0 - std::exp (-2827.4333 / sampleRate)); // one pole at 450 Hz
    }

    // A random 1.0 to 2.5 ms fade-in keeps repeated felt hits from sounding identical.
    const uint32_t random = nextRandom();
    const int fadeInLength = (int) ((((random >> 10) & 1023u) * 0.0015 / 1023.0 + 0.001) * sampleRate);

    auto& slot = PlayerSlots::startLinear (slots, sample, startOffset, step, gain);
    slot.shelfGain = shelfGain;
    slot.shelfCoefficient = shelfCoefficient;
    slot.shelfStateLeft = 0.0f;
    slot.shelfStateRight = 0.0f;
    slot.note = note;
    slot.velocity = velocity;
    slot.releaseCoefficient = 1.0f;
    slot.fadeInLength = fadeInLength;
    slot.framesPlayed = 0;
}

void FeltPlayer::releaseNote (int note) noexcept
{
    if (note < 0)
        return;

    // The 0.25 s to 0.45 s are time constants: at velocity 1 and 48000 Hz the gain falls to about
    // 37% after 21600 frames. A repeated release sets the same coefficient and carries on from the
    // current gain.
    for (auto& slot : slots)
        if (slot.active && slot.note == note)
            slot.releaseCoefficient = (float) std::exp (-1.0 / (sampleRate * (0.25 + 0.2 * (double) slot.velocity)));
}

void FeltPlayer::renderBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    PlayerSlots::renderSounding (slots, buffer, [] (FeltSlot& slot, int numFrames, float* outLeft, float* outRight) {
        PlayerSlots::playLinear (slot, numFrames, outRight != nullptr, [&] (const PlayerSlots::LinearReader& source, int n) {
            // The ramp starts at 0 on the first frame. A zero length fails the comparison, so it
            // never divides by zero.
            const float fade = slot.framesPlayed < slot.fadeInLength ? (float) slot.framesPlayed / (float) slot.fadeInLength : 1.0f;

            float x = source.left() * slot.gain * fade;

            if (slot.shelfGain != 0.0f)
            {
                // The state follows the part below the corner; what remains of x is the upper
                // part, which is scaled and added back. Left and right need separate states.
                slot.shelfStateLeft += (x - slot.shelfStateLeft) * slot.shelfCoefficient;
                x += (x - slot.shelfStateLeft) * slot.shelfGain;
            }

            if (source.stereo)
            {
                float y = source.right() * slot.gain * fade;

                if (slot.shelfGain != 0.0f)
                {
                    slot.shelfStateRight += (y - slot.shelfStateRight) * slot.shelfCoefficient;
                    y += (y - slot.shelfStateRight) * slot.shelfGain;
                }

                outLeft[n] += x;
                outRight[n] += y;
            }
            else
            {
                outLeft[n] += x;

                if (outRight != nullptr)
                    outRight[n] += x;
            }

            if (slot.releaseCoefficient < 1.0f)
            {
                slot.gain *= slot.releaseCoefficient;

                // An exponential decay never gets to zero, so the slot is freed at -100 dB.
                if (slot.gain < 1.0e-5f)
                {
                    slot.active = false;
                    return false;
                }
            }

            ++slot.framesPlayed;
            return true;
        });
    });
}

void FeltPlayer::startLayer (int n, float v, float level) noexcept
{
    const auto* set = getCurrentSet();
    // One draw serves both bands, so they share the same detune and gain change. r1 drives gain
    // and tone together, making louder hits brighter too.
    const auto state = nextRandom();
    const float r1 = (float) ((state >> 8) & 1023u) / 1023.0f;
    const float r2 = (float) ((state >> 18) & 1023u) / 1023.0f;

    const float gainJitterDb = (r1 - 0.5f) * 1.4f;
    const float pitchJitter = (r2 - 0.5f) * 0.3f;
    const float toneJitter = 0.8f * r1;

    const float vc = juce::jlimit (0.0f, 1.0f, v);
    // Velocity 0.4 gives 1.5, so bands 1 and 2 are mixed half and half. From 0.7 up the value
    // stays at 3 and the lower band plays alone.
    const float b = juce::jlimit (0.0f, 3.0f, (vc - 0.1f) / 0.2f);
    const int i = (int) b;
    const int j = juce::jmin (i, 3) + 1;
    const float phi = b - (float) i;

    // Full velocity gives 0 dB, 0.5 about -7.6 dB and 0 gives -18 dB.
    const float velocityAttenuation = std::pow (10.0f, -18.0f * std::pow (1.0f - vc, 1.25f) / 20.0f);
    const float baseGain = level * 0.098f * velocityAttenuation;
    const float toneBase = 8.0f * vc - 4.0f;

    int lowerRegister = 1, lowerBand = 2, upperRegister = 1, upperBand = 2;
    const auto* lower = pickFeltBand (set, i, lowerRegister, lowerBand);
    const auto* upper = pickFeltBand (set, j, upperRegister, upperBand);

    auto play = [&] (const std::vector<FeltSample>* list, int reg, int band, float weight) {
        if (list == nullptr || list->empty())
            return;

        const int index = nextIndex (reg, band, (int) list->size());
        const auto& sample = (*list)[(size_t) juce::jlimit (0, (int) list->size() - 1, index)];

        // Pitch follows the key by only 0.15 semitone per note: 12 notes above the reference gives
        // 1.8 semitones. The jitter comes after the limit and may exceed it slightly.
        const float shift = juce::jlimit (-3.0f, 3.0f, (float) (n - sample.referenceNote) * 0.15f) + pitchJitter;
        const double playerRate = getSampleRate();
        const double step = std::pow (2.0, (double) shift / 12.0) * (playerRate > 0.0 ? sample.sampleRate / playerRate : 1.0);
        // Samples shifted down sound duller, so each semitone down adds 1.6 dB of treble.
        const float tone = juce::jlimit (-6.0f, 9.0f, toneBase + 1.6f * juce::jmax (0.0f, -shift) + toneJitter);
        const float gain = baseGain * weight * std::pow (10.0f, 0.05f * gainJitterDb);
        startSample (sample, n, gain, step, tone, vc);
    };

    // Empty bands can make both searches end at the same list; it then plays once at full weight.
    // Near a band's edge the other sample would be some 30 dB down, so it takes no slot.
    if (lower == upper || phi < 0.02f)
    {
        play (lower, lowerRegister, lowerBand, 1.0f);
    }
    else if (phi > 0.98f)
    {
        play (upper, upperRegister, upperBand, 1.0f);
    }
    else
    {
        // The squares of the weights add up to 1, which keeps the power steady: halfway, each is
        // about 0.707.
        const float theta = phi * std::numbers::pi_v<float> * 0.5f;
        const float lowerWeight = std::cos (theta), upperWeight = std::sin (theta);

        if (lowerWeight > 0.001f)
            play (lower, lowerRegister, lowerBand, lowerWeight);

        if (upperWeight > 0.001f)
            play (upper, upperRegister, upperBand, upperWeight);
    }
}
