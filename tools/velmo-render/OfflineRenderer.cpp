#include "OfflineRenderer.h"

#include "MessagePump.h"

#include "sampler/PianoVoice.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
    // With a seed, the voices' clock (note ages for stealing, held times for release samples) is
    // the time rendered so far, not the wall clock, so that the same render gives the same file.
    std::atomic<double> renderedMs { 0.0 };

    double renderedClock() noexcept { return renderedMs.load (std::memory_order_relaxed); }
}

//==============================================================================
void OfflineRenderer::Stats::add (double blockSeconds, int blockSamples) noexcept
{
    minBlockSeconds = numBlocks == 0 ? blockSeconds : std::min (minBlockSeconds, blockSeconds);
    maxBlockSeconds = numBlocks == 0 ? blockSeconds : std::max (maxBlockSeconds, blockSeconds);
    totalSeconds += blockSeconds;
    numSamples += blockSamples;
    ++numBlocks;
}

//==============================================================================
OfflineRenderer::OfflineRenderer()
    : processor (std::make_unique<VelmoProcessor>())
{
    // What the standalone host does right after creating its processor.
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (44100.0, 512);
}

OfflineRenderer::~OfflineRenderer()
{
    release();
    processor.reset();
    dispatchPendingMessages();
}

//==============================================================================
juce::Result OfflineRenderer::restoreState (const juce::File& stateFile)
{
    const auto path = stateFile.getFullPathName();

    if (! stateFile.existsAsFile())
        return juce::Result::fail ("cannot find the state file " + path);

    juce::MemoryBlock data;

    if (! stateFile.loadFileAsData (data))
        return juce::Result::fail ("cannot read the state file " + path);

    // The processor ignores a block it cannot read; check it here so a broken file is reported
    // instead of rendering with the default sound.
    if (! VelmoProcessor::isReadableState (data.getData(), (int) data.getSize()))
        return juce::Result::fail (path + " is not a saved state");

    processor->setStateInformation (data.getData(), (int) data.getSize());
    dispatchPendingMessages();
    return juce::Result::ok();
}

juce::Result OfflineRenderer::setParameter (const juce::String& parameterID, const juce::String& valueText)
{
    juce::RangedAudioParameter* parameter = nullptr;
    float value = 0.0f;

    if (auto parsed = RenderArguments::parseParameterValue (processor->parameters, parameterID, valueText, parameter, value); parsed.failed())
        return parsed;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    dispatchPendingMessages();
    return juce::Result::ok();
}

juce::Result OfflineRenderer::scheduleParameter (double seconds, const juce::String& parameterID, const juce::String& valueText)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return juce::Result::fail ("bad time for " + parameterID + ": it must be 0 or later");

    ScheduledChange change;
    change.seconds = seconds;

    if (auto parsed = RenderArguments::parseParameterValue (processor->parameters, parameterID, valueText, change.parameter, change.value); parsed.failed())
        return parsed;

    const auto later = std::upper_bound (scheduledChanges.begin(), scheduledChanges.end(), seconds,
                                         [] (double t, const ScheduledChange& c) { return t < c.seconds; });
    scheduledChanges.insert (later, change);
    return juce::Result::ok();
}

juce::Result OfflineRenderer::loadMoment (const juce::String& name)
{
    if (processor->presetManager == nullptr || ! processor->presetManager->loadPreset (name))
        return juce::Result::fail ("cannot load the moment \"" + name + "\"");

    dispatchPendingMessages();
    return juce::Result::ok();
}

//==============================================================================
void OfflineRenderer::addEvent (const juce::MidiMessage& message)
{
    events.addEvent (message);
    eventsEndSeconds = std::max (eventsEndSeconds, message.getTimeStamp());
}

juce::Result OfflineRenderer::loadMidiFile (const juce::File& midiFile)
{
    const auto path = midiFile.getFullPathName();

    if (! midiFile.existsAsFile())
        return juce::Result::fail ("cannot find the MIDI file " + path);

    juce::FileInputStream stream (midiFile);

    if (! stream.openedOk())
        return juce::Result::fail ("cannot read the MIDI file " + path);

    juce::MidiFile file;

    if (! file.readFrom (stream))
        return juce::Result::fail (path + " is not a readable standard MIDI file");

    // Ticks per quarter note, or SMPTE frames x ticks per frame: neither may be zero, or there is
    // no way to place events in time.
    const auto division = (int) file.getTimeFormat();

    if (division == 0 || (division < 0 && ((-(division >> 8)) * (division & 0xff)) == 0))
        return juce::Result::fail (path + " has an invalid time division");

    file.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence merged;
    double endSeconds = 0.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* holder : *file.getTrack (t))
        {
            const auto& message = holder->message;
            const auto time = message.getTimeStamp();

            if (! std::isfinite (time) || time < 0.0)
                return juce::Result::fail (path + " has an event at an invalid time");

            // Meta events (tempo, names, end of track) mean nothing to the processor, but the
            // end-of-track marker still sets the file's length.
            endSeconds = std::max (endSeconds, time);

            if (! message.isMetaEvent())
                merged.addEvent (message);
        }
    }

    merged.sort();

    for (const auto* holder : merged)
        events.addEvent (holder->message);

    events.sort();
    eventsEndSeconds = std::max (eventsEndSeconds, endSeconds);
    return juce::Result::ok();
}

void OfflineRenderer::addController (const Controller& controller)
{
    addEvent (juce::MidiMessage::controllerEvent (controller.channel, controller.number, controller.value)
                  .withTimeStamp (controller.seconds));
    events.sort();
}

