/*
 * Turns the incoming audio into a sustained wash and mixes it back in place: input or captured
 * loop, bloom gain, pre-delay, delay chains, pitched grain clouds, filtered feedback, smear, width
 * and mix. process reads the parameters once per block, sets the smoother targets, feeds the loop
 * recorder and then decides between doing nothing, a cheap idle pass and renderSamples. Rendering
 * works in chunks: the ramps and the grain plan for a chunk are filled before its samples run and
 * look them up by index. wetLevel, written by the rendering, tells process when the tail has died.
 * prepare has to come first.
 */
#include "render/PadEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float halfPi = 1.5707963267948966f;

    constexpr std::array<std::uint32_t, PadEngine::numClouds> cloudSeeds { 48271u, 97523u, 63197u, 81649u };

    constexpr std::array<float, 6> shimmerRatios { 2.0f, 1.4983f, 1.3348f, 3.0f, 1.003f, 2.0f };

    // Smear all-passes: 7.1 and 11.3 ms on the left, 8.9 and 13.7 ms on the right.
    constexpr std::array<double, 4> smearSeconds { 0.0071, 0.0113, 0.0089, 0.0137 };
    constexpr float smearGain = 0.5f;

    constexpr double recorderSeconds = 4.0, preDelaySeconds = 0.2;
    constexpr double slowRampSeconds = 0.05, fastRampSeconds = 0.02;
    constexpr float vibratoHz = 0.3f, vibratoDepth = 0.002f;

    // Where the atmosphere macro pulls the pad.
    constexpr float atmosphereMix = 0.85f, atmosphereDiffusion = 0.96f, atmosphereSize = 0.7f,
                    atmosphereDecay = 0.85f, atmosphereShimmer = 0.55f, atmosphereDepth = 0.55f;

    constexpr float activeFloor = 0.0001f, tailFloor = 1.0e-5f, idleTailFloor = 1.0e-6f, silentPeak = 1.0e-7f;
    constexpr float wetFollow = 0.0005f;
    constexpr float cutGlide = 0.002f, cutTolerance = 0.5f;

    float sanitised (float x) noexcept
    {
        // Values here recirculate: a NaN or infinity would stay in the loop for good, and tiny
        // ones would sink into slow denormal arithmetic, so both become 0.
        return std::isfinite (x) && std::abs (x) >= 1.0e-20f ? x : 0.0f;
    }

}

float PadEngine::SmearAllPass::process (float x) noexcept
{
    if (ring.empty())
        return x;

    // Schroeder all-pass delayed by the whole ring: at 44100 Hz, 7.1 ms is 313 samples. The old
    // entry is read before it is overwritten.
    const float v = ring[(size_t) index] - smearGain * x;
    ring[(size_t) index] = x + smearGain * v;

    if (++index >= (int) ring.size())
        index = 0;

    return v;
}

PadEngine::Parameters::Parameters (juce::AudioProcessorValueTreeState& t)
    : VELMO_PARAMETER (t, padOn), VELMO_PARAMETER (t, padMix), VELMO_PARAMETER (t, padShimmer),
      VELMO_PARAMETER (t, padDecay), VELMO_PARAMETER (t, padLowCut), VELMO_PARAMETER (t, padHighCut),
      VELMO_PARAMETER (t, padPreDelay), VELMO_PARAMETER (t, padModRate), VELMO_PARAMETER (t, padModDepth),
      VELMO_PARAMETER (t, padWidth), VELMO_PARAMETER (t, padLoop), VELMO_PARAMETER (t, padReverse),
      VELMO_PARAMETER (t, padShimmerInterval), VELMO_PARAMETER (t, padDiffusion), VELMO_PARAMETER (t, padSize),
      VELMO_PARAMETER (t, padGrain), VELMO_PARAMETER (t, padBloom), VELMO_PARAMETER (t, atmosphereMacro)
{
}

PadEngine::PadEngine (juce::AudioProcessorValueTreeState& parameters) : p (parameters)
{
}

