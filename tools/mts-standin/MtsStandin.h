#pragma once

// What the MTS-ESP stand-in library exports (defined in MtsStandin.cpp); a test resolves these by
// name from the loaded library.

#define MTS_STANDIN_EXPORT extern "C" __attribute__ ((visibility ("default")))

// Client entry points (the minimal build leaves out MTS_ShouldFilterNote and MTS_GetScaleName).
MTS_STANDIN_EXPORT void MTS_RegisterClient();
MTS_STANDIN_EXPORT void MTS_DeregisterClient();
MTS_STANDIN_EXPORT bool MTS_HasMaster();
MTS_STANDIN_EXPORT double MTS_GetVersionNumber();
MTS_STANDIN_EXPORT bool MTS_ShouldFilterNote (signed char note, signed char channel);
MTS_STANDIN_EXPORT bool MTS_ShouldFilterNoteMultiChannel (signed char note, signed char channel);
MTS_STANDIN_EXPORT const double* MTS_GetTuningTable();
MTS_STANDIN_EXPORT const double* MTS_GetMultiChannelTuningTable (signed char channel);
MTS_STANDIN_EXPORT bool MTS_UseMultiChannelTuning (signed char channel);
MTS_STANDIN_EXPORT const char* MTS_GetScaleName();
MTS_STANDIN_EXPORT double MTS_GetPeriodRatio (signed char channel);
MTS_STANDIN_EXPORT int MTS_GetMapSize (signed char channel);
MTS_STANDIN_EXPORT int MTS_GetMapStartKey (signed char channel);
MTS_STANDIN_EXPORT int MTS_GetRefKey (signed char channel);

// Test controls: the test plays the tuning master through these.
MTS_STANDIN_EXPORT void MtsStandin_Reset();
MTS_STANDIN_EXPORT void MtsStandin_SetMasterPresent (bool present);
MTS_STANDIN_EXPORT int MtsStandin_GetClientCount();
MTS_STANDIN_EXPORT void MtsStandin_SetNoteFrequency (int note, double hertz);
MTS_STANDIN_EXPORT void MtsStandin_SetNoteFiltered (int note, bool filtered);
MTS_STANDIN_EXPORT void MtsStandin_SetScaleName (const char* name);
