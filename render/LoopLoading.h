#pragma once

#include "render/LoopBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Reading ambient loops from the library (loader threads only). */
namespace LoopLoading
{
    /** The longest loop kept, in seconds of the file's rate (counted as at most maxCountedRate). */
    inline constexpr double maxSeconds = 120.0;
    inline constexpr double maxCountedRate = 384000.0;

    /** Below this rate a loop is cut to lowRateFrameLimit frames instead. */
    inline constexpr double lowRateThreshold = 8000.0;
    inline constexpr int lowRateFrameLimit = 960000;

    /** Loops are normalised to this RMS unless their peak would pass peakLimit. */
    inline constexpr double targetRms = 0.2;
    inline constexpr double peakLimit = 1.7;

    /** The riding's moving-RMS window, its analysis hop, and its attack and release, in seconds. */
    inline constexpr double ridingWindowSeconds = 0.02;
    inline constexpr double ridingHopSeconds = 0.001;
    inline constexpr double ridingAttackSeconds = 0.002;
    inline constexpr double ridingReleaseSeconds = 0.15;

    /** Reads a sound file into a loop made for seamless, level-matched looping: at most two
        channels and 120 seconds; non-finite samples silenced; each channel's DC removed; an optional
        fourth-order high-pass at `highPassHz` (0 = none); optional riding of level peaks down to
        `ridingHeadroomDb` above the loop's median level (0 = none); normalised to an RMS of 0.2
        with the peak kept at most 1.7.

        Null when the file is missing or a folder, has no reader, reports a sample rate that is not
        a positive number, is shorter than one second, fails to read, or when `thread` (may be null)
        is asked to exit before a one-second chunk. */
    std::unique_ptr<LoopBuffer> loadLoopBuffer (const juce::File& file, juce::AudioFormatManager& formats,
                                                juce::Thread* thread, double ridingHeadroomDb, double highPassHz);

    /** Loads the loop `name` from a folder: "<name><preferredExtension>" first, then every other
        file "<name>.*" of the folder (not its subfolders) in name order, until one loads or the
        thread is asked to exit. Null when none loads. */
    std::unique_ptr<LoopBuffer> loadNamedLoop (const juce::File& folder, const juce::String& name,
                                               const juce::String& preferredExtension,
                                               juce::AudioFormatManager& formats, juce::Thread* thread,
                                               double ridingHeadroomDb, double highPassHz);

    //==========================================================================
    // The conditioning steps, each on a whole buffer

    /** Sets every sample that is not finite to 0. */
    void silenceNonFinite (juce::AudioBuffer<float>& audio);

    /** Subtracts each channel's mean (summed in double). */
    void removeDc (juce::AudioBuffer<float>& audio);

    /** Runs each channel twice through a second-order Butterworth high-pass at `cornerHz`. */
    void highPass (juce::AudioBuffer<float>& audio, double sampleRate, double cornerHz);

    /** Lowers level peaks to at most `headroomDb` above the median 20 ms RMS of the channels' mean. */
    void rideLevelPeaks (juce::AudioBuffer<float>& audio, double sampleRate, double headroomDb);

    /** Scales to an RMS of 0.2, or less when that would take the peak above 1.7. */
    void normalise (juce::AudioBuffer<float>& audio);
}
