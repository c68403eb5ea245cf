#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ParameterTreeHost.h"
#include "core/MidiLearnManager.h"

#include <functional>
#include <vector>

class SamplerEngine;
class VelmoProcessor;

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

    /** Reads a whole audio file (empty when it cannot be read). */
    juce::AudioBuffer<float> readAudio (const juce::File& file);

    /** Writes a WAV file (16-bit, or 32-bit float with bits 32, which keeps NaN and infinity). */
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 16);

    /** A stand-in audio format for readers that report what no real file can: a ".stub" file holds
        one line "<sample rate> <frames> <channels>", and reads as a 0.5 DC plus a 0.25 sine of
        period 100 frames, with NaN at frame 10. Lets tests see how loaders treat odd rates. */
    class StubFormat : public juce::AudioFormat
    {
    public:
        explicit StubFormat (const juce::StringArray& extensions = { ".stub" });
        juce::Array<int> getPossibleSampleRates() override { return {}; }
        juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }
        juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override { return nullptr; }
        using juce::AudioFormat::createWriterFor;
    };

    /** Writes a ".stub" file (see StubFormat). */
    juce::File writeStub (const juce::File& file, double sampleRate, int frames, int channels);

    /** Waits, dispatching messages, until the condition holds or the time runs out; true when it held. */
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 30000);

    /** A library of a profile generated once per test process and shared by its tests. */
    juce::File sharedLibrary (const juce::String& profile = "mini");

    /** Waits, without dispatching messages, until the engine's library load has ended or the time
        runs out; true when it ended. */
    bool waitForLoad (const SamplerEngine& engine, int timeoutMs = 60000);

    /** Selects a choice parameter by its text, notifying as a moment or a host does (also when
        the value does not change). */
    void choose (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, const juce::String& choice);

    /** Sets a parameter of the processor in its own units, notifying as a host does. */
    void setParameter (VelmoProcessor& p, const char* id, float value);

    /** The RMS level of one channel over the whole buffer. */
    float rms (const juce::AudioBuffer<float>& buffer, int channel);

    /** A thread that was asked to exit and never runs: for code that checks its caller's exit flag. */
    struct ExitRequested : juce::Thread
    {
        ExitRequested() : juce::Thread ("exit requested") { signalThreadShouldExit(); }
        void run() override {}
    };

    /** A block of uniform white noise in [-level, level), each channel drawn in turn from one seeded generator. */
    juce::AudioBuffer<float> whiteNoise (int channels, int samples, unsigned seed = 1, float level = 0.5f);

    /** True when both buffers hold the same samples, bit for bit, in every channel of `a`. */
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    /** Dispatches messages of the message thread until `done` holds or the time runs out;
        returns whether `done` held. Modal loops are compiled out, so tests pump this way. */
    bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 2000);

    /** The path of the built tools/velmo-render program. */
    juce::String renderToolPath();

    /** The frequency of the strongest component between lo and hi Hz (searched in steps of
        `step`) of x[from, from + count), Hann-windowed. */
    double peakFrequency (const std::vector<float>& x, int from, int count, double rate, double lo, double hi, double step);

    /** The power of one frequency in `count` samples (Goertzel, no window). */
    double tonePower (const float* samples, size_t count, double hz, double sampleRate);

    /** The power in a band, summed over 1 Hz steps, of `count` Hann-windowed samples. */
    double bandPower (const float* samples, size_t count, double sampleRate, double lowHz, double highHz);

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
