/*
 * Generates notes from the keys held in a MIDI buffer and adds them to that buffer. Each block,
 * process reads the keys and parameters, matches a set of lanes to the held keys, builds the
 * pitches they may use and lets either the motif or the particle generator run over the lanes.
 * Notes go through scheduleNote, which queues the note-off that may fall due in a later block. The
 * sample clock `now` ties these together: lane times, retrigger gaps and note-offs are measured
 * against it, so each path through a non-empty block must advance it. Random draws share one
 * generator, so their order is part of what a seed replays.
 */
#include "render/RaindropEngine.h"

#include "render/RaindropMotif.h"
#include "render/RaindropParticles.h"

#include "core/ParameterIDs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr double minimumTempo = 20.0, defaultTempo = 120.0;
    constexpr float mixGate = 0.001f;

    constexpr std::uint32_t lcgMultiplier = 1664525u, lcgIncrement = 1013904223u;

    int positiveModulo (int value, int modulus) noexcept
    {
        // C++'s remainder takes the sign of the value; adding the modulus once more makes it
        // non-negative, so -3 modulo 12 is 9.
        return ((value % modulus) + modulus) % modulus;
    }
}

const RaindropEngine::PatternSet RaindropEngine::defaultPatternSet {
    { 1, 3, 0, 2, 5, 4, 1, 2 },
    { 0, 0, 1, 2, 3, 0, 0, 0 },
    { 0, 1, 0, 0, 0, -1, 0, 0 },
};

double RaindropEngine::usableTempo (double bpm) noexcept
{
    // A tempo below the minimum is treated as missing rather than clamped: 19 gives 120, as NaN
    // and infinity do.
    return std::isfinite (bpm) && bpm >= minimumTempo ? bpm : defaultTempo;
}

int RaindropEngine::maxEventsPerBlock (int blockSize, double rate) noexcept
{
    // The retrigger guard lets a note start at most once per 5 ms; each start brings at most
    // one note-off in the same block, and every pending note-off may fall due.
    const int guard = std::max (1, (int) (0.005 * (rate > 0.0 ? rate : 44100.0)));
    // At 44.1 kHz the guard is 220 samples, so a block of 512 allows 512 / 220 + 1 = 3 starts per
    // note.
    return maxPending + 2 * numNotes * (std::max (0, blockSize) / guard + 1);
}

int RaindropEngine::octaveFold (int note) noexcept
{
    // Adding 11 before dividing rounds up to whole octaves, which keeps the pitch class: 3 above
    // the top moves down 12, and 13 above moves down 24.
    if (note > highestNote)
        note -= 12 * ((note - highestNote + 11) / 12);

    if (note < lowestNote)
        note += 12 * ((lowestNote - note + 11) / 12);

    return note;
}

std::uint32_t RaindropEngine::stepHash (std::uint32_t hash) noexcept
{
    // Unsigned arithmetic wraps modulo 2^32, so the overflow is well defined.
    return lcgMultiplier * hash + lcgIncrement;
}

float RaindropEngine::hashValue (std::uint32_t hash) noexcept
{
    // The upper 24 bits fit a float exactly, so the result stays below 1; converting all 32 could
    // round up to 1.
    return (float) (hash >> 8) / 16777216.0f;
}

float RaindropEngine::phraseRubato (int phraseStep, float h) noexcept
{
    // A phrase is 16 steps. With h at 1 the factor is 0.96 on step 0, 1 in the middle and 1.055 on
    // step 15, where x is 0.9375.
    const float x = (float) (phraseStep % 16) / 16.0f;

    if (x > 0.8f)
        return 1.0f + (x - 0.8f) / 0.2f * 0.08f * h;

    if (x < 0.1f)
        return 1.0f - (0.1f - x) / 0.1f * 0.04f * h;

    return 1.0f;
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
    // Room for the full pool up front. buildPitchMaterial stops at this size and adds at most one
    // candidate per pool note, so the audio thread does not reallocate.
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

void RaindropEngine::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    // Nothing here depends on the block size: the lists and the note-off queue are fixed.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    humaniser.sampleRate = sampleRate;
    reset();
}

