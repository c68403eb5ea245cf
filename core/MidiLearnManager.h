#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** MIDI learn: binds controller numbers (on any channel) to parameters and moves the bound
    parameters from incoming controller values.

    The audio thread only records values (handleIncomingMidi); the message thread applies the
    latest value of each controller every 33 ms as an ordinary edit with a change gesture, while a
    binding exists or a learn is armed (otherwise the timer rests). The 128
    bindings and the 128 pending values are atomics (a pending value is -1 when empty); no lock is
    taken anywhere. */
class MidiLearnManager : public juce::Timer
{
public:
    static constexpr int numControllers = 128;
    static constexpr int applyIntervalMs = 33;

    explicit MidiLearnManager (juce::AudioProcessorValueTreeState& parameters);
    ~MidiLearnManager() override;

    /** Audio thread: records the values of bound controllers and completes an armed learn.
        Lock-free and allocation-free. */
    void handleIncomingMidi (const juce::MidiBuffer& midi) noexcept;

    /** Applies the pending controller values to their parameters. */
    void timerCallback() override;

    /** Arms learning for a parameter; the next controller message binds to it. Unknown IDs change
        nothing; arming another parameter replaces the armed one. */
    void startLearning (const juce::String& parameterId);
    void cancelLearning();

    /** Clears the lowest-numbered binding of this parameter. */
    void clearMapping (const juce::String& parameterId);

    /** The lowest controller number bound to this parameter, -1 when none. */
    int getMappedController (const juce::String& parameterId) const;

    /** Whether learning is armed for this parameter. */
    bool isLearning (const juce::String& parameterId) const;

    /** Appends "MidiLearnMappings" with one "Map" (cc, param) per binding, in controller order. */
    void saveMappings (juce::ValueTree& state) const;

    /** Rebuilds every binding from a "MidiLearnMappings" tree; an invalid or foreign tree leaves no
        bindings. Learning and pending values stay as they are. */
    void loadMappings (const juce::ValueTree& mappingsTree);

private:
    bool anyBinding() const;

    juce::AudioProcessorValueTreeState& parameters;
    std::array<std::atomic<juce::RangedAudioParameter*>, numControllers> mappings;
    std::atomic<bool> learning { false };
    std::atomic<juce::RangedAudioParameter*> learnTarget { nullptr };
    juce::String learnTargetId;
    std::array<std::atomic<int>, numControllers> pendingValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnManager)
};
