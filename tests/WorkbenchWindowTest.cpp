/*
 * Lays a WorkbenchWindow out on a face of fixed size and checks its geometry, its rows' controls
 * and its painting. The fixture owns a parameter host, the face and the window; simulated clicks
 * and drags go in through the controls, and the outcome is read back from the host's parameters or
 * from the bounds the layout left. The rows table pairs a window member with its parameters and
 * tooltip, so that several tests can walk the same rows. The last test leaves the fixture aside
 * and opens the window through a whole editor, where the same layout has to appear in the face's
 * coordinates.
 */
#include "ComponentProbes.h"
#include "EditorHarness.h"
#include "ImageProbes.h"
#include "TestSupport.h"

#include "core/ParameterIDs.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/windows/WorkbenchWindow.h"

#include <gtest/gtest.h>

// Reaches the parts the tests measure. The panel has to stay the window's first child, since it is
// found by index and the cast's result is dereferenced without a check.
struct WorkbenchWindowTestAccess
{
    static V2Window::Panel& panel (WorkbenchWindow& w) { return *dynamic_cast<V2Window::Panel*> (w.getChildComponent (0)); }
    static juce::Rectangle<int> heading (const WorkbenchWindow& w, size_t section) { return w.sections[section].headingArea; }
};

namespace
{
    using Access = WorkbenchWindowTestAccess;
    using R = juce::Rectangle<int>;
    using namespace ComponentProbes;
    namespace ID = ParameterIDs;

    // Nothing advances this value, so whatever reads the foundation clock during a fixture test
    // sees time standing still and the results do not depend on how fast the test runs.
    juce::uint32 clockNow = 2'000'000;
    juce::uint32 testClock() { return clockNow; }

    struct WorkbenchWindowTest : ::testing::Test
    {
        // The window fills the face, so window and face coordinates are the same here. It is added
        // without being made visible; giving it bounds is what lays it out.
        WorkbenchWindowTest()
        {
            setFoundationClock (&testClock);
            face.setBounds (0, 0, 1134, 585);
            face.addChildComponent (window);
            window.setBounds (face.getLocalBounds());
        }
        // Both hooks are global to the process. Resetting them here also covers a test that
        // replaced the resource lookup and then returned early through a skip.
        ~WorkbenchWindowTest() override
        {
            setFoundationClock (nullptr);
            setResourceLookup (nullptr);
        }

        // Clicks through the row itself, in its own coordinates, so that the row's hit testing
        // takes part instead of its expanded flag being set directly.
        void clickChevron (ModuleRow& row)
        {
            const auto at = row.chevronHitArea.getCentre().toFloat();
            click (row, at.x, at.y);
        }

        // The bay's hit area, in the window's (the face's) coordinates.
        R bayHitArea() const
        {
            for (const auto& area : window.hitAreas())
                if (area.name == "bay")
                    return area.bounds;
            // An empty rectangle matches no expected bounds, so a missing area fails the
            // comparison.
            return {};
        }

        // What the window paints over the card's own drawing.
        juce::Image paintContent()
        {
            // The image has the panel's size and starts out transparent: any alpha above 0 was
            // painted by paintContent, and getBayArea can be used on it without an offset.
            auto& panel = Access::panel (window);
            juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
            juce::Graphics g (image);
            window.paintContent (g);
            return image;
        }

        // Declaration order matters: the window refers to the host's parameters and is a child of
        // the face, so it comes last and is destroyed first.
        TestSupport::ParameterHost host;
        juce::Component face;
        WorkbenchWindow window { host.parameters };
    };

    // What one row is expected to be. The pointer to member names a row without an instance, so
    // one constant table serves the new window each test builds.
    struct Row
    {
        ModuleRow WorkbenchWindow::*member;
        const char* parameter;
        const char* onSwitch; // empty: the dot mutes the level
        bool slider;
        const char* tooltip;
    };

