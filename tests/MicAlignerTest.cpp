#include "sampler/MicAligner.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
    PianoSound::Ptr makeSound (int note, int velocity, double rate, std::array<int, 3> onsets, std::array<bool, 3> mics)
    {
        PianoSound::Ptr s (new PianoSound ("test", nullptr, nullptr, nullptr, note, note, note, 1, 127));
        s->note = note;
        s->velocity = velocity;
        s->sourceRate = rate;
        s->onset = onsets;
        s->hasMic = mics;
        s->micCount = (int) mics[0] + (int) mics[1] + (int) mics[2];
        return s;
    }
}

TEST (MicAligner, AlignmentFiguresAt96kAnd44k)
{
    struct Case
    {
        double rate;
        int expectedDefaultOverhead, expectedDefaultRoom, limit;
    };

    for (const auto& c : { Case { 96000.0, 278, 374, 768 }, Case { 44100.0, 127, 171, 352 } })
    {
        SCOPED_TRACE (c.rate);
        MicAligner::SoundArray sounds;

        // Note 60: one loud recording (240 frames), one soft one that must not count.
        auto loud = makeSound (60, 100, c.rate, { 100, 340, -1 }, { true, true, true });
        auto soft = makeSound (60, 64, c.rate, { 100, 150, -1 }, { true, true, true });
        // Note 62 has no usable recording but note 60 is within two notes.
        auto neighbour = makeSound (62, 100, c.rate, { 100, 100 + c.limit + 1, -1 }, { true, true, true });
        // Note 80: nothing usable and no neighbour: the default delay.
        auto lonely = makeSound (80, 120, c.rate, { -1, 300, -1 }, { true, true, true });
        // One microphone only: left alone.
        auto mono = makeSound (60, 100, c.rate, { 0, 0, 0 }, { true, false, false });
        mono->micOffset = { 0, 7, 7 };
        // No overhead recording: its overhead offset is 0 whatever the group's delay.
        auto noOverhead = makeSound (60, 100, c.rate, { 100, -1, -1 }, { true, false, true });

        for (auto* s : { loud.get(), soft.get(), neighbour.get(), lonely.get(), mono.get(), noOverhead.get() })
            sounds.add (s);

        MicAligner::alignMicrophones (sounds);

        EXPECT_EQ (loud->micOffset[1], 240);
        EXPECT_EQ (soft->micOffset[1], 240);
        EXPECT_EQ (neighbour->micOffset[1], 240);
        EXPECT_EQ (lonely->micOffset[1], c.expectedDefaultOverhead);
        EXPECT_EQ (noOverhead->micOffset[1], 0);

        // No room contribution anywhere: one default room offset for the whole library.
        for (auto* s : { loud.get(), soft.get(), neighbour.get(), lonely.get(), noOverhead.get() })
            EXPECT_EQ (s->micOffset[2], c.expectedDefaultRoom);

        EXPECT_EQ (mono->micOffset, (std::array<int, 3> { 0, 7, 7 }));
        EXPECT_EQ (loud->micOffset[0], 0);
    }
}

TEST (MicAligner, AlignmentTakesUpperMediansAndOneRoomDelay)
{
    MicAligner::SoundArray sounds;
    std::vector<PianoSound::Ptr> keep;

    // Note 40: overhead delays 10 and 30 (upper median 30), room 50.
    // Note 41: overhead 20, room 70.  Note 50: room 90 (and no overhead contribution).
    const auto add = [&] (int note, int overhead, int room) {
        keep.push_back (makeSound (note, 80, 48000.0, { 0, overhead, room }, { true, true, true }));
        sounds.add (keep.back().get());
    };

    add (40, 10, 50);
    add (40, 30, -1);
    add (41, 20, 70);
    add (50, -1, 90);
    add (50, 500, -1); // beyond 8 ms at 48 kHz (384): ignored

    MicAligner::alignMicrophones (sounds);

    // Note 40 sees the medians of 40 (30) and 41 (20): upper median 30; note 41 the same pair.
    EXPECT_EQ (keep[0]->micOffset[1], 30);
    EXPECT_EQ (keep[2]->micOffset[1], 30);
    // Note 50 has no overhead median within two notes: 2.9 ms at 48 kHz.
    EXPECT_EQ (keep[3]->micOffset[1], 139);

    // Room medians 50, 70, 90: 70 for every sound.
    for (auto& s : keep)
        EXPECT_EQ (s->micOffset[2], 70);
}
