#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

/**
    Writes a sample library in the layout and file naming of the recorded one, made by synthesis, for
    tests, benchmarks and a playable demo. The same profile and seed always give the same files, byte
    for byte, whatever the number of threads.

    Tests run the tool as a program (TestSupport::makeLibrary); copy the constants below into a test
    rather than including this header.

    Layout (a profile writes the parts its row in the profile table enables):

        <root>/<bank>/<mic>/<Note>_v<velocity>_rr<n>.flac   bank: normal sustainpedal unacorda halfspeed vinyl
                                                            mic:  close overhead room
        <root>/release/<mic>/<Note>_v<velocity>_rr1.flac
        <root>/mechanical/<kind>/<kind>_<register>_<i>.wav  kind: hammer keydown keyup pedal pedalup
                                                            register: low mid high; i = 1, 2, ...
        <root>/mechanical/movement/low.wav, mid.wav, high.wav
        <root>/mechanical/felt/close/felt_<register>_v<velocity>.flac
        <root>/.velmo-test-library                          marker (profile and seed); only a folder that is
                                                            empty, missing or carries it is (re)written

    Note names: C C# D Eb E F F# G Ab A Bb B and the octave, C4 = MIDI 60, A0 = 21, C8 = 108 (both "#" and
    "b" spellings occur). Pitch is equal-tempered, A4 = 440 Hz, the fundamental exact; upper partials are
    slightly sharp (stiff strings). Sample rate 48000 Hz unless a profile says otherwise.

    Profiles (see profileTable() in the source; --help prints the same):

      mini      unit tests. Notes C2 C4 A4 C6 (36 60 69 84), velocities 40 80 120; normal bank with rr1 and
                rr2, the other four banks rr1; close, overhead, room; 64000 frames (1.33 s), stereo FLAC
                16-bit. release/ (velocities 40 and 100, rr1, three mics, 24000 frames), mechanical/ (all
                five kinds, keydown+keyup), movement/, felt/close. 216 note files + 24 release + 51
                mechanical + 3 movement + 15 felt. About 8 MB.
      demo      playing: every folder the instrument reads. Normal bank every third key A0..C8 (21, 24, ...,
                108), velocities 40 80 120; sustainpedal, unacorda, halfspeed and vinyl every sixth key (21, 27,
                ..., 105) at velocities 40 and 120, so every key and velocity finds a sound in every bank; rr1;
                three mics, but halfspeed and vinyl close only (the moments that play them mute the others);
                natural lengths (8 s in the bass to 1.5 s at the top), stereo FLAC 16-bit; the auxiliary
                folders as in mini (release for every note of the normal bank).
      stress    benchmarks only (about 330 MB). All 88 keys × velocities 16 32 48 64 80 96 112 127
                × rr1, rr2 × three mics, natural lengths, stereo FLAC 16-bit, normal bank; auxiliary folders.
      frames    streaming tests: frame-index content (formula below) in 24-bit WAV, 24-bit FLAC and 32-bit
                float WAV, normal bank only, every file velocity 64, rr1. Independent of the seed.
      quirks    the file-listing and naming rules: duplicate base names, AppleDouble files, wrong-case
                extensions, subfolders, non-audio and broken files, rejected names, edge-case names, and
                the mechanical, felt, movement and release rules (table below).
      variants  the alternative auxiliary layouts: keys/ instead of keydown/ + keyup/, felt/omni and felt
                files directly in felt/, a movement loop only as .flac, release samples without overhead
                and room, a bank without an overhead folder.
      flat      the flat layout: <Note>v<layer>.wav directly in the root (C3 C4 C5 × layers 4 10 16),
                stereo WAV 16-bit, 48000 frames; no other folders.

    Microphones. The overhead and room files hold the same note as the close file, later and darker:
        overhead = the note kOverheadDelayFrames later, × kOverheadLevel, partials tilted down above 6 kHz
        room     = the note kRoomDelayFrames later,     × kRoomLevel,     partials tilted down above 2.5 kHz
    The hammer transient starts at full strength on frame kLeadInFrames (close) + delay, so the onset
    detector (1 ms windows every 8 frames, 1 % of the loudest window) finds the close onset at frame 24
    and the overhead and room onsets exactly 96 and 288 frames later, in every file of mini, demo and
    stress (the velocity 80 and 120 files count for the alignment).

    Banks (gain on the same note; "darker" lowers the partials):
        normal 1.0; sustainpedal kSustainPedalLevelRatio × normal exactly (same waveform, rr1 only; the demo
        writes the normal file's audio scaled, the other profiles render it at that level);
        unacorda 0.6, darker; halfspeed 0.8, darker, rings 1.8× longer, softer hammer;
        vinyl 0.7, band-limited (120 Hz .. 5 kHz tilts).
    So the level match of the sustain-pedal bank gives a gain of 1 / 1.6 = 0.625 on every microphone.

    Velocity: a note's peak stays below (0.04 + 0.21 (velocity / 127)^1.3) × bank gain × mic level
    (about -12 dBFS at velocity 127 in the normal bank's close microphone, as a real recording leaves headroom);
    brightness rises with velocity. Round robins differ slightly in partial levels, phases and hammer noise.

    Auxiliary samples of mini, demo and stress (their lengths identify them, since the loaders normalise levels):
        mechanical/<kind>/<kind>_<register>_<i>.wav: hammer, keydown, keyup: 5 files per register;
            pedal, pedalup: pedal_<i>.wav / pedalup_<i>.wav, 3 files (mid register: no "low"/"high" in the name).
            frames = base + 100 × (5 × register + i − 1), register low 0, mid 1, high 2;
            base: hammer 2000, keydown 4000, keyup 6000, pedal 8000, pedalup 10000. Mono, pedals stereo.
        mechanical/felt/close/felt_<register>_v<velocity>.flac, velocities 20 45 70 95 120 (bands 0..4):
            frames = 24000 + 100 × (5 × register + band), mono (0.5 s: above the 0.45 s minimum).
        mechanical/movement/low.wav, mid.wav, high.wav: 96000, 97000, 98000 frames, stereo, seamless loops.
        release/<mic>/<Note>_v<velocity>_rr1.flac: 24000 frames, velocities 40 and 100, same mic delays.

    frames profile. Sample (frame f, channel c) of a file with tag k (close 0, overhead 1, room 2) is
        s = 16 × (f mod 2^20) + 4 × k + c − 2^23,   value = s / 2^23   (−1 ≤ value < 1)
    exact in 24-bit WAV and FLAC (the integer s) and in float WAV; decode: s = value × 2^23 + 2^23,
    f mod 2^20 = s >> 4, k = (s >> 2) & 3, c = s & 3. Files (normal/<mic>/<Note>_v64_rr1.<ext>, 48 kHz):
        C4  100000 frames, stereo: close .wav 24-bit, overhead .flac 24-bit, room .wav 32-bit float
        D4   30000 frames (shorter than the preload), stereo, three mics .wav 24-bit
        E4  600000 frames (longer than two rings), stereo: close .wav 24-bit, overhead and room .flac 24-bit
        F4  200000 frames at 96000 Hz, stereo, close and overhead .wav 24-bit
        G4  100000 frames, mono, three mics .wav 24-bit
        A4  100000 frames, 4 channels, close .wav 24-bit
        B4   48000 frames (exactly the preload), stereo, close .wav 24-bit
        C5  262144 frames (exactly one ring), stereo, close .wav 24-bit

    quirks profile (piano content, 24000 frames unless stated; a "decoy" is a valid audio file of
    kDecoyFrames frames that a correct loader never uses):
        normal/close/ C4_v80_rr1.flac + decoy C4_v80_rr1.wav (the .flac wins); decoy ._C4_v80_rr1.wav and
            ._D4_v80_rr1.flac (AppleDouble names); D4_v80_rr1.WAV (extension in capitals);
            E4_v80_rr1.wav and E4_v080_rr1.wav (both sounds: note 64, velocity 80, rr1);
            F4_v80_rr1.wav and F4_v80_rr2_take3.wav (rr2); decoy old/G4_v80_rr1.wav (subfolder);
            readme.txt, .DS_Store (non-audio); A4_v80_rr1.wav (text, not audio); B4_v80_rr1.flac (empty file);
            accepted edge names C-1_v100_rr1.wav (note 0), G9_v100_rr1.wav (127), Bb2_v127_rr16.wav (46),
            E#3_v1_rr1.wav (53), C_v100_rr1.wav (12);
            rejected names, valid audio: g4_v80_rr1 A5_V80_rr1 B5_v80_RR1 C6_v0_rr1 C6_v128_rr1 C6_v80_rr0
            C6_v80_rr17 G#9_v10_rr1 C-2_v10_rr1 C6-v80-rr1 C6_v80 _v80_rr1 (all .wav).
        normal/overhead/ C4_v80_rr1.wav (close is .flac); E4_v80_rr1.wav + decoy E4_v80_rr1.flac (same file
            name first); F4_v80_rr1.flac.
        normal/room/ C4_v80_rr1.flac; E4_v80_rr1.wav is a folder, E4_v80_rr1.flac the recording.
        halfspeed/close/ holds only readme.txt (no usable files); vinyl/overhead/ without vinyl/close.
        release/close/ C4_v20_rr1.wav, C4_v64_rr1.flac, C4_v100_rr1.flac, C4_v64_rr2.flac (rr2: ignored),
            decoy ._C4_v64_rr1.wav, notes.txt; release/overhead/ C4_v64_rr1.wav only (close is .flac).
        mechanical/hammer/ Hammer_LOW_1.wav (low), hammer_lowhigh_2.wav (low: "low" wins), hammer_HIGH_3.wav
            (high), hammer_soft_4.wav (mid), hammer_mid_5.flac + decoy hammer_mid_5.wav, decoy
            ._hammer_low_6.wav, decoy old/hammer_high_7.wav, notes.txt.
            frames 2100, 2200, 2300, 2400, 2500 for files 1..5.
        mechanical/keydown/ keydown_1.wav (4100 frames); keyup/ keyup_1.wav (6100); keys/ decoys key_1.wav
            and key_1up.wav (keydown/ and keyup/ exist, so keys/ is not read); pedal/ pedal_1.wav (8100),
            pedal_2.wav (8200); no pedalup/.
        mechanical/felt/close/ (frames 24000 + 100 × i for the i-th file listed here, i from 0):
            soft_v25_low (low, band 0), x_v105 (mid, band 4), mid_hit (no "v": band 2), mid_v30 (0), mid_v31 (1),
            mid_v55 (1), mid_v56 (2), mid_v84 (2), mid_v85 (3), mid_v104 (3), high_v1234 (high, reads 123: 4),
            all .flac; short_v60.flac of 21119 frames (under 0.45 s: skipped) and long_v60.flac of 144000
            frames (3 s: cut to 2 s); felt/omni/ and files directly in felt/ are decoys (close wins).
        mechanical/movement/ low.wav (96000), mid.wav (97000) + decoy mid.flac, high.flac (98000), decoy
            extra.wav.

    variants profile: normal/close and normal/room (no overhead/) with C4 and A4, velocity 80, rr1, 64000
        frames; mechanical/keys/ key_low_1.wav (low, down), key_low_1up.wav (low, up), key_2.wav (mid, down),
        key_2up.wav (mid, up), key_high_3.wav, key_high_3up.wav (frames 4100, 6100, 4200, 6200, 4300, 6300);
        hammer/ as in mini; no pedal folders; felt/omni/ felt_mid_v70.flac (24000 frames) and, directly in
        felt/, felt_low_v20.flac (25000 frames): delete felt/omni to see the files-directly case;
        movement/ mid.flac only (97000 frames); release/close/ C4_v64_rr1.flac and A4_v64_rr1.flac only.

    Ambient content (the loaders normalise levels, so files are told apart by their lengths):
      mini
        noise/vinyl.wav         stereo 48 kHz, kVinylSeconds, crackle (band noise with clicks)
        noise/tape.wav          mono kTapeRate, kTapeSeconds, hiss (1 .. 12 kHz)
        noise/room.flac         only as FLAC (the wildcard fallback): stereo 48 kHz, kRoomSeconds, band noise
                                kRoomLowHz .. kRoomHighHz at RMS kRoomRms with a kRoomBurstSeconds burst
                                kRoomBurstDb louder at kRoomBurstStart that swells in and out over
                                kRoomBurstRampSeconds (riding and high-pass)
        atmos/beds/iltarusko.flac   stereo 48 kHz, kBedSeconds, noise kBedLowHz .. kBedHighHz, equal channel
                                    levels, crest factor below 6; decoy iltarusko.wav of kBedDecoySeconds
        atmos/beds/unohdus.wav      only as WAV: mono kWildcardBedRate, kWildcardBedSeconds
        atmos/beds/sade.flac        kShortBedSeconds (shorter than a second: rejected)
        atmos/beds/lumi.flac        mono kLongBedRate, kLongBedSeconds (cut to 120 s); no "usva" bed
        atmos/textures/iltarusko/   zones n24 n36 n48 n60 n72 n84 n96 (kTextureZoneNotes): kTextureRate,
                                    kTextureSeconds, mono and stereo in turn (mono first), each a sine at
                                    kTextureFrequencyRatio × its note's frequency with peak kTexturePeaks[i];
                                    rule files (sines of their note, peak 0.3): n60.wav (kTextureDecoySeconds,
                                    beside n60.flac), n61.flac, n100.flac, N63.flac, n66_soft.flac (note 66),
                                    n0691.flac (note 69), ._n72.flac, n75.flac of kShortTextureSeconds,
                                    old/n78.flac (subfolder)
        atmos/textures/usva/, jouset/   byte-identical copies of the seven zone files; lumi/ holds readme.txt only
      demo
        the three noise loops twice as long, atmos/beds/iltarusko.flac (twice as long), and the texture
        sets the factory moments choose, kTextureSeconds + 0.5 s: atmos/textures/usva/ soft pad tones on
        all 25 zones (n24 .. n96), atmos/textures/jouset/ string-section tones on every other zone
        (n24 n30 .. n96)
*/
class TestLibraryGenerator
{
public:
    //==============================================================================
    static constexpr int kSampleRate = 48000;
    static constexpr int kPreloadFrames = 48000;    // what a sound keeps in memory per microphone
    static constexpr int kRingFrames = 262144;      // one stream ring
    static constexpr int kLeadInFrames = 64;        // close microphone: silence before the hammer
    static constexpr int kOverheadDelayFrames = 96; // overhead = close note 96 frames later (2 ms)
    static constexpr int kRoomDelayFrames = 288;    // room = close note 288 frames later (6 ms)
    static constexpr double kOverheadLevel = 0.7;
    static constexpr double kRoomLevel = 0.5;
    static constexpr double kSustainPedalLevelRatio = 1.6; // sustainpedal file = 1.6 × normal file
    static constexpr int kDecoyFrames = 1000;              // length of every file a correct loader ignores
    static constexpr int kFrameIndexModulo = 1 << 20;      // frames profile: the frame index wraps here

