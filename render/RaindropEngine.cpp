#include "render/RaindropEngine.h"

#include "core/ParameterIDs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // A drip sequence, by drop number: velocity offsets and pan sides.
    constexpr std::array<int, 6> dripVelocityOffsets { -32, 15, -38, 30, -7, -9 };
    constexpr std::array<int, 6> dripPanSides { -1, 1, 1, -1, -1, 1 };

    constexpr double minimumTempo = 20.0, defaultTempo = 120.0;
    constexpr float mixGate = 0.001f, noDecay = 0.999f;

    constexpr std::uint32_t lcgMultiplier = 1664525u, lcgIncrement = 1013904223u;

    float hashDraw (std::uint32_t& hash) noexcept
    {
        hash = lcgMultiplier * hash + lcgIncrement;
        return (float) (hash >> 8) / 16777216.0f;
    }

    int positiveModulo (int value, int modulus) noexcept
    {
        return ((value % modulus) + modulus) % modulus;
    }

    float rubatoFor (int phraseStep, float h) noexcept
    {
        const float x = (float) (phraseStep % 16) / 16.0f;

        if (x > 0.8f)
            return 1.0f + (x - 0.8f) / 0.2f * 0.08f * h;

        if (x < 0.1f)
            return 1.0f - (0.1f - x) / 0.1f * 0.04f * h;

        return 1.0f;
    }
}

const RaindropEngine::PatternSet RaindropEngine::defaultPatternSet {
    { 1, 3, 0, 2, 5, 4, 1, 2 },
    { 0, 0, 1, 2, 3, 0, 0, 0 },
    { 0, 1, 0, 0, 0, -1, 0, 0 },
};

double RaindropEngine::usableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm >= minimumTempo ? bpm : defaultTempo;
}

int RaindropEngine::maxEventsPerBlock (int blockSize, double rate) noexcept
{
    // The retrigger guard lets a note start at most once per 5 ms; each start brings at most
    // one note-off in the same block, and every pending note-off may fall due.
    const int guard = std::max (1, (int) (0.005 * (rate > 0.0 ? rate : 44100.0)));
    return maxPending + 2 * numNotes * (std::max (0, blockSize) / guard + 1);
}

int RaindropEngine::octaveFold (int note) noexcept
{
    if (note > highestNote)
        note -= 12 * ((note - highestNote + 11) / 12);

    if (note < lowestNote)
        note += 12 * ((lowestNote - note + 11) / 12);

    return note;
}

RaindropEngine::Parameters::Parameters (juce::AudioProcessorValueTreeState& t)
    : VELMO_PARAMETER (t, raindropMix), VELMO_PARAMETER (t, raindropDensity), VELMO_PARAMETER (t, raindropSpread),
      VELMO_PARAMETER (t, raindropHumanize), VELMO_PARAMETER (t, raindropRate), VELMO_PARAMETER (t, raindropLatch),
      VELMO_PARAMETER (t, raindropDecay), VELMO_PARAMETER (t, raindropMelody), VELMO_PARAMETER (t, raindropPreDelay),
      VELMO_PARAMETER (t, raindropSeed), VELMO_PARAMETER (t, raindropSync), VELMO_PARAMETER (t, raindropLevel),
      VELMO_PARAMETER (t, raindropMode), VELMO_PARAMETER (t, raindropScale), VELMO_PARAMETER (t, raindropEvolve)
{
}

RaindropEngine::RaindropEngine (juce::AudioProcessorValueTreeState& parameters) : p (parameters)
{
    candidates.reserve (maxPoolNotes);
    pool.reserve (maxPoolNotes);
    candidateClass.fill (-1);

    // Build the shared tables here, off the audio thread.
    melodyIntervalTable();
    motifFigure (0);
}

void RaindropEngine::resetLanes() noexcept
{
    lanes.fill (Lane {});
    laneCount = 0;
}

void RaindropEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    humaniser.sampleRate = sampleRate;
    now = 0;
    evolveSamples = 0;
    evolvePeriods = 0;
    patternsCopied = false;
    // The pending note-offs belong to notes that may still sound: they go out at the start of
    // the next block rather than being forgotten.
    flushAfterPrepare = noteOffs.size() > 0;
    humaniser.initialised = false;
    resetLanes();
    mode = motif;
    pan.fill (0.0f);
    phraseStarted = false;
    lastOnTime.fill (0);
    pool.clear();
    candidates.clear();
    candidateClass.fill (-1);
    lastStep = 0;
}

void RaindropEngine::flushPending (juce::MidiBuffer& midi, int position)
{
    noteOffs.flush (midi, position);
    flushAfterPrepare = false;
}

void RaindropEngine::stopAll (juce::MidiBuffer& midi)
{
    flushPending (midi, 0);
    keys.fill (Key {});
    phraseStarted = false;
    resetLanes();
}

void RaindropEngine::takeKeys (const juce::MidiBuffer& midi)
{
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const auto status = event.data[0] & 0xf0;
        const int note = event.data[1];
        const auto velocity = event.data[2];

        if (note >= numNotes)
            continue;

        auto& key = keys[(size_t) note];

        if (status == 0x90 && velocity > 0)
        {
            keyOnPosition[(size_t) note] = event.samplePosition;
            (latchOn ? key.latched : key.down) = true;
            key.velocity = velocity;
        }
        else if (status == 0x80 || status == 0x90)
        {
            if (! latchOn)
                key.down = false;
        }
    }
}

