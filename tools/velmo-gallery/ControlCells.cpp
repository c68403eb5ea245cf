/*
 * Paints knobs and fill sliders, in one posed state after another, as the cells of "controls.png".
 * All the controls share one parameter tree and few of them are built, so each cell's draw
 * function resets the controls, poses them, paints one and resets again. That makes the cells
 * independent of their drawing order, as long as a pose touches only what reset() puts back. The
 * draw functions keep raw pointers into Parts, so the ControlCells object must outlive every sheet
 * it returns.
 */
#include "ControlCells.h"

#include "ParameterTreeHost.h"
#include "core/MidiLearnManager.h"
#include "core/ParameterTable.h"
#include "ui/foundation/FillSlider.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/RevealProgress.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The controls' inner states, which only the gallery and the tests set by hand.
struct KnobTestAccess
{
    // Each accessor hands out a reference to the live member, so a value written through it stays
    // until reset() overwrites it.
    static HoverAnimator& hover (KnobComponent& k) { return k.hover; }
    static HoverAnimator& press (KnobComponent& k) { return k.press; }
    static bool& dragging (KnobComponent& k) { return k.dragging; }
};

struct FillSliderTestAccess
{
    static HoverAnimator& hover (FillSlider& s) { return s.hover; }
    static bool& dragging (FillSlider& s) { return s.dragging; }
};

namespace
{
    constexpr int knobWidth = 100, knobHeight = 136;
    constexpr int faceWidth = 432, faceHeight = 72;
    constexpr int rowWidth = 300, rowHeight = 26;
    constexpr int knobRevealOrder = 38;
    // The reveal orders appear as numbers in the captions of the reveal cells below, so a change
    // here has to be carried over there.
    constexpr int sliderRevealOrder = 61;
    constexpr int learnedController = 74;

    // The instrument's parameter tree on its own.
    struct ParameterTree : ParameterTreeHost
    {
        ParameterTree() : ParameterTreeHost (ParameterTable::createLayout()) {}

        // A parameter's default value is already normalised to 0 to 1, so it goes to
        // setNormalised() without conversion. The id must exist in the layout, since the lookup
        // gives null for an unknown one.
        void setDefault (const juce::String& id) { setNormalised (id, parameters.getParameter (id)->getDefaultValue()); }
    };
}

struct ControlCells::Parts
{
    // The tree comes first because everything below is bound to it. Members are destroyed in
    // reverse order, so the controls and the MIDI manager are gone before the tree is.
    ParameterTree host;
    MidiLearnManager midiLearn { host.parameters };
    KnobComponent tone { host.parameters, "tone", "tone", {}, KnobComponent::noAccent };
    KnobComponent tune { host.parameters, "detune", "tune", {}, KnobComponent::noAccent };
    // A knob apart from `tone`, so that the open editor does not show up in the other tone cells.
    KnobComponent editing { host.parameters, "tone", "tone", {}, KnobComponent::noAccent }; // its editor stays open
    // `face` and `row` are bound to the same two parameters, so a value set for one also changes
    // the other until the next reset().
    FillSlider face { host.parameters, "reverbMix", "space", "reverbOn", "filterMode" };
    FillSlider bipolar { host.parameters, "detune", "tune", {}, {} };
    FillSlider row { host.parameters, "reverbMix", "space", "reverbOn", {} };

    Parts()
    {
        for (auto* k : { &tone, &tune, &editing })
            k->setBounds (0, 0, knobWidth, knobHeight);
        // With the origin at 0.5, a value of 0.25 lies left of the arc's start and 0.75 right of
        // it.
        tune.bipolar = true;
        tune.bipolarOrigin = 0.5f;
        tone.revealOrder = knobRevealOrder;

        for (auto* s : { &face, &bipolar })
        {
            s->revealOrder = sliderRevealOrder;
            s->setBounds (0, 0, faceWidth, faceHeight);
        }
        bipolar.bipolar = true;
        bipolar.showsDot = false;
        // setBounds() above laid the slider out before these two flags were set, so the layout is
        // run again by hand. `row` gets its style before its bounds and needs no second pass.
        bipolar.resized();
        row.rowStyle = true;
        row.setBounds (0, 0, rowWidth, rowHeight);

        // Makes a real mapping by the normal route: learning is armed for "tone" first, then a
        // controller message arrives for it to catch. In the other order the message would find
        // nothing waiting. The manager's timer is stopped afterwards, so its callback does not run
        // while cells are drawn.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, 64), 0);
        midiLearn.startLearning ("tone");
        midiLearn.handleIncomingMidi (midi);
        midiLearn.stopTimer();
    }

