#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opens sample files for the library load, refusing the ones a voice could not play whole. */
class SampleFileOpener
{
public:
    /** A reader for a sample file, or null when it cannot be opened, its audio data is shorter
        than its header says (a truncated download or copy), or a WAV chunk runs past its end. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file);
};
