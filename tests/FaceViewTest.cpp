/*
 * Checks the editor face: where its children land at two heights, what it paints, how a change of
 * moment starts a reveal and a readout line, and how mouse input on its controls reaches the
 * parameters and the undo history. The cases build a FaceFixture, act on it through child
 * components and public calls, and read inner state through FaceViewTestAccess. Where timing
 * matters, a SteppedClock is made before the face, advanced by hand and followed by a direct call
 * of the timer callback. The resource lookup and FaceView::revealFirstRun outlive a single face,
 * so the cases that depend on them set them first.
 */
#include "ComponentProbes.h"
#include "FaceFixture.h"
#include "ImageProbes.h"
#include "MomentTestSupport.h"

#include "core/MicrotuningManager.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/ParameterHistory.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    using Rect = juce::Rectangle<int>;

    // One row of a placement table: the component name the fixture looks a child up by, and the
    // bounds expected for it in the face's coordinates.
    struct Layout
    {
        const char* name;
        Rect expected;
    };

    // Reports recorded by a parameter's listener: values and gesture edges.
    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        // Listening starts here and ends in the destructor, and the parameter is held by
        // reference, so a counter has to be destroyed before the parameter's owner. Declaring it
        // after the fixture in a test gives that order.
        explicit GestureCount (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCount() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float) override { ++values; }
        // The conditional picks one of the two counters and the increment applies to it, so a
        // complete gesture adds one to begins and one to ends.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        int values = 0, begins = 0, ends = 0;
    };

    // Writes the picture, over the window's background, into the folder named by VELMO_FACE_LOOKS
    // when it is set, for a person to look at.
    void keepForLooking (const juce::Image& picture, const juce::String& name)
    {
        // With the variable unset the result is empty and nothing is written. When it is set it
        // has to be an absolute path, since juce::File expects one.
        const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMO_FACE_LOOKS", {});
        if (folder.isEmpty())
            return;
        // The image has no alpha channel and is left uncleared, as the fill below covers each
        // pixel before the partly transparent picture is drawn over it.
        juce::Image image (juce::Image::RGB, picture.getWidth(), picture.getHeight(), false);
        {
            // The inner scope ends the Graphics before the image is encoded, so no drawing is
            // still outstanding.
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff141008));
            g.drawImageAt (picture, 0, 0);
        }
        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file continues at its end, so an older picture has to
        // go first or the new PNG would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // The encoder runs only if the stream opened, and a failure of either fails the test that
        // asked for the picture.
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

