/*
 * Builds the composites sheet of the gallery: real interface components, each put into one fixed
 * state and paired with a name, a size, a description and a drawing callback. sheet() creates the
 * components inside Parts, sets their bounds and state, and then records the cells. The callbacks
 * paint later and refer to those components, so the CompositeCells object must outlive the use of
 * the sheet it returned. Fades are moved to their wanted point by hand, since a still picture
 * cannot wait for them.
 */
#include "CompositeCells.h"

#include "ParameterTreeHost.h"

#include "core/ParameterTable.h"
#include "ui/foundation/ChoiceStepper.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/ModuleRow.h"
#include "ui/foundation/StatusBar.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/VelmoKeyboardComponent.h"

#include <deque>

namespace
{
    const juce::StringArray temperaments { "Equal", "Werckmeister III", "Just", "Pythagorean" };
    const juce::StringArray noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // The gallery's fading key is drawn halfway through its fade on this clock.
    juce::uint32 galleryNow = 1000;
    // A plain function, as its address is handed to setFoundationClock. It reads galleryNow at
    // each call, so raising that variable moves time on.
    juce::uint32 galleryClock() { return galleryNow; }

    // Draws the component with its children, without a window; false keeps the component's own
    // alpha in effect.
    void paintComponent (juce::Graphics& g, juce::Component& c)
    {
        c.paintEntireComponent (g, false);
    }
}

// Owns everything the cells draw. The deques matter: emplace_back leaves references to earlier
// elements valid, and the callbacks hold such references. Members are destroyed in reverse order,
// so the parameter host and the look outlive the components declared after them.
struct CompositeCells::Parts
{
    ParameterTreeHost host { ParameterTable::createLayout() };
    juce::AudioProcessorValueTreeState& parameters = host.parameters;
    TollvaneLookAndFeel look;

    std::deque<ChoiceStepper> steppers;
    std::deque<ModuleRow> rows;
    std::deque<StatusBar> bars;
    // Declared before the keyboards, so each state is destroyed after the keyboard built on it.
    std::deque<juce::MidiKeyboardState> keyStates;
    std::deque<VelmoKeyboardComponent> keyboards;
    struct DialogScene
    {
        juce::Component editor, host, owner;
        HouseDialog* dialog = nullptr; // a dialog deletes itself only once dismissed
    };
    std::deque<DialogScene> dialogs;

    // Runs before any member is destroyed: the dialogs, never dismissed here, are deleted while
    // their parents still exist, and the editors let go of the look while it is still alive.
    // Deleting a null dialog does nothing.
    ~Parts()
    {
        for (auto& d : dialogs)
        {
            delete d.dialog;
            d.editor.setLookAndFeel (nullptr);
        }
    }

    ChoiceStepper& addStepper (ChoiceStepper& s)
    {
        s.setBounds (0, 0, 150, 26);
        return s;
    }

    // Adds the state and its keyboard together, so right after this call keyStates.back() belongs
    // to the new keyboard. sheet() relies on that to press keys.
    VelmoKeyboardComponent& addKeyboard()
    {
        auto& keyboard = keyboards.emplace_back (keyStates.emplace_back());
        keyboard.setBounds (0, 0, keyboardWidth, keyboardHeight);
        keyboard.useEditorSettings();
        keyboard.setVisible (true);
        return keyboard;
    }

    // Nests owner in host in editor before launching, and the look set on the editor reaches the
    // children through that chain. The result is null when no dialog is found.
    HouseDialog* addDialog (int w, int h, HouseDialog::Spec spec)
    {
        auto& scene = dialogs.emplace_back();
        scene.editor.setLookAndFeel (&look);
        scene.editor.setBounds (0, 0, w, h);
        scene.host.setBounds (0, 0, w, h);
        scene.editor.addAndMakeVisible (scene.host);
        scene.host.addAndMakeVisible (scene.owner);
        HouseDialog::launch (&scene.owner, std::move (spec), [] (juce::String) {});
        // The launch result is not used, so the dialog is looked up as the host's last child, the
        // frontmost one. The cast gives null if that child is something else, such as the owner.
        scene.dialog = dynamic_cast<HouseDialog*> (scene.host.getChildComponent (scene.host.getNumChildComponents() - 1));
        return scene.dialog;
    }
};

CompositeCells::CompositeCells() : parts (std::make_unique<Parts>()) {}
// Defined here, where Parts is complete, because unique_ptr needs the full type to delete it.
CompositeCells::~CompositeCells() = default;

