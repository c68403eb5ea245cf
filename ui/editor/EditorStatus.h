#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Everything the interface shows of other threads, read in one go once per timer tick by the
// editor's status reading (the one place that reads the engine's atomics). Children get values.
struct EditorStatus
{
    // Output peaks of the last block (linear, 1 = full scale) and the processing load (1 = 100 %).
    float peakLeft = 0.0f, peakRight = 0.0f;
    float cpuLoad = 0.0f;
    bool mpeActive = false;

    // Tuning: an external master's connection and scale name, else the temperament and its root.
    bool mtsConnected = false;
    juce::String mtsScaleName;
    int temperament = 0;
    int rootNote = 0;

    // Held keys of the on-screen and MIDI keyboards: notes 0–63 and 64–127.
    std::uint64_t heldNotes[2] {};

    // The library: a load running, its progress 0 … 1, the sounds loaded, the saved library folder
    // ("libraryPath"; empty when none is saved), and whether that folder, chosen or downloaded this
    // run, holds for this run only (the settings file refused it).
    bool loading = false;
    float loadProgress = 0.0f;
    int soundCount = 0;
    juce::String libraryPath;
    bool libraryFolderUnsaved = false;

    // The download: state and error codes, byte counts and the percent done (0 … 100).
    int downloadState = 0;
    int downloadError = 0;
    juce::int64 bytesDone = 0, bytesInFlight = 0, bytesTotal = 0;
    int downloadPercent = 0;
};