//==============================================================================
TEST (FaceView, ChildrenLandOnTheirPlacesWithTheKeyboardShownAndHidden)
{
    FaceFixture f;
    // Bounds that hold at both heights. The column from 681 to 1102 is 421 wide; five 70-wide
    // knobs leave 71 for four gaps, which come out as 18, 18, 18 and 17, so the tune knob ends at
    // 1032 + 70 = 1102, level with the heading's right edge.
    const Layout shared[] = {
        { "topStrip", { 0, 0, 1134, 95 } },
        { "micFaders", { 48, 380, 560, 88 } },
        { "toneKnob", { 681, 147, 70, 106 } },
        { "dynamicsKnob", { 769, 147, 70, 106 } },
        { "noiseMacro", { 857, 147, 70, 124 } },
        { "spaceKnob", { 945, 147, 70, 106 } },
        { "tuneKnob", { 1032, 147, 70, 106 } },
    };
    const Layout shown[] = {
        { "micBlend", { 32, 111, 626, 442 } },
        { "readout", { 32, 553, 592, 16 } },
        { "doorButtons", { 681, 541, 421, 28 } },
        { "workbench", { 0, 0, 1134, 585 } },
        { "response", { 0, 0, 1134, 585 } },
        { "finish", { 0, 0, 1134, 585 } },
        { "drawer", { 0, 0, 1134, 585 } },
    };
    // The 65 extra units go to the mic blend, which grows from 442 to 507, while the readout and
    // the door buttons move down by 65. Both still end 16 above the bottom edge: 618 + 16 and 606
    // + 28 are each 634, and 650 - 634 = 16.
    const Layout hidden[] = {
        { "micBlend", { 32, 111, 626, 507 } },
        { "readout", { 32, 618, 592, 16 } },
        { "doorButtons", { 681, 606, 421, 28 } },
        { "drawer", { 0, 0, 1134, 650 } },
    };

    // Generic, so it takes tables of different lengths by reference. An ASSERT inside it returns
    // from the lambda alone: a missing child ends this table's check, and the test goes on with
    // the next one.
    const auto check = [&f] (const auto& table) {
        for (const auto& row : table)
        {
            auto* child = f.child (row.name);
            ASSERT_NE (child, nullptr) << row.name;
            EXPECT_EQ (child->getBounds(), row.expected) << row.name;
        }
        EXPECT_EQ (FaceViewTestAccess::headingArea (f.face), Rect (681, 111, 421, 24));
        EXPECT_EQ (FaceViewTestAccess::titleArea (f.face), Rect (681, 279, 421, 24));
        // The picture area is fixed in face units, so the faders under it stay put.
        EXPECT_EQ (f.face.micBlend.getPictureArea() + f.face.micBlend.getPosition(), Rect (48, 132, 560, 236));
    };

    f.face.setBounds (0, 0, 1134, 585);
    check (shared);
    check (shown);
    EXPECT_EQ (FaceViewTestAccess::background (f.face).getBounds(), Rect (0, 0, 1134, 585));

    // The same face is resized rather than built anew, so this also shows that a resize moves the
    // children and redraws the background at the new size.
    f.face.setBounds (0, 0, 1134, 650);
    check (shared);
    check (hidden);
    EXPECT_EQ (FaceViewTestAccess::background (f.face).getBounds(), Rect (0, 0, 1134, 650));
}

TEST (FaceView, WithoutThePianosSideViewThePictureAndTheFadersKeepToTheFixedFrame)
{
    // The artwork without the piano's side view (the piano from above instead), and no artwork at
    // all (the vector piano): the mic blend's picture area is then no longer the fixed frame.
    const ResourceLookup lookups[] = {
        [] (const char* name, int& size) -> const char* {
            // The size is cleared first because the branch that withholds the resource returns
            // null without writing it. Other names go on to the embedded lookup.
            size = 0;
            return std::strcmp (name, spriteResourceName (20)) == 0 ? nullptr : findEmbeddedResource (name, size);
        },
        &findNoResource,
    };
    for (const auto lookup : lookups)
    {
        // The lookup is shared by the whole process, so it is put in place before the face is
        // built and has to be reset on each way out of the loop body, the skip included.
        setResourceLookup (lookup);
        {
            FaceFixture f;
            // Replacing the lookup has no effect on an image that is already decoded, so the case
            // cannot be set up then. The reset comes before GTEST_SKIP because that macro returns
            // from the test at once.
            if (f.face.micBlend.isSpritePicture())
            {
                setResourceLookup (nullptr);
                GTEST_SKIP() << "the side view was decoded earlier in this process";
            }
            for (const auto height : { 585, 650 })
            {
                f.face.setBounds (0, 0, 1134, height);
                EXPECT_EQ (f.face.micFaders.getBounds(), Rect (48, 380, 560, 88)) << height;
                // The picture from above keeps to the frame, clear of the faders.
                if (f.face.micBlend.hasPicture())
                {
                    // The picture area is relative to the mic blend; adding the blend's position
                    // turns it into face units.
                    const auto picture = f.face.micBlend.getPictureArea() + f.face.micBlend.getPosition();
                    // One unit of slack on each side allows for rounding: the frame grows to x 47
                    // to 609 and y 131 to 369, which still ends above the faders at 380.
                    EXPECT_TRUE (Rect (48, 132, 560, 236).expanded (1).contains (picture)) << height;
                }
            }
        }
        setResourceLookup (nullptr);
    }
}