float PadEngine::shimmerRatio (int intervalIndex) noexcept
{
    return shimmerRatios[(size_t) std::clamp (intervalIndex, 0, (int) shimmerRatios.size() - 1)];
}

void PadEngine::setEcoMode (bool eco) noexcept
{
    for (auto& cloud : clouds)
        cloud.setGrainCount (eco ? ecoGrains : GrainCloud::maxGrains);
}

void PadEngine::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    const double fs = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    sampleRate = fs;

    // Loop recorder
    recorderLength = (int) (recorderSeconds * fs);
    recorder.setSize (2, recorderLength, false, false, true);
    // setSize is told to keep storage and not to clear it, so old audio has to be wiped here.
    recorder.clear();
    recordPosition = recordedCount = loopStart = loopLength = 0;
    playPosition = 0.0;
    looping = false;

    sine.fill();
    interpolation.fill();

    chains.prepare (fs, sine);

    for (size_t i = 0; i < clouds.size(); ++i)
        clouds[i].prepare (cloudSeeds[i], interpolation);

    vibratoPhase = 0.0f;
    vibratoIncrement = (float) (vibratoHz / fs);

    // At least two samples, so that the smoothed delay has a range of 1 to length - 1.
    const auto preDelayLength = (size_t) std::max ((int) (preDelaySeconds * fs) + 1, 2);
    preDelayLeft.assign (preDelayLength, 0.0f);
    preDelayRight.assign (preDelayLength, 0.0f);
    preDelayWrite = 0;
    preDelaySmoothed = 1.0f;

    // One-pole steps: after 0.05 s a value has covered about 63% of the way to its target, with
    // c20 after 0.02 s.
    c50 = (float) (1.0 - std::exp (-1.0 / (0.05 * fs)));
    c20 = (float) (1.0 - std::exp (-1.0 / (0.02 * fs)));

    // A cached -1 differs from a setting of 0 or more, so the first sample computes the factor;
    // cachedSize works the same way.
    cachedModRate = -1.0f;
    rateFactor = smoothedRate = 1.0f;
    depthStarted = false;
    smoothedDepth = depthTarget = 1.0f;

    highCut = highCutUsed = 10000.0f;
    lowCut = lowCutUsed = 60.0f;
    lowPassPole = (float) std::exp (-2.0 * pi * highCut / fs);
    highPassCoefficient = (float) (1.0 - std::exp (-2.0 * pi * lowCut / fs));
    lowPassState = {};
    highPassLow = {};

    cachedSize = -1.0f;
    sizeFactor = 1.0f;
    feedback = {};

    for (auto& freeze : freezes)
        freeze.prepare();

    bloomDetector = 0.0f;
    bloomGain = 1.0f;
    bloomAttack = bloomRelease = 1.0f;

    silenceCounter = 0;
    idle = false;

    for (size_t i = 0; i < smear.size(); ++i)
    {
        const int length = std::max ((int) (smearSeconds[i] * fs), 1);
        smear[i].ring.assign ((size_t) (length < 2 ? 1 : length), 0.0f);
        smear[i].index = 0;
    }

    const auto slowRamp = (int) std::floor (slowRampSeconds * fs);
    const auto fastRamp = (int) std::floor (fastRampSeconds * fs);
    diffusionSmoother.reset (slowRamp);
    sizeSmoother.reset (slowRamp);
    shimmerSmoother.reset (fastRamp);
    decaySmoother.reset (fastRamp);
    mixSmoother.reset (fastRamp);

    active = false;
    // Makes the next active block adopt its shape without a ramp.
    dormant = true;
    wetLevel = 0.0f;
}

void PadEngine::record (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);

    if (channels == 0 || recorderLength <= 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        recorder.setSample (0, recordPosition, buffer.getSample (0, i));
        // A mono block fills both sides, so a loop of it plays in both chains.
        recorder.setSample (1, recordPosition, buffer.getSample (channels - 1, i));

        if (++recordPosition >= recorderLength)
            recordPosition = 0;
    }

    recordedCount = std::min (recordedCount + numSamples, recorderLength);
}