    // Ambient content
    static constexpr double kVinylSeconds = 3.0;
    static constexpr double kTapeSeconds = 2.5;
    static constexpr double kTapeRate = 96000.0;
    static constexpr double kRoomSeconds = 6.0;
    static constexpr double kRoomLowHz = 300.0, kRoomHighHz = 6000.0;
    static constexpr double kRoomRms = 0.02;
    static constexpr double kRoomBurstStart = 3.0, kRoomBurstSeconds = 0.2, kRoomBurstDb = 20.0;
    static constexpr double kRoomBurstRampSeconds = 0.05;
    static constexpr double kBedSeconds = 8.0;
    static constexpr double kBedLowHz = 300.0, kBedHighHz = 8000.0;
    static constexpr double kBedDecoySeconds = 3.0;
    static constexpr double kWildcardBedSeconds = 5.0;
    static constexpr double kWildcardBedRate = 44100.0;
    static constexpr double kShortBedSeconds = 0.8;
    static constexpr double kLongBedSeconds = 125.0;
    static constexpr double kLongBedRate = 8000.0;
    static constexpr double kTextureRate = 22050.0;
    static constexpr double kTextureSeconds = 4.5;
    static constexpr double kTextureDecoySeconds = 5.0;
    static constexpr double kShortTextureSeconds = 3.9;
    static constexpr double kTextureFrequencyRatio = 1.5; // a fifth above the note
    static constexpr std::array<int, 7> kTextureZoneNotes { 24, 36, 48, 60, 72, 84, 96 };
    static constexpr std::array<double, 7> kTexturePeaks { 0.3, 0.45, 0.6, 0.4, 0.5, 0.35, 0.25 };

