/*
 * Drives a TexturePlayer block by block with synthetic zones and checks which zone a note takes,
 * how slots are reused, how envelopes and positions move, and how sets change hands. A test builds
 * a set with setWith, hands it over by publish or offer and then renders, because a waiting set
 * becomes current in render; startVoice returns 0 while there is none. Notes are followed by the
 * id that startVoice returns: slotOf gives null once that note has ended or lost its slot to
 * another.
 */
#include "render/TexturePlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    /** A zone of a sine at `hz` (or a constant when hz is 0), recorded at zoneRate. */
    std::unique_ptr<TextureZone> zone (int note, double hz = 0.0, double zoneRate = rate, int frames = 96000)
    {
        auto z = std::make_unique<TextureZone>();
        z->audio.setSize (1, frames);
        for (int i = 0; i < frames; ++i)
            z->audio.setSample (0, i, hz > 0.0 ? (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / zoneRate) : 0.5f);
        z->sampleRate = zoneRate;
        z->note = note;
        z->length = frames;
        // With the default 96000 frames the loop runs from 12000 to the end, 84000 frames long.
        z->loopStart = frames / 8;
        return z;
    }

    std::unique_ptr<TextureSet> setWith (std::initializer_list<int> notes, double hz = 0.0, double zoneRate = rate)
    {
        auto set = std::make_unique<TextureSet>();
        // Zones sit three semitones apart from note 24 up, so 60 goes to index 12 and 93 to 23.
        // The division drops any remainder: 61 would land in the place of 60.
        for (int note : notes)
            set->zones[(size_t) ((note - 24) / 3)] = zone (note, hz, zoneRate);
        set->buildNearestZoneMap();
        return set;
    }

    struct Fixture
    {
        Fixture() { player.prepare (rate, blockSize); }

        // The defaults are level 1, a one-second attack and a two-second release. The returned
        // buffer is the shared block, which the next call overwrites.
        juce::AudioBuffer<float>& render (float intensity = 1.0f, TexturePlayer::Controls c = { 1.0f, 0.0f, 1.0f, 2.0f })
        {
            // The player adds to what the block holds, so without this the previous block would be
            // heard again.
            block.clear();
            player.render (block, intensity, c);
            return block;
        }

        int activeSlots() const
        {
            int n = 0;
            for (int i = 0; i < TexturePlayer::numSlots; ++i)
                n += player.getSlot (i).active ? 1 : 0;
            return n;
        }

        const TexturePlayer::Slot* slotOf (int32_t id) const
        {
            for (int i = 0; i < TexturePlayer::numSlots; ++i)
                if (player.getSlot (i).active && player.getSlot (i).id == id)
                    return &player.getSlot (i);
            return nullptr;
        }

        TexturePlayer player;
        juce::AudioBuffer<float> block { 2, blockSize };
    };
}

TEST (TexturePlayer, NotesTakeTheNearestZoneTransposedToTheirPitch)
{
    Fixture f;
    EXPECT_EQ (f.player.startVoice (60, 1.0f), 0); // no set yet

    f.player.publish (setWith ({ 24, 27, 60, 72 }));
    f.render();

    struct Case
    {
        int note;
        int zoneNote;
    };
    // Note 67 is closer to 72 in semitones, yet expects 60: on the three-semitone grid it rounds
    // to zone 14, two steps from both 12 and 16, and a tie goes to the lower. Note 68 rounds to 15
    // and so takes 72.
    const Case cases[] = { { 25, 24 }, { 26, 27 }, { 10, 24 }, { 62, 60 }, { 67, 60 }, { 68, 72 }, { 120, 72 } };

    for (const auto& c : cases)
    {
        const auto id = f.player.startVoice (c.note, 0.5f);
        ASSERT_NE (id, 0) << c.note;
        const auto* slot = f.slotOf (id);
        EXPECT_EQ (slot->zone->note, c.zoneNote) << c.note;
        EXPECT_FLOAT_EQ (slot->transpose, (float) (c.note - c.zoneNote));
        EXPECT_FLOAT_EQ (slot->gain, 0.35f + 0.65f * 0.5f);
        EXPECT_GE (slot->position, slot->zone->loopStart);
        EXPECT_LT (slot->position, slot->zone->length - 1);
    }

    // Velocity is limited to 0 … 1 before the gain formula, giving 1.0 and 0.35. The two
    // declarations run in order, so the ids are consecutive.
    const auto loud = f.player.startVoice (61, 3.0f), negative = f.player.startVoice (61, -1.0f);
    EXPECT_FLOAT_EQ (f.slotOf (loud)->gain, 1.0f);
    EXPECT_FLOAT_EQ (f.slotOf (negative)->gain, 0.35f);
    EXPECT_EQ (negative, loud + 1);
}

