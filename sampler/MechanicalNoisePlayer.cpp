/*
 * Turns a noise request into a choice of sample, a gain, a stereo placement and a filter
 * coefficient, then mixes the sounding slots into the output. Note noises and pedal noises choose
 * their samples differently, but both end in startSample, which fills a slot. Rendering reads that
 * slot block after block, carrying its filter state along. Without a current set, or without a
 * fitting sample, a request does nothing.
 */
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/PlayerSlots.h"

#include <cmath>

void MechanicalNoisePlayer::trigger (NoiseKind kind, int note, float velocity, float level) noexcept
{
    const auto* set = sets.get();

    if (level <= 0.0f || set == nullptr)
        return;

    const NoiseList* list = nullptr;
    float kindGain = 0.15f;

    switch (kind)
    {
        case NoiseKind::hammer:
            list = &set->hammer;
            kindGain = 1.0f;
            break;
        case NoiseKind::keyDown: list = &set->keyDown; break;
        case NoiseKind::keyUp: list = &set->keyUp; break;
        case NoiseKind::pedal: return; // pedals have their own triggers
    }

    // Five velocity bands, each 0.2 wide: 0.5 falls in band 2, and 0.8 or more in band 4.
    const int band = velocity < 0.2f ? 0 : velocity < 0.4f ? 1
                                       : velocity < 0.6f   ? 2
                                       : velocity < 0.8f   ? 3
                                                           : 4;
    const int reg = note < 48 ? (int) SampleRegister::low : note < 72 ? (int) SampleRegister::mid
                                                                      : (int) SampleRegister::high;
    const int mid = (int) SampleRegister::mid;

    if ((int) list->size() <= reg)
        return; // the folder was missing

    const std::vector<NoiseSample>* samples = &(*list)[(size_t) reg];

    // A register without samples borrows the middle one's, so a partly filled library still
    // sounds.
    if (samples->empty() && list->size() > 1 && ! (*list)[(size_t) mid].empty())
        samples = &(*list)[(size_t) mid];

    if (samples->empty())
        return;

    // A short list repeats its last sample for the higher bands: with three samples, band 4 plays
    // index 2.
    const auto& sample = (*samples)[(size_t) juce::jmin (band, (int) samples->size() - 1)];

    // Spreads notes 21 to 108 from left (0) to right (1); notes beyond are held at the ends. The
    // cosine and sine below keep the summed power constant.
    const float pan = juce::jlimit (0.0f, 1.0f, (float) (note - 21) / 87.0f);
    const float halfPi = juce::MathConstants<float>::halfPi;
    const float gain = level * velocity * kindGain;

    float smoothing = 1.0f;

    if (velocity < 0.995f && sampleRate > 0.0)
    {
        // Softer notes sound duller: velocity 0.5 gives a 4900 Hz cutoff, which at 44100 Hz makes
        // a coefficient of about 0.50.
        const double cutoff = 900.0 + 8000.0 * (double) velocity;
        smoothing = juce::jlimit (0.01f, 1.0f, (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate)));
    }

    startSample (sample, gain, std::cos (pan * halfPi), std::sin (pan * halfPi), smoothing);
}

void MechanicalNoisePlayer::triggerPedalDownNoise (float level) noexcept
{
    if (const auto* set = sets.get())
        startPedalNoise (set->pedal, pedalDownIndex, level * 0.096f);
}

void MechanicalNoisePlayer::triggerPedalNoise (float level) noexcept
{
    if (const auto* set = sets.get())
        startPedalNoise (set->pedalUp, pedalUpIndex, level * 0.7f * 0.096f);
}

void MechanicalNoisePlayer::startPedalNoise (const NoiseList& list, int& index, float gain) noexcept
{
    if (list.empty() || gain <= 0.0f)
        return;

    const auto& samples = list[list.size() >= 2 ? (size_t) SampleRegister::mid : (size_t) SampleRegister::low];

    if (samples.empty())
        return;

    // The index starts at -1, so the first press plays sample 0. The modulo also keeps it in range
    // when a new set has fewer samples.
    index = (index + 1) % (int) samples.size();
    startSample (samples[(size_t) index], gain, 0.70710677f, 0.70710677f, 1.0f);
}

void MechanicalNoisePlayer::startSample (const NoiseSample& sample, float gain, float gainLeft, float gainRight, float smoothing) noexcept
{
    // Checked before a slot is claimed, so a silent request cannot cut off a sounding noise.
    if (gain <= 0.0f || sample.buffer.getNumSamples() <= 0 || sample.buffer.getNumChannels() <= 0)
        return;

    // A file whose reader reported no rate plays at the output rate rather than standing still.
    const double sourceRate = sample.sampleRate > 0.0 ? sample.sampleRate : sampleRate;
    const double step = sampleRate > 0.0 ? sourceRate / sampleRate : 1.0;

    // With every slot busy, the noise that has played the largest part of its length is stolen.
    auto& slot = PlayerSlots::startLinear (slots, sample, startOffset, step, gain);
    slot.gainLeft = gainLeft;
    slot.gainRight = gainRight;
    slot.smoothing = smoothing;
    // Cleared because a reused slot would otherwise begin with the previous noise's filter output.
    slot.stateLeft = 0.0f;
    slot.stateRight = 0.0f;
}

void MechanicalNoisePlayer::renderBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    PlayerSlots::renderSounding (slots, buffer, [] (NoiseSlot& slot, int numFrames, float* outLeft, float* outRight) {
        PlayerSlots::playLinear (slot, numFrames, outRight != nullptr, [&] (const PlayerSlots::LinearReader& source, int n) {
            const float x0 = source.left() * slot.gain;
            // A coefficient of 1 moves the state straight to the input, leaving the sound
            // unfiltered.
            slot.stateLeft += (x0 - slot.stateLeft) * slot.smoothing;

            // Stereo samples keep their recorded image, so the pan gains are left out.
            if (source.stereo)
            {
                const float x1 = source.right() * slot.gain;
                slot.stateRight += (x1 - slot.stateRight) * slot.smoothing;
                outLeft[n] += slot.stateLeft;
                outRight[n] += slot.stateRight;
            }
            else if (outRight != nullptr)
            {
                outLeft[n] += slot.gainLeft * slot.stateLeft;
                outRight[n] += slot.gainRight * slot.stateLeft;
            }
            else
            {
                outLeft[n] += slot.stateLeft;
            }

            return true;
        });
    });
}