    const Row rows[] = {
        { &WorkbenchWindow::harmonicsRow, ID::sympatheticAmount, "", true,
          "sympathetic resonance - the strings you did not strike, ringing with the ones you did" },
        { &WorkbenchWindow::unaCordaRow, ID::unaCorda, "", true,
          "the soft pedal: the hammer shifts and strikes fewer strings - quieter, and a different colour" },
        { &WorkbenchWindow::lidRow, ID::lidPosition, "", false, "the lid: closed keeps the sound in the piano, open lets the room have it" },
        { &WorkbenchWindow::alignRow, ID::micAlign, "", true,
          "mic alignment: the overhead and room pairs hear each note a few milliseconds after the close pair, as recorded. up brings their "
          "attacks together" },
        { &WorkbenchWindow::feltRow, ID::feltVolume, ID::feltOn, true,
          "felt over the strings - the muted, intimate voice (the dot turns the layer off entirely)" },
        { &WorkbenchWindow::pedalRow, ID::pedalNoise, ID::pedalNoiseOn, true, "the sustain pedal's own noise: the dampers lifting and landing" },
        { &WorkbenchWindow::keysRow, ID::keyNoise, ID::keyNoiseOn, true,
          "key and hammer mechanics - the instrument's own handling noise under your fingers" },
        { &WorkbenchWindow::pianistRow, ID::movementVolume, ID::movementOn, true,
          "the player: breath, clothing, the bench. how much of the human is in the take" },
    };

    // The parameter's value on its 0 to 1 scale, which can be compared with a fraction of the
    // slider's width whatever the parameter's own range is.
    float normalised (TestSupport::ParameterHost& host, const char* id)
    {
        return host.parameters.getParameter (id)->getValue();
    }
}

TEST_F (WorkbenchWindowTest, TheCardAtFaceHeight585HoldsTheTablesLayout)
{
    // The panel is centred across the face: 305 + 524 / 2 = 567, half of 1134.
    EXPECT_EQ (Access::panel (window).getBounds(), R (305, 84, 524, 471));
    // Two headings of 20, seven rows of 28, the expanded pianist's 62 and the 50 between the tones
    // and the second heading: 40 + 196 + 62 + 50 = 348.
    EXPECT_EQ (window.contentHeight (0), 348);
    EXPECT_EQ (Access::heading (window, 0), R (28, 58, 468, 20));
    EXPECT_EQ (Access::heading (window, 1), R (28, 240, 468, 20));
    EXPECT_EQ (window.getBayArea(), R (28, 197, 468, 26));
    // The bay at (28, 197) in the panel, moved by the panel's origin (305, 84), gives (333, 281).
    EXPECT_EQ (bayHitArea(), R (333, 281, 468, 26)); // the face's units

    // Bounds within the panel. Each row starts where the one above ends, apart from the gap for
    // the bay and the second heading between 190 and 260.
    const std::pair<ModuleRow*, R> expanded[] = {
        { &window.harmonicsRow, { 28, 78, 468, 28 } },
        { &window.unaCordaRow, { 28, 106, 468, 28 } },
        { &window.lidRow, { 28, 134, 468, 28 } },
        { &window.alignRow, { 28, 162, 468, 28 } },
        { &window.pedalRow, { 28, 260, 468, 28 } },
        { &window.keysRow, { 28, 288, 468, 28 } },
        { &window.pianistRow, { 28, 316, 468, 62 } },
        { &window.feltRow, { 28, 378, 468, 28 } },
    };
    for (const auto& [row, bounds] : expanded)
        EXPECT_EQ (row->getBounds(), bounds) << row->label;

    // Collapsing the pianist moves felt up by the detail line.
    clickChevron (window.pianistRow);
    EXPECT_FALSE (window.pianistRow.expanded);
    // The detail line is 62 - 28 = 34 high, so the content shrinks from 348 to 314 and felt moves
    // from 378 to 344. The bay lies above the pianist and stays.
    EXPECT_EQ (window.contentHeight (0), 314);
    EXPECT_EQ (window.pianistRow.getBounds(), R (28, 316, 468, 28));
    EXPECT_EQ (window.feltRow.getBounds(), R (28, 344, 468, 28));
    EXPECT_EQ (window.getBayArea(), R (28, 197, 468, 26));

    // The second click has to bring back the first layout exactly, with nothing left over from the
    // collapsed one.
    clickChevron (window.pianistRow);
    EXPECT_TRUE (window.pianistRow.expanded);
    EXPECT_EQ (window.feltRow.getBounds(), R (28, 378, 468, 28));
}