GallerySheet CompositeCells::sheet()
{
    GallerySheet sheet { "composites.png", {} };
    auto& cells = sheet.cells;
    auto& p = *parts;
    // Width and height are read now, so bounds must be set before this call. Painting happens
    // later and shows the state the component has by then, which is why each variant gets a
    // component of its own.
    const auto add = [&] (juce::String name, juce::Component& c, juce::String shows) {
        cells.push_back ({ name, c.getWidth(), c.getHeight(), shows, [&c] (juce::Graphics& g) { paintComponent (g, c); } });
    };

    // Steppers.
    add ("stepper.param", p.addStepper (p.steppers.emplace_back (p.parameters, "lidPosition")), "a stepper on the lid parameter");
    add ("stepper.list", p.addStepper (p.steppers.emplace_back (
                             temperaments, [] { return 1; }, nullptr)),
         "a list stepper over the temperaments");
    for (auto side : { -1, 1 })
    {
        auto& s = p.addStepper (p.steppers.emplace_back (
            temperaments, [] { return 0; }, nullptr));
        // The side and its glow are set by hand in place of a pointer; snapTo skips the fade, so
        // the arrow is drawn fully lit.
        s.hoverSide = side;
        (side < 0 ? s.leftGlow : s.rightGlow).snapTo (1.0f);
        add (side < 0 ? "stepper.hover-left" : "stepper.hover-right", s,
             juce::String ("a stepper with the pointer over its ") + (side < 0 ? "back" : "forward") + " arrow");
    }
    add ("stepper.empty", p.addStepper (p.steppers.emplace_back (juce::StringArray(), nullptr, nullptr)), "a stepper without choices");

    // Module rows.
    const auto reverbRow = [&] (int height, bool expand) -> ModuleRow& {
        auto& row = p.rows.emplace_back (p.parameters, ModuleRow::Kind::fillSlider, "reverbMix", "Reverb", "", "");
        row.addDetailSlider ("reverbSize", "size", false);
        row.addDetailSlider ("reverbDamping", "damping", false);
        row.setBounds (0, 0, 314, height);
        if (expand)
        {
            // The fade is snapped to its end after expanding, and resized() comes last so that the
            // layout is done with the finished fade.
            row.setExpanded (true);
            row.expandFade.snapTo (1.0f);
            row.resized();
        }
        return row;
    };
    add ("modulerow.collapsed", reverbRow (42, false), "a fill-slider row with two details, collapsed");
    add ("modulerow.expanded", reverbRow (76, true), "the same row expanded: details shown, chevron down");
    {
        auto& row = p.rows.emplace_back (
            p.parameters, "Temperament", temperaments, [] { return 1; }, nullptr);
        // Index 9 in noteNames is A. The row owns this stepper through its details list.
        row.details.push_back (std::make_unique<ChoiceStepper> (
            noteNames, [] { return 9; }, nullptr));
        // Adds the stepper without making it visible; showing it is left to the row.
        row.addChildComponent (*row.details.back());
        row.detailCaption = "root";
        row.setBounds (0, 0, 314, 76);
        row.setExpanded (true);
        row.expandFade.snapTo (1.0f);
        row.resized();
        add ("modulerow.expanded-caption", row, "a list row expanded, its root stepper beside the caption \"root\"");
    }
    for (auto rule : { true, false })
    {
        auto& row = p.rows.emplace_back (p.parameters, ModuleRow::Kind::choiceStepper, "noiseType", "Noise", "", "");
        row.setBounds (0, 0, 314, 28);
        row.makeCompact();
        row.showRule = rule;
        add (rule ? "modulerow.compact-stepper" : "modulerow.compact-norule", row,
             rule ? "a compact stepper row: dim label, dot, ink rule" : "a compact stepper row without its rule");
    }

    // Dialogs.
    const auto dialog = [&] (juce::String name, int w, int h, HouseDialog::Spec spec, juce::String shows) {
        // A dialog that was not found gets no cell, instead of a null being dereferenced.
        if (auto* d = p.addDialog (w, h, std::move (spec)))
            add (name, *d, shows);
    };
    dialog ("dialog.field", 600, 400, { "save moment", "a name for this moment", "save", "cancel", true, "my moment" },
            "the save dialog with its field, over a 600 x 400 host");
    // The empty cancel text and the false leave out the cancel button and the field.
    dialog ("dialog.nofield", 600, 400, { "delete moment?", "this moment will be gone for good", "delete", {}, false, {} },
            "a confirmation without field or cancel button");
    dialog ("dialog.small", 300, 200, { "save moment", "a name for this moment", "save", "cancel", true, "my moment" },
            "the save dialog in a 300 x 200 host: the card shrinks");

    // Status bars.
    const auto bar = [&] (juce::String name, auto&& set, juce::String shows, int width = 978) {
        // Each bar is new, so whatever the setter does not touch keeps its default.
        auto& b = p.bars.emplace_back();
        b.setBounds (0, 0, width, 30);
        set (b);
        add ("statusbar." + name, b, shows);
    };
    bar (
        "levels-0.5-1.0", [] (StatusBar& b) { b.levelLeft = 0.5f; b.levelRight = 1.0f; }, "meters at 0.5 (gold) and 1.0 (red)");
    bar (
        "level-0", [] (StatusBar&) {}, "silent: the meter tracks alone");
    struct Load
    {
        float load;
        const char* name;
        const char* shows;
    };
    // Loads are fractions of one: 0.69 and 0.7 lie on either side of the change to amber, and 12
    // would be 1200 %, beyond the 999.0 % shown at most.
    for (const auto& l : { Load { 0.69f, "0.69", "faint ink" }, Load { 0.7f, "0.7", "amber" }, Load { 1.0f, "1.0", "red" },
                           Load { 12.0f, "12", "red, clamped to 999.0%" } })
        bar (
            juce::String ("load-") + l.name, [load = l.load] (StatusBar& b) { b.cpuLoad = load; },
            juce::String ("a load of ") + l.name + ": " + l.shows);
    bar (
        "mpe-on", [] (StatusBar& b) { b.mpeActive = true; }, "the mpe pill lit");
    bar (
        "mpe-off", [] (StatusBar& b) { b.mpeActive = false; }, "the mpe pill unlit");
    bar (
        "chord", [] (StatusBar& b) { b.chordText = "C major seventh"; }, "a held chord in place of the tuning");
    bar (
        "narrow", [] (StatusBar& b) { b.levelLeft = 0.5f; }, "200 wide: no room for the status text", 200);

    // Keyboards.
    add ("keyboard.rest", p.addKeyboard(), "the keyboard at rest, notes 21 to 108");
    {
        auto& k = p.addKeyboard();
        p.keyStates.back().noteOn (1, 60, 1.0f);
        add ("keyboard.c4-held", k, "middle C held: tinted, no dot");
    }
    {
        auto& k = p.addKeyboard();
        // The gallery clock goes in before the first paint, so that the whole press and release is
        // timed on it.
        setFoundationClock (&galleryClock);
        p.keyStates.back().noteOn (1, 60, 1.0f);
        p.keyStates.back().noteOn (1, 63, 1.0f);
        juce::Image scratch (juce::Image::ARGB, 1, 1, true);
        juce::Graphics sg (scratch);
        // Painted once with the keys held and once after release, so the keyboard meets both
        // states in order. The 1 x 1 image only serves to run paint(); its pixels are dropped.
        k.paint (sg);
        p.keyStates.back().noteOff (1, 60, 0.0f);
        p.keyStates.back().noteOff (1, 63, 0.0f);
        k.paint (sg);
        // Moves the clock from 1000 to 1400 on the first call, halfway through the fade. The timer
        // callback is then called by hand, and the timer stopped so that it cannot carry the fade
        // further.
        galleryNow += 400;
        k.decayTimer.timerCallback();
        k.decayTimer.stopTimer();
        setFoundationClock (nullptr);
        k.repaint();
        add ("keyboard.fading-0.5", k, "middle C and E flat halfway through their fade");
    }
    {
        auto& k = p.addKeyboard();
        // Added without the helper, because this cell draws more than the component itself.
        cells.push_back ({ "keyboard.hover", k.getWidth(), k.getHeight(), "the pointer over D4", [&k] (juce::Graphics& g) {
                              paintComponent (g, k);
                              // The framework marks the key under a real pointer; the gallery has none.
                              constexpr int hovered = 62;
                              k.drawWhiteNote (hovered, g, k.getRectangleForKey (hovered), false, true, {}, {});
                              // The white key just redrawn covers parts of its black neighbours,
                              // 61 and 63, so they are drawn again over it. The top line follows
                              // last, as the redrawn keys cover it too.
                              for (auto black : { hovered - 1, hovered + 1 })
                                  k.drawBlackNote (black, g, k.getRectangleForKey (black), false, false, {});
                              g.setColour (VelmoKeyboardComponent::topLineColour);
                              g.fillRect (k.getRectangleForKey (hovered).withHeight (VelmoKeyboardComponent::topLineHeight));
                          } });
    }
    return sheet;
}
