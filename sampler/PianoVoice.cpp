#include "sampler/PianoVoice.h"

#include "core/MicrotuningManager.h"
#include "core/MidiControllers.h"
#include "sampler/FeltPlayer.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/MicInterpolator.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/ReleaseSamplePlayer.h"
#include "sampler/StreamSlot.h"
#include "sampler/StreamingManager.h"
#include "sampler/TextureNotes.h"
#include "sampler/VelocityLevel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
    constexpr uint64_t levelSeedMultiplier = 2654435761ull;
    constexpr uint64_t dispersionSeedMultiplier = 6364136223846793005ull;
    constexpr uint64_t thumpSeedMultiplier = 2654435761ull;

    float smoothingCoefficient (double rate, float seconds) noexcept
    {
        // The product is rounded to single precision before the division, as the settings were always made.
        const auto product = (float) (rate * (double) juce::jmax (PianoVoice::minEnvelopeTime, seconds));
        return (float) (1.0 - std::exp (-1.0 / (double) product));
    }

    std::atomic<PianoVoice::Clock> voiceClock { nullptr };

    bool isValidMic (int mic) noexcept { return mic >= 0 && mic < PianoVoice::numMics; }

    /** splitmix64: spreads a small test seed over all 64 bits. */
    uint64_t mixSeed (uint64_t x) noexcept
    {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

    // Frames rendered per pass of the block loop; the scratch arrays live on the stack.
    constexpr int renderChunk = 128;

}

//==============================================================================
/** The piano envelope's step on local copies of its level, state and rates, so that a render
    loop keeps them in registers; the voice writes them back after the loop. */
struct PianoVoice::EnvelopeStepper
{
    float level;
    PianoVoice::EnvelopeState state;
    float attackCoef, decay1Rate, decay2Rate, sustainTarget, ringFactor, dampRate;

    forcedinline float step() noexcept
    {
        float x = level;

        switch (state)
        {
            case PianoVoice::Attack:
            {
                x += (1.3f - x) * attackCoef;
                const float e = juce::jmin (x, 1.0f);

                if (x >= 0.995f)
                {
                    x = 1.0f;
                    state = PianoVoice::Decay1;
                }

                level = x;
                return e;
            }

            case PianoVoice::Decay1:
                x += decay1Rate * (sustainTarget - 0.01f - x);

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x <= sustainTarget + 0.15f)
                    state = PianoVoice::Decay2;
                break;

            case PianoVoice::Decay2:
                x += decay2Rate * (0.5f * sustainTarget - 0.01f - x);

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x <= sustainTarget)
                    state = PianoVoice::Ring;
                break;

            case PianoVoice::Ring:
                x *= ringFactor;

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x < 1.0e-8f)
                {
                    x = 0.0f;
                    state = PianoVoice::Idle;
                }
                break;

            case PianoVoice::Damp:
                x += dampRate * (-0.01f - x);

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x <= 0.001f)
                {
                    x = 0.0f;
                    state = PianoVoice::Idle;
                }
                break;

            case PianoVoice::Idle:
            default:
                return 0.0f;
        }

        level = x;
        return x;
    }
};

//==============================================================================
PianoVoice::PianoVoice (StreamingManager* manager, ReleaseSamplePlayer* player)
    : releasePlayer (player), streamingManager (manager)
{
    levelRandom.seed ((uint64_t) reinterpret_cast<uintptr_t> (this) * levelSeedMultiplier);
    dispersion.seed ((uint64_t) reinterpret_cast<uintptr_t> (&dispersion) * dispersionSeedMultiplier);
    thump.seed ((uint64_t) reinterpret_cast<uintptr_t> (&thump) * thumpSeedMultiplier);
}

PianoVoice::~PianoVoice()
{
    releaseAllStreams();
}

void PianoVoice::seedRandomness (uint64_t seed) noexcept
{
    levelRandom.seed (mixSeed (seed) * levelSeedMultiplier);
    dispersion.seed (mixSeed (seed ^ 0x1111111111111111ull) * dispersionSeedMultiplier);
    thump.seed (mixSeed (seed ^ 0x2222222222222222ull) * thumpSeedMultiplier);
}