int RaindropEngine::collectHeld()
{
    int count = 0;

    for (int note = 0; note < numNotes; ++note)
        if (isHeld (note))
            heldList[(size_t) count++] = note;

    return count;
}

void RaindropEngine::scheduleNote (juce::MidiBuffer& midi, int note, int velocity, int offset, int duration,
                                   float lanePan, int numSamples, std::int64_t minGap)
{
    note = std::clamp (note, 0, numNotes - 1);
    offset = std::clamp (offset, 0, std::max (0, numSamples - 1));

    if ((now + offset) - lastOnTime[(size_t) note] < minGap)
        return;

    lastOnTime[(size_t) note] = now + offset;

    // A retriggered note's new note-off ends it; the earlier one is dropped.
    noteOffs.forget (note);

    const float u = random.nextFloat();
    pan[(size_t) note] = std::clamp (lanePan + (2.0f * u - 1.0f) * 0.1f, -1.0f, 1.0f);

    const juce::uint8 on[] { noteOnStatus, (juce::uint8) note, (juce::uint8) std::clamp (velocity, 1, 127) };
    midi.addEvent (on, 3, offset);
    noteOffs.add (midi, note, (std::int64_t) offset + std::max (0, duration), numSamples, now);
}

void RaindropEngine::Humaniser::initialiseIfNeeded (juce::Random& source) noexcept
{
    if (initialised)
        return;

    timingNoise.reset (source);
    velocityNoise.reset (source);
    initialised = true;
}

int RaindropEngine::nextTimingJitter (int sixteenth)
{
    humaniser.initialiseIfNeeded (random);
    const float pink = humaniser.timingNoise.next (random);
    const float white = 2.0f * random.nextFloat() - 1.0f;
    const double h = humaniser.amount, sr = humaniser.sampleRate;
    return (int) (0.003 * h * sr + 0.012 * h * sr * (pink + white) / 9.0 + 3.0 * h * std::sin (0.317 * sixteenth));
}

int RaindropEngine::nextVelocity (int base, int sixteenth, int phraseStep)
{
    humaniser.initialiseIfNeeded (random);
    const float q = humaniser.velocityNoise.next (random);
    const float w = 2.0f * random.nextFloat() - 1.0f;
    const float x = (float) (phraseStep % 16) / 16.0f;
    float curve;

    if (x < 0.15f)
        curve = x / 0.15f * 0.3f + 0.7f;
    else if (x < 0.65f)
        curve = std::sin ((x - 0.15f) * 2.0f * 1.5708f) * 0.15f + 1.0f;
    else if (x < 0.9f)
        curve = 1.15f - (x - 0.65f);
    else
        curve = 0.9f - (x - 0.9f) / 0.1f * 0.15f;

    const float h = humaniser.amount;
    const float a = RaindropFigures::sixteenthAccent (sixteenth);
    const float v = (1.0f + h * (curve - 1.0f)) * ((float) base + 20.0f * h * (a - 0.5f) + 15.0f * h * (q + w) / 9.0f);
    const int result = (int) v;
    return result < 2 ? 1 : std::min (result, 127);
}

void RaindropEngine::buildPitchMaterial (const int* sourceNotes, int count, float spread, int scale)
{
    pool.clear();
    candidates.clear();
    candidateClass.fill (-1);

    if (count <= 0)
        return;

    std::array<bool, 12> marked {};
    int lowest = numNotes;

    for (int i = 0; i < count; ++i)
    {
        lowest = std::min (lowest, sourceNotes[i]);
        marked[(size_t) (sourceNotes[i] % 12)] = true;

        if ((int) pool.size() < maxPoolNotes)
            pool.push_back (sourceNotes[i]);
    }

    const int root = lowest % 12;
    const int window = 12 * (int) (2.0f * spread + 0.5f);

    for (int pc = 0; pc < 12; ++pc)
    {
        if (! marked[(size_t) pc])
            continue;

        for (int k = 1; k <= 8; ++k)
        {
            const int c = pc + 12 * k;

            if (c < lowestNote || (int) pool.size() >= maxPoolNotes)
                continue;

            bool near = false;

            for (int i = 0; i < count && ! near; ++i)
                near = std::abs (sourceNotes[i] - c) <= window;

            if (near && std::find (pool.begin(), pool.end(), c) == pool.end())
                pool.push_back (c);
        }
    }

    std::sort (pool.begin(), pool.end());

    for (const int note : pool)
    {
        const int d = positiveModulo (note % 12 - root, 12);

        if (RaindropScales::contains (scale, d))
        {
            candidates.push_back ({ note, RaindropScales::consonanceClass (d) });
            candidateClass[(size_t) note] = RaindropScales::consonanceClass (d);
        }
    }
}

int RaindropEngine::nearestPoolNote (int target) const noexcept
{
    if (pool.empty())
        return 60;

    int best = pool.front();

    for (const int note : pool)
        if (std::abs (note - target) < std::abs (best - target))
            best = note;

    return best;
}

