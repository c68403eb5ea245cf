/*
 * Shows module rows, a choice stepper, a dialog button, a status bar and a keyboard together in a
 * live window, all driven by one processor owned by the content. Construction wires the callbacks,
 * sizes the content and starts a timer that feeds invented readings to the status bar. An optional
 * named action then clicks a control through the window's peer or plays notes into the processor's
 * keyboard state, so it needs the window to be open already.
 */
#include "LiveComposites.h"

#include "LiveWindow.h"

#include "core/VelmoProcessor.h"
#include "ui/foundation/ChoiceStepper.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/ModuleRow.h"
#include "ui/foundation/StatusBar.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/VelmoKeyboardComponent.h"

namespace
{
    const juce::StringArray temperaments { "Equal", "Werckmeister III", "Just", "Pythagorean" };

    // Everything sits in a panel inside the content, as the face sits inside the editor, so that
    // the dialog covers the panel.
    class CompositesContent : public juce::Component, private juce::Timer
    {
    public:
        CompositesContent()
        {
            setLookAndFeel (&look);
            reverb.addDetailSlider ("reverbSize", "size", false);
            reverb.addDetailSlider ("reverbDamping", "damping", false);
            reverb.detailCaption = "root";
            noise.addDetailChoice ("delaySync");
            lid.addDetailChoice ("filterMode");
            lid.makeCompact();
            for (auto* row : { &reverb, &noise, &lid })
            {
                // A row's height changes when it is toggled, so each toggle goes through
                // accordion(), which also places the rows again.
                row->onExpandToggled = [this] (ModuleRow* toggled) { accordion (toggled); };
                panel.addAndMakeVisible (*row);
            }
            dialogButton.onClick = [this] {
                // The "saved " prefix does more than inform: timerCallback() looks for it and then
                // stops replacing the chord text.
                HouseDialog::launch (&dialogButton, { "save moment", "a name for this moment", "save", "cancel", true, "my moment" },
                                     [this] (juce::String name) { status.chordText = "saved " + name; });
            };
            keyboard.setColour (juce::MidiKeyboardComponent::shadowColourId, juce::Colours::transparentBlack);
            for (auto* c : std::initializer_list<juce::Component*> { &temperament, &dialogButton, &status, &keyboard })
                panel.addAndMakeVisible (c);
            addAndMakeVisible (panel);
            // Comes after the children are added because it calls resized() at once; the panel
            // becomes 920 by 420.
            setSize (960, 460);
            startTimer (41);
        }

        ~CompositesContent() override
        {
            // The look must be detached before the members are destroyed, as JUCE requires that no
            // component still uses it then.
            stopTimer();
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff15110d)); }

        void resized() override
        {
            panel.setBounds (getLocalBounds().reduced (20));
            layOutRows();
            temperament.setBounds (360, 0, 150, 26);
            dialogButton.setBounds (360, 50, 120, 30);
            // With the panel 420 high the status bar spans 320 to 350 and the keyboard 355 to 420.
            status.setBounds (0, panel.getHeight() - 100, panel.getWidth(), 30);
            keyboard.setBounds (0, panel.getHeight() - 65, panel.getWidth(), 65);
            keyboard.useEditorSettings();
        }

        // Performs one action by name; an unknown or empty name does nothing.
        void act (const juce::String& action)
        {
            if (action == "row-expanded")
                click (reverb.chevronHitArea.getCentre().toFloat(), reverb);
            else if (action == "dialog-open")
                click (dialogButton.getLocalBounds().getCentre().toFloat(), dialogButton);
            else if (action == "keys")
            {
                for (auto note : { 48, 60, 64, 67, 72 })
                    processor.keyboardState.noteOn (1, note, 0.8f);
                // The top note is released after 200 ms while 48, 60, 64 and 67 stay held.
                juce::Timer::callAfterDelay (200, [this] { processor.keyboardState.noteOff (1, 72, 0.0f); });
            }
        }

    private:
        void layOutRows()
        {
            int y = 0;
            for (auto* row : { &reverb, &noise, &lid })
            {
                // An expanded row is 34 taller, which pushes down the rows below it.
                const auto h = (row->compact ? ModuleRow::compactRowHeight : ModuleRow::rowHeight) + (row->expanded ? 34 : 0);
                row->setBounds (0, y, 314, h);
                y += h;
            }
        }

        void accordion (ModuleRow* toggled)
        {
            // Collapsing a row leaves the others as they are; only expanding one closes the rest.
            if (toggled->expanded)
                for (auto* row : { &reverb, &noise, &lid })
                    if (row != toggled)
                        row->setExpanded (false);
            layOutRows();
        }

        // Real dispatch through the window's peer, as a pointer would.
        void click (juce::Point<float> at, juce::Component& target)
        {
            auto* peer = getPeer();
            const auto p = peer->globalToLocal (target.localPointToGlobal (at)); // the window's title bar included
            auto time = juce::Time::currentTimeMillis();
            // Hover, press and release, stamped 30, 60 and 90 ms after the starting time though
            // sent without waiting.
            for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, time += 30);
        }

        // Synthetic meters, load and chord, as the editor's timer would write them.
        void timerCallback() override
        {
            ++ticks;
            // Nominal seconds, matching the 41 ms timer interval.
            const auto t = static_cast<float> (ticks) * 0.041f;
            // Swings between 0.05 and 0.95; the right level reaches the full 0 to 1.
            status.levelLeft = 0.5f + 0.45f * std::sin (t * 2.1f);
            status.levelRight = 0.5f + 0.5f * std::sin (t * 1.3f + 1.0f);
            status.cpuLoad = 0.4f + 0.35f * std::sin (t * 0.4f);
            status.mpeActive = (ticks / 60) % 2 == 1;
            // Blank for ticks 1 to 47, the chord for 48 to 143, then blank again from 144.
            if (! status.chordText.startsWith ("saved"))
                status.chordText = (ticks / 48) % 3 == 0 ? juce::String() : juce::String ("C major seventh");
            status.repaint();
            keyboard.showStateChanges(); // as the editor's status tick does
        }

        // Declared before the rows and the keyboard, which take its parameters and keyboard state,
        // so that it is built first and destroyed last.
        VelmoProcessor processor;
        TollvaneLookAndFeel look;
        juce::Component panel;
        ModuleRow reverb { processor.parameters, ModuleRow::Kind::fillSlider, "reverbMix", "Reverb", "", "" };
        ModuleRow noise { processor.parameters, ModuleRow::Kind::choiceStepper, "noiseType", "Noise", "", "" };
        ModuleRow lid { processor.parameters, ModuleRow::Kind::choiceStepper, "lidPosition", "Lid", "", "" };
        ChoiceStepper temperament { temperaments, [] { return 0; }, nullptr };
        juce::TextButton dialogButton { "save moment" };
        StatusBar status;
        VelmoKeyboardComponent keyboard { processor.keyboardState };
        int ticks = 0;
    };
}

int runLiveComposites (int seconds, const juce::String& action)
{
    // Checked before any component is built; without a display the result is 1.
    if (! haveLiveDisplay())
        return 1;
    CompositesContent content;
    return runInLiveWindow (content, "velmo-gallery composites", seconds, [&content, action] { content.act (action); });
}