void PianoVoice::setClock (Clock clock) noexcept
{
    voiceClock.store (clock);
}

double PianoVoice::nowMs() noexcept
{
    if (auto clock = voiceClock.load (std::memory_order_relaxed))
        return clock();

    return juce::Time::getMillisecondCounterHiRes();
}

bool PianoVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<PianoSound*> (sound) != nullptr;
}

//==============================================================================
void PianoVoice::pushSettings (const BlockSettings& s) noexcept
{
    const bool envelopeChanged = s.attack != settings.attack || s.decay != settings.decay
                                 || s.sustain != settings.sustain || s.release != settings.release;
    bool pitchChanged = s.detuneSemitones != settings.detuneSemitones;

    settings = s;

    if (envelopeChanged)
        recomputeEnvelopeCoefficients();

    if (pitchChanged)
        detuneRatio = std::pow (2.0, (double) settings.detuneSemitones / 12.0);

    const int current = getCurrentlyPlayingNote();

    if (microtuning != nullptr && current >= 0 && current <= 127)
    {
        const float ratio = microtuning->getRatio (current);

        if (ratio != tuningRatio)
        {
            tuningRatio = ratio;
            pitchChanged = true;
        }
    }

    if (pitchChanged)
        recomputeIncrement();
}

void PianoVoice::recomputeEnvelopeCoefficients() noexcept
{
    attackCoef = smoothingCoefficient (envelopeRate, settings.attack);
    decay1Coef = smoothingCoefficient (envelopeRate, 0.4f * settings.decay);
    decay2Coef = smoothingCoefficient (envelopeRate, 2.0f * settings.decay);
    sustainTarget = settings.sustain;
    releaseCoef = smoothingCoefficient (envelopeRate, 0.23f * settings.release);
}

void PianoVoice::recomputeIncrement() noexcept
{
    increment = baseIncrement * bendRatio * detuneRatio * stretchRatio * (double) tuningRatio * randomDetune;
}

