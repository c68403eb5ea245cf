/*
 * Turns MIDI events into sounding piano voices. A note picks a bank from the pedals and block
 * settings, gathers weighted layers from that bank's list for the key, and starts up to two of
 * them on free or stolen voices. Pedal, pressure, timbre and zone messages update shared state
 * that later notes read, and also act on voices already sounding. Sound lists are filed outside
 * the lock, then exchanged together with the sound array under the same re-entrant lock the event
 * handlers take, so a note finds lists and sounds that belong together.
 */
#include "sampler/PianoSynthesiser.h"

#include "core/MidiControllers.h"
#include "sampler/FeltPlayer.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/PianoVoice.h"
#include "sampler/ReleaseSamplePlayer.h"
#include "sampler/TextureNotes.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float halfPi = juce::MathConstants<float>::halfPi;

    bool isStrictBank (SampleBank bank) noexcept
    {
        // Slowed-down recordings never blend neighbouring layers: their layers would smear in time.
        return bank == SampleBank::halfspeed || bank == SampleBank::vinyl;
    }

    bool covers (const PianoSound& sound, int velocity) noexcept
    {
        return sound.velLow <= velocity && velocity <= sound.velHigh;
    }

    /** Steps from V up to a layer just above it, or down from V to a layer just below (0 when not near). */
    int stepsAbove (const PianoSound& sound, int velocity) noexcept { return sound.velLow - velocity; }
    // For a layer of 60 to 80, a velocity of 84 is 4 steps below; a velocity of 70 gives -10,
    // which withinReach rejects.
    int stepsBelow (const PianoSound& sound, int velocity) noexcept { return velocity - sound.velHigh; }

    // The lower bound of 1 keeps out a zero or negative distance, so a layer on the wrong side of
    // the velocity does not count as a neighbour.
    bool withinReach (int steps) noexcept { return steps >= 1 && steps <= PianoSynthesiser::layerReach; }

    bool isNear (const PianoSound& sound, int velocity, bool strict) noexcept
    {
        if (covers (sound, velocity))
            return true;

        return ! strict && (withinReach (stepsAbove (sound, velocity)) || withinReach (stepsBelow (sound, velocity)));
    }

    // A quarter cosine: full weight at distance 0, about 0.707 at half of layerReach and
    // practically nothing at layerReach itself, so a layer fades out at the edge of its reach
    // instead of dropping out.
    float crossfadeWeight (int steps) noexcept
    {
        return std::cos ((float) steps / (float) PianoSynthesiser::layerReach * halfPi);
    }

    /** The largest round-robin number among the near sounds of a list; 1 when there are none. */
    int surveyRoundRobins (const PianoSynthesiser::NoteList& list, int velocity, bool strict, bool& covered) noexcept
    {
        int maxRR = 0;
        covered = false;

        for (auto* sound : list)
        {
            if (covers (*sound, velocity))
                covered = true;

            if (isNear (*sound, velocity, strict))
                maxRR = std::max (maxRR, sound->roundRobin);
        }

        // At least 1, because callers use the result as a divisor for the round-robin turn.
        return std::max (1, maxRR);
    }

    void setKeyUp (PianoVoice& voice) noexcept
    {
        // The key state is written twice: the cast reaches the framework voice's own key flag,
        // which has to agree with the piano voice's.
        voice.setKeyDown (false);
        static_cast<juce::SynthesiserVoice&> (voice).setKeyDown (false);
    }

    /** Lets a raindrop voice fade: key up, no sostenuto hold, released unless already damping. */
    void fadeRaindrop (PianoVoice& voice) noexcept
    {
        setKeyUp (voice);
        voice.setSostenutoHeld (false);

        if (voice.getEnvState() != PianoVoice::Damp)
            voice.enterReleaseState();
    }
}

//==============================================================================
PianoSynthesiser::PianoSynthesiser()
    : soundLists (std::make_unique<SoundLists>())
{
    channelTimbre.fill (0.5f);
    // noteOn passes this flag to findFreeVoice; without it a note would be dropped once the voices
    // run out.
    setNoteStealingEnabled (true);
}

PianoSynthesiser::~PianoSynthesiser()
{
    // The lists only point at sounds; the framework's array releases them after this.
    soundLists.reset();
}

// Two passes over the voices: envelopes are advanced for up to maxAheadVoices piano voices in one
// call, then every voice renders. Voices beyond that limit are left out of the first pass only.
void PianoSynthesiser::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    std::array<PianoVoice*, PianoVoice::maxAheadVoices> pianoVoices {};
    int count = 0;

    for (auto* voice : voices)
        if (auto* piano = dynamic_cast<PianoVoice*> (voice); piano != nullptr && count < PianoVoice::maxAheadVoices)
            pianoVoices[(size_t) count++] = piano;

    PianoVoice::stepEnvelopesAhead (pianoVoices.data(), count, numSamples);

    for (auto* voice : voices)
        voice->renderNextBlock (buffer, startSample, numSamples);
}

