#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The five recorded banks, in the order of their folders under a library root. */
enum class SampleBank : int
{
    normal = 0,
    sustainpedal = 1,
    unacorda = 2,
    halfspeed = 3,
    vinyl = 4
};

/** The three microphone positions; bit (1 << id) of a microphone mask selects one. */
enum class MicId : int
{
    close = 0,
    overhead = 1,
    room = 2
};

/** The sample library's folder layout, file naming and search.

    A library root holds one folder per bank ("normal", "sustainpedal", ...), each with a "close"
    folder and optionally "overhead" and "room" folders of the same notes. Note samples are named
    like F#4_v64_rr2 (note, velocity, round robin); the older flat layout names them like C4v3
    (note, velocity layer). Everything here runs off the audio thread. */
namespace LibraryLayout
{
    inline constexpr int numBanks = 5;
    inline constexpr int numMics = 3;
    inline constexpr int allMicsMask = 7;

    /** Whether a microphone mask selects the microphone. */
    inline constexpr bool hasMic (int mask, MicId mic) noexcept { return (mask & (1 << (int) mic)) != 0; }

    /** Folder names by SampleBank value. */
    inline constexpr std::array<const char*, numBanks> bankFolderNames { "normal", "sustainpedal", "unacorda",
                                                                         "halfspeed", "vinyl" };
    /** Folder names by MicId value. */
    inline constexpr std::array<const char*, numMics> micFolderNames { "close", "overhead", "room" };

    /** Subfolders that may hold a library when a candidate folder is not one itself, in order of preference. */
    inline constexpr std::array<const char*, 3> samplesFolderNames { "Velmo Samples", "Velmo Samples Lite",
                                                                     "VelmoSamples" };

    /** How many folders the upward search tests: the start folder and its 8 nearest ancestors. */
    inline constexpr int searchLevels = 9;

    juce::String bankFolderName (SampleBank bank);
    juce::String micFolderName (MicId mic);

    /** The folder of one bank under a library root (it need not exist). */
    juce::File bankFolder (const juce::File& root, SampleBank bank);

    /** The folder of one microphone of one bank under a library root (it need not exist). */
    juce::File micFolder (const juce::File& root, SampleBank bank, MicId mic);

    /** The mechanical-noise folder: "mechanical" in the root, else "Mechanical" beside the root.
        An empty path when neither is a folder. */
    juce::File mechanicalFolder (const juce::File& root);

    //==============================================================================
    /** True when the path is not empty and names an existing directory. */
    bool isExistingFolder (const juce::File& folder);

    /** True when the path is not empty, names an existing file and not a directory. */
    bool isExistingFile (const juce::File& file);

    /** A library root is a folder whose normal/close subfolder exists. */
    bool isLibraryRoot (const juce::File& folder);

    /** True for a ".flac" or ".wav" extension, in any letter case. */
    bool isSampleFileName (const juce::String& fileName);

    /** The sample files of a folder (not recursive): its ".flac" files, then its ".wav" files, each group
        sorted by file name. A later file whose base name repeats an earlier one is dropped (so ".flac" wins
        over ".wav"), and so are files whose base name starts with "._" (resource-fork litter).
        A missing folder gives an empty list. */
    juce::Array<juce::File> listSampleFiles (const juce::File& folder);

    //==============================================================================
    /** Reads an integer as C's atoi does (leading white space, optional sign, digits up to the first
        non-digit; no digits reads 0), saturating instead of overflowing. */
    int readLeadingInt (const juce::String& text);

    /** MIDI note of a note name such as C4, F#2, Bb-1 (C4 is 60); -1 when the text is empty or does not
        start with a capital letter A to G. No range check: G#9 gives 128. */
    int parseNoteName (const juce::String& name);

    /** Parses a note sample's base name such as F#4_v64_rr2. True when note 0..127, velocity 1..127 and
        round robin 1..16 were read; the outputs are written only then. */
    bool parseSampleFileName (const juce::String& baseName, int& note, int& velocity, int& roundRobin);

    /** Parses a flat-layout base name such as C4v3 (split at the last "v"). True when the note is not
        negative and the layer is 1..16; the outputs are written only then. */
    bool parseFlatSampleName (const juce::String& baseName, int& note, int& layer);

    /** Lowest and highest velocity (inclusive) of a flat-layout layer. */
    struct VelocitySpan
    {
        int low = 0, high = 0;
    };

    /** The velocities a flat-layout layer 1..16 covers: 8 * layer - 7 to 8 * layer, layer 16 ending at 127. */
    VelocitySpan flatLayerVelocities (int layer);

    /** The recording of another microphone for a close file: in micFolder, the file of the same name,
        else the same base name as ".flac", else as ".wav". An empty path when there is none. */
    juce::File findMicSibling (const juce::File& closeFile, const juce::File& micFolder);

    //==============================================================================
    /** The candidate itself when it is a library root, else the upward search from it. Empty in, empty out. */
    juce::File checkLibraryCandidate (const juce::File& folder);

    /** Walks from the start folder up through its ancestors (searchLevels folders in all) and returns
        the first child "Velmo Samples", "Velmo Samples Lite" or "VelmoSamples" that is a library root. */
    juce::File searchParentsForSamplesFolder (const juce::File& start);

    /** Machine-wide places the search looks at. Tests replace them to stay independent of the machine. */
    struct SearchPlaces
    {
        juce::File systemFolder;     // /opt/Tollvane
        juce::File executableFolder; // the folder holding the running executable
    };

    SearchPlaces defaultSearchPlaces();

    /** The user-specific candidates, in the order they are tried after the saved folder:
        Music/"Audio Music Apps", then the system folder, then $XDG_DATA_HOME/Tollvane (else
        ~/.local/share/Tollvane), then ~/Documents/Tollvane. */
    juce::Array<juce::File> candidateFolders (const SearchPlaces& places);

    /** The library search: the saved "libraryPath", the candidate folders, then the walks up from the
        executable's folder and from its parent. Saves the found folder as "libraryPath".
        An empty path when no library is found. */
    juce::File findLibraryFolder();
    juce::File findLibraryFolder (const SearchPlaces& places);
}
