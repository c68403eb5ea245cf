#pragma once

class PianoVoice;
struct EnvelopeStepper;

/** Steps the envelopes of many piano voices over their next block ahead of their render, the
    voices' recursions side by side in vector lanes (up to twelve at a time, in three quads) so
    that each hides the others' latency. Each voice keeps what was stepped for it and takes its
    envelope from there when it renders a block of that length, bit for bit what it would step
    itself (PianoVoiceRender.EnvelopesSteppedAheadRenderAsEachVoiceStepsItsOwn pins it).

    Audio thread, inside the synthesiser's lock; nothing here allocates. */
class VoiceEnvelopeBundle
{
public:
    /** Steps the envelopes of `count` voices over their next `numSamples` samples (see
        PianoVoice::stepEnvelopesAhead). */
    static void stepAhead (PianoVoice* const* voices, int count, int numSamples) noexcept;

private:
    /** Puts the sounding voices into `sounding` (room for PianoVoice::maxAheadVoices), those that
        ring first; an idle voice gets its silence stepped ahead here. Returns how many. */
    static int collectSounding (PianoVoice* const* voices, int count, int numSamples, PianoVoice** sounding) noexcept;

    /** Marks a voice's envelope as stepped ahead from where it stands; returns its step. */
    static EnvelopeStepper startAhead (PianoVoice& voice, int numSamples) noexcept;
};