void PadEngine::startLooping() noexcept
{
    looping = true;
    loopLength = recordedCount;
    // The second modulo handles a negative difference: position 200 with 500 recorded in a ring of
    // 1000 gives -300, then 700, the oldest sample.
    loopStart = ((recordPosition - recordedCount) % recorderLength + recorderLength) % recorderLength;
    playPosition = 0.0;

    for (auto& freeze : freezes)
        freeze.reset();
}

void PadEngine::moveBloom (float a, float b) noexcept
{
    bloomDetector += ((std::abs (a) + std::abs (b)) * 0.5f - bloomDetector) * c20;
    const float target = bloomDetector > activeFloor ? 1.0f : 0.0f;
    bloomGain += (target - bloomGain) * (target <= bloomGain ? bloomRelease : bloomAttack);
}

void PadEngine::idleBlock (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    const bool settled = ! (diffusionSmoother.isSmoothing() || sizeSmoother.isSmoothing() || shimmerSmoother.isSmoothing()
                            || decaySmoother.isSmoothing() || mixSmoother.isSmoothing());

    // Settled, with the bloom detector below its threshold, every sample moves the same way:
    // the block is done in closed form.
    if (settled && bloomDetector <= activeFloor)
    {
        const auto n = (float) numSamples;
        // One sample scales a value by 1 - c, so n samples scale it by that to the power n:
        // wetLevel keeps about 0.774 after 512 samples. The detector can only fall here, so the
        // bloom target stays 0 throughout.
        bloomDetector *= std::pow (1.0f - c20, n);
        bloomGain *= std::pow (1.0f - bloomRelease, n);
        wetLevel *= std::pow (1.0f - wetFollow, n);

        for (int c = 0; c < channels; ++c)
            buffer.applyGain (c, 0, numSamples, 1.0f - mixSmoother.getCurrentValue());

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        moveBloom (0.0f, 0.0f);
        // Values drawn and dropped keep the ramps on time, so rendering resumes where they would
        // have been.
        diffusionSmoother.getNextValue();
        sizeSmoother.getNextValue();
        shimmerSmoother.getNextValue();
        decaySmoother.getNextValue();
        const float dryGain = 1.0f - mixSmoother.getNextValue();

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, buffer.getSample (c, i) * dryGain);

        wetLevel += (0.0f - wetLevel) * wetFollow;
    }
}

void PadEngine::loopInput (float& a, float& b, int fadeLength, bool forwards) noexcept
{
    const auto position = (int) playPosition;
    const auto at = [this] (int channel, int offset) {
        // Offsets count from the loop's oldest sample; the 64-bit sum cannot overflow before the
        // modulo.
        return recorder.getSample (channel, (int) (((std::int64_t) loopStart + offset) % recorderLength));
    };

    a = at (0, position);
    b = at (1, position);

    // A loop no longer than two fades plays without one, and advanceLoop applies the same test, so
    // the two have to change together.
    if (loopLength > 2 * fadeLength)
    {
        const auto fade = (float) fadeLength;

        if (forwards && position >= loopLength - fadeLength)
        {
            // With 10000 samples and a fade of 2048, positions 7952 to 9999 blend into samples 0
            // to 2047, and advanceLoop then continues at 2048. Sine and cosine keep the summed
            // power constant.
            const int u = position - (loopLength - fadeLength);
            const float angle = (float) u / fade * halfPi;
            const float s = std::sin (angle), c = std::cos (angle);
            a = a * c + at (0, u) * s;
            b = b * c + at (1, u) * s;
        }
        else if (! forwards && position < fadeLength)
        {
            // For the same loop backwards, positions 2047 down to 0 blend into 9999 down to 7952,
            // and playback goes on at 7951.
            const float angle = (float) position / fade * halfPi;
            const float s = std::sin (angle), c = std::cos (angle);
            a = a * s + at (0, loopLength - fadeLength + position) * c;
            b = b * s + at (1, loopLength - fadeLength + position) * c;
        }
    }

    if (forwards)
    {
        a = freezes[0].process (a, true);
        b = freezes[1].process (b, true);
    }
    else
    {
        // Backwards the loop plays as recorded; the freezes keep running so that a change of
        // direction finds them warm.
        freezes[0].process (a, false);
        freezes[1].process (b, false);
    }
}

void PadEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), 2);

    if (numSamples <= 0 || channels == 0 || sampleRate <= 0.0)
        return;

    // Gating
    const float atm = read (p.atmosphereMacro);
    const bool padOn = read (p.padOn) > 0.5f;
    // The atmosphere macro can wake the pad while its own switch is off.
    active = padOn || atm > activeFloor;

    // Rest needs the mix and the tail to have faded too, so switching off does not cut the sound.
    if (! active && mixSmoother.getCurrentValue() < activeFloor && wetLevel < tailFloor)
    {
        idle = false;
        dormant = true;
        return;
    }

    auto shape = readShape();
    updateBloomTimes();
    // Has to follow readShape, whose values it pulls, and precede the targets, which take the
    // result.
    applyAtmosphere (shape, atm, padOn);
    setSmootherTargets (shape);
    // Runs while the buffer still holds the dry input; rendering overwrites it in place.
    runLoopRecorder (buffer, numSamples);

    // Nothing to mix and no tail
    if (! (mixSmoother.getTargetValue() >= 0.001f || mixSmoother.isSmoothing()
           || mixSmoother.getCurrentValue() >= activeFloor || wetLevel >= tailFloor))
    {
        idle = false;
        return;
    }

    // The crossfade length of the loop
    const int fadeLength = looping && loopLength - 1 <= 4094 ? 1024 : 2048;

    // Silence and idling
    const bool silent = buffer.hasBeenCleared() || buffer.getMagnitude (0, numSamples) <= silentPeak;

    // A playing loop sounds over silent input, so it resets the count. At 44100 Hz idling begins
    // once more than 22050 silent samples have gathered.
    if (! looping && silent && wetLevel < idleTailFloor)
        silenceCounter += numSamples;
    else
        silenceCounter = 0;

    idle = silenceCounter > (std::int64_t) (0.5 * sampleRate);

    if (idle)
    {
        idleBlock (buffer, numSamples);
        return;
    }

    renderSamples (buffer, readSampleControls (fadeLength));
}

PadEngine::Shape PadEngine::readShape() noexcept
{
    Shape shape;
    // A mix of 0 lets the smoother fade the pad out instead of stopping it.
    shape.mix = active ? read (p.padMix) : 0.0f;
    shape.shimmer = read (p.padShimmer);
    shape.decay = read (p.padDecay);
    shape.diffusion = read (p.padDiffusion);
    shape.size = read (p.padSize);
    shape.depth = read (p.padModDepth);
    // Knob values 0, 0.5 and 1 give 256, 1024 and 4096 samples.
    const long grainLength = std::clamp (std::lround (std::pow (2.0f, 4.0f * read (p.padGrain)) * 256.0f), 128L, 8192L);

    for (auto& cloud : clouds)
        cloud.setNewGrainLength ((int) grainLength);

    return shape;
}

void PadEngine::updateBloomTimes() noexcept
{
    const float bloom = read (p.padBloom);

    if (bloom > 0.005f)
    {
        // Full bloom gives an attack of 2.5 s and a release of 4 s; 0.5 gives about 0.74 s and
        // 1.18 s.
        const double t = (2.35 * bloom * bloom + 0.15) * sampleRate;
        bloomAttack = (float) (1.0 - std::exp (-1.0 / t));
        bloomRelease = (float) (1.0 - std::exp (-1.0 / (1.6 * t)));
    }
    else
    {
        bloomAttack = bloomRelease = 1.0f;
        bloomGain = 1.0f;
    }
}

