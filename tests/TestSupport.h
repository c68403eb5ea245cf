#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ParameterTreeHost.h"
#include "core/MidiLearnManager.h"

#include <functional>

/** Helpers shared by the tests. Every test process runs in its own temporary HOME (see TestMain). */
namespace TestSupport
{
    /** The temporary HOME of this test process. */
    juce::File home();

    /** A fresh, empty folder under the process's temporary area. */
    juce::File freshFolder (const juce::String& name);

    /** Runs a program and returns its exit code; its output goes to `output` when given. */
    int run (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 120000);

    /** Generates a sample library with tools/make-test-library into `folder`. */
    bool makeLibrary (const juce::File& folder, const juce::String& profile = "mini", int seed = 1);

    /** Dispatches messages of the message thread until `done` holds or the time runs out;
        returns whether `done` held. Modal loops are compiled out, so tests pump this way. */
    bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 2000);

    /** The path of the built tools/velmo-render program. */
    juce::String renderToolPath();

    /** A parameter tree (with an undo manager) on its own, so that tests of parameter users run
        without the rest of the instrument. */
    class ParameterHost : public ParameterTreeHost
    {
    public:
        /** The plug-in's own 114 parameters, with a MIDI-learn manager on them. */
        ParameterHost();
        /** A tree of the given layout. */
        explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout);

        /** A parameter's value in its own units. */
        float value (const juce::String& id) const;

        /** Sets a parameter in its own units. */
        void set (const juce::String& id, float v);

        /** A parameter's default in its own units. */
        float defaultOf (const juce::String& id) const;

        MidiLearnManager midiLearn { parameters };
    };

    /** Small parameters with exact figures: "plain" (0 … 1, continuous, no label), "freq" (Hz,
        20 … 20000, skewed), "gain" (dB, −60 … 6), "pitch" (st, −12 … 12), "time" (s, 0 … 10),
        "on" (switch), "mode" (three-way, 0 … 2) and "choice" (three choices). */
    juce::AudioProcessorValueTreeState::ParameterLayout fixtureLayout();

    /** A mouse event of the main mouse source on a component, at a position in its coordinates. */
    juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys mods = {}, int clicks = 1, juce::Component* originator = nullptr);

    /** One wheel event's details. */
    juce::MouseWheelDetails wheel (float deltaY);

    /** Paints a component into a transparent image of its size. */
    juce::Image paintComponent (juce::Component& component, float scale = 1.0f);
}