TEST_F (WorkbenchWindowTest, AShortCardSqueezesTheLastRowsAndKeepsTheBayWhole)
{
    // Face heights whose content areas are 250 and 142 high.
    struct Case
    {
        int faceHeight;
        R bay, noisesHeading, pedal, keys, pianist, felt;
    };
    // Content starts at 58. With 250 it ends at 308: keys, starting at 288, keeps 20 of its 28,
    // and the rows after it get no height. With 142 it ends at 200: the band runs from 196 to 200,
    // and the bay, 26 high around its centre at 198, starts at 185 and so reaches over the last
    // tone row, which ends at 190.
    const Case cases[] = {
        { 450, { 28, 197, 468, 26 }, { 28, 240, 468, 20 }, { 28, 260, 468, 28 }, { 28, 288, 468, 20 }, { 28, 308, 468, 0 }, { 28, 308, 468, 0 } },
        // Only 10 units below the tones: a band of 4, the bay centred on it at its own height.
        { 342, { 28, 185, 468, 26 }, { 28, 200, 468, 0 }, { 28, 200, 468, 0 }, { 28, 200, 468, 0 }, { 28, 200, 468, 0 }, { 28, 200, 468, 0 } },
    };
    for (const auto& c : cases)
    {
        // Only the window is resized. The pianist is still expanded, so the rows compete for the
        // space at their full height.
        window.setBounds (0, 0, 1134, c.faceHeight);
        EXPECT_EQ (window.getBayArea(), c.bay) << c.faceHeight;
        EXPECT_EQ (Access::heading (window, 1), c.noisesHeading) << c.faceHeight;
        EXPECT_EQ (window.pedalRow.getBounds(), c.pedal) << c.faceHeight;
        EXPECT_EQ (window.keysRow.getBounds(), c.keys) << c.faceHeight;
        EXPECT_EQ (window.pianistRow.getBounds(), c.pianist) << c.faceHeight;
        EXPECT_EQ (window.feltRow.getBounds(), c.felt) << c.faceHeight;
    }
}