// The held keys, the latch state and the pending note-offs survive a reset, so keys still down
// grow new lanes in the next block.
void RaindropEngine::reset()
{
    now = 0;
    evolveSamples = 0;
    evolvePeriods = 0;
    patternsCopied = false;
    // The pending note-offs belong to notes that may still sound: they go out at the start of
    // the next block rather than being forgotten.
    flushAfterReset = noteOffs.size() > 0;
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
    flushAfterReset = false;
}

// Unlike reset, this also forgets the keys, latched ones included, so no lane starts again until a
// new note-on arrives.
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

        // The mask drops the channel, so keys from different channels share one table.
        const auto status = event.data[0] & 0xf0;
        const int note = event.data[1];
        const auto velocity = event.data[2];

        if (note >= numNotes)
            continue;

        auto& key = keys[(size_t) note];

        // By the MIDI standard a note-on with velocity 0 is a note-off, hence the second status in
        // the branch below.
        if (status == 0x90 && velocity > 0)
        {
            // Kept so that startLane can begin a lane at the key's own sample instead of at the
            // start of the block.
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

    // Scanning upwards leaves the list in ascending pitch, and rebuildLanes gives out its slots in
    // that order.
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

    // A repeat that comes too soon is dropped, not delayed. Returning here leaves the earlier
    // note's note-off in the queue and takes no random draw. With a gap of 220, a note struck at
    // 1000 blocks a repeat at 1100.
    if ((now + offset) - lastOnTime[(size_t) note] < minGap)
        return;

    lastOnTime[(size_t) note] = now + offset;

    // A retriggered note's new note-off ends it; the earlier one is dropped.
    noteOffs.forget (note);

    // Scatters the note by up to 0.1 either side of its lane's pan.
    const float u = random.nextFloat();
    pan[(size_t) note] = std::clamp (lanePan + (2.0f * u - 1.0f) * 0.1f, -1.0f, 1.0f);

    // The velocity is at least 1 because 0 would turn the note-on into a note-off.
    const juce::uint8 on[] { noteOnStatus, (juce::uint8) note, (juce::uint8) std::clamp (velocity, 1, 127) };
    midi.addEvent (on, 3, offset);
    noteOffs.add (midi, note, (std::int64_t) offset + std::max (0, duration), numSamples, now);
}

void RaindropEngine::Humaniser::initialiseIfNeeded (juce::Random& source) noexcept
{
    // The rows are drawn at first use, after startPhraseIfNew may have reseeded the generator, so
    // that a seeded phrase also replays its noise.
    if (initialised)
        return;

    timingNoise.reset (source);
    velocityNoise.reset (source);
    initialised = true;
}

int RaindropEngine::nextTimingJitter (int sixteenth)
{
    humaniser.initialiseIfNeeded (random);
    // The draws are made even when the amount is 0, so turning the humanising up or down does not
    // shift the random sequence.
    const float pink = humaniser.timingNoise.next (random);
    const float white = 2.0f * random.nextFloat() - 1.0f;
    const double h = humaniser.amount, sr = humaniser.sampleRate;
    // Pink noise lies within 8 and white within 1, so dividing by 9 brings the sum within 1. At
    // amount 1 and 44.1 kHz a note is 132 samples late on average, give or take 529, so the result
    // can be negative.
    return (int) (0.003 * h * sr + 0.012 * h * sr * (pink + white) / 9.0 + 3.0 * h * std::sin (0.317 * sixteenth));
}

int RaindropEngine::nextVelocity (int base, int sixteenth, int phraseStep)
{
    humaniser.initialiseIfNeeded (random);
    const float q = humaniser.velocityNoise.next (random);
    const float w = 2.0f * random.nextFloat() - 1.0f;
    const float x = (float) (phraseStep % 16) / 16.0f;
    float curve;

    // The phrase's loudness arc: 0.7 rising to 1, swelling to 1.15 at x = 0.65, then falling to
    // 0.9 and on towards 0.75. The pieces meet at their ends, so there is no jump inside a phrase.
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
    // At amount 0 this is just `base`. At 0.5 the first step, with a curve of 0.7, is scaled by 1
    // + 0.5 * -0.3 = 0.85.
    const float v = (1.0f + h * (curve - 1.0f)) * ((float) base + 20.0f * h * (a - 0.5f) + 15.0f * h * (q + w) / 9.0f);
    const int result = (int) v;
    return result < 2 ? 1 : std::min (result, 127);
}

