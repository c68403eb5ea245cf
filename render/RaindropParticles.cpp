/*
 * Plays drops at irregular times. For every due lane, run plays a drop and then asks nextGap how
 * long to wait, repeating until the lane's next time leaves the block. Solo lanes follow a fixed
 * six-drop sequence driven by their own hash; the others choose an octave move, a loudness and a
 * pitch by style, mostly from the engine's random generator. What one drop leaves behind, such as
 * last note, contour, phrase step and drop count, steers the next and lives in the engine's lanes.
 */
#include "render/RaindropParticles.h"

#include <algorithm>
#include <cmath>

namespace
{
    // A drip sequence, by drop number: velocity offsets and pan sides.
    constexpr std::array<int, 6> dripVelocityOffsets { -32, 15, -38, 30, -7, -9 };
    constexpr std::array<int, 6> dripPanSides { -1, 1, 1, -1, -1, 1 };
}

// Writes the new state back, so successive draws differ while the same starting hash repeats the
// same series.
float RaindropParticles::hashDraw (std::uint32_t& hash) noexcept
{
    hash = RaindropEngine::stepHash (hash);
    return RaindropEngine::hashValue (hash);
}

void RaindropParticles::run (juce::MidiBuffer& midi, int numSamples, const BlockTiming& timing)
{
    const auto gaps = blockGaps (timing);
    const auto now = engine.now;

    for (int k = 0; k < engine.laneCount; ++k)
    {
        auto& lane = engine.lanes[(size_t) k];

        if (! lane.active || lane.note < 0 || lane.nextTime >= now + numSamples)
            continue;

        // The loop runs on time alone: a lane that ends inside it still advances to the block's
        // end, its further drops returning early.
        while (lane.nextTime < now + numSamples && std::max<std::int64_t> (lane.nextTime - now, 0) < numSamples)
        {
            const int offset = (int) std::clamp<std::int64_t> (lane.nextTime - now, 0, numSamples - 1);

            if (lane.solo)
                soloDrop (midi, lane, offset, numSamples, timing.mix);
            else
                melodicDrop (midi, k, offset, numSamples, timing);

            // The gap is chosen after the drop because it depends on the drop count and phrase
            // step just updated. The minimum of one sample guarantees that the loop ends.
            lane.nextTime += std::max<std::int64_t> (1, (std::int64_t) nextGap (lane, gaps, timing));
        }
    }
}

// In seconds: a decay of 0.5 gives 4.3, and no decay counts as 4.
double RaindropParticles::decayTime() const noexcept
{
    const float decay = engine.decay;
    return decay < RaindropEngine::noDecay ? decay * decay * 14.0 + 0.8 : 4.0;
}

RaindropParticles::Gaps RaindropParticles::blockGaps (const BlockTiming& timing) const noexcept
{
    const double sr = engine.sampleRate;
    const float density = timing.density;
    // Fully synced, the step follows the timing's own step length; otherwise a beat counts as half
    // a second, whatever the tempo.
    const double dropStep = engine.syncAmount >= 1.0f ? timing.stepSamples : timing.stepBeats * 0.5 * sr;
    const double dripFirstGap = 0.557 * (double) timing.interval;
    const double decay = decayTime();

    Gaps gaps;
    // Denser means shorter: a density of 1 gives half a step, 0.5 gives 1.5 steps and 0 gives 4.5.
    gaps.mean = (1.5 - density) * dropStep * (1.0 + 2.0 * (1.0 - density) * (1.0 - density));
    // After the first gap come two pairs, each a share of the decay time split about 2 to 1. With
    // a decay time of 4 s the pairs last 2.48 s and 1.72 s.
    gaps.drip = { dripFirstGap, 0.62 * decay * 0.659 * sr, 0.62 * decay * 0.341 * sr, 0.43 * decay * 0.661 * sr,
                  0.43 * decay * 0.339 * sr };
    gaps.minimum = 0.005 * sr;
    return gaps;
}