//==============================================================================
void PianoVoice::startNote (int n, float v, juce::SynthesiserSound* sound, int wheel)
{
    auto* newSound = dynamic_cast<PianoSound*> (sound);

    if (newSound == nullptr)
    {
        pianoSound = nullptr;
        return;
    }

    const double rate = getSampleRate();
    const auto& s = *newSound;

    pianoSound = newSound;
    pressure = 0.0f;
    currentGains = settings.targetGains;

    for (int m = 0; m < numMics; ++m)
    {
        micLevels[(size_t) m] = s.micGain[(size_t) m];
        micOffsets[(size_t) m] = (int32_t) std::nearbyint ((float) s.micOffset[(size_t) m] * settings.micAlign);
        lastFrames[(size_t) m] = s.micLength[(size_t) m] < 2 ? 0 : s.micLength[(size_t) m] - 1;
    }

    if (microtuning != nullptr)
        tuningRatio = microtuning->getRatio (n);

    unaCordaSound = s.bank == (int) SampleBank::unacorda;

    releaseAllStreams();

    startFrame = isValidMic (s.firstMic) ? s.micBuffer[(size_t) s.firstMic].getNumSamples() : 0;

    const double rateRatio = rate > 0.0 ? s.sourceRate / rate : 1.0;
    const double noteRatio = std::pow (2.0, (double) (n - s.note) / 12.0);

    if (streamingManager != nullptr)
    {
        const double speed = rateRatio * noteRatio;
        const auto epoch = streamingManager->getEpoch();

        for (int m = 0; m < numMics; ++m)
            if (s.hasMic[(size_t) m] && s.micStreamed[(size_t) m])
                streams[(size_t) m] = streamingManager->acquireStream (s.micStream[(size_t) m], startFrame, epoch, speed);
    }

    note = n;
    position = 0.0;
    level = v;
    startVelocity = v;
    thump.resetForNote (rate);

    keyDown = true;
    bendRatio = 1.0;
    startTimeMs = nowMs();

    fadeFrom = lastOutput;
    fadeLength = fadeRemaining = juce::jmax (1, (int) (0.004 * rate));

    baseIncrement = rateRatio * noteRatio;
    stretchRatio = (settings.stretchCents != nullptr && n >= 0 && n <= 127) ? std::pow (2.0, (double) settings.stretchCents[n] / 1200.0) : 1.0;

    randomDetune = std::pow (2.0, ((double) levelRandom.nextFloat() - 0.5) * 6.0 / 1200.0);
    recomputeIncrement();

    if (settings.startJitter)
    {
        const auto k = (uint64_t) juce::jmax (0.0, s.sourceRate * 0.003);
        position += (double) ((k * (uint64_t) levelRandom.nextBits()) >> 32);
    }

    if (wheel != MidiControllers::pitchWheelCentre)
        pitchWheelMoved (wheel);

    if (rate != envelopeRate)
    {
        envelopeRate = rate;

        if (settings.attack >= 0.0f)
            recomputeEnvelopeCoefficients();

        ringFactor = (float) std::pow (0.99999, 44100.0 / rate);
    }

    noDamper = n >= noDamperNote;
    keyScale = juce::jmax (0.3f, 1.0f + 0.012f * (float) (n - 60));
    velocityScale = 0.8f + 0.4f * v;
    envState = Attack;

    level = VelocityLevel::fromVelocity (v, settings.velocityCurve, settings.dynamics) * (1.0f + (levelRandom.nextFloat() - 0.5f) * 0.12f);

    leftShelf.designRate = rate;
    rightShelf.designRate = rate;
    leftShelf.clearState();
    rightShelf.clearState();
    shelfVelocity = v;
    updateColourShelves (settings.colour, timbre, v, n);

    dispersion.randomise (rate);

    if (settings.noisePlayer != nullptr && ! quiet)
    {
        if (settings.hammerLevel > 0.0f)
            settings.noisePlayer->trigger (NoiseKind::hammer, n, v, settings.hammerLevel);

        if (settings.keyNoiseLevel > 0.0f)
            settings.noisePlayer->trigger (NoiseKind::keyDown, n, v, settings.keyNoiseLevel);
    }

    if (settings.feltPlayer != nullptr && settings.feltLevel > 0.0f && ! quiet && settings.feltPlayer->getCurrentSet() != nullptr)
        startFeltLayer (n, v);

    textureId = 0;

    if (settings.texturePlayer != nullptr && ! quiet)
        textureId = settings.texturePlayer->startVoice (n, v);
}

void PianoVoice::startFeltLayer (int n, float v) noexcept
{
    const auto* set = settings.feltPlayer->getCurrentSet();
    const auto state = settings.feltPlayer->nextRandom();
    const float r1 = (float) ((state >> 8) & 1023u) / 1023.0f;
    const float r2 = (float) ((state >> 18) & 1023u) / 1023.0f;

    const float gainJitterDb = (r1 - 0.5f) * 1.4f;
    const float pitchJitter = (r2 - 0.5f) * 0.3f;
    const float toneJitter = 0.8f * r1;

    const float vc = juce::jlimit (0.0f, 1.0f, v);
    const float b = juce::jlimit (0.0f, 3.0f, (vc - 0.1f) / 0.2f);
    const int i = (int) b;
    const int j = juce::jmin (i, 3) + 1;
    const float phi = b - (float) i;

    const float velocityAttenuation = std::pow (10.0f, -18.0f * std::pow (1.0f - vc, 1.25f) / 20.0f);
    const float baseGain = settings.feltLevel * 0.098f * velocityAttenuation;
    const float toneBase = 8.0f * vc - 4.0f;

    int lowerRegister = 1, lowerBand = 2, upperRegister = 1, upperBand = 2;
    const auto* lower = pickFeltBand (set, i, lowerRegister, lowerBand);
    const auto* upper = pickFeltBand (set, j, upperRegister, upperBand);

    auto play = [&] (const std::vector<FeltSample>* list, int reg, int band, float weight) {
        if (list == nullptr || list->empty())
            return;

        const int index = settings.feltPlayer->nextIndex (reg, band, (int) list->size());
        const auto& sample = (*list)[(size_t) juce::jlimit (0, (int) list->size() - 1, index)];

        const float shift = juce::jlimit (-3.0f, 3.0f, (float) (n - sample.referenceNote) * 0.15f) + pitchJitter;
        const double playerRate = settings.feltPlayer->getSampleRate();
        const double step = std::pow (2.0, (double) shift / 12.0) * (playerRate > 0.0 ? sample.sampleRate / playerRate : 1.0);
        const float tone = juce::jlimit (-6.0f, 9.0f, toneBase + 1.6f * juce::jmax (0.0f, -shift) + toneJitter);
        const float gain = baseGain * weight * std::pow (10.0f, 0.05f * gainJitterDb);
        settings.feltPlayer->startSample (sample, n, gain, step, tone, vc);
    };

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
        const float theta = phi * std::numbers::pi_v<float> * 0.5f;
        const float lowerWeight = std::cos (theta), upperWeight = std::sin (theta);

        if (lowerWeight > 0.001f)
            play (lower, lowerRegister, lowerBand, lowerWeight);

        if (upperWeight > 0.001f)
            play (upper, upperRegister, upperBand, upperWeight);
    }
}

