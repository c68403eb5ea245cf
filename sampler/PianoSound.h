#pragma once

#include "sampler/LibraryLayout.h"
#include "sampler/SampleArena.h"
#include "sampler/StreamSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>

/** One recorded note of one bank at one velocity and one round robin, with up to three microphone
    recordings (close, overhead, room; arrays are indexed by MicId).

    A microphone is either streamed (its first frames are preloaded and a voice continues from a disk
    stream described by micStream) or loaded whole (at most 20 s, nothing streams).

    Built completely on the library load thread or one pool worker, then only read: the audio thread
    sees a sound only after the synthesiser's lock has published it, and a replaced sound is released
    on the load thread, never on the audio thread. */
class PianoSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PianoSound>;

    static constexpr int numMics = LibraryLayout::numMics;
    static constexpr double maxLoadSeconds = 20.0;    // loaded whole
    static constexpr double maxStreamSeconds = 600.0; // longest file streamed
    static constexpr int preloadFrames = 48000;       // frames, whatever the file's rate
    static constexpr int maxChannels = 8;

    /** Loads every given reader whole (null readers leave their microphone absent). The readers are
        not owned. A sound left without microphones answers no note. */
    PianoSound (const juce::String& name,
                juce::AudioFormatReader* closeReader,
                juce::AudioFormatReader* overheadReader,
                juce::AudioFormatReader* roomReader,
                int note, int keyLow, int keyHigh, int velLow, int velHigh);

    ~PianoSound() override = default;

    /** Loads the start of the file whole (at most 20 s); with monoLeft only its first channel. The
        buffer comes from `arena` when the sound has one. */
    void loadMic (MicId mic, juce::AudioFormatReader& reader, bool monoLeft);

    /** Loads the file's first frames (at most 48000) and describes the rest as a disk stream. The
        buffer comes from `arena` when the sound has one. */
    void preloadMic (MicId mic, const juce::String& path, juce::AudioFormatReader& reader);

    /** Finds the frame where the attack starts in the microphone's buffer (-1 when none). */
    void detectOnset (MicId mic, double rate);

    bool appliesToNote (int midiNoteNumber) override { return keyLow <= midiNoteNumber && midiNoteNumber <= keyHigh; }
    bool appliesToChannel (int) override { return true; }

    /** Sample rate used for frame limits: clamped to 8000..384000 Hz (non-numbers count as 8000). */
    static double clampedRate (double rate) noexcept;

    /** Frames to read for a limit in seconds: min(length, clamped rate x seconds), a negative length as 0. */
    static int framesWithin (juce::int64 fileLength, double rate, double seconds) noexcept;

    /** A reader's channel count limited to 1..8 (0 channels count as 1). */
    static int channelsOf (const juce::AudioFormatReader& reader) noexcept;

    /** Sizes `buffer` to channels x frames and fills it with the file's first frames, cleaned; the
        second file channel is read only when `useRight`. The buffer is silent where the reader
        fails. Each sample is written once: the read fills the buffer, so it is not cleared first.
        With `memory` the buffer is placed in that arena (and the caller keeps it as long as the buffer). */
    static void readStart (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int channels, int frames, bool useRight,
                           SampleArena* memory = nullptr);

    //==========================================================================
    juce::String name;
    SampleArena::Ptr arena; // the load's memory the buffers below are placed in; null: they have their own
    std::array<juce::AudioBuffer<float>, numMics> micBuffer;
    std::array<int, numMics> micLength { 0, 0, 0 };
    std::array<bool, numMics> micStreamed { false, false, false };
    std::array<StreamSource, numMics> micStream {};
    std::array<bool, numMics> hasMic { false, false, false };
    int firstMic = 0;
    int micCount = 1;
    bool stereo = false;
    int roundRobin = 1;
    int bank = 0;
    int velocity = 64;
    std::array<float, numMics> micGain { 1.0f, 1.0f, 1.0f };
    std::array<int, numMics> onset { -1, -1, -1 };
    std::array<int, numMics> micOffset { 0, 0, 0 };
    double sourceRate = 44100.0;
    int note = 0;
    int keyLow = 0, keyHigh = 0;
    int velLow = 0, velHigh = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoSound)
};