void PadEngine::applyAtmosphere (Shape& shape, float atm, bool padOn) noexcept
{
    if (atm > activeFloor)
    {
        const float pull = std::pow (atm, 0.85f);
        // With the pad off the knob's mix is ignored and the pull starts from 0, so a faint macro
        // gives a faint pad.
        shape.mix = padOn ? shape.mix + (atmosphereMix - shape.mix) * pull : atmosphereMix * pull;
        shape.diffusion += atm * (atmosphereDiffusion - shape.diffusion);
        shape.size += atm * (atmosphereSize - shape.size);
        shape.decay += atm * (atmosphereDecay - shape.decay);

        // The pull starts from 0 at the threshold, so there is no step: 0.65 gives 0.5 to the
        // power 1.6, about 0.33 of the way.
        if (atm > 0.3f)
            shape.shimmer += (atmosphereShimmer - shape.shimmer) * std::pow (std::min (1.0f, (atm - 0.3f) / 0.7f), 1.6f);

        if (atm > 0.45f)
            shape.depth += (atmosphereDepth - shape.depth) * std::pow (std::min (1.0f, (atm - 0.45f) / 0.55f), 1.8f);
    }
    else if (! padOn)
    {
        shape.mix = 0.0f;
    }

    // Depth 0..1 becomes a multiplier of 1 to 5, so some modulation remains at 0.
    depthTarget = shape.depth * 4.0f + 1.0f;
}

void PadEngine::setSmootherTargets (const Shape& shape) noexcept
{
    // Waking from rest, the pad takes its shape at once: a ramp of the size from its old value
    // would sweep every delay line and pitch-bend the first notes.
    if (dormant)
    {
        diffusionSmoother.setCurrentAndTargetValue (shape.diffusion);
        sizeSmoother.setCurrentAndTargetValue (shape.size);
        shimmerSmoother.setCurrentAndTargetValue (shape.shimmer);
        decaySmoother.setCurrentAndTargetValue (shape.decay);
        dormant = false;
    }

    diffusionSmoother.setTargetValue (shape.diffusion);
    sizeSmoother.setTargetValue (shape.size);
    shimmerSmoother.setTargetValue (shape.shimmer);
    decaySmoother.setTargetValue (shape.decay);
    // Not snapped above, so a waking pad fades in over 20 ms rather than clicking.
    mixSmoother.setTargetValue (shape.mix);
}

void PadEngine::runLoopRecorder (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (recorderLength <= 0)
        return;

    // With the loop off the recorder keeps running, so switching it on can seize up to the last 4
    // s already played.
    if (read (p.padLoop) <= 0.5f)
    {
        record (buffer, numSamples);
        looping = false;
    }
    else if (! looping)
    {
        // Short of 0.25 s, the loop waits for more audio and skips quiet blocks, so that silence
        // does not fill it.
        if (recordedCount < recorderLength / 16)
        {
            if (buffer.getMagnitude (0, numSamples) > activeFloor)
                record (buffer, numSamples);
        }

        // From here the recorder is left alone until the loop is switched off, which keeps the
        // looped audio intact.
        if (recordedCount >= recorderLength / 16)
            startLooping();
    }
}

PadEngine::SampleControls PadEngine::readSampleControls (int fadeLength) const noexcept
{
    SampleControls c;
    c.fadeLength = fadeLength;
    c.forwards = read (p.padReverse) <= 0.5f;
    c.highCut = read (p.padHighCut);
    c.lowCut = read (p.padLowCut);
    c.modRate = read (p.padModRate);
    const int preDelayLength = (int) preDelayLeft.size();
    // 0 on the knob still means 1 sample, and the top stops one short of the ring, where the read
    // would meet the write index again.
    c.preDelay = std::clamp ((float) preDelayLength * read (p.padPreDelay), 1.0f, (float) (preDelayLength - 1));
    const int interval = (int) std::lround (read (p.padShimmerInterval));
    c.dualOctave = interval == dualOctaveIndex;
    c.ratio = shimmerRatio (interval);
    c.width = read (p.padWidth);
    // Smear begins above a width of 0.75 and is full at 1; 0.875 gives 0.5.
    c.smearAmount = std::clamp ((c.width - 0.75f) * 4.0f, 0.0f, 1.0f);
    return c;
}