//==============================================================================
void PianoVoice::stopNote (float releaseVelocity, bool allowTailOff)
{
    keyDown = false;
    const float vr = releaseVelocity > 0.01f ? juce::jmin (releaseVelocity, 1.0f) : 0.5f;
    releaseFactor = juce::jlimit (0.25f, 4.0f, 1.4f - 0.8f * vr);

    if (allowTailOff && note >= noDamperNote)
    {
        releaseTextureNote();
        return;
    }

    if (! allowTailOff)
    {
        envState = Idle;
        envLevel = 0.0f;

        if (settings.feltPlayer != nullptr && ! quiet)
            settings.feltPlayer->releaseNote (note);

        releaseTextureNote();
        sostenutoHeld = false;
        clearCurrentNote();
        pianoSound = nullptr;
        releaseAllStreams();
        return;
    }

    // The sustain pedal, MPE pressure or the sostenuto pedal keeps the string free.
    if (juce::jmin (1.0f - pressure, damper) < damperLiftedBelow || sostenutoHeld)
        return;

    const float f = 0.8f * vr + 0.6f;

    if (! quiet && settings.noisePlayer != nullptr && settings.keyNoiseLevel > 0.0f)
        settings.noisePlayer->trigger (NoiseKind::keyUp, note, startVelocity, settings.keyNoiseLevel * f);

    enterReleaseState();
    releaseTextureNote();

    if (settings.feltPlayer != nullptr && ! quiet)
        settings.feltPlayer->releaseNote (note);

    if (quiet || pianoSound == nullptr || pianoSound->bank == (int) SampleBank::halfspeed)
        return;

    if (releasePlayer != nullptr && releasePlayer->getCurrentSet() != nullptr && settings.releaseSampleLevel > 0.0f)
    {
        const float heldSeconds = (float) ((nowMs() - startTimeMs) * 0.001);
        releasePlayer->trigger (note, std::span<const float, 3> (settings.targetGains), startVelocity, heldSeconds, settings.releaseSampleLevel * f);
        return;
    }

    if (note >= noDamperNote)
        return;

    const float G = f * settings.damperLevel;

    if (G < 0.001f)
        return;

    thump.start (note, G * startVelocity * 0.4f);
}

void PianoVoice::enterReleaseState() noexcept
{
    if (envState != Idle)
        envState = noDamper ? Decay2 : Damp;
}

void PianoVoice::releaseTextureNote() noexcept
{
    if (settings.texturePlayer != nullptr && textureId != 0)
    {
        settings.texturePlayer->releaseVoice (textureId);
        textureId = 0;
    }
}