// Builds two lists: the pool, with the source notes and their octave copies, and the candidates,
// which are the pool notes that fit the scale. The lowest source note sets the root from which
// scale degrees are counted.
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
    // The window is in whole octaves: a spread of 0.2 gives 0, 0.5 gives 12 and 1 gives 24
    // semitones.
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

            // An octave copy counts if it is near any source note, not just the one whose pitch
            // class it shares.
            for (int i = 0; i < count && ! near; ++i)
                near = std::abs (sourceNotes[i] - c) <= window;

            if (near && std::find (pool.begin(), pool.end(), c) == pool.end())
                pool.push_back (c);
        }
    }

    // Ascending order makes pool.front() the lowest note, from which nextMelodyNote takes its root
    // and its fallback.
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

int RaindropEngine::chooseMelodicStep()
{
    // The row is the previous melodic interval, moved from -24..24 to 0..48: a last step of 3
    // reads row 27. Wider leaps share the end rows.
    const auto& row = melodyIntervalTable()[(size_t) (std::clamp (lastStep, -24, 24) + 24)];
    const float r = random.nextFloat();
    float running = 0.0f;

    for (int c = 0; c < intervalSteps; ++c)
    {
        running += row[(size_t) c];

        // The first column whose running sum reaches the draw wins, so a column is chosen in
        // proportion to its probability; column 26 means two semitones up.
        if (running >= r)
            return c - 24;
    }

    // Rounding can leave the row's sum just below the draw; the melody then plans to stay where it
    // is.
    return 0;
}

// Multiplies independent preferences: the degree's weight in the key, the candidate class, the
// distance from the previous note, the match with the drawn step and the nearness to the
// register's centre. One factor of 0 rules a note out.
float RaindropEngine::melodyWeight (int w, const MelodyWeighting& m) const noexcept
{
    float kp = RaindropScales::keyProfileWeight (positiveModulo (w % 12 - m.root, 12));
    float sw = m.outWeight;

    // Notes outside the scale keep class -1 and so take outWeight. With a bias of 1 that weight is
    // 0, which leaves only classes above 2.
    if (candidateClass[(size_t) w] > 2)
    {
        kp *= 1.5f;
        sw = m.inWeight;
    }

    const int prev = m.prev;
    const int dist = std::abs (w - prev);
    float d;

    // Without melody, repeats and octaves are favoured; with it, steps under three semitones weigh
    // most and a repeat drops to 0.5.
    if (m.melody < 0.01f)
        d = prev <= 0 ? 1.0f : w == prev    ? 4.0f
                           : dist % 12 == 0 ? 3.0f
                                            : 1.0f;
    else
        d = w == prev ? 0.5f : dist < 3 ? 5.0f
                           : dist < 5   ? 3.5f
                           : dist < 8   ? 2.0f
                                        : 0.5f;

    float e = d;

    if (m.melody > 0.01f)
    {
        // From 60 with a drawn step of 2, note 62 misses by 0. At full melody its distance weight
        // of 5 becomes 5 * 2 * 6 = 60; at half melody w1 is 0 and it becomes 10.
        const auto miss = (float) ((w - prev) - m.step);
        const float closeness = std::abs (miss) < 3.0f ? 1.0f : std::abs (miss) < 5.0f ? 0.29999995f
                                                                                       : 0.0f;
        const float g = 5.0f * std::exp (-miss * miss / 8.0f);
        e = d * (1.0f + closeness * m.w0) * (1.0f + g * m.w1);
    }

    // A bell curve around the centre: 8 semitones away the weight falls to exp (-0.5), about 0.61.
    const float fromCentre = (float) (w - m.center) - m.centreOffset;
    return sw * kp * e * std::exp (-fromCentre * fromCentre / 128.0f);
}

