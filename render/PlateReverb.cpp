/*
 * Mixes a plate reverb into a mono or stereo buffer in place. prepare sizes the delay lines and
 * works out how long a chunk may be; process then computes the block's coefficients once and hands
 * the audio on in chunks. In a chunk the input's mono sum passes the predelay, which also feeds
 * the early reflections, then the diffusers and the tank, and the output taps read the tank's
 * lines last. The lines and their write positions carry over from chunk to chunk, so the order of
 * writing, advancing and reading decides what a tap hears.
 */
#include "render/PlateReverb.h"

#include "render/FxRamp.h"

#include <cmath>
#include <numbers>

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float denormalFloor = 1.0e-15f;

    // In the order of LineIndex up to tankDelayB: prepare uses the same index for the length and
    // for the line.
    constexpr int designLengths[] { 142, 107, 379, 277, 672, 4453, 908, 4217 };
    constexpr float diffusion[] { 0.75f, 0.75f, 0.625f, 0.625f };
    constexpr float tankCoefficient = 0.7f;

    constexpr float earlyMs[] { 3.2f, 7.1f, 11.4f, 17.8f, 23.5f, 31.2f, 41.0f, 53.7f };
    constexpr float earlyGains[] { 0.8f, 0.7f, 0.55f, 0.45f, 0.35f, 0.28f, 0.2f, 0.14f };

    using L = PlateReverb::LineIndex;
    // clang-format off
    struct DesignTap { L line; int designOffset; float sign; };
    constexpr DesignTap leftTaps[] { { L::tankDelayA, 266, 1 }, { L::tankDelayA, 2974, 1 }, { L::tankAllpassB, 1913, -1 },
                                     { L::tankDelayB, 1996, 1 }, { L::tankDelayA, 1990, -1 }, { L::tankDelayB, 187, -1 },
                                     { L::tankAllpassB, 1066, -1 } };
    constexpr DesignTap rightTaps[] { { L::tankDelayB, 353, 1 }, { L::tankDelayB, 3627, 1 }, { L::tankAllpassA, 1228, -1 },
                                      { L::tankDelayA, 2673, 1 }, { L::tankDelayB, 2111, -1 }, { L::tankDelayA, 335, -1 },
                                      { L::tankAllpassA, 121, -1 } };
    // clang-format on
}

int PlateReverb::scaledLength (int designLength, double rate) noexcept
{
    // At 44.1 kHz a design length of 142 becomes 44100 * 142 / 29761 = 210.4, so 210 samples.
    return std::max (1, (int) std::round (rate * designLength / designRate));
}

void PlateReverb::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;

    for (int i = 0; i < predelayLine; ++i)
        lines[(size_t) i].length = scaledLength (designLengths[i], sampleRate);

    lines[predelayLine].length = std::max (1, (int) (sampleRate * 0.1 + 1.0));
    lines[earlyLine].length = std::max (1, (int) (sampleRate * 0.06));
    lowCoefficient = 1.0f - (float) std::exp (-2.0 * std::numbers::pi * 1000.0 / sampleRate);
    predelay = (int) (0.015 * sampleRate);
    // At least one sample, because predelayed reads its line before it writes the current cell.
    predelay = predelay < 2 ? 1 : predelay;

    for (auto& line : lines)
    {
        line.data.assign ((size_t) line.length, 0.0f);
        line.index = 0;
    }

    for (size_t t = 0; t < earlyTaps.size(); ++t)
        earlyTaps[t] = std::max (1, (int) (sampleRate * earlyMs[t] / 1000.0)) % lines[earlyLine].length;

    const auto makeTaps = [this] (const DesignTap (&design)[7], std::array<Tap, 7>& taps) {
        // The modulo keeps an offset inside its line: at 44.1 kHz 1913 scales to 2835, which in
        // the 1345 cells of tankAllpassB becomes 145.
        for (size_t t = 0; t < taps.size(); ++t)
            taps[t] = { design[t].line, scaledLength (design[t].designOffset, sampleRate) % lines[(size_t) design[t].line].length,
                        design[t].sign };
    };

    makeTaps (leftTaps, tapsLeft);
    makeTaps (rightTaps, tapsRight);

    // A chunk writes its early reflections and its tank before reading them: no read may reach a
    // place a later sample of the same chunk writes.
    chunkLimit = maxChunk;

    // An early tap of 0 reads the cell its own sample has just written, so it sets no limit. A tap
    // of 2368 in a line of 2646 leaves 278 samples before new writes reach it, more than maxChunk.
    for (const auto tap : earlyTaps)
        chunkLimit = std::min (chunkLimit, tap == 0 ? maxChunk : lines[earlyLine].length - tap);

    // Tank taps are read after the advance, so an offset of 0 lands on the cell the next sample
    // writes; only chunks of one sample keep that order.
    for (const auto* taps : { &tapsLeft, &tapsRight })
        for (const auto& t : *taps)
            chunkLimit = std::min (chunkLimit, t.offset == 0 ? 1 : lines[(size_t) t.line].length - t.offset);

    chunkLimit = std::max (1, chunkLimit);
    reset();
    FxRamp::prepare (mixRamp, sampleRate, rampSeconds, 0.0f);
    active = false;
}