TEST (FaceView, ANarrowFaceOverlapsItsKnobsAndAnEmptyOneKeepsItsBackground)
{
    FaceFixture f;
    f.face.setBounds (0, 0, 300, 585);
    // 46 units for five 70-wide places: each gap is −76.
    EXPECT_EQ (f.face.dynamicsKnob.getX() - f.face.toneKnob.getRight(), -76);
    // The five places take 350, so the gaps share 46 - 350 = -304, a quarter each. Checking the
    // first and the last gap shows that the overlap is spread evenly and not gathered at one end.
    EXPECT_EQ (f.face.tuneKnob.getX() - f.face.spaceKnob.getRight(), -76);
    EXPECT_EQ (f.face.doorButtons.getWidth(), 46);

    f.face.setBounds (0, 0, 0, 0);
    // An empty face gives no size to draw an image at, so the last image, 300 by 585, is kept
    // while the children shrink to nothing.
    EXPECT_EQ (FaceViewTestAccess::background (f.face).getBounds(), Rect (0, 0, 300, 585));
    EXPECT_TRUE (f.face.micBlend.getBounds().isEmpty());
    EXPECT_TRUE (f.face.doorButtons.getBounds().isEmpty());
}

TEST (FaceView, ChildrenAreStackedAsListedAndTheReadoutLetsClicksThrough)
{
    FaceFixture f;
    juce::StringArray order;
    // getChildren lists the rearmost child first, so the string reads from bottom to top: the
    // windows lie over the knobs and sliders, and the readout lies in front of all the others.
    for (auto* child : f.face.getChildren())
        order.add (child->getName());
    EXPECT_EQ (order.joinIntoString (" "), "topStrip micBlend micFaders toneKnob dynamicsKnob noiseMacro spaceKnob tuneKnob "
                                           "layoutSlider0 layoutSlider1 layoutSlider2 layoutSlider3 "
                                           "workbench response finish doorButtons drawer readout");

    for (auto* window : { (juce::Component*) &f.face.workbench, (juce::Component*) &f.face.drawer })
        EXPECT_FALSE (window->isVisible());

    // Both start as true, so a false result must come from the component. The readout is the
    // frontmost child and would otherwise take the clicks meant for what lies under it.
    bool clicks = true, childClicks = true;
    f.child ("readout")->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_NE (f.face.getCachedComponentImage(), nullptr); // buffered to an image
    EXPECT_TRUE (f.face.micBlend.useFixedPictureArea);
}

TEST (FaceView, KnobsCarryTheirRevealOrdersAndTheTuneKnobIsBipolarAroundZero)
{
    FaceFixture f;
    // The orders rise by four from knob to knob across the column: 38, 42, then 46 for the noise
    // macro (checked with the mic faders below), 50 and 54.
    EXPECT_EQ (f.face.toneKnob.revealOrder, 38);
    EXPECT_EQ (f.face.dynamicsKnob.revealOrder, 42);
    EXPECT_EQ (f.face.spaceKnob.revealOrder, 50);
    EXPECT_EQ (f.face.tuneKnob.revealOrder, 54);
    EXPECT_TRUE (f.face.tuneKnob.bipolar);
    EXPECT_FLOAT_EQ (f.face.tuneKnob.bipolarOrigin, 0.5f);
    // The counter-example: it shows that the flag is not simply set on each knob.
    EXPECT_FALSE (f.face.spaceKnob.bipolar);

    // The default layout: its title, and tone and dynamics in use.
    EXPECT_EQ (FaceViewTestAccess::title (f.face), "piano noise");
    EXPECT_FALSE (f.face.toneKnob.isInactive());
    EXPECT_FALSE (f.face.dynamicsKnob.isInactive());
}

