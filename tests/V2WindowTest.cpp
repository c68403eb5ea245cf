/*
 * Drives windows through their whole life on a clock the tests move by hand: placing the card,
 * opening, fading, dismissing and closing. The fixture installs the clock, resets the shared
 * opening count and counts the dismiss and closed callbacks. A test makes a window over the face,
 * opens it, advances time with after() and reads the inner state through the access struct. The
 * last test adds sections of rows and checks how they share the height.
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"
#include "OverlayFrameTestAccess.h"
#include "TestSupport.h"

#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/ModuleRow.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/windows/V2Window.h"

#include <gtest/gtest.h>

// Gives the tests the window's inner state, much of it held by its overlay frame. tick() runs one
// animation step directly, so no message loop or real timer is needed.
struct V2WindowTestAccess
{
    static void tick (V2Window& w) { OverlayFrameTestAccess::tick (w.overlayFrame); }
    static void resetOpenCount() { V2Window::openCount = 0; }
    static V2Window::Panel& panel (V2Window& w) { return w.panel; }
    static float offset (V2Window& w) { return w.panel.getTransform().getTranslationY(); }
    static float dim (const V2Window& w) { return w.overlayFrame.getDim(); }
    static bool hint (const V2Window& w) { return w.showHint; }
    static const juce::Image& card (const V2Window& w) { return w.cardImage; }
    static bool spriteCard (const V2Window& w) { return w.cardFromSprite; }
    static const juce::Image& backdrop (const V2Window& w) { return w.overlayFrame.getBackdrop(); }
    static juce::Rectangle<int> closeArea (const V2Window& w) { return w.closeArea; }
    static std::deque<V2Window::Section>& sections (V2Window& w) { return w.sections; }
};

namespace
{
    using Access = V2WindowTestAccess;

    // Shared by the tests and not reset between them, so time only moves forward from one test to
    // the next.
    juce::uint32 clockNow = 1'000'000;
    juce::uint32 testClock() { return clockNow; }

    // A window whose content asks for a fixed height and stacks its sections' rows.
    struct TestWindow : V2Window
    {
        explicit TestWindow (const juce::String& name, int height = 300) : V2Window (name), wanted (height) {}
        int contentHeight (int) override { return wanted; }
        void layoutContent (juce::Rectangle<int> area) override
        {
            content = area;
            // stackRows returns the y below the last row it placed, which becomes the top of the
            // next section.
            for (auto& section : Access::sections (*this))
                area.setY (stackRows (section.rows, area));
        }
        int wanted;
        juce::Rectangle<int> content;
    };

    struct V2WindowTest : ::testing::Test
    {
        V2WindowTest()
        {
            // The clock and the opening count are global to all windows, so both are set before a
            // test makes its first one. The destructor takes the test clock out again.
            setFoundationClock (&testClock);
            Access::resetOpenCount();
            face.setBounds (0, 0, 1134, 585);
        }
        ~V2WindowTest() override { setFoundationClock (nullptr); }

        // A window over the face, showing.
        std::unique_ptr<TestWindow> make (const juce::String& name, int height = 585)
        {
            // addChildComponent does not make the window visible; a test calls open() for that.
            // The callbacks only count, and they capture the fixture, which outlives the windows
            // held by the test body.
            auto w = std::make_unique<TestWindow> (name);
            face.addChildComponent (*w);
            w->setBounds (0, 0, 1134, height);
            w->onDismiss = [this] { ++dismissals; };
            w->onClosed = [this] { ++closings; };
            return w;
        }

        // Moves the clock first, then ticks once. One tick must be enough to reach the right
        // state, as progress follows the time elapsed and not the number of ticks.
        void after (V2Window& w, juce::uint32 ms)
        {
            clockNow += ms;
            Access::tick (w);
        }

        juce::Component face;
        int dismissals = 0, closings = 0;
    };

    // Listed in the order of names, for window heights 585 and 650. Each card is centred on x 567
    // and keeps its x, y and width at both heights; only its height differs. At 585 all three end
    // at y 555, for example 84 + 471.
    const juce::Rectangle<int> panels585[] = { { 305, 84, 524, 471 }, { 235, 68, 664, 487 }, { 285, 24, 564, 531 } };
    const juce::Rectangle<int> panels650[] = { { 305, 84, 524, 502 }, { 235, 68, 664, 532 }, { 285, 24, 564, 592 } };
    const char* const names[] = { "Workbench", "response", "finish" };
}

TEST_F (V2WindowTest, TheNamedSizesPlaceTheCardAndTheSpriteCardIsDrawn)
{
    for (int i = 0; i < 3; ++i)
        for (const auto height : { 585, 650 })
        {
            auto w = make (names[i], height);
            const auto expected = height == 585 ? panels585[i] : panels650[i];
            EXPECT_EQ (Access::panel (*w).getBounds(), expected) << names[i] << " " << height;
            EXPECT_EQ (Access::card (*w).getBounds(), expected.withZeroOrigin());
            EXPECT_TRUE (Access::spriteCard (*w)) << names[i];
        }

    auto unnamed = make ("other");
    EXPECT_EQ (Access::panel (*unnamed).getBounds(), juce::Rectangle<int> (272, 185, 830, 346));
    // A card without a named size takes clicks right into its corner, unlike the workbench card,
    // whose 12-unit margin lets them through to the window.
    EXPECT_TRUE (Access::panel (*unnamed).hitTest (0, 0));
}

TEST_F (V2WindowTest, WithoutTheArtTheCardIsDrawnInInk)
{
    // Has to come before make(), because the card image is already there once the window has its
    // bounds. The lookup is global, so it is put back at the end for the tests that follow.
    setResourceLookup (&findNoResource);
    auto w = make ("workbench");
    EXPECT_FALSE (Access::spriteCard (*w));
    EXPECT_GT (ImageProbes::maxAlpha (Access::card (*w)), 0);

    // The close glyph without its icon: a drawn cross, one stroke down each diagonal above the
    // title's hand-drawn underline (which the card image carries).
    auto& panel = Access::panel (*w);
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), false);
    const auto glyph = Access::closeArea (*w).withSizeKeepingCentre (18, 18);
    // Counts pixels at least 41 alpha levels above the card image at the same place, so that ink
    // belonging to the card itself, such as the underline, is not taken for the glyph.
    const auto inked = [&] (juce::Rectangle<int> area) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += ImageProbes::alphaAt (shot, x, y) > ImageProbes::alphaAt (Access::card (*w), x, y) + 40 ? 1 : 0;
        return count;
    };
    // Rows 4 to 6 of the 18-unit glyph, split below into a left and a right half of 9: each must
    // hold part of one stroke.
    const auto upper = glyph.withHeight (7).withTrimmedTop (4);
    EXPECT_GT (inked (upper.withWidth (9)), 0);
    EXPECT_GT (inked (upper.withTrimmedLeft (9)), 0);
    EXPECT_EQ (inked (glyph.withTrimmedTop (18 - 3)), 0); // the cross stays inside its inset
    setResourceLookup (nullptr);
}

TEST_F (V2WindowTest, FadesEaseInAndOutAndKeepDimmedHoldsTheDimLayer)
{
    auto w = make ("workbench");
    auto& panel = Access::panel (*w);
    w->open();
    EXPECT_TRUE (w->isVisible());
    EXPECT_FLOAT_EQ (panel.getAlpha(), 0.0f);
    EXPECT_NEAR (Access::offset (*w), 6.0f, 0.5f);
    EXPECT_FLOAT_EQ (Access::dim (*w), 0.0f);

    after (*w, 110);
    // 110 ms is half of the 220 ms fade-in, eased out: 1 - 0.5 * 0.5 = 0.75. The offset has the
    // remaining quarter of its 6 units, 1.5. The alpha tolerance covers juce::Component keeping
    // alpha in 8 bits.
    EXPECT_NEAR (panel.getAlpha(), 0.75f, 0.003f);
    EXPECT_NEAR (Access::offset (*w), 1.5f, 0.5f); // whole pixels
    EXPECT_NEAR (Access::dim (*w), 0.75f, 0.001f);

    after (*w, 110);
    EXPECT_FLOAT_EQ (panel.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (Access::offset (*w), 0.0f);

    w->close();
    w->close(); // already closing: nothing
    after (*w, 60);
    // Half of the 120 ms fade-out, with the same easing: 1 - 0.75 = 0.25. onClosed waits for the
    // end of the fade, when the window hides and the backdrop is released.
    EXPECT_NEAR (panel.getAlpha(), 0.25f, 0.003f);
    EXPECT_NEAR (Access::dim (*w), 0.25f, 0.001f);
    EXPECT_EQ (closings, 0);
    after (*w, 60);
    EXPECT_FALSE (w->isVisible());
    EXPECT_EQ (closings, 1);
    EXPECT_FLOAT_EQ (Access::dim (*w), 0.0f);
    EXPECT_FALSE (Access::backdrop (*w).isValid());

    w->close(); // hidden: nothing
    EXPECT_EQ (closings, 1);

    // With keepDimmed the dim layer is at full strength from the first moment of opening and stays
    // so while the card fades out.
    w->keepDimmed = true;
    w->open();
    EXPECT_FLOAT_EQ (Access::dim (*w), 1.0f);
    after (*w, 110);
    EXPECT_FLOAT_EQ (Access::dim (*w), 1.0f);
    w->close();
    after (*w, 60);
    EXPECT_FLOAT_EQ (Access::dim (*w), 1.0f);

    // Opening during the fade-out starts the fade-in again.
    w->open();
    EXPECT_TRUE (w->isVisible());
    EXPECT_FLOAT_EQ (panel.getAlpha(), 0.0f);
    EXPECT_FALSE (w->isClosing());
    // Well past the end of the interrupted fade-out, so a close still pending would have hidden
    // the window by now.
    after (*w, 300);
    EXPECT_TRUE (w->isVisible());
    EXPECT_FLOAT_EQ (panel.getAlpha(), 1.0f);
}

TEST_F (V2WindowTest, TheBackdropIsPaperWithShadowsOutsideTheCardOnly)
{
    juce::Component host;
    host.setBounds (0, 0, 1134, 585);
    // The face outlives this local host, whose destructor detaches its children without deleting
    // them.
    host.addAndMakeVisible (face);
    auto w = make ("workbench");
    w->open();
    const auto& backdrop = Access::backdrop (*w);
    ASSERT_TRUE (backdrop.isValid());
    EXPECT_EQ (backdrop.getBounds(), w->getLocalBounds());

    // The face behind is empty: inside the card only the tint, the paper and the grain; below it
    // the shadow darkens the tint.
    const auto card = Access::panel (*w).getBounds().reduced (12);
    const auto inside = ImageProbes::rawPixel (backdrop, card.getCentreX(), card.getCentreY()).getAlpha();
    const auto below = ImageProbes::rawPixel (backdrop, card.getCentreX(), card.getBottom() + 20).getAlpha();
    EXPECT_GT (below, inside);
}

TEST_F (V2WindowTest, TheHintShowsOnTheFirstThreeOpeningsOfAnyWindow)
{
    auto a = make ("workbench");
    auto b = make ("response");
    // The count is shared, so b's second opening is the fourth overall and shows no hint, though b
    // itself has opened only twice.
    const std::pair<V2Window*, bool> openings[] = { { a.get(), true }, { b.get(), true }, { a.get(), true }, { b.get(), false }, { a.get(), false } };
    for (const auto& [window, hinted] : openings)
    {
        window->open();
        EXPECT_EQ (Access::hint (*window), hinted);
        // Hides at once, without a fade, so that the next open() counts as a new opening.
        window->setVisible (false);
    }
}

TEST_F (V2WindowTest, EscapeWithoutModifiersAndClicksOutsideTheCardDismiss)
{
    auto w = make ("workbench");
    w->open();
    const std::pair<juce::ModifierKeys, bool> keys[] = {
        { {}, true },
        { juce::ModifierKeys::shiftModifier, false },
        { juce::ModifierKeys::ctrlModifier, false },
        { juce::ModifierKeys::altModifier, false },
    };
    for (const auto& [mods, dismisses] : keys)
    {
        const auto before = dismissals;
        EXPECT_EQ (w->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)), dismisses);
        EXPECT_EQ (dismissals - before, dismisses ? 1 : 0);
    }
    EXPECT_FALSE (w->keyPressed (juce::KeyPress ('a')));

    w->onDismiss = nullptr;
    // Escape is still consumed when nobody listens for the dismissal.
    EXPECT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    w->onDismiss = [this] { ++dismissals; };

    // The 12-unit margin belongs to the window, the card to the panel.
    const auto panelBounds = Access::panel (*w).getBounds();
    EXPECT_EQ (w->getComponentAt (panelBounds.getPosition() + juce::Point<int> (5, 5)), w.get());
    EXPECT_EQ (w->getComponentAt (panelBounds.getCentre()), &Access::panel (*w));

    dismissals = 0;
    // Window coordinates here, inside the margin; the clicks on the panel below use the panel's
    // own. Only the margin and the close area add to the count.
    ComponentProbes::click (*w, static_cast<float> (panelBounds.getX() + 5), static_cast<float> (panelBounds.getY() + 5));
    EXPECT_EQ (dismissals, 1);
    ComponentProbes::click (Access::panel (*w), 100.0f, 200.0f);
    EXPECT_EQ (dismissals, 1);
    const auto close = Access::closeArea (*w).getCentre().toFloat();
    ComponentProbes::click (Access::panel (*w), close.x, close.y);
    EXPECT_EQ (dismissals, 2);
}

TEST_F (V2WindowTest, RowsAreCompactExpandOneAtATimeAndSqueezeWhenTheyDoNotFit)
{
    TestSupport::ParameterHost host;
    // Declared before the window, which refers to the rows by plain pointer and so must be
    // destroyed first.
    std::vector<std::unique_ptr<ModuleRow>> rows;
    for (int i = 0; i < 4; ++i)
    {
        rows.push_back (std::make_unique<ModuleRow> (host.parameters, ModuleRow::Kind::fillSlider, "reverbMix", "row", "", ""));
        rows.back()->addDetailSlider ("reverbSize", "size", false);
    }

    auto w = std::make_unique<TestWindow> ("workbench");
    // Sections are added before the bounds are set, which is why make() is not used: the first
    // layout already has the rows. addSection also lowercases the title.
    w->addSection ("One", { rows[0].get(), rows[1].get() });
    w->addSection ("two", { rows[2].get(), rows[3].get() });
    face.addChildComponent (*w);
    w->setBounds (0, 0, 1134, 585);

    EXPECT_EQ (Access::sections (*w)[0].title, "one");
    for (auto& row : rows)
    {
        EXPECT_TRUE (row->compact);
        EXPECT_EQ (row->getParentComponent(), &Access::panel (*w));
        EXPECT_EQ (row->getHeight(), ModuleRow::compactRowHeight);
    }

    rows[0]->setExpanded (true);
    rows[0]->onExpandToggled (rows[0].get());
    // The 34 units are for the one detail slider each row was given.
    EXPECT_EQ (rows[0]->getHeight(), ModuleRow::compactRowHeight + 34);
    rows[3]->setExpanded (true);
    rows[3]->onExpandToggled (rows[3].get());
    // Only one row stays open in the whole window, not one per section: row 3 is in the second
    // section and still closes row 0.
    EXPECT_FALSE (rows[0]->expanded);
    EXPECT_TRUE (rows[3]->expanded);

    // Four rows of 28 in 50 units: the second gets what is left, the others nothing.
    const std::vector<ModuleRow*> stack { rows[0].get(), rows[1].get(), rows[2].get() };
    // The area runs from y 10 to 60. The first row takes 28, the second the remaining 22 and the
    // third 0, so the returned bottom is 10 + 28 + 22 = 60.
    EXPECT_EQ (V2Window::stackRows (stack, { 0, 10, 100, 50 }), 60);
    EXPECT_EQ (rows[0]->getHeight(), 28);
    EXPECT_EQ (rows[1]->getHeight(), 22);
    EXPECT_EQ (rows[2]->getHeight(), 0);
}