    //==============================================================================
    enum class Format
    {
        wav16,
        wav24,
        wavFloat,
        flac16,
        flac24,
        bytes,
        folder
    };

    /** One item of a library: an audio file, a file of raw bytes or an empty folder. */
    struct FileJob
    {
        juce::String path; // relative to the library root, with forward slashes
        Format format = Format::flac16;
        double sampleRate = kSampleRate;
        int channels = 2;
        int frames = 0;
        std::function<void (juce::AudioBuffer<float>&)> render; // fills channels × frames (audio formats)
        juce::MemoryBlock bytes;                                // Format::bytes
        juce::String scaledCopyPath;                            // audio formats: also written here, multiplied by scaledCopyGain
        float scaledCopyGain = 1.0f;
        int flacLevel = 0; // the FLAC encoder's compression level, 1..8 (0: its default)
    };

    using Plan = std::vector<FileJob>;

    struct Options
    {
        juce::String profile = "mini";
        uint64_t seed = 1;
        juce::File folder; // the library root to write
        int threads = 0;   // 0: one per processor
    };

    struct Result
    {
        bool ok = false;
        juce::String message; // the error, when not ok
        int files = 0;        // audio and other files written
        int folders = 0;      // folders created
        int64_t bytes = 0;
        double seconds = 0.0;
    };

    //==============================================================================
    static juce::StringArray profileNames();

    /** One line per profile, for --help. */
    static juce::String profileHelp();

    /** Where --place puts a library: "Velmo Samples" in $XDG_DATA_HOME/Tollvane, else in ~/.local/share/Tollvane. */
    static juce::File placeFolder();

    /** The items a profile writes, in a fixed order; false for an unknown profile. */
    static bool makePlan (const juce::String& profile, uint64_t seed, Plan& plan);

    /** Writes the profile's library into options.folder, replacing an earlier generated library there.
        Refuses a folder that holds anything else. */
    Result generate (const Options& options) const;

    /** Writes one item below root (folders of the path are created), and its scaled copy if it has one. */
    static bool writeItem (const FileJob& job, const juce::File& root, juce::String& error);

    /** Encodes audio in the job's format and rate and writes it to the file. */
    static bool encodeAndSave (const FileJob& job, const juce::AudioBuffer<float>& buffer, const juce::File& file,
                               juce::String& error);

    /** The name of the marker file in a generated library's root. */
    static constexpr const char* markerFileName = ".velmo-test-library";
};