void PadEngine::renderSamples (juce::AudioBuffer<float>& buffer, const SampleControls& c) noexcept
{
    const int numSamples = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int start = 0; start < numSamples;)
    {
        const int count = std::min (numSamples - start, DiffusionChains::maxSpan);
        rampControls (c, count);
        planShimmer (c, count);
        // Uses the chunk's smallest size factor and largest depth, so one span serves each of its
        // samples. It has to be at least 1, or the loop below would not advance.
        const int span = chains.readAheadSpan (ramps.minSizeFactor, ramps.maxDepth);

        for (int done = 0; done < count;)
        {
            const int piece = std::min (count - done, span);
            const auto at = (size_t) done;
            chains.readAhead (ramps.sizeFactor.data() + at, ramps.rate.data() + at, ramps.depth.data() + at, piece);

            for (int n = 0; n < piece; ++n)
            {
                const int i = start + done + n;
                // Two indexes: done + n finds the sample's ramp values in the chunk, n its place
                // in the piece just read ahead.
                renderSample (left[i], right != nullptr ? right + i : nullptr, c, done + n, n);
            }

            chains.commit (piece);
            done += piece;
        }

        start += count;
    }
}

void PadEngine::rampControls (const SampleControls& c, int count) noexcept
{
    ramps.minSizeFactor = std::numeric_limits<float>::infinity();
    ramps.maxDepth = 0.0f;

    for (size_t k = 0; k < (size_t) count; ++k)
    {
        // The factor keeps the diffusion gain at 0.93 or less for settings up to 1, short of the
        // point where an all-pass rings without end.
        ramps.g[k] = diffusionSmoother.getNextValue() * 0.93f;
        const float sizeNow = sizeSmoother.getNextValue();
        ramps.shimmer[k] = shimmerSmoother.getNextValue();
        ramps.decay[k] = decaySmoother.getNextValue();
        ramps.mix[k] = mixSmoother.getNextValue();

        // pow is costly, so it runs when the size has moved: 0, 0.5 and 1 give factors of 0.25, 1
        // and 4.
        if (std::abs (sizeNow - cachedSize) > 1.0e-6f)
        {
            cachedSize = sizeNow;
            sizeFactor = std::pow (2.0f, 4.0f * sizeNow) * 0.25f;
        }

        glideCutFilters (c);
        glideModulation (c);

        ramps.sizeFactor[k] = sizeFactor;
        ramps.lowPassPole[k] = lowPassPole;
        ramps.highPass[k] = highPassCoefficient;
        ramps.rate[k] = smoothedRate;
        ramps.depth[k] = smoothedDepth;
        // (A value that is not a number is kept, so that the chains do not read ahead.)
        if (std::isnan (sizeFactor) || sizeFactor < ramps.minSizeFactor)
            ramps.minSizeFactor = sizeFactor;

        if (std::isnan (smoothedDepth) || std::abs (smoothedDepth) > ramps.maxDepth)
            ramps.maxDepth = std::abs (smoothedDepth);
    }
}

inline void PadEngine::renderSample (float& leftSample, float* rightSample, const SampleControls& c, int k, int n) noexcept
{
    // Input, the loop in its place once it plays, through the bloom
    float a = leftSample;
    float b = rightSample != nullptr ? *rightSample : a;

    if (looping && loopLength > 0)
        loopInput (a, b, c.fadeLength, c.forwards);

    moveBloom (a, b);
    a *= bloomGain;
    b *= bloomGain;

    float chainL, chainR;
    readPreDelay (a, b, c.preDelay, chainL, chainR);

    // The chains, summing their taps; the clouds hear their ends.
    chainL += feedback[0];
    // Feedback from the previous sample joins behind the pre-delay, so repeats do not pass through
    // it again.
    chainR += feedback[1];
    float tapsL = 0.0f, tapsR = 0.0f;
    chains.runSample (n, ramps.g[(size_t) k], chainL, chainR, tapsL, tapsR);
    // The clouds are fed even when shimmer is off, so their grains have recent audio once it is
    // turned up.
    clouds[0].write (chainL);
    clouds[2].write (chainL);
    clouds[1].write (chainR);
    clouds[3].write (chainR);

    float gL, gR;
    shimmerGrains (ramps.shimmer[(size_t) k], c, k, gL, gR);
    feedBack (chainL, chainR, gL, gR, k);

    if (c.smearAmount > 0.0f)
    {
        const float smearedL = smear[1].process (smear[0].process (tapsL));
        const float smearedR = smear[3].process (smear[2].process (tapsR));
        tapsL += (smearedL - tapsL) * c.smearAmount;
        tapsR += (smearedR - tapsR) * c.smearAmount;
    }

    // Width, then the mix
    const float m = ramps.mix[(size_t) k];
    // A width of 0 gives mono, 0.5 the untouched stereo image and 1 twice the side signal.
    const float mid = (tapsL + tapsR) * 0.5f;
    const float side = (tapsL - tapsR) * 0.5f * (2.0f * c.width);
    const float outLeft = mid + side, outRight = mid - side;

    leftSample = leftSample * (1.0f - m) + outLeft * m;

    if (rightSample != nullptr)
        *rightSample = *rightSample * (1.0f - m) + outRight * m;

    if (looping && loopLength > 0)
        advanceLoop (c);

    // Follows the left wet output over roughly 2000 samples; process compares it with its tail
    // floors.
    wetLevel += (std::abs (m * outLeft) - wetLevel) * wetFollow;
}