//==============================================================================
TEST (FaceView, PaintsItsHeadingAndTitleWhenRevealedAndNothingOfThemAtTheStart)
{
    FaceFixture f;
    f.face.setBounds (0, 0, 1134, 585);

    const auto revealed = TestSupport::paintComponent (f.face);
    EXPECT_GT (ImageProbes::maxAlpha (revealed, FaceViewTestAccess::headingArea (f.face)), 100);
    EXPECT_GT (ImageProbes::maxAlpha (revealed, FaceViewTestAccess::titleArea (f.face)), 100);
    keepForLooking (revealed, "face-1x");
    keepForLooking (TestSupport::paintComponent (f.face, 2.0f), "face-2x");
    // Painted at twice the scale, the background is drawn again at that scale: a copy, not a resampling.
    EXPECT_EQ (FaceViewTestAccess::background (f.face).getBounds(), Rect (0, 0, 2268, 1170));

    // A touched control's line: its label, the separator and the amber value over the underline.
    f.face.showReadout ("tone", "50", false);
    const auto readout = TestSupport::paintComponent (f.face);
    const auto line = f.child ("readout")->getBounds();
    EXPECT_GT (ImageProbes::maxAlpha (readout, line), 200);
    // The picture taken before a line was shown serves as the control: the same strip stays under
    // 40 there, so the strong alpha above comes from the readout and not from the background.
    EXPECT_LT (ImageProbes::maxAlpha (revealed, line), 40);
    keepForLooking (readout, "face-readout-1x");
    keepForLooking (TestSupport::paintComponent (f.face, 2.0f), "face-readout-2x");

    // A reveal at 0: the background alone shows where the heading and the title go.
    f.presets.setCurrentPreset ("hiljaa");
    // Handling the change puts the reveal back to 0, and the paint follows at once to catch it
    // there.
    f.face.handleMomentChanged();
    const auto start = TestSupport::paintComponent (f.face);
    // A reference to the face's own image, read after the paint, so the comparison uses the
    // background as that paint left it.
    const auto& background = FaceViewTestAccess::background (f.face);
    for (const auto area : { FaceViewTestAccess::headingArea (f.face), FaceViewTestAccess::titleArea (f.face) })
        EXPECT_LE (ImageProbes::maxAlpha (start, area), ImageProbes::maxAlpha (background, area)) << area.toString();
    EXPECT_EQ (RevealProgress::published(), nullptr); // withdrawn once the face has painted
}

TEST (FaceView, TheFirstGlowIsWeakerUnderADimmedMicBlend)
{
    FaceFixture f;
    f.face.setBounds (0, 0, 1134, 585);
    // Rounded from 0.29 * 1134 = 328.86 and 0.43 * 585 = 251.55 to the pixel (329, 252).
    const auto centre = juce::Point<int> (juce::roundToInt (0.29f * 1134), juce::roundToInt (0.43f * 585));
    // Reads the image afresh on each call, since the resize between the two readings draws a new
    // one.
    const auto alphaAtCentre = [&] { return ImageProbes::alphaAt (FaceViewTestAccess::background (f.face), centre.x, centre.y); };

    const auto normal = alphaAtCentre();
    FaceViewTestAccess::dimMicBlend (f.face, true);
    // The line above only swaps the layout pointer; resized() is what draws the background again
    // with the weaker glow.
    f.face.resized();
    const auto dimmed = alphaAtCentre();
    // The expected drop is 4 alpha steps with one step of tolerance, so 3 to 5 passes.
    EXPECT_NEAR (normal - dimmed, 13 - 9, 1);
}