int RaindropEngine::nextMelodyNote (int prev, int center, float bias, float melody)
{
    if (pool.empty())
        return 60;

    const auto& row = melodyIntervalTable()[(size_t) (std::clamp (lastStep, -24, 24) + 24)];
    const float r = random.nextFloat();
    int step = 0;
    float running = 0.0f;

    for (int c = 0; c < intervalSteps; ++c)
    {
        running += row[(size_t) c];

        if (running >= r)
        {
            step = c - 24;
            break;
        }
    }

    const int root = pool.front() % 12;
    const float w0 = std::min (2.0f * melody, 1.0f);
    const float w1 = std::max (2.0f * melody - 1.0f, 0.0f);
    const float centreOffset = melody < 0.01f ? 7.0f : 0.0f;
    const float inWeight = bias * 0.5f + 0.5f, outWeight = (1.0f - bias) * 0.8f;
    const auto count = std::min (pool.size(), (size_t) maxPoolNotes);

    // The weights live on the stack: the pool never holds more than 512 notes.
    std::array<float, maxPoolNotes> weights;
    float sum = 0.0f;

    for (size_t i = 0; i < count; ++i)
    {
        const int w = pool[i];
        float kp = RaindropScales::keyProfileWeight (positiveModulo (w % 12 - root, 12));
        float sw = outWeight;

        if (candidateClass[(size_t) w] > 2)
        {
            kp *= 1.5f;
            sw = inWeight;
        }

        const int dist = std::abs (w - prev);
        float d;

        if (melody < 0.01f)
            d = prev <= 0 ? 1.0f : w == prev    ? 4.0f
                               : dist % 12 == 0 ? 3.0f
                                                : 1.0f;
        else
            d = w == prev ? 0.5f : dist < 3 ? 5.0f
                               : dist < 5   ? 3.5f
                               : dist < 8   ? 2.0f
                                            : 0.5f;

        float e = d;

        if (melody > 0.01f)
        {
            const auto miss = (float) ((w - prev) - step);
            const float closeness = std::abs (miss) < 3.0f ? 1.0f : std::abs (miss) < 5.0f ? 0.29999995f
                                                                                           : 0.0f;
            const float g = 5.0f * std::exp (-miss * miss / 8.0f);
            e = d * (1.0f + closeness * w0) * (1.0f + g * w1);
        }

        const float fromCentre = (float) (w - center) - centreOffset;
        weights[i] = sw * kp * e * std::exp (-fromCentre * fromCentre / 128.0f);
        sum += weights[i];
    }

    if (sum < 0.001f)
        return pool.front();

    const float r2 = random.nextFloat() * sum;
    int result = pool[count - 1];
    running = 0.0f;

    for (size_t i = 0; i < count; ++i)
    {
        running += weights[i];

        if (running >= r2)
        {
            result = pool[i];
            break;
        }
    }

    lastStep = result - prev;
    return result;
}

void RaindropEngine::rebuildLanes (const BlockTiming& timing)
{
    previousLanes = lanes;
    lanes.fill (Lane {});
    std::array<bool, maxLanes> taken {};
    const int held = timing.held;
    int filled = 0, created = 0;

    for (int i = 0; i < std::min (held, maxLanes); ++i)
    {
        const int key = heldList[(size_t) i];
        auto& lane = lanes[(size_t) i];
        bool kept = false;

        for (int o = 0; o < maxLanes && ! kept; ++o)
        {
            const auto& old = previousLanes[(size_t) o];

            if (! taken[(size_t) o] && old.active && ! old.released && old.note == key)
            {
                lane = old;
                taken[(size_t) o] = true;
                kept = true;

                if (held != 1 && lane.solo && lane.dropCount == 0)
                    lane.solo = false;
            }
        }

        if (! kept)
        {
            lane.note = key;
            lane.active = true;
            const std::int64_t t0 = now + keyOnPosition[(size_t) key];
            lane.startTime = t0;
            const auto interval = (double) timing.interval;

            if (mode == motif)
            {
                const double u = random.nextDouble();
                lane.nextTime = t0 + (std::int64_t) ((u * 1.2 + 0.8) * interval);
            }
            else
            {
                lane.direction = -1;
                lane.laneVelocity = keys[(size_t) key].velocity;
                lane.solo = held == 1;

                if (held == 1)
                {
                    lane.hash = lcgMultiplier * (((std::uint32_t) seed * 0x9e37u) ^ ((std::uint32_t) key * 0x9e3779b1u) ^ 0x9e3779b9u)
                                + lcgIncrement;
                    lane.rateFactor = (float) (lane.hash >> 8) / 16777216.0f * 0.16f + 0.92f;
                    lane.nextTime = t0 + (std::int64_t) (lane.rateFactor * 0.443 * interval);
                }
                else
                {
                    const double u1 = random.nextDouble();
                    lane.rateFactor = (float) (u1 * 0.16 + 0.92);
                    const double u2 = random.nextDouble();
                    lane.nextTime = t0 + (std::int64_t) (interval * lane.rateFactor + (u2 * 0.2 + 0.9) * created * sampleRate * 0.78);
                }
            }

            ++created;
        }

        filled = i + 1;
    }

    for (int o = 0; o < maxLanes && filled < maxLanes; ++o)
    {
        const auto& old = previousLanes[(size_t) o];

        if (old.active && ! taken[(size_t) o])
        {
            auto& lane = lanes[(size_t) filled++];
            lane = old;

            if (! lane.released)
                lane.releaseTime = now;

            lane.released = true;
        }
    }

    laneCount = filled;
}