// The index is not checked, so it must lie within the voice array. A voice of another type gives
// null, which callers test for.
PianoVoice* PianoSynthesiser::pianoVoice (int index) const noexcept
{
    return dynamic_cast<PianoVoice*> (voices.getUnchecked (index));
}

//==============================================================================
int PianoSynthesiser::layerVelocityOf (float velocity) noexcept
{
    // Maps 0..1 to 1..127, rounding down: 0.5 gives 63.5 and so 63. Written as "at least 1,
    // otherwise 1", the test also sends zero, negative and non-number velocities to 1, where a
    // cast of a non-number would be undefined.
    const float scaled = 127.0f * velocity;
    return scaled >= 1.0f ? (int) std::min (scaled, 127.0f) : 1;
}

// The order of the tests is the priority: a slowed-down bank beats the soft pedal, which beats the
// sustain pedal. A mode whose bank is not loaded falls through to the next test rather than to
// silence.
SampleBank PianoSynthesiser::chooseBank() const noexcept
{
    if (block.bankMode == 1 && hasHalfSpeedBank)
        return SampleBank::halfspeed;

    if (block.bankMode == 2 && hasVinylBank)
        return SampleBank::vinyl;

    // The setting and the pedal compete and the larger wins. From the pedal alone, a value of 64
    // (0.504) selects this bank and 63 (0.496) does not.
    if (hasUnaCordaBank && std::max (block.unaCordaAmount, softPedal) >= 0.5f)
        return SampleBank::unacorda;

    if (hasSustainBank && block.pedalBankOn && sustainValue > pedalThreshold)
        return SampleBank::sustainpedal;

    return SampleBank::normal;
}

// Chooses the recordings for one key and layer velocity: pick the bank, look for a pedal partner,
// fall back to the normal bank if needed, take the round-robin turn, then collect and sort. It
// advances the key's turn counter, so asking twice for the same note can give different takes.
PianoSynthesiser::NoteChoice PianoSynthesiser::chooseSounds (int midiNote, int V) noexcept
{
    NoteChoice choice;
    SampleBank bank = chooseBank();
    choice.bank = bank;

    if (midiNote < 0 || midiNote >= numNotes)
        return choice;

    bool strict = isStrictBank (bank);
    const NoteList* list = &(*soundLists)[(size_t) bank][(size_t) midiNote];

    bool covered = false;
    int maxRR = surveyRoundRobins (*list, V, strict, covered);

    // The pedal recordings stop below the loudest velocities: blend the nearest pedal layer below
    // with the normal bank's covering layer rather than jumping to the normal bank outright.
    const auto partner = bank == SampleBank::sustainpedal && ! covered ? findPedalPartner (*list, midiNote, V)
                                                                       : PedalPartner {};

    // A bank that does not cover V falls back to the normal bank.
    if (bank != SampleBank::normal && ! covered)
    {
        // The strict flag, the list and the round-robin count all belong to the bank, so they
        // change together. The partner was found beforehand because it comes from the pedal bank's
        // list.
        bank = SampleBank::normal;
        strict = false;
        list = &(*soundLists)[(size_t) bank][(size_t) midiNote];
        bool normalCovered = false;
        maxRR = surveyRoundRobins (*list, V, strict, normalCovered);
    }

    // After a fallback this reports the normal bank even when a pedal partner joins in, since the
    // main layer comes from there; hasPartner tells the two cases apart.
    choice.bank = bank;
    choice.hasPartner = partner.sound != nullptr;
    // Must follow findPedalPartner, which reads the same counter without advancing it. With the
    // counter at 2 and three takes on both sides, the partner and the main layer both use take 3;
    // advancing first would pair different takes.
    choice.roundRobin = nextRoundRobin (midiNote, maxRR);

    collectCandidates (choice, *list, V, strict, partner);
    sortByWeight (choice);
    return choice;
}

PianoSynthesiser::PedalPartner PianoSynthesiser::findPedalPartner (const NoteList& list, int midiNote, int V) const noexcept
{
    PedalPartner partner;
    int topBelow = -1;

    // Of the layers within reach below the velocity, the one with the highest top is the nearest.
    for (auto* sound : list)
        if (withinReach (stepsBelow (*sound, V)))
            topBelow = std::max (topBelow, sound->velHigh);

    // Nothing lies close enough below, so the empty partner leaves the note to the normal bank
    // alone.
    if (topBelow < 0)
        return partner;

    int r2 = 1;

    for (auto* sound : list)
        if (sound->velHigh == topBelow)
            r2 = std::max (r2, sound->roundRobin);

    const int wanted = roundRobin[(size_t) midiNote] % r2 + 1;

    // If the wanted take is absent from this layer, the partner stays empty and no blend with the
    // pedal bank is made.
    for (auto* sound : list)
        if (sound->velHigh == topBelow && sound->roundRobin == wanted)
            partner.sound = sound;

    if (partner.sound != nullptr)
    {
        // Equal-power blend: the squares of the two weights add up to 1. Just above the pedal
        // layer the partner dominates; at layerReach steps the partner has faded to nothing and
        // the normal bank carries the note.
        const float theta = (float) (V - topBelow) / (float) layerReach * halfPi;
        partner.weight = std::cos (theta);
        partner.mainWeight = std::sin (theta);
    }

    return partner;
}