//==============================================================================
TEST (FaceView, RevealsLastLongerTheFirstTimeInTheProcessAcrossFaces)
{
    SteppedClock clock;
    // The flag is static, so a face in an earlier test may already have set it. Without this line
    // the 800 ms below would depend on the order of the tests.
    FaceView::revealFirstRun = false;
    MomentTest::clearAll();
    // Held by pointer so that the first face can be destroyed halfway while the second lives on.
    // The references to it and to its driver must not be used after that reset.
    auto first = std::make_unique<FaceFixture>();
    auto& face = first->face;
    auto& driver = FaceViewTestAccess::driver (face);

    first->presets.setCurrentPreset ("hiljaa");
    face.handleMomentChanged();
    EXPECT_EQ (driver.durationMs, 800);
    EXPECT_TRUE (driver.isTimerRunning());
    EXPECT_FLOAT_EQ (face.getRevealProgress(), 0.0f);

    const auto& readout = face.getReadout();
    EXPECT_TRUE (readout.isVisible());
    EXPECT_EQ (readout.label, "hiljaa");
    EXPECT_EQ (readout.value, "felt on, close mic, played at a whisper");
    EXPECT_TRUE (readout.isDescription);
    // A description stays for 3500 ms, longer than the 1000 ms a control's line gets once the
    // pointer has left.
    EXPECT_EQ (readout.holdMs, 3500);

    // 400 of 800 ms gives 0.5; the next 400 reach 1, where the driver stops its own timer.
    clock.advance (400);
    driver.timerCallback();
    EXPECT_FLOAT_EQ (face.getRevealProgress(), 0.5f);
    clock.advance (400);
    driver.timerCallback();
    EXPECT_FLOAT_EQ (face.getRevealProgress(), 1.0f);
    EXPECT_FALSE (driver.isTimerRunning());

    // A second face of the same process: the later reveals are shorter.
    FaceFixture second;
    second.presets.setCurrentPreset ("sade");
    second.face.handleMomentChanged();
    EXPECT_EQ (FaceViewTestAccess::driver (second.face).durationMs, 650);
    // With the first face gone the process still counts as having had its first reveal: the names
    // in the loop below get 650 ms again, not 800.
    first.reset();

    // The same moment again: no reveal and no description.
    second.face.stopFaceAnimations();
    // The stop just above left the progress at 1, the timer off and the readout hidden, so
    // anything this repeated call started would show in the checks below.
    second.face.handleMomentChanged();
    EXPECT_FALSE (FaceViewTestAccess::driver (second.face).isTimerRunning());
    EXPECT_FLOAT_EQ (second.face.getRevealProgress(), 1.0f);
    EXPECT_FALSE (second.face.getReadout().isVisible());

    // A user moment reveals without a description; a name differing only in case is another moment.
    for (const auto* name : { "my sade", "Sade" })
    {
        SCOPED_TRACE (name);
        second.presets.setCurrentPreset (name);
        second.face.handleMomentChanged();
        EXPECT_TRUE (FaceViewTestAccess::driver (second.face).isTimerRunning());
        EXPECT_EQ (FaceViewTestAccess::driver (second.face).durationMs, 650);
        EXPECT_FALSE (second.face.getReadout().isVisible());
        // Ends this reveal, so a running timer in the next pass can only come from that pass.
        second.face.stopFaceAnimations();
    }
}

TEST (FaceView, StoppingTheAnimationsShowsTheFaceFullyAndHidesTheReadout)
{
    SteppedClock clock;
    FaceFixture f;
    f.presets.setCurrentPreset ("kirkas");
    f.face.handleMomentChanged();
    // Makes sure there is a line to hide; otherwise the checks below would pass on a face that had
    // never shown one.
    ASSERT_TRUE (f.face.getReadout().isVisible());

    f.face.stopFaceAnimations();
    EXPECT_FLOAT_EQ (f.face.getRevealProgress(), 1.0f);
    EXPECT_FALSE (FaceViewTestAccess::driver (f.face).isTimerRunning());
    EXPECT_FALSE (f.face.getReadout().isVisible());
    EXPECT_FALSE (f.face.getReadout().isTimerRunning());
    // The alpha returns to 1 although the line is hidden, so the next line does not start half
    // faded.
    EXPECT_FLOAT_EQ (f.face.getReadout().alpha, 1.0f);
}