void RaindropEngine::process (juce::MidiBuffer& midi, int numSamples, double bpm)
{
    if (numSamples <= 0)
        return;

    BlockTiming timing = readTiming();
    const float rate = read (p.raindropRate);

    takeKeys (midi);

    if (flushAfterPrepare)
        flushPending (midi, 0);

    if (! patternsCopied)
    {
        basePattern = livePattern = defaultPatternSet;
        patternsCopied = true;
    }

    if (timing.mix < mixGate)
    {
        if (collectHeld() == 0)
        {
            phraseStarted = false;
            laneCount = 0;
        }

        finishBlock (midi, numSamples);
        return;
    }

    humaniser.amount = timing.humanise;
    applyLatch();
    updateKeyVelocityScale();
    const float preDelay = readBlockSettings();

    timing.held = collectHeld();

    if (! releaseLanes() && timing.held == 0)
    {
        laneCount = 0;
        phraseStarted = false;
        finishBlock (midi, numSamples);
        return;
    }

    startPhraseIfNew (timing.held);
    setStepTiming (timing, bpm, rate, preDelay);
    rebuildLanes (timing);
    preparePitchMaterial (timing);
    arrangeLanes (timing);

    if (mode == motif)
        runMotif (midi, numSamples, timing);
    else
        runParticles (midi, numSamples, timing);

    // The block's due note-offs go out after its new notes: a note struck again earlier in the
    // block than its predecessor's note-off has taken that note-off over (see scheduleNote), so
    // the new note is not cut short by it.
    noteOffs.sendDue (midi, numSamples, now);

    evolve (numSamples);
    now += numSamples;
}

void RaindropEngine::finishBlock (juce::MidiBuffer& midi, int numSamples)
{
    noteOffs.sendDue (midi, numSamples, now);
    now += numSamples;
}

RaindropEngine::BlockTiming RaindropEngine::readTiming() const noexcept
{
    BlockTiming timing;
    timing.mix = read (p.raindropMix);
    timing.density = read (p.raindropDensity);
    timing.spread = read (p.raindropSpread);
    timing.humanise = read (p.raindropHumanize);
    return timing;
}

void RaindropEngine::applyLatch() noexcept
{
    const bool latch = read (p.raindropLatch) > 0.5f;

    if (! latch && latchOn)
        for (auto& key : keys)
            key.latched = false;

    if (latch && ! latchOn)
        for (auto& key : keys)
            if (key.down)
                key.latched = true;

    latchOn = latch;
}

void RaindropEngine::updateKeyVelocityScale() noexcept
{
    int count = 0, total = 0;

    for (const auto& key : keys)
    {
        if (key.down || key.latched)
        {
            ++count;
            total += key.velocity;
        }
    }

    const float mean = count > 0 ? (float) total / (float) count : 0.0f;
    keyVelocityScale = mean > 0.0f ? mean / 127.0f * 0.15f + 0.85f : 1.0f;
}

float RaindropEngine::readBlockSettings() noexcept
{
    decay = read (p.raindropDecay);
    melodyAmount = read (p.raindropMelody);
    const float preDelay = read (p.raindropPreDelay);
    seed = (int) std::lround (read (p.raindropSeed));
    syncAmount = read (p.raindropSync) > 0.5f ? 1.0f : 0.15f;
    levelSquared = read (p.raindropLevel) * read (p.raindropLevel);
    mode = (int) std::lround (read (p.raindropMode)) == particles ? particles : motif;
    return preDelay;
}

bool RaindropEngine::releaseLanes() noexcept
{
    // A lane whose key is up is released; it ends at once, or after its lifetime while particles fade.
    const bool fading = mode == particles && decay < noDecay;
    const auto lifetime = (std::int64_t) ((decay * decay * 14.0f + 0.8f) * 1.9 * sampleRate);
    bool anyActive = false;

    for (auto& lane : lanes)
    {
        if (lane.active && ! isHeld (lane.note))
        {
            if (! lane.released)
            {
                lane.released = true;
                lane.releaseTime = now;
            }

            if (! fading || now - lane.startTime >= lifetime)
                lane.active = false;
        }

        anyActive = anyActive || lane.active;
    }

    return anyActive;
}

void RaindropEngine::startPhraseIfNew (int held)
{
    if (held == 0 || phraseStarted)
        return;

    phraseStarted = true;
    phraseStart = now;

    if (seed > 0)
    {
        random.setSeed (seed);
        humaniser.initialised = false;
        livePattern = basePattern;
        evolveSamples = 0;
        evolvePeriods = 0;
        lastStep = 0;
        lastOnTime.fill (0);
    }
}

void RaindropEngine::setStepTiming (BlockTiming& timing, double bpm, float rate, float preDelay) const noexcept
{
    timing.tempo = usableTempo (bpm);
    timing.beatSamples = 60.0 * sampleRate / timing.tempo;
    timing.stepBeats = 2.0 * std::pow (2.0, -4.0 * rate);
    timing.stepSamples = timing.stepBeats * timing.beatSamples;

    if (mode == motif)
    {
        timing.interval = std::max ((std::int64_t) (0.25 * timing.stepSamples), (std::int64_t) (2.0 * sampleRate * preDelay * preDelay));
    }
    else
    {
        const auto first = std::max ((std::int64_t) (0.15 * sampleRate), (std::int64_t) (3.0 * sampleRate * preDelay * preDelay));
        timing.interval = (std::int64_t) ((double) first / ((std::max (timing.held, 1) - 1) * 0.5 + 1.0));
    }
}