int PianoSynthesiser::nextRoundRobin (int midiNote, int maxRR) noexcept
{
    // A single take needs no turn, and leaving the counter alone means such notes do not use one
    // up for louder or softer layers on the same key.
    if (maxRR <= 1)
        return 0;

    const int r = roundRobin[(size_t) midiNote] % maxRR;
    // Stored one past the turn and wrapped on the next call, because the number of takes can
    // differ with velocity. With three takes the turns run 0, 1, 2, 0.
    roundRobin[(size_t) midiNote] = r + 1;
    return r;
}

// Takes one round robin from each layer that covers the velocity or, where blending is allowed,
// lies within reach of it.
void PianoSynthesiser::collectCandidates (NoteChoice& choice, const NoteList& list, int V, bool strict,
                                          const PedalPartner& partner) noexcept
{
    const int r = choice.roundRobin;

    auto add = [&choice] (PianoSound* sound, float weight) {
        choice.candidates[(size_t) choice.count++] = { sound, weight };
    };

    for (auto* sound : list)
    {
        // Each pass adds at most one sound, so this test before it is enough to keep the lambda's
        // write inside the array.
        if (choice.count >= maxCandidates)
            break;

        // Each layer takes turns over its own round robins.
        int layerRoundRobins = 1;

        // A layer is recognised by its exact velocity limits. Counting takes per layer keeps one
        // with fewer takes from falling silent on later turns.
        for (auto* other : list)
            if (other->velLow == sound->velLow && other->velHigh == sound->velHigh)
                layerRoundRobins = std::max (layerRoundRobins, other->roundRobin);

        // Turn 3 picks take 4 from a layer of four and take 2 from a layer of two (3 % 2 + 1).
        if (sound->roundRobin != r % layerRoundRobins + 1)
            continue;

        if (covers (*sound, V))
        {
            add (sound, partner.mainWeight);
        }
        else if (! strict && partner.sound == nullptr)
        {
            // Reached only when blending is allowed and no pedal partner exists, since a partner
            // already supplies the second layer.
            if (withinReach (stepsAbove (*sound, V)))
                add (sound, crossfadeWeight (stepsAbove (*sound, V)));
            else if (withinReach (stepsBelow (*sound, V)))
                add (sound, crossfadeWeight (stepsBelow (*sound, V)));
        }
    }

    if (partner.sound != nullptr && choice.count < maxCandidates)
        add (partner.sound, partner.weight);
}

void PianoSynthesiser::sortByWeight (NoteChoice& choice) noexcept
{
    // Highest weight first. The count never exceeds the array; the bound says so to the compiler.
    auto& c = choice.candidates;
    const auto count = std::min ((size_t) choice.count, c.size());

    // noteOn starts only the first two entries and marks the second as quiet, so this order
    // decides both what is heard and which layer leads.
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (c[j].weight > c[i].weight)
                std::swap (c[i], c[j]);
}

double PianoSynthesiser::stealScore (float envLevel, bool damping, bool sameNote, double ageSeconds, bool keyDown,
                                     int voiceNote) noexcept
{
    // A higher score makes a better victim. A damping voice at level 0.5, key up, 5 s old, on
    // another note above the bass scores 20 + 50 + 10 + 40 = 120; a held bass note at full level
    // struck 0.05 s ago scores 0.1 - 25 - 200 = -224.9.
    double score = (1.0 - (double) envLevel) * 40.0;

    if (damping)
        score += 50.0;

    if (sameNote)
        score += 100.0;

    // Age stops counting at 15 s, so a long-held note is not taken for its age alone.
    score += std::min (30.0, 2.0 * ageSeconds);

    if (! keyDown)
        score += 40.0;

    if (voiceNote < 48)
        score -= 25.0; // the bass rings longest and its loss is most audible

    if (ageSeconds < 0.1)
        score -= 200.0; // a note that has barely started is never a good victim

    return score;
}

