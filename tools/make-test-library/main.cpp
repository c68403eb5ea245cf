// make-test-library: writes a synthetic sample library in the layout of the recorded one.
// See TestLibraryGenerator.h for the profiles, the file naming and the constants tests rely on.

#include "TestLibraryGenerator.h"

#include <cstdio>

namespace
{
    // Builds the help text at run time, because the --place folder, the profile list and the k...
    // constants come from TestLibraryGenerator and so follow any change there. The sample rate,
    // the onset window and the bank gains are typed in as text and need editing by hand.
    juce::String usage()
    {
        juce::String text;
        // In the frames formula, f = 0, c = 0, k = 0 gives -1, and f = 2^20 - 1, c = 1, k = 2
        // gives (2^23 - 7) / 2^23, just under 1. Frames are 16 steps apart and 4 k + c stays below
        // that, so one value tells frame, c and mic apart.
        text << "usage: make-test-library --profile NAME [--seed N] (--out FOLDER | --place) [--threads N]\n"
             << "\n"
             << "Writes a synthetic sample library (banks normal sustainpedal unacorda halfspeed vinyl; mics close\n"
             << "overhead room; <Note>_v<velocity>_rr<n>.flac, C4 = MIDI 60, A4 = 440 Hz). The same profile and seed\n"
             << "always give the same files. Only an empty folder or one this tool made is written.\n"
             << "\n"
             << "  --profile NAME  one of the profiles below (default mini)\n"
             << "  --seed N        variation of the round robins and noises (default 1)\n"
             << "  --out FOLDER    the library root to write\n"
             << "  --place         write to " << TestLibraryGenerator::placeFolder().getFullPathName() << "\n"
             << "                  ($XDG_DATA_HOME/Tollvane/Velmo Samples, else ~/.local/share/...), where the search finds it\n"
             << "  --threads N     worker threads (default: one per processor)\n"
             << "\n"
             << "Profiles:\n"
             << TestLibraryGenerator::profileHelp()
             << "\n"
             << "Constants (48000 Hz):\n"
             << "  close attack at frame " << TestLibraryGenerator::kLeadInFrames << " (onset window 24); overhead +"
             << TestLibraryGenerator::kOverheadDelayFrames << " frames, level " << TestLibraryGenerator::kOverheadLevel
             << "; room +" << TestLibraryGenerator::kRoomDelayFrames << " frames, level " << TestLibraryGenerator::kRoomLevel << "\n"
             << "  sustainpedal = " << TestLibraryGenerator::kSustainPedalLevelRatio << " x normal (level match gain 0.625)\n"
             << "  bank gains: normal 1, unacorda 0.6, halfspeed 0.8, vinyl 0.7\n"
             << "  decoy files (a correct loader ignores them): " << TestLibraryGenerator::kDecoyFrames << " frames\n"
             << "  frames profile: value(f, c, k) = (16 (f mod 2^20) + 4 k + c - 2^23) / 2^23, k: close 0 overhead 1 room 2\n"
             << "  preload " << TestLibraryGenerator::kPreloadFrames << " frames, ring " << TestLibraryGenerator::kRingFrames << " frames\n";
        return text;
    }

    // Returns the exit code, so that main can report and leave in one statement. Errors go to
    // stderr, which keeps stdout for the help and the result line.
    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "make-test-library: %s\n", message.toRawUTF8());
        return 1;
    }

    // Accepts plain digits only, so a sign, a space or a decimal point is refused. On failure the
    // value is left as it was.
    bool parseNumber (const juce::String& text, juce::uint64& value)
    {
        // The empty test is needed because containsOnly is true for empty text.
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 19)
            return false;
        value = (juce::uint64) text.getLargeIntValue();
        return true;
    }
}

int main (int argc, char* argv[])
{
    TestLibraryGenerator::Options options;
    bool haveOut = false, place = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg { juce::CharPointer_UTF8 (argv[i]) };
        const bool hasValue = i + 1 < argc;
        // Read before it is known whether the option takes a value; the bounds test covers the
        // last argument.
        const juce::String value = hasValue ? juce::String (juce::CharPointer_UTF8 (argv[i + 1])) : juce::String();

        if (arg == "--help" || arg == "-h")
        {
            std::printf ("%s", usage().toRawUTF8());
            return 0;
        }

        // Takes no value, so it must continue before the ++i below, which would swallow the next
        // argument.
        if (arg == "--place")
        {
            place = true;
            continue;
        }

        // Checked before the missing value, so that an unknown last argument is reported as
        // unknown. It also means the final else below can only be --out.
        if (arg != "--profile" && arg != "--seed" && arg != "--out" && arg != "--threads")
            return fail ("unknown argument \"" + arg + "\" (see --help)");

        if (! hasValue)
            return fail (arg + " needs a value");

        ++i;

        if (arg == "--profile")
        {
            options.profile = value;
        }
        else if (arg == "--seed")
        {
            juce::uint64 seed = 0;
            if (! parseNumber (value, seed))
                return fail ("--seed needs a whole number, not \"" + value + "\"");
            options.seed = seed;
        }
        else if (arg == "--threads")
        {
            juce::uint64 threads = 0;
            // The range is tested on the 64-bit number, before the cast to int could cut it.
            if (! parseNumber (value, threads) || threads < 1 || threads > 64)
                return fail ("--threads needs a number from 1 to 64");
            options.threads = (int) threads;
        }
        else
        {
            // A relative path is resolved against the working directory; an absolute one replaces
            // it.
            options.folder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            // An empty value would resolve to the working directory itself, so it does not count
            // as a folder given.
            haveOut = value.isNotEmpty();
        }
    }

    // Equal flags mean neither or both were given; exactly one target is required.
    if (haveOut == place)
        return fail ("give either --out FOLDER or --place (see --help)");

    if (place)
        options.folder = TestLibraryGenerator::placeFolder();

    const auto result = TestLibraryGenerator().generate (options);

    if (! result.ok)
        return fail (result.message);

    // MB here is 10^6 bytes: 2500000 bytes print as 2.5 MB.
    std::printf ("make-test-library: profile %s, seed %llu: %d files in %d folders, %.1f MB, %.2f s -> %s\n",
                 options.profile.toRawUTF8(), (unsigned long long) options.seed, result.files, result.folders,
                 (double) result.bytes / 1.0e6, result.seconds, options.folder.getFullPathName().toRawUTF8());
    return 0;
}
