#pragma once

#include "core/ExternalTuningSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** The plug-in's one client of an MTS-ESP tuning master.

    The MTS-ESP client library is looked for once per process at its fixed install locations and
    reached only through a table of entry points resolved at load. When it is absent (the usual case
    on Linux) the client still exists but is never connected: the plug-in's own tuning applies, no
    note is filtered and the scale name is "12-TET".

    Audio thread: isConnected, getRetuningRatio, shouldFilterNote, filterNotes.
    Message thread: construction, destruction, getScaleName, writing followMaster. */
class MtsEspClient : public ExternalTuningSource
{
public:
    /** The resolved entry points of one loaded client library (or none). */
    struct Library;

    /** A client of the system's MTS-ESP library, when one is installed. */
    MtsEspClient();

    /** A client of the library in exactly this file (nothing else is tried). Tests hand in a
        stand-in library this way; the product always uses the default constructor. */
    explicit MtsEspClient (const juce::File& libraryFile);

    ~MtsEspClient() override;

    /** True while following is on and a master is present. */
    bool isConnected() const noexcept override;

    /** The master's ratio for the note (clamped to 0..127) against 12-TET at A4 = 440 Hz, or 1.0
        without a master. Ignores followMaster: callers ask isConnected first. */
    float getRetuningRatio (int midiNote) noexcept override;

    /** Whether the master wants this note-on dropped (asked for any channel). */
    bool shouldFilterNote (int midiNote) const noexcept;

    /** The master's scale name while a master is present, else the client's own "12-TET". */
    juce::String getScaleName() const;

    /** Drops the note-ons that the master filters from a block's MIDI. Does nothing unless
        connected. Kept events are rebuilt in `scratch` in order and at their sample positions, then
        copied back into `midi`; when nothing is dropped `midi` is left untouched. `scratch` must have
        been sized beforehand so that the audio thread does not allocate.
        Returns true when at least one note-on was dropped. */
    bool filterNotes (juce::MidiBuffer& midi, juce::MidiBuffer& scratch) const;

    /** Whether a client library was loaded (for diagnostics and tests). */
    bool hasLibrary() const noexcept;

    /** Follow a master ("mtsFollow"); written on the message thread, read on the audio thread. */
    std::atomic<bool> followMaster { true };

private:
    struct Client;

    bool masterPresent() const noexcept;

    std::shared_ptr<const Library> library;
    std::unique_ptr<Client> client;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MtsEspClient)
};