double RaindropParticles::nextGap (Lane& lane, const Gaps& gaps, const BlockTiming& timing)
{
    double gap;

    // The drop just played has already been counted, so a count of 1 picks drip[0], the gap after
    // the first drop. From 6 on the sequence is over and the lane uses random gaps.
    if (lane.solo && lane.dropCount >= 1 && lane.dropCount <= 5)
    {
        gap = gaps.drip[(size_t) lane.dropCount - 1] * lane.rateFactor;
        // Varies the gap by at most 1% either way.
        gap *= hashDraw (lane.hash) * 0.02 + 0.99;
    }
    else
    {
        // The floor keeps the logarithm finite and limits a gap to about 6.9 times the mean before
        // rubato. The negative logarithm of a uniform draw gives many short gaps and a few long
        // ones.
        const double u = std::max (engine.random.nextDouble(), 0.001);
        const double rubato = RaindropEngine::phraseRubato (lane.phraseStep, timing.humanise);
        gap = rubato * -std::log (u) * gaps.mean;

        // Pulled towards the nearest sixteenth, fully when synced.
        const double position = ((double) (lane.nextTime - engine.phraseStart) + gap) / timing.beatSamples;
        // Positions are in beats from the phrase's start. A fraction of 0.30 has the target 0.25,
        // so full sync shortens the gap by 0.05 beats; 0.90 goes up to 1.0.
        const double fraction = position - std::floor (position);
        const double target = std::round (fraction * 4.0) / 4.0;
        gap += engine.syncAmount * (target - fraction) * timing.beatSamples;

        // Snapping can land on the sixteenth just played, or before it. Moving on one sixteenth
        // keeps the drop on the grid, where the clamp below would put it 5 ms after the last one.
        if (engine.syncAmount >= 1.0f && gap < gaps.minimum)
            gap += 0.25 * timing.beatSamples;
    }

    return std::clamp (gap, gaps.minimum, 8.0 * engine.sampleRate);
}

bool RaindropParticles::soloDrop (juce::MidiBuffer& midi, Lane& lane, int offset, int numSamples, float m)
{
    const double sr = engine.sampleRate;
    const auto now = engine.now;

    // A lane's life is 1.9 decay times. A held lane stays active but silent after its end; it is
    // freed only once released.
    if (lane.dropCount >= 6 || (engine.decay < RaindropEngine::noDecay && (double) (now - lane.startTime) >= decayTime() * 1.9 * sr))
    {
        if (lane.released)
            lane.active = false;

        return false;
    }

    const int c = lane.dropCount;
    const float u1 = hashDraw (lane.hash);
    // The chance of the upper octave depends on the drop: 30% for drops 0 and 4, 65% for 1, 70%
    // for 2, 85% for 5 and none for 3. Drop 3 still uses up a draw.
    const bool up = (c == 0 || c == 4) ? u1 >= 0.7f : c == 1 ? u1 < 0.65f
                                                  : c == 2   ? u1 < 0.7f
                                                  : c == 5   ? u1 < 0.85f
                                                             : false;
    const int pitch = RaindropEngine::octaveFold (lane.note + (up ? 12 : 0));

    const float u2 = hashDraw (lane.hash);
    const float dripMixWeight = m < 0.85f ? 90.0f : 40.0f;
    const float dripFloor = std::min ((m * 0.35f + 0.08f) * 127.0f, 30.0f);
    // The draw adds up to 4 either way. The mix is neutral at 0.85 and weighs more below it: 0.45
    // takes off 36, while 1.0 adds 6. With a lane velocity of 100, drop 0 at 0.85 centres on 68.
    float velocity = (float) (dripVelocityOffsets[(size_t) c] + lane.laneVelocity) + (u2 - 0.5f) * 8.0f + (m - 0.85f) * dripMixWeight;

    if (c == 1 || c == 3 || c == 5)
        velocity = std::max (velocity, dripFloor);

    // A released lane loses 2.2 velocity units a second. This comes after the floor, so the fade
    // can go below it.
    if (lane.released)
        velocity -= 2.2f * (float) ((double) (now - lane.releaseTime) / sr);

    const float u3 = hashDraw (lane.hash);
    lane.lanePan = (u3 * 0.35f + 0.55f) * (float) dripPanSides[(size_t) c];

    const float u4 = hashDraw (lane.hash);
    const auto duration = (int) ((u4 * 1.8 + 2.2) * sr);

    lane.lastNote = pitch;
    // nextGap reads this count right after the drop, so it must be raised here.
    lane.dropCount = (std::uint8_t) (c + 1);
    engine.scheduleNote (midi, pitch, std::clamp ((int) velocity, 1, 70), offset, duration, lane.lanePan, numSamples,
                         (std::int64_t) (0.25 * sr));
    return true;
}