TEST (TexturePlayer, SeventeenthNoteTakesTheQuietestReleasingSlotElseTheQuietest)
{
    Fixture f;
    f.player.publish (setWith ({ 60 }));
    f.render();

    std::vector<int32_t> ids;
    for (int i = 0; i < 16; ++i)
    {
        ids.push_back (f.player.startVoice (60, 1.0f));
        f.render(); // each note older and louder than the next
    }

    // Two releasing notes: the younger (quieter) one goes.
    f.player.releaseVoice (ids[3]);
    f.player.releaseVoice (ids[5]);
    f.render();
    ASSERT_LT (f.slotOf (ids[5])->envelope, f.slotOf (ids[3])->envelope);
    const auto seventeenth = f.player.startVoice (60, 1.0f);
    EXPECT_EQ (f.slotOf (ids[5]), nullptr);
    EXPECT_NE (f.slotOf (ids[3]), nullptr);

    // With none releasing, the quietest goes: the newest note.
    f.render();
    f.player.releaseVoice (ids[3]);
    // The seventeenth note has had a single block of attack and is far quieter than ids[3], but a
    // releasing slot goes before any held one.
    const auto eighteenth = f.player.startVoice (60, 1.0f);
    EXPECT_EQ (f.slotOf (ids[3]), nullptr);
    f.render();
    f.player.startVoice (60, 1.0f);
    EXPECT_EQ (f.slotOf (eighteenth), nullptr);
    EXPECT_NE (f.slotOf (seventeenth), nullptr);
    EXPECT_EQ (f.activeSlots(), 16);
}

TEST (TexturePlayer, EnvelopeAttackAndReleaseFollowTheirTimes)
{
    struct Case
    {
        float attack, release;
        double expectedAttack, expectedRelease;
    };
    const Case cases[] = {
        { 1.0f, 2.0f, 1.0, 2.0 },
        { 0.01f, 0.05f, 0.05, 0.1 }, // limited to 50 ms and 100 ms
    };

    for (const auto& c : cases)
    {
        // Both paths must move the envelope alike, or a note would jump in level when the texture
        // is turned up again.
        for (const bool heard : { true, false }) // rendered, or only advanced (level 0)
        {
            SCOPED_TRACE (heard ? "rendered" : "advanced");
            Fixture f;
            f.player.publish (setWith ({ 60 }));
            const TexturePlayer::Controls controls { heard ? 1.0f : 0.0f, 0.0f, c.attack, c.release };
            f.render (1.0f, controls);
            const auto id = f.player.startVoice (60, 1.0f);
            f.render (1.0f, controls);

            // The attack closes in on 1 exponentially and reaches 1 − e^−3, about 0.95, after its
            // time. One block of a one-second attack gives 1 − e^−0.016, about 0.016.
            const double a = std::exp (-3.0 / (c.expectedAttack * rate));
            EXPECT_NEAR (f.slotOf (id)->envelope, 1.0 - std::pow (a, blockSize), 1e-4);

            const float before = f.slotOf (id)->envelope;
            f.player.releaseVoice (id);
            f.render (1.0f, controls);
            // e^−6.9078 is 0.001, so a release falls by 60 dB over its time; one block of the 0.1
            // s release leaves about 0.69 of the level.
            const double r = std::exp (-6.9078 / (c.expectedRelease * rate));
            EXPECT_NEAR (f.slotOf (id)->envelope, before * std::pow (r, blockSize), 1e-4);
        }
    }
}

TEST (TexturePlayer, NoteSoundsAtItsPitchAndTheAdvanceOnlyPathKeepsTime)
{
    // A zone of C4 holding 1.5 × its frequency, at 22.05 kHz; D4 plays it two semitones up.
    const double zoneHz = 1.5 * 261.6255653;
    Fixture f;
    f.player.publish (setWith ({ 60 }, zoneHz, 22050.0));
    f.render();
    const auto id = f.player.startVoice (62, 1.0f);

    juce::AudioBuffer<float> out (1, 48000);
    out.clear();
    // 48000 is 187.5 blocks, so the last of the 188 copies only 128 frames.
    for (int start = 0; start < 48000; start += blockSize)
    {
        auto& b = f.render();
        out.copyFrom (0, start, b, 0, 0, std::min (blockSize, 48000 - start));
    }

    // Correlating with both sine and cosine makes the result independent of phase, which depends
    // on where in the zone the note started. The first half second, where the attack climbs
    // fastest, is left out.
    auto amplitudeAt = [&] (double hz) {
        double s = 0.0, c = 0.0;
        for (int i = 24000; i < 48000; ++i)
        {
            s += out.getSample (0, i) * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
            c += out.getSample (0, i) * std::cos (juce::MathConstants<double>::twoPi * hz * i / rate);
        }
        return std::sqrt (s * s + c * c);
    };
    EXPECT_GT (amplitudeAt (zoneHz * std::pow (2.0, 2.0 / 12.0)), 20.0 * amplitudeAt (zoneHz));

    // Silent (level 0): nothing is added, yet the note moves on by its step.
    const double before = f.slotOf (id)->position;
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ (f.render (1.0f, { 0.0f, 0.0f, 1.0f, 2.0f }).getMagnitude (0, blockSize), 0.0f);
    // Zone frames per output sample: 1.1225 × 22050 / 48000 is about 0.5156, so the 300 silent
    // blocks advance the note by some 39600 frames.
    const double step = std::pow (2.0, 2.0 / 12.0) * 22050.0 / rate;
    const auto& z = *f.slotOf (id)->zone;
    const double expected = std::fmod (before + step * 300 * blockSize - z.loopStart, z.length - z.loopStart) + z.loopStart;
    // Both positions are wrapped into the loop before comparing, so it does not matter whether the
    // player has already wrapped its own.
    EXPECT_NEAR (std::fmod (f.slotOf (id)->position - z.loopStart, z.length - z.loopStart) + z.loopStart, expected, 1e-3);
}