std::array<float, 2> PianoSynthesiser::raindropGains (float pan, float level) noexcept
{
    // Pan -1..1 becomes an angle of 0 to 90 degrees, with values outside held at the ends. The
    // factor of root two makes the centre neutral: pan 0 gives both channels exactly the level,
    // while hard left gives 1.414 times it and silence on the right.
    const float phi = pan < -1.0f ? 0.0f : (std::min (pan, 1.0f) + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
    const float g = juce::MathConstants<float>::sqrt2 * level;
    return { g * std::cos (phi), g * std::sin (phi) };
}

//==============================================================================
void PianoSynthesiser::noteOn (int channel, int midiNote, float velocity)
{
    // The lock is re-entrant, so arriving here from handleMidiEvent, which already holds it, does
    // not block.
    const juce::ScopedLock sl (lock);

    const int V = layerVelocityOf (velocity);
    const bool raindrop = channel == raindropChannel;
    const bool noteInRange = midiNote >= 0 && midiNote < numNotes;

    // Recorded whether or not a voice starts, because handOverTexture uses it to decide if a
    // texture may keep sounding. Raindrops have no physical key and leave it alone.
    if (! raindrop && noteInRange)
        keyHeld[(size_t) midiNote] = true;

    if (raindrop)
        limitRaindropVoices();

    // Done before the search for a voice, so the old note is already fading and its key is up when
    // stealing scores are worked out.
    restrike (channel, midiNote);

    if (! noteInRange)
        return;

    const auto choice = chooseSounds (midiNote, V);
    const int toStart = std::min (2, choice.count);
    const bool canStart = channel >= 1 && channel <= 16; // the framework indexes per-channel tables

    for (int k = 0; k < toStart && canStart; ++k)
    {
        auto* sound = choice.candidates[(size_t) k].sound;
        auto* voice = findFreeVoice (sound, channel, midiNote, isNoteStealingEnabled());

        // Without a free voice this layer is skipped, but the other one still gets its try.
        if (voice == nullptr)
            continue;

        // Comes before startVoice, which calls the voice's startNote: the note then begins with
        // its own weight, gains and flags, not those of the voice's last note.
        if (auto* piano = dynamic_cast<PianoVoice*> (voice))
            prepareVoice (*piano, choice.candidates[(size_t) k].weight, k == 1, raindrop, channel, midiNote);

        startVoice (voice, sound, channel, midiNote, velocity);
        // Keeps the second layer from stealing the voice the first has just taken; cleared after
        // the loop so that later notes may take it.
        protectedVoice = voice;
    }

    protectedVoice = nullptr;
}

void PianoSynthesiser::limitRaindropVoices() noexcept
{
    // At most 32 raindrop voices keep sounding: the oldest fades as another starts.
    int count = 0;
    PianoVoice* oldest = nullptr;

    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = pianoVoice (i);

        if (voice == nullptr || ! voice->isRaindrop() || ! voice->isVoiceActive())
            continue;

        ++count;

        if (oldest == nullptr || voice->wasStartedBefore (*oldest))
            oldest = voice;
    }

    // This runs before the new voice starts, so a count equal to the limit already means one has
    // to make room.
    if (count >= maxRaindropVoices && oldest != nullptr)
        fadeRaindrop (*oldest);
}

// Only voices on the same channel, or on none, are faded; the same key sounding on another channel
// keeps ringing. The release state is entered directly, so a pedal that is down does not hold the
// old voice.
void PianoSynthesiser::restrike (int channel, int midiNote) noexcept
{
    // The string that sounds this note is struck again, so its old voice fades.
    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = pianoVoice (i);

        if (voice == nullptr || voice->getCurrentlyPlayingNote() != midiNote
            || ! (voice->isPlayingChannel (channel) || voice->isPlayingChannel (0)))
            continue;

        setKeyUp (*voice);
        voice->enterReleaseState();

        if (auto* felt = voice->getFeltPlayer())
            felt->releaseNote (midiNote);

        voice->releaseTextureNote();
    }
}

// Voices are reused, so each setting is written for every note, even where it is the default. The
// channel must be 1 to 16 and the note within the key range, as both index tables; noteOn checks
// this.
void PianoSynthesiser::prepareVoice (PianoVoice& piano, float weight, bool partner, bool raindrop, int channel, int midiNote) noexcept
{
    piano.setLayerWeight (weight);
    // Ends the texture of the voice's previous note before the voice takes on a new one.
    piano.releaseTextureNote();
    piano.setQuiet (partner || raindrop);
    piano.setRaindrop (raindrop);
    piano.setTimbre (juce::jlimit (0.0f, 1.0f, channelTimbre[(size_t) channel - 1]));
    piano.setSostenutoHeld (false);

    if (raindrop && raindropPan != nullptr)
    {
        const auto gains = raindropGains (raindropPan[midiNote], raindropLevel != nullptr ? *raindropLevel : 1.0f);
        piano.setOutputGains (gains[0], gains[1]);
    }
    else
    {
        // Without this reset, a voice that last played a raindrop would keep that drop's panning
        // for a played note.
        piano.setOutputGains (1.0f, 1.0f);
    }
}

