#include "render/RenderPath.h"

#include "core/MidiLearnManager.h"
#include "core/MtsEspClient.h"
#include "render/HostTempo.h"
#include "render/PianoHandOff.h"
#include "sampler/SamplerEngine.h"

#include <cmath>

RenderPath::RenderPath (const Connections& connections)
    : model (connections),
      blockParameters (connections.parameters),
      fxParameters (connections.parameters),
      raindrops (connections.parameters),
      pad (connections.parameters),
      colour (connections.parameters),
      nostalgia (connections.parameters)
{
}

void RenderPath::prepare (double newSampleRate, int newMaximumBlockSize)
{
    sampleRate = newSampleRate;
    maximumBlockSize = newMaximumBlockSize;

    // Room for the MTS-ESP filter's rebuilt MIDI and for a slice's MIDI, each with the most
    // raindrop notes a block can add to it, so the block never grows them.
    constexpr int bytesPerEvent = 12; // time stamp, size and three MIDI bytes
    const auto midiBytes = (size_t) (16 * juce::jmax (0, maximumBlockSize) + 4096
                                     + bytesPerEvent * RaindropEngine::maxEventsPerBlock (maximumBlockSize, sampleRate));
    filteredMidi.ensureSize (midiBytes);
    sliceMidi.ensureSize (midiBytes);

    // Ambience: the loop players draw new start points, then the random source is re-seeded
    // from the clock; the texture player sizes its mix buffer.
    auto& ambience = model.ambience;

    for (auto* loop : { &ambience.vinylLoop, &ambience.tapeLoop, &ambience.roomLoop, &ambience.bedLoop })
        loop->prepare (newSampleRate, ambience.loopRandom);

    ambience.loopRandom.setSeedRandomly();

    {
        // Under the synthesiser's lock, as it is rendered: a library swap on the load thread
        // releases its notes under it.
        const juce::ScopedLock lock (model.sampler.getLock());
        ambience.texturePlayer.prepare (newSampleRate, maximumBlockSize);
    }

    reset();
}

void RenderPath::reset()
{
    // A linear velocity response and no stretch until the block builds the tables from the
    // parameters. Their caches are reset with them, or the block would think the tables still
    // matched the parameters and keep the reset tables until a parameter moved.
    auto& sampler = model.sampler;
    sampler.resetTables();

    // The block's own state at the current rate.
    masterGainRamp.prepare (sampleRate, maximumBlockSize);
    roomAir.prepare (sampleRate, maximumBlockSize);
    outputLimiter.prepare (sampleRate, maximumBlockSize);
    fxChain.prepare (sampleRate, maximumBlockSize, &model.ambience.vinylLoop, &model.ambience.tapeLoop);
    colour.prepare (sampleRate, maximumBlockSize);
    nostalgia.prepare (sampleRate, maximumBlockSize);

    // The ambient generators. The synthesiser reads each raindrop note's pan and level from the
    // engine as the note starts.
    raindrops.prepare (sampleRate, maximumBlockSize);
    sampler.setRaindropTables (raindrops.getPanTable(), raindrops.getLevelSquared());
    pad.prepare (sampleRate, maximumBlockSize);
}

void RenderPath::release() noexcept
{
    fxChain.reset();
}

int RenderPath::getLatencySamples() const noexcept
{
    return fxChain.latencySamples() + outputLimiter.getDelayLength();
}

//==============================================================================
// The block. It waits only for disk streams in a non-realtime render, and for the synthesiser's
// lock while a library load swaps in new sounds.