void RaindropEngine::preparePitchMaterial (const BlockTiming& timing)
{
    // The held keys and the notes of the lanes still sounding, each once.
    std::array<int, numNotes + maxLanes> sources {};
    int count = 0;

    for (int i = 0; i < timing.held; ++i)
        sources[(size_t) count++] = heldList[(size_t) i];

    for (int k = 0; k < laneCount; ++k)
    {
        const int note = lanes[(size_t) k].note;

        if (lanes[(size_t) k].active && note >= 0 && note < numNotes
            && std::find (sources.begin(), sources.begin() + count, note) == sources.begin() + count)
            sources[(size_t) count++] = note;
    }

    buildPitchMaterial (sources.data(), count, timing.spread, (int) std::lround (read (p.raindropScale)));
}

void RaindropEngine::arrangeLanes (const BlockTiming& timing) noexcept
{
    for (int k = 0; k < laneCount; ++k)
    {
        auto& lane = lanes[(size_t) k];
        const bool even = k % 2 == 0;
        lane.lanePan = even ? -0.35f : 0.35f;

        if (lane.direction == 0)
            lane.direction = even ? -1 : 1;

        lane.nextTime = std::max (lane.nextTime, now);
    }

    const double sixteenths = std::floor ((double) (now - phraseStart) * timing.tempo / (60.0 * sampleRate) * 4.0);
    sixteenthIndex = (int) std::clamp (sixteenths, 0.0, (double) std::numeric_limits<int>::max());
}

void RaindropEngine::runMotif (juce::MidiBuffer& midi, int numSamples, const BlockTiming& timing)
{
    const double sixteenth = 0.25 * timing.beatSamples;
    const int noteLength = (int) (0.8 * sixteenth);
    const auto motifGap = (std::int64_t) (0.5 * sixteenth);
    const std::int64_t minGap = std::max ((std::int64_t) (0.005 * sampleRate), motifGap);
    const float h = timing.humanise;
    const float swing = 0.12f * h;
    const int range = std::max (1, (int) (timing.spread * 3.0f + 0.5f));
    const float velocityBase = timing.mix * 52.0f + 24.0f;
    const float crowd = (float) laneCount * 0.25f + 0.5f;
    const float keyFactor = std::clamp (keyVelocityScale / crowd, 0.55f, 1.0f);

    for (int k = 0; k < laneCount; ++k)
    {
        auto& lane = lanes[(size_t) k];

        if (! lane.active || lane.note < 0 || lane.nextTime >= now + numSamples)
            continue;

        for (;;)
        {
            const auto offset = std::max<std::int64_t> (lane.nextTime - now, 0);

            if (offset >= numSamples)
                break;

            const int rhythm = livePattern.rhythm[(size_t) k];
            const auto& figure = motifFigure (rhythm);
            const int step = lane.stepCounter % std::max (1, figure.steps);

            if (figure.hit[(size_t) step])
            {
                const int t = std::clamp (nextTimingJitter (sixteenthIndex) + (int) offset, 0, numSamples - 1);
                int leap = 0;

                if (random.nextFloat() < (float) rhythm / 7.0f * 0.5f + 0.2f)
                {
                    const float r2 = random.nextFloat();

                    if (r2 < 0.5f)
                        leap = random.nextBool() ? 1 : -1;
                    else if (r2 < 0.8f)
                        leap = random.nextBool() ? 2 : -2;

                    leap = std::clamp (leap, -range, range);
                }

                const int pitch = octaveFold (lane.note + 12 * (leap + livePattern.octave[(size_t) k]));
                const float accent = RaindropFigures::sixteenthAccent (sixteenthIndex);
                const int base = std::clamp ((int) ((accent * 0.3f + 0.7f) * figure.accent[(size_t) step] * 70.0f), 1, 127);
                const int v = nextVelocity (base, sixteenthIndex, lane.phraseStep);
                // clang-format off
                const float envelope = decay < noDecay
                    ? (float) std::exp (-(double) (now - lane.startTime) / ((decay * decay * 14.0f + 0.8f) * sampleRate))
                    : 1.0f;
                // clang-format on
                int velocity = std::min ((int) (keyFactor * (std::min ((float) v / 90.0f, 1.0f) * 0.5f + 0.5f) * velocityBase * envelope), 127);

                if (decay >= noDecay)
                    velocity = std::max (velocity, 1);

                if (velocity != 0)
                {
                    lane.phraseStep = (lane.phraseStep + 1) % 16;
                    lane.lastNote = pitch;
                    scheduleNote (midi, pitch, velocity, t, noteLength, lane.lanePan, numSamples, minGap);
                }
            }

            const bool evenStep = lane.stepCounter % 2 == 0;
            ++lane.stepCounter;

            const float s = evenStep ? -swing : swing;
            const float rubato = rubatoFor (lane.phraseStep, h);
            // At least a sample per step, whatever the tempo.
            lane.nextTime += std::max<std::int64_t> (1, (std::int64_t) (rubato * (1.0f + s) * sixteenth));
        }
    }
}

