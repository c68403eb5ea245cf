#include "ui/foundation/NoteNames.h"
#include "core/MicrotuningManager.h"

#include <gtest/gtest.h>

TEST (NoteNames, HeldChordsAreNamed)
{
    const struct
    {
        std::vector<int> notes;
        const char* text; // UTF-8
    } cases[] = {
        { { 60 }, "c4" },
        { { 48, 60, 72 }, "c3" }, // the lowest octave of one class
        { { 0 }, "c-1" },
        { { 21 }, "a0" },
        { { 60, 67 }, "c5" },
        { { 60, 64 }, "c \xc2\xb7 e" },
        { { 64, 72 }, "e \xc2\xb7 c" },
        { { 60, 64, 67 }, "c" },
        { { 64, 67, 72 }, "c/e" },
        { { 57, 60, 64, 67 }, "am7" }, // root position first: also an inversion of c6
        { { 60, 64, 67, 69 }, "c6" },
        { { 60, 62, 64, 67 }, "cadd9" },
        { { 60, 64, 68 }, "caug" },
        { { 60, 63, 66, 69 }, "cdim7" },
        { { 67, 72, 74 }, "gsus4" },
        { { 60, 62, 67 }, "csus2" },
        { { 60, 62, 64, 67, 70 }, "c9" },
        { { 60, 61, 62 }, "c \xc2\xb7 db \xc2\xb7 d" },
        { { 60, 61, 62, 63, 64 }, "c \xc2\xb7 db \xc2\xb7 d \xc2\xb7 eb \xc2\xb7 \xe2\x80\xa6" },
        { { 61, 65, 68 }, "db" }, // flats only
        { { 66, 70, 73, 76 }, "gb7" },
        { { -5 }, "c-1" }, // clamped to 0 … 127
        { { 200 }, "g9" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nameHeldChord (c.notes), juce::String::fromUTF8 (c.text)) << c.text;
}

TEST (NoteNames, SharedListUsesTwoSharps)
{
    const auto& names = noteNameList();
    EXPECT_EQ (names.joinIntoString (" "), "c c# d eb e f f# g ab a bb b");
    EXPECT_EQ (&names, &noteNameList()); // one list
}

// One temperament name for each of the tuning manager's temperaments, a Scala file's last.
TEST (NoteNames, TemperamentNamesFollowTheTuningManagersNumbering)
{
    const auto& names = temperamentNameList();
    ASSERT_EQ (names.size(), MicrotuningManager::scala + 1);
    EXPECT_EQ (names[MicrotuningManager::equalTemperament], "equal");
    EXPECT_EQ (names[MicrotuningManager::scala], "scala file");
    EXPECT_EQ (&names, &temperamentNameList()); // one list
}