void PlateReverb::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.data.begin(), line.data.end(), 0.0f);

    damping[0][0] = damping[0][1] = damping[1][0] = damping[1][1] = 0.0f;
    low[0] = low[1] = 0.0f;
    lfoA = lfoB = 0.0f;
}

void PlateReverb::process (juce::AudioBuffer<float>& buffer, const FxSettings& s) noexcept
{
    // Switching off moves the target to 0 instead of returning at once, so the reverb keeps
    // running until the ramp is silent.
    FxRamp::setTarget (mixRamp, FxSettings::isOn (s.reverbOn) ? s.reverbMix : 0.0f);

    if (FxRamp::isSilent (mixRamp))
    {
        // The old tail is cleared once, when the ramp has gone silent, so it cannot sound when the
        // reverb comes back. The flag spares later silent blocks from clearing the lines again.
        if (active)
        {
            reset();
            active = false;
        }

        return;
    }

    active = true;
    const int n = buffer.getNumSamples();
    auto block = beginBlock (s, n);

    const bool stereo = buffer.getNumChannels() > 1;
    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;

    // With a limit of 64, a block of 150 samples runs as 64, 64 and 22.
    for (int start = 0; start < n; start += chunkLimit)
        processChunk (left + start, right != nullptr ? right + start : nullptr, std::min (chunkLimit, n - start), block);
}

void PlateReverb::processChunk (float* left, float* right, int n, BlockState& block) noexcept
{
    // Each step runs over the whole chunk, in the order a sample takes them. Only the tank's
    // recursion goes sample by sample; the reads of the early reflections and of the output taps
    // reach back further than a chunk, so they find what the sample-by-sample order finds.
    float early[maxChunk], diffused[maxChunk], wetLeft[maxChunk], wetRight[maxChunk];
    // Taken before predelayed advances the line, since the taps count back from the chunk's first
    // write.
    const int earlyStart = lines[earlyLine].index;

    for (int i = 0; i < n; ++i)
    {
        const float x = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
        diffused[i] = predelayed (x, block);
        block.wobble += block.wobbleStep;
    }

    std::fill_n (early, n, 0.0f);

    for (size_t t = 0; t < earlyTaps.size(); ++t)
        addTap (early, n, lines[earlyLine], earlyStart - earlyTaps[t], earlyGains[t]);

    for (int i = 0; i < n; ++i)
        early[i] *= 0.3f;

    for (int k = diffuser1; k <= diffuser4; ++k)
        diffuse (lines[(size_t) k], diffusion[k], diffused, n);

    // The tank's write positions before the chunk, kept for the output taps because the loop below
    // moves the lines on.
    int tankStart[numLines] {};

    for (int k = tankAllpassA; k <= tankDelayB; ++k)
        tankStart[k] = lines[(size_t) k].index;

    for (int i = 0; i < n; ++i)
    {
        runTank (diffused[i], block);

        for (int k = tankAllpassA; k <= tankDelayB; ++k)
            lines[(size_t) k].advance();

        block.modA += block.modAStep;
        block.modB += block.modBStep;
    }

    // A tap reads its line after the sample's write and the advance: `offset` back from the next
    // write position.
    std::fill_n (wetLeft, n, 0.0f);
    std::fill_n (wetRight, n, 0.0f);

    for (const auto& t : tapsLeft)
        addTap (wetLeft, n, lines[(size_t) t.line], tankStart[t.line] + 1 - t.offset, t.sign);

    for (const auto& t : tapsRight)
        addTap (wetRight, n, lines[(size_t) t.line], tankStart[t.line] + 1 - t.offset, t.sign);

    for (int i = 0; i < n; ++i)
    {
        const float wetL = early[i] + 0.15f * wetLeft[i];
        const float wetR = early[i] + 0.15f * wetRight[i];

        // Drawn once per sample and shared by both channels, which keeps the ramp's length
        // independent of the channel count.
        const float m = mixRamp.getNextValue();
        left[i] = left[i] * (1.0f - m) + wetL * m;

        if (right != nullptr)
            right[i] = right[i] * (1.0f - m) + wetR * m;
    }
}

void PlateReverb::addTap (float* sum, int n, const Line& line, int first, float gain) noexcept
{
    // One wrap is enough, since `first` lies less than a line's length outside the line.
    int k = first < 0 ? first + line.length : (first >= line.length ? first - line.length : first);

    for (int i = 0; i < n;)
    {
        // Reads in unbroken runs so that the inner loop needs no wrap test: from cell 90 of 100,
        // 64 samples are read as 10 and then 54 from cell 0.
        const int run = std::min (n - i, line.length - k);

        for (int r = 0; r < run; ++r)
            sum[i + r] += gain * line.data[(size_t) (k + r)];

        i += run;
        k = 0;
    }
}