void RaindropEngine::runParticles (juce::MidiBuffer& midi, int numSamples, const BlockTiming& timing)
{
    const double sr = sampleRate;
    const float density = timing.density;
    const double dropStep = syncAmount >= 1.0f ? timing.stepSamples : timing.stepBeats * 0.5 * sr;
    const double meanGap = (1.5 - density) * dropStep * (1.0 + 2.0 * (1.0 - density) * (1.0 - density));
    const double decayTime = decay < noDecay ? decay * decay * 14.0 + 0.8 : 4.0;
    const double dripFirstGap = 0.557 * (double) timing.interval;
    const std::array<double, 5> dripGaps { dripFirstGap, 0.62 * decayTime * 0.659 * sr, 0.62 * decayTime * 0.341 * sr,
                                           0.43 * decayTime * 0.661 * sr, 0.43 * decayTime * 0.339 * sr };
    const double minimum = 0.005 * sr;

    for (int k = 0; k < laneCount; ++k)
    {
        auto& lane = lanes[(size_t) k];

        if (! lane.active || lane.note < 0 || lane.nextTime >= now + numSamples)
            continue;

        while (lane.nextTime < now + numSamples && std::max<std::int64_t> (lane.nextTime - now, 0) < numSamples)
        {
            const int offset = (int) std::clamp<std::int64_t> (lane.nextTime - now, 0, numSamples - 1);

            if (lane.solo)
                soloDrop (midi, lane, offset, numSamples, timing.mix);
            else
                melodicDrop (midi, k, offset, numSamples, timing);

            // The timing step
            double gap;

            if (lane.solo && lane.dropCount >= 1 && lane.dropCount <= 5)
            {
                gap = dripGaps[(size_t) lane.dropCount - 1] * lane.rateFactor;
                gap *= hashDraw (lane.hash) * 0.02 + 0.99;
            }
            else
            {
                const double u = std::max (random.nextDouble(), 0.001);
                const double rubato = rubatoFor (lane.phraseStep, timing.humanise);
                gap = rubato * -std::log (u) * meanGap;

                const double position = ((double) (lane.nextTime - phraseStart) + gap) / timing.beatSamples;
                const double fraction = position - std::floor (position);
                const double target = std::round (fraction * 4.0) / 4.0;
                gap += syncAmount * (target - fraction) * timing.beatSamples;

                if (syncAmount >= 1.0f && gap < minimum)
                    gap += 0.25 * timing.beatSamples;
            }

            gap = std::clamp (gap, minimum, 8.0 * sr);
            lane.nextTime += std::max<std::int64_t> (1, (std::int64_t) gap);
        }
    }
}

bool RaindropEngine::soloDrop (juce::MidiBuffer& midi, Lane& lane, int offset, int numSamples, float m)
{
    const double sr = sampleRate;
    const double decayTime = decay < noDecay ? decay * decay * 14.0 + 0.8 : 4.0;

    if (lane.dropCount >= 6 || (decay < noDecay && (double) (now - lane.startTime) >= decayTime * 1.9 * sr))
    {
        if (lane.released)
            lane.active = false;

        return false;
    }

    const int c = lane.dropCount;
    const float u1 = hashDraw (lane.hash);
    const bool up = (c == 0 || c == 4) ? u1 >= 0.7f : c == 1 ? u1 < 0.65f
                                                  : c == 2   ? u1 < 0.7f
                                                  : c == 5   ? u1 < 0.85f
                                                             : false;
    const int pitch = octaveFold (lane.note + (up ? 12 : 0));

    const float u2 = hashDraw (lane.hash);
    const float dripMixWeight = m < 0.85f ? 90.0f : 40.0f;
    const float dripFloor = std::min ((m * 0.35f + 0.08f) * 127.0f, 30.0f);
    float velocity = (float) (dripVelocityOffsets[(size_t) c] + lane.laneVelocity) + (u2 - 0.5f) * 8.0f + (m - 0.85f) * dripMixWeight;

    if (c == 1 || c == 3 || c == 5)
        velocity = std::max (velocity, dripFloor);

    if (lane.released)
        velocity -= 2.2f * (float) ((double) (now - lane.releaseTime) / sr);

    const float u3 = hashDraw (lane.hash);
    lane.lanePan = (u3 * 0.35f + 0.55f) * (float) dripPanSides[(size_t) c];

    const float u4 = hashDraw (lane.hash);
    const auto duration = (int) ((u4 * 1.8 + 2.2) * sr);

    lane.lastNote = pitch;
    lane.dropCount = (std::uint8_t) (c + 1);
    scheduleNote (midi, pitch, std::clamp ((int) velocity, 1, 70), offset, duration, lane.lanePan, numSamples,
                  (std::int64_t) (0.25 * sr));
    return true;
}