void OfflineRenderer::addNotes (const std::vector<Note>& notes)
{
    for (const auto& note : notes)
    {
        addEvent (juce::MidiMessage::noteOn (1, note.noteNumber, (juce::uint8) note.velocity)
                      .withTimeStamp (note.startSeconds));
        addEvent (juce::MidiMessage::noteOff (1, note.noteNumber)
                      .withTimeStamp (note.startSeconds + note.durationSeconds));
    }

    events.sort();
}

//==============================================================================
bool OfflineRenderer::waitForLibraryLoad (int timeoutMs)
{
    // A folder given on the command line replaces whatever the processor found by itself.
    if (libraryFolder != juce::File() && ! libraryHandedOn)
    {
        processor->useLibraryFolder (libraryFolder);
        libraryHandedOn = true;
    }

    auto& engine = processor->sampler;
    auto& velmo = *processor;
    return waitUntil ([&engine, &velmo] { return ! engine.isLoading() && ! velmo.areLoopLoadersBusy(); }, timeoutMs);
}

bool OfflineRenderer::waitUntil (const std::function<bool()>& predicate, int timeoutMs, int pollMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);

    for (;;)
    {
        dispatchPendingMessages();

        if (predicate())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        juce::Thread::sleep (juce::jmax (1, pollMs));
    }
}

void OfflineRenderer::dispatchPendingMessages()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return;

    MessagePump::dispatchPending();
}

//==============================================================================
void OfflineRenderer::prepare (double sampleRate, int blockSize)
{
    jassert (sampleRate > 0.0 && blockSize > 0);

    if (prepared)
        release();

    buffer.setSize (processor->getTotalNumOutputChannels(), blockSize);
    buffer.clear();
    midi.ensureSize ((size_t) (64 * blockSize + 4096));

    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);

    // The effects chain draws from its random source while it prepares.
    if (hasSeed)
        processor->getFxChain().getRandom().setSeed (seed);

    processor->prepareToPlay (sampleRate, blockSize);

    // Each voice gets its own seed derived from the one given, so that a render repeats exactly;
    // so does the raindrop generator.
    if (hasSeed)
        processor->getRenderPath().getRaindrops().getRandom().setSeed (seed);

    if (hasSeed)
        processor->sampler.seedVoices ((juce::uint64) seed);

    // The preparation re-seeded the processor's random source from the clock.
    if (hasSeed)
        processor->seedLoopRandom (seed);

    renderedMs.store (0.0);

    if (hasSeed)
        PianoVoice::setClock (renderedClock);

    prepared = true;
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;
    position = 0;
    nextEvent = 0;
    nextChange = 0;

    for (auto& change : scheduledChanges)
        change.sample = (juce::int64) std::llround (change.seconds * sampleRate);
}

void OfflineRenderer::setTempo (double bpm)
{
    tempoPlayHead.bpm = bpm;
    processor->setPlayHead (&tempoPlayHead);
}

const juce::AudioBuffer<float>& OfflineRenderer::renderNextBlock (int numSamples, Stats* stats)
{
    jassert (prepared);

    numSamples = (numSamples <= 0) ? preparedBlockSize : juce::jmin (numSamples, preparedBlockSize);
    const auto blockEnd = position + numSamples;

    // Events go in at their own sample within the block; the sample of an event is rounded from
    // its time in seconds, so the same MIDI lands on the same samples whatever the block size.
    midi.clear();

    while (nextEvent < events.getNumEvents())
    {
        const auto& message = events.getEventPointer (nextEvent)->message;
        const auto sample = (juce::int64) std::llround (message.getTimeStamp() * preparedRate);

        if (sample >= blockEnd)
            break;

        midi.addEvent (message, (int) juce::jmax ((juce::int64) 0, sample - position));
        ++nextEvent;
    }

    // Parameter changes due within this block are made before it, as a host's automation would.
    bool changed = false;

    for (; nextChange < scheduledChanges.size() && scheduledChanges[nextChange].sample < blockEnd; ++nextChange)
    {
        const auto& change = scheduledChanges[nextChange];
        change.parameter->setValueNotifyingHost (change.parameter->convertTo0to1 (change.value));
        changed = true;
    }

    if (changed)
        dispatchPendingMessages();

    // A view of the first numSamples samples: the last, shorter block needs no reallocation.
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
    block.clear();

    const auto start = juce::Time::getHighResolutionTicks();
    processor->processBlock (block, midi);
    const auto end = juce::Time::getHighResolutionTicks();

    if (stats != nullptr)
    {
        stats->sampleRate = preparedRate;
        stats->clampedSamples = processor->getOutputLimiter().getClampedSamples();
        stats->nonFiniteSamples = processor->getOutputLimiter().getNonFiniteSamples();
        stats->lateStreams = processor->sampler.getStreaming().getLateStreamCount();
        stats->add (juce::Time::highResolutionTicksToSeconds (end - start), numSamples);
    }

    if (onBlockMidi)
        onBlockMidi (position, midi);

    position = blockEnd;
    renderedMs.store ((double) position * 1000.0 / preparedRate, std::memory_order_relaxed);
    return buffer;
}

juce::Result OfflineRenderer::render (juce::int64 numSamples, juce::AudioFormatWriter* writer, Stats* stats)
{
    if (! prepared)
        return juce::Result::fail ("the processor is not prepared");

    for (juce::int64 done = 0; done < numSamples;)
    {
        const auto count = (int) juce::jmin ((juce::int64) preparedBlockSize, numSamples - done);
        const auto& block = renderNextBlock (count, stats);

        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (block, 0, count))
            return juce::Result::fail ("cannot write the audio file (disk full?)");

        done += count;
    }

    return juce::Result::ok();
}

void OfflineRenderer::release()
{
    if (! prepared)
        return;

    processor->releaseResources();
    prepared = false;
}
