#include "core/MtsEspClient.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <dlfcn.h>
#include <limits>

//==============================================================================
struct MtsEspClient::Library
{
    // What the plug-in calls.
    using VoidFn = void (*)();
    using BoolFn = bool (*)();
    using FilterNoteFn = bool (*) (signed char note, signed char channel);
    using TableFn = const double* (*) ();
    using ChannelTableFn = const double* (*) (signed char channel);
    using TextFn = const char* (*) ();
    // Resolved with the rest but never called: the plug-in always asks for "any channel".
    using UnusedFn = void (*)();

    void* handle = nullptr;

    VoidFn registerClient = nullptr;
    VoidFn deregisterClient = nullptr;
    BoolFn hasMaster = nullptr;
    UnusedFn getVersionNumber = nullptr;
    FilterNoteFn shouldFilterNote = nullptr;
    UnusedFn shouldFilterNoteMultiChannel = nullptr;
    TableFn getTuningTable = nullptr;
    ChannelTableFn getMultiChannelTuningTable = nullptr;
    UnusedFn useMultiChannelTuning = nullptr;
    TextFn getScaleName = nullptr;
    UnusedFn getPeriodRatio = nullptr;
    UnusedFn getMapSize = nullptr;
    UnusedFn getMapStartKey = nullptr;
    UnusedFn getRefKey = nullptr;

    /** The master's frequency in Hz for each of the 128 notes, owned by the library for its whole
        life; null when the library gave none. */
    const double* tuningTable = nullptr;
    std::array<const double*, 16> channelTables {};

    Library() = default;

    ~Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    /** Loads the first of the files that opens, with immediate binding, and resolves its entry
        points; an empty table when none opens. */
    static std::shared_ptr<const Library> open (std::initializer_list<const char*> paths)
    {
        auto library = std::make_shared<Library>();

        for (auto* path : paths)
            if ((library->handle = dlopen (path, RTLD_NOW | RTLD_LOCAL)) != nullptr)
                break;

        if (library->handle == nullptr)
            return library;

        library->resolve();
        return library;
    }

    /** The system's library, loaded once per process and closed when the process ends. */
    static std::shared_ptr<const Library> system()
    {
        static const auto instance = open ({ "/Library/Application Support/MTS-ESP/libMTS.dylib",
                                             "/usr/local/lib/libMTS.so" });
        return instance;
    }

private:
    template <typename Fn>
    void find (Fn& target, const char* name)
    {
        target = reinterpret_cast<Fn> (dlsym (handle, name));
    }

    void resolve()
    {
        find (registerClient, "MTS_RegisterClient");
        find (deregisterClient, "MTS_DeregisterClient");
        find (hasMaster, "MTS_HasMaster");
        find (getVersionNumber, "MTS_GetVersionNumber");
        find (shouldFilterNote, "MTS_ShouldFilterNote");
        find (shouldFilterNoteMultiChannel, "MTS_ShouldFilterNoteMultiChannel");
        find (getTuningTable, "MTS_GetTuningTable");
        find (getMultiChannelTuningTable, "MTS_GetMultiChannelTuningTable");
        find (useMultiChannelTuning, "MTS_UseMultiChannelTuning");
        find (getScaleName, "MTS_GetScaleName");
        find (getPeriodRatio, "MTS_GetPeriodRatio");
        find (getMapSize, "MTS_GetMapSize");
        find (getMapStartKey, "MTS_GetMapStartKey");
        find (getRefKey, "MTS_GetRefKey");

        if (getTuningTable != nullptr)
            tuningTable = getTuningTable();

        if (getMultiChannelTuningTable != nullptr)
            for (int channel = 0; channel < 16; ++channel)
                channelTables[(size_t) channel] = getMultiChannelTuningTable ((signed char) channel);
    }

    JUCE_DECLARE_NON_COPYABLE (Library)
};

