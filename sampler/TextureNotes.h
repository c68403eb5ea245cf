#pragma once

#include <cstdint>

/** What the piano's voices and synthesiser ask of the texture layer: a texture note started
    beside a piano note, released with it (or later, while the key or the pedal holds it), all of
    them released when the sound set changes, and where in the block new notes begin. The texture
    player implements it.

    Audio thread, holding the synthesiser's lock. No call allocates or waits. */
class TextureNotes
{
public:
    virtual ~TextureNotes() = default;

    /** Starts a texture note (velocity 0..1); its id, never 0, or 0 when none starts. */
    virtual int32_t startVoice (int midiNote, float velocity) noexcept = 0;

    /** Lets the note with this id fade out; nothing when no note carries it. */
    virtual void releaseVoice (int32_t id) noexcept = 0;

    /** Lets every sounding texture note fade out. */
    virtual void releaseAll() noexcept = 0;

    /** The sample position in the block of the MIDI event being handled; new notes start there. */
    virtual void setEventOffset (int32_t offset) noexcept = 0;
};