    // Puts every control back at rest, the parameters at their defaults.
    void reset()
    {
        // These five ids are all the parameters the controls above are bound to. A control bound
        // to a further parameter needs its id here, or its value would carry over into later
        // cells.
        for (auto* id : { "tone", "detune", "reverbMix", "reverbOn", "filterMode" })
            host.setDefault (id);
        // `editing` is left out on purpose: its parameter goes back to the default, but the knob
        // itself is not touched.
        for (auto* k : { &tone, &tune })
        {
            KnobTestAccess::hover (*k).snapTo (0.0f);
            KnobTestAccess::press (*k).snapTo (0.0f);
            KnobTestAccess::dragging (*k) = false;
            k->setInactive (false);
            k->midiLearn = nullptr;
        }
        for (auto* s : { &face, &bipolar, &row })
        {
            FillSliderTestAccess::hover (*s).snapTo (0.0f);
            FillSliderTestAccess::dragging (*s) = false;
        }
    }

    static void paint (juce::Graphics& g, juce::Component& c)
    {
        // Paints the component with its children into the given context, so no window is needed.
        c.paintEntireComponent (g, false);
    }

    // Without a knob the cell draws `tone`. The set-up function is copied into the cell and runs
    // at each draw, not when the sheet is built.
    GalleryCell knobCell (const juce::String& state, const juce::String& shows, std::function<void()> setUp,
                          KnobComponent* knob = nullptr, float reveal = 1.0f)
    {
        auto* k = knob != nullptr ? knob : &tone;
        return { "knob." + state, knobWidth, knobHeight, shows, [this, k, setUp, reveal] (juce::Graphics& g) {
                    reset();
                    setUp();
                    // The progress must be published before painting and stays published until the
                    // draw function returns.
                    RevealProgress::ScopedPublisher scoped (reveal);
                    paint (g, *k);
                    reset();
                } };
    }

    GalleryCell sliderCell (const juce::String& name, int w, int h, const juce::String& shows, FillSlider& slider,
                            std::function<void()> setUp, float reveal = 1.0f)
    {
        // The slider is captured by reference, which holds because the sliders passed in are
        // members of Parts.
        return { name, w, h, shows, [this, &slider, setUp, reveal] (juce::Graphics& g) {
                    reset();
                    setUp();
                    RevealProgress::ScopedPublisher scoped (reveal);
                    paint (g, slider);
                    reset();
                } };
    }