PlateReverb::BlockState PlateReverb::beginBlock (const FxSettings& s, int n) noexcept
{
    BlockState b;
    const float rate = (float) sampleRate;
    const float size = s.reverbSize, dampingControl = s.reverbDamping;
    // At size 1 and damping 0 the lows keep 0.995 per pass and the highs 0.75; full damping lowers
    // the highs to 0.475.
    b.lowDecay = 0.3f + 0.695f * size;
    b.highDecay = 0.2f + 0.55f * size * (1.0f - 0.5f * dampingControl);
    b.dampCoefficient = 1.0f - 0.7f * dampingControl;

    // The LFOs are evaluated at the block's ends only and interpolated in between.
    const float endA = lfoA + (float) n * 0.8f / rate;
    const float endB = lfoB + (float) n * 1.13f / rate;
    // At least 1, so that an empty block does not divide by zero.
    const float steps = (float) std::max (1, n);
    b.modA = 8.0f * std::sin (twoPi * lfoA);
    b.modB = 5.6f * std::sin (twoPi * lfoB);
    b.wobble = 2.0f * std::sin (0.3f * twoPi * lfoA);
    b.modAStep = (8.0f * std::sin (twoPi * endA) - b.modA) / steps;
    b.modBStep = (5.6f * std::sin (twoPi * endB) - b.modB) / steps;
    b.wobbleStep = (2.0f * std::sin (0.3f * twoPi * endA) - b.wobble) / steps;
    // Keeping only the fraction holds the phase in [0, 1), so it does not lose precision as time
    // goes on.
    lfoA = endA - std::floor (endA);
    lfoB = endB - std::floor (endB);
    return b;
}

inline float PlateReverb::predelayed (float x, const BlockState& b) noexcept
{
    auto& pre = lines[predelayLine];
    auto& early = lines[earlyLine];

    // The wobble moves the read position by whole samples, as the cast drops the fraction: a
    // predelay of 661 with a wobble of 1.6 reads 660 back.
    int offset = predelay - (int) b.wobble;
    offset = offset < 2 ? 1 : offset;
    const float p = pre.at (offset);
    pre.at (0) = x;
    pre.advance();
    early.at (0) = p;
    early.advance();
    return p;
}

void PlateReverb::diffuse (Line& line, float coefficient, float* d, int n) noexcept
{
    int j = line.index;

    for (int i = 0; i < n; ++i)
    {
        // The cell about to be overwritten is the oldest, a full line length ago. Feeding back and
        // forward with the same coefficient makes this an all-pass, which smears the sound in time
        // but keeps its spectrum.
        float& cell = line.data[(size_t) j];
        const float v = cell - coefficient * d[i];
        cell = coefficient * v + d[i];
        d[i] = v;

        if (++j == line.length)
            j = 0;
    }

    line.index = j;
}

inline float PlateReverb::damp (float x, float* state, float coefficient) noexcept
{
    state[0] += (x - state[0]) * coefficient;
    state[1] += (state[0] - state[1]) * coefficient;

    // Stops a fading tail from lingering in denormal numbers, which many processors handle slowly.
    if (std::abs (state[1]) < denormalFloor)
        state[1] = 0.0f;

    return state[1];
}

inline void PlateReverb::runTank (float d, const BlockState& block) noexcept
{
    auto& allpassA = lines[tankAllpassA];
    auto& delayA = lines[tankDelayA];
    auto& allpassB = lines[tankAllpassB];
    auto& delayB = lines[tankDelayB];

    // Both delays are read at their write position, their oldest sample, before either is written
    // below. The caller advances the lines afterwards.
    const float a = damp (delayA.at (0), damping[0], block.dampCoefficient);
    const float b = damp (delayB.at (0), damping[1], block.dampCoefficient);
    low[0] += (a - low[0]) * lowCoefficient;
    low[1] += (b - low[1]) * lowCoefficient;

    // modA swings by up to 8, so kA stays within 0.7 +- 0.16 and below 1, as a stable all-pass
    // needs.
    const float kA = tankCoefficient + 0.02f * block.modA;
    const float kB = tankCoefficient + 0.02f * block.modB;

    // Each half is fed by the other's damped delay, softly limited, with the diffused input.
    float y = low[1] * block.lowDecay + (b - low[1]) * block.highDecay;
    // The limiter takes 1 to 0.83 and 5 to 2.5 and never reaches 5, so the feedback stays bounded
    // before the input is added.
    y = y / (1.0f + 0.2f * std::abs (y)) + d;
    float& cellA = allpassA.at (0);
    const float vA = cellA - kA * y;
    cellA = kA * vA + y;
    delayA.at (0) = vA;

    y = low[0] * block.lowDecay + (a - low[0]) * block.highDecay;
    y = y / (1.0f + 0.2f * std::abs (y)) + d;
    float& cellB = allpassB.at (0);
    const float vB = cellB - kB * y;
    cellB = kB * vB + y;
    delayB.at (0) = vB;
}
