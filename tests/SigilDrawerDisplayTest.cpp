/*
 * Drives a SigilDrawer in a window with simulated clicks, keys, wheel turns and drags, and checks
 * what they do to the presets and the drawer's callbacks. The fixture fills the preset store,
 * opens the drawer and lets it settle before each test begins. Tests aim at cards through the
 * drawer's own hit areas, so a click lands where the card is at the current scroll position.
 * Dialogs are looked for among the window panel's children, as they open beside the drawer's
 * parent and not inside it.
 */
#include "DesktopDriver.h"
#include "MomentTestSupport.h"

#include "ui/foundation/HouseDialog.h"
#include "ui/windows/PresetSaveDialog.h"
#include "ui/windows/SigilDrawer.h"

#include <gtest/gtest.h>

namespace
{
    // The drawer over a face in an editor-like window, with a user moment "mine".
    struct DrawerWindow : DesktopWindowTest
    {
        // The store is emptied first so that moments left by another test cannot show up as cards.
        // Loading "velmo" after saving "mine" fixes the current name that the tests later compare
        // against.
        void SetUp() override
        {
            MomentTest::clearAll();
            presets.ensureFactoryMoments();
            ASSERT_TRUE (presets.saveUserPreset ("mine"));
            presets.loadPreset ("velmo");
            face.addChildComponent (drawer);
            drawer.setBounds (0, 0, 1134, 585);
            showInWindow (1134, 585, { 0, 0, 1134, 585 }, face, { 0, 0, 1134, 585 });
            drawer.open();
            TestSupport::pumpMessagesUntil ([] { return false; }, 300);
        }

        // Gives the origin when no hit area has that name, which a test can use to tell that a
        // card is out of reach. The drawer and the face both sit at 0, 0, so the drawer's
        // coordinates serve for the driver's clicks as they are.
        juce::Point<float> cardCentre (const juce::String& name)
        {
            for (const auto& area : drawer.hitAreas())
                if (area.name == name)
                    return area.bounds.getCentre().toFloat();
            return {};
        }

        // Skips dialogs already dismissed, which may still be children of the panel, so a second
        // pass cannot pick up the first one's dialog. Null when none turns up before the pumping
        // ends.
        HouseDialog* waitForDialog()
        {
            HouseDialog* found = nullptr;
            TestSupport::pumpMessagesUntil ([&] {
                for (auto* c : panel.getChildren())
                    if (auto* d = dynamic_cast<HouseDialog*> (c); d != nullptr && ! d->dismissed)
                        found = d;
                return found != nullptr;
            });
            return found;
        }

        ParameterHost host;
        // Declared after the host and before the drawer: each is built from the one before it, and
        // destruction runs the other way, so the drawer goes first.
        PresetManager presets { host.parameters };
        juce::Component face;
        SigilDrawer drawer { presets };
    };
}

TEST_F (DrawerWindow, TheCardMenuOpensOnRightAndCtrlClickWithRenameThenDelete)
{
    const auto ctrlClick = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    // The number is both how many times the down key is pressed and the index of the expected
    // title: 1 gives "rename", 2 gives "delete".
    const std::pair<juce::ModifierKeys, int> presses[] = { { juce::ModifierKeys::rightButtonModifier, 1 }, { ctrlClick, 2 } };
    const char* const titles[] = { "", "rename", "delete" };
    for (const auto& [mods, item] : presses)
    {
        driver->pause();
        driver->click (cardCentre ("mine"), mods);
        ASSERT_NE (waitForMenu (face), nullptr);
        // Opening the menu on "mine" must not load it.
        EXPECT_EQ (presets.getCurrentName(), "velmo");

        for (int i = 0; i < item; ++i)
            driver->key (juce::KeyPress (juce::KeyPress::downKey));
        driver->key (juce::KeyPress (juce::KeyPress::returnKey));
        auto* dialog = waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->spec.title, titles[item]);
        dialog->dismiss();
        TestSupport::pumpMessagesUntil ([] { return false; }, 50);
    }

    // On a factory card nothing opens.
    driver->pause();
    driver->click (cardCentre ("usva"), juce::ModifierKeys::rightButtonModifier);
    TestSupport::pumpMessagesUntil ([] { return false; }, 200);
    // A menu or dialog would be a visible child besides the face.
    for (auto* c : panel.getChildren())
        EXPECT_TRUE (c == &face || ! c->isVisible());
    EXPECT_EQ (presets.getCurrentName(), "velmo");
}