    GallerySheet sheet()
    {
        GallerySheet s { "controls.png", {} };
        auto& cells = s.cells;
        // Cells at rest pass this instead of an empty std::function, which would throw when the
        // draw function calls it.
        const auto none = [] {};

        cells.push_back (knobCell ("idle", "the tone knob at its default", none));
        cells.push_back (knobCell ("hover", "the tone knob under the pointer", [this] { KnobTestAccess::hover (tone).snapTo (1.0f); }));
        cells.push_back (knobCell ("pressed", "the tone knob pressed: glow and pointer", [this] {
            KnobTestAccess::hover (tone).snapTo (1.0f);
            KnobTestAccess::press (tone).snapTo (1.0f);
        }));
        cells.push_back (knobCell ("dragging", "the tone knob dragged: amber value", [this] {
            KnobTestAccess::hover (tone).snapTo (1.0f);
            KnobTestAccess::press (tone).snapTo (1.0f);
            KnobTestAccess::dragging (tone) = true;
        }));
        cells.push_back (knobCell ("inactive", "an inactive knob: faint ring, rest pointer, no value", [this] { tone.setInactive (true); }));
        // The null knob stands for `tone` and is written out only to reach the reveal argument
        // after it.
        cells.push_back (knobCell ("reveal-0.3", "reveal order 38 at progress 0.3: dial and label hidden, value shown", none, nullptr, 0.3f));
        cells.push_back (knobCell ("reveal-0.5", "reveal order 38 at progress 0.5: label at 0.44", none, nullptr, 0.5f));
        cells.push_back (knobCell ("learned", "controller 74 mapped: the label reads tone [cc74]", [this] { tone.midiLearn = &midiLearn; }));
        cells.push_back (knobCell (
            "bipolar-0.25", "the tune knob at 0.25: arc from the top to the left",
            [this] { host.setNormalised ("detune", 0.25f); }, &tune));
        cells.push_back (knobCell (
            "bipolar-0.75", "the tune knob at 0.75: arc from the top to the right",
            [this] { host.setNormalised ("detune", 0.75f); }, &tune));
        cells.push_back (knobCell (
            "editor", "the value editor open over the value", [this] {
                // A cell can be drawn more than once, for example at two scales. The editor
                // survives reset(), so only the first draw has to open it.
                if (! editing.isValueEditorOpen())
                    editing.openValueEditor();
            },
            &editing));

        // This local name hides the member slider, which is why the code below writes this->face.
        const auto face = [&] (const juce::String& state, const juce::String& shows, std::function<void()> setUp, float reveal = 1.0f) {
            cells.push_back (sliderCell ("fillslider.face." + state, faceWidth, faceHeight, shows, this->face, setUp, reveal));
        };
        for (const auto v : { 0.0f, 0.25f, 0.7f, 1.0f })
            face ("lit-" + juce::String (v), "a lit face slider at " + juce::String (v), [this, v] { host.setNormalised ("reverbMix", v); });
        // The value is set to 0.7 as well, so the cell shows a muted slider with a level and not
        // an empty one.
        face ("muted", "switched off: unlit box, dashed without art", [this] {
            host.setNormalised ("reverbMix", 0.7f);
            host.setNormalised ("reverbOn", 0.0f);
        });
        for (const auto v : { 0.5f, 1.0f })
            cells.push_back (sliderCell ("fillslider.face.bipolar-" + juce::String (v), faceWidth, faceHeight,
                                         "a bipolar slider at " + juce::String (v) + ", centre 0.5", bipolar,
                                         [this, v] { host.setNormalised ("detune", v); }));
        face ("dragging", "dragged at 0.7: stronger wash, amber value and dot", [this] {
            host.setNormalised ("reverbMix", 0.7f);
            FillSliderTestAccess::dragging (this->face) = true;
        });
        face ("hover", "under the pointer at 0.7: the value text is not split", [this] {
            host.setNormalised ("reverbMix", 0.7f);
            FillSliderTestAccess::hover (this->face).snapTo (1.0f);
        });
        for (int m = 0; m < 3; ++m)
            face ("mode-" + juce::String (m), "mode " + juce::String (m) + " selected, value 0.4", [this, m] {
                host.setNormalised ("reverbMix", 0.4f);
                // Spreads the three modes over the normalised range: 0, 0.5 and 1. The cast comes
                // before the division, since in integers 1 / 2 would give 0 and mode 1 would look
                // like mode 0.
                host.setNormalised ("filterMode", static_cast<float> (m) / 2.0f);
            });
        face (
            "reveal-0.3", "reveal order 61 at progress 0.3: only the value text", [this] { host.setNormalised ("reverbMix", 0.7f); }, 0.3f);

        const auto rowCell = [&] (const juce::String& state, const juce::String& shows, std::function<void()> setUp) {
            cells.push_back (sliderCell ("fillslider.row." + state, rowWidth, rowHeight, shows, row, setUp));
        };
        rowCell ("lit", "a row slider, on", [this] { host.setNormalised ("reverbMix", 0.35f); });
        rowCell ("unlit", "a row slider, off", [this] { host.setNormalised ("reverbOn", 0.0f); });
        rowCell ("dragging", "a row slider dragged", [this] {
            host.setNormalised ("reverbMix", 0.35f);
            FillSliderTestAccess::dragging (row) = true;
        });
        return s;
    }
};

ControlCells::ControlCells() : parts (std::make_unique<Parts>()) {}
// Defined here, where Parts is complete, because the unique_ptr has to be able to delete it.
ControlCells::~ControlCells() = default;

GallerySheet ControlCells::sheet()
{
    return parts->sheet();
}