//==============================================================================
namespace
{
    /** 1 / (440 * 2^((n - 69) / 12)) for every note, computed once at start. */
    const std::array<double, 128> referenceReciprocals = [] {
        std::array<double, 128> table {};

        for (int note = 0; note < 128; ++note)
            table[(size_t) note] = 1.0 / (440.0 * std::pow (2.0, (note - 69) / 12.0));

        return table;
    }();
}

/** What the plug-in keeps per registration: its own tuning name. */
struct MtsEspClient::Client
{
    const juce::String tuningName { "12-TET" };
};

//==============================================================================
MtsEspClient::MtsEspClient()
    : library (Library::system()),
      client (std::make_unique<Client>())
{
    if (library->registerClient != nullptr)
        library->registerClient();
}

MtsEspClient::MtsEspClient (const juce::File& libraryFile)
    : library (Library::open ({ libraryFile.getFullPathName().toRawUTF8() })),
      client (std::make_unique<Client>())
{
    if (library->registerClient != nullptr)
        library->registerClient();
}

MtsEspClient::~MtsEspClient()
{
    if (client != nullptr && library->deregisterClient != nullptr)
        library->deregisterClient();

    client.reset();
}

bool MtsEspClient::hasLibrary() const noexcept
{
    return library->handle != nullptr;
}

bool MtsEspClient::masterPresent() const noexcept
{
    return library->tuningTable != nullptr
           && library->hasMaster != nullptr
           && library->hasMaster();
}

bool MtsEspClient::isConnected() const noexcept
{
    return followMaster.load (std::memory_order_relaxed)
           && client != nullptr
           && masterPresent();
}

float MtsEspClient::getRetuningRatio (int midiNote) noexcept
{
    if (client == nullptr)
        return 1.0f;

    const auto note = (size_t) juce::jlimit (0, 127, midiNote);

    if (! masterPresent())
        return 1.0f;

    // A master can publish anything; a ratio beyond the float range is passed on as infinite,
    // which the tuning then ignores, rather than narrowed with undefined behaviour.
    const double ratio = library->tuningTable[note] * referenceReciprocals[note];
    return std::abs (ratio) <= (double) FLT_MAX ? (float) ratio : std::numeric_limits<float>::infinity();
}

bool MtsEspClient::shouldFilterNote (int midiNote) const noexcept
{
    if (client == nullptr || ! masterPresent() || library->shouldFilterNote == nullptr)
        return false;

    return library->shouldFilterNote ((signed char) juce::jlimit (0, 127, midiNote), (signed char) -1);
}

juce::String MtsEspClient::getScaleName() const
{
    if (client == nullptr)
        return {};

    if (masterPresent() && library->getScaleName != nullptr)
    {
        const char* name = library->getScaleName();
        return name != nullptr ? juce::String::fromUTF8 (name) : juce::String();
    }

    return client->tuningName;
}

bool MtsEspClient::filterNotes (juce::MidiBuffer& midi, juce::MidiBuffer& scratch) const
{
    if (! isConnected())
        return false;

    scratch.clear();
    bool droppedAny = false;

    for (const auto event : midi)
    {
        const auto* bytes = event.data;
        const bool isNoteOn = event.numBytes >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0;

        if (isNoteOn && followMaster.load (std::memory_order_relaxed) && shouldFilterNote (bytes[1]))
        {
            droppedAny = true;
            continue;
        }

        scratch.addEvent (bytes, event.numBytes, event.samplePosition);
    }

    // Note-offs always pass, so a filtered note's note-off still reaches the synthesiser.
    // The kept events are copied back rather than swapped: a swap would hand the host's storage
    // to the scratch buffer and lose the room reserved for it, so a later block could grow it on
    // the audio thread. The copy fits, as it holds fewer events than the block had.
    if (droppedAny)
    {
        midi.clear();
        midi.addEvents (scratch, 0, -1, 0);
    }

    return droppedAny;
}