//==============================================================================
void PianoVoice::controllerMoved (int controller, int value)
{
    if (controller == MidiControllers::soft)
    {
        softLevel = 1.0f - 0.25f * (float) value / 127.0f;
        return;
    }

    if (controller != MidiControllers::sustain)
        return;

    const float d = (float) value / 127.0f;

    if (d < halfPedalStart)
    {
        damper = 1.0f;
        releaseCheck();
    }
    else if (d < halfPedalEnd)
    {
        damper = 1.0f - (d - halfPedalStart) / halfPedalWidth;

        if (damper < 0.5f && envState == Damp)
            envState = Ring;

        if (damper > damperLiftedBelow)
            releaseCheck();
    }
    else
    {
        damper = 0.0f;

        if (envState == Damp)
            envState = Ring;
    }
}

void PianoVoice::releaseCheck() noexcept
{
    if (keyDown || envState == Damp)
        return;

    enterReleaseState();

    // An idle voice still follows the pedal, but the note it once played may sound again on
    // another voice: its felt and texture notes are not this voice's to end any more.
    if (getCurrentlyPlayingNote() < 0)
        return;

    if (settings.feltPlayer != nullptr && ! quiet)
        settings.feltPlayer->releaseNote (note);

    releaseTextureNote();
}

void PianoVoice::pitchWheelMoved (int wheel)
{
    bendRatio = std::pow (2.0, (double) settings.bendRange * ((double) (wheel - MidiControllers::pitchWheelCentre) / (double) MidiControllers::pitchWheelCentre) / 12.0);
    recomputeIncrement();
}

//==============================================================================
void PianoVoice::updateColourShelves (float colourSetting, float channelTimbre, float velocity, int midiNote) noexcept
{
    const float g = colourShelfGainDb (colourSetting, channelTimbre, velocity);

    if (std::abs (g) < 0.05f)
    {
        leftShelf.makePassThrough();
        rightShelf.makePassThrough();
        return;
    }

    const double corner = juce::jlimit (2000.0, 8000.0, 2500.0 + 25.0 * midiNote);

    for (auto* shelf : { &leftShelf, &rightShelf })
    {
        if (shelf->designRate > 0.0)
            shelf->setHighShelf ((double) g, corner);
        else
            shelf->makePassThrough();
    }
}

float PianoVoice::colourShelfGainDb (float colourSetting, float channelTimbre, float velocity) noexcept
{
    const float c = channelTimbre + colourSetting - 0.5f;
    const float t = c < 0.0f ? -1.0f : 2.0f * (juce::jmin (c, 1.0f) - 0.5f);

    if (std::abs (t) < 0.02f)
        return 0.0f;

    const float w = velocity < 0.0f ? -0.5f : juce::jmin (velocity, 1.0f) - 0.5f;
    return juce::jlimit (-6.0f, 6.0f, 4.0f * t + 3.0f * w * t);
}

std::array<float, 2> PianoVoice::keyPan (int midiNote) noexcept
{
    const float p = (float) (midiNote - lowestKey) / (float) (highestKey - lowestKey);
    const float halfPi = std::numbers::pi_v<float> * 0.5f;
    const float theta = p < 0.0f ? 0.35f * halfPi : (0.35f + 0.3f * juce::jmin (p, 1.0f)) * halfPi;
    return { std::cos (theta), std::sin (theta) };
}

//==============================================================================
float PianoVoice::stepEnvelope() noexcept
{
    auto stepper = envelopeStepper();
    const float e = stepper.step();
    envLevel = stepper.level;
    envState = stepper.state;
    return e;
}

//==============================================================================
float PianoVoice::readMic (int m, int channel, int j) noexcept
{
    const int q = juce::jmin (micOffsets[(size_t) m] + j, lastFrames[(size_t) m]);
    auto* slot = streams[(size_t) m];

    if (q >= startFrame && slot != nullptr)
    {
        const auto available = writeSnapshot[(size_t) m];

        if ((juce::int64) q < available)
        {
            float v = slot->ring[channel][q & StreamSlot::ringMask];
            auto& fade = slot->lateFade[channel];

            if (fade > 0)
            {
                v = slot->lastSample[channel] + (v - slot->lastSample[channel]) * (1.0f - (float) fade / (float) StreamSlot::lateFadeLength);
                --fade;
            }

            slot->lastSample[channel] = v;
            return v;
        }

        // Late data: fade towards silence, the further behind the faster, and blend back in later.
        const auto behind = juce::jmin ((juce::int64) q - available, (juce::int64) StreamSlot::lateFadeLength - 1);
        slot->lateFade[channel] = StreamSlot::lateFadeLength;
        return slot->lastSample[channel] * (1.0f - (float) (behind + 1) / (float) StreamSlot::lateFadeLength);
    }

    const auto& buffer = pianoSound->micBuffer[(size_t) m];
    const int frames = buffer.getNumSamples();

    if (frames <= 0)
        return 0.0f;

    const int ch = (channel == 1 && buffer.getNumChannels() >= 2) ? 1 : 0;
    return buffer.getSample (ch, juce::jlimit (0, frames - 1, q));
}

