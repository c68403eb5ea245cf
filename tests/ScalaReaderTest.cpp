#include "core/ScalaReader.h"
#include "core/SmallFileReader.h"

#include <gtest/gtest.h>

TEST (ScalaReader, ParsesTwelveNotesDegreeByDegreeAndFoldsOtherSizes)
{
    // Twelve degrees map one to one: 100 cents is the equal semitone, 150 half a step above.
    const auto twelve = ScalaReader::parse ("Quarter\n12\n150.0\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000.\n1100.\n2/1\n");
    ASSERT_TRUE (twelve.has_value());
    EXPECT_EQ (twelve->description, "Quarter");
    EXPECT_NEAR (twelve->offsets[1], 50.0f, 1e-4f);
    EXPECT_NEAR (twelve->offsets[2], 0.0f, 1e-4f);

    // Two degrees of a 2/1 period fold onto the nearest of twelve divisions: the fifth to class 7
    // (1.955 cents sharp), the octave to the unison, whose class keeps the first degree (0).
    const auto fifth = ScalaReader::parse ("Fifth\n2\n3/2\n2/1\n");
    ASSERT_TRUE (fifth.has_value());
    EXPECT_NEAR (fifth->offsets[7], 1.955f, 1e-3f);
    EXPECT_EQ (fifth->offsets[0], 0.0f);

    EXPECT_FALSE (ScalaReader::parse ("Only a description\n").has_value());
    EXPECT_FALSE (ScalaReader::parse ("Zero\n0\n3/2\n").has_value());
}

// As musicians write them: comments after the pitch (with "/" and "." of their own) and a blank
// description line.
TEST (ScalaReader, ReadsThePitchFromItsFirstWordAndKeepsABlankDescription)
{
    // Twelve equal degrees with one line changed, after a description and a count line.
    const auto twelveWith = [] (const std::string& header, int degree, const std::string& line) {
        std::string text = header;

        for (int k = 1; k <= 12; ++k)
            text += (k == degree ? line : " " + std::to_string (k * 100) + ".0") + "\n";

        return text;
    };

    struct Case
    {
        const char* name;
        std::string text;
        const char* description;
        int pitchClass;
        float offset;
    };

    const std::string named = "! maqam.ascl\n!\nRast\n 12\n!\n";
    const std::string blank = "! 12 TET with a blank description\n!\n\n 12\n!\n";

    const Case cases[] = {
        { "a comment holding a ratio", twelveWith (named, 3, "342.    ! E1/2b, a half flat"), "Rast", 3, 42.0f },
        { "a comment holding two slashes", twelveWith (named, 11, "1056.   ! B1/2b relatively higher/lower"), "Rast", 11, -44.0f },
        { "a whole-number ratio before a comment with a point", "Fifth\n 2\n 3/2\n 2 ! the octave, 1200.\n", "Fifth", 7, 1.955f },
        { "a ratio followed by words", twelveWith (named, 7, "3/2 the fifth"), "Rast", 7, 1.955f },
        { "a blank description", twelveWith (blank, 1, " 100.0"), "", 1, 0.0f },
        { "a blank description, a first pitch above the count's range", twelveWith (blank, 1, " 150.0"), "", 1, 50.0f },
        { "a blank description in CR LF lines", "!\r\n\r\n 2\r\n 3/2\r\n 2/1\r\n", "", 7, 1.955f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto scale = ScalaReader::parse (c.text);
        ASSERT_TRUE (scale.has_value());
        EXPECT_EQ (scale->description, juce::String (c.description));
        EXPECT_NEAR (scale->offsets[(size_t) c.pitchClass], c.offset, 1e-3f);
    }

    // A blank description still needs its count line and a pitch.
    EXPECT_FALSE (ScalaReader::parse ("!\n\n").has_value());
    EXPECT_FALSE (ScalaReader::parse ("\n 1\n").has_value());
}

TEST (ScalaReader, ReadsOnlySmallRegularFiles)
{
    const auto folder = juce::File::createTempFile ("scala-reader");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a.scl");
    ASSERT_TRUE (file.replaceWithText ("x\n1\n2/1\n", false, false, "\n"));

    EXPECT_EQ (SmallFileReader::read (file, 64), std::optional<std::string> ("x\n1\n2/1\n"));
    EXPECT_FALSE (SmallFileReader::read (file, 4).has_value()) << "larger than the limit";
    EXPECT_FALSE (SmallFileReader::read (folder, 64).has_value()) << "a folder";
    EXPECT_FALSE (SmallFileReader::read (folder.getChildFile ("missing.scl"), 64).has_value());
    folder.deleteRecursively();
}
