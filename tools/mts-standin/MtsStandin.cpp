// A stand-in for the MTS-ESP client library, for tests: it exports the client entry points the
// plug-in resolves, plus a few functions through which a test plays the tuning master (present or
// not, its 128-note frequency table, the notes it filters, its scale name).
//
// Built with MTS_STANDIN_MINIMAL it leaves out MTS_ShouldFilterNote and MTS_GetScaleName, to stand
// for an older library that lacks them.

#include "MtsStandin.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
    struct Master
    {
        std::atomic<bool> present { false };
        std::atomic<int> clients { 0 };
        std::array<double, 128> frequencies {};
        std::array<std::array<double, 128>, 16> channelFrequencies {};
        std::array<std::atomic<bool>, 128> filtered {};
        std::string scaleName;
        bool hasScaleName = false;

        Master() { reset(); }

        void reset()
        {
            present = false;

            for (int note = 0; note < 128; ++note)
            {
                frequencies[(size_t) note] = 440.0 * std::pow (2.0, (note - 69) / 12.0);
                filtered[(size_t) note] = false;
            }

            for (auto& table : channelFrequencies)
                table = frequencies;

            scaleName = "12-TET";
            hasScaleName = true;
        }
    };

    Master& master()
    {
        static Master instance;
        return instance;
    }
}

//==============================================================================
// Client entry points.
MTS_STANDIN_EXPORT void MTS_RegisterClient() { ++master().clients; }
MTS_STANDIN_EXPORT void MTS_DeregisterClient() { --master().clients; }
MTS_STANDIN_EXPORT bool MTS_HasMaster() { return master().present; }
MTS_STANDIN_EXPORT double MTS_GetVersionNumber() { return 1.0; }

#ifndef MTS_STANDIN_MINIMAL
MTS_STANDIN_EXPORT bool MTS_ShouldFilterNote (signed char note, signed char /*channel*/)
{
    return note >= 0 && master().filtered[(size_t) note];
}
#endif

MTS_STANDIN_EXPORT bool MTS_ShouldFilterNoteMultiChannel (signed char note, signed char /*channel*/)
{
    return note >= 0 && master().filtered[(size_t) note];
}

MTS_STANDIN_EXPORT const double* MTS_GetTuningTable() { return master().frequencies.data(); }

MTS_STANDIN_EXPORT const double* MTS_GetMultiChannelTuningTable (signed char channel)
{
    return master().channelFrequencies[(size_t) (channel & 15)].data();
}

MTS_STANDIN_EXPORT bool MTS_UseMultiChannelTuning (signed char /*channel*/) { return false; }

#ifndef MTS_STANDIN_MINIMAL
MTS_STANDIN_EXPORT const char* MTS_GetScaleName()
{
    return master().hasScaleName ? master().scaleName.c_str() : nullptr;
}
#endif

MTS_STANDIN_EXPORT double MTS_GetPeriodRatio (signed char /*channel*/)
{
    return 2.0;
}
MTS_STANDIN_EXPORT int MTS_GetMapSize (signed char /*channel*/) { return 12; }
MTS_STANDIN_EXPORT int MTS_GetMapStartKey (signed char /*channel*/) { return 60; }
MTS_STANDIN_EXPORT int MTS_GetRefKey (signed char /*channel*/) { return 69; }

//==============================================================================
// Test controls.
MTS_STANDIN_EXPORT void MtsStandin_Reset() { master().reset(); }
MTS_STANDIN_EXPORT void MtsStandin_SetMasterPresent (bool present) { master().present = present; }
MTS_STANDIN_EXPORT int MtsStandin_GetClientCount() { return master().clients; }

MTS_STANDIN_EXPORT void MtsStandin_SetNoteFrequency (int note, double hertz)
{
    if (note >= 0 && note < 128)
        master().frequencies[(size_t) note] = hertz;
}

MTS_STANDIN_EXPORT void MtsStandin_SetNoteFiltered (int note, bool filtered)
{
    if (note >= 0 && note < 128)
        master().filtered[(size_t) note] = filtered;
}

/** A null name makes MTS_GetScaleName return none. */
MTS_STANDIN_EXPORT void MtsStandin_SetScaleName (const char* name)
{
    master().hasScaleName = name != nullptr;
    master().scaleName = name != nullptr ? name : "";
}