// Works out timing, octave move and loudness first, since a silent drop returns before it touches
// side, contour or phrase. The octave memory and the engine's jitter and velocity calls have
// already run by then.
void RaindropParticles::melodicDrop (juce::MidiBuffer& midi, int k, int offset, int numSamples, const BlockTiming& timing)
{
    auto& lane = engine.lanes[(size_t) k];
    const auto& pattern = engine.livePattern;
    const int sixteenth = engine.sixteenthIndex;
    const float rh = (float) pattern.rhythm[(size_t) k] / 7.0f;
    const int style = pattern.style[(size_t) k];
    const int range = std::max (1, (int) (timing.spread * 3.0f + 0.5f));
    const auto minGap = (std::int64_t) (0.25 * engine.sampleRate);

    const int t = std::clamp (engine.nextTimingJitter (sixteenth) + offset, 0, numSamples - 1);
    const int move = chooseOctaveMove (lane, rh, range);

    // The rhythm raises the base: from 35 to 55 for style 3, 60 to 90 for style 1 and 40 to 65 for
    // the others.
    const float base = style == 3 ? rh * 20.0f + 35.0f : style == 1 ? rh * 30.0f + 60.0f
                                                                    : rh * 25.0f + 40.0f;
    const int v = engine.nextVelocity ((int) base, sixteenth, lane.phraseStep);

    float envelope = 1.0f;

    if (! laneEnvelope (lane, envelope))
        return;

    bool accented = false;
    int velocity = dropLoudness (lane, v, envelope, timing.mix, accented);

    if (velocity == 0)
        return;

    // Alternate sides
    lane.direction = (std::int8_t) -lane.direction;
    // The side flips with every sounding drop, 0.65 to 0.95 from the centre. Direction must start
    // as 1 or -1, because 0 would stay 0 and centre them all.
    lane.lanePan = (engine.random.nextFloat() * 0.3f + 0.65f) * (float) lane.direction;

    // The bias grows with the lane count, up to 0.4 from eight lanes, and with the bar accent. The
    // bar's first sixteenth reaches the full 1.
    const DropShape shape { k, rh, move,
                            std::clamp (std::min (0.4f, (float) engine.laneCount * 0.05f) + RaindropFigures::sixteenthAccent (sixteenth),
                                        0.0f, 1.0f) };

    // A cascade schedules its own notes and leaves contour, phrase step and last note unchanged.
    if (style == 3)
    {
        playCascade (midi, shape, velocity, accented, t, numSamples, timing.stepSamples, minGap);
        return;
    }

    double duration = 0.0;
    // Also fills in the duration and may soften the velocity, so it must run before the note is
    // scheduled.
    const int pitch = RaindropEngine::octaveFold (styledPitch (shape, style, timing.stepSamples, velocity, duration));

    // Comes after the pitch choice, which still needs the previous note and contour.
    advanceContour (lane, pitch);
    // Stops at 255, since the narrow counter would otherwise wrap to 0.
    lane.dropCount = (std::uint8_t) std::min (255, lane.dropCount + 1);
    engine.scheduleNote (midi, pitch, velocity, t, std::max ((int) duration, (int) (1.5 * engine.sampleRate)), lane.lanePan,
                         numSamples, minGap);
}

int RaindropParticles::chooseOctaveMove (Lane& lane, float rh, int range)
{
    auto& random = engine.random;
    int move = 0;

    // A move is tried with a chance of 30% to 70%, growing with the rhythm. Its size is one octave
    // in 45% of cases, two in 30% and three in 25%; 30% point down.
    if (random.nextFloat() < rh * 0.4f + 0.3f)
    {
        const float r2 = random.nextFloat(), r3 = random.nextFloat();
        move = r2 < 0.45f ? 1 : r2 < 0.75f ? 2
                                           : 3;

        if (r3 >= 0.7f)
            move = -move;

        move = std::clamp (move, -range, range);

        // Three times in ten the move takes the direction of the lane's previous one, so runs of
        // the same direction are more likely. No move resets the memory to 0.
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

        // Downward moves are cut to one octave, while upward ones may use the whole range: a draw
        // of -3 becomes -1.
        if (move < 0)
            move = -1;
    }

    lane.octaveMemory = move;
    return move;
}

bool RaindropParticles::laneEnvelope (Lane& lane, float& envelope) const noexcept
{
    // The envelope over the lane's life; past its end the lane stops once released.
    const float decay = engine.decay;

    // Leaves envelope untouched, so the caller must set it to 1 beforehand.
    if (decay >= RaindropEngine::noDecay)
        return true;

    const double decayTime = decay * decay * 14.0 + 0.8;
    const double x = (double) (engine.now - lane.startTime) / (decayTime * 1.9 * engine.sampleRate);

    if (x >= 1.0)
    {
        if (lane.released)
            lane.active = false;

        return false;
    }

    // Peaks at 1 when x is 0.545, then falls to 0 at the end of life; at 0.8 it is about 0.7.
    envelope = (float) (std::pow (x / 0.545, 1.2) * (1.0 - x) / 0.455);

    // Without this floor a new lane would start from silence, as the curve is 0 at x = 0.
    if (x < 0.545)
        envelope = std::max (envelope, 0.65f);

    return true;
}

