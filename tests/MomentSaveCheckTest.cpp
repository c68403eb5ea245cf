#include "MomentTestSupport.h"

#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/windows/MomentSaveCheck.h"

#include <gtest/gtest.h>

namespace
{
    // A window with the house look, its content holder (which hosts the dialogs) and a face in it.
    struct SaveCheckTest : ::testing::Test
    {
        SaveCheckTest()
        {
            MomentTest::clearAll();
            MomentTest::presets().createDirectory();
            window.setLookAndFeel (&look);
            window.setBounds (0, 0, 600, 400);
            holder.setBounds (0, 0, 600, 400);
            face->setBounds (0, 0, 600, 300);
            window.addAndMakeVisible (holder);
            holder.addAndMakeVisible (*face);
        }

        ~SaveCheckTest() override
        {
            TestSupport::pumpMessagesUntil ([] { return false; }, 20);
            face.reset();
            window.setLookAndFeel (nullptr);
        }

        void save (const juce::String& name)
        {
            MomentSaveCheck::save (face.get(), presets, name, [this] (bool saved) { results.push_back (saved); });
        }

        HouseDialog* dialog() const
        {
            for (auto* child : holder.getChildren())
                if (auto* d = dynamic_cast<HouseDialog*> (child); d != nullptr && ! d->dismissed)
                    return d;
            return nullptr;
        }

        ParameterHost host;
        PresetManager presets { host.parameters };
        TollvaneLookAndFeel look;
        juce::Component window, holder;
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
