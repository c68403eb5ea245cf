/*
 * Turns one sound into one playing note and mixes it into the output block. startNote resets the
 * note's state, takes the sound's microphones and streams, and fires the accompanying noises. Each
 * block is then planned once (gain ramps, read mode per microphone) and rendered in chunks:
 * envelope and position first, then the microphone reads, then filtering and mixing. Reads come
 * from the frames kept in memory up to startFrame and from a stream's ring beyond it. A note ends
 * through stopNote without tail-off or through finishNote, and both give the streams back and
 * clear pianoSound, which rendering tests first.
 */
#include "sampler/PianoVoice.h"

#include "core/MicrotuningManager.h"
#include "core/MidiControllers.h"
#include "sampler/EnvelopeStepper.h"
#include "sampler/FeltPlayer.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/MicInterpolator.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/ReleaseSamplePlayer.h"
#include "sampler/StreamSlot.h"
#include "sampler/StreamingManager.h"
#include "sampler/TextureNotes.h"
#include "sampler/VelocityLevel.h"
#include "sampler/VoiceEnvelopeBundle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace
{
    constexpr uint64_t levelSeedMultiplier = 2654435761ull;
    constexpr uint64_t dispersionSeedMultiplier = 6364136223846793005ull;
    // The same factor as for the level generator; the two still differ because what is multiplied
    // differs: separate addresses in the constructor, differently XORed seeds in seedRandomness.
    constexpr uint64_t thumpSeedMultiplier = 2654435761ull;

    // The step size of a one-pole approach with the given time constant. At 48 kHz and 0.1 s the
    // product is 4800 and the result about 0.000208, which covers about 63 % of the distance in
    // 4800 steps. The floor on the time keeps a setting of 0 from dividing by zero at any normal
    // rate.
    float smoothingCoefficient (double rate, float seconds) noexcept
    {
        // The product is rounded to single precision before the division, as the settings were always made.
        const auto product = (float) (rate * (double) juce::jmax (PianoVoice::minEnvelopeTime, seconds));
        return (float) (1.0 - std::exp (-1.0 / (double) product));
    }

    // Shared by all voices; null selects the JUCE millisecond counter in nowMs.
    std::atomic<PianoVoice::Clock> voiceClock { nullptr };

    const PianoVoice::Resources noResources {};

    // A sound's firstMic goes through this check before it indexes a microphone array;
    // readyToRender ends a note whose sound fails it.
    bool isValidMic (int mic) noexcept { return mic >= 0 && mic < PianoVoice::numMics; }

    /** splitmix64: spreads a small test seed over all 64 bits. */
    uint64_t mixSeed (uint64_t x) noexcept
    {
        // The addition comes first so that seed 0 does not stay 0 through the shifts and
        // multiplications.
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

    // Frames rendered per pass of the block loop; the scratch arrays live on the stack.
    constexpr int renderChunk = 128;
    // The most source frames a chunk's microphones are mixed over before one interpolation (a
    // chunk read up to four times faster than its rate).
    constexpr int maxMixedFrames = 4 * renderChunk + 4;
    // A gain ramp this small over a block (single-precision rounding after a ramp) counts as steady.
    constexpr float steadyGainChange = 1.0e-6f;

}

//==============================================================================
PianoVoice::PianoVoice() : PianoVoice (noResources)
{
}

PianoVoice::PianoVoice (const Resources& wiring) : resources (wiring)
{
    // Object addresses as seeds give simultaneously living voices different sequences without a
    // shared counter. They may change from run to run, so a repeatable render needs seedRandomness
    // afterwards.
    levelRandom.seed ((uint64_t) reinterpret_cast<uintptr_t> (this) * levelSeedMultiplier);
    dispersion.seed ((uint64_t) reinterpret_cast<uintptr_t> (&dispersion) * dispersionSeedMultiplier);
    thump.seed ((uint64_t) reinterpret_cast<uintptr_t> (&thump) * thumpSeedMultiplier);
}

PianoVoice::~PianoVoice()
{
    // The streaming manager, when there is one, must outlive the voice, because slots still held
    // go back to it here.
    releaseAllStreams();
}

void PianoVoice::seedRandomness (uint64_t seed) noexcept
{
    // The three generators start from one seed; the XOR patterns below keep the other two from
    // running on the same input as this one.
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
    // Relaxed order is enough, since just the function pointer itself is read and no other data is
    // published through it.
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
    // Compared before the new settings overwrite the old ones. Exponentials and powers are then
    // computed just when a value they depend on has moved, as this can run for every block.
    const bool envelopeChanged = s.attack != settings.attack || s.decay != settings.decay
                                 || s.sustain != settings.sustain || s.release != settings.release;
    bool pitchChanged = s.detuneSemitones != settings.detuneSemitones;

    settings = s;

    if (envelopeChanged)
        recomputeEnvelopeCoefficients();

    if (pitchChanged)
        detuneRatio = std::pow (2.0, (double) settings.detuneSemitones / 12.0);

    const int current = getCurrentlyPlayingNote();

    // A sounding note follows a retuning while it plays. The range test also keeps out the -1 that
    // an idle voice reports as its note.
    if (resources.microtuning != nullptr && current >= 0 && current <= 127)
    {
        const float ratio = resources.microtuning->getRatio (current);

        if (ratio != tuningRatio)
        {
            tuningRatio = ratio;
            pitchChanged = true;
        }
    }

    if (pitchChanged)
        recomputeIncrement();
}

// Uses envelopeRate, so startEnvelope calls it again when the sample rate changes. A decay of 1 s
// gives time constants of 0.4 s and 2 s for the two decay stages. A release of 1 s gives 0.23 s,
// with which an exponential fall is down to about 1.3 % after the full second.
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
    // Source frames advanced per output sample. Each factor has its own writer (note start, wheel,
    // settings, microtuning), and whoever changes one has to call this for the change to be heard.
    increment = baseIncrement * bendRatio * detuneRatio * stretchRatio * (double) tuningRatio * randomDetune;
}

//==============================================================================
void PianoVoice::startNote (int n, float v, juce::SynthesiserSound* sound, int wheel)
{
    auto* newSound = dynamic_cast<PianoSound*> (sound);

    if (newSound == nullptr)
    {
        // With no sound set, readyToRender refuses to render, so a sound of another type leaves
        // the voice silent.
        pianoSound = nullptr;
        return;
    }

    const double rate = getSampleRate();
    const auto& s = *newSound;

    pianoSound = newSound;
    // Has to run before acquireStreams: it gives back the previous note's streams and sets
    // startFrame, from which the new streams are requested.
    takeSound (s, n);

    const double rateRatio = rate > 0.0 ? s.sourceRate / rate : 1.0;
    const double noteRatio = std::pow (2.0, (double) (n - s.note) / 12.0);
    // A 48 kHz sample in a 44.1 kHz output, played two semitones above its own note, gives 1.0884
    // x 1.1225, about 1.222 source frames per output sample.
    const double speed = rateRatio * noteRatio;
    acquireStreams (s, speed);

    note = n;
    notePan = keyPan (n);
    // Reset before startPitch, which may add a random start offset to it.
    position = 0.0;
    level = v;
    startVelocity = v;
    thump.resetForNote (rate);

    keyDown = true;
    bendRatio = 1.0;
    startTimeMs = nowMs();

    // A voice restarted while sounding would click, so its last output value is faded out under
    // the new note for 4 ms, 192 samples at 48 kHz. The minimum of 1 keeps the division by
    // fadeLength in mixChunk defined.
    fadeFrom = lastOutput;
    fadeLength = fadeRemaining = juce::jmax (1, (int) (0.004 * rate));

    // The order of these calls fixes the order of draws from levelRandom (detune, start offset,
    // level). Swapping them changes what a given seed renders.
    startPitch (s, n, speed, wheel);
    startEnvelope (n, v, rate);
    startFilters (n, v, rate);
    triggerNoteSounds (n, v);
}