int RaindropParticles::dropLoudness (const Lane& lane, int v, float envelope, float mix, bool& accented)
{
    const float velocityBase = mix * 80.0f + 32.0f;
    const float velocityFloor = std::min (velocityBase, 44.0f);
    const float crowd = (float) engine.laneCount * 0.25f + 0.5f;
    float crowdFactor = std::min (1.0f / crowd, 1.0f);

    // Crowding costs at most a fifth: two lanes keep 1.0, and four would give 0.67 but are held at
    // 0.8.
    if (1.0f / crowd < 0.8f)
        crowdFactor = 0.8f;

    // The key's velocity is added outside the envelope: at 50 it takes off 40 however loud the
    // curve is. With a mix of 0.5 the base is 72 and the floor 44, so a v of 0, worth 14 at most,
    // is lifted to 44.
    float level = std::max (velocityFloor, (std::min ((float) v / 55.0f, 1.0f) * 0.8f + 0.2f) * velocityBase * crowdFactor) * envelope
                  + ((float) lane.laneVelocity - 100.0f) * 0.8f;

    if (lane.released)
        level -= 2.2f * (float) ((double) (engine.now - lane.releaseTime) / engine.sampleRate);

    // Handed back as well, because an accented cascade also holds its notes longer.
    accented = engine.random.nextFloat() < 0.12f;

    if (accented)
        level *= 1.45f;

    const int velocity = std::min ((int) level, 70);
    // Without decay a drop is never silent; with it, 0 tells the caller to skip the drop.
    return std::max (velocity, engine.decay >= RaindropEngine::noDecay ? 1 : 0);
}

int RaindropParticles::melodyNote (const DropShape& shape, int centre)
{
    return engine.nextMelodyNote (engine.lanes[(size_t) shape.lane].lastNote, centre, shape.bias, engine.melodyAmount);
}

void RaindropParticles::playCascade (juce::MidiBuffer& midi, const DropShape& shape, int velocity, bool accented, int t,
                                     int numSamples, double stepSamples, std::int64_t minGap)
{
    auto& lane = engine.lanes[(size_t) shape.lane];
    const int octave = engine.livePattern.octave[(size_t) shape.lane];
    // From 2 notes at rhythm 0 to 6 at rhythm 7.
    const int count = (int) (4.0f * shape.rh) + 2;
    const int noteLength = std::max ((int) (0.6 * engine.sampleRate), accented ? (int) (0.17 * stepSamples) : (int) (0.05 * stepSamples));

    for (int i = 0; i < count; ++i)
    {
        // The last note is not updated in this loop, so every note of the cascade is chosen from
        // the same starting point.
        const int pitch = RaindropEngine::octaveFold (melodyNote (shape, lane.note + 12 * (octave + shape.move) + (int) (2.0f * lane.contour)));
        const float x = (float) i / (float) count;
        // Squaring x makes the notes start close together and spread out: four notes fall at 0,
        // 0.025, 0.1 and 0.225 of a step.
        const int ti = std::clamp (t + (int) (x * x * stepSamples * 0.4), 0, numSamples - 1);
        // Rises to 1 at 40% of the cascade, then falls. The velocity thus runs from 35% of the
        // drop's up to 90%, but not below 15.
        const float swell = x < 0.4f ? x / 0.4f : 1.0f - (x - 0.4f) / 0.6f;
        const int vi = std::clamp ((int) ((swell * 0.55f + 0.35f) * (float) velocity), 15, 95);
        engine.scheduleNote (midi, pitch, vi, ti, noteLength, lane.lanePan, numSamples, minGap);
    }

    lane.dropCount = (std::uint8_t) std::min (255, lane.dropCount + 1);
}

