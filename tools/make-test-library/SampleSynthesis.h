#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** The sounds of the generated test library, made by plain synthesis so that every property a test
    measures (pitch, onset, microphone delay, level ratio, length) is known exactly.

    Every function fills a buffer that the caller has sized (channels × frames) and depends only on its
    arguments: the same arguments give the same samples on every machine and in every thread. */
namespace SampleSynthesis
{
    /** A small, fast and portable random source (SplitMix64); juce::Random would do, but this one is
        defined by its few lines, so a seed means the same sequence everywhere. */
    struct Noise
    {
        explicit Noise (uint64_t seed) : state (seed) {}

        uint64_t next() noexcept
        {
            uint64_t z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }

        /** Uniform in [-1, 1). */
        double bipolar() noexcept { return (double) (next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }

        /** Uniform in [0, 1). */
        double unipolar() noexcept { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }

        uint64_t state;
    };

    /** Mixes several values into one seed. */
    uint64_t mixSeed (uint64_t a, uint64_t b, uint64_t c = 0, uint64_t d = 0);

    /** Equal-tempered frequency of a MIDI note, A4 (69) = 440 Hz. */
    double noteFrequency (int note);

    /** What one recorded piano note looks like. */
    struct PianoNote
    {
        int note = 60;
        int velocity = 80;
        double sampleRate = 48000.0;
        uint64_t seed = 1; // round-robin variation: partial levels, phases, hammer noise

        int leadInFrames = 64;    // silence before the hammer strikes
        double level = 1.0;       // final gain (bank level × microphone level)
        double brightness = 0.0;  // added to the spectral slope: positive is darker
        double lowPassHz = 0.0;   // gentle tilt on the partials (0: none); used for the distant microphones
        double highPassHz = 0.0;  // gentle cut below this (0: none)
        double decayScale = 1.0;  // > 1 rings longer
        double hammerScale = 1.0; // level of the hammer transient
        double pan = 0.5;         // 0 left .. 1 right (equal-power)
    };

    /** Length in seconds a full note of this pitch rings before it is faded out. */
    double naturalNoteSeconds (int note);

    /** The peak level a note of this velocity is made at before any bank or microphone gain. */
    double velocityPeak (int velocity);

    /** A piano-like note: slightly inharmonic partials over an exact fundamental, two-stage decay,
        brightness rising with velocity, a short hammer transient at leadInFrames, a short fade at the end.
        The peak stays below velocityPeak (velocity) × level. Mono or stereo (equal-power pan); more
        channels get the same signal. */
    void renderPianoNote (const PianoNote& spec, juce::AudioBuffer<float>& out);

    /** A release sample: the damper's soft thump and the short remainder of the note's partials. */
    void renderRelease (const PianoNote& spec, juce::AudioBuffer<float>& out);

    /** A short mechanical knock (hammer, key, pedal): filtered noise around centreHz with a body resonance. */
    void renderKnock (uint64_t seed, double sampleRate, double centreHz, double decaySeconds, double level,
                      juce::AudioBuffer<float>& out);

    /** A felt thump: a low, soft hit at a register's reference pitch. */
    void renderFelt (uint64_t seed, double sampleRate, int referenceNote, double level, juce::AudioBuffer<float>& out);

    /** A seamless loop of soft rustling (the player's movement): low-passed noise whose end runs into its start. */
    void renderRustle (uint64_t seed, double sampleRate, double cutoffHz, double level, juce::AudioBuffer<float>& out);

    /** Noise band-limited to lowHz .. highHz (a steep windowed-sinc band-pass), each
        channel its own noise at the same RMS level, its peaks clipped softly at 4.5 × that level (crest
        factor below 6). */
    void renderBandNoise (uint64_t seed, double sampleRate, double lowHz, double highHz, double rmsLevel,
                          juce::AudioBuffer<float>& out);

    /** Vinyl crackle: quiet band noise with sparse clicks of random size and sign. */
    void renderCrackle (uint64_t seed, double sampleRate, double rmsLevel, juce::AudioBuffer<float>& out);

    /** A sine of this frequency and peak in every channel, starting at phase 0. */
    void renderSine (double sampleRate, double frequency, double peak, juce::AudioBuffer<float>& out);

    /** The demo's texture voices: soft (four slowly beating partials falling off fast) and strings
        (six partials falling off as 1/k, like a bowed string section, with a vibrato). */
    enum class PadVoice
    {
        soft,
        strings
    };

    /** A pad tone for the demo's texture sets: slowly beating partials over `frequency`. */
    void renderPadTone (uint64_t seed, double sampleRate, double frequency, double peak, PadVoice voice,
                        juce::AudioBuffer<float>& out);

    /** Frame-index content: sample (frame, channel) = frameIndexValue (frame, channel, tag). */
    void renderFrameIndex (int tag, juce::AudioBuffer<float>& out);

    /** The frame-index formula (see TestLibraryGenerator.h): (16 (f mod 2^20) + 4 tag + channel - 2^23) / 2^23.
        Exactly representable as a 24-bit integer and as a float. channel 0..3, tag 0..3. */
    inline float frameIndexValue (int64_t frame, int channel, int tag) noexcept
    {
        const auto s = (int32_t) (16 * (frame & 0xfffff) + 4 * (tag & 3) + (channel & 3)) - 8388608;
        return (float) s * (1.0f / 8388608.0f);
    }
}