void RaindropEngine::melodicDrop (juce::MidiBuffer& midi, int k, int offset, int numSamples, const BlockTiming& timing)
{
    auto& lane = lanes[(size_t) k];
    const float rh = (float) livePattern.rhythm[(size_t) k] / 7.0f;
    const int style = livePattern.style[(size_t) k];
    const int range = std::max (1, (int) (timing.spread * 3.0f + 0.5f));
    const auto minGap = (std::int64_t) (0.25 * sampleRate);

    const int t = std::clamp (nextTimingJitter (sixteenthIndex) + offset, 0, numSamples - 1);
    const int move = chooseOctaveMove (lane, rh, range);

    const float base = style == 3 ? rh * 20.0f + 35.0f : style == 1 ? rh * 30.0f + 60.0f
                                                                    : rh * 25.0f + 40.0f;
    const int v = nextVelocity ((int) base, sixteenthIndex, lane.phraseStep);

    float envelope = 1.0f;

    if (! laneEnvelope (lane, envelope))
        return;

    bool accented = false;
    int velocity = dropLoudness (lane, v, envelope, timing.mix, accented);

    if (velocity == 0)
        return;

    // Alternate sides
    lane.direction = (std::int8_t) -lane.direction;
    lane.lanePan = (random.nextFloat() * 0.3f + 0.65f) * (float) lane.direction;

    const DropShape shape { k, rh, move, std::clamp (std::min (0.4f, (float) laneCount * 0.05f) + RaindropFigures::sixteenthAccent (sixteenthIndex), 0.0f, 1.0f) };

    if (style == 3)
    {
        playCascade (midi, shape, velocity, accented, t, numSamples, timing.stepSamples, minGap);
        return;
    }

    double duration = 0.0;
    const int pitch = octaveFold (styledPitch (shape, style, timing.stepSamples, velocity, duration));

    advanceContour (lane, pitch);
    lane.dropCount = (std::uint8_t) std::min (255, lane.dropCount + 1);
    scheduleNote (midi, pitch, velocity, t, std::max ((int) duration, (int) (1.5 * sampleRate)), lane.lanePan, numSamples, minGap);
}

int RaindropEngine::chooseOctaveMove (Lane& lane, float rh, int range)
{
    int move = 0;

    if (random.nextFloat() < rh * 0.4f + 0.3f)
    {
        const float r2 = random.nextFloat(), r3 = random.nextFloat();
        move = r2 < 0.45f ? 1 : r2 < 0.75f ? 2
                                           : 3;

        if (r3 >= 0.7f)
            move = -move;

        move = std::clamp (move, -range, range);

        if (lane.octaveMemory > 0)
        {
            if (random.nextFloat() < 0.3f)
                move = std::abs (move);
        }
        else if (lane.octaveMemory < 0)
        {
            if (random.nextFloat() < 0.3f)
                move = -std::abs (move);
        }

        if (move < 0)
            move = -1;
    }

    lane.octaveMemory = move;
    return move;
}

bool RaindropEngine::laneEnvelope (Lane& lane, float& envelope) const noexcept
{
    // The envelope over the lane's life; past its end the lane stops once released.
    if (decay >= noDecay)
        return true;

    const double decayTime = decay * decay * 14.0 + 0.8;
    const double x = (double) (now - lane.startTime) / (decayTime * 1.9 * sampleRate);

    if (x >= 1.0)
    {
        if (lane.released)
            lane.active = false;

        return false;
    }

    envelope = (float) (std::pow (x / 0.545, 1.2) * (1.0 - x) / 0.455);

    if (x < 0.545)
        envelope = std::max (envelope, 0.65f);

    return true;
}

int RaindropEngine::dropLoudness (const Lane& lane, int v, float envelope, float mix, bool& accented)
{
    const float velocityBase = mix * 80.0f + 32.0f;
    const float velocityFloor = std::min (velocityBase, 44.0f);
    const float crowd = (float) laneCount * 0.25f + 0.5f;
    float crowdFactor = std::min (1.0f / crowd, 1.0f);

    if (1.0f / crowd < 0.8f)
        crowdFactor = 0.8f;

    float level = std::max (velocityFloor, (std::min ((float) v / 55.0f, 1.0f) * 0.8f + 0.2f) * velocityBase * crowdFactor) * envelope
                  + ((float) lane.laneVelocity - 100.0f) * 0.8f;

    if (lane.released)
        level -= 2.2f * (float) ((double) (now - lane.releaseTime) / sampleRate);

    accented = random.nextFloat() < 0.12f;

    if (accented)
        level *= 1.45f;

    const int velocity = std::min ((int) level, 70);
    return std::max (velocity, decay >= noDecay ? 1 : 0);
}

int RaindropEngine::melodyNote (const DropShape& shape, int centre)
{
    return nextMelodyNote (lanes[(size_t) shape.lane].lastNote, centre, shape.bias, melodyAmount);
}

void RaindropEngine::playCascade (juce::MidiBuffer& midi, const DropShape& shape, int velocity, bool accented, int t,
                                  int numSamples, double stepSamples, std::int64_t minGap)
{
    auto& lane = lanes[(size_t) shape.lane];
    const int count = (int) (4.0f * shape.rh) + 2;
    const int noteLength = std::max ((int) (0.6 * sampleRate), accented ? (int) (0.17 * stepSamples) : (int) (0.05 * stepSamples));

    for (int i = 0; i < count; ++i)
    {
        const int pitch = octaveFold (melodyNote (shape, lane.note + 12 * (livePattern.octave[(size_t) shape.lane] + shape.move)
                                                             + (int) (2.0f * lane.contour)));
        const float x = (float) i / (float) count;
        const int ti = std::clamp (t + (int) (x * x * stepSamples * 0.4), 0, numSamples - 1);
        const float swell = x < 0.4f ? x / 0.4f : 1.0f - (x - 0.4f) / 0.6f;
        const int vi = std::clamp ((int) ((swell * 0.55f + 0.35f) * (float) velocity), 15, 95);
        scheduleNote (midi, pitch, vi, ti, noteLength, lane.lanePan, numSamples, minGap);
    }

    lane.dropCount = (std::uint8_t) std::min (255, lane.dropCount + 1);
}