void RenderPath::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostContext& host) noexcept
{
    // A host that sends more samples than it prepared for gets them in slices of the prepared size.
    // Each slice's events, as the synthesiser received them, take the place of the ones it was given.
    if (const int total = buffer.getNumSamples(); maximumBlockSize > 0 && total > maximumBlockSize)
    {
        for (int start = 0; start < total; start += maximumBlockSize)
        {
            const int length = juce::jmin (maximumBlockSize, total - start);
            juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            sliceMidi.clear();
            sliceMidi.addEvents (midi, start, length, -start);
            processBlock (slice, sliceMidi, host);
            midi.clear (start, length);
            midi.addEvents (sliceMidi, 0, length, start);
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

    // MIDI: on-screen keyboard, MIDI learn, MTS-ESP note filter, then the raindrops at the tempo
    takeBlockMidi (midi, numSamples);
    const double bpm = HostTempo::read (host.playHead);
    addRaindrops (midi, numSamples, bpm);

    // Disk streams, offline only
    waitForOfflineStreams (host.nonRealtime, numSamples);

    // The piano, the sample players its notes started and the movement loops
    renderPiano (buffer, midi);

    // The piano's colour, from the pedal and key state taken with the piano
    colour.process (buffer, midi, colourInputs);

    // The shimmer pad and the atmosphere macro
    pad.process (buffer);

    // Ambience: the atmosphere bed and the texture notes
    renderAmbience (buffer, midi);

    // The nostalgia stage ages the whole mix before the finishing chain
    nostalgia.process (buffer);

    // The finishing effects chain
    fxChain.process (buffer, fxParameters, bpm);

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

void RenderPath::addRaindrops (juce::MidiBuffer& midi, int numSamples, double bpm)
{
    // Switched off, the sounding raindrop notes end at the block's first sample.
    const bool on = BlockParameters::isOn (blockParameters.raindropOn);

    if (raindropsWereOn && ! on)
        raindrops.stopAll (midi);

    raindropsWereOn = on;

    if (on)
        raindrops.process (midi, numSamples, bpm);
}

void RenderPath::waitForOfflineStreams (bool nonRealtime, int numSamples)
{
    // Offline, the host does not wait for the disk: the block waits for its streams instead.
    model.sampler.waitForStreams (nonRealtime, numSamples);
}

void RenderPath::renderPiano (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    colourInputs = model.sampler.renderBlock (buffer, midi, PianoHandOff::pianoBlock (blockParameters));
}

//==============================================================================
// Ambience

float RenderPath::textureIntensity (const juce::MidiBuffer& midi, float parameterValue,
                                    std::atomic<bool>& fromModWheel, float& modWheelValue) noexcept
{
    for (const auto event : midi)
    {
        const auto* bytes = event.data;

        if (event.numBytes >= 3 && (bytes[0] & 0xf0) == 0xb0 && bytes[1] == MidiControllers::modWheel)
        {
            modWheelValue = (float) bytes[2] / 127.0f;
            fromModWheel.store (true, std::memory_order_relaxed);
        }
    }

    const float intensity = fromModWheel.load (std::memory_order_relaxed) ? modWheelValue : parameterValue;
    return juce::jlimit (0.0f, 1.0f, intensity);
}

void RenderPath::renderAmbience (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    using P = BlockParameters;
    auto& ambience = model.ambience;

    if (ambience.bedLoop.holdsLoop())
    {
        constexpr float bedScale = 0.125f;
        const float level = P::get (blockParameters.atmosLevel);
        ambience.bedLoop.render (buffer, ambience.loopRandom, level * level * bedScale);
    }

    const float intensity = textureIntensity (midi, P::get (blockParameters.textureIntensity),
                                              ambience.textureIntensityFromModWheel, ambience.modWheelTextureIntensity);
    const TexturePlayer::Controls controls { P::get (blockParameters.textureLevel), P::get (blockParameters.detune),
                                             P::get (blockParameters.textureAttack), P::get (blockParameters.textureRelease) };

    // A library swap on the load thread releases every texture note under the synthesiser's lock.
    const juce::ScopedLock lock (model.sampler.getLock());
    ambience.texturePlayer.render (buffer, intensity, controls);
}

//==============================================================================
void RenderPath::applyMasterGain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    masterGainRamp.process (buffer, numSamples, BlockParameters::get (blockParameters.masterGain));
}

void RenderPath::addRoomAir (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The room air comes after the master gain, which does not scale it: the recorded room loop
    // when the library has one (rendered even at level 0, so that its own ramp fades it out),
    // else the pink-noise fallback.
    const float airLevel = RoomAirGenerator::levelFor (BlockParameters::isOn (blockParameters.ambientNoiseOn),
                                                       BlockParameters::get (blockParameters.ambientNoise));
    auto& ambience = model.ambience;

    if (ambience.roomLoop.holdsLoop())
    {
        constexpr float roomLoopScale = 0.253f;
        ambience.roomLoop.render (buffer, ambience.loopRandom, airLevel * roomLoopScale);
    }
    else
    {
        roomAir.render (buffer, numSamples, airLevel, ambience.loopRandom);
    }
}

void RenderPath::limitOutput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // One broken stage must not poison the limiter's gain or reach the speakers.
    outputLimiter.removeNonFiniteCounting (buffer, numSamples);
    outputLimiter.process (buffer, numSamples);
}

void RenderPath::publishMeters (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    OutputMeters::publishPeaks (buffer, numSamples, model.outputPeakLeft, model.outputPeakRight);
    meters.publishLoad (numSamples, sampleRate, model.cpuLoad);
}