void PianoVoice::takeSound (const PianoSound& s, int n) noexcept
{
    pressure = 0.0f;
    // The new note starts at the target gains, not on a ramp from where the previous note left
    // them.
    currentGains = settings.targetGains;

    for (int m = 0; m < numMics; ++m)
    {
        micLevels[(size_t) m] = s.micGain[(size_t) m];
        // The alignment setting scales how far a microphone is shifted against the common
        // position. An offset of 37 frames at 0.5 gives 18.5, which the default rounding mode
        // takes to the even 18.
        micOffsets[(size_t) m] = (int32_t) std::nearbyint ((float) s.micOffset[(size_t) m] * settings.micAlign);
        // The last frame readMic may address; the test keeps an empty microphone from getting -1.
        lastFrames[(size_t) m] = s.micLength[(size_t) m] < 2 ? 0 : s.micLength[(size_t) m] - 1;
    }

    if (resources.microtuning != nullptr)
        tuningRatio = resources.microtuning->getRatio (n);

    // planBlock leaves the soft pedal's gain off for these sounds.
    unaCordaSound = s.bank == (int) SampleBank::unacorda;

    releaseAllStreams();

    // The first microphone's frame count in memory is the boundary for every microphone: with a
    // stream, readMic takes frames below it from memory and frames from it onwards from the ring.
    startFrame = isValidMic (s.firstMic) ? s.micBuffer[(size_t) s.firstMic].getNumSamples() : 0;
}

void PianoVoice::acquireStreams (const PianoSound& s, double speed) noexcept
{
    if (resources.streaming == nullptr)
        return;

    // Read once, so that all the requests of this note carry the same epoch.
    const auto epoch = resources.streaming->getEpoch();
    playedPastData = false;

    // A streamed microphone may end up without a slot; readMic then holds its last frame in memory
    // and reports the note as late.
    for (int m = 0; m < numMics; ++m)
        if (s.hasMic[(size_t) m] && s.micStreamed[(size_t) m])
            streams[(size_t) m] = resources.streaming->acquireStream (s.micStream[(size_t) m], startFrame, epoch, speed);
}

void PianoVoice::startPitch (const PianoSound& s, int n, double speed, int wheel) noexcept
{
    baseIncrement = speed;
    // The table holds cents by MIDI note, 1200 to the octave; without a table or outside 0..127
    // the note is not stretched.
    stretchRatio = (resources.stretchCents != nullptr && n >= 0 && n <= 127) ? std::pow (2.0, (double) resources.stretchCents[n] / 1200.0) : 1.0;

    // For a draw between 0 and 1 this is a detune of up to 3 cents either way, constant for the
    // whole note.
    randomDetune = std::pow (2.0, ((double) levelRandom.nextFloat() - 0.5) * 6.0 / 1200.0);
    recomputeIncrement();

    if (settings.startJitter)
    {
        // The multiply and shift map a 32-bit draw onto 0..k-1 without a division. At 48 kHz k is
        // 144, so the note starts up to 143 source frames (just under 3 ms) in.
        const auto k = (uint64_t) juce::jmax (0.0, s.sourceRate * 0.003);
        position += (double) ((k * (uint64_t) levelRandom.nextBits()) >> 32);
    }

    // startNote has already set bendRatio to 1, which is what a centred wheel would give.
    if (wheel != MidiControllers::pitchWheelCentre)
        pitchWheelMoved (wheel);
}

void PianoVoice::startEnvelope (int n, float v, double rate) noexcept
{
    if (rate != envelopeRate)
    {
        envelopeRate = rate;

        // While attack is negative the coefficients stay as they are; the next pushSettings with a
        // different attack computes them at this rate.
        if (settings.attack >= 0.0f)
            recomputeEnvelopeCoefficients();

        // Scales a factor of 0.99999 per step at 44.1 kHz to the running rate. At 88.2 kHz the
        // exponent is 0.5 and the factor about 0.999995, so two steps there equal one step at 44.1
        // kHz.
        ringFactor = (float) std::pow (0.99999, 44100.0 / rate);
    }

    noDamper = n >= noDamperNote;
    // Speeds up the decay towards the treble: note 60 gives 1, note 96 gives 1.432 and note 21
    // gives 0.532. envelopeStepper multiplies both decay coefficients by it.
    keyScale = juce::jmax (0.3f, 1.0f + 0.012f * (float) (n - 60));
    velocityScale = 0.8f + 0.4f * v;
    // envLevel is not reset, so the attack goes on from the level the envelope holds; a stop
    // without tail-off has set that to 0.
    envState = Attack;

    // Replaces the raw velocity startNote put there. The random factor varies the loudness by up
    // to 6 % either way, so repeated notes are not identical.
    level = VelocityLevel::fromVelocity (v, resources.velocityCurve, settings.dynamics) * (1.0f + (levelRandom.nextFloat() - 0.5f) * 0.12f);
}

void PianoVoice::startFilters (int n, float v, double rate) noexcept
{
    // The rates must be set before updateColourShelves, which makes a shelf pass through when its
    // rate is not above 0. The resets clear the filter memory of the previous note.
    leftShelf.designRate = rate;
    rightShelf.designRate = rate;
    leftShelf.reset();
    rightShelf.reset();
    shelfVelocity = v;
    updateColourShelves (settings.colour, timbre, v, n);

    dispersion.randomise (rate);
}

void PianoVoice::triggerNoteSounds (int n, float v) noexcept
{
    // A quiet voice sounds its samples but starts no hammer, key, felt or texture sound, so those
    // do not double when it plays beside another voice for the same key.
    if (resources.noisePlayer != nullptr && ! quiet)
    {
        if (settings.hammerLevel > 0.0f)
            resources.noisePlayer->trigger (NoiseKind::hammer, n, v, settings.hammerLevel);

        if (settings.keyNoiseLevel > 0.0f)
            resources.noisePlayer->trigger (NoiseKind::keyDown, n, v, settings.keyNoiseLevel);
    }

    if (resources.feltPlayer != nullptr && settings.feltLevel > 0.0f && ! quiet && resources.feltPlayer->getCurrentSet() != nullptr)
        resources.feltPlayer->startLayer (n, v, settings.feltLevel);

    // 0 stands for no texture note, so a quiet voice or one without a texture player has nothing
    // to release later.
    textureId = 0;

    if (resources.texturePlayer != nullptr && ! quiet)
        textureId = resources.texturePlayer->startVoice (n, v);
}