TEST (FaceView, TheReadoutHoldsAfterAControlIsLeftThenFadesAndANewReportShowsFully)
{
    SteppedClock clock;
    FaceFixture f;
    f.face.setBounds (0, 0, 1134, 585);
    auto& readout = FaceViewTestAccess::readout (f.face);
    const auto centre = [] (juce::Component& c) { return c.getLocalBounds().toFloat().getCentre(); };

    f.face.toneKnob.mouseEnter (TestSupport::mouseEvent (f.face.toneKnob, centre (f.face.toneKnob)));
    EXPECT_TRUE (readout.isVisible());
    EXPECT_EQ (readout.label + "|" + readout.value, "tone|50");
    EXPECT_FALSE (readout.active);
    EXPECT_FALSE (readout.isDescription);

    f.face.toneKnob.mouseExit (TestSupport::mouseEvent (f.face.toneKnob, { -5.0f, -5.0f }));
    EXPECT_EQ (readout.holdMs, 1000);
    // At 999 ms the hold is not over and the alpha is still 1. At 1200 ms the fade is 200 ms old
    // and the alpha is 0.5, which makes the whole fade 400 ms long.
    clock.advance (999);
    readout.timerCallback();
    EXPECT_FLOAT_EQ (readout.alpha, 1.0f);
    clock.advance (201);
    readout.timerCallback();
    EXPECT_NEAR (readout.alpha, 0.5f, 1e-4f);
    EXPECT_EQ (readout.label, "tone"); // the texts stay while it fades

    // Touching another control during the fade shows its line at full strength at once.
    f.face.dynamicsKnob.mouseEnter (TestSupport::mouseEvent (f.face.dynamicsKnob, centre (f.face.dynamicsKnob)));
    EXPECT_FLOAT_EQ (readout.alpha, 1.0f);
    // While the pointer is on a control its line has no time limit; the hold starts when the
    // pointer leaves.
    EXPECT_FALSE (readout.isTimerRunning());
    EXPECT_EQ (readout.label + "|" + readout.value, "dynamics|80");

    f.face.dynamicsKnob.mouseExit (TestSupport::mouseEvent (f.face.dynamicsKnob, { -5.0f, -5.0f }));
    // The 1000 ms hold and the 400 ms fade in one step: a single late callback has to finish the
    // fade, hide the line, stop the timer and restore the alpha.
    clock.advance (1400);
    readout.timerCallback();
    EXPECT_FALSE (readout.isVisible());
    EXPECT_FALSE (readout.isTimerRunning());
    EXPECT_FLOAT_EQ (readout.alpha, 1.0f);

    // Leaving a control while the readout is hidden starts nothing.
    f.face.showReadout ("tone", {}, false);
    EXPECT_FALSE (readout.isTimerRunning());
}

TEST (FaceView, AnIdenticalVisibleLineIsNotShownAgain)
{
    FaceFixture f;
    f.face.setBounds (0, 0, 1134, 585);
    auto& readout = FaceViewTestAccess::readout (f.face);
    f.face.showReadout ("tone", "50", false);

    // Recording begins after the first call, so the repaint that showed the line is not counted.
    ComponentProbes::ScopedRepaintRecord record (readout);
    f.face.showReadout ("tone", "50", false);
    EXPECT_FALSE (record.recorder->all);
    EXPECT_TRUE (record.recorder->areas.empty());

    f.face.showReadout ("tone", "50", true); // now being changed: a new line
    // The texts are unchanged and only the active flag differs, which is enough to repaint the
    // whole line.
    EXPECT_TRUE (record.recorder->all);
}

TEST (FaceView, TouchingTheSpaceKnobSwitchesTheReverbOnInOneGesture)
{
    FaceFixture f;
    f.face.setBounds (0, 0, 1134, 585);
    auto& reverbOn = *f.host.parameters.getParameter ("reverbOn");
    // Done before the counter is attached, or this change could be counted too and spoil the
    // single value report expected at the end.
    f.host.set ("reverbOn", 0.0f);
    GestureCount count (reverbOn);

    // Hovering only reports.
    f.face.spaceKnob.mouseEnter (TestSupport::mouseEvent (f.face.spaceKnob, { 35.0f, 40.0f }));
    EXPECT_EQ (f.host.value ("reverbOn"), 0.0f);
    EXPECT_EQ (f.face.getReadout().label, "space");

    // A wheel step changes it: the reverb comes on, one gesture.
    ComponentProbes::wheel (f.face.spaceKnob, 1.0f);
    EXPECT_EQ (f.host.value ("reverbOn"), 1.0f);
    EXPECT_EQ (count.begins, 1);
    EXPECT_EQ (count.ends, 1);
    EXPECT_TRUE (f.face.getReadout().active);

    // Already on: nothing more.
    ComponentProbes::wheel (f.face.spaceKnob, 1.0f);
    EXPECT_EQ (count.begins, 1);
    // Still one report after two wheel steps: turning the knob with the reverb already on does not
    // write reverbOn again.
    EXPECT_EQ (count.values, 1);
}

