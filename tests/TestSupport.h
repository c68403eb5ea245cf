#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <vector>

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

    /** The path of the built tools/velmo-render program. */
    juce::String renderToolPath();

    /** The frequency of the strongest component between lo and hi Hz (searched in steps of
        `step`) of x[from, from + count), Hann-windowed. */
    double peakFrequency (const std::vector<float>& x, int from, int count, double rate, double lo, double hi, double step);

    /** A processor that holds only the plug-in's parameter tree, so that tests of parameter
        users (moments, MIDI learn) run without the rest of the instrument. */
    class ParameterHost : public juce::AudioProcessor
    {
    public:
        ParameterHost();

        const juce::String getName() const override { return "ParameterHost"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        /** A parameter's value in its own units. */
        float value (const juce::String& id) const;

        /** Sets a parameter in its own units. */
        void set (const juce::String& id, float v);

        /** A parameter's default in its own units. */
        float defaultOf (const juce::String& id) const;

        juce::AudioProcessorValueTreeState parameters;
    };
}
