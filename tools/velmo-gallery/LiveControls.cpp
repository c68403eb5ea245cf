/*
 * Shows four knobs and two fill sliders, bound to the parameters of a real processor, in a desktop
 * window and, when asked, acts on the first knob as a user would. The entry function checks for a
 * display before it builds the content, then passes the content and a callback to the shared
 * window runner. The runner blocks in its dispatch loop, and the callback runs from that loop once
 * the window is up. The callback holds the content by reference, and its clicks need the peer that
 * the window provides.
 */
#include "LiveControls.h"

#include "LiveWindow.h"

#include "core/VelmoProcessor.h"
#include "ui/foundation/FillSlider.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

namespace
{
    // The controls sit in a panel inside the content, as they sit in the face inside the editor,
    // so that their menus open inside the window.
    class ControlsContent : public juce::Component
    {
    public:
        ControlsContent()
        {
            setLookAndFeel (&look);
            for (auto* k : { &tone, &dynamics, &space, &tune })
            {
                k->midiLearn = &processor.midiLearn;
                panel.addAndMakeVisible (*k);
            }
            tune.bipolar = true;
            tune.bipolarOrigin = 0.5f;
            row.rowStyle = true;
            panel.addAndMakeVisible (face);
            panel.addAndMakeVisible (row);
            addAndMakeVisible (panel);
            // Comes last because setSize calls resized(), which lays out the controls; the window
            // then takes its size from this content.
            setSize (500, 300);
        }

        // The look is a member and dies before the Component base does, so the base has to let go
        // of it here.
        ~ControlsContent() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff15110d)); }

        void resized() override
        {
            panel.setBounds (getLocalBounds().reduced (20));
            int x = 0;
            for (auto* k : { &tone, &dynamics, &space, &tune })
            {
                k->setBounds (x, 0, 100, 136);
                // Steps of 110 leave gaps of 10 between knobs 100 wide; the fourth ends at 430,
                // within the panel's 460.
                x += 110;
            }
            face.setBounds (0, 150, 432, 72);
            row.setBounds (0, 232, 300, 26);
        }

        // Real dispatch through the window's peer, as a pointer would.
        void clickTone (juce::ModifierKeys button, int clicks)
        {
            auto* peer = getPeer();
            // The knob's centre relative to the content, raised by 18: with the panel's offset of
            // 20 and a knob of 100 by 136, (70, 88) becomes (70, 70).
            const auto at = tone.getScreenBounds().getCentre().toFloat() - getScreenPosition().toFloat() - juce::Point<float> (0.0f, 18.0f);
            auto time = juce::Time::currentTimeMillis();
            // Each click is a move without buttons, a press and a release, 30 ms apart. Two clicks
            // put their presses 90 ms apart, close enough to count as a double-click.
            for (int i = 0; i < clicks; ++i)
                for (const auto mods : { juce::ModifierKeys(), button, juce::ModifierKeys() })
                    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, time += 30);
        }

        void act (const juce::String& action)
        {
            if (action == "knob-menu")
                clickTone (juce::ModifierKeys::rightButtonModifier, 1);
            else if (action == "knob-editor")
                clickTone (juce::ModifierKeys::leftButtonModifier, 2);
            else if (action == "knob-focus")
                tone.grabKeyboardFocus();
        }

    private:
        // Declared first because the controls below take its parameters in their initialisers; it
        // is also destroyed after them.
        VelmoProcessor processor;
        TollvaneLookAndFeel look;
        juce::Component panel;
        KnobComponent tone { processor.parameters, "tone", "tone", "tonal tilt: darker left, brighter right", KnobComponent::noAccent };
        KnobComponent dynamics { processor.parameters, "dynamics", "dynamics", {}, KnobComponent::noAccent };
        KnobComponent space { processor.parameters, "reverbMix", "space", "reverb amount (wet/dry mix)", KnobComponent::noAccent };
        KnobComponent tune { processor.parameters, "detune", "tune", {}, KnobComponent::noAccent };
        FillSlider face { processor.parameters, "delayMix", "echo", "delayOn", {} };
        FillSlider row { processor.parameters, "chorusMix", "chorus", "chorusOn", {} };
    };
}

int runLiveControls (int seconds, const juce::String& action)
{
    if (! haveLiveDisplay())
        return 1;

    ControlsContent content;
    return runInLiveWindow (content, "velmo-gallery controls", seconds, [&content, action] { content.act (action); });
}