//==============================================================================
TEST (FaceView, MicFadersLightTheirGlyphsAndReportToTheReadout)
{
    FaceFixture f;
    f.face.setBounds (0, 0, 1134, 585);
    auto& row = f.face.micFaders;
    // The fader centres are 32 apart, at 12, 44 and 76, and the last one leaves 12 below it in the
    // row's height of 88.
    const auto at = [&row] (float x, int fader, juce::ModifierKeys mods) {
        return TestSupport::mouseEvent (row, { x, 12.0f + 32.0f * static_cast<float> (fader) }, mods);
    };

    row.mouseMove (at (300.0f, 2, {})); // hovering: the room glyph eases in
    EXPECT_EQ (f.face.micBlend.getHighlightedMic(), 2);
    // The highlight has its new target, but no time has passed for the eased value to arrive.
    EXPECT_LT (f.face.micBlend.mic (2).highlight.value, 1.0f);
    EXPECT_EQ (FaceViewTestAccess::readout (f.face).label, "room");

    row.mouseDown (at (300.0f, 1, juce::ModifierKeys::leftButtonModifier)); // dragging: at once
    EXPECT_EQ (f.face.micBlend.getHighlightedMic(), 1);
    // A press skips the easing in both directions: the pressed fader's glyph is at 1 and the one
    // hovered before is at 0 straight away.
    EXPECT_FLOAT_EQ (f.face.micBlend.mic (1).highlight.value, 1.0f);
    EXPECT_FLOAT_EQ (f.face.micBlend.mic (2).highlight.value, 0.0f);
    EXPECT_TRUE (FaceViewTestAccess::readout (f.face).active);
    row.mouseUp (at (300.0f, 1, {}));

    EXPECT_EQ (f.face.noiseMacro.revealOrder, 46);
    for (int type = 0; type < NoiseMacroKnob::typeCount; ++type)
        EXPECT_EQ (f.face.noiseMacro.knob (type).revealOrder, 46);
}

