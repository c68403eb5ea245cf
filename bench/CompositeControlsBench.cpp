// What the composite controls cost to paint at 1x on one core: the status bar (unbuffered), the
// keyboard's full 88 keys, an expanded module row with its children and the dialog over its host.

#include "ParameterTreeHost.h"

#include "core/ParameterTable.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/ModuleRow.h"
#include "ui/foundation/StatusBar.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/VelmoKeyboardComponent.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::Image canvas (const juce::Component& c)
    {
        // A software image keeps the drawing on the CPU, which is what is measured. It has the
        // component's exact size, so nothing is clipped away.
        return juce::Image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    }

    // Paints the component and its children, bypassing any buffered image.
    template <typename Paint>
    void paintLoop (benchmark::State& state, juce::Component& c, Paint&& paint)
    {
        // One image serves all iterations and isn't cleared between them, so each paint goes over
        // the last and no allocation or clearing is timed.
        auto image = canvas (c);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }
    }

    void statusBarPaint (benchmark::State& state)
    {
        StatusBar bar;
        bar.setBounds (0, 0, 978, 30);
        bar.levelLeft = 0.5f;
        bar.levelRight = 0.95f;
        bar.cpuLoad = 0.42f;
        bar.chordText = "C major seventh";
        // Calling paint() directly leaves out the component's buffered image and its children.
        paintLoop (state, bar, [&] (juce::Graphics& g) { bar.paint (g); });
    }

    void keyboardFullPaint (benchmark::State& state)
    {
        // Declared before the keyboard, which refers to it and so must be destroyed first.
        juce::MidiKeyboardState keys;
        VelmoKeyboardComponent keyboard (keys);
        keyboard.setBounds (0, 0, 1102, 65);
        keyboard.useEditorSettings();
        // Four held keys, so the cost includes drawing pressed ones.
        for (auto note : { 60, 64, 67, 70 })
            keys.noteOn (1, note, 1.0f);
        paintLoop (state, keyboard, [&] (juce::Graphics& g) { keyboard.paint (g); });
    }

    void moduleRowPaint (benchmark::State& state)
    {
        // The row is bound to these parameters, so the tree is declared first and outlives it.
        ParameterTreeHost tree (ParameterTable::createLayout());
        ModuleRow row (tree.parameters, ModuleRow::Kind::fillSlider, "reverbMix", "Reverb", "", "");
        row.addDetailSlider ("reverbSize", "size", false);
        row.addDetailSlider ("reverbDamping", "damping", false);
        row.setBounds (0, 0, 314, 76);
        row.makeCompact();
        row.setExpanded (true);
        // Jumps to the end of the fade, so every iteration paints the fully opened row and not a
        // step of the animation.
        row.expandFade.snapTo (1.0f);
        // The bounds were set while the row was still closed; this lays it out again in its
        // expanded state.
        row.resized();
        // Unlike paint(), this draws the detail sliders as well.
        paintLoop (state, row, [&] (juce::Graphics& g) { row.paintEntireComponent (g, false); });
    }

    void dialogPaint (benchmark::State& state)
    {
        // Declared before the components so that it is destroyed after them.
        TollvaneLookAndFeel look;
        juce::Component editor, host, owner;
        editor.setLookAndFeel (&look);
        editor.setBounds (0, 0, 600, 400);
        host.setBounds (0, 0, 600, 400);
        // The dialog needs this chain: launch() is given only the owner, and the dialog is then
        // looked for in the owner's parent, while the look comes down from the editor.
        editor.addAndMakeVisible (host);
        host.addAndMakeVisible (owner);
        HouseDialog::launch (&owner, { "save moment", "a name for this moment", "save", "cancel", true, "my moment" }, nullptr);
        // The newest child is the last one, here the dialog. The pointer takes ownership, so
        // nothing else may delete it.
        std::unique_ptr<juce::Component> dialog (host.getChildComponent (host.getNumChildComponents() - 1));
        paintLoop (state, *dialog, [&] (juce::Graphics& g) { dialog->paintEntireComponent (g, false); });
        // The dialog goes while its parents and the look it inherits are still in place; only then
        // is the look taken off the editor.
        dialog.reset();
        editor.setLookAndFeel (nullptr);
    }
}

BENCHMARK (statusBarPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (keyboardFullPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (moduleRowPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (dialogPaint)->Unit (benchmark::kMicrosecond);