int RaindropEngine::styledPitch (const DropShape& shape, int style, double stepSamples, int& velocity, double& duration)
{
    const auto& lane = lanes[(size_t) shape.lane];
    const double sr = sampleRate;
    const float rh = shape.rh;
    const int move = shape.move;
    const int wide = melodyAmount > 0.5f ? 2 : 1;
    const int q = (lane.note + 12 * move) / 12;
    const auto keepWithin = [q, wide] (int pitch) {
        while (pitch / 12 < q - wide)
            pitch += 12;

        while (pitch / 12 > q + wide)
            pitch -= 12;

        return pitch;
    };
    const int centre = lane.note + 12 * move + (int) (3.0f * lane.contour);
    int pitch = 60;

    switch (style)
    {
        case 0:
        {
            const double u = random.nextDouble();
            pitch = keepWithin (melodyNote (shape, centre));
            duration = (u * 1.4 + 1.4) * sr;
            break;
        }
        case 1:
            pitch = melodyNote (shape, centre);
            duration = (rh * 0.15 + 0.15) * stepSamples;
            break;
        case 2:
        {
            const bool repeat = lane.lastNote > 0 && random.nextFloat() < 0.4f;
            pitch = repeat ? lane.lastNote : melodyNote (shape, lane.note + 12 * move);
            duration = (rh * 0.15 + 0.5) * stepSamples;
            break;
        }
        case 4:
        {
            const int n = melodyNote (shape, centre);
            const bool fifthUp = random.nextBool();
            const double u = random.nextDouble();
            pitch = nearestPoolNote (fifthUp ? n + 7 : n - 5);
            duration = (u * 0.3 + 0.5) * stepSamples;
            break;
        }
        case 5:
        {
            pitch = melodyNote (shape, centre);
            const int lift = random.nextInt (2) == 1 ? 36 : 24;
            const double u = random.nextDouble();

            while (pitch < lane.note + lift - 6)
                pitch += 12;

            while (pitch > lane.note + lift + 18)
                pitch -= 12;

            velocity = std::clamp ((int) ((float) velocity * 0.4f), 1, 127);
            duration = (u * 0.25 + 0.7) * stepSamples;
            break;
        }
        case 6:
        {
            const int n = melodyNote (shape, centre);
            const bool above = random.nextBool();
            const double u = random.nextDouble();
            const int d = std::abs (n - lane.note) % 12;
            pitch = nearestPoolNote (lane.note + 12 * livePattern.octave[(size_t) shape.lane] + (above ? d : -d));
            duration = (u * 0.4 + 0.4) * stepSamples;
            break;
        }
        default:
            pitch = keepWithin (melodyNote (shape, lane.note + 12 * move + (int) (4.0f * lane.contour)));
            duration = (rh * 0.4 + 0.3) * stepSamples;
            break;
    }

    return pitch;
}

void RaindropEngine::advanceContour (Lane& lane, int pitch) noexcept
{
    if (lane.lastNote > 0)
    {
        const float d = (float) (pitch - lane.lastNote) / 12.0f;
        lane.contour = 0.75f * lane.contour + (d < -1.0f ? -0.25f : 0.25f * std::min (d, 1.0f));

        if (lane.phraseStep == 15)
            lane.contour *= -0.5f;
    }

    lane.phraseStep = (lane.phraseStep + 1) % 16;
    lane.lastNote = pitch;
}

void RaindropEngine::evolve (int numSamples)
{
    evolveSamples += numSamples;

    if (evolveSamples < (std::int64_t) (4.0 * sampleRate))
        return;

    evolveSamples = 0;
    const float e = read (p.raindropEvolve) * 0.5f;

    if (e >= 0.001f)
    {
        for (size_t k = 0; k < (size_t) maxLanes; ++k)
        {
            if (random.nextFloat() < e * 0.15f)
                livePattern.rhythm[k] = std::clamp (livePattern.rhythm[k] + (random.nextBool() ? 1 : -1), 0, 7);

            if (random.nextFloat() < e * 0.05f)
                livePattern.style[k] = random.nextInt (8);

            if (random.nextFloat() < e * 0.05f)
                livePattern.octave[k] = std::clamp (livePattern.octave[k] + (random.nextBool() ? 1 : -1), -2, 2);
        }
    }

    ++evolvePeriods;

    if (evolvePeriods % 4 != 0 || e < 0.001f)
        return;

    const float r = random.nextFloat();

    if (r < 0.08f * e)
    {
        for (auto& rhythm : livePattern.rhythm)
            rhythm = std::min (rhythm + 1, 7);
    }
    else if (r < 0.16f * e)
    {
        for (auto& rhythm : livePattern.rhythm)
            rhythm = std::max (rhythm - 1, 0);
    }
    else if (r < 0.22f * e)
    {
        const int a = random.nextInt (8), b = random.nextInt (8);
        std::swap (livePattern.style[(size_t) a], livePattern.style[(size_t) b]);
    }
    else if (r < 0.28f * e)
    {
        const int d = random.nextBool() ? 1 : -1;

        for (auto& octave : livePattern.octave)
            octave = std::clamp (octave + d, -2, 2);
    }
    else if (r < 0.34f * e)
    {
        for (size_t k = 0; k < (size_t) maxLanes; ++k)
        {
            if (random.nextFloat() < 0.3f)
            {
                livePattern.rhythm[k] = basePattern.rhythm[k];
                livePattern.style[k] = basePattern.style[k];
            }
        }
    }
}
