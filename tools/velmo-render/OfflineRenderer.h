#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "RenderArguments.h"

#include "core/VelmoProcessor.h"
#include "render/HostTempo.h"

#include <functional>
#include <memory>
#include <vector>

/** Drives one VelmoProcessor without audio devices or a display, in the order the standalone
    host uses: construct, store 44100 Hz / 512 samples, restore a state, set parameters, wait for
    the sample library, switch to non-realtime, prepare, process blocks, release.

    MIDI (from a file or a note list) is held in seconds and handed to each block at its exact
    sample offset, so a render is sample-accurate and repeatable at any rate or block size.
    Used by the velmo-render tool and by the benchmarks. Everything runs on the calling thread,
    which must be the JUCE message thread. */
class OfflineRenderer
{
public:
    /** One note of an inline note list. */
    using Note = RenderArguments::Note;

    /** Processing time per block, measured around the processor's block processing only. */
    struct Stats
    {
        int numBlocks = 0;
        juce::int64 numSamples = 0;
        double sampleRate = 0.0;
        double minBlockSeconds = 0.0;
        double maxBlockSeconds = 0.0;
        double totalSeconds = 0.0;
        juce::int64 clampedSamples = 0;   // samples the output limiter's final clamp changed
        juce::int64 nonFiniteSamples = 0; // non-finite samples silenced before the limiter
        int lateStreams = 0;              // notes that played past their stream's data or without a stream

        double meanBlockSeconds() const noexcept { return numBlocks > 0 ? totalSeconds / numBlocks : 0.0; }
        double audioSeconds() const noexcept { return sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0; }

        /** Seconds of audio rendered per second of processing (0 when nothing was measured). */
        double realtimeFactor() const noexcept { return totalSeconds > 0.0 ? audioSeconds() / totalSeconds : 0.0; }

        void add (double blockSeconds, int blockSamples) noexcept;
    };

    /** Constructs the processor as the standalone host does and stores 44100 Hz / 512 samples
        in it without preparing it. */
    OfflineRenderer();

    /** Releases the processor's resources if it is prepared, then destroys it. */
    ~OfflineRenderer();

    VelmoProcessor& getProcessor() noexcept { return *processor; }

    //==========================================================================
    // Set-up, before prepare()

    /** Restores a state file as the standalone's "Load a saved state..." does (the file is the raw
        state block). Fails, leaving the processor untouched, when the file is missing, unreadable
        or not a saved state. */
    juce::Result restoreState (const juce::File& stateFile);

    /** Sets a parameter from a value in its own units (a choice also by its name, a switch also
        as true/false/on/off). Unknown ids, unparsable values and values outside the parameter's
        range fail with a message and change nothing. */
    juce::Result setParameter (const juce::String& parameterID, const juce::String& valueText);

    /** Checks a parameter value as setParameter does, and schedules it: it is set before the
        block that contains `seconds` is rendered. */
    juce::Result scheduleParameter (double seconds, const juce::String& parameterID, const juce::String& valueText);

    /** Loads a moment (factory or user) by name, as the moment strip does. */
    juce::Result loadMoment (const juce::String& name);

    /** Reads a standard MIDI file and merges all its tracks (meta events dropped) into the events
        to render. */
    juce::Result loadMidiFile (const juce::File& midiFile);

    /** Parses "note:velocity:start:duration" items separated by commas, e.g. "60:100:0:1.0,64:90:0.5:1". */
    static juce::Result parseNotes (const juce::String& text, std::vector<Note>& notes)
    {
        return RenderArguments::parseNotes (text, notes);
    }

    /** Adds notes (on MIDI channel 1) to the events to render. */
    void addNotes (const std::vector<Note>& notes);

    /** One controller message of a --cc list. */
    using Controller = RenderArguments::Controller;

    /** Parses "controller:value:seconds[:channel]", e.g. "1:0:0" or "64:127:0.5:2". */
    static juce::Result parseController (const juce::String& text, Controller& controller)
    {
        return RenderArguments::parseController (text, controller);
    }