void PianoSynthesiser::noteOff (int channel, int midiNote, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    if (channel != raindropChannel)
    {
        if (midiNote >= 0 && midiNote < numNotes)
        {
            const auto n = (size_t) midiNote;
            keyHeld[n] = false;

            // A texture started by this key outlives it only while the sustain pedal is down;
            // handleSustain releases the deferred ones when the pedal comes up.
            if (heldTextures[n] != 0)
            {
                if (sustainValue > pedalThreshold)
                    deferredTextures[n] = true; // the pedal holds it now
                else
                    releaseHeldTexture (n);
            }
        }

        juce::Synthesiser::noteOff (channel, midiNote, velocity, allowTailOff);
        return;
    }

    // Raindrop notes fade without key-up noise, release sample or thump.
    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = pianoVoice (i);

        if (voice == nullptr || voice->getCurrentlyPlayingNote() != midiNote || ! voice->isPlayingChannel (raindropChannel))
            continue;

        fadeRaindrop (*voice);
    }
}

// Pedals, held keys and textures are shared by all channels, so they are cleared whichever channel
// is given. Only the voice loop and the framework's call are limited to it, and a channel of 0 or
// less means every voice.
void PianoSynthesiser::allNotesOff (int channel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    sustainValue = 0.0f;
    sostenutoDown = false;
    keyHeld.fill (false);

    releaseAllTextures();
    heldTextures.fill (0);
    deferredTextures.fill (false);

    // The sostenuto state is cleared above, so its holds go too: a held voice could otherwise
    // never be released by the pedal again.
    for (int i = voices.size(); --i >= 0;)
        if (auto* voice = pianoVoice (i))
            if (channel <= 0 || voice->isPlayingChannel (channel))
                voice->setSostenutoHeld (false);

    juce::Synthesiser::allNotesOff (channel, allowTailOff);
}

//==============================================================================
juce::SynthesiserVoice* PianoSynthesiser::findFreeVoice (juce::SynthesiserSound* sound, int channel, int midiNote,
                                                         bool steal) const
{
    const juce::ScopedLock sl (lock);
    const int cap = voiceCap.load (std::memory_order_relaxed);

    // A cap at or above the number of voices limits nothing, so the framework's search runs
    // unchanged.
    if (cap >= voices.size())
        return juce::Synthesiser::findFreeVoice (sound, channel, midiNote, steal);

    int active = 0;

    for (auto* voice : voices)
        if (voice->isVoiceActive())
            ++active;

    // At the cap a sounding voice is taken even though idle ones exist: with 64 voices, a cap of
    // 24 and 24 sounding, the 40 idle ones are passed over.
    if (active >= cap)
        return steal ? findVoiceToSteal (sound, channel, midiNote) : nullptr;

    return juce::Synthesiser::findFreeVoice (sound, channel, midiNote, steal);
}

// Scores the sounding voices that can play the sound and returns the best victim, or null when
// none qualifies. Played notes and raindrops are ranked separately, so a raindrop goes first even
// with a lower score.
juce::SynthesiserVoice* PianoSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int, int midiNote) const
{
    const juce::ScopedLock sl (lock);
    const double now = PianoVoice::nowMs(); // the voices' clock, which an offline render can drive

    PianoVoice* best = nullptr;
    PianoVoice* bestRaindrop = nullptr;
    // Far below any score stealScore reaches for a normal age, so the first eligible voice becomes
    // the best so far.
    double bestScore = -1.0e9, bestRaindropScore = -1.0e9;

    for (int i = 0; i < voices.size(); ++i)
    {
        auto* voice = pianoVoice (i);

        // Only sounding voices are taken: an idle one would let the count pass the eco limit.
        if (voice == nullptr || voice == protectedVoice || ! voice->isVoiceActive() || ! voice->canPlaySound (sound))
            continue;

        const double age = (now - voice->getStartTimeMs()) * 0.001;
        const int note = voice->getCurrentlyPlayingNote();
        const double score = stealScore (voice->getEnvLevel(), voice->getEnvState() == PianoVoice::Damp, note == midiNote,
                                         age, voice->isVoiceKeyDown(), note);

        if (voice->isRaindrop() && score > bestRaindropScore)
        {
            bestRaindrop = voice;
            bestRaindropScore = score;
        }

        if (score > bestScore)
        {
            best = voice;
            bestScore = score;
        }
    }

    // Raindrop notes are the ambience: they go before any played note.
    return bestRaindrop != nullptr ? bestRaindrop : best;
}