int RaindropParticles::styledPitch (const DropShape& shape, int style, double stepSamples, int& velocity, double& duration)
{
    const auto& lane = engine.lanes[(size_t) shape.lane];
    auto& random = engine.random;
    const double sr = engine.sampleRate;
    const float rh = shape.rh;
    const int move = shape.move;
    const int wide = engine.melodyAmount > 0.5f ? 2 : 1;
    const int q = (lane.note + 12 * move) / 12;
    // Moves a pitch by whole octaves until it is within wide octaves of q, keeping its note name.
    // With q at 6 and wide at 1, 50 becomes 62.
    const auto keepWithin = [q, wide] (int pitch) {
        while (pitch / 12 < q - wide)
            pitch += 12;

        while (pitch / 12 > q + wide)
            pitch -= 12;

        return pitch;
    };
    // The contour shifts the centre by up to three semitones in the direction the line has been
    // moving.
    const int centre = lane.note + 12 * move + (int) (3.0f * lane.contour);

    switch (style)
    {
        case 0:
        {
            const double u = random.nextDouble();
            duration = (u * 1.4 + 1.4) * sr;
            return keepWithin (melodyNote (shape, centre));
        }
        case 1:
            duration = (rh * 0.15 + 0.15) * stepSamples;
            return melodyNote (shape, centre);
        case 2:
        {
            // A last note of 0 means that nothing has sounded yet, so there is nothing to repeat.
            const bool repeat = lane.lastNote > 0 && random.nextFloat() < 0.4f;
            duration = (rh * 0.15 + 0.5) * stepSamples;
            return repeat ? lane.lastNote : melodyNote (shape, lane.note + 12 * move);
        }
        case 4:
        {
            const int n = melodyNote (shape, centre);
            const bool fifthUp = random.nextBool();
            const double u = random.nextDouble();
            duration = (u * 0.3 + 0.5) * stepSamples;
            // A fifth up and a fourth down reach the same note name: 60 gives 67 or 55. The result
            // is then moved to the nearest pool note.
            return nearestPoolNote (fifthUp ? n + 7 : n - 5);
        }
        case 5:
            return liftedPitch (shape, centre, stepSamples, velocity, duration);
        case 6:
        {
            const int n = melodyNote (shape, centre);
            const bool above = random.nextBool();
            const double u = random.nextDouble();
            // The melody's distance from the key, without octaves, is laid above or below the key:
            // with key 60 and melody 67, d is 7 and the targets are 67 or 53, before the lane's
            // octave.
            const int d = std::abs (n - lane.note) % 12;
            duration = (u * 0.4 + 0.4) * stepSamples;
            return nearestPoolNote (lane.note + 12 * engine.livePattern.octave[(size_t) shape.lane] + (above ? d : -d));
        }
        default:
            duration = (rh * 0.4 + 0.3) * stepSamples;
            return keepWithin (melodyNote (shape, lane.note + 12 * move + (int) (4.0f * lane.contour)));
    }
}

int RaindropParticles::liftedPitch (const DropShape& shape, int centre, double stepSamples, int& velocity, double& duration)
{
    const auto& lane = engine.lanes[(size_t) shape.lane];
    int pitch = melodyNote (shape, centre);
    const int lift = engine.random.nextInt (2) == 1 ? 36 : 24;
    const double u = engine.random.nextDouble();

    // The window from lift - 6 to lift + 18 is two octaves wide, so folding down cannot drop below
    // it. With key 60 and lift 24 it spans 78 to 102, and 62 ends at 86.
    while (pitch < lane.note + lift - 6)
        pitch += 12;

    while (pitch > lane.note + lift + 18)
        pitch -= 12;

    velocity = std::clamp ((int) ((float) velocity * 0.4f), 1, 127);
    duration = (u * 0.25 + 0.7) * stepSamples;
    return pitch;
}

void RaindropParticles::advanceContour (Lane& lane, int pitch) noexcept
{
    if (lane.lastNote > 0)
    {
        const float d = (float) (pitch - lane.lastNote) / 12.0f;
        // A running average of the melodic steps in octaves, each limited to one, so a contour
        // that starts within -1..1 stays there. From 0.4, a step of 7 semitones up gives about
        // 0.45.
        lane.contour = 0.75f * lane.contour + (d < -1.0f ? -0.25f : 0.25f * std::min (d, 1.0f));

        // The last step of a 16-drop phrase halves the contour and turns it round, so the next
        // phrase begins by leaning the other way.
        if (lane.phraseStep == 15)
            lane.contour *= -0.5f;
    }

    lane.phraseStep = (lane.phraseStep + 1) % 16;
    lane.lastNote = pitch;
}

int RaindropParticles::nearestPoolNote (int target) const noexcept
{
    const auto& pool = engine.pool;

    // Protects front() below; an empty pool gives 60 whatever the target.
    if (pool.empty())
        return 60;

    int best = pool.front();

    // On a tie the earlier entry wins: for target 61, a pool of 60 and 62 in that order gives 60.
    for (const int note : pool)
        if (std::abs (note - target) < std::abs (best - target))
            best = note;

    return best;
}
