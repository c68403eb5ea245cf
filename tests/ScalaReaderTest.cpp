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