int RaindropEngine::nextMelodyNote (int prev, int center, float bias, float melody)
{
    if (pool.empty())
        return 60;

    MelodyWeighting m;
    m.step = chooseMelodicStep();
    m.prev = prev;
    m.center = center;
    m.root = pool.front() % 12;
    m.melody = melody;
    m.w0 = std::min (2.0f * melody, 1.0f);
    m.w1 = std::max (2.0f * melody - 1.0f, 0.0f);
    m.centreOffset = melody < 0.01f ? 7.0f : 0.0f;
    m.inWeight = bias * 0.5f + 0.5f;
    m.outWeight = (1.0f - bias) * 0.8f;
    const auto count = std::min (pool.size(), (size_t) maxPoolNotes);

    // The weights live on the stack: the pool never holds more than 512 notes.
    std::array<float, maxPoolNotes> weights;
    float sum = 0.0f;

    for (size_t i = 0; i < count; ++i)
    {
        weights[i] = melodyWeight (pool[i], m);
        sum += weights[i];
    }

    // With next to no weight left a draw would mean little, so the lowest note is returned and
    // lastStep stays as it was.
    if (sum < 0.001f)
        return pool.front();

    // Weights 1, 3 and 1 with a draw of 2.5 pick the second note, whose running sum of 4 is the
    // first to reach it. The preset last note covers a sum that rounds short.
    const float r2 = random.nextFloat() * sum;
    int result = pool[count - 1];
    float running = 0.0f;

    for (size_t i = 0; i < count; ++i)
    {
        running += weights[i];

        if (running >= r2)
        {
            result = pool[i];
            break;
        }
    }

    // The interval actually taken, not the drawn one, selects the row for the next step.
    lastStep = result - prev;
    return result;
}

void RaindropEngine::startLane (Lane& lane, int key, const BlockTiming& timing, int created)
{
    lane.note = key;
    lane.active = true;
    const std::int64_t t0 = now + keyOnPosition[(size_t) key];
    lane.startTime = t0;
    const auto interval = (double) timing.interval;

    if (mode == motif)
    {
        const double u = random.nextDouble();
        // The first motif note falls 0.8 to 2 intervals after the key.
        lane.nextTime = t0 + (std::int64_t) ((u * 1.2 + 0.8) * interval);
        return;
    }

    lane.direction = -1;
    lane.laneVelocity = keys[(size_t) key].velocity;
    lane.solo = timing.held == 1;

    if (timing.held == 1)
    {
        // A single key gets its rate from the seed and the key number alone, without touching the
        // shared generator, so the same pair gives the same rate.
        lane.hash = stepHash (((std::uint32_t) seed * 0x9e37u) ^ ((std::uint32_t) key * 0x9e3779b1u) ^ 0x9e3779b9u);
        lane.rateFactor = hashValue (lane.hash) * 0.16f + 0.92f;
        lane.nextTime = t0 + (std::int64_t) (lane.rateFactor * 0.443 * interval);
    }
    else
    {
        const double u1 = random.nextDouble();
        lane.rateFactor = (float) (u1 * 0.16 + 0.92);
        const double u2 = random.nextDouble();
        // Lanes created in the same block are staggered: the second waits a further 0.70 to 0.86
        // s, the third about twice that.
        lane.nextTime = t0 + (std::int64_t) (interval * lane.rateFactor + (u2 * 0.2 + 0.9) * created * sampleRate * 0.78);
    }
}

