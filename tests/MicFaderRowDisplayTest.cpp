#include "ComponentProbes.h"
#include "DesktopDriver.h"
#include "TestSupport.h"

#include "ui/editor/MicFaderRow.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The row at the face's size in a panel of a window: the row's origin is at (20, 20).
    struct FaderWindow : DesktopWindowTest
    {
        void SetUp() override { showInWindow (640, 160, { 10, 10, 600, 120 }, row, { 10, 10, 560, 88 }); }

        // A point of a fader's track at a fraction of it, in the window.
        juce::Point<float> track (int fader, float fraction) const
        {
            return { 20.0f + 72.0f + fraction * 420.0f, 20.0f + 12.0f + 32.0f * static_cast<float> (fader) };
        }
        float db (int fader) { return host.value (MicTables::parameterIds[fader]); }

        TestSupport::ParameterHost host;
        MicFaderRow row { host.parameters };
    };
}

TEST_F (FaderWindow, DragAndWheel)
{
    ComponentProbes::GestureCounter gestures (*host.parameters.getParameter ("micOverGain"));
    std::vector<std::pair<int, bool>> active;
    row.onActiveFaderChanged = [&] (int index, bool dragging) { active.emplace_back (index, dragging); };

    driver->drag (track (1, 0.25f), track (1, 72.0f / 84.0f), left); // to +12 dB
    EXPECT_NEAR (db (1), 12.0f, 0.051f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    ASSERT_FALSE (active.empty());
    EXPECT_EQ (active.front(), std::make_pair (1, false)); // hovered before the press

    driver->pause();
    driver->wheel (track (2, 0.5f), 0.25f);
    EXPECT_NEAR (db (2), -9.0f, 0.051f);
}

TEST_F (FaderWindow, TypedValueIsCommittedByClickingElsewhere)
{
    driver->doubleClick ({ 20.0f + 531.0f, 20.0f + 12.0f }); // the close fader's value
    ASSERT_TRUE (row.isValueEditorOpen());
    for (const auto c : { '-', '3' })
        driver->key (juce::KeyPress (c, {}, static_cast<juce::juce_wchar> (c)));
    driver->pause();
    driver->click ({ 20.0f + 30.0f, 20.0f + 76.0f }); // the room fader's label: the row takes the focus
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return row.getEditingFader() == -1; }));
    EXPECT_NEAR (db (0), -3.0f, 0.051f);
    EXPECT_NEAR (db (2), -10.0f, 0.051f);
}
