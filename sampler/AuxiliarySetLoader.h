#pragma once

#include "sampler/SampleSets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Loads the sample sets beside the piano's notes: the mechanical noises (hammer, keys, pedal), the
    movement loops, the felt layer and the release samples. Each loader reads its files whole into
    memory and returns null when nothing loaded or the thread (may be null) was asked to exit.
    Library load thread. */
class AuxiliarySetLoader
{
public:
    /** The hammer, key and pedal noises of a mechanical folder. */
    static std::unique_ptr<MechanicalNoiseSet> loadMechanicalNoises (const juce::File& folder, juce::AudioFormatManager& formats,
                                                                     juce::Thread* thread);

    /** The low, mid and high movement loops of a folder. */
    static std::unique_ptr<MovementLoopSet> loadMovementLoops (const juce::File& folder, juce::AudioFormatManager& formats,
                                                               juce::Thread* thread);

    /** The felt samples of a felt folder (its close or omni subfolder when it has one). */
    static std::unique_ptr<FeltSampleSet> loadFeltSet (const juce::File& felt, juce::AudioFormatManager& formats, juce::Thread* thread);

    /** The round-robin-1 release samples of a release folder, for the microphones in `micMask`. */
    static std::unique_ptr<ReleaseTable> loadReleaseTable (const juce::File& release, juce::AudioFormatManager& formats, int micMask,
                                                           juce::Thread* thread);

    /** Register of a mechanical-noise or felt sample from its lower-cased base name. */
    static SampleRegister registerOf (const juce::String& lowerCaseName);

    /** Velocity band 0..4 of a felt sample from its lower-cased base name. */
    static int feltBandOf (const juce::String& lowerCaseName);
};
