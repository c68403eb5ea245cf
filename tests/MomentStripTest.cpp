/*
 * Sends clicks and mouse moves to a MomentStrip at places looked up by name in its hit areas, then
 * checks its layout, its texts, its repaints and the callbacks it makes. The strip and the tests
 * share one PresetManager. A moment changed directly on the manager reaches the strip as a pending
 * message, so tests call dispatchPendingMessages before they read the strip again; a click on an
 * arrow shows at once. Pixel places hold for the fixture's size of 670 by 95.
 */
#include "ComponentProbes.h"
#include "DialogHost.h"
#include "ImageProbes.h"
#include "MomentTestSupport.h"
#include "SteppedClock.h"

#include "ui/editor/MomentStrip.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/RevealProgress.h"
#include "ui/windows/MomentLoadCheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Rect = juce::Rectangle<int>;

    // A strip on the factory moments, as wide as the top strip gives it at the design size.
    struct StripFixture
    {
        StripFixture()
        {
            MomentTest::clearAll();
            presets.ensureFactoryMoments();
            strip = std::make_unique<MomentStrip> (presets);
            strip->onMomentChanged = [this] { ++changes; };
            strip->onNameClicked = [this] { ++nameClicks; };
            strip->setBounds (0, 0, 670, 95);
        }

        // An unknown name gives an empty rectangle, and clickIn would then click at (0, 0), in the
        // margin, without failing by itself.
        Rect area (const char* name) const
        {
            for (const auto& a : strip->hitAreas())
                if (a.name == name)
                    return a.bounds;
            return {};
        }

        void clickIn (const char* name)
        {
            const auto c = area (name).getCentre().toFloat();
            ComponentProbes::click (*strip, c.x, c.y);
        }

        TestSupport::ParameterHost host;
        PresetManager presets { host.parameters };
        // Declared after the manager, so it is destroyed first and can still take itself off the
        // manager's listeners.
        std::unique_ptr<MomentStrip> strip;
        int changes = 0, nameClicks = 0;
    };

    int nameWidth (const juce::String& text)
    {
        // Rounded up to a whole pixel, as the frame widths expected below are built from it.
        return static_cast<int> (std::ceil (serifRegularFont().getStringWidthFloat (text)));
    }
}

TEST (MomentStrip, LaysOutTheNameBetweenItsArrows)
{
    StripFixture f;
    ASSERT_EQ (f.strip->getMomentName(), "velmo");
    EXPECT_EQ (f.strip->getKindText(), "piano");
    // The row is 28 + 12 + 90 + 12 + 28 = 170 wide, which leaves (670 - 170) / 2 = 250 on either
    // side.
    EXPECT_EQ (f.area ("prev"), Rect (250, 38, 28, 35));
    EXPECT_EQ (f.area ("frame"), Rect (290, 38, 90, 35));
    EXPECT_EQ (f.area ("next"), Rect (392, 38, 28, 35));
    EXPECT_EQ (f.strip->getKindArea().getY(), 22);
    EXPECT_EQ (f.strip->getKindArea().getHeight(), 10);
    // One pixel of tolerance, since an odd width can't be centred exactly on whole pixels.
    EXPECT_NEAR (f.strip->getKindArea().getCentreX(), f.area ("frame").getCentreX(), 1);

    // The kind line measures with its letter spacing.
    const auto kindFont = houseFont (10.0f).withExtraKerningFactor (houseLetterSpacing);
    EXPECT_EQ (f.strip->getKindArea().getWidth(), juce::roundToInt (letterSpacedWidth (kindFont, "piano")));
}