//==============================================================================
void PianoSynthesiser::handleMidiEvent (const juce::MidiMessage& m)
{
    const juce::ScopedLock sl (lock);

    const double timestamp = m.getTimeStamp();
    // The time stamp serves as the event's frame within the block. It is set before the event is
    // handled, so noises triggered by it start at that frame; stamps that are negative, too large
    // for an int or not a number count as 0.
    setPlayerOffsets (timestamp > 0.0 && timestamp < 2147483647.0 ? (int) timestamp : 0);

    const int channel = m.getChannel();

    if (m.isController())
    {
        const int controller = m.getControllerNumber();
        const int value = m.getControllerValue();

        // Parameter selection and its data come first and stop here when consumed, so they do not
        // reach the voices as ordinary controllers.
        if (handleRegisteredParameter (channel, controller, value))
            return;

        if (controller == MidiControllers::timbre && isMemberChannel (channel))
        {
            handleTimbre (channel, value);
            return;
        }

        // Not forwarded to the framework, whose own pedal flags therefore stay up. Its noteOff
        // passes straight on to the voice, which learns of the pedal through controllerMoved.
        if (controller == MidiControllers::sustain)
        {
            handleSustain (channel, value);
            return;
        }

        if (controller == MidiControllers::sostenuto)
        {
            handleSostenuto (channel, value);
            return;
        }

        if (controller == MidiControllers::soft)
            softPedal = (float) value / 127.0f; // then on to the voices of the channel
    }
    else if (m.isChannelPressure() && isMemberChannel (channel))
    {
        handlePressure (channel, m.getChannelPressureValue());
        return;
    }
    else if (m.isAftertouch() && isMemberChannel (channel))
    {
        handlePressure (channel, m.getAfterTouchValue());
        return;
    }

    // Everything not consumed above takes the framework's route, which calls back into this
    // class's noteOn, noteOff and allNotesOff.
    juce::Synthesiser::handleMidiEvent (m);
}

// A parameter is chosen by two controller messages and set by a third, so the chosen number is
// remembered for each channel between calls. Returns true when the message has been used up.
bool PianoSynthesiser::handleRegisteredParameter (int channel, int controller, int value) noexcept
{
    if (channel < 1 || channel > 16 || (controller != MidiControllers::rpnMsb && controller != MidiControllers::rpnLsb && controller != MidiControllers::dataEntry))
        return false;

    const auto i = (size_t) channel - 1;

    if (controller == MidiControllers::rpnMsb)
    {
        rpnMsb[i] = value;
        return true;
    }

    if (controller == MidiControllers::rpnLsb)
    {
        rpnLsb[i] = value;
        return true;
    }

    if (rpnMsb[i] == 0 && rpnLsb[i] == 6)
    {
        // MPE configuration message: only the lower zone's master channel sets a zone.
        if (channel == 1)
        {
            if (value == 0)
            {
                // A member count of 0 gives control back to the mode parameter, and applyMpeMode
                // may set the zone again.
                zoneEnabled = mpeModeParameter;
                zoneFromConfiguration = false;
            }
            else
            {
                zoneEnabled = true;
                masterChannel = 1;
                firstMemberChannel = 2;
                // A count of 5 makes channels 2 to 6 members. The cap of 14 ends the zone at
                // channel 15, so channel 16 stays outside it.
                lastMemberChannel = std::min (value, 14) + 1;
                zoneFromConfiguration = true;
            }

            mpeActive.store (zoneEnabled, std::memory_order_relaxed);
        }

        return true;
    }

    if (rpnMsb[i] == 0 && rpnLsb[i] == 0)
    {
        // The bend range in semitones is taken for members, or for any channel while no zone is
        // on; the master channel's own range is consumed without effect. A value of 0 becomes 1
        // and values above 96 become 96.
        if (! (zoneEnabled && channel == masterChannel))
            memberBendRange = value == 0 ? 1.0f : (float) std::min (value, 96);

        return true;
    }

    return false;
}

bool PianoSynthesiser::isMemberChannel (int channel) const noexcept
{
    return zoneEnabled && firstMemberChannel <= channel && channel <= lastMemberChannel;
}

bool PianoSynthesiser::reachesVoice (const PianoVoice& voice, int channel) const noexcept
{
    // The zone's master channel speaks to every voice; otherwise a pedal reaches its own channel's
    // voices and the idle ones, which carry the pedal state into their next note.
    if (zoneEnabled && channel != raindropChannel && channel == masterChannel)
        return true;

    return voice.isPlayingChannel (channel) || voice.isPlayingChannel (0);
}