//==============================================================================
void PianoVoice::stopNote (float releaseVelocity, bool allowTailOff)
{
    keyDown = false;
    // A release velocity of 0.01 or less counts as not given and becomes the middle value 0.5.
    const float vr = releaseVelocity > 0.01f ? juce::jmin (releaseVelocity, 1.0f) : 0.5f;
    // A fast key release damps faster, since envelopeStepper divides the release coefficient by
    // this factor: velocity 0.5 gives 1.0, and velocity 1 gives 0.6, about 1.67 times the speed.
    releaseFactor = juce::jlimit (0.25f, 4.0f, 1.4f - 0.8f * vr);

    // Strings from noDamperNote upwards have no damper, so lifting the key leaves the envelope
    // alone and the note decays by itself.
    if (allowTailOff && note >= noDamperNote)
    {
        releaseTextureNote();
        return;
    }

    if (! allowTailOff)
    {
        // The immediate stop. lastOutput keeps its value, so a note started on this voice next can
        // fade out from it instead of jumping.
        envState = Idle;
        envLevel = 0.0f;

        if (resources.feltPlayer != nullptr && ! quiet)
            resources.feltPlayer->releaseNote (note);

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

    // Scales the sounds of the key's release by its speed: 1.0 at velocity 0.5 and 1.4 at velocity
    // 1.
    const float f = 0.8f * vr + 0.6f;

    if (! quiet && resources.noisePlayer != nullptr && settings.keyNoiseLevel > 0.0f)
        resources.noisePlayer->trigger (NoiseKind::keyUp, note, startVelocity, settings.keyNoiseLevel * f);

    enterReleaseState();
    releaseTextureNote();

    if (resources.feltPlayer != nullptr && ! quiet)
        resources.feltPlayer->releaseNote (note);

    // Quiet voices and halfspeed sounds end without a release sample or a damper thump.
    if (quiet || pianoSound == nullptr || pianoSound->bank == (int) SampleBank::halfspeed)
        return;

    // A loaded release set with a level above 0 takes the place of the synthetic thump, hence the
    // return inside.
    if (resources.releasePlayer != nullptr && resources.releasePlayer->getCurrentSet() != nullptr && settings.releaseSampleLevel > 0.0f)
    {
        // The time the key was held goes to the release player together with the velocity of the
        // strike.
        const float heldSeconds = (float) ((nowMs() - startTimeMs) * 0.001);
        resources.releasePlayer->trigger (note, std::span<const float, 3> (settings.targetGains), startVelocity, heldSeconds, settings.releaseSampleLevel * f);
        return;
    }

    if (note >= noDamperNote)
        return;

    const float G = f * settings.damperLevel;

    if (G < 0.001f)
        return;

    // At medium release speed, a damperLevel of 0.5 and a strike of 0.8 the thump starts at 1 x
    // 0.5 x 0.8 x 0.4 = 0.16.
    thump.start (note, G * startVelocity * 0.4f);
}

void PianoVoice::enterReleaseState() noexcept
{
    // An idle envelope stays idle, as leaving that state would revive a finished note. Notes
    // without a damper go to the slow second decay instead of being damped.
    if (envState != Idle)
        envState = noDamper ? Decay2 : Damp;
}

void PianoVoice::releaseTextureNote() noexcept
{
    if (resources.texturePlayer != nullptr && textureId != 0)
    {
        // Clearing the id after the release makes further calls do nothing, so several release
        // paths can call this for one note.
        resources.texturePlayer->releaseVoice (textureId);
        textureId = 0;
    }
}

//==============================================================================
void PianoVoice::controllerMoved (int controller, int value)
{
    if (controller == MidiControllers::soft)
    {
        // Full soft pedal lowers the gain to 0.75 and a raised pedal gives 1; planBlock applies it
        // from the next block.
        softLevel = 1.0f - 0.25f * (float) value / 127.0f;
        return;
    }

    if (controller != MidiControllers::sustain)
        return;

    const float d = (float) value / 127.0f;

    // damper is 1 with the felt fully on the string and 0 with it lifted. Below the half-pedal
    // zone the pedal counts as up, and a note whose key is already up starts its release.
    if (d < halfPedalStart)
    {
        damper = 1.0f;
        releaseCheck();
    }
    else if (d < halfPedalEnd)
    {
        // Falls in a straight line from 1 to 0 across the zone, so the middle of it gives 0.5.
        damper = 1.0f - (d - halfPedalStart) / halfPedalWidth;

        // Pressing the pedal again catches a note still being damped: once the felt is more than
        // half lifted, it rings on from its present level.
        if (damper < 0.5f && envState == Damp)
            envState = Ring;

        // The same limit stopNote uses to decide whether the string is free.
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
    // A held key keeps its note whatever the pedal does, and a note already in Damp has had its
    // release, so a stream of pedal values does not repeat it.
    if (keyDown || envState == Damp)
        return;

    enterReleaseState();

    // An idle voice still follows the pedal, but the note it once played may sound again on
    // another voice: its felt and texture notes are not this voice's to end any more.
    if (getCurrentlyPlayingNote() < 0)
        return;

    if (resources.feltPlayer != nullptr && ! quiet)
        resources.feltPlayer->releaseNote (note);

    releaseTextureNote();
}

void PianoVoice::pitchWheelMoved (int wheel)
{
    // With a centre of 8192 and a range of 2 semitones, wheel 12288 is half way up: one semitone,
    // a ratio of about 1.0595. The range is read at the wheel event, so a new range applies from
    // the next wheel message.
    bendRatio = std::pow (2.0, (double) settings.bendRange * ((double) (wheel - MidiControllers::pitchWheelCentre) / (double) MidiControllers::pitchWheelCentre) / 12.0);
    recomputeIncrement();
}

//==============================================================================
void PianoVoice::updateColourShelves (float colourSetting, float channelTimbre, float velocity, int midiNote) noexcept
{
    const float g = colourShelfGainDb (colourSetting, channelTimbre, velocity);

    // Below 0.05 dB the shelves are switched to pass through instead of being designed for a
    // change nobody would hear.
    if (std::abs (g) < 0.05f)
    {
        leftShelf.makePassThrough();
        rightShelf.makePassThrough();
        return;
    }

    // The corner rises with the key, 3025 Hz at note 21, 4000 Hz at note 60 and 5200 Hz at note
    // 108, so the shelf stays above the fundamentals.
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
    // The two controls add around a common centre: both at 0.5 give c = 0.5 and t = 0, no colour.
    // The next line limits t to -1..1.
    const float c = channelTimbre + colourSetting - 0.5f;
    const float t = c < 0.0f ? -1.0f : 2.0f * (juce::jmin (c, 1.0f) - 0.5f);

    if (std::abs (t) < 0.02f)
        return 0.0f;

    const float w = velocity < 0.0f ? -0.5f : juce::jmin (velocity, 1.0f) - 0.5f;
    // Velocity strengthens the colour in either direction. Colour 0.75, timbre 0.5 and velocity 1
    // give t = 0.5 and w = 0.5, so 2 + 0.75 = 2.75 dB.
    return juce::jlimit (-6.0f, 6.0f, 4.0f * t + 3.0f * w * t);
}

std::array<float, 2> PianoVoice::keyPan (int midiNote) noexcept
{
    // Spreads the keyboard from left to right at constant power. The lowest key sits at 31.5
    // degrees (gains about 0.85 and 0.52), the middle at 45 degrees (both 0.707), the highest
    // mirrored at 58.5; keys beyond either end take its pan.
    const float p = (float) (midiNote - lowestKey) / (float) (highestKey - lowestKey);
    const float halfPi = std::numbers::pi_v<float> * 0.5f;
    const float theta = p < 0.0f ? 0.35f * halfPi : (0.35f + 0.3f * juce::jmin (p, 1.0f)) * halfPi;
    return { std::cos (theta), std::sin (theta) };
}

//==============================================================================
float PianoVoice::stepEnvelope() noexcept
{
    // The stepper works on copies, so level and state have to be written back after the step.
    auto stepper = envelopeStepper();
    const float e = stepper.step();
    envLevel = stepper.level;
    envState = stepper.state;
    return e;
}

void PianoVoice::stepEnvelopesAhead (PianoVoice* const* voices, int count, int numSamples) noexcept
{
    // renderNextBlock takes the values up through takeEnvelopeAhead, provided the block length and
    // the starting envelope still match.
    VoiceEnvelopeBundle::stepAhead (voices, count, numSamples);
}

//==============================================================================
float PianoVoice::readMic (int m, int channel, int j) noexcept
{
    // j counts frames of the common position and the offset moves it into this microphone's own
    // frames. A negative offset can make q negative; that lands in the memory read below, which
    // clamps it to the first frame.
    const int q = juce::jmin (micOffsets[(size_t) m] + j, lastFrames[(size_t) m]);
    auto* slot = streams[(size_t) m];

    if (q >= startFrame && slot != nullptr)
    {
        // Fixed once per block by planBlock, so the streamer's progress during the block cannot
        // change how its frames are judged.
        const auto available = writeSnapshot[(size_t) m];

        if ((juce::int64) q < available)
        {
            float v = slot->ring[channel][q & StreamSlot::ringMask];
            auto& fade = slot->lateFade[channel];

            if (fade > 0)
            {
                // Blends from the last value played back to the real data as the counter runs
                // down. Each read counts, and a sample takes four per channel, so the fade spans
                // about a quarter of lateFadeLength in output samples.
                v = slot->lastSample[channel] + (v - slot->lastSample[channel]) * (1.0f - (float) fade / (float) StreamSlot::lateFadeLength);
                --fade;
            }

            slot->lastSample[channel] = v;
            return v;
        }

        // Late data: fade towards silence, the further behind the faster, and blend back in later.
        noteLateStream();
        // The first missing frame has behind = 0 and keeps nearly the whole last value; at
        // lateFadeLength - 1 the result is 0. lastSample is left alone, so the fade follows the
        // distance from the data, not the number of reads.
        const auto behind = juce::jmin ((juce::int64) q - available, (juce::int64) StreamSlot::lateFadeLength - 1);
        slot->lateFade[channel] = StreamSlot::lateFadeLength;
        return slot->lastSample[channel] * (1.0f - (float) (behind + 1) / (float) StreamSlot::lateFadeLength);
    }

    const auto& buffer = pianoSound->micBuffer[(size_t) m];
    const int frames = buffer.getNumSamples();

    if (frames <= 0)
        return 0.0f;

    // A streamed microphone without a stream holds its last frame in memory: it played past its data.
    if (q >= frames)
        noteLateStream();

    // A buffer with one channel answers for the right side too.
    const int ch = (channel == 1 && buffer.getNumChannels() >= 2) ? 1 : 0;
    return buffer.getSample (ch, juce::jlimit (0, frames - 1, q));
}

void PianoVoice::noteLateStream() noexcept
{
    // Once per note, however many of its reads come late.
    if (playedPastData || resources.streaming == nullptr)
        return;

    playedPastData = true;
    resources.streaming->noteLateStream();
}

EnvelopeStepper PianoVoice::envelopeStepper() const noexcept
{
    // The coefficients are fixed when the stepper is made, so settings pushed later reach the next
    // one. The caps keep a very short decay, sped up by key and velocity, below 1, where a
    // one-pole step would reach or overshoot its target.
    return { envLevel, envState, attackCoef,
             juce::jmin (0.99f, decay1Coef * keyScale * velocityScale),
             juce::jmin (0.99f, decay2Coef * keyScale * velocityScale),
             sustainTarget, ringFactor, releaseCoef / releaseFactor };
}

/** What a block decides before its first sample: the note's gain and pan, each microphone's gain
    ramp over the block, whether it is heard and where its reads come from. */
struct PianoVoice::BlockPlan
{
    // One unstreamed mono microphone: renderMono handles it, with the dispersion filter and the
    // key's pan.
    bool monoPath = false;
    bool steadyGains = true; // every heard microphone's gain holds over the block
    int len = 0;
    std::array<float, 2> pan {};
    float noteGain = 0.0f;
    const float* monoData = nullptr;
    int monoFrames = 0;
    // Gain change per sample; currentGains itself moves on after the last chunk, so within the
    // block the gain is currentGains + sample index x gainStep.
    std::array<float, numMics> gainStep {};
    std::array<bool, numMics> audible {};
    // Stays at its initial value, handled as a general read, unless chooseReadMode finds the whole
    // block directly readable.
    std::array<ReadMode, numMics> mode {};
    std::array<const float*, numMics> leftData {}, rightData {};
    // Ring index of the newest frame read directly, from which publishStreams restores the slot's
    // last value.
    std::array<int, numMics> lastRingRead {};
};

/** One chunk of a block and its scratch (on the stack). A chunk is rendered in three passes: the
    per-sample control (envelope, thump, position and interpolation weights), then every
    microphone over the whole chunk, then the filters and the mix into the output. Every sample
    sees exactly the arithmetic of a sample-by-sample render; only the order of independent work
    changes. */
struct PianoVoice::Chunk
{
    int start = 0; // the chunk's first sample within the block
    int n = 0;
    int envelopeSteps = 0; // envelope steps taken in the block so far
    bool mixed = false;    // the chunk went straight into the output
    // The scratch arrays are left uninitialised; the passes write the entries up to n before a
    // later pass reads them.
    alignas (16) float w0[renderChunk], w1[renderChunk], w2[renderChunk], w3[renderChunk];
    alignas (16) float ownEnvelope[renderChunk], thumpOut[renderChunk];
    const float* envelope = ownEnvelope; // the chunk's envelope: its own, or the one stepped ahead
    alignas (16) float sumL[renderChunk], sumR[renderChunk], micGain[renderChunk], fraction[renderChunk];
    alignas (16) int frame[renderChunk];
    // Indexed by source frame, not by output sample, hence the larger size.
    alignas (16) float mixedL[maxMixedFrames], mixedR[maxMixedFrames];
};

void PianoVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (! readyToRender())
    {
        // Drops an envelope stepped ahead for this block, so that a later note cannot pick it up.
        envelopeAhead.samples = 0;
        return;
    }

    // Has to come before any stepping, since it works out the block's reads and gain ramps from
    // the position and gains at its start.
    auto plan = planBlock (numSamples);
    float* left = output.getWritePointer (0) + startSample;
    float* right = output.getNumChannels() >= 2 ? output.getWritePointer (1) + startSample : nullptr;
    auto stepper = envelopeStepper();
    const bool ahead = takeEnvelopeAhead (numSamples);
    Chunk chunk;
    bool finished = false;

    while (chunk.start < numSamples && ! finished)
    {
        const int todo = juce::jmin (renderChunk, numSamples - chunk.start);
        chunk.n = ahead ? stepControl<true> (stepper, chunk, todo, plan.len, finished)
                        : stepControl<false> (stepper, chunk, todo, plan.len, finished);

        // The note ended on the chunk's first sample, so there is nothing to mix and no last
        // sample to remember.
        if (chunk.n == 0)
            break;

        // All microphones share the position, so one set of interpolation weights serves them all.
        MicInterpolator::computeWeights (chunk.fraction, chunk.n, chunk.w0, chunk.w1, chunk.w2, chunk.w3);

        chunk.mixed = false;

        if (plan.monoPath)
            renderMono (plan, chunk);
        else
            renderMics (plan, chunk, left, right);

        mixChunk (chunk, left, right);
        chunk.start += chunk.n;
    }

    finishEnvelope (stepper, ahead, chunk.envelopeSteps, numSamples);

    // Moves the gains on by the samples really rendered; after a full block they stand at the
    // targets, apart from rounding.
    for (int m = 0; m < numMics; ++m)
        currentGains[(size_t) m] += (float) chunk.start * plan.gainStep[(size_t) m];

    // A finished note gives its streams back, so there is no slot left to ask for more data.
    if (finished)
        finishNote();
    else
        publishStreams (plan, chunk.start);
}

bool PianoVoice::readyToRender() noexcept
{
    if (pianoSound == nullptr)
        return false;

    if (getCurrentlyPlayingSound() == nullptr)
    {
        // The base class no longer plays a sound, so the slots are handed back here rather than
        // staying reserved for an ended note.
        releaseAllStreams();
        pianoSound = nullptr;
        return false;
    }

    if (! isValidMic (pianoSound->firstMic))
    {
        finishNote();
        return false;
    }

    return true;
}

PianoVoice::BlockPlan PianoVoice::planBlock (int numSamples) noexcept
{
    const auto& s = *pianoSound;
    const auto first = (size_t) s.firstMic;
    BlockPlan plan;
    plan.monoPath = s.micCount <= 1 && ! s.micStreamed[first] && ! s.stereo;
    // The first microphone's length decides where the note ends, for the others as well.
    plan.len = s.micLength[first];
    plan.pan = notePan;
    // Sounds from the una corda bank do not get the soft pedal's reduction on top.
    const float softGain = unaCordaSound ? 1.0f : softLevel;
    plan.noteGain = level * layerWeight * softGain;
    plan.monoFrames = s.micBuffer[first].getNumSamples();
    plan.monoData = plan.monoFrames > 0 ? s.micBuffer[first].getReadPointer (0) : nullptr;

    // The frames this block can touch (Catmull-Rom reads one before and two after the position).
    const int firstIndex = (int) position;
    const double lastPosition = position + increment * (double) juce::jmax (0, numSamples - 1);
    // Fails for a NaN and for positions near the integer limit. The microphones then stay in the
    // general mode, and the index arithmetic below cannot overflow.
    const bool positionsFinite = lastPosition < (double) std::numeric_limits<int>::max() - 4.0;
    // One frame of margin: the position is accumulated sample by sample and may round upwards.
    const int lastIndex = positionsFinite ? (int) lastPosition + 1 : std::numeric_limits<int>::max() - 4;

    for (int m = 0; m < numMics; ++m)
    {
        const auto mi = (size_t) m;

        if (numSamples > 0)
            plan.gainStep[mi] = (settings.targetGains[mi] - currentGains[mi]) / (float) numSamples;

        // Both ends of the ramp count: a microphone fading in or out is rendered, and one below
        // 0.0001 at both ends is skipped.
        plan.audible[mi] = s.hasMic[mi] && (currentGains[mi] > 0.0001f || settings.targetGains[mi] > 0.0001f);
        plan.steadyGains = plan.steadyGains && ! (plan.audible[mi] && std::abs (plan.gainStep[mi] * (float) numSamples) > steadyGainChange);

        if (auto* slot = streams[mi])
        {
            // The acquiring load pairs with the writer's publication: ring frames stored before
            // this position are visible to the reads of the block.
            writeSnapshot[mi] = slot->writePos.load (std::memory_order_acquire);

            // Comes before chooseReadMode, because filling raises the snapshot that decides
            // whether the ring may be read directly.
            if (plan.audible[mi] && positionsFinite)
                takeOfflineFrames (*slot, m, lastIndex);
        }

        if (plan.audible[mi] && ! plan.monoPath && positionsFinite)
            chooseReadMode (plan, m, firstIndex, lastIndex);
    }

    return plan;
}

void PianoVoice::takeOfflineFrames (StreamSlot& slot, int mic, int lastIndex) noexcept
{
    // Offline the block reads nothing the stream has not got: what it lacks (a stream read
    // faster than the wait reckons with, or one its filling threads are behind on) is filled here.
    const auto mi = (size_t) mic;
    // One past the last frame the block can read: two frames of interpolation beyond lastIndex and
    // one more as the exclusive end, limited to the microphone's own end.
    const auto end = std::min ((juce::int64) micOffsets[mi] + lastIndex + 3, (juce::int64) lastFrames[mi] + 1);

    if (end <= writeSnapshot[mi] || end <= (juce::int64) startFrame || resources.streaming == nullptr
        || ! resources.streaming->isOfflineMode())
        return;

    resources.streaming->fillForRender (slot, end);
    // Read again, as the snapshot from before the fill would still count the new frames as late.
    writeSnapshot[mi] = slot.writePos.load (std::memory_order_acquire);
}

void PianoVoice::chooseReadMode (BlockPlan& plan, int mic, int firstIndex, int lastIndex) const noexcept
{
    // Where every read of the block lands decides whether the block may read directly.
    const auto mi = (size_t) mic;
    const juce::int64 lo = (juce::int64) micOffsets[mi] + firstIndex - 1;
    const juce::int64 hi = (juce::int64) micOffsets[mi] + lastIndex + 2;
    // Tests that no read of the block would be clamped at the start, at the note's end or at this
    // microphone's own end, since direct reads do no clamping.
    const bool inside = firstIndex >= 1 && (juce::int64) lastIndex + 2 <= (juce::int64) plan.len - 1 && hi <= lastFrames[mi];

    if (! inside)
        return;

    const auto& buffer = pianoSound->micBuffer[mi];
    const auto* slot = streams[mi];

    // With a stream the block must also end before startFrame, because readMic switches to the
    // ring there.
    if (lo >= 0 && hi < buffer.getNumSamples() && (slot == nullptr || hi < startFrame))
    {
        plan.mode[mi] = ReadMode::memory;
        plan.leftData[mi] = buffer.getReadPointer (0);
        plan.rightData[mi] = buffer.getReadPointer (buffer.getNumChannels() >= 2 ? 1 : 0);
    }
    else if (slot != nullptr && lo >= startFrame && hi < writeSnapshot[mi]
             && slot->lateFade[0] == 0 && (! pianoSound->stereo || slot->lateFade[1] == 0))
    {
        // Reached just with no late fade running on the channels in use: a direct read would skip
        // the blend and jump.
        plan.mode[mi] = ReadMode::ring;
        plan.leftData[mi] = slot->ring[0];
        plan.rightData[mi] = slot->ring[1];
    }
}

template <bool ahead>
int PianoVoice::stepControl (EnvelopeStepper& stepper, Chunk& chunk, int todo, int len, bool& finished) noexcept
{
    chunk.envelope = chunk.ownEnvelope;

    // An active thump needs the sample-by-sample loop below, which can also outlast the envelope.
    if constexpr (ahead)
        if (! thump.isActive())
            return stepPositions (chunk, todo, len, finished);

    for (int n = 0; n < todo; ++n)
    {
        // Interpolation reads two frames ahead. With 1000 frames the last position lies in frame
        // 997, which reads 996..999.
        if (position >= (double) (len - 2))
        {
            finished = true;
            // The end is found before this sample's envelope step, so it is not counted; in the
            // idle case below the step was already taken, hence the + 1.
            chunk.envelopeSteps = chunk.start + n;
            return n;
        }

        float e;
        bool idle;

        if constexpr (ahead)
        {
            const int k = chunk.start + n;
            e = envelopeAhead.values[(size_t) k];
            idle = k >= envelopeAhead.idleAt;
        }
        else
        {
            e = stepper.step();
            idle = stepper.state == Idle;
        }

        // A thump still sounding keeps the voice alive after its envelope has fallen idle.
        if (idle && ! thump.isActive())
        {
            finished = true;
            chunk.envelopeSteps = chunk.start + n + 1;
            return n;
        }

        chunk.thumpOut[n] = thump.nextSample();
        chunk.ownEnvelope[n] = e;

        const int i0 = (int) position;
        chunk.frame[n] = i0;
        chunk.fraction[n] = (float) (position - (double) i0);
        position += increment;
    }

    chunk.envelopeSteps = chunk.start + todo;
    return todo;
}

int PianoVoice::stepPositions (Chunk& chunk, int todo, int len, bool& finished) noexcept
{
    // The envelope was stepped ahead and no thump sounds (none starts within a block): the chunk
    // ends where the envelope falls idle or the sample ends, whichever comes first.
    const int idleIn = envelopeAhead.idleAt - chunk.start;
    // With idleAt 300, a chunk starting at 256 and 128 samples to do, 44 samples are rendered and
    // 301 envelope steps counted, the last being the one that fell idle.
    const int limit = juce::jmin (todo, juce::jmax (0, idleIn));
    const double end = (double) (len - 2);
    // Points into the values stepped ahead instead of copying them.
    chunk.envelope = envelopeAhead.values.data() + chunk.start;
    std::fill (chunk.thumpOut, chunk.thumpOut + limit, 0.0f);

    auto stepOnce = [this, &chunk] (int n) noexcept {
        const int i0 = (int) position;
        chunk.frame[n] = i0;
        chunk.fraction[n] = (float) (position - (double) i0);
        position += increment;
    };

    // Far from the end (by a whole frame more than the positions' rounding could ever add up
    // to), no sample needs the end test.
    if (position + increment * (double) limit + 1.0 < end)
    {
        // When the grouped stepping declines, the plain loop does the same work one sample at a
        // time.
        if (! MicInterpolator::stepPositionsExactly (position, increment, limit, chunk.frame, chunk.fraction))
            for (int n = 0; n < limit; ++n)
                stepOnce (n);
    }
    else
    {
        for (int n = 0; n < limit; ++n)
        {
            if (position >= end)
            {
                finished = true;
                chunk.envelopeSteps = chunk.start + n;
                return n;
            }

            stepOnce (n);
        }
    }

    if (limit < todo)
    {
        // The sample where the envelope falls idle: the end test comes first, as in a step.
        finished = true;
        chunk.envelopeSteps = chunk.start + limit + (position >= end ? 0 : 1);
        return limit;
    }

    chunk.envelopeSteps = chunk.start + todo;
    return todo;
}

bool PianoVoice::takeEnvelopeAhead (int numSamples) noexcept
{
    // Exact comparison is meant: the start values are copies, and a difference shows that the
    // envelope was changed after it was stepped ahead.
    const bool valid = envelopeAhead.samples == numSamples && numSamples > 0 && envelopeAhead.startLevel == envLevel
                       && envelopeAhead.startState == envState;
    // Cleared whatever the outcome, so one set of values serves at most one block.
    envelopeAhead.samples = 0;
    return valid;
}

void PianoVoice::finishEnvelope (EnvelopeStepper& stepper, bool ahead, int steps, int numSamples) noexcept
{
    if (ahead)
    {
        // A complete block can take the stored end state without stepping again.
        if (steps == numSamples)
        {
            envLevel = envelopeAhead.endLevel;
            envState = envelopeAhead.endState;
            return;
        }

        // The block ended early: the envelope takes the steps it took, from where it started.
        for (int k = 0; k < steps; ++k)
            stepper.step();
    }

    envLevel = stepper.level;
    envState = stepper.state;
}

void PianoVoice::renderMics (BlockPlan& plan, Chunk& chunk, float* left, float* right) noexcept
{
    const int n = chunk.n;
    std::fill (chunk.sumL, chunk.sumL + n, 0.0f);
    std::fill (chunk.sumR, chunk.sumR + n, 0.0f);

    // mixMicsFirst returns false before it touches the sums, so the microphone by microphone way
    // still starts from zeros.
    if (! (plan.steadyGains && mixMicsFirst (plan, chunk)))
        for (int m = 0; m < numMics; ++m)
            if (plan.audible[(size_t) m])
                accumulateMic (plan, chunk, m);

    VoiceBiquad::processPair (leftShelf, chunk.sumL, rightShelf, chunk.sumR, n);

    const auto voiced = [&plan, &chunk, this] (int k, int channel, const float* sum) noexcept {
        // Envelope and note gain shape the samples; the thump carries its own strength and gets
        // the key's pan instead.
        const float gain = chunk.envelope[k] * plan.noteGain;
        return (sum[k] * gain + chunk.thumpOut[k] * plan.pan[(size_t) channel]) * outputGains[(size_t) channel];
    };

    // With no crossfade running, the chunk goes straight into the output.
    if (fadeRemaining <= 0 && right != nullptr)
    {
        float* __restrict outL = left + chunk.start;
        float* __restrict outR = right + chunk.start;

        for (int k = 0; k < n; ++k)
        {
            outL[k] += voiced (k, 0, chunk.sumL);
            outR[k] += voiced (k, 1, chunk.sumR);
        }

        // Computed from the voice's own sums, since the output buffer also holds other voices.
        lastOutput = { voiced (n - 1, 0, chunk.sumL), voiced (n - 1, 1, chunk.sumR) };
        chunk.mixed = true;
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        chunk.sumL[k] = voiced (k, 0, chunk.sumL);
        chunk.sumR[k] = voiced (k, 1, chunk.sumR);
    }
}

bool PianoVoice::mixMicsFirst (BlockPlan& plan, Chunk& chunk) noexcept
{
    // With two or more microphones heard, each read directly and under a steady gain, the
    // interpolation is linear in them: the microphones are mixed frame by frame over the chunk's
    // source frames and the mix interpolated once (the same sums in another order).
    const int n = chunk.n;
    // At 1.5 frames per sample, 128 samples from frame 1000 end in frame 1190, so 190 + 4 = 194
    // frames are mixed.
    const int frames = chunk.frame[n - 1] - chunk.frame[0] + 4; // from the frame before the first position to two after the last
    std::array<const float*, numMics> left {}, right {};
    std::array<float, numMics> gains {};
    int count = 0;

    // A very fast read would overrun the scratch arrays; the caller then interpolates each
    // microphone by itself.
    if (frames > maxMixedFrames)
        return false;

    for (int m = 0; m < numMics; ++m)
    {
        const auto mi = (size_t) m;

        if (! plan.audible[mi])
            continue;

        const int lo = micOffsets[mi] + chunk.frame[0] - 1;
        int start = lo;

        if (plan.mode[mi] == ReadMode::ring)
        {
            start = lo & StreamSlot::ringMask;

            // The mix needs consecutive frames, so a stretch that wraps round the ring's end is
            // refused.
            if (start + frames - 1 > StreamSlot::ringMask)
                return false;

            plan.lastRingRead[mi] = (lo + frames - 1) & StreamSlot::ringMask;
        }
        else if (plan.mode[mi] != ReadMode::memory)
        {
            return false;
        }

        left[(size_t) count] = plan.leftData[mi] + start;
        right[(size_t) count] = plan.rightData[mi] + start;
        // One gain for the whole chunk is right just because the caller checked that no heard gain
        // moves in this block.
        gains[(size_t) count] = currentGains[mi] * micLevels[mi];
        ++count;
    }

    // With one microphone, mixing first would add a pass and save no interpolation.
    if (count < 2)
        return false;

    const bool stereo = pianoSound->stereo;
    MicInterpolator::mixSourcePairs (left.data(), right.data(), gains.data(), count, frames, stereo, chunk.mixedL, chunk.mixedR);

    const MicInterpolator::Weights weights { chunk.w0, chunk.w1, chunk.w2, chunk.w3 };
    // No gain array is passed, as the gains are already in the mix.
    MicInterpolator::accumulateDirect (chunk.mixedL, chunk.mixedR, chunk.frame, n, weights, nullptr, stereo, chunk.sumL, chunk.sumR);
    return true;
}

void PianoVoice::accumulateMic (BlockPlan& plan, Chunk& chunk, int mic) noexcept
{
    const auto mi = (size_t) mic;
    const int n = chunk.n;
    const bool stereo = pianoSound->stereo;
    const int offset = micOffsets[mi];
    const MicInterpolator::Weights weights { chunk.w0, chunk.w1, chunk.w2, chunk.w3 };
    // The chunk's start is passed along so the ramp runs on across chunks instead of starting
    // again in each.
    MicInterpolator::fillGains (chunk.micGain, n, currentGains[mi], plan.gainStep[mi], micLevels[mi], chunk.start);

    switch (plan.mode[mi])
    {
        case ReadMode::memory:
        {
            // The block's reads were checked to lie inside the buffer.
            const int base = offset + chunk.frame[0] - 1;
            MicInterpolator::accumulateDirect (plan.leftData[mi] + base, plan.rightData[mi] + base, chunk.frame, n, weights,
                                               chunk.micGain, stereo, chunk.sumL, chunk.sumR);
            break;
        }

        case ReadMode::ring:
        {
            const int lo = offset + chunk.frame[0] - 1;
            const int hi = offset + chunk.frame[n - 1] + 2;
            const int start = lo & StreamSlot::ringMask;

            // A stretch that does not wrap is read as one plain array; otherwise each index has to
            // be masked.
            if (start + (hi - lo) <= StreamSlot::ringMask)
                MicInterpolator::accumulateDirect (plan.leftData[mi] + start, plan.rightData[mi] + start, chunk.frame, n, weights,
                                                   chunk.micGain, stereo, chunk.sumL, chunk.sumR);
            else
                MicInterpolator::accumulateRing (plan.leftData[mi], plan.rightData[mi], offset, chunk.frame, n, weights,
                                                 chunk.micGain, stereo, chunk.sumL, chunk.sumR);

            plan.lastRingRead[mi] = hi & StreamSlot::ringMask;
            break;
        }

        case ReadMode::general:
        default:
            accumulateFrameByFrame (chunk, mic, plan.len);
            break;
    }
}

PianoVoice::ReadMode PianoVoice::directReadAt (const Chunk& chunk, int mic, int k, int len) const noexcept
{
    // The sample's four reads, each as readMic would take it without clamping.
    const auto mi = (size_t) mic;
    const int i0 = chunk.frame[k];

    // Has to agree with readMic about clamping, the ring boundary and late data, or direct and
    // single reads would give different sound. It is asked per sample because a fade can run out
    // within the chunk.
    if (i0 < 1 || i0 + 2 > len - 1)
        return ReadMode::general;

    const juce::int64 lo = (juce::int64) micOffsets[mi] + i0 - 1;
    const juce::int64 hi = (juce::int64) micOffsets[mi] + i0 + 2;

    if (hi > lastFrames[mi])
        return ReadMode::general;

    const auto* slot = streams[mi];

    if (lo >= 0 && hi < pianoSound->micBuffer[mi].getNumSamples() && (slot == nullptr || hi < startFrame))
        return ReadMode::memory;

    if (slot != nullptr && lo >= startFrame && hi < writeSnapshot[mi] && slot->lateFade[0] == 0
        && (! pianoSound->stereo || slot->lateFade[1] == 0))
        return ReadMode::ring;

    return ReadMode::general;
}

void PianoVoice::accumulateFrameByFrame (Chunk& chunk, int mic, int len) noexcept
{
    // A block that cannot read directly throughout (a note's first frames, the step from the
    // preloaded start into the stream, late data, the sample's end) still reads most of its
    // samples directly: runs of samples whose every read lies in memory, or in published ring
    // data with no fade running, go through the direct reads, the rest through readMic, in
    // order, so that the ring's last values and fades come out as one read at a time leaves them.
    const auto mi = (size_t) mic;
    const bool stereo = pianoSound->stereo;
    const auto& buffer = pianoSound->micBuffer[mi];
    const int offset = micOffsets[mi];

    for (int k = 0; k < chunk.n;)
    {
        const auto mode = directReadAt (chunk, mic, k, len);
        int end = k + 1;

        if (mode != ReadMode::general)
            while (end < chunk.n && directReadAt (chunk, mic, end, len) == mode)
                ++end;

        // Everything indexed by sample is moved on by k, so a run looks to the interpolator like a
        // chunk of its own.
        const MicInterpolator::Weights weights { chunk.w0 + k, chunk.w1 + k, chunk.w2 + k, chunk.w3 + k };
        const int run = end - k;

        if (mode == ReadMode::memory)
        {
            const int base = offset + chunk.frame[k] - 1;
            MicInterpolator::accumulateDirect (buffer.getReadPointer (0) + base, buffer.getReadPointer (buffer.getNumChannels() >= 2 ? 1 : 0) + base,
                                               chunk.frame + k, run, weights, chunk.micGain + k, stereo, chunk.sumL + k, chunk.sumR + k);
        }
        else if (mode == ReadMode::ring)
        {
            auto* slot = streams[mi];
            MicInterpolator::accumulateRing (slot->ring[0], slot->ring[1], offset, chunk.frame + k, run, weights, chunk.micGain + k,
                                             stereo, chunk.sumL + k, chunk.sumR + k);
            // Leaves the value a single read would have left, so that late data right after this
            // run fades from what was last heard.
            const int last = (offset + chunk.frame[end - 1] + 2) & StreamSlot::ringMask;

            for (int c = 0; c < (stereo ? 2 : 1); ++c)
                slot->lastSample[c] = slot->ring[c][last];
        }
        else
        {
            const int i0 = chunk.frame[k];
            // At the very first frame the indices become 0, 0, 1, 2: the edge frame stands in for
            // the one before it.
            const int idx[4] = { juce::jmax (i0 - 1, 0), i0, juce::jmin (i0 + 1, len - 1), juce::jmin (i0 + 2, len - 1) };
            const float w[4] = { chunk.w0[k], chunk.w1[k], chunk.w2[k], chunk.w3[k] };
            const float g = chunk.micGain[k];
            float sl = 0.0f, sr = 0.0f;

            // In frame order and one channel at a time, since readMic updates the last value and
            // the fade counter of its channel with each call.
            for (int t = 0; t < 4; ++t)
                sl += w[t] * readMic (mic, 0, idx[t]);

            if (stereo)
                for (int t = 0; t < 4; ++t)
                    sr += w[t] * readMic (mic, 1, idx[t]);

            chunk.sumL[k] += sl * g;
            chunk.sumR[k] += (stereo ? sr : sl) * g;
        }

        k = end;
    }
}

void PianoVoice::renderMono (const BlockPlan& plan, Chunk& chunk) noexcept
{
    const int len = plan.len;
    const int monoFrames = plan.monoFrames;
    const float* monoData = plan.monoData;

    for (int k = 0; k < chunk.n; ++k)
    {
        const int i0 = chunk.frame[k];
        float sm = 0.0f;

        if (monoData != nullptr)
        {
            // Limits the index to the note's length and to the frames in memory, so the edge
            // values are held.
            const auto at = [&] (int i) { return monoData[juce::jlimit (0, monoFrames - 1, juce::jmin (i, len - 1))]; };
            sm += chunk.w0[k] * at (i0 - 1);
            sm += chunk.w1[k] * at (i0);
            sm += chunk.w2[k] * at (i0 + 1);
            sm += chunk.w3[k] * at (i0 + 2);
        }

        // There is one signal, so the left shelf does the work alone; its state and the
        // dispersion's carry over from sample to sample.
        const float y = dispersion.process (leftShelf.process (sm));
        const float out = (y * chunk.envelope[k] + chunk.thumpOut[k]) * plan.noteGain;
        chunk.sumL[k] = out * plan.pan[0] * outputGains[0];
        chunk.sumR[k] = out * plan.pan[1] * outputGains[1];
    }
}

void PianoVoice::mixChunk (Chunk& chunk, float* left, float* right) noexcept
{
    // renderMics has already added this chunk to the output and set lastOutput.
    if (chunk.mixed)
        return;

    const int n = chunk.n;

    // The crossfade from the voice's previous note.
    const int fading = juce::jmin (n, (int) juce::jmax (0, fadeRemaining));

    for (int k = 0; k < fading; ++k)
    {
        // Runs in a straight line from 1 down to 1/fadeLength. The remaining count carries the
        // fade across chunks and blocks.
        const float f = (float) (fadeRemaining - k) / (float) fadeLength;
        chunk.sumL[k] += fadeFrom[0] * f;
        chunk.sumR[k] += fadeFrom[1] * f;
    }

    fadeRemaining -= fading;

    juce::FloatVectorOperations::add (left + chunk.start, chunk.sumL, n);

    if (right != nullptr)
        juce::FloatVectorOperations::add (right + chunk.start, chunk.sumR, n);

    // Includes the fade, so a voice restarted in the middle of one fades from what was really
    // heard.
    lastOutput = { chunk.sumL[n - 1], chunk.sumR[n - 1] };
}

void PianoVoice::publishStreams (const BlockPlan& plan, int rendered) noexcept
{
    for (int m = 0; m < numMics; ++m)
    {
        const auto mi = (size_t) m;

        if (auto* slot = streams[mi])
        {
            // Direct ring reads keep the last value read, as single reads do.
            if (plan.mode[mi] == ReadMode::ring && rendered > 0)
            {
                slot->lastSample[0] = slot->ring[0][plan.lastRingRead[mi]];

                if (pianoSound->stereo)
                    slot->lastSample[1] = slot->ring[1][plan.lastRingRead[mi]];
            }

            // Releasing stores: the streamer reads the position after it sees the request, and
            // the voice asks again after every block, so no fence need wait for the slot's line.
            slot->readPos.store ((juce::int64) position + micOffsets[mi], std::memory_order_release);
            slot->audible.store (plan.audible[mi], std::memory_order_release);
            slot->needsFill.store (true, std::memory_order_release);
        }
    }
}

//==============================================================================
void PianoVoice::finishNote() noexcept
{
    // Comes first, while the voice still counts as playing; the streams go back last, after the
    // sound is dropped.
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
    if (resources.synth != nullptr && note >= 0 && note <= 127)
        resources.synth->handOverTexture (note, textureId);
    else
        releaseTextureNote();

    // The id now belongs to the synthesiser or is released, so the voice must not end it again.
    textureId = 0;
}

void PianoVoice::releaseAllStreams() noexcept
{
    for (auto& slot : streams)
    {
        if (slot != nullptr && resources.streaming != nullptr)
            resources.streaming->releaseStream (slot);

        // Clearing the entries makes a second call harmless, as happens when a stopped voice
        // starts its next note.
        slot = nullptr;
    }
}