TEST_F (WorkbenchWindowTest, EveryRowDrivesItsParametersAndCarriesItsTooltip)
{
    for (const auto& r : rows)
    {
        auto& row = window.*r.member;
        SCOPED_TRACE (row.label.toStdString());
        EXPECT_EQ (row.getTooltip(), r.tooltip);

        // A row has either a stepper or a slider. The stepper's checks end the pass, so everything
        // below may rely on a slider.
        if (! r.slider)
        {
            ASSERT_NE (row.mainStepper, nullptr);
            EXPECT_EQ (row.mainSlider, nullptr);
            EXPECT_EQ (row.mainStepper->getTooltip(), r.tooltip);
            const auto before = host.value (r.parameter);
            auto& stepper = *row.mainStepper;
            // A click 4 units inside the right end steps up, one 4 units inside the left end steps
            // down. The starting value needs a choice above it for the first click to show.
            click (stepper, static_cast<float> (stepper.getWidth() - 4), stepper.getHeight() * 0.5f);
            EXPECT_EQ (host.value (r.parameter), before + 1.0f);
            click (stepper, 4.0f, stepper.getHeight() * 0.5f);
            EXPECT_EQ (host.value (r.parameter), before);
            continue;
        }

        ASSERT_NE (row.mainSlider, nullptr);
        auto& slider = *row.mainSlider;
        EXPECT_EQ (slider.getTooltip(), r.tooltip);
        EXPECT_TRUE (slider.rowStyle);

        // Dragging along the bar sets the level where the pointer is.
        const auto w = static_cast<float> (slider.getWidth()), mid = slider.getHeight() * 0.5f;
        // Press and release lie apart, so 0.7 can only come from following the drag. It also
        // leaves a level above 0, which the muting check below needs.
        slider.mouseDown (TestSupport::mouseEvent (slider, { w * 0.2f, mid }, juce::ModifierKeys::leftButtonModifier));
        slider.mouseDrag (TestSupport::mouseEvent (slider, { w * 0.7f, mid }, juce::ModifierKeys::leftButtonModifier));
        slider.mouseUp (TestSupport::mouseEvent (slider, { w * 0.7f, mid }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_NEAR (normalised (host, r.parameter), 0.7f, 0.01f);

        // The dot is there on every slider row: it switches the layer, or mutes and restores.
        EXPECT_GT (ImageProbes::maxAlpha (TestSupport::paintComponent (slider), R (8, slider.getHeight() / 2 - 3, 6, 6)), 0);
        // Read after the drag: this is the level that the dot must leave alone or bring back.
        const auto level = host.value (r.parameter);
        const auto on = *r.onSwitch != 0 ? host.value (r.onSwitch) : 0.0f;
        // x = 10 lies inside the 6 wide box from x = 8 where the dot's pixels were just found.
        click (slider, 10.0f, mid);
        if (*r.onSwitch != 0)
        {
            EXPECT_EQ (host.value (r.onSwitch), 1.0f - on);
            // With a switch of its own, the layer goes off while its level stays put, so switching
            // back on needs nothing restored.
            EXPECT_EQ (host.value (r.parameter), level);
            click (slider, 10.0f, mid);
            EXPECT_EQ (host.value (r.onSwitch), on);
        }
        else
        {
            EXPECT_EQ (normalised (host, r.parameter), 0.0f);
            // The parameter now holds 0, so the level from before has to be remembered elsewhere
            // for this click to restore it.
            click (slider, 10.0f, mid);
            EXPECT_EQ (host.value (r.parameter), level);
        }
    }
}

TEST_F (WorkbenchWindowTest, OnlyThePianistHasADetailItsIntensityStepperWithoutTooltip)
{
    // The only detail belongs to the pianist, which is why its row alone has a second height.
    for (const auto& r : rows)
        EXPECT_EQ ((window.*r.member).details.size(), r.member == &WorkbenchWindow::pianistRow ? 1u : 0u);

    auto* stepper = dynamic_cast<ChoiceStepper*> (window.pianistRow.details[0].get());
    ASSERT_NE (stepper, nullptr);
    EXPECT_TRUE (stepper->getTooltip().isEmpty());
    EXPECT_TRUE (stepper->isVisible());
    // Compares pointers: the stepper has to be bound to this very parameter object, not to one
    // that happens to hold an equal value.
    EXPECT_EQ (stepper->parameter, host.parameters.getParameter (ID::movementIntensity));

    const auto before = host.value (ID::movementIntensity);
    click (*stepper, static_cast<float> (stepper->getWidth() - 4), stepper->getHeight() * 0.5f);
    // Three choices that wrap round: from 1 the click gives 2, from 2 it gives 3 mod 3 = 0.
    EXPECT_EQ (host.value (ID::movementIntensity), std::fmod (before + 1.0f, 3.0f));

    // The compact slider shows no mode dots, so its mode area does not step the intensity.
    auto& slider = *window.pianistRow.mainSlider;
    // Read again, because the click on the stepper has just changed it.
    const auto intensity = host.value (ID::movementIntensity);
    const auto w = static_cast<float> (slider.getWidth());
    click (slider, w - 40.0f, slider.getHeight() * 0.5f);
    EXPECT_EQ (host.value (ID::movementIntensity), intensity);
}

TEST_F (WorkbenchWindowTest, RowsWithoutDetailsDoNotExpand)
{
    for (const auto& r : rows)
    {
        auto& row = window.*r.member;
        if (&row == &window.pianistRow)
            continue;
        // The click lands where a chevron would be. It must neither expand this row nor collapse
        // the pianist, which starts out expanded.
        clickChevron (row);
        EXPECT_FALSE (row.expanded) << row.label;
        EXPECT_TRUE (window.pianistRow.expanded) << row.label;
    }
    EXPECT_EQ (window.contentHeight (0), 348);
    // Felt is the last row of its section and goes without the rule that pedal, with rows below
    // it, has.
    EXPECT_FALSE (window.feltRow.showRule);
    EXPECT_TRUE (window.pedalRow.showRule);
}

TEST_F (WorkbenchWindowTest, TheBayIsDrawnFromItsArtInsideTheBayOnly)
{
    const auto painted = paintContent();
    EXPECT_GT (ImageProbes::maxAlpha (painted, window.getBayArea()), 0);
    // Equal maxima mean that no pixel outside the bay is more opaque than the strongest one
    // inside.
    EXPECT_EQ (ImageProbes::maxAlpha (painted, window.getBayArea()), ImageProbes::maxAlpha (painted));

    // Nothing at all, not even the mark, when the bay is empty.
    window.layoutContent ({ 28, 58, 0, 0 });
    // An area without width or height, handed straight to the layout, leaves the bay no width, and
    // painting has to cope with that.
    EXPECT_EQ (window.getBayArea().getWidth(), 0);
    EXPECT_EQ (ImageProbes::maxAlpha (paintContent()), 0);
}

TEST_F (WorkbenchWindowTest, WithoutTheArtTheBayIsADashedInkBox)
{
    setResourceLookup (&findNoResource);
    // Asked only after the lookup was replaced, so this call cannot load the art itself. A valid
    // image is one the cache already held, and the fallback could not be seen.
    if (getSprite (18).image.isValid())
        GTEST_SKIP() << "the bay's art was decoded earlier in this process";

    const auto painted = paintContent();
    const auto bay = window.getBayArea();
    EXPECT_GT (ImageProbes::maxAlpha (painted, bay.withHeight (3)), 0);                 // the box's top edge
    EXPECT_GT (ImageProbes::maxAlpha (painted, bay.withSizeKeepingCentre (12, 12)), 0); // the mark
    // As with the art, the strongest pixel of the whole picture has to be found inside the bay.
    EXPECT_EQ (ImageProbes::maxAlpha (painted, bay), ImageProbes::maxAlpha (painted));
}

TEST (WorkbenchWindowInTheEditor, TheDoorOpensItOnTheFaceWithTheRowsInDesignUnits)
{
    TestSupport::EditorHarness editor;
    editor.settle();
    ASSERT_TRUE (editor.clickArea ("doorButtons.workbench"));
    editor.settle();

    // Looks among the components first and then among the hit areas, because the bay is a painted
    // area and no component. An unknown name gives an empty rectangle, which matches no expected
    // bounds.
    const auto at = [&editor] (const juce::String& name) {
        for (const auto& named : editor.namedComponents())
            if (named.name == name)
                return named.bounds;
        for (const auto& named : editor.hitAreas())
            if (named.name == name)
                return named.bounds;
        return R();
    };

    // The fixture's bounds moved by the panel's origin (305, 84): harmonics at (28, 78) becomes
    // (333, 162). A change to the layout has to be made in both tables.
    const std::pair<const char*, R> shown[] = {
        { "harmonicsRow", { 333, 162, 468, 28 } },
        { "unaCordaRow", { 333, 190, 468, 28 } },
        { "lidRow", { 333, 218, 468, 28 } },
        { "alignRow", { 333, 246, 468, 28 } },
        { "workbench.bay", { 333, 281, 468, 26 } },
        { "pedalRow", { 333, 344, 468, 28 } },
        { "keysRow", { 333, 372, 468, 28 } },
        { "pianistRow", { 333, 400, 468, 62 } },
        { "feltRow", { 333, 462, 468, 28 } },
    };
    for (const auto& [name, bounds] : shown)
        EXPECT_EQ (at (name), bounds) << name;

    auto* pianist = dynamic_cast<ModuleRow*> (editor.find ("pianistRow"));
    ASSERT_NE (pianist, nullptr);
    editor.clickAt (*pianist, pianist->chevronHitArea.toFloat().getCentre());
    editor.settle();
    // The top stays at 400 although the content is 34 shorter; felt follows at 400 + 28 = 428.
    EXPECT_EQ (at ("pianistRow"), R (333, 400, 468, 28));
    EXPECT_EQ (at ("feltRow"), R (333, 428, 468, 28));
}
