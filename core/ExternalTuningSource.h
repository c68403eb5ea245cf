#pragma once

/** A source of per-note tuning outside the plug-in (such as an MTS-ESP master) that the tuning
    manager consults instead of its own tables while the source is connected.
    Both operations are called on the audio thread: implementations must not lock or allocate. */
class ExternalTuningSource
{
public:
    virtual ~ExternalTuningSource();

    /** Whether the source supplies tuning right now. */
    virtual bool isConnected() const noexcept = 0;

    /** The note's frequency ratio against equal temperament (note 69 = 440 Hz). */
    virtual float getRetuningRatio (int midiNote) noexcept = 0;
};