void PianoSynthesiser::handlePressure (int channel, int value) noexcept
{
    const float pressure = std::min (1.0f, (float) value / 127.0f);

    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = pianoVoice (i);

        if (voice == nullptr || ! voice->isPlayingChannel (channel))
            continue;

        voice->setPressure (pressure);

        // Pressure holds a released key like a pedal; letting go of it lets the damper fall.
        if (voice->isVoiceKeyDown() || voice->isSostenutoHeld() || voice->getCurrentlyPlayingNote() >= PianoVoice::noDamperNote
            || std::min (1.0f - pressure, voice->getDamper()) < PianoVoice::damperLiftedBelow || voice->getEnvState() == PianoVoice::Damp)
            continue;

        // Reached only when nothing holds the note any more: key up, no sostenuto, a note that has
        // a damper, and neither pressure nor pedal lifting it enough. The smaller of the two
        // damper values counts, so either one alone can hold the note.
        if (voice->getEnvState() != PianoVoice::Idle)
            voice->setEnvState (PianoVoice::Damp);

        // A quiet voice is a second layer or a raindrop, so a note played by two voices releases
        // its felt once.
        if (auto* felt = voice->getFeltPlayer(); felt != nullptr && ! voice->isQuiet())
            felt->releaseNote (voice->getCurrentlyPlayingNote());

        voice->releaseTextureNote();
    }
}

void PianoSynthesiser::handleTimbre (int channel, int value) noexcept
{
    const float timbre = (float) value / 127.0f;
    // Kept for notes yet to start on this channel, which read it in prepareVoice; the loop below
    // covers those already sounding.
    channelTimbre[(size_t) channel - 1] = timbre;

    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = pianoVoice (i);

        if (voice != nullptr && voice->isPlayingChannel (channel))
        {
            voice->setTimbre (std::min (1.0f, timbre));
            voice->updateColourShelves();
        }
    }
}

void PianoSynthesiser::handleSustain (int channel, int value) noexcept
{
    const float old = sustainValue;

    for (int i = voices.size(); --i >= 0;)
        if (auto* voice = pianoVoice (i); voice != nullptr && reachesVoice (*voice, channel))
            voice->controllerMoved (MidiControllers::sustain, value);

    sustainValue = (float) value / 127.0f;

    // Only a crossing of the threshold counts. Further movement on one side of it, as a continuous
    // pedal sends, neither repeats the noise nor releases textures.
    const bool wentDown = old <= pedalThreshold && sustainValue > pedalThreshold;
    const bool wentUp = old > pedalThreshold && sustainValue <= pedalThreshold;

    if (wentUp)
    {
        for (size_t n = 0; n < (size_t) numNotes; ++n)
        {
            // Textures whose key is still down are not deferred and go on until their own noteOff.
            if (deferredTextures[n] && heldTextures[n] != 0)
                releaseHeldTexture (n);
        }
    }

    if (players.noisePlayer != nullptr && block.pedalNoiseLevel > 0.0f)
    {
        if (wentDown)
            players.noisePlayer->triggerPedalDownNoise (block.pedalNoiseLevel);
        else if (wentUp)
            players.noisePlayer->triggerPedalNoise (block.pedalNoiseLevel);
    }
}

void PianoSynthesiser::handleSostenuto (int channel, int value) noexcept
{
    const bool down = value >= MidiControllers::switchOnValue;

    // Only sounding voices: a finished voice's stale flags must not hold or release anything.
    if (down && ! sostenutoDown)
    {
        for (int i = voices.size(); --i >= 0;)
            if (auto* voice = pianoVoice (i); voice != nullptr && voice->isVoiceActive() && reachesVoice (*voice, channel))
                if (voice->isVoiceKeyDown())
                    voice->setSostenutoHeld (true);
    }
    else if (! down && sostenutoDown)
    {
        for (int i = voices.size(); --i >= 0;)
        {
            auto* voice = pianoVoice (i);

            if (voice == nullptr || ! voice->isVoiceActive() || ! reachesVoice (*voice, channel) || ! voice->isSostenutoHeld())
                continue;

            // The hold is dropped before stopNote, so the voice is no longer marked as held when
            // it is told to stop. A key still down keeps its note.
            voice->setSostenutoHeld (false);

            if (! voice->isVoiceKeyDown())
                voice->stopNote (0.0f, true);
        }
    }

    sostenutoDown = down;
}

void PianoSynthesiser::setPlayerOffsets (int offset) noexcept
{
    if (players.noisePlayer != nullptr)
        players.noisePlayer->setStartOffset (offset);

    if (players.feltPlayer != nullptr)
        players.feltPlayer->setStartOffset (offset);

    if (players.releasePlayer != nullptr)
        players.releasePlayer->setStartOffset (offset);

    if (players.texturePlayer != nullptr)
        players.texturePlayer->setEventOffset (offset);
}

//==============================================================================
void PianoSynthesiser::connect (const Players& newPlayers) noexcept
{
    players = newPlayers;
}