TEST_F (DrawerWindow, ANameTypedIntoTheSaveDialogIsSavedOnReturn)
{
    int done = 0;
    PresetSaveDialog::launch (presets, &drawer, [&] { ++done; });
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->textField.getText(), "velmo");
    // The field starts with "velmo", yet the file must be "ours.xml": the first typed letter has
    // to replace the old name, not extend it.
    for (const auto c : juce::String ("ours"))
        driver->key (juce::KeyPress (c, {}, c));
    driver->key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return done == 1; }, 1000));
    EXPECT_TRUE (MomentTest::presets().getChildFile ("ours.xml").existsAsFile());
    EXPECT_EQ (presets.getCurrentName(), "ours");
}

// A real wheel over the drawer scrolls the "yours" column; the last moment and the save card, out of
// reach before, then take real clicks.
TEST_F (DrawerWindow, TheWheelBringsTheLastMomentsAndTheSaveCardWithinReach)
{
    // Two-digit numbers keep name order and number order alike, so "more 11" comes last either
    // way.
    for (int i = 1; i <= 11; ++i)
        ASSERT_TRUE (presets.saveUserPreset ("more " + juce::String (i).paddedLeft ('0', 2)));
    int saves = 0;
    drawer.onSaveRequested = [&saves] { ++saves; };
    drawer.open();
    TestSupport::pumpMessagesUntil ([] { return false; }, 300);
    // The origin means the save card has no hit area yet.
    EXPECT_TRUE (cardCentre ("save").isOrigin());

    // At most 20 turns, so a column that stops scrolling fails the check below instead of looping
    // forever.
    for (int i = 0; i < 20 && drawer.getUserScroll() < drawer.getUserScrollLimit(); ++i)
        driver->wheel ({ 600.0f, 300.0f }, -0.2f);
    EXPECT_EQ (drawer.getUserScroll(), drawer.getUserScrollLimit());

    driver->click (cardCentre ("more 11"));
    EXPECT_EQ (presets.getCurrentName(), "more 11");
    driver->pause();
    driver->click (cardCentre ("save"));
    EXPECT_EQ (saves, 1);
}

// Without a wheel: a real drag of the indicator's thumb takes the column to its end, where the last
// moment and the save card take real clicks, and a real press on the track pages back.
TEST_F (DrawerWindow, TheThumbsDragAndTheTracksPressScrollTheColumnWithoutAWheel)
{
    for (int i = 1; i <= 11; ++i)
        ASSERT_TRUE (presets.saveUserPreset ("more " + juce::String (i).paddedLeft ('0', 2)));
    int saves = 0, dismissals = 0;
    drawer.onSaveRequested = [&saves] { ++saves; };
    drawer.onDismiss = [&dismissals] { ++dismissals; };
    drawer.open();
    TestSupport::pumpMessagesUntil ([] { return false; }, 300);
    const auto strip = drawer.getTrackHitArea().toFloat();
    ASSERT_FALSE (strip.isEmpty());

    // The thumb starts at the top of its track.
    driver->drag ({ strip.getCentreX(), strip.getY() + 4.0f }, { strip.getCentreX(), strip.getBottom() + 40.0f },
                  juce::ModifierKeys::leftButtonModifier);
    // The drag ends 40 pixels below the strip, so the scroll has to stop at its limit.
    EXPECT_EQ (drawer.getUserScroll(), drawer.getUserScrollLimit());
    // Letting go of the thumb beyond the track must not count as a click that dismisses the
    // drawer.
    EXPECT_EQ (dismissals, 0);

    driver->pause();
    driver->click (cardCentre ("more 11"));
    EXPECT_EQ (presets.getCurrentName(), "more 11");
    driver->pause();
    driver->click (cardCentre ("save"));
    EXPECT_EQ (saves, 1);

    driver->pause();
    // With the thumb now at the bottom, 2 pixels below the strip's top is bare track. One press
    // goes back a page, which lands between the two ends and not at the top.
    driver->click ({ strip.getCentreX(), strip.getY() + 2.0f });
    EXPECT_GT (drawer.getUserScroll(), 0);
    EXPECT_LT (drawer.getUserScroll(), drawer.getUserScrollLimit());
    EXPECT_EQ (dismissals, 0);
}
