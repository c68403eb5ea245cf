#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** Opens sample files for the library load, refusing the ones a voice could not play whole.

    Only regular files are opened (a FIFO, a device or a socket in the library, or a link to one,
    would block the load or feed it without end), and whatever a reader reads stops once the load
    is asked to end: a slow file holds neither the load nor the one waiting for it to end. */
class SampleFileOpener
{
public:
    /** Whether a load was asked to end; empty for never. */
    using StopCheck = std::function<bool()>;

    /** The largest frame the framework's WAV and AIFF readers can read: their read loops take whole
        frames into a block of this size and would never advance past a larger one. */
    static constexpr int maxUncompressedFrameBytes = 480 * 3 * 4;

    /** A reader for a sample file, or null when it cannot be opened, is not a regular file, its
        audio data is shorter than its header says (a truncated download or copy), a WAV chunk runs
        past its end, or `thread` was asked to exit before the file was checked. Reads stop once
        `thread` is asked to exit. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                                const juce::Thread* thread = nullptr);

    /** The framework's reader for a regular file, of the format its extension names, as
        formats.createReaderFor (file) makes it; null for anything else, and for an uncompressed
        file whose frame is larger than maxUncompressedFrameBytes. Reads stop once `shouldStop`
        says so. */
    static std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                                  StopCheck shouldStop = {});

    /** The stop check of a loader running on `thread` (none for null). */
    static StopCheck stopCheckOf (const juce::Thread* thread);
};