void RaindropEngine::rebuildLanes (const BlockTiming& timing)
{
    // The lanes are refilled in place, so the old ones are copied first and matched by key. Held
    // keys take the first slots; lanes still sounding after release take what is left, and any
    // beyond maxLanes are dropped.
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

            // A released lane is not matched, so striking its key again starts a new lane while
            // the old one fades beside it.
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
            startLane (lane, key, timing, created++);

        filled = i + 1;
    }

    for (int o = 0; o < maxLanes && filled < maxLanes; ++o)
    {
        const auto& old = previousLanes[(size_t) o];

        if (old.active && ! taken[(size_t) o])
        {
            auto& lane = lanes[(size_t) filled++];
            lane = old;

            // An earlier release time is kept, so carrying a lane from block to block does not
            // restart its release.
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

    // Must come before anything is written to the buffer; otherwise the engine's own notes and
    // note-offs would be read back as keys. It also runs while the mix is down, so key state stays
    // current.
    takeKeys (midi);

    if (flushAfterReset)
        flushPending (midi, 0);

    if (! patternsCopied)
    {
        basePattern = livePattern = defaultPatternSet;
        patternsCopied = true;
    }

    // With the mix down no notes are made, but due note-offs still go out and the clock runs on,
    // so nothing hangs.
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
    // Latching changes which keys count as held, so it comes before collectHeld.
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

    // The order matters: a seeded phrase resets the generator before new lanes draw from it,
    // startLane needs the interval, and the pitch material includes the notes of the rebuilt
    // lanes.
    startPhraseIfNew (timing.held);
    setStepTiming (timing, bpm, rate, preDelay);
    rebuildLanes (timing);
    preparePitchMaterial (timing);
    arrangeLanes (timing);

    if (mode == motif)
        RaindropMotif (*this).run (midi, numSamples, timing);
    else
        RaindropParticles (*this).run (midi, numSamples, timing);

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

    // Acts only on a change of the switch: turning it off lets latched keys go, turning it on
    // latches the keys that are down.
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
    // Maps the mean velocity into 0.85 to 1, so 64 gives about 0.93; with no keys it is neutral.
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
    // Counted from the lane's start, not its release, so a lane held for longer than this ends as
    // soon as its key is up. A decay of 0.5 gives (3.5 + 0.8) * 1.9 = 8.17 s.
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

    // A positive seed restarts what shapes the notes, including the evolved pattern, so each
    // phrase replays from the same state. Otherwise the generator and the pattern run on.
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
    // Rates of 0, 0.5 and 1 give steps of 2, 1/2 and 1/8 beat; at 120 bpm and 44.1 kHz a half beat
    // is 11025 samples.
    timing.stepBeats = 2.0 * std::pow (2.0, -4.0 * rate);
    timing.stepSamples = timing.stepBeats * timing.beatSamples;

    if (mode == motif)
    {
        timing.interval = std::max ((std::int64_t) (0.25 * timing.stepSamples), (std::int64_t) (2.0 * sampleRate * preDelay * preDelay));
    }
    else
    {
        const auto first = std::max ((std::int64_t) (0.15 * sampleRate), (std::int64_t) (3.0 * sampleRate * preDelay * preDelay));
        // More held keys shorten the interval: three keys divide it by 2 * 0.5 + 1 = 2.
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

        // Fills in a direction still at 0; startLane has already given particle lanes -1.
        if (lane.direction == 0)
            lane.direction = even ? -1 : 1;

        // Overdue times, for example after blocks with the mix down, move up to now, so missed
        // notes are not made up in a burst.
        lane.nextTime = std::max (lane.nextTime, now);
    }

    // One second into the phrase at 120 bpm is two beats, so index 8. The clamp comes before the
    // cast because converting a double too large for int is undefined.
    const double sixteenths = std::floor ((double) (now - phraseStart) * timing.tempo / (60.0 * sampleRate) * 4.0);
    sixteenthIndex = (int) std::clamp (sixteenths, 0.0, (double) std::numeric_limits<int>::max());
}

void RaindropEngine::evolve (int numSamples)
{
    evolveSamples += numSamples;

    // The pattern changes at most once every four seconds.
    if (evolveSamples < (std::int64_t) (4.0 * sampleRate))
        return;

    evolveSamples = 0;
    // Halved, so the parameter at 1 gives each lane's rhythm a 0.5 * 0.15 = 7.5 % chance of moving
    // one step per period.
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

    // Every fourth period, about 16 seconds, may also bring one change to the whole pattern.
    if (evolvePeriods % 4 != 0 || e < 0.001f)
        return;

    const float r = random.nextFloat();

    // The limits add up, so a single draw picks at most one change. With e at 0.5 they are 0.04,
    // 0.08, 0.11, 0.14 and 0.17, and 83 % of draws change nothing.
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
        // Pulls about three in ten lanes back to the base rhythm and style, which checks the
        // drift; their octaves stay as evolved.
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
