#include "render/RenderPath.h"

#include "core/MidiLearnManager.h"
#include "core/MtsEspClient.h"
#include "render/PianoHandOff.h"
#include "sampler/SamplerEngine.h"

#include <cmath>

RenderPath::RenderPath (const Connections& connections)
    : model (connections),
      blockParameters (connections.parameters)
{
}

void RenderPath::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    preparedBlockSize = maximumBlockSize;

    // Room for the MTS-ESP filter's rebuilt MIDI and a slice's MIDI, so the block never grows them.
    filteredMidi.ensureSize ((size_t) (16 * juce::jmax (0, maximumBlockSize) + 4096));
    sliceMidi.ensureSize ((size_t) (16 * juce::jmax (0, maximumBlockSize) + 4096));

    reset();
}

void RenderPath::reset()
{
    // A linear velocity response and no stretch until the block builds the tables from the
    // parameters. Their caches are reset with them, or the block would think the tables still
    // matched the parameters and keep the reset tables until a parameter moved.
    auto& sampler = model.sampler;

    for (size_t i = 0; i < sampler.velocityCurve.size(); ++i)
        sampler.velocityCurve[i] = (float) i / 127.0f;

    PianoHandOff::buildStretchTable (sampler.stretchTable, 0.0f);

    sampler.velocityCurveHandle = { -1.0f, -1.0f };
    sampler.stretchAmount = -1.0f;

    // The block's own state at the current rate.
    masterGainRamp.prepare (sampleRate);
    roomAir.prepare (sampleRate);
    outputLimiter.prepare (sampleRate);
}

//==============================================================================
// The block. It waits only for disk streams in a non-realtime render, and for the synthesiser's
// lock while a library load swaps in new sounds.

void RenderPath::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostContext& host) noexcept
{
    // A host that sends more samples than it prepared for gets them in slices of the prepared size.
    if (const int total = buffer.getNumSamples(); preparedBlockSize > 0 && total > preparedBlockSize)
    {
        for (int start = 0; start < total; start += preparedBlockSize)
        {
            const int length = juce::jmin (preparedBlockSize, total - start);
            juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            sliceMidi.clear();
            sliceMidi.addEvents (midi, start, length, -start);
            processBlock (slice, sliceMidi, host);
        }

        return;
    }

    processBlock (buffer, midi, host);
}

void RenderPath::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostContext& host) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    meters.startBlock();

    const int numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        buffer.clear();

    // MIDI: on-screen keyboard, MIDI learn, MTS-ESP note filter
    takeBlockMidi (midi, numSamples);

    // Disk streams, offline only
    waitForOfflineStreams (host.nonRealtime, numSamples);

    // The piano, then the sample players and movement loops that its notes started
    renderPiano (buffer, midi, numSamples);
    renderSamplePlayers (buffer, midi);

    // Output: master gain, room air, limiter
    if (buffer.getNumChannels() > 0 && numSamples > 0)
    {
        applyMasterGain (buffer, numSamples);
        addRoomAir (buffer, numSamples);
        limitOutput (buffer, numSamples);
    }

    // Meters
    publishMeters (buffer, numSamples);
}

void RenderPath::takeBlockMidi (juce::MidiBuffer& midi, int numSamples)
{
    // Notes of the on-screen keyboard join the block as ordinary MIDI; played notes light its keys.
    model.keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    model.midiLearn.handleIncomingMidi (midi);

    // While an MTS-ESP master is followed it may drop note-ons; filteredMidi was sized at preparation.
    model.mtsClient.filterNotes (midi, filteredMidi);
}

void RenderPath::waitForOfflineStreams (bool nonRealtime, int numSamples)
{
    // Offline, the host does not wait for the disk: the block waits for its streams instead.
    model.sampler.streaming.setOfflineMode (nonRealtime);
    model.sampler.streaming.waitForOfflineData (numSamples);
}

void RenderPath::renderPiano (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples)
{
    auto& sampler = model.sampler;

    // The settings go in under the lock too: a library swap on the load thread stops every voice
    // under this lock, and the voices' settings depend on the notes they play.
    const juce::ScopedLock lock (sampler.synthesiser.getLock());
    PianoHandOff::pushSettings (blockParameters, sampler);
    sampler.synthesiser.renderNextBlock (buffer, midi, 0, numSamples);
}

void RenderPath::renderSamplePlayers (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    auto& sampler = model.sampler;

    {
        // The voices start and stop these players' notes under the synthesiser's lock, and so does
        // a library swap on the load thread when it stops every voice: render them under it too.
        const juce::ScopedLock lock (sampler.synthesiser.getLock());
        sampler.mechanicalPlayer.adoptPending();
        sampler.mechanicalPlayer.renderBlock (buffer);
        sampler.feltPlayer.adoptPending();
        sampler.feltPlayer.renderBlock (buffer);
        sampler.releasePlayer.adoptPending();
        sampler.releasePlayer.renderBlock (buffer);
    }

    // A played note (not a raindrop on channel 16) excites the player-movement loops.
    bool playedNoteOn = false;

    for (const auto event : midi)
    {
        const auto* bytes = event.data;

        if (event.numBytes >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0 && (bytes[0] & 0x0f) != 15)
        {
            playedNoteOn = true;
            break;
        }
    }

    sampler.movementHolder.adoptPending();
    sampler.movementHolder.renderBlock (buffer,
                                        BlockParameters::isOn (blockParameters.movementOn),
                                        BlockParameters::get (blockParameters.movementVolume),
                                        (int) std::lround (BlockParameters::get (blockParameters.movementIntensity)),
                                        playedNoteOn);
}

void RenderPath::applyMasterGain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    masterGainRamp.process (buffer, numSamples, BlockParameters::get (blockParameters.masterGain));
}

void RenderPath::addRoomAir (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The room air comes after the master gain, which does not scale it.
    const float airLevel = RoomAirGenerator::levelFor (BlockParameters::isOn (blockParameters.ambientNoiseOn),
                                                       BlockParameters::get (blockParameters.ambientNoise));
    roomAir.render (buffer, numSamples, airLevel, random);
}

void RenderPath::limitOutput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // One broken stage must not poison the limiter's gain or reach the speakers.
    OutputLimiter::removeNonFinite (buffer, numSamples);
    outputLimiter.process (buffer, numSamples);
}

void RenderPath::publishMeters (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    OutputMeters::publishPeaks (buffer, numSamples, model.outputPeakLeft, model.outputPeakRight);
    meters.publishLoad (numSamples, sampleRate, model.cpuLoad);
}
