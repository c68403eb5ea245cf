/*
 * Drives the sigil drawer through its public calls and through direct access to its inner state,
 * and checks card layout, scrolling, clicks, fades, painting and the rename, delete and save
 * dialogs. The fixture builds a small component tree without a desktop window, a preset store with
 * fresh factory moments and a drawer whose callbacks write to one list of strings. Time comes from
 * a counter that the tests advance themselves, so an animation moves only when a test adds
 * milliseconds and then ticks a frame. A test that saves moments calls open() or refresh() before
 * it asks for their cards. Dialogs are found among the holder's children and answered in code.
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"
#include "MomentTestSupport.h"
#include "OverlayFrameTestAccess.h"

#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/windows/MomentLoadCheck.h"
#include "ui/windows/PresetSaveDialog.h"
#include "ui/windows/SigilDrawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

// Static forwarders into the drawer's inner state. The list and the panel come back by reference,
// so a test can alter them: one empties the list, another sets the hover values before painting.
struct SigilDrawerTestAccess
{
    static std::vector<SigilDrawer::Entry>& entries (SigilDrawer& d) { return d.entries; }
    static SigilDrawer::Panel& panel (SigilDrawer& d) { return d.panel; }
    static juce::Rectangle<int> hint (const SigilDrawer& d) { return d.hintBounds; }
    static juce::Rectangle<int> closeButton (const SigilDrawer& d) { return d.closeButtonBounds; }
    static int hoverIndex (const SigilDrawer& d) { return d.hoverIndex; }
    static bool closeHovered (const SigilDrawer& d) { return d.closeHovered; }
    static float closeHover (const SigilDrawer& d) { return d.closeHover; }
    // Runs one animation frame by hand. The frame reads the time from the test clock, so the clock
    // has to be advanced before the tick for anything to move.
    static void tick (SigilDrawer& d) { OverlayFrameTestAccess::tick (d.overlayFrame); }
    // Track and thumb are worked out anew on each call, so a thumb kept in a variable stays where
    // it was before a later scroll; the drag test uses that as its starting position.
    static juce::Rectangle<float> track (const SigilDrawer& d) { return d.indicator().track; }
    static juce::Rectangle<float> thumb (const SigilDrawer& d) { return d.indicator().thumb; }
    static bool ticking (const SigilDrawer& d) { return OverlayFrameTestAccess::ticking (d.overlayFrame); }
    // Paints a single card straight into the given graphics, without the panel around it. The
    // index isn't checked, so it must come from a card that was found.
    static void paintCard (SigilDrawer& d, juce::Graphics& g, int index, const juce::String& current)
    {
        d.paintCard (g, d.entries[static_cast<size_t> (index)], index, current);
    }
};

namespace
{
    using Access = SigilDrawerTestAccess;

    // Shared by the fixture's tests and not reset between them: it only grows, so tests add to it
    // and compare differences, not absolute times.
    juce::uint32 clockNow = 1'000'000;
    juce::uint32 testClock() { return clockNow; }

    // A window with the house look, its content holder (which hosts the dialogs) and a face with
    // the drawer over it.
    struct DrawerTest : ::testing::Test
    {
        DrawerTest()
        {
            // Dates on the cards are shown in local time. A fixed zone makes the expected day the
            // same on every machine, and tzset() has to follow setenv() for the change to be
            // picked up.
            setenv ("TZ", "UTC", 1);
            tzset();
            setFoundationClock (&testClock);
            // The store is emptied before the factory moments are written, so files left by an
            // earlier test can't add cards or take names.
            MomentTest::clearAll();
            presets.ensureFactoryMoments();
            window.setLookAndFeel (&look);
            window.setBounds (0, 0, 1134, 585);
            holder.setBounds (0, 0, 1134, 585);
            face.setBounds (0, 0, 1134, 585);
            window.addAndMakeVisible (holder);
            holder.addAndMakeVisible (face);
            drawer = std::make_unique<SigilDrawer> (presets);
            // Added without being made visible: the drawer starts hidden and open() shows it,
            // which the test of close() on a hidden drawer relies on.
            face.addChildComponent (*drawer);
            drawer->setBounds (face.getLocalBounds());
            // The callbacks only record. "dismiss" doesn't close the drawer here, so a test can go
            // on clicking after it.
            drawer->onDismiss = [this] { calls.add ("dismiss"); };
            // Adds the store's current name at the moment of the call, so "chosen usva" also
            // proves that the moment was loaded before the callback ran.
            drawer->onMomentChosen = [this] { calls.add ("chosen " + presets.getCurrentName()); };
            drawer->onSaveRequested = [this] { calls.add ("save"); };
            drawer->onClosed = [this] { calls.add ("closed"); };
        }

        ~DrawerTest() override
        {
            // The condition is never true, so this runs to its time limit and gives queued
            // messages a chance to arrive while the drawer and the window still exist.
            TestSupport::pumpMessagesUntil ([] { return false; }, 20);
            // The drawer goes first, while the look and the test clock are still in place; only
            // then are those two taken away.
            drawer.reset();
            window.setLookAndFeel (nullptr);
            setFoundationClock (nullptr);
        }

        // A failed ASSERT_TRUE returns from this helper only; the calling test is marked as failed
        // but runs on.
        void saveUser (const juce::String& name) { ASSERT_TRUE (presets.saveUserPreset (name)); }

        // The save card is told apart by its flag, not its name, because a user moment may be
        // called "tallenna" too. Gives -1 when nothing matches, so callers that use the result as
        // an index must know the card is there.
        int indexOf (const juce::String& name, bool saveCard = false)
        {
            auto& entries = Access::entries (*drawer);
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].name == name && entries[i].isSaveCard == saveCard)
                    return static_cast<int> (i);
            return -1;
        }

        // Bounds are in panel coordinates and include the scroll, so they have to be asked for
        // again after the column moves. A missing card gives an empty rectangle.
        juce::Rectangle<int> cardOf (const juce::String& name, bool saveCard = false)
        {
            const auto i = indexOf (name, saveCard);
            return i < 0 ? juce::Rectangle<int>() : Access::entries (*drawer)[static_cast<size_t> (i)].bounds;
        }

        // The first dialog still waiting for an answer, or null. A dismissed dialog is skipped
        // even while it is still a child of the holder, so a follow-up dialog is found instead of
        // the one just answered.
        HouseDialog* dialog() const
        {
            for (auto* child : holder.getChildren())
                if (auto* d = dynamic_cast<HouseDialog*> (child); d != nullptr && ! d->dismissed)
                    return d;
            return nullptr;
        }

        void open()
        {
            drawer->open();
            // Takes the clock past the opening fade before the one tick, so clicks and pictures
            // don't meet a panel that is half transparent or still shifted.
            clockNow += 300;
            Access::tick (*drawer);
        }

        // Hands the press straight to the drawer's handler, with no hit test by the component
        // tree. That allows points outside the panel, such as a card scrolled out of view. Only
        // the press is sent; a drag or release has to follow separately.
        void clickPanel (juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            drawer->panelMouseDown (ComponentProbes::mouseAt (Access::panel (*drawer), at.toFloat(), mods));
        }

        // Members are destroyed in reverse order, so each stands after what it uses: the presets
        // need the host's parameters, the drawer needs the presets, and the window needs the look.
        ParameterHost host;
        PresetManager presets { host.parameters };
        TollvaneLookAndFeel look;
        juce::Component window, holder, face;
        std::unique_ptr<SigilDrawer> drawer;
        juce::StringArray calls;
    };
}

TEST_F (DrawerTest, TheCardsStandInThreeColumnsWithTheSaveCardLast)
{
    drawer->refresh();
    const auto& entries = Access::entries (*drawer);
    // One more than the factory moments: the save card is in the list even when the user has saved
    // nothing.
    ASSERT_EQ (entries.size(), PresetManager::getFactoryMoments().size() + 1);
    // With no user moments the save card takes the first place of the third column, and the hint
    // stands 16 below it: 86 + 72 + 16 = 174.
    EXPECT_EQ (cardOf ("tallenna", true), juce::Rectangle<int> (759, 86, 320, 72));
    EXPECT_EQ (entries.front().bounds, juce::Rectangle<int> (55, 86, 320, 72));
    EXPECT_EQ (entries.front().subtitle, PresetManager::getFactoryMoments().front().description);
    EXPECT_EQ (Access::hint (*drawer), juce::Rectangle<int> (759, 174, 320, 16));
    EXPECT_TRUE (entries.back().outline.isEmpty());
    EXPECT_FALSE (entries.front().outline.isEmpty());

    auto hitAreas = drawer->hitAreas();
    // The close button comes first in the hit areas. Its centre, 1090 + 14 and 24 + 14, is the
    // point (1104, 38) that other tests click and hover.
    EXPECT_EQ (hitAreas.front().bounds, juce::Rectangle<int> (1090, 24, 28, 28));

    // Cards follow each other every 84 pixels, 72 of card and 12 of gap. The sixth starts at 86 +
    // 5 * 84 = 506 and ends at 578, just inside the 585 high drawer; the save card, now seventh,
    // starts at 590. With user moments there, the hint is gone.
    for (const auto* name : { "a", "b", "c", "d", "e", "f" })
        saveUser (name);
    drawer->refresh();
    EXPECT_TRUE (Access::hint (*drawer).isEmpty());
    EXPECT_EQ (cardOf ("f"), juce::Rectangle<int> (759, 506, 320, 72));
    EXPECT_EQ (cardOf ("tallenna", true).getY(), 590); // below the drawer until the column scrolls
    EXPECT_EQ (Access::panel (*drawer).getHeight(), 585);
}

// Past the drawer's bottom the "yours" column scrolls with the wheel: every card can be brought
// into view and chosen, the save card whole at the end; a card out of view takes no click, and the
// other columns and the cards' geometry stay as they were.
TEST_F (DrawerTest, TheYoursColumnScrollsToEveryMomentAndTheSaveCard)
{
    auto& panel = Access::panel (*drawer);
    // The leading zero keeps text order and number order the same: "moment 02" comes before
    // "moment 10".
    const auto nameOf = [] (int i) { return "moment " + juce::String (i).paddedLeft ('0', 2); }; // in list order
    for (const int count : { 12, 40 })
    {
        MomentTest::clearAll();
        presets.ensureFactoryMoments();
        for (int i = 1; i <= count; ++i)
            saveUser (nameOf (i));
        open();
        ASSERT_EQ (drawer->getUserScroll(), 0);
        // The last card ends at 74 + 84 * n for n cards, the save card included; 12 more stay free
        // below it, and what goes past 585 is the scroll range. 12 moments give 74 + 1092 + 12 -
        // 585 = 593, and 40 give 2945.
        EXPECT_EQ (drawer->getUserScrollLimit(), 74 + 84 * (count + 1) + 12 - 585) << count;
        const auto view = drawer->getUserView();
        const auto firstFactory = Access::entries (*drawer).front().bounds;

        // Out of view at first: a click on the last card's place dismisses.
        calls.clear();
        // With 12 moments the last one starts at 86 + 11 * 84 = 1010, far below the panel's bottom
        // edge at 585.
        clickPanel (cardOf (nameOf (count)).getCentre());
        EXPECT_EQ (calls.joinIntoString (","), "dismiss");

        for (int i = 1; i <= count; ++i)
        {
            const auto name = nameOf (i);
            // Small turns downward until the whole card is inside the view. Going one way is
            // enough because the names are visited in list order; the limit of 200 turns makes a
            // column that doesn't move fail below instead of looping forever.
            for (int turns = 0; turns < 200 && ! view.contains (cardOf (name)); ++turns)
                ComponentProbes::wheel (panel, -0.1f);
            ASSERT_TRUE (view.contains (cardOf (name))) << name;
            EXPECT_EQ (cardOf (name).getWidth(), 320);
            EXPECT_EQ (cardOf (name).getHeight(), 72);
            calls.clear();
            clickPanel (cardOf (name).getCentre());
            EXPECT_EQ (calls.joinIntoString (","), "chosen " + name);
        }

        // Far more than the column can move, so this also checks that the scroll stops at its
        // limit.
        ComponentProbes::wheel (panel, -10.0f);
        EXPECT_EQ (drawer->getUserScroll(), drawer->getUserScrollLimit());
        EXPECT_EQ (cardOf ("tallenna", true).getBottom(), 585 - 12);
        EXPECT_EQ (cardOf (nameOf (count)).getBottom() + 12, cardOf ("tallenna", true).getY());
        calls.clear();
        clickPanel (cardOf ("tallenna", true).getCentre());
        clickPanel (cardOf (nameOf (1)).getCentre()); // scrolled up out of view
        EXPECT_EQ (calls.joinIntoString (","), "save,dismiss");
        EXPECT_EQ (Access::entries (*drawer).front().bounds, firstFactory);

        // The indicator in the house's ink beside the column: its thumb at the bottom now.
        const auto image = TestSupport::paintComponent (panel);
        // x = 1086 lies just right of the cards, which end at 759 + 320 = 1079.
        EXPECT_GT (ImageProbes::alphaAt (image, 1086, 560), 0);
        // Equal ink at two heights above the thumb: both points show the bare track.
        EXPECT_EQ (ImageProbes::alphaAt (image, 1086, 100), ImageProbes::alphaAt (image, 1086, 300));

        // The wheel back up; every opening starts at the top.
        ComponentProbes::wheel (panel, 10.0f);
        EXPECT_EQ (drawer->getUserScroll(), 0);
        ComponentProbes::wheel (panel, -0.5f);
        EXPECT_GT (drawer->getUserScroll(), 0);
        // Opened again without closing first; the scroll still goes back to the top.
        open();
        EXPECT_EQ (drawer->getUserScroll(), 0);
    }

    // A column that fits neither scrolls nor shows the indicator.
    MomentTest::clearAll();
    presets.ensureFactoryMoments();
    open();
    // The save card alone would give 74 + 84 + 12 - 585 = -415, so the limit must be held at 0 and
    // not turn negative.
    EXPECT_EQ (drawer->getUserScrollLimit(), 0);
    ComponentProbes::wheel (panel, -1.0f);
    EXPECT_EQ (drawer->getUserScroll(), 0);
    // Zero here also shows that the panel paints nothing of its own at this point, so the ink
    // found there earlier belongs to the indicator.
    EXPECT_EQ (ImageProbes::alphaAt (TestSupport::paintComponent (panel), 1086, 100), 0);
}

// Without a wheel (a touch screen, a plain mouse) the indicator's track scrolls the column: a press
// beside the thumb pages that way by the whole cards the view shows, a drag moves the thumb with
// the pointer and the column its share of the way. Its strip reaches well past the thin line;
// beyond it, and wherever no track shows, a press still dismisses.
TEST_F (DrawerTest, TheIndicatorsTrackPagesOnAPressAndMovesTheColumnWithADrag)
{
    auto& panel = Access::panel (*drawer);
    const auto nameOf = [] (int i) { return "moment " + juce::String (i).paddedLeft ('0', 2); };
    for (int i = 1; i <= 12; ++i)
        saveUser (nameOf (i));
    open();
    const auto limit = drawer->getUserScrollLimit();
    const auto strip = drawer->getTrackHitArea();
    const auto line = Access::track (*drawer);
    ASSERT_GT (limit, 0);
    EXPECT_EQ (drawer->hitAreas().back().name, "scrollTrack");
    EXPECT_EQ (drawer->hitAreas().back().bounds, strip);
    EXPECT_TRUE (strip.toFloat().contains (line));
    EXPECT_GE (strip.getX(), cardOf (nameOf (1)).getRight()); // clear of the cards
    EXPECT_GE (strip.getRight() - line.getRight(), 3.0f * line.getWidth());

    // Presses at the strip's far side: down a page (the sixth card then at the top), to the end,
    // then back up.
    const auto x = static_cast<float> (strip.getRight() - 1);
    // The thumb is read again for each press because the press before has moved it. Four pixels of
    // distance keep the point beside the thumb after its coordinates are cut to whole numbers.
    const auto pressBeside = [&] (bool below) {
        const auto thumb = Access::thumb (*drawer);
        clickPanel (juce::Point<float> (x, below ? thumb.getBottom() + 4.0f : thumb.getY() - 4.0f).toInt());
        return drawer->getUserScroll();
    };
    calls.clear();
    // A page is 420 pixels here and the limit is 593. The presses give 420, then 840 held at 593,
    // then 593 - 420 = 173, then 173 - 420 held at 0.
    EXPECT_EQ (pressBeside (true), 5 * 84);
    EXPECT_EQ (cardOf (nameOf (6)).getY(), 86);
    EXPECT_EQ (pressBeside (true), limit);
    EXPECT_EQ (pressBeside (false), limit - 5 * 84);
    EXPECT_EQ (pressBeside (false), 0);
    // Presses on the strip are used up by the scrolling and don't also count as clicks beside the
    // cards.
    EXPECT_EQ (calls.joinIntoString (","), "");

    // A drag of the thumb: it follows the pointer, the column its share of the way; past either
    // end it stops there; after the release a drag moves nothing.
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto drag = [&] (juce::Point<float> to) { panel.mouseDrag (ComponentProbes::mouseAt (panel, to, left)); };
    const auto thumb = Access::thumb (*drawer);
    // The thumb's free path is the track less the thumb's own height. Dividing the pointer's way
    // by it gives the share of the scroll limit, so the thumb reaches the track's end just as the
    // column reaches its own.
    const auto travel = line.getHeight() - thumb.getHeight();
    // The press is sent as a whole-number point. Rounding the grip down first makes the press and
    // the later drags start from the same y, so a drag of 100 is exactly 100.
    const auto grip = juce::Point<float> (x, std::floor (thumb.getCentreY()));
    clickPanel (grip.toInt());
    drag (grip + juce::Point<float> (0.0f, 100.0f));
    EXPECT_EQ (drawer->getUserScroll(), juce::roundToInt (100.0f / travel * static_cast<float> (limit)));
    EXPECT_NEAR (Access::thumb (*drawer).getY(), thumb.getY() + 100.0f, 1.0f);
    drag (grip + juce::Point<float> (-300.0f, 1000.0f)); // the pointer wandered off the strip
    EXPECT_EQ (drawer->getUserScroll(), limit);
    EXPECT_EQ (Access::thumb (*drawer).getBottom(), line.getBottom());
    drag (grip - juce::Point<float> (0.0f, 1000.0f));
    EXPECT_EQ (drawer->getUserScroll(), 0);
    panel.mouseUp (ComponentProbes::mouseAt (panel, grip, left));
    drag (grip + juce::Point<float> (0.0f, 100.0f));
    EXPECT_EQ (drawer->getUserScroll(), 0);
    EXPECT_EQ (calls.joinIntoString (","), "");

    // Beyond the strip a press dismisses.
    clickPanel ({ strip.getRight() + 2, strip.getCentreY() });
    EXPECT_EQ (calls.joinIntoString (","), "dismiss");

    // A column that fits has no track: a press at its place dismisses as any press beside the cards.
    MomentTest::clearAll();
    presets.ensureFactoryMoments();
    saveUser ("one");
    open();
    EXPECT_TRUE (drawer->getTrackHitArea().isEmpty());
    EXPECT_NE (drawer->hitAreas().back().name, "scrollTrack");
    calls.clear();
    // The same point that gripped the thumb before. With one user moment the column fits, so the
    // press falls through to a dismiss and the drag after it has nothing to move.
    clickPanel (grip.toInt());
    drag (grip + juce::Point<float> (0.0f, 100.0f));
    EXPECT_EQ (calls.joinIntoString (","), "dismiss");
    EXPECT_EQ (drawer->getUserScroll(), 0);
}

TEST_F (DrawerTest, AUserMomentIsSubtitledWithItsFilesDate)
{
    saveUser ("evening");
    const auto file = PresetManager::findMomentFile ("evening");
    // juce::Time counts months from 0, so month 2 is March and the card says "mar".
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (2025, 2, 14, 12, 0)));
    drawer->refresh();
    const auto& entry = Access::entries (*drawer)[static_cast<size_t> (indexOf ("evening"))];
    EXPECT_EQ (entry.subtitle, "saved 14 mar");
    EXPECT_EQ (entry.tier, 2);
    // Time 0 is midnight on 1 January 1970 in UTC. In a zone west of it the same instant would
    // still be 31 December, so this needs the fixture's time zone.
    EXPECT_EQ (SigilDrawer::savedSubtitle (juce::Time (0)), "saved 1 jan");
}

TEST_F (DrawerTest, ClicksLoadSaveDismissOrOfferTheMenu)
{
    saveUser ("mine");
    presets.loadPreset ("velmo");
    open();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto plain = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    struct Case
    {
        juce::Point<int> at;
        juce::ModifierKeys mods;
        const char* expected;
    };
    // The points are worked out once, when the table is built. They stay right only because none
    // of these clicks scrolls or reorders the cards. A menu click on a factory card or the save
    // card is expected to do nothing at all, not even dismiss.
    const Case cases[] = {
        { cardOf ("usva").getCentre(), right, "" },
        { cardOf ("usva").getCentre(), ctrl, "" },
        { cardOf ("tallenna", true).getCentre(), right, "" },
        { cardOf ("tallenna", true).getCentre(), plain, "save" },
        { cardOf ("usva").getCentre(), plain, "chosen usva" },
        { cardOf ("mine").getCentre(), plain, "chosen mine" },
        { { 390, 100 }, plain, "dismiss" }, // between columns
        { { 100, 60 }, plain, "dismiss" },  // a heading
        { { 1104, 38 }, plain, "dismiss" }, // the close button
    };
    for (const auto& c : cases)
    {
        calls.clear();
        clickPanel (c.at, c.mods);
        EXPECT_EQ (calls.joinIntoString (","), c.expected) << c.at.toString();
    }

    // (A right-click on a user card opens the menu: the display test, since menus need a display.)
    presets.loadPreset ("velmo");

    // A moment that cannot be read (cut short, or gone since the list was made): nothing loads,
    // the drawer says so and stays open, the file is left as it is.
    for (const auto vanished : { false, true })
    {
        // Taken before the file is touched, since the failed click makes the list again and a
        // vanished moment has no card afterwards.
        const auto card = cardOf ("mine").getCentre();
        const auto file = PresetManager::findMomentFile ("mine");
        if (vanished)
            file.deleteFile();
        else
            file.replaceWithText (file.loadFileAsString().substring (0, 300));
        const auto left = file.exists() ? file.loadFileAsString() : juce::String();
        calls.clear();
        clickPanel (card);
        EXPECT_EQ (calls.joinIntoString (","), "");
        // Stops the test here if no dialog came up, because the next lines dereference it.
        ASSERT_NE (dialog(), nullptr);
        EXPECT_EQ (dialog()->spec.message, MomentLoadCheck::unreadableMessage ("mine"));
        dialog()->dismiss();
        EXPECT_EQ (presets.getCurrentName(), "velmo");
        EXPECT_EQ (file.exists() ? file.loadFileAsString() : juce::String(), left);
        EXPECT_EQ (indexOf ("mine") >= 0, ! vanished); // the list was made again
    }

    // Outside the panel and Escape.
    calls.clear();
    // Goes to the drawer component itself and not to its panel, so this is the other way a click
    // can dismiss.
    ComponentProbes::click (*drawer, 500.0f, 580.0f);
    EXPECT_TRUE (drawer->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Escape with shift is another key press: it is passed on as unhandled and adds no third
    // "dismiss".
    EXPECT_FALSE (drawer->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (calls.joinIntoString (","), "dismiss,dismiss");
}

TEST_F (DrawerTest, AnEmptyListDismissesOnAnyClick)
{
    open();
    // A refreshed list holds at least the save card, so the empty case has to be made by hand. The
    // point (100, 100) would otherwise lie on the first card, which covers x 55 to 375 and y 86 to
    // 158.
    Access::entries (*drawer).clear();
    clickPanel ({ 100, 100 });
    EXPECT_EQ (calls.joinIntoString (","), "dismiss");
}

TEST_F (DrawerTest, FadesAndHoverMoveOnTheClockAndStopWhenStill)
{
    drawer->close(); // hidden: nothing
    EXPECT_TRUE (calls.isEmpty());

    drawer->keepDimmed = false;
    drawer->open();
    // The state before the first tick: fully transparent and 6 pixels above its place.
    EXPECT_FLOAT_EQ (Access::panel (*drawer).getAlpha(), 0.0f);
    EXPECT_NEAR (Access::panel (*drawer).getTransform().getTranslationY(), -6.0f, 0.5f);
    clockNow += 110;
    Access::tick (*drawer);
    EXPECT_NEAR (Access::panel (*drawer).getAlpha(), 0.75f, 0.003f);
    // 310 ms after opening the fade is over, and with nothing left to move the frame stops
    // ticking.
    clockNow += 200;
    Access::tick (*drawer);
    EXPECT_FALSE (Access::ticking (*drawer));

    // Hover: the card rises over 120 ms; leaving the panel resets the card, not the close button.
    auto& panel = Access::panel (*drawer);
    panel.mouseMove (ComponentProbes::mouseAt (panel, cardOf ("usva").getCentre().toFloat()));
    // The index changes at once with the mouse event; the card's hover value follows only on later
    // ticks. After 60 of the 120 ms it stands at 0.5.
    EXPECT_EQ (Access::hoverIndex (*drawer), indexOf ("usva"));
    clockNow += 60;
    Access::tick (*drawer);
    EXPECT_NEAR (Access::entries (*drawer)[static_cast<size_t> (indexOf ("usva"))].hover, 0.5f, 0.01f);
    panel.mouseExit (ComponentProbes::mouseAt (panel, { 0.0f, 0.0f }));
    EXPECT_EQ (Access::hoverIndex (*drawer), -1);

    panel.mouseMove (ComponentProbes::mouseAt (panel, { 1104.0f, 38.0f }));
    EXPECT_TRUE (Access::closeHovered (*drawer));
    panel.mouseExit (ComponentProbes::mouseAt (panel, { 0.0f, 0.0f }));
    EXPECT_TRUE (Access::closeHovered (*drawer));
    // Longer than the 120 ms of a rise or fall, so both values stand exactly on their ends, the
    // close button at 1 and the card at 0, and the ticking can stop.
    clockNow += 200;
    Access::tick (*drawer);
    Access::tick (*drawer);
    EXPECT_FLOAT_EQ (Access::closeHover (*drawer), 1.0f);
    EXPECT_FLOAT_EQ (Access::entries (*drawer)[static_cast<size_t> (indexOf ("usva"))].hover, 0.0f);
    EXPECT_FALSE (Access::ticking (*drawer));

    drawer->close();
    // The second call must neither restart the fade nor announce the closing twice; the list at
    // the end holds a single "closed".
    drawer->close(); // closing: nothing more
    clockNow += 60;
    Access::tick (*drawer);
    EXPECT_NEAR (Access::panel (*drawer).getAlpha(), 0.25f, 0.003f);
    // 120 ms after close() the drawer hides itself on the tick. Without a frame after that time it
    // would stay visible.
    clockNow += 60;
    Access::tick (*drawer);
    EXPECT_FALSE (drawer->isVisible());
    EXPECT_EQ (calls.joinIntoString (","), "closed");
}

TEST_F (DrawerTest, WithoutTheArtTheCloseGlyphIsACrossInInk)
{
    // Makes each lookup come back empty, so the drawer has to draw the close glyph itself. It is
    // set before open() so that the painting below meets the missing art.
    setResourceLookup (&findNoResource);
    open();
    auto& panel = Access::panel (*drawer);
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), false);
    // The 18 pixel glyph is centred in the 28 pixel button, which puts it at 1090 + 5 and 24 + 5.
    const auto glyph = Access::closeButton (*drawer).withSizeKeepingCentre (18, 18);
    EXPECT_EQ (glyph, juce::Rectangle<int> (1095, 29, 18, 18));

    // One stroke down each diagonal: ink in both upper corners' quarters and both lower ones, none
    // on the square's rim (the cross keeps inside its inset).
    const auto upper = glyph.withHeight (9), lower = glyph.withTrimmedTop (9);
    for (const auto& quarter : { upper.withWidth (9), upper.withTrimmedLeft (9), lower.withWidth (9), lower.withTrimmedLeft (9) })
        EXPECT_GT (ImageProbes::maxAlpha (shot, quarter), 100) << quarter.toString();
    // The three rows at the top and the three at the bottom stay empty.
    EXPECT_EQ (ImageProbes::maxAlpha (shot, glyph.withHeight (3)), 0);
    EXPECT_EQ (ImageProbes::maxAlpha (shot, glyph.withTrimmedTop (15)), 0);
    // The lookup is shared by the whole process and the fixture doesn't restore it. The checks
    // above are all EXPECTs, which don't leave the test when they fail, so this line is reached.
    setResourceLookup (nullptr);
}

TEST (SigilDrawerCards, CardTextIsCutAtAWordWithAnEllipsis)
{
    ParameterHost host;
    PresetManager presets (host.parameters);
    SigilDrawer drawer (presets);
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

    struct Case
    {
        juce::String text;
        int width;
        juce::String shown;
    };
    // An empty third field means that only the width is checked. In the last case the first word
    // alone is wider than 40, so there is no space to cut at that would make it fit; the whole
    // word is kept and the ellipsis follows it.
    const Case cases[] = {
        { "short words", 238, "short words" },
        { "one two three four five six seven eight nine ten eleven twelve thirteen", 120, {} },
        { "averyveryverylongwordthatdoesnotfit at all", 40, "averyveryverylongwordthatdoesnotfit" + ellipsis },
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 300, 20, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        drawer.drawCardText (g, c.text, 0, 0, c.width, 13);
        // Makes sure something was drawn, since an empty picture would pass the width check below.
        EXPECT_GT (ImageProbes::maxAlpha (image), 0) << c.text;
        if (c.shown.isNotEmpty())
        {
            // Drawn as the expected line would be.
            juce::Image expected (juce::Image::ARGB, 300, 20, true);
            juce::Graphics e (expected);
            e.setColour (juce::Colours::white);
            e.setFont (houseFont (10.0f));
            // The last argument turns off JUCE's own ellipsis, so the one in the expected text is
            // the only one drawn.
            e.drawText (c.shown, 0, 0, c.width, 13, juce::Justification::topLeft, false);
            EXPECT_TRUE (ImageProbes::samePixels (image, expected)) << c.text;
        }
        else
        {
            // Cut at a word: nothing drawn beyond the width.
            EXPECT_EQ (ImageProbes::maxAlpha (image, { c.width + 1, 0, 300, 20 }), 0);
        }
    }
}

TEST (SigilDrawerCards, TheCardPathIsAClosedDeterministicWobble)
{
    // The first argument decides the wobble: the same number gives the same path and the next
    // number another one. The origin is a card's corner moved by half a pixel.
    const auto a = SigilDrawer::makeCardPath (77, { 55.5f, 86.5f });
    const auto b = SigilDrawer::makeCardPath (77, { 55.5f, 86.5f });
    EXPECT_EQ (a.toString(), b.toString());
    EXPECT_NE (a.toString(), SigilDrawer::makeCardPath (78, { 55.5f, 86.5f }).toString());

    int points = 0, closes = 0;
    for (juce::Path::Iterator it (a); it.next();)
    {
        // Counts the starting point and the line ends. A curve would add to neither count, so 96
        // points and one close describe a single closed polygon.
        points += it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
        closes += it.elementType == juce::Path::Iterator::closePath ? 1 : 0;
    }
    EXPECT_EQ (points, 96);
    EXPECT_EQ (closes, 1);
    const auto bounds = a.getBounds();
    EXPECT_NEAR (bounds.getX(), 55.5f, 1.0f);
    // The path spans 319 by 71, one less than the card each way. The tolerance of 1 leaves room
    // for the wobble.
    EXPECT_NEAR (bounds.getRight(), 55.5f + 319.0f, 1.0f);
    EXPECT_NEAR (bounds.getBottom(), 86.5f + 71.0f, 1.0f);
}

TEST_F (DrawerTest, TheCurrentCardHasNoGlowAndTheSaveCardIsNeverCurrent)
{
    // Gives a user moment the same name as the save card, so that marking a card as current by
    // name alone would mark both.
    saveUser ("tallenna");
    drawer->refresh();
    const auto paint = [this] (int index, float hover, const juce::String& current) {
        auto& entries = Access::entries (*drawer);
        // Hover is cleared on all cards and set on one, and each picture starts blank, so two
        // pictures can differ only by the arguments given.
        for (auto& e : entries)
            e.hover = 0.0f;
        entries[static_cast<size_t> (index)].hover = hover;
        juce::Image image (juce::Image::ARGB, 1134, 600, true);
        juce::Graphics g (image);
        Access::paintCard (*drawer, g, index, current);
        return image;
    };

    const auto usva = indexOf ("usva");
    EXPECT_FALSE (ImageProbes::samePixels (paint (usva, 1.0f, "velmo"), paint (usva, 0.0f, "velmo")));
    // On the current card hover makes no difference, while the line above shows that it does on
    // the same card when another moment is current.
    EXPECT_TRUE (ImageProbes::samePixels (paint (usva, 1.0f, "usva"), paint (usva, 0.0f, "usva")));
    EXPECT_FALSE (ImageProbes::samePixels (paint (usva, 0.0f, "usva"), paint (usva, 0.0f, "velmo")));

    const auto save = indexOf ("tallenna", true);
    EXPECT_TRUE (ImageProbes::samePixels (paint (save, 0.0f, "tallenna"), paint (save, 0.0f, "velmo")));
    const auto user = indexOf ("tallenna");
    EXPECT_FALSE (ImageProbes::samePixels (paint (user, 0.0f, "tallenna"), paint (user, 0.0f, "velmo")));
}

//==============================================================================
TEST_F (DrawerTest, RenameFollowsTheNameRuleAndRefusesWhatItCannotDo)
{
    saveUser ("mine");
    saveUser ("other");
    // A folder with a moment's file name: renaming to "b" must fail on it and leave it standing,
    // which is checked after the loop.
    MomentTest::presets().getChildFile ("b.xml").createDirectory();
    presets.loadPreset ("velmo");
    drawer->refresh();
    // The rename and delete calls take a safe pointer, which turns null when the drawer is
    // deleted, so an answer that comes after that finds no drawer.
    juce::Component::SafePointer<SigilDrawer> safe (drawer.get());

    struct Case
    {
        juce::String typed;
        bool renamed;
        juce::String file;
    };
    // The cases run in order and build on each other. Typing "velmo", a factory name, gives "velmo
    // (oma)"; the refusals then leave that name in place, and the last case renames it to "yours".
    const Case cases[] = {
        { "velmo", true, "velmo (oma).xml" },
        { "other", false, {} },
        { "velmo (oma)", false, {} }, // its own name
        { "///", false, {} },
        { "b", false, {} }, // a folder stands at the new path
        { "yours", true, "yours.xml" },
    };
    juce::String name = "mine";
    for (const auto& c : cases)
    {
        // A new counter for each case, so a refusal has to show 0 changes and a rename exactly 1.
        MomentTest::ChangeCounter changes (presets);
        SigilDrawer::renameUserMoment (safe, name, c.typed);
        EXPECT_EQ (changes.delivered(), c.renamed ? 1 : 0) << c.typed;
        EXPECT_EQ (dialog() != nullptr, ! c.renamed) << c.typed;
        if (auto* d = dialog())
        {
            EXPECT_EQ (d->spec.message, "that name is already taken, or it can't be used. try another one.");
            // Must be answered before the next case, or dialog() would find this one and report a
            // refusal that didn't happen.
            d->dismiss();
        }
        if (c.renamed)
        {
            EXPECT_TRUE (MomentTest::presets().getChildFile (c.file).existsAsFile()) << c.typed;
            name = c.file.upToLastOccurrenceOf (".xml", false, false);
            // The test doesn't refresh here: the rename itself has to bring the new name into the
            // list.
            EXPECT_GE (indexOf (name), 0);
        }
    }
    EXPECT_TRUE (MomentTest::presets().getChildFile ("b.xml").isDirectory());
    EXPECT_EQ (presets.getCurrentName(), "velmo");

    // A factory moment is never renamed.
    SigilDrawer::renameUserMoment (safe, "usva", "fog");
    ASSERT_NE (dialog(), nullptr);
    dialog()->dismiss();
    EXPECT_TRUE (PresetManager::findMomentFile ("usva").existsAsFile());
}

TEST_F (DrawerTest, RenamingOrDeletingTheCurrentMomentKeepsTheFaceAndTheName)
{
    // The extension in capitals must be accepted as a moment's file. The rename then writes the
    // new file with ".xml" in small letters and removes the old one.
    MomentTest::writeFile ("Foo.XML", MomentTest::read ("velmo.xml"));
    ASSERT_TRUE (presets.loadPreset ("Foo"));
    const auto momentFace = presets.getCurrentFace();
    drawer->refresh();
    juce::Component::SafePointer<SigilDrawer> safe (drawer.get());

    MomentTest::ChangeCounter changes (presets);
    SigilDrawer::renameUserMoment (safe, "Foo", "Bar");
    EXPECT_EQ (changes.delivered(), 1);
    EXPECT_EQ (presets.getCurrentName(), "Bar");
    EXPECT_EQ (presets.getCurrentFace(), momentFace);
    EXPECT_FALSE (MomentTest::presets().getChildFile ("Foo.XML").exists());
    EXPECT_TRUE (MomentTest::presets().getChildFile ("Bar.xml").existsAsFile());

    // Deletes the moment that is current. Its file and card go, but the current name stays "Bar",
    // since what is loaded doesn't depend on the file any more.
    SigilDrawer::deleteUserMoment (safe, "Bar");
    EXPECT_EQ (changes.delivered(), 2);
    EXPECT_FALSE (MomentTest::presets().getChildFile ("Bar.xml").exists());
    EXPECT_EQ (presets.getCurrentName(), "Bar");
    EXPECT_EQ (indexOf ("Bar"), -1);

    // A factory name deletes nothing and tells nobody; a gone drawer does nothing.
    SigilDrawer::deleteUserMoment (safe, "usva");
    // The counter adds up over the whole test, so an unchanged 2 means that the refused delete
    // sent nothing.
    EXPECT_EQ (changes.delivered(), 2);
    EXPECT_TRUE (PresetManager::findMomentFile ("usva").existsAsFile());
    saveUser ("later");
    changes.delivered();
    // Empties the safe pointer. Both the direct delete and the menu's delete answer must then
    // leave the file alone.
    drawer.reset();
    SigilDrawer::deleteUserMoment (safe, "later");
    SigilDrawer::handleCardMenuResult (2, safe, "later");
    EXPECT_TRUE (PresetManager::findMomentFile ("later").existsAsFile());
}

TEST_F (DrawerTest, TheMenuAnswersLeadToTheirDialogs)
{
    saveUser ("mine");
    presets.loadPreset ("velmo");
    drawer->refresh();
    juce::Component::SafePointer<SigilDrawer> safe (drawer.get());

    // 0 is what a JUCE menu gives when it is closed without a choice, so no dialog may follow.
    // Below, 2 leads to the delete question and 1 to the rename dialog.
    SigilDrawer::handleCardMenuResult (0, safe, "mine");
    EXPECT_EQ (dialog(), nullptr);

    SigilDrawer::handleCardMenuResult (2, safe, "mine");
    ASSERT_NE (dialog(), nullptr);
    // The escaped bytes are the curly quotes in UTF-8; fromUTF8 is needed because a plain
    // juce::String literal is expected to be ASCII.
    EXPECT_EQ (dialog()->spec.message, juce::String::fromUTF8 ("delete \xe2\x80\x9cmine\xe2\x80\x9d? this can't be undone."));
    dialog()->confirm();
    EXPECT_FALSE (PresetManager::findMomentFile ("mine").exists());

    // A new moment, because the confirmed delete above has removed "mine".
    saveUser ("again");
    presets.loadPreset ("velmo");
    SigilDrawer::handleCardMenuResult (1, safe, "again");
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->spec.title, "rename");
    EXPECT_EQ (dialog()->textField.getText(), "again");
    dialog()->textField.setText ("renamed");
    dialog()->confirm();
    EXPECT_TRUE (PresetManager::findMomentFile ("renamed").existsAsFile());
}

//==============================================================================
TEST_F (DrawerTest, SavingAddsACardAndAsksBeforeReplacingAnotherMoment)
{
    int done = 0;
    // The callback counts finished saves and refreshes the drawer, which is what puts the new card
    // in the list.
    const auto launch = [&] {
        PresetSaveDialog::launch (presets, drawer.get(), [&] {
            ++done;
            drawer->refresh();
        });
    };

    presets.loadPreset ("velmo");
    launch();
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->textField.getText(), "velmo");
    // Confirms the suggested name unchanged. It belongs to a factory moment, so the save goes to
    // "velmo (oma)" without a question, and that becomes the current name.
    dialog()->confirm();
    EXPECT_EQ (done, 1);
    EXPECT_EQ (presets.getCurrentName(), "velmo (oma)");
    const auto today = SigilDrawer::savedSubtitle (juce::Time::getCurrentTime());
    ASSERT_GE (indexOf ("velmo (oma)"), 0);
    EXPECT_EQ (Access::entries (*drawer)[static_cast<size_t> (indexOf ("velmo (oma)"))].subtitle, today);

    // Another moment of that name: asked first; cancel saves nothing.
    saveUser ("night");
    // Another moment has to be current here, so that typing "night" means replacing a moment other
    // than the one in use.
    presets.loadPreset ("usva");
    const auto before = MomentTest::read ("night.xml");
    launch();
    dialog()->textField.setText ("night");
    dialog()->confirm();
    // The name dialog has been answered, so the dialog found now is the question about replacing.
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->spec.message, "a moment with this name exists. replace it?");
    dialog()->dismiss();
    EXPECT_EQ (MomentTest::read ("night.xml"), before);
    EXPECT_EQ (presets.getCurrentName(), "usva");

    // A folder that cannot be written: said so, nothing changes.
    MomentTest::clearAll();
    MomentTest::presets().getParentDirectory().createDirectory();
    // A plain file takes the place of the presets folder. The parent is created first because
    // clearAll() may have removed it, and no moment can then be written below that path.
    MomentTest::presets().replaceWithText ("not a folder");
    launch();
    dialog()->textField.setText ("lost");
    dialog()->confirm();
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->spec.message, juce::String::fromUTF8 ("couldn't save \xe2\x80\x9clost\xe2\x80\x9d. the presets folder can't be written."));
    EXPECT_EQ (presets.getCurrentName(), "usva");
}