PianoVoice::EnvelopeStepper PianoVoice::envelopeStepper() const noexcept
{
    return { envLevel, envState, attackCoef,
             juce::jmin (0.99f, decay1Coef * keyScale * velocityScale),
             juce::jmin (0.99f, decay2Coef * keyScale * velocityScale),
             sustainTarget, ringFactor, releaseCoef / releaseFactor };
}

void PianoVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (pianoSound == nullptr)
        return;

    if (getCurrentlyPlayingSound() == nullptr)
    {
        releaseAllStreams();
        pianoSound = nullptr;
        return;
    }

    const auto& s = *pianoSound;

    if (! isValidMic (s.firstMic))
    {
        finishNote();
        return;
    }

    const int first = s.firstMic;
    const bool monoPath = s.micCount <= 1 && ! s.micStreamed[(size_t) first] && ! s.stereo;
    const int len = s.micLength[(size_t) first];
    const auto pan = keyPan (note);
    const float softGain = unaCordaSound ? 1.0f : softLevel;
    const float noteGain = level * layerWeight * softGain;

    // The frames this block can touch (Catmull-Rom reads one before and two after the position).
    const int firstIndex = (int) position;
    const double lastPosition = position + increment * (double) juce::jmax (0, numSamples - 1);
    const bool positionsFinite = lastPosition < (double) std::numeric_limits<int>::max() - 4.0;
    // One frame of margin: the position is accumulated sample by sample and may round upwards.
    const int lastIndex = positionsFinite ? (int) lastPosition + 1 : std::numeric_limits<int>::max() - 4;

    std::array<float, numMics> gainStep {};
    std::array<bool, numMics> audible {};
    std::array<ReadMode, numMics> mode {};
    std::array<const float*, numMics> leftData {}, rightData {};

    for (int m = 0; m < numMics; ++m)
    {
        const auto mi = (size_t) m;

        if (numSamples > 0)
            gainStep[mi] = (settings.targetGains[mi] - currentGains[mi]) / (float) numSamples;

        audible[mi] = s.hasMic[mi] && (currentGains[mi] > 0.0001f || settings.targetGains[mi] > 0.0001f);

        auto* slot = streams[mi];

        if (slot != nullptr)
            writeSnapshot[mi] = slot->writePos.load (std::memory_order_acquire);

        if (! audible[mi] || monoPath)
            continue;

        // Where every read of the block lands decides whether the block may read directly.
        mode[mi] = ReadMode::general;
        const int offset = micOffsets[mi];
        const juce::int64 lo = (juce::int64) offset + firstIndex - 1;
        const juce::int64 hi = (juce::int64) offset + lastIndex + 2;
        const bool inside = firstIndex >= 1 && positionsFinite && (juce::int64) lastIndex + 2 <= (juce::int64) len - 1
                            && hi <= lastFrames[mi];

        if (! inside)
            continue;

        const auto& buffer = s.micBuffer[mi];

        if (lo >= 0 && hi < buffer.getNumSamples() && (slot == nullptr || hi < startFrame))
        {
            mode[mi] = ReadMode::memory;
            leftData[mi] = buffer.getReadPointer (0);
            rightData[mi] = buffer.getReadPointer (buffer.getNumChannels() >= 2 ? 1 : 0);
        }
        else if (slot != nullptr && lo >= startFrame && hi < writeSnapshot[mi]
                 && slot->lateFade[0] == 0 && (! s.stereo || slot->lateFade[1] == 0))
        {
            mode[mi] = ReadMode::ring;
            leftData[mi] = slot->ring[0];
            rightData[mi] = slot->ring[1];
        }
    }

    float* left = output.getWritePointer (0);
    float* right = output.getNumChannels() >= 2 ? output.getWritePointer (1) : nullptr;
    const auto& monoBuffer = s.micBuffer[(size_t) first];
    const int monoFrames = monoBuffer.getNumSamples();
    const float* monoData = monoFrames > 0 ? monoBuffer.getReadPointer (0) : nullptr;

    int rendered = 0;
    bool finished = false;
    std::array<int, numMics> lastRingRead {};

    // The block is rendered in chunks, each in three passes: the per-sample control (envelope,
    // thump, position and interpolation weights), then every microphone over the whole chunk,
    // then the filters and the mix into the output. Every sample sees exactly the arithmetic of a
    // sample-by-sample render; only the order of independent work changes.
    alignas (16) float w0[renderChunk], w1[renderChunk], w2[renderChunk], w3[renderChunk];
    alignas (16) float envelope[renderChunk], thumpOut[renderChunk];
    alignas (16) float sumL[renderChunk], sumR[renderChunk], micGain[renderChunk], fraction[renderChunk];
    alignas (16) int frame[renderChunk];

    auto stepper = envelopeStepper();

    while (rendered < numSamples && ! finished)
    {
        const int chunkStart = rendered;
        const int todo = juce::jmin (renderChunk, numSamples - rendered);
        int n = 0;

        for (; n < todo; ++n)
        {
            if (position >= (double) (len - 2))
            {
                finished = true;
                break;
            }

            const float e = stepper.step();

            if (stepper.state == Idle && ! thump.isActive())
            {
                finished = true;
                break;
            }

            thumpOut[n] = thump.nextSample();
            envelope[n] = e;

            const int i0 = (int) position;
            frame[n] = i0;
            fraction[n] = (float) (position - (double) i0);
            position += increment;
        }

        if (n == 0)
            break;

        MicInterpolator::computeWeights (fraction, n, w0, w1, w2, w3);

        if (! monoPath)
        {
            std::fill (sumL, sumL + n, 0.0f);
            std::fill (sumR, sumR + n, 0.0f);

            for (int m = 0; m < numMics; ++m)
            {
                const auto mi = (size_t) m;

                if (! audible[mi])
                    continue;

                MicInterpolator::fillGains (micGain, n, currentGains[mi], gainStep[mi], micLevels[mi], chunkStart);
                const int offset = micOffsets[mi];
                const MicInterpolator::Weights weights { w0, w1, w2, w3 };

                switch (mode[mi])
                {
                    case ReadMode::memory:
                    {
                        // The block's reads were checked to lie inside the buffer.
                        const int base = offset + frame[0] - 1;
                        MicInterpolator::accumulateDirect (leftData[mi] + base, rightData[mi] + base, frame, n, weights, micGain, s.stereo, sumL, sumR);
                        break;
                    }

                    case ReadMode::ring:
                    {
                        const int lo = offset + frame[0] - 1;
                        const int hi = offset + frame[n - 1] + 2;
                        const int start = lo & StreamSlot::ringMask;

                        if (start + (hi - lo) <= StreamSlot::ringMask)
                            MicInterpolator::accumulateDirect (leftData[mi] + start, rightData[mi] + start, frame, n, weights, micGain, s.stereo, sumL, sumR);
                        else
                            MicInterpolator::accumulateRing (leftData[mi], rightData[mi], offset, frame, n, weights, micGain, s.stereo, sumL, sumR);

                        lastRingRead[mi] = hi & StreamSlot::ringMask;
                        break;
                    }

                    case ReadMode::general:
                    default:
                        for (int k = 0; k < n; ++k)
                        {
                            const int i0 = frame[k];
                            const int idx[4] = { juce::jmax (i0 - 1, 0), i0, juce::jmin (i0 + 1, len - 1), juce::jmin (i0 + 2, len - 1) };
                            const float w[4] = { w0[k], w1[k], w2[k], w3[k] };
                            const float g = micGain[k];
                            float sl = 0.0f, sr = 0.0f;

                            for (int t = 0; t < 4; ++t)
                                sl += w[t] * readMic (m, 0, idx[t]);

                            if (s.stereo)
                                for (int t = 0; t < 4; ++t)
                                    sr += w[t] * readMic (m, 1, idx[t]);

                            sumL[k] += sl * g;
                            sumR[k] += (s.stereo ? sr : sl) * g;
                        }
                        break;
                }
            }

            VoiceBiquad::processPair (leftShelf, sumL, rightShelf, sumR, n);

            for (int k = 0; k < n; ++k)
            {
                const float gain = envelope[k] * noteGain;
                sumL[k] = (sumL[k] * gain + thumpOut[k] * pan[0]) * outputGains[0];
                sumR[k] = (sumR[k] * gain + thumpOut[k] * pan[1]) * outputGains[1];
            }
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                const int i0 = frame[k];
                float sm = 0.0f;

                if (monoData != nullptr)
                {
                    const auto at = [&] (int i) { return monoData[juce::jlimit (0, monoFrames - 1, juce::jmin (i, len - 1))]; };
                    sm += w0[k] * at (i0 - 1);
                    sm += w1[k] * at (i0);
                    sm += w2[k] * at (i0 + 1);
                    sm += w3[k] * at (i0 + 2);
                }

                const float y = dispersion.process (leftShelf.process (sm));
                const float out = (y * envelope[k] + thumpOut[k]) * noteGain;
                sumL[k] = out * pan[0] * outputGains[0];
                sumR[k] = out * pan[1] * outputGains[1];
            }
        }

        // The crossfade from the voice's previous note.
        const int fading = juce::jmin (n, (int) juce::jmax (0, fadeRemaining));

        for (int k = 0; k < fading; ++k)
        {
            const float f = (float) (fadeRemaining - k) / (float) fadeLength;
            sumL[k] += fadeFrom[0] * f;
            sumR[k] += fadeFrom[1] * f;
        }

        fadeRemaining -= fading;

        juce::FloatVectorOperations::add (left + startSample + chunkStart, sumL, n);

        if (right != nullptr)
            juce::FloatVectorOperations::add (right + startSample + chunkStart, sumR, n);

        lastOutput = { sumL[n - 1], sumR[n - 1] };
        rendered += n;
    }

    envLevel = stepper.level;
    envState = stepper.state;

    for (int m = 0; m < numMics; ++m)
        currentGains[(size_t) m] += (float) rendered * gainStep[(size_t) m];

    if (finished)
    {
        finishNote();
        return;
    }

    for (int m = 0; m < numMics; ++m)
    {
        if (auto* slot = streams[(size_t) m])
        {
            // Direct ring reads keep the last value read, as single reads do.
            if (mode[(size_t) m] == ReadMode::ring && rendered > 0)
            {
                slot->lastSample[0] = slot->ring[0][lastRingRead[(size_t) m]];

                if (s.stereo)
                    slot->lastSample[1] = slot->ring[1][lastRingRead[(size_t) m]];
            }

            slot->readPos.store ((juce::int64) position + micOffsets[(size_t) m]);
            slot->audible.store (audible[(size_t) m]);
            slot->needsFill.store (true);
        }
    }
}

//==============================================================================
void PianoVoice::finishNote() noexcept
{
    handOverTextureNote();
    clearCurrentNote();
    pianoSound = nullptr;
    releaseAllStreams();
}

void PianoVoice::handOverTextureNote() noexcept
{
    if (textureId == 0)
        return;

    // The synthesiser keeps it while the key or the pedal still holds the note.
    if (settings.synth != nullptr && note >= 0 && note <= 127)
        settings.synth->handOverTexture (note, textureId);
    else
        releaseTextureNote();

    textureId = 0;
}

void PianoVoice::releaseAllStreams() noexcept
{
    for (auto& slot : streams)
    {
        if (slot != nullptr && streamingManager != nullptr)
            streamingManager->releaseStream (slot);

        slot = nullptr;
    }
}
