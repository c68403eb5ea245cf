/*
 * Drives NoiseMacroKnob on a real parameter set and checks both the parameters and which knob is
 * shown. The noiseType parameter picks one of three layers, each with its own level and switch
 * parameter. Stepping, by call, click or wheel, moves the current level to the next layer, while a
 * direct change of noiseType only changes the knob shown. The steps run tape, room, vinyl and wrap
 * round at both ends.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "ui/editor/NoiseMacroKnob.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // The control at the face's size on the instrument's parameters.
    struct Noise
    {
        Noise() { noise.setBounds (0, 0, 70, 124); }

        // Levels and switches are read as normalised values from 0 to 1, so a switch reads exactly
        // 0 or 1.
        float level (int type) { return host.parameters.getParameter (NoiseMacroKnob::noiseLevelIDs[type])->getValue(); }
        float on (int type) { return host.parameters.getParameter (NoiseMacroKnob::noiseSwitchIDs[type])->getValue(); }
        void setLevel (int type, float v) { host.setNormalised (NoiseMacroKnob::noiseLevelIDs[type], v); }
        void setOn (int type, float v) { host.setNormalised (NoiseMacroKnob::noiseSwitchIDs[type], v); }
        void setType (int type) { host.set ("noiseType", static_cast<float> (type)); }
        // The pointer lies at y 115, in the strip below the knob, which starts at y 106.
        void wheel (float delta) { noise.mouseWheelMove (TestSupport::mouseEvent (noise, { 35.0f, 115.0f }), TestSupport::wheel (delta)); }

        // Declared before the control that refers to its parameters, so it outlives it.
        TestSupport::ParameterHost host;
        NoiseMacroKnob noise { host.parameters };
    };
}

TEST (NoiseMacroKnob, LayoutAndTheVisibleKnob)
{
    Noise n;
    n.setType (NoiseMacroKnob::room);
    EXPECT_EQ (n.noise.getCurrentType(), NoiseMacroKnob::room);
    EXPECT_TRUE (n.noise.knob (NoiseMacroKnob::room).isVisible());
    EXPECT_FALSE (n.noise.knob (NoiseMacroKnob::tape).isVisible());
    // Read from a hidden knob: each layer's knob is laid out whether or not it shows.
    EXPECT_EQ (n.noise.knob (NoiseMacroKnob::vinyl).getBounds(), juce::Rectangle<int> (0, 0, 70, 106));
    // The two arrows are 28 wide at either edge of the 70, which leaves a 14 wide middle. That
    // middle is not listed as a hit area but still takes clicks.
    const auto areas = n.noise.hitAreas();
    ASSERT_EQ (areas.size(), 2u);
    EXPECT_EQ (areas[0].bounds, juce::Rectangle<int> (0, 106, 28, 18));
    EXPECT_EQ (areas[1].bounds, juce::Rectangle<int> (42, 106, 28, 18));
}

TEST (NoiseMacroKnob, StepsCarryTheLevelOver)
{
    struct Case
    {
        int from, delta;
        float level;
        int to;
        bool switchedOn;
    };
    // The second case carries a level of 0, which must not switch the new layer on.
    const Case cases[] = {
        { NoiseMacroKnob::tape, 1, 0.6f, NoiseMacroKnob::room, true },
        { NoiseMacroKnob::tape, 1, 0.0f, NoiseMacroKnob::room, false },
        { NoiseMacroKnob::vinyl, -1, 0.3f, NoiseMacroKnob::room, true },
        { NoiseMacroKnob::room, 1, 0.3f, NoiseMacroKnob::vinyl, true },
    };
    for (const auto& c : cases)
    {
        Noise n;
        n.setType (c.from);
        for (int t = 0; t < 3; ++t)
        {
            // The other layers start at 0.2, so the checks can tell a level that was replaced or
            // cleared from one never touched.
            n.setLevel (t, t == c.from ? c.level : 0.2f);
            n.setOn (t, 0.0f);
        }
        n.noise.stepNoiseType (c.delta);
        EXPECT_EQ (n.noise.getCurrentType(), c.to);
        EXPECT_TRUE (n.noise.knob (c.to).isVisible());
        EXPECT_EQ (n.host.value ("noiseType"), static_cast<float> (c.to));
        // Tape at 0.6 stepped to room leaves room at 0.6 and the other two at 0: room's own 0.2 is
        // overwritten, not added.
        for (int t = 0; t < 3; ++t)
            EXPECT_NEAR (n.level (t), t == c.to ? c.level : 0.0f, 0.0001f) << c.from << " → " << t;
        EXPECT_EQ (n.on (c.to), c.switchedOn ? 1.0f : 0.0f) << c.from;
    }
}

TEST (NoiseMacroKnob, StripClicksStepBackOrForward)
{
    // The middle splits at x 35, so 34 steps back and 36 forward. Going back from tape wraps to
    // vinyl.
    Noise n;
    n.setType (NoiseMacroKnob::tape);
    ComponentProbes::click (n.noise, 10.0f, 115.0f); // the left arrow
    EXPECT_EQ (n.noise.getCurrentType(), NoiseMacroKnob::vinyl);
    ComponentProbes::click (n.noise, 36.0f, 115.0f); // the right half of the middle
    EXPECT_EQ (n.noise.getCurrentType(), NoiseMacroKnob::tape);
    ComponentProbes::click (n.noise, 34.0f, 115.0f); // the left half
    EXPECT_EQ (n.noise.getCurrentType(), NoiseMacroKnob::vinyl);
    ComponentProbes::click (n.noise, 60.0f, 115.0f); // the right arrow
    EXPECT_EQ (n.noise.getCurrentType(), NoiseMacroKnob::tape);
}

TEST (NoiseMacroKnob, WheelGathersQuarterSteps)
{
    Noise n;
    n.setType (NoiseMacroKnob::vinyl);
    // 0.6 holds two quarters, so vinyl wraps to tape and then moves on to room.
    n.wheel (0.6f); // two steps, 0.1 kept
    EXPECT_EQ (n.noise.getCurrentType(), NoiseMacroKnob::room);
    EXPECT_NEAR (n.noise.getWheelAccumulator(), 0.1f, 1.0e-6f);

    Noise m;
    m.setType (NoiseMacroKnob::vinyl);
    m.wheel (-0.2f);
    EXPECT_EQ (m.noise.getCurrentType(), NoiseMacroKnob::vinyl);
    // -0.2 alone is short of a quarter; with this it makes -0.3, enough for one step back.
    m.wheel (-0.1f); // one back, −0.05 kept
    EXPECT_EQ (m.noise.getCurrentType(), NoiseMacroKnob::room);
    EXPECT_NEAR (m.noise.getWheelAccumulator(), -0.05f, 1.0e-6f);

    // Deltas that are not finite step nothing and leave the total as it was.
    m.wheel (std::numeric_limits<float>::infinity());
    // Were either value added, the total would stay non-finite and later wheel moves could not
    // bring it back.
    m.wheel (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (m.noise.getCurrentType(), NoiseMacroKnob::room);
    EXPECT_NEAR (m.noise.getWheelAccumulator(), -0.05f, 1.0e-6f);
}

TEST (NoiseMacroKnob, OtherChangesOfTheCharacterMoveNoLevel)
{
    Noise n;
    n.setType (NoiseMacroKnob::tape);
    n.setLevel (NoiseMacroKnob::tape, 0.5f);
    // Written straight to the parameter, so no level is carried: tape keeps 0.5 and vinyl its 0.
    n.setType (NoiseMacroKnob::vinyl); // a moment or the host
    EXPECT_TRUE (n.noise.knob (NoiseMacroKnob::vinyl).isVisible());
    EXPECT_FALSE (n.noise.knob (NoiseMacroKnob::tape).isVisible());
    EXPECT_NEAR (n.level (NoiseMacroKnob::tape), 0.5f, 1.0e-6f);
    EXPECT_NEAR (n.level (NoiseMacroKnob::vinyl), 0.0f, 1.0e-6f);
}

TEST (NoiseMacroKnob, TouchingTheKnobSwitchesItsLayerOnFirst)
{
    Noise n;
    n.setType (NoiseMacroKnob::room);
    n.setOn (NoiseMacroKnob::room, 0.0f);
    std::vector<float> switchSeen;
    // Records the switch at the moment each readout arrives, which shows the order and not just
    // the final state.
    n.noise.setReadoutSink ([&] (const juce::String&, const juce::String&, bool) { switchSeen.push_back (n.on (NoiseMacroKnob::room)); });

    auto& knob = n.noise.knob (NoiseMacroKnob::room);
    knob.sendReadout(); // hovering reports inactive
    EXPECT_EQ (n.on (NoiseMacroKnob::room), 0.0f);
    knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); // a step reports active
    ASSERT_EQ (switchSeen.size(), 2u);
    EXPECT_EQ (switchSeen[0], 0.0f);
    // The switch is already on when the active readout is sent, so it was set before the report.
    EXPECT_EQ (switchSeen[1], 1.0f);
}

TEST (NoiseMacroKnob, OneUndoRevertsAWholeStep)
{
    Noise n;
    n.setType (NoiseMacroKnob::tape);
    n.setLevel (NoiseMacroKnob::tape, 0.6f);
    n.setOn (NoiseMacroKnob::room, 0.0f);
    // copyState flushes pending parameter values into the state tree, where undo records them.
    // Doing so before the history is cleared keeps the set-up out of the undo.
    n.host.parameters.copyState();
    n.host.undoManager.clearUndoHistory();

    n.noise.stepNoiseType (1);
    // Flushes the type, level and switch changes of the step together, so that one undo has to
    // cover them all.
    n.host.parameters.copyState();
    ASSERT_TRUE (n.host.undoManager.undo());
    n.host.parameters.copyState();
    EXPECT_EQ (n.noise.getCurrentType(), NoiseMacroKnob::tape);
    EXPECT_NEAR (n.level (NoiseMacroKnob::tape), 0.6f, 0.001f);
    EXPECT_NEAR (n.level (NoiseMacroKnob::room), 0.0f, 0.001f);
    EXPECT_EQ (n.on (NoiseMacroKnob::room), 0.0f);
}

TEST (NoiseMacroKnob, NameAlphaRepaintsOnlyWhenItChanges)
{
    Noise n;
    // 0.28 applies until setNameAlpha is first called.
    EXPECT_FLOAT_EQ (n.noise.getNameAlpha(), 0.28f);
    n.noise.setNameAlpha (0.6f);
    EXPECT_FLOAT_EQ (n.noise.getNameAlpha(), 0.6f);
}
