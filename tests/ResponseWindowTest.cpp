/*
 * Builds the response window on a parameter host and a tuning manager, without a desktop, and
 * checks its layout, its bindings, its steppers and its undo steps. Mouse events are handed
 * straight to the sliders, steppers and curve editors, and results are read back from the host or
 * the manager. The steppers don't follow a change made directly on the manager until
 * refreshSteppers runs, so tests that change it from outside call that first. The undo test
 * flushes the parameter tree by hand between edits, because that is what divides the history into
 * steps.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "core/MicrotuningManager.h"
#include "core/ParameterIDs.h"
#include "ui/windows/ResponseWindow.h"

#include <gtest/gtest.h>

// Gives the layout test copies of the areas the window computed for its labels, frames and first
// heading. Rectangles are returned by value, so a test can't move anything through it. The heading
// is taken from the front section, so the window needs at least one section.
struct ResponseWindowTestAccess
{
    static juce::Rectangle<int> envelopeLabel (const ResponseWindow& w) { return w.envelopeLabelArea; }
    static juce::Rectangle<int> velocityLabel (const ResponseWindow& w) { return w.velocityLabelArea; }
    static juce::Rectangle<float> envelopeFrame (const ResponseWindow& w) { return w.envelopeFrame; }
    static juce::Rectangle<float> velocityFrame (const ResponseWindow& w) { return w.velocityFrame; }
    static juce::Rectangle<int> voiceHeading (const ResponseWindow& w) { return w.sections.front().headingArea; }
};

namespace
{
    using Access = ResponseWindowTestAccess;

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The window over a face of 1134 × 585 design units at the editor's origin, so that bounds in
    // the window are editor units.
    struct Response
    {
        // Sets the size before showing the window, then flushes the starting parameter values and
        // clears the history, so that the first undo in a test belongs to an edit of that test.
        explicit Response (int faceHeight = 585)
        {
            window.setBounds (0, 0, 1134, faceHeight);
            window.setVisible (true);
            host.parameters.copyState();
            host.undoManager.clearUndoHistory();
        }

        // Converts the component's own rectangle into window coordinates through any parents in
        // between, which getBounds, being relative to the direct parent, would not do.
        juce::Rectangle<int> inEditor (juce::Component& c) { return window.getLocalArea (&c, c.getLocalBounds()); }
        void expandTemperament()
        {
            // The row is expanded before its callback runs, so whatever the callback lays out or
            // measures already finds the expanded state.
            window.temperamentRow.setExpanded (true);
            window.temperamentRow.onExpandToggled (&window.temperamentRow);
        }
        // A click on a stepper's left (−1) or right (+1) third.
        static void stepBy (ChoiceStepper& stepper, int direction)
        {
            // Clicks two pixels in from one end at mid height: direction −1 gives x = 2, +1 gives
            // x = width − 2.
            const auto w = static_cast<float> (stepper.getWidth());
            ComponentProbes::click (stepper, direction < 0 ? 2.0f : w - 2.0f, stepper.getHeight() * 0.5f);
        }

        // Host and manager stand before the window because members are built in this order and
        // destroyed in reverse: the window is made from both and goes first.
        TestSupport::ParameterHost host;
        MicrotuningManager tuning;
        ResponseWindow window { host.parameters, tuning };
    };

    // A small scale the tuning manager holds, as a restored state leaves it: temperament 5 and the
    // file's path stored, then applied.
    juce::File holdScala (MicrotuningManager& tuning)
    {
        const auto file = TestSupport::freshFolder ("response-scala").getChildFile ("fifth.scl");
        // A Scala file holds a description, a note count and then the pitches. This one has two
        // notes, a fifth and the octave, and its description "Fifth only" is the scale name the
        // tests look for later. The null line ending leaves the \n characters as they are.
        EXPECT_TRUE (file.replaceWithText ("! fifth.scl\nFifth only\n2\n3/2\n2/1\n", false, false, nullptr));
        juce::ValueTree state ("Parameters"), element ("Microtuning");
        element.setProperty ("scalaPath", file.getFullPathName(), nullptr);
        element.setProperty ("scale", MicrotuningManager::scala, nullptr);
        state.appendChild (element, nullptr);
        tuning.loadState (state);
        // Selected after loading, because the file's path has to be known before its scale can be
        // applied.
        tuning.setTemperament (MicrotuningManager::scala);
        return file;
    }
}

TEST (ResponseWindowLayout, TheCurveBlockAndTheVoiceRowsAtFaceHeight585)
{
    Response r;
    auto& w = r.window;
    // Panel coordinates: the card's content area is (28, 58, 608, 401).
    EXPECT_EQ (Access::envelopeLabel (w), juce::Rectangle<int> (28, 58, 292, 20));
    // The two columns and their gap fill the width of 608: 292 + 24 + 292. The second one
    // therefore starts at 28 + 292 + 24 = 344.
    EXPECT_EQ (Access::velocityLabel (w), juce::Rectangle<int> (344, 58, 292, 20));
    // The frame is a box of 292 × 140 at (28, 82), drawn in by half a unit on each side. That
    // gives 28.5, 82.5 and a size of 291 × 139. The box starts 4 below the label, which ends at 58
    // + 20 = 78.
    EXPECT_EQ (Access::envelopeFrame (w), juce::Rectangle<float> (28.5f, 82.5f, 291.0f, 139.0f));
    EXPECT_EQ (Access::velocityFrame (w), juce::Rectangle<float> (344.5f, 82.5f, 291.0f, 139.0f));
    EXPECT_EQ (Access::voiceHeading (w), juce::Rectangle<int> (28, 256, 608, 20));

    // Editor units.
    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    // The panel lies at (235, 68) in the editor, so the envelope's panel position (28, 82) becomes
    // (263, 150). The rows begin at 344, right under the heading at 324 + 20, and follow one
    // another in steps of 28.
    const Case cases[] = {
        { &w.envelopeEditor, { 263, 150, 292, 158 } },
        { &w.velocityEditor, { 579, 150, 292, 158 } },
        { &w.releaseRow, { 263, 344, 608, 28 } },
        { &w.colourRow, { 263, 372, 608, 28 } },
        { &w.tuneRow, { 263, 400, 608, 28 } },
        { &w.stretchRow, { 263, 428, 608, 28 } },
        { &w.temperamentRow, { 263, 456, 608, 28 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (r.inEditor (*c.component), c.bounds) << c.component->getName();
    // The last row ends at 456 + 28 = 484 in the editor, which is 416 in the panel. Less the
    // content's top of 58, that leaves 358.
    EXPECT_EQ (w.contentHeight (608), 358);

    // Named zones for scripts, in editor units.
    const auto areaOf = [&w] (const juce::String& name) {
        // Returns the first area of that name. An unknown name yields an empty rectangle at the
        // origin, so a missing zone fails the comparison below instead of stopping the test.
        for (const auto& area : w.hitAreas())
            if (area.name == name)
                return area.bounds;
        return juce::Rectangle<int>();
    };
    EXPECT_EQ (areaOf ("voice"), juce::Rectangle<int> (263, 324, 608, 20));
    // The handle's position is relative to its curve editor, so the editor's own place in the
    // window is added before the two are compared.
    const auto decayEnd = w.envelopeEditor.handlePosition (EnvelopeCurveEditor::decayEnd) + r.inEditor (w.envelopeEditor).getPosition().toFloat();
    // Hit areas have whole-number bounds while the handle lies at a fractional position, so the
    // centres may differ by less than one unit.
    EXPECT_LT (areaOf ("envelope.decayEnd").toFloat().getCentre().getDistanceFrom (decayEnd), 1.0f);
    EXPECT_TRUE (r.inEditor (w.velocityEditor).contains (areaOf ("velocity.handle").getCentre()));

    // Only the temperament row folds out: 34 more, the frames stay 139 high.
    r.expandTemperament();
    EXPECT_EQ (w.contentHeight (608), 392);
    // The row grows from 28 to 62 and keeps its top edge, since the extra 34 open below it.
    EXPECT_EQ (r.inEditor (w.temperamentRow), juce::Rectangle<int> (263, 456, 608, 62));
    EXPECT_TRUE (w.rootStepper().isVisible());
    EXPECT_FLOAT_EQ (Access::envelopeFrame (w).getHeight(), 139.0f);
    for (auto* row : { &w.releaseRow, &w.colourRow, &w.tuneRow, &w.stretchRow })
        EXPECT_TRUE (row->details.empty()) << row->getName();
}

TEST (ResponseWindowBindings, EveryRowDrivesWhatItIsBoundTo)
{
    Response r;
    auto& w = r.window;
    auto& host = r.host;

    // One slider row and what is expected of it. A row with a dot but no switch, such as stretch
    // tuning, is still checked through its level: a click on the dot has to bring that down.
    struct SliderRow
    {
        ModuleRow* row;
        const char* id;
        const char* onId; // the switch the dot toggles; null where it mutes or is absent
        bool dot;
        const char* tooltip;
    };
    const SliderRow sliders[] = {
        { &w.releaseRow, ParameterIDs::damperNoise, ParameterIDs::damperNoiseOn, true, "the note letting go" },
        { &w.colourRow, ParameterIDs::color, nullptr, false, "how the tone darkens" },
        { &w.tuneRow, ParameterIDs::detune, nullptr, false, "global tuning" },
        { &w.stretchRow, ParameterIDs::stretchTuning, nullptr, true, "stretch tuning" },
    };
    for (const auto& s : sliders)
    {
        auto& slider = *s.row->mainSlider;
        auto* parameter = host.parameters.getParameter (s.id);
        // Stops the test here if the parameter is unknown, since the pointer is used right below.
        ASSERT_NE (parameter, nullptr) << s.id;
        EXPECT_EQ (slider.showsDot, s.dot) << s.id;
        EXPECT_TRUE (s.row->getTooltip().startsWith (s.tooltip)) << s.id;
        EXPECT_EQ (slider.getTooltip(), s.row->getTooltip()) << s.id;

        // A drag along the bar moves the parameter.
        parameter->setValueNotifyingHost (0.25f);
        // The bar starts at 0.25 and is pressed at nine tenths of its width, so a value above 0.5
        // afterwards can only come from the mouse.
        const auto y = slider.getHeight() * 0.5f;
        const auto x = slider.getWidth() * 0.9f;
        slider.mouseDown (TestSupport::mouseEvent (slider, { x, y }, left));
        slider.mouseDrag (TestSupport::mouseEvent (slider, { x + 20.0f, y }, left));
        slider.mouseUp (TestSupport::mouseEvent (slider, { x + 20.0f, y }, left));
        EXPECT_GT (parameter->getValue(), 0.5f) << s.id;

        // The dot's end: the switch toggles, the level mutes, or (no dot) the bar is set there.
        const auto levelBefore = parameter->getValue();
        // Level and switch are both read before the click, because a switch row has to change the
        // switch and leave the level as it was.
        const auto onBefore = s.onId != nullptr ? host.value (s.onId) : 0.0f;
        slider.mouseDown (TestSupport::mouseEvent (slider, { 2.0f, y }, left));
        slider.mouseUp (TestSupport::mouseEvent (slider, { 2.0f, y }, left));
        if (s.onId != nullptr)
        {
            EXPECT_NE (host.value (s.onId), onBefore) << s.id;
            EXPECT_FLOAT_EQ (parameter->getValue(), levelBefore) << s.id;
        }
        else
        {
            // Muting and setting the bar at its left end both bring the normalised value close to
            // 0, so one check serves rows with and without a dot.
            EXPECT_LT (parameter->getValue(), 0.1f) << s.id;
        }
    }

    // The tune bar grows from the middle, where "detune" is 0.
    EXPECT_TRUE (w.tuneRow.mainSlider->bipolar);
    // The centre is a place on the bar from 0 to 1, so the parameter's 0 has to be converted
    // through its range first.
    EXPECT_FLOAT_EQ (w.tuneRow.mainSlider->bipolarCentre, host.parameters.getParameter (ParameterIDs::detune)->convertTo0to1 (0.0f));
    EXPECT_FALSE (w.colourRow.mainSlider->bipolar);
    EXPECT_FALSE (w.stretchRow.showRule);
    EXPECT_TRUE (w.temperamentRow.showRule);

    // Row 5: the temperament and, in its details, the root, both on the tuning manager.
    auto& temperament = *w.temperamentRow.mainStepper;
    auto& root = w.rootStepper();
    ASSERT_EQ (w.temperamentRow.details.size(), 1u);
    EXPECT_EQ (w.temperamentRow.detailCaption, "root");
    EXPECT_EQ (temperament.shownText(), "equal");
    EXPECT_EQ (root.shownText(), "c");
    EXPECT_TRUE (w.temperamentRow.getTooltip().startsWith ("temperament: how the twelve notes"));
    EXPECT_EQ (root.getTooltip(), w.temperamentRow.getTooltip());

    r.expandTemperament();
    // Just intonation is the entry after equal temperament. The click has to reach the manager at
    // once, without a refresh in between.
    Response::stepBy (temperament, +1);
    EXPECT_EQ (r.tuning.getTemperament(), MicrotuningManager::justIntonation);
    // The root starts at c, which is 0, so one step back wraps round to 11, which is b.
    Response::stepBy (root, -1);
    EXPECT_EQ (r.tuning.getRootNote(), 11);
    EXPECT_EQ (root.shownText(), "b");
    // The root re-applies just intonation on b: b's own pitch class is in tune, c# is the 9/8 above.
    EXPECT_NEAR (r.tuning.getCentsOffset (71), 0.0f, 1.0e-3f);
    // Note 61 is pitch class 1, two semitones above b at 11 once wrapped round. A 9/8 is about
    // 203.91 cents where equal temperament has 200, so the offset is about 3.91 cents.
    EXPECT_NEAR (r.tuning.getCentsOffset (61), 1200.0f * std::log2 (9.0f / 8.0f) - 200.0f, 1.0e-2f);
}

TEST (ResponseWindowSteppers, ATuningChangeMadeElsewhereShowsWithinOneRefreshAndNothingElseRepaints)
{
    Response r;
    auto& w = r.window;
    r.expandTemperament();
    auto& temperament = *w.temperamentRow.mainStepper;
    auto& root = w.rootStepper();

    {
        // Steppers that already show the manager's values must not repaint, or a regular refresh
        // would redraw the window for nothing.
        ComponentProbes::ScopedRepaintRecords records (w);
        w.refreshSteppers();
        EXPECT_TRUE (records.repainted().isEmpty()) << records.repainted().joinIntoString (", ");
    }

    // A restored state, a loaded moment: the manager changes without the window.
    r.tuning.setTemperament (MicrotuningManager::werckmeisterIII);
    r.tuning.setRootNote (3);
    const auto tableBefore = r.tuning.getCentsOffset (64);
    // The records start after the manager was changed and before the refresh, so they catch what
    // the refresh itself repaints.
    ComponentProbes::ScopedRepaintRecord temperamentRecord (temperament), rootRecord (root);
    EXPECT_EQ (temperament.shownText(), "equal");
    w.refreshSteppers();
    EXPECT_EQ (temperament.shownText(), "werckmeister iii");
    EXPECT_EQ (root.shownText(), "eb");
    EXPECT_TRUE (temperamentRecord.repainted());
    EXPECT_TRUE (rootRecord.repainted());
    EXPECT_FLOAT_EQ (r.tuning.getCentsOffset (64), tableBefore); // showing never sets

    // Cleared so that the second refresh is judged alone. With nothing new to show, it has to
    // leave both steppers unpainted.
    temperamentRecord.clear();
    rootRecord.clear();
    w.refreshSteppers();
    EXPECT_FALSE (temperamentRecord.repainted());
    EXPECT_FALSE (rootRecord.repainted());
}

// A Scala tuning restored from a state used to show as "meantone", and one step lost it for good.
TEST (ResponseWindowSteppers, AScalaTuningShowsAsItselfAndCanBeSteppedBackOnto)
{
    struct Case
    {
        const char* name;
        bool scalaHeld;
        int startsAt; // the tuning manager's temperament before the step
        int direction;
        int expected;
    };
    // The choices form a ring. With a file held it runs meantone, scala, equal; without one the
    // scala entry is skipped and meantone and equal are neighbours. Both directions are tried
    // across that gap.
    const Case cases[] = {
        { "forward from the scala file", true, MicrotuningManager::scala, +1, MicrotuningManager::equalTemperament },
        { "back from the scala file", true, MicrotuningManager::scala, -1, MicrotuningManager::quarterCommaMeantone },
        { "back from equal onto the file", true, MicrotuningManager::equalTemperament, -1, MicrotuningManager::scala },
        { "forward from meantone onto the file", true, MicrotuningManager::quarterCommaMeantone, +1, MicrotuningManager::scala },
        { "back from equal, no file", false, MicrotuningManager::equalTemperament, -1, MicrotuningManager::quarterCommaMeantone },
        { "forward from meantone, no file", false, MicrotuningManager::quarterCommaMeantone, +1, MicrotuningManager::equalTemperament },
    };
    for (const auto& c : cases)
    {
        Response r;
        if (c.scalaHeld)
            holdScala (r.tuning);
        // Loading the file leaves scala selected, so the starting temperament has to be set
        // afterwards. Cases that start from equal or meantone depend on this order.
        r.tuning.setTemperament (c.startsAt);
        auto& stepper = *r.window.temperamentRow.mainStepper;
        // The stepper has not seen the change yet. A step taken before this refresh would start
        // from its old index.
        r.window.refreshSteppers();
        EXPECT_EQ (stepper.index, c.startsAt) << c.name;
        if (c.startsAt == MicrotuningManager::scala)
        {
            EXPECT_EQ (stepper.shownText(), "scala file") << c.name;
        }

        Response::stepBy (stepper, c.direction);
        EXPECT_EQ (r.tuning.getTemperament(), c.expected) << c.name;
        EXPECT_EQ (stepper.index, c.expected) << c.name;
        if (c.expected == MicrotuningManager::scala)
        {
            // The file's tuning is back, not equal temperament.
            EXPECT_EQ (r.tuning.getScaleName(), "Fifth only") << c.name;
            // Counts the notes of one octave that lie more than half a cent off equal temperament.
            // Equal temperament would give 0, so one such note is enough to show that the file's
            // scale is in force.
            auto detuned = 0;
            for (int note = 60; note < 72; ++note)
                detuned += std::abs (r.tuning.getCentsOffset (note)) > 0.5f ? 1 : 0;
            EXPECT_GT (detuned, 0) << c.name;
        }
    }

    // The root stepper re-applies the Scala tuning on its new root.
    Response r;
    holdScala (r.tuning);
    r.window.refreshSteppers();
    r.expandTemperament();
    // One step from c gives root 1. The temperament and the scale name must survive it, since
    // changing the root must not drop the file.
    Response::stepBy (r.window.rootStepper(), +1);
    EXPECT_EQ (r.tuning.getRootNote(), 1);
    EXPECT_EQ (r.tuning.getTemperament(), MicrotuningManager::scala);
    EXPECT_EQ (r.tuning.getScaleName(), "Fifth only");
}

// A fader change and then a curve edit are two undo steps: one undo takes back the curve alone.
TEST (ResponseWindowUndo, ACurveEditIsItsOwnStepAfterAFaderChange)
{
    Response r;
    auto& host = r.host;
    auto& w = r.window;
    auto& fader = *w.colourRow.mainSlider;
    const auto colourBefore = host.value (ParameterIDs::color);
    const auto releaseBefore = host.value (ParameterIDs::release);

    const auto y = fader.getHeight() * 0.5f;
    fader.mouseDown (TestSupport::mouseEvent (fader, { fader.getWidth() * 0.3f, y }, left));
    fader.mouseUp (TestSupport::mouseEvent (fader, { fader.getWidth() * 0.3f, y }, left));
    host.parameters.copyState(); // the tree's timer flushes between edits
    const auto colourAfter = host.value (ParameterIDs::color);
    // If the click had not moved the colour, the last undo check would pass without proving
    // anything.
    ASSERT_NE (colourAfter, colourBefore);

    auto& envelope = w.envelopeEditor;
    // The handle moves along with the drag, so its position is read once and the later mouse
    // positions are measured from there.
    const auto from = envelope.handlePosition (EnvelopeCurveEditor::releaseEnd);
    envelope.mouseDown (TestSupport::mouseEvent (envelope, from, left));
    envelope.mouseDrag (TestSupport::mouseEvent (envelope, from + juce::Point<float> (30.0f, 0.0f), left));
    host.parameters.copyState(); // and during a drag
    // Continues the same gesture after the flush in mid-drag. One undo must still take back both
    // parts, to the value before the mouse went down.
    envelope.mouseDrag (TestSupport::mouseEvent (envelope, from + juce::Point<float> (40.0f, 0.0f), left));
    envelope.mouseUp (TestSupport::mouseEvent (envelope, from + juce::Point<float> (40.0f, 0.0f), left));
    host.parameters.copyState();
    ASSERT_GT (host.value (ParameterIDs::release), releaseBefore);

    // The newest step is the curve edit, so the release time goes back while the colour keeps its
    // clicked value until the second undo.
    host.undoManager.undo();
    EXPECT_FLOAT_EQ (host.value (ParameterIDs::release), releaseBefore);
    EXPECT_FLOAT_EQ (host.value (ParameterIDs::color), colourAfter);
    host.undoManager.undo();
    EXPECT_FLOAT_EQ (host.value (ParameterIDs::color), colourBefore);
}
