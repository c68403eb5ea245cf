#include "DialogHost.h"
#include "FullVolume.h"
#include "MomentTestSupport.h"

#include "ui/windows/MomentLoadCheck.h"

#include <gtest/gtest.h>

namespace
{
    // The factory moments, a user moment "whole" current, and an owner in a window that hosts
    // its dialogs.
    struct LoadCheckTest : ::testing::Test
    {
        LoadCheckTest()
        {
            MomentTest::clearAll();
            presets.ensureFactoryMoments();
            parameters.set ("tone", 0.8f);
            EXPECT_TRUE (presets.saveUserPreset ("whole"));
            owner.setBounds (0, 0, 300, 200);
            host.holder.addAndMakeVisible (owner);
        }

        ParameterHost parameters;
        PresetManager presets { parameters.parameters };
        DialogHost host { 600, 400 };
        juce::Component owner;
    };
}

TEST_F (LoadCheckTest, AMomentThatCannotBeReadIsSaidSoAndNothingChanges)
{
    const auto whole = MomentTest::read ("whole.xml").toStdString();
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "half", whole.substr (0, whole.size() / 2) },
        { "empty", {} },
        { "garbage", "\x01\xff\xfe<<<\xc3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = MomentTest::writeBytes (juce::String (c.name) + ".xml", c.bytes.data(), c.bytes.size());

        EXPECT_FALSE (MomentLoadCheck::load (&owner, presets, c.name));
        ASSERT_NE (host.dialog(), nullptr);
        EXPECT_EQ (host.dialog()->spec.message, "couldn't read " + juce::String::fromUTF8 ("\xe2\x80\x9c") + c.name + juce::String::fromUTF8 ("\xe2\x80\x9d"));
        EXPECT_EQ (host.dialog()->spec.cancelLabel, juce::String());
        host.dialog()->confirm();
        EXPECT_EQ (presets.getCurrentName(), "whole");
        EXPECT_FLOAT_EQ (parameters.value ("tone"), 0.8f);
        EXPECT_EQ (FullVolume::bytesOf (file), juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
    }

    // The arrows' step onto one ("empty" follows "whole" round the user moments) says the same.
    EXPECT_EQ (presets.stepTarget (+1), "empty");
    EXPECT_FALSE (MomentLoadCheck::step (&owner, presets, +1));
    ASSERT_NE (host.dialog(), nullptr);
    EXPECT_EQ (host.dialog()->spec.message, MomentLoadCheck::unreadableMessage ("empty"));
    host.dialog()->confirm();
    EXPECT_EQ (presets.getCurrentName(), "whole");

    // A moment that reads loads without a word.
    EXPECT_TRUE (MomentLoadCheck::load (&owner, presets, "usva"));
    EXPECT_TRUE (MomentLoadCheck::step (&owner, presets, +1));
    EXPECT_EQ (presets.getCurrentName(), "sade");
    EXPECT_EQ (host.dialog(), nullptr);
}

// Moments a, b and c with b damaged (and then c too): each press of "next" goes one further, past
// the moment it could not read, rather than trying that one again at every press.
TEST_F (LoadCheckTest, TheArrowsStepPastAMomentThatCannotBeRead)
{
    MomentTest::clearAll();
    presets.ensureFactoryMoments();

    for (const auto* name : { "a", "c", "d" })
    {
        parameters.set ("tone", name[0] == 'a' ? 0.1f : 0.3f);
        ASSERT_TRUE (presets.saveUserPreset (name));
    }

    MomentTest::writeBytes ("b.xml", "<<", 2);
    ASSERT_TRUE (presets.loadPreset ("a"));

    const auto press = [this] (int delta, const juce::String& unreadable) {
        const bool loaded = MomentLoadCheck::step (&owner, presets, delta);
        EXPECT_EQ (loaded, unreadable.isEmpty());

        if (host.dialog() != nullptr)
        {
            EXPECT_EQ (host.dialog()->spec.message, MomentLoadCheck::unreadableMessage (unreadable));
            host.dialog()->confirm();
        }
    };

    press (+1, "b");
    EXPECT_EQ (presets.getCurrentName(), "a");
    press (+1, {});
    EXPECT_EQ (presets.getCurrentName(), "c");

    // Back again: past b to a; and with c damaged as well, from a on to d.
    press (-1, "b");
    press (-1, {});
    EXPECT_EQ (presets.getCurrentName(), "a");
    MomentTest::writeBytes ("c.xml", "", 0);
    press (+1, "b");
    press (+1, "c");
    press (+1, {});
    EXPECT_EQ (presets.getCurrentName(), "d");

    // A moment loaded some other way starts the steps afresh from itself.
    ASSERT_TRUE (presets.loadPreset ("a"));
    press (+1, "b");
    ASSERT_TRUE (presets.loadPreset ("d"));
    press (+1, {});
    EXPECT_EQ (presets.getCurrentName(), "a");
}
