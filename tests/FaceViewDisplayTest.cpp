#include "ComponentProbes.h"
#include "DesktopDriver.h"
#include "FaceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

// The glints run only while the face is on screen: these cases show it in a desktop window.
namespace
{
    struct FaceOnScreen : ::testing::Test
    {
        void SetUp() override
        {
            if (! DesktopDriver::haveDisplay())
                GTEST_SKIP() << "needs a display";
            f.face.setBounds (0, 0, 1134, 585);
            driver = std::make_unique<DesktopDriver> (f.face);
        }

        void TearDown() override { driver.reset(); }

        bool running() const { return FaceViewTestAccess::glintsRunning (f.face); }

        SteppedClock clock;
        FaceFixture f;
        std::unique_ptr<DesktopDriver> driver;
    };
}

TEST_F (FaceOnScreen, GlintsDriftOverThePianoOnlyWhileATextureMomentPlaysUncovered)
{
    ASSERT_TRUE (f.face.isShowing());
    EXPECT_FALSE (running()); // "velmo", a piano moment

    const auto picture = f.face.micBlend.getPictureArea() + f.face.micBlend.getPosition();
    for (const auto* moment : { "sade", "usva", "kajo", "iltarusko" })
    {
        SCOPED_TRACE (moment);
        f.presets.setCurrentPreset (moment);
        f.face.updateGlints();
        ASSERT_TRUE (running());
        const auto& glints = f.face.getGlints();
        EXPECT_GE (glints.size(), 4u);
        EXPECT_LE (glints.size(), 7u);
        for (const auto& g : glints)
        {
            EXPECT_TRUE (picture.toFloat().contains (g.startX, g.startY));
            EXPECT_GE (g.size, 2.0f);
            EXPECT_LE (g.size, 4.0f);
            EXPECT_GE (g.lifeMs, 6000);
            EXPECT_LT (g.lifeMs, 11000);
            EXPECT_LT (g.startMs - clock.instant(), 5500u); // ahead of now, on the wrapping clock
        }

        // A dimmed mic blend, or one with no size, has none.
        FaceViewTestAccess::dimMicBlend (f.face, true);
        f.face.updateGlints();
        EXPECT_FALSE (running());
        FaceViewTestAccess::dimMicBlend (f.face, false);
        const auto blend = f.face.micBlend.getBounds();
        f.face.micBlend.setBounds (blend.withWidth (0));
        f.face.updateGlints();
        EXPECT_FALSE (running());
        f.face.micBlend.setBounds (blend);
        f.face.updateGlints();
        ASSERT_TRUE (running());

        // A user moment or a piano moment stops them.
        f.presets.setCurrentPreset (juce::String (moment) + " (oma)");
        f.face.updateGlints();
        EXPECT_FALSE (running());
        EXPECT_TRUE (f.face.getGlints().empty());
    }
}

TEST_F (FaceOnScreen, AGlintTickRepaintsOnlySmallBoxesAndADoorRemovesThem)
{
    f.presets.setCurrentPreset ("lumi");
    f.face.updateGlints();
    ASSERT_TRUE (running());

    // Every glint has started after 5.5 s; none has ended before 6 s.
    clock.advance (5600);
    std::vector<juce::Rectangle<int>> boxes;
    {
        ComponentProbes::ScopedRepaintRecord record (f.face);
        FaceViewTestAccess::glintTick (f.face);
        EXPECT_FALSE (record.recorder->all);
        EXPECT_EQ (record.recorder->areas.size(), f.face.getGlints().size());
        for (const auto& area : record.recorder->areas)
        {
            EXPECT_LE (area.getWidth(), 8);
            EXPECT_LE (area.getHeight(), 8);
        }
        for (const auto& g : f.face.getGlints())
            boxes.push_back (g.lastBounds);
    }

    // The glints show in the painted face, over the piano, and are gone once a door opens.
    const auto withGlints = TestSupport::paintComponent (f.face);

    ComponentProbes::ScopedRepaintRecord record (f.face);
    f.face.doorButtons.onDoorClicked (DoorId::response);
    EXPECT_FALSE (running());
    EXPECT_TRUE (f.face.getGlints().empty());
    for (const auto& box : boxes)
        EXPECT_NE (std::find (record.recorder->areas.begin(), record.recorder->areas.end(), box), record.recorder->areas.end())
            << box.toString();

    const auto without = TestSupport::paintComponent (f.face);
    for (const auto& box : boxes)
    {
        bool differs = false;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                differs = differs || withGlints.getPixelAt (x, y) != without.getPixelAt (x, y);
        EXPECT_TRUE (differs) << box.toString();
    }

    // Closing it brings new ones; the drawer removes them again.
    f.face.doorButtons.onDoorClicked (DoorId::response);
    EXPECT_TRUE (running());
    clock.advance (300); // the window fades out first, or the drawer would wait for it
    TestSupport::pumpMessagesUntil ([&] { return ! f.face.response.isVisible(); }, 500);
    f.face.toggleDrawer();
    EXPECT_FALSE (running());
    f.face.dismissDrawer();
    clock.advance (300); // the drawer fades out first
    TestSupport::pumpMessagesUntil ([&] { return running(); }, 500);
    EXPECT_TRUE (running());

    // A face taken off the screen stops them at its next tick.
    f.face.setVisible (false);
    EXPECT_FALSE (running());
}

TEST_F (FaceOnScreen, AnEndedGlintMakesWayForANewOne)
{
    f.presets.setCurrentPreset ("sade");
    f.face.updateGlints();
    clock.advance (5600);
    FaceViewTestAccess::glintTick (f.face);
    const auto before = f.face.getGlints().size();

    clock.advance (11000); // every first glint has ended
    FaceViewTestAccess::glintTick (f.face);
    ASSERT_EQ (f.face.getGlints().size(), before);
    for (const auto& g : f.face.getGlints())
    {
        EXPECT_TRUE (g.lastBounds.isEmpty()); // not drawn yet
        EXPECT_LT (g.startMs - clock.instant(), 1500u);
    }
}