inline void PadEngine::glideCutFilters (const SampleControls& c) noexcept
{
    highCut += (c.highCut - highCut) * cutGlide;
    lowCut += (c.lowCut - lowCut) * cutGlide;

    // The exponentials are recomputed after a drift of more than 0.5, not for each small step.
    if (std::abs (highCut - highCutUsed) > cutTolerance || std::abs (lowCut - lowCutUsed) > cutTolerance)
    {
        highCutUsed = highCut;
        lowCutUsed = lowCut;
        lowPassPole = (float) std::exp (-2.0 * pi * highCut / sampleRate);
        highPassCoefficient = (float) (1.0 - std::exp (-2.0 * pi * lowCut / sampleRate));
    }
}

inline void PadEngine::glideModulation (const SampleControls& c) noexcept
{
    if (std::abs (c.modRate - cachedModRate) > 1.0e-6f)
    {
        cachedModRate = c.modRate;
        rateFactor = std::pow (2.0f, 4.0f * c.modRate) * 0.25f;
    }

    smoothedRate += (rateFactor - smoothedRate) * c50;

    // The first sample after prepare takes the depth at once; later changes glide.
    if (! depthStarted)
    {
        depthStarted = true;
        smoothedDepth = depthTarget;
    }
    else
    {
        smoothedDepth += (depthTarget - smoothedDepth) * c50;
    }
}

inline void PadEngine::readPreDelay (float a, float b, float target, float& outLeft, float& outRight) noexcept
{
    const int preDelayLength = (int) preDelayLeft.size();
    // Gliding the delay bends the pitch briefly instead of clicking.
    preDelaySmoothed += (target - preDelaySmoothed) * c50;
    preDelayLeft[(size_t) preDelayWrite] = sanitised (a);
    preDelayRight[(size_t) preDelayWrite] = sanitised (b);

    float readAt = (float) preDelayWrite - preDelaySmoothed;

    if (readAt < 0.0f)
        readAt += (float) preDelayLength;

    // A tiny negative position plus the ring's length can round up to the length itself; the clamp
    // then leaves frac at 1, which reads slot 0 as it should.
    const int r0 = std::clamp ((int) readAt, 0, preDelayLength - 1);
    const int r1 = r0 + 1 < preDelayLength ? r0 + 1 : 0;
    const float frac = readAt - (float) r0;
    outLeft = preDelayLeft[(size_t) r0] + (preDelayLeft[(size_t) r1] - preDelayLeft[(size_t) r0]) * frac;
    outRight = preDelayRight[(size_t) r0] + (preDelayRight[(size_t) r1] - preDelayRight[(size_t) r0]) * frac;

    if (++preDelayWrite >= preDelayLength)
        preDelayWrite = 0;
}