TEST (MomentStrip, FrameFollowsTheNameWithinTheStrip)
{
    StripFixture f;
    const juce::String longest = "iltarusko"; // the longest factory name
    const juce::String restored = "a name restored from a saved state, longer than any moment saved from here";
    const struct
    {
        juce::String current; // as a restored state sets it
        int stripWidth;
        juce::String shown;
        int frameWidth;
        int textLeftInFrame;
        const char* kind;
    } cases[] = {
        { "", 670, "-", 90, (90 - nameWidth ("-")) / 2, "omat" }, // never a zero-width frame
        { longest, 670, longest, std::max (nameWidth (longest), 74) + 16, 8, "velmot" },
        { restored, 670, restored, 670 - 88, 8, "omat" }, // runs past the frame's right edge
        { restored, 150, restored, 90, 8, "omat" },       // a narrow strip keeps the minimum frame
    };
    for (const auto& c : cases)
    {
        // The manager only queues its change message here; without the dispatch the strip would
        // still show the previous row's name.
        f.presets.setCurrentPreset (c.current);
        f.presets.dispatchPendingMessages();
        // The first three rows keep the width of 670, and JUCE calls resized() only when the size
        // changes, so there the new layout has to come from the name alone.
        f.strip->setSize (c.stripWidth, 95);
        SCOPED_TRACE (c.current + " in " + juce::String (c.stripWidth));

        EXPECT_EQ (f.strip->getMomentName(), c.shown);
        const auto frame = f.area ("frame");
        EXPECT_EQ (frame.getWidth(), c.frameWidth);
        EXPECT_EQ (f.strip->getNameTextArea().getX() - frame.getX(), c.textLeftInFrame);
        EXPECT_EQ (f.area ("prev").getRight() + 12, frame.getX());
        EXPECT_EQ (frame.getRight() + 12, f.area ("next").getX());
        EXPECT_EQ (f.strip->getKindText(), c.kind);
        const auto leftMargin = f.area ("prev").getX();
        // The arrows and gaps take 80 beside the frame. The restored name at 670 gives 582 + 80 =
        // 662, which fits with 4 on each side; at 150 the minimum frame needs 90 + 80 = 170, so
        // the row starts at 0 and runs over the right edge.
        if (c.stripWidth >= frame.getWidth() + 80)
            EXPECT_NEAR (leftMargin, c.stripWidth - f.area ("next").getRight(), 1); // centred
        else
            EXPECT_EQ (leftMargin, 0); // pinned to the left edge
    }
}

TEST (MomentStrip, ArrowsStepWithinTheKindAndReportOnce)
{
    StripFixture f;
    MomentTest::ChangeCounter broadcasts (f.presets);

    f.clickIn ("next");
    EXPECT_EQ (f.strip->getMomentName(), "hiljaa");
    EXPECT_EQ (f.changes, 1);
    f.clickIn ("prev");
    // The first "prev" returns to "velmo", the second goes round to the last piano moment; with
    // the "next" before them that makes three changes.
    f.clickIn ("prev");
    EXPECT_EQ (f.strip->getMomentName(), juce::String::fromUTF8 ("y\xc3\xb6")); // wraps within "piano"
    EXPECT_EQ (f.strip->getKindText(), "piano");
    EXPECT_EQ (f.changes, 3);
    EXPECT_EQ (broadcasts.delivered(), 0); // stepping sends nothing, so no second refresh follows
    EXPECT_EQ (f.changes, 3);

    // A user moment steps through the user moments only.
    ASSERT_TRUE (f.presets.saveUserPreset ("b"));
    // Saved last, so "a" is current: "next" goes to "b" and then wraps round to "a".
    ASSERT_TRUE (f.presets.saveUserPreset ("a"));
    f.presets.dispatchPendingMessages();
    EXPECT_EQ (f.strip->getKindText(), "omat");
    f.clickIn ("next");
    EXPECT_EQ (f.strip->getMomentName(), "b");
    f.clickIn ("next");
    EXPECT_EQ (f.strip->getMomentName(), "a");

    // The name asks for the drawer; the gaps, the kind line and the margins do nothing.
    const auto changesBefore = f.changes;
    f.clickIn ("frame");
    EXPECT_EQ (f.nameClicks, 1);
    const auto frame = f.area ("frame");
    // Six pixels out is the middle of the 12 pixel gap between the frame and an arrow.
    for (const auto p : { juce::Point<int> (frame.getX() - 6, frame.getCentreY()), juce::Point<int> (frame.getRight() + 6, frame.getCentreY()),
                          f.strip->getKindArea().getCentre(), juce::Point<int> (5, 5) })
    {
        ComponentProbes::click (*f.strip, static_cast<float> (p.x), static_cast<float> (p.y));
        f.strip->mouseMove (ComponentProbes::mouseAt (*f.strip, p.toFloat()));
        EXPECT_EQ (f.strip->getHoverZone(), MomentStrip::noZone);
    }
    EXPECT_EQ (f.nameClicks, 1);
    EXPECT_EQ (f.changes, changesBefore);
    EXPECT_EQ (f.strip->getMomentName(), "a");
}

TEST (MomentStrip, AnArrowOntoAMomentThatCannotBeReadSaysSoAndStays)
{
    StripFixture f;
    DialogHost host (1134, 585);
    host.holder.addAndMakeVisible (*f.strip);
    ASSERT_TRUE (f.presets.saveUserPreset ("a"));
    // Written straight to disk and cut off inside a tag, so the moment is there to step onto but
    // its XML doesn't parse.
    MomentTest::writeFile ("b.xml", "<Parameters><PARAM id=");
    f.presets.dispatchPendingMessages();

    f.clickIn ("next");
    ASSERT_NE (host.dialog(), nullptr);
    EXPECT_EQ (host.dialog()->spec.message, MomentLoadCheck::unreadableMessage ("b"));
    EXPECT_EQ (f.strip->getMomentName(), "a");
    EXPECT_EQ (f.presets.getCurrentName(), "a");
    // The failed load must not repair or replace the damaged file.
    EXPECT_EQ (MomentTest::read ("b.xml"), "<Parameters><PARAM id=");
}