TEST (TexturePlayer, NoSetStopsEveryNoteAtTheNextBlock)
{
    Fixture f;
    f.player.publish (setWith ({ 60 }));
    f.render();
    f.player.startVoice (60, 1.0f);
    f.player.startVoice (64, 1.0f);
    f.render();
    const int changes = f.player.getChangeCount();

    f.player.publish (nullptr);
    // The count rises in publish itself, before any block is rendered; the notes stop only in the
    // render that follows.
    EXPECT_EQ (f.player.getChangeCount(), changes + 1);
    f.render();
    EXPECT_EQ (f.activeSlots(), 0);
    EXPECT_EQ (f.player.getCurrentSet(), nullptr);
    EXPECT_EQ (f.player.startVoice (60, 1.0f), 0);
}

TEST (TexturePlayer, PendingSetWaitsForAFreeRetiredSlot)
{
    Fixture f;
    auto& sets = f.player.publication();

    // The first set replaces nothing and the next four each retire their predecessor, so the sets
    // of 24, 27, 30 and 33 fill the four retired places while 36 plays.
    for (int i = 0; i < 5; ++i)
    {
        sets.offer (setWith ({ 24 + 3 * i })); // without the publisher's clean-up
        f.render();
    }

    ASSERT_EQ (sets.numRetired(), 4);
    sets.offer (setWith ({ 90 }));
    f.render();
    EXPECT_EQ (f.player.getCurrentSet()->zones[4]->note, 36);

    f.player.publish (setWith ({ 93 })); // frees the retired sets and replaces the pending one
    f.render();
    // Index 23 is note 93: the set of 90 was replaced while waiting and never played. The one
    // retired set is that of 36.
    EXPECT_NE (f.player.getCurrentSet()->zones[23], nullptr);
    EXPECT_EQ (sets.numRetired(), 1);
}

TEST (TexturePlayer, EcoModeGivesNewNotesEightSlotsWhileSixteenSound)
{
    Fixture f;
    f.player.publish (setWith ({ 60 }));
    f.render();

    // Sixteen notes, released so that new ones may take their slots.
    std::vector<int32_t> first;
    for (int i = 0; i < 16; ++i)
        first.push_back (f.player.startVoice (60, 1.0f));
    f.render();
    for (auto id : first)
        f.player.releaseVoice (id);

    f.player.setSlotCount (TexturePlayer::ecoSlots);

    // No block is rendered between these starts, so the new notes are still at zero level; they do
    // not take each other's slots because releasing ones go first.
    for (int i = 0; i < 8; ++i)
        f.player.startVoice (60, 1.0f);

    f.render();
    EXPECT_EQ (f.activeSlots(), 16);
    // Ids count upwards from 1, so 16 or less marks one of the first notes, still fading in a slot
    // that eco mode no longer gives out.
    for (int i = 8; i < 16; ++i)
        EXPECT_LE (f.player.getSlot (i).id, 16) << "slot " << i << " kept its first note";
    for (int i = 0; i < 8; ++i)
        EXPECT_GT (f.player.getSlot (i).id, 16);
}

TEST (TexturePlayer, SmallBlocksStillGetAMixBufferOfSixteen)
{
    TexturePlayer player;
    // A rate of 0 falls back to 48000, and a block of 8 is raised to the minimum mix length.
    player.prepare (0.0, 8);
    EXPECT_EQ (player.getMixLength(), 16);
    EXPECT_EQ (player.getSampleRate(), 48000.0);
}

TEST (TexturePlayer, PublisherAndAudioThreadHandOverWithoutRaces)
{
    Fixture f;
    std::atomic<bool> done { false };

    std::thread loader ([&] {
        // Every fourth publish withdraws the set, so the playing thread also meets the change to
        // and from no set, where startVoice returns 0.
        for (int i = 0; i < 200; ++i)
            f.player.publish (i % 4 == 3 ? nullptr : setWith ({ 24 + 3 * (i % 25) }));
        done = true;
    });

    int note = 30;
    while (! done)
    {
        f.player.startVoice (note, 0.8f);
        note = note == 90 ? 30 : note + 1;
        f.render();
        EXPECT_TRUE (std::isfinite (f.block.getMagnitude (0, blockSize)));
    }

    // The loader uses the fixture by reference and must end before it is destroyed. The loop uses
    // EXPECT because a failing ASSERT would return past this join, and destroying a joinable
    // thread terminates the program.
    loader.join();
}