    /** Adds a controller message to the events to render. */
    void addController (const Controller& controller);

    /** The time of the last event to render, in seconds (0 without events). */
    double getEventsEndSeconds() const noexcept { return eventsEndSeconds; }

    /** The library folder that the processor is to use; handed to it by waitForLibraryLoad. */
    void setLibraryFolder (const juce::File& folder) { libraryFolder = folder; }
    const juce::File& getLibraryFolder() const noexcept { return libraryFolder; }

    /** The seed for the voices' randomness (detune, level, start jitter, dispersion, thump) and
        for the processor's random source (room air, loop start points), the effects chain's noise
        and the raindrop generator; every preparation reseeds them all from it. */
    void setSeed (juce::int64 newSeed) noexcept
    {
        seed = newSeed;
        hasSeed = true;
    }

    /** Installs a play head that reports `bpm` as the host's tempo (without one the processor
        runs at 120 BPM). */
    void setTempo (double bpm);

    /** Called after each block with the block's first sample and its MIDI as the synthesiser
        received it. */
    std::function<void (juce::int64 blockStart, const juce::MidiBuffer& midi)> onBlockMidi;

    /** Hands the library folder (if one was set) to the processor, then waits (at most timeoutMs)
        until the processor has finished loading its sample library and its loops, bed and texture
        set, dispatching messages meanwhile (a changed bed reaches its loader through one), and
        reports whether it did. Returns at once while there is nothing to wait for. */
    bool waitForLibraryLoad (int timeoutMs = 300000);

    //==========================================================================
    // Rendering

    /** Switches the processor to non-realtime and prepares it; the events start again at time 0. */
    void prepare (double sampleRate, int blockSize);

    /** Renders the next block of at most the prepared block size (numSamples <= 0 means a full
        block). The block is the first numSamples samples of the returned buffer, which stays
        valid until the next call. */
    const juce::AudioBuffer<float>& renderNextBlock (int numSamples = 0, Stats* stats = nullptr);

    /** Renders numSamples samples block by block into the writer (when given). */
    juce::Result render (juce::int64 numSamples, juce::AudioFormatWriter* writer, Stats* stats = nullptr);

    /** Releases the processor's resources (the host's stop). */
    void release();

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return preparedRate; }
    int getBlockSize() const noexcept { return preparedBlockSize; }

    //==========================================================================
    /** Polls the predicate until it holds or timeoutMs has passed, dispatching pending messages
        between polls so that work the processor posts to the message thread gets done. */
    static bool waitUntil (const std::function<bool()>& predicate, int timeoutMs, int pollMs = 10);

    /** Dispatches every message now waiting on the message thread's queue. */
    static void dispatchPendingMessages();

    /** Strict number parsing: the whole text must be one finite number. */
    static bool parseNumber (const juce::String& text, double& result) { return RenderArguments::parseNumber (text, result); }

private:
    HostTempo::FixedPlayHead tempoPlayHead; // before the processor, which points at it
    std::unique_ptr<VelmoProcessor> processor;

    juce::MidiMessageSequence events; // time stamps in seconds, sorted
    double eventsEndSeconds = 0.0;
    int nextEvent = 0;
    juce::int64 position = 0;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    struct ScheduledChange
    {
        juce::int64 sample = 0; // at the render's rate, known once prepared
        double seconds = 0.0;
        juce::RangedAudioParameter* parameter = nullptr;
        float value = 0.0f; // in the parameter's own units
    };

    std::vector<ScheduledChange> scheduledChanges; // sorted by time
    size_t nextChange = 0;

    juce::File libraryFolder;
    bool libraryHandedOn = false;
    juce::int64 seed = 0;
    bool hasSeed = false;

    bool prepared = false;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    void addEvent (const juce::MidiMessage& message);

    JUCE_DECLARE_NON_COPYABLE (OfflineRenderer)
};