void PadEngine::planShimmer (const SampleControls& c, int count) noexcept
{
    bool reads = false;

    for (size_t k = 0; k < (size_t) count; ++k)
    {
        vibratoPhase += vibratoIncrement;

        if (vibratoPhase >= 1.0f)
            vibratoPhase -= 1.0f;

        // The vibrato moves the pitch by 0.2%: ratio 2 sways between 1.996 and 2.004, and
        // pitchDown around 0.5.
        const float pitch = c.ratio * (1.0f + vibratoDepth * sine.atPhase (vibratoPhase));
        ramps.pitch[k] = pitch;
        ramps.pitchDown[k] = std::max (0.1f, 1.0f / pitch);
        // One sample at the floor or above is enough to plan reads for the whole chunk;
        // shimmerGrains tests against the same floor, so it does not ask for unplanned grains.
        reads = reads || ramps.shimmer[k] >= activeFloor;
    }

    clouds[0].plan (ramps.pitch.data(), count, reads);
    clouds[1].plan (ramps.pitch.data(), count, reads);

    if (c.dualOctave)
    {
        clouds[2].plan (ramps.pitchDown.data(), count, reads);
        clouds[3].plan (ramps.pitchDown.data(), count, reads);
    }
}

inline void PadEngine::shimmerGrains (float shimmerNow, const SampleControls& c, int k, float& gL, float& gR) const noexcept
{
    gL = 0.0f;
    gR = 0.0f;

    if (shimmerNow >= activeFloor)
    {
        gL = clouds[0].processPlanned (k);
        gR = clouds[1].processPlanned (k);

        if (c.dualOctave)
        {
            // Halved so that the upper and lower voices together keep the level of one.
            gL = (gL + clouds[2].processPlanned (k)) * 0.5f;
            gR = (gR + clouds[3].processPlanned (k)) * 0.5f;
        }
    }
}

inline void PadEngine::feedBack (float chainL, float chainR, float gL, float gR, int k) noexcept
{
    // Feedback, filtered and softly limited
    const float shimmerNow = ramps.shimmer[(size_t) k];
    const float pole = ramps.lowPassPole[(size_t) k], highPass = ramps.highPass[(size_t) k];
    // Runs from 0.5 to 0.999 for decay 0 to 1: below 1, so the tail dies out.
    const float feedbackGain = ramps.decay[(size_t) k] * 0.499f + 0.5f;
    std::array<float, 2> fb {};
    const std::array<float, 2> x { (1.0f - shimmerNow) * chainL + shimmerNow * gL,
                                   (1.0f - shimmerNow) * chainR + shimmerNow * gR };

    for (size_t c = 0; c < 2; ++c)
    {
        lowPassState[c] = pole * lowPassState[c] + (1.0f - pole) * x[c];
        highPassLow[c] += highPass * (lowPassState[c] - highPassLow[c]);
        // Subtracting the slow average leaves the highs, which makes the second one-pole a
        // high-pass.
        float y = lowPassState[c] - highPassLow[c];
        const float over = std::abs (y) - 2.0f;

        // Beyond 2 the excess is squeezed: 3 becomes 2.5, and larger values approach 3.
        if (over > 0.0f)
            y = std::copysign (2.0f + over / (over + 1.0f), y);

        fb[c] = feedbackGain * y;
    }

    // The weights add up to 1, so crossing the sides does not raise the loop's gain.
    feedback[0] = sanitised (0.75f * fb[0] + 0.25f * fb[1]);
    feedback[1] = sanitised (0.75f * fb[1] + 0.25f * fb[0]);
}

inline void PadEngine::advanceLoop (const SampleControls& c) noexcept
{
    // After a fade the loop's first fadeLength samples, or its last when backwards, have already
    // been heard; wrapping past them avoids a repeat.
    const int wrapTo = loopLength > 2 * c.fadeLength ? c.fadeLength : 0;

    if (c.forwards)
    {
        playPosition += 1.0;

        if (playPosition >= loopLength)
            playPosition = wrapTo;
    }
    else
    {
        playPosition -= 1.0;

        if (playPosition < 0.0)
            playPosition = loopLength - 1 - wrapTo;
    }
}
