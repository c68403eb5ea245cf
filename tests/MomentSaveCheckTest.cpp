/*
 * Drives MomentSaveCheck::save from a component in a window that hosts dialogs, and reads the
 * outcome from three places: the booleans its callback delivers, the dialog on show and the bytes
 * of the moment files. A save that is carried out or refused calls back with true or false,
 * whereas a question about replacing another moment holds the callback back. After a failed write
 * the old file must still have its old bytes.
 */
#include "DialogHost.h"
#include "FullVolume.h"
#include "MomentTestSupport.h"

#include "ui/windows/MomentSaveCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // A face in a window that hosts its dialogs.
    struct SaveCheckTest : ::testing::Test
    {
        SaveCheckTest()
        {
            MomentTest::clearAll();
            MomentTest::presets().createDirectory();
            face->setBounds (0, 0, 600, 300);
            host.holder.addAndMakeVisible (*face);
        }

        void save (const juce::String& name)
        {
            // One entry per callback, so the size tells how often it ran and an open question
            // shows as no new entry.
            MomentSaveCheck::save (face.get(), presets, name, [this] (bool saved) { results.push_back (saved); });
        }

        HouseDialog* dialog() const { return host.dialog(); }

        ParameterHost parameterHost;
        PresetManager presets { parameterHost.parameters };
        DialogHost host { 600, 400 };
        // Held by pointer so that a test can destroy the owner while its dialog is still open.
        std::unique_ptr<juce::Component> face = std::make_unique<juce::Component>();
        std::vector<bool> results;
    };
}

TEST_F (SaveCheckTest, ANewNameSavesAtOnceAndAnEmptyOneSavesNothingSilently)
{
    save ("evening");
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_EQ (results, std::vector<bool> { true });
    EXPECT_EQ (presets.getCurrentName(), "evening");
    EXPECT_TRUE (MomentTest::presets().getChildFile ("evening.xml").existsAsFile());

    // Spaces and a slash leave no usable name: the callback gets false, yet no dialog appears.
    save ("  /  ");
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_EQ (results, (std::vector<bool> { true, false }));
    EXPECT_EQ (presets.getCurrentName(), "evening");
}

TEST_F (SaveCheckTest, ReplacingAnotherMomentAsksAndOnlyTheCurrentOnesFileIsReplacedSilently)
{
    const auto other = MomentTest::writeFile ("night.xml", "<night/>");
    save ("evening");
    EXPECT_FALSE (MomentSaveCheck::wouldReplaceAnother (presets, "evening")); // its own file now
    EXPECT_TRUE (MomentSaveCheck::wouldReplaceAnother (presets, "night"));
    // Spaces around the name don't hide the clash with night.xml.
    EXPECT_TRUE (MomentSaveCheck::wouldReplaceAnother (presets, "  night  "));
    EXPECT_FALSE (MomentSaveCheck::wouldReplaceAnother (presets, "morning"));

    save ("night");
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (results.size(), 1u);
    dialog()->dismiss();
    EXPECT_EQ (other.loadFileAsString(), "<night/>");
    EXPECT_EQ (presets.getCurrentName(), "evening");
    EXPECT_EQ (results.size(), 1u); // a cancelled question calls nothing

    save ("night");
    ASSERT_NE (dialog(), nullptr);
    face.reset(); // the owner goes before the answer: replacing then does nothing
    dialog()->confirm();
    EXPECT_EQ (other.loadFileAsString(), "<night/>");
    EXPECT_EQ (results.size(), 1u);
}

TEST_F (SaveCheckTest, AFullDiskSaysSoAndKeepsTheOldMomentByteForByte)
{
    FullVolume volume (MomentTest::presets());
    VELMO_SKIP_WITHOUT (volume);

    save ("evening");
    const auto file = MomentTest::presets().getChildFile ("evening.xml");
    const auto before = FullVolume::bytesOf (file);
    volume.fill();

    // Changes what a save would write, so that equal bytes afterwards show the old file survived.
    parameterHost.set ("tone", 0.9f);
    save ("evening"); // the current moment's own file: no question, straight to the write
    ASSERT_NE (dialog(), nullptr);
    // The literal is split because a hex escape takes in all hex digits that follow: joined up,
    // \x9c would swallow the "e" of "evening".
    EXPECT_EQ (dialog()->spec.message, juce::String::fromUTF8 ("couldn't save \xe2\x80\x9c"
                                                               "evening\xe2\x80\x9d. the presets folder can't be written."));
    EXPECT_EQ (results, (std::vector<bool> { true, false }));
    EXPECT_EQ (FullVolume::bytesOf (file), before);
}

// A read-only moment (mode 444) was overwritten: now the save is refused the way a failed write is.
TEST_F (SaveCheckTest, AReadOnlyMomentSaysItCouldNotBeSavedAndStaysAsItWas)
{
    save ("fixed");
    const auto file = MomentTest::presets().getChildFile ("fixed.xml");
    // On POSIX, renaming over a file needs write permission on its folder, not on the file, so
    // mode 444 alone doesn't stop a save that swaps files.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
    const auto before = FullVolume::bytesOf (file);

    parameterHost.set ("tone", 0.9f);
    save ("fixed");
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->spec.message, juce::String::fromUTF8 ("couldn't save \xe2\x80\x9c"
                                                               "fixed\xe2\x80\x9d. the presets folder can't be written."));
    EXPECT_EQ (results, (std::vector<bool> { true, false }));
    EXPECT_EQ (FullVolume::bytesOf (file), before);
}