void PianoSynthesiser::applyBlockSettings (const BlockSettings& settings) noexcept
{
    block = settings;
    applyMpeMode (settings.mpeMode);
}

void PianoSynthesiser::applyMpeMode (bool mpeModeOn) noexcept
{
    mpeModeParameter = mpeModeOn;

    // A zone set by a configuration message outranks the parameter until a message with a count of
    // 0 withdraws it.
    if (! zoneFromConfiguration)
    {
        zoneEnabled = mpeModeOn;

        if (mpeModeOn)
        {
            // The default zone: channel 1 leads and 2 to 15 are members. When the mode is off
            // these numbers stay as they are, since zoneEnabled is tested before they are used.
            masterChannel = 1;
            firstMemberChannel = 2;
            lastMemberChannel = 15;
            memberBendRange = 48.0f;
        }
    }

    mpeActive.store (zoneEnabled, std::memory_order_relaxed);
}

//==============================================================================
void PianoSynthesiser::handOverTexture (int midiNote, int32_t textureId) noexcept
{
    if (textureId == 0)
        return;

    // A note outside the table has no slot to be released from later, so its texture ends at once.
    if (midiNote < 0 || midiNote >= numNotes)
    {
        releaseTexture (textureId);
        return;
    }

    const auto n = (size_t) midiNote;

    // One slot per note: the earlier texture is released before its number is overwritten, or
    // nothing could end it afterwards.
    if (heldTextures[n] != 0)
        releaseTexture (heldTextures[n]);

    if (keyHeld[n] || sustainValue > pedalThreshold)
    {
        heldTextures[n] = textureId;
        // True when only the pedal holds it, which tells handleSustain to release it when the
        // pedal rises.
        deferredTextures[n] = ! keyHeld[n];
    }
    else
    {
        // The key and pedal are both up already, so no later event would release this texture.
        releaseTexture (textureId);
        heldTextures[n] = 0;
        deferredTextures[n] = false;
    }
}

void PianoSynthesiser::releaseTexture (int32_t textureId) noexcept
{
    if (players.texturePlayer != nullptr && textureId != 0)
        players.texturePlayer->releaseVoice (textureId);
}

void PianoSynthesiser::releaseHeldTexture (size_t note) noexcept
{
    releaseTexture (heldTextures[note]);
    heldTextures[note] = 0;
    deferredTextures[note] = false;
}

void PianoSynthesiser::releaseAllTextures() noexcept
{
    if (players.texturePlayer != nullptr)
        players.texturePlayer->releaseAll();
}

//==============================================================================
std::unique_ptr<PianoSynthesiser::SoundLists> PianoSynthesiser::fileSounds (const SoundArray& newSounds)
{
    // Works on its arguments alone and takes no lock, so the growing of the lists, which
    // allocates, does not hold up a block.
    auto lists = std::make_unique<SoundLists>();

    for (auto* sound : newSounds)
    {
        auto* piano = dynamic_cast<PianoSound*> (sound);

        // A sound with a bank number outside the table is left out of the lists, so no note can
        // choose it.
        if (piano == nullptr || piano->bank < 0 || piano->bank >= LibraryLayout::numBanks)
            continue;

        // A sound is filed under each key it answers: one for keys 60 to 62 goes into three lists,
        // and one without microphones, whose key range is empty, into none.
        for (int note = 0; note < numNotes; ++note)
            if (piano->appliesToNote (note))
                (*lists)[(size_t) piano->bank][(size_t) note].push_back (piano);
    }

    return lists;
}

void PianoSynthesiser::swapSoundSet (const SoundArray& newSounds, std::unique_ptr<SoundLists>& lists,
                                     const BankFlags& flags, SoundArray& replaced)
{
    // An empty set of lists makes every note silent, but soundLists must not become null because
    // chooseSounds uses it untested.
    if (lists == nullptr)
        lists = std::make_unique<SoundLists>();

    // The array is built before and the old one freed after the lock, so a block waits only
    // for the exchange itself.
    replaced.clearQuick(); // keeps any storage the caller reserved
    replaced.addArray (newSounds);

    {
        const juce::ScopedLock sl (lock);

        // Voices are cut without a tail before the exchange, so none goes on playing a sound from
        // the set being replaced.
        allNotesOff (0, false);
        juce::Synthesiser::sounds.swapWith (replaced);

        maxRoundRobin = std::max (1, flags.maxRoundRobin);
        hasSustainBank = flags.hasSustainBank;
        hasUnaCordaBank = flags.hasUnaCordaBank;
        hasHalfSpeedBank = flags.hasHalfSpeedBank;
        hasVinylBank = flags.hasVinylBank;

        // Exchanged under the same lock as the array, so the lists do not point at sounds that
        // have left it. The old lists and sounds go back to the caller, who frees them after the
        // lock is released.
        std::swap (soundLists, lists);
    }
}