//==============================================================================
// The tree writes pending parameter values into its history only on its own timer (every 20 ms
// while busy, slowing to every 500 ms when idle), so an edit that follows another before the timer
// has come round must write what is pending first, or one undo takes back both. Here the earlier
// edit is still pending when the next begins (the slowest timer), or the tree's real timer has
// had 150 ms to run.
TEST (FaceView, EveryEditOfAFaceControlIsAnUndoStepOfItsOwn)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Two moves between press and release change the value more than once within a gesture, and
    // that must still undo as one step.
    const auto drag = [left] (juce::Component& c, juce::Point<float> from, juce::Point<float> to) {
        c.mouseDown (TestSupport::mouseEvent (c, from, left));
        c.mouseDrag (TestSupport::mouseEvent (c, (from + to) / 2.0f, left));
        c.mouseDrag (TestSupport::mouseEvent (c, to, left));
        c.mouseUp (TestSupport::mouseEvent (c, to));
    };
    const auto faderY = [] (int fader) { return 12.0f + 32.0f * static_cast<float> (fader); };

    struct Case
    {
        const char* control;
        std::vector<juce::String> ids; // the parameters the edit may change
        std::function<void (FaceView&)> edit;
    };
    // The noise stepper has the longest list: its one click may change seven parameters, and one
    // undo has to bring all of them back.
    const Case cases[] = {
        { "mic fader wheel", { "micCloseGain" }, [&] (FaceView& face) {
             face.micFaders.mouseWheelMove (TestSupport::mouseEvent (face.micFaders, { 300.0f, faderY (0) }), TestSupport::wheel (-0.25f));
         } },
        { "mic fader drag", { "micRoomGain" }, [&] (FaceView& face) { drag (face.micFaders, { 300.0f, faderY (2) }, { 200.0f, faderY (2) }); } },
        { "noise stepper", { "noiseType", "lofiHiss", "tapeNoise", "ambientNoise", "lofiOn", "tapeNoiseOn", "ambientNoiseOn" }, [] (FaceView& face) { ComponentProbes::click (face.noiseMacro, 56.0f, 115.0f); } },
        { "layout slider drag", { "pedalNoise" }, [&] (FaceView& face) { drag (*face.getLayoutSlider (0), { 60.0f, 18.0f }, { 150.0f, 18.0f }); } },
        { "layout slider wheel", { "pedalNoise" }, [] (FaceView& face) { ComponentProbes::wheel (*face.getLayoutSlider (0), 0.25f); } },
        { "layout slider dot", { "pedalNoiseOn" }, [] (FaceView& face) { ComponentProbes::click (*face.getLayoutSlider (0), 10.0f, 18.0f); } },
        { "knob drag", { "tone" }, [&] (FaceView& face) {
             // The drag goes to the dial, the knob's first child, while the wheel case below is
             // given the knob itself.
             auto& dial = *face.toneKnob.getChildComponent (0);
             const auto centre = dial.getLocalBounds().toFloat().getCentre();
             drag (dial, centre, centre.translated (0.0f, -30.0f));
         } },
        { "knob wheel", { "tone" }, [] (FaceView& face) { ComponentProbes::wheel (face.toneKnob, 1.0f); } },
    };
    // This parameter is in none of the lists above, so undoing the earlier edit can be told apart
    // from undoing the tested one.
    const juce::String earlier ("masterGain");

    FaceFixture f;
    f.face.setBounds (0, 0, 1134, 585);
    auto& tree = f.host.parameters;
    // Each case undoes what it did, so the next starts from the same face.
    for (const auto gapMs : { 0, 150 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.control) + ", " + juce::String (gapMs) + " ms after the earlier edit");
            // copyState writes pending parameter values into the tree, and it has to come before
            // the history is cleared. Values written afterwards would add a step of their own, and
            // the two undos below would no longer match the two edits.
            tree.copyState();
            f.host.undoManager.clearUndoHistory();

            const auto values = [&] {
                std::vector<float> v;
                for (const auto& id : c.ids)
                    v.push_back (tree.getParameter (id)->getValue());
                return v;
            };
            const auto expectValues = [] (const std::vector<float>& seen, const std::vector<float>& expected) {
                for (size_t i = 0; i < expected.size(); ++i)
                    EXPECT_NEAR (seen[i], expected[i], 1.0e-4f) << i;
            };
            const auto before = values();

            // An earlier edit, a step of its own (as the master fader makes it).
            ParameterHistory::beginStep (tree);
            f.host.set (earlier, -12.0f);
            // The predicate never holds, so messages are pumped for the whole gap and the tree's
            // own timer can write the value.
            if (gapMs > 0)
                TestSupport::pumpMessagesUntil ([] { return false; }, gapMs);

            c.edit (f.face);
            // Input that missed its control would leave the values alone, and the undo checks
            // would then pass without testing anything.
            ASSERT_NE (values(), before) << "the edit changed nothing";

            // The first undo may take back the tested edit alone. If the two edits had merged into
            // one step, the master gain would already be at its default here instead of at -12.
            ASSERT_TRUE (ParameterHistory::undo (tree));
            expectValues (values(), before);
            EXPECT_NEAR (f.host.value (earlier), -12.0f, 0.01f) << "the earlier edit was taken back with this one";

            ASSERT_TRUE (ParameterHistory::undo (tree));
            // The second undo reaches the earlier edit, and the tested parameters must not move
            // again with it.
            EXPECT_NEAR (f.host.value (earlier), f.host.defaultOf (earlier), 0.01f);
            expectValues (values(), before);
        }
}