TEST (MomentStrip, HoverRepaintsOnlyItsZone)
{
    SteppedClock clock;
    StripFixture f;
    // Declared after the fixture, so it goes first; a JUCE parent lets go of its children without
    // deleting them, and the strip stays with its own pointer.
    juce::Component parent;
    parent.setSize (670, 95);
    parent.addAndMakeVisible (*f.strip);
    ComponentProbes::ScopedRepaintRecord record (*f.strip);

    const auto prev = f.area ("prev");
    f.strip->mouseMove (ComponentProbes::mouseAt (*f.strip, prev.getCentre().toFloat()));
    EXPECT_EQ (f.strip->getHoverZone(), MomentStrip::prevZone);
    EXPECT_EQ (f.strip->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // From the arrow straight onto the name: both fade at once.
    clock.advance (200);
    // The condition never holds, so the pump runs its full time and gives timers the chance to ask
    // for repaints.
    TestSupport::pumpMessagesUntil ([] { return false; }, 60);
    f.strip->mouseMove (ComponentProbes::mouseAt (*f.strip, f.area ("frame").getCentre().toFloat()));
    clock.advance (60);
    TestSupport::pumpMessagesUntil ([] { return false; }, 60);
    clock.advance (200);
    TestSupport::pumpMessagesUntil ([] { return false; }, 60);

    ASSERT_FALSE (record.recorder->all);
    // Without this the loop below would pass on an empty record.
    ASSERT_FALSE (record.recorder->areas.empty());
    // The name's glow reaches 6 pixels beyond its frame: (290, 38, 90, 35) becomes (284, 32, 102,
    // 47). It is clipped to the strip, as a repaint can't go outside it.
    const auto nameGlow = f.area ("frame").expanded (6).getIntersection (f.strip->getLocalBounds());
    // Exact matches only: one rectangle joining both zones would repaint the gap as well and fails
    // here.
    for (const auto& r : record.recorder->areas)
        EXPECT_TRUE (r == prev || r == nameGlow) << r.toString();

    f.strip->mouseExit (ComponentProbes::mouseAt (*f.strip, { 0.0f, 0.0f }));
    EXPECT_EQ (f.strip->getHoverZone(), MomentStrip::noZone);
}

TEST (MomentStrip, OnlyTheNameFadesWithTheReveal)
{
    // Set before the strip is built and put back after the last paint, because the lookup is
    // shared and would carry over into other tests.
    setResourceLookup (findNoResource); // the hand-drawn frame: its inside stays clear
    StripFixture f;
    // Trimmed by 6 at the top and bottom to keep the frame's own lines out of the measurement.
    const auto inside = f.strip->getNameTextArea().reduced (0, 6);

    float progress = 0.0f;
    juce::Image hidden, shown;
    {
        // Progress 0 applies only inside this block; the second paint runs with nothing published
        // and shows the name in full.
        const RevealProgress::ScopedPublisher publish (progress);
        hidden = TestSupport::paintComponent (*f.strip);
    }
    shown = TestSupport::paintComponent (*f.strip);
    setResourceLookup (nullptr);

    EXPECT_EQ (ImageProbes::maxAlpha (hidden, inside), 0);
    EXPECT_GT (ImageProbes::maxAlpha (shown, inside), 100);
    // Equal peaks in both images mean the arrows take no part in the reveal.
    for (const char* zone : { "prev", "next" })
        EXPECT_EQ (ImageProbes::maxAlpha (hidden, f.area (zone)), ImageProbes::maxAlpha (shown, f.area (zone))) << zone;
    EXPECT_GT (ImageProbes::maxAlpha (hidden, f.strip->getKindArea()), 0);
    // The whole frame area takes in the border lines, so it has paint even while the inside is
    // clear.
    EXPECT_GT (ImageProbes::maxAlpha (hidden, f.area ("frame")), 0);
}

TEST (MomentStrip, LeavesTheMomentManagerWhenDeleted)
{
    StripFixture f;
    f.presets.setCurrentPreset ("x");
    // If the strip stayed registered, the dispatch below would call into a deleted object.
    f.strip.reset(); // with a change message still pending
    f.presets.dispatchPendingMessages();
    EXPECT_EQ (f.presets.getCurrentName(), "x");
}
