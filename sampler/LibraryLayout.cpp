/*
 * Translates between the sample library's folder and file names and the values the sampler uses,
 * and finds the library on disk. The path builders answer with an empty juce::File when the root
 * or the enum value is unusable, and the existence checks treat that as "not there". The search
 * runs in strict priority: the saved path, the candidate folders, then two walks up from the
 * executable. Whatever the route, a folder is accepted only by isLibraryRoot, and the accepted one
 * is saved for the next search.
 */
#include "sampler/LibraryLayout.h"

#include "core/PluginSettings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_set>

namespace LibraryLayout
{
    namespace
    {
        // Compares against a fixed set instead of calling isspace, so neither the locale nor a
        // character too wide for that function can matter.
        bool isCSpace (juce::juce_wchar c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        // The extension must include its dot, because getFileExtension returns one. The name order
        // is case-sensitive: "B.wav" sorts before "a.wav".
        juce::Array<juce::File> sortedFilesWithExtension (const juce::Array<juce::File>& files, const char* extension)
        {
            juce::Array<juce::File> matching;

            for (const auto& file : files)
                if (file.getFileExtension().equalsIgnoreCase (extension))
                    matching.add (file);

            // Directory listings come in no particular order; sorting keeps every load identical.
            // clang-format off
            std::sort (matching.begin(), matching.end(), [] (const juce::File& a, const juce::File& b)
                       { return a.getFileName().compare (b.getFileName()) < 0; });
            // clang-format on
            return matching;
        }

        // A relative XDG_DATA_HOME is ignored just like an unset one. juce::File expands the
        // leading "~" of the fallback to the home directory.
        juce::File xdgDataHome()
        {
            if (const char* xdg = std::getenv ("XDG_DATA_HOME"); xdg != nullptr && juce::File::isAbsolutePath (xdg))
                return juce::File (juce::CharPointer_UTF8 (xdg));

            return juce::File ("~/.local/share");
        }
    }

    juce::String bankFolderName (SampleBank bank)
    {
        // The cast turns a negative value into a huge one, so the single comparison below rejects
        // both ends of the range.
        const auto index = (size_t) bank;
        return index < bankFolderNames.size() ? juce::String (bankFolderNames[index]) : juce::String();
    }

    juce::String micFolderName (MicId mic)
    {
        const auto index = (size_t) mic;
        return index < micFolderNames.size() ? juce::String (micFolderNames[index]) : juce::String();
    }

    juce::File bankFolder (const juce::File& root, SampleBank bank)
    {
        const auto name = bankFolderName (bank);
        return root.getFullPathName().isEmpty() || name.isEmpty() ? juce::File() : root.getChildFile (name);
    }

    juce::File micFolder (const juce::File& root, SampleBank bank, MicId mic)
    {
        // An empty root or an unknown bank has already become an empty path here, so testing
        // bankDir covers both. Root "/lib" with normal and close gives "/lib/normal/close".
        const auto bankDir = bankFolder (root, bank);
        const auto name = micFolderName (mic);
        return bankDir.getFullPathName().isEmpty() || name.isEmpty() ? juce::File() : bankDir.getChildFile (name);
    }

    juce::File mechanicalFolder (const juce::File& root)
    {
        if (root.getFullPathName().isEmpty())
            return {};

        if (const auto inside = root.getChildFile ("mechanical"); isExistingFolder (inside))
            return inside;

        if (const auto beside = root.getParentDirectory().getChildFile ("Mechanical"); isExistingFolder (beside))
            return beside;

        return {};
    }

    //==============================================================================
    bool isExistingFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
    }

    bool isExistingFile (const juce::File& file)
    {
        return file.getFullPathName().isNotEmpty() && file.existsAsFile();
    }

    bool isLibraryRoot (const juce::File& folder)
    {
        // An empty path would otherwise turn into "/normal/close".
        return isExistingFolder (folder) && isExistingFolder (micFolder (folder, SampleBank::normal, MicId::close));
    }

    bool isSampleFileName (const juce::String& fileName)
    {
        // A bare file name is not the absolute path that the ordinary juce::File constructor
        // expects; only the extension is read, so the path need not be valid.
        const auto extension = juce::File::createFileWithoutCheckingPath (fileName).getFileExtension();
        return extension.equalsIgnoreCase (".flac") || extension.equalsIgnoreCase (".wav");
    }

    juce::Array<juce::File> listSampleFiles (const juce::File& folder)
    {
        if (! isExistingFolder (folder))
            return {};

        const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");

        // Appending the ".wav" group second decides the duplicates: C4_v64_rr1.flac is already
        // recorded below when C4_v64_rr1.wav comes up.
        auto ordered = sortedFilesWithExtension (files, ".flac");
        ordered.addArray (sortedFilesWithExtension (files, ".wav"));

        juce::Array<juce::File> result;
        std::unordered_set<juce::String> seenBaseNames;

        // Keeping the first file of each base name is the same as dropping, from the end, every file
        // whose base name an earlier one already has.
        for (const auto& file : ordered)
        {
            const auto baseName = file.getFileNameWithoutExtension();
            // insert reports false in its second member when the name was already in the set. Base
            // names are compared with their letter case.
            const bool repeated = ! seenBaseNames.insert (baseName).second;

            if (! repeated && ! baseName.startsWith ("._"))
                result.add (file);
        }

        return result;
    }

    //==============================================================================
    int readLeadingInt (const juce::String& text)
    {
        // No bounds check is needed: the terminating null is neither space, sign nor digit, so it
        // ends each step. "  -12_x" reads -12.
        auto p = text.getCharPointer();

        while (isCSpace (*p))
            ++p;

        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = (*p == '-');
            ++p;
        }

        juce::int64 value = 0;

        // Capping at INT_MAX + 1 after each digit keeps the next multiplication by 10 within 64
        // bits, however long the digit run. The extra 1 leaves INT_MIN reachable once the sign is
        // applied; a positive value is cut to INT_MAX at the end.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = std::min<juce::int64> (value * 10 + (*p - '0'), (juce::int64) INT_MAX + 1);

        if (negative)
            value = -value;

        return (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, value);
    }

    int parseNoteName (const juce::String& name)
    {
        if (name.isEmpty())
            return -1;

        // Semitones above C, indexed by distance from 'A': F is at index 5 and has the value 5.
        static constexpr int letterValues[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
        const auto first = name[0];

        if (first < 'A' || first > 'G')
            return -1;

        juce::int64 note = letterValues[first - 'A'];
        int octaveStart = 1;

        if (name.length() >= 2)
        {
            // An accidental also moves the octave's start by one; otherwise readLeadingInt would
            // stop at the '#' or 'b' and read octave 0.
            if (name[1] == '#')
            {
                ++note;
                octaveStart = 2;
            }
            else if (name[1] == 'b')
            {
                --note;
                octaveStart = 2;
            }
        }

        // F#4 gives 5 + 1 + 48 + 12 = 66, and Cb4 gives 0 - 1 + 48 + 12 = 59, the same as B3. A
        // name without octave digits counts as octave 0, so "C" gives 12. The sum is 64-bit
        // because 12 times a saturated octave would overflow an int.
        note += 12 * (juce::int64) readLeadingInt (name.substring (octaveStart)) + 12;
        return (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, note);
    }

    bool parseSampleFileName (const juce::String& baseName, int& note, int& velocity, int& roundRobin)
    {
        // F#4_v64_rr2 splits here into "F#4" and "v64_rr2", and the second part later into "64"
        // and "rr2".
        const int u = baseName.indexOfChar ('_');

        // Covers both a missing underscore (-1) and an empty note name (0).
        if (u <= 0)
            return false;

        const int parsedNote = parseNoteName (baseName.substring (0, u));

        // Also turns away parseNoteName's -1 for text that is not a note.
        if (parsedNote < 0 || parsedNote > 127)
            return false;

        const auto rest = baseName.substring (u + 1);

        if (rest.length() < 5 || rest[0] != 'v')
            return false;

        const int w = rest.indexOfChar ('_');

        // Below 2 there is either no second underscore or nothing between the "v" and it, as in
        // "v_rr1".
        if (w < 2)
            return false;

        const int parsedVelocity = readLeadingInt (rest.substring (1, w));

        if (parsedVelocity < 1 || parsedVelocity > 127)
            return false;

        const auto tail = rest.substring (w + 1);

        if (tail.length() < 3 || ! tail.startsWith ("rr"))
            return false;

        // Reading stops at the first non-digit, so text after the number is ignored: "rr2_alt" is
        // round robin 2.
        const int parsedRoundRobin = readLeadingInt (tail.substring (2));

        if (parsedRoundRobin < 1 || parsedRoundRobin > 16)
            return false;

        note = parsedNote;
        velocity = parsedVelocity;
        roundRobin = parsedRoundRobin;
        return true;
    }

    bool parseFlatSampleName (const juce::String& baseName, int& note, int& layer)
    {
        // C4v3 splits at index 2 into note C4 (60) and layer 3.
        const int v = baseName.lastIndexOfChar ('v');

        if (v <= 0)
            return false;

        const int parsedNote = parseNoteName (baseName.substring (0, v));
        const int parsedLayer = readLeadingInt (baseName.substring (v + 1));

        if (parsedNote < 0 || parsedLayer < 1 || parsedLayer > 16)
            return false;

        note = parsedNote;
        layer = parsedLayer;
        return true;
    }

    VelocitySpan flatLayerVelocities (int layer)
    {
        layer = juce::jlimit (1, 16, layer);
        // Layer 1 covers 1 to 8, layer 3 covers 17 to 24 and layer 16 covers 121 to 127. Together
        // the layers cover 1 to 127 without gap or overlap; velocity 0 belongs to none.
        return { 8 * layer - 7, std::min (8 * layer, 127) };
    }

    juce::File findMicSibling (const juce::File& closeFile, const juce::File& micFolder)
    {
        if (! isExistingFolder (micFolder) || closeFile.getFileName().isEmpty())
            return {};

        const auto baseName = closeFile.getFileNameWithoutExtension();

        // Extensions match in any letter case, so the upper-case spellings are tried after the usual ones.
        const juce::String names[] = { closeFile.getFileName(),
                                       baseName + ".flac", baseName + ".FLAC",
                                       baseName + ".wav", baseName + ".WAV" };

        // The exact name comes first, so for C4_v64_rr1.wav a ".wav" sibling is taken even if a
        // ".flac" one exists too.
        for (const auto& name : names)
            if (const auto candidate = micFolder.getChildFile (name); isExistingFile (candidate))
                return candidate;

        return {};
    }

    //==============================================================================
    juce::File checkLibraryCandidate (const juce::File& folder)
    {
        if (folder.getFullPathName().isEmpty())
            return {};

        if (isLibraryRoot (folder))
            return folder;

        // This also accepts a folder that contains a samples folder, or one inside it: from
        // "/x/Velmo Samples/normal" the walk climbs to "/x" and finds "Velmo Samples" there.
        return searchParentsForSamplesFolder (folder);
    }

    juce::File searchParentsForSamplesFolder (const juce::File& start)
    {
        if (start.getFullPathName().isEmpty())
            return {};

        auto level = start;

        // The parent of the file system's root is the root itself, so a short path just repeats it.
        for (int i = 0; i < searchLevels; ++i)
        {
            // The name preference applies only within one level; a less preferred name nearer to
            // the start beats a preferred one higher up.
            for (const auto* name : samplesFolderNames)
                if (const auto candidate = level.getChildFile (name); isLibraryRoot (candidate))
                    return candidate;

            level = level.getParentDirectory();
        }

        return {};
    }

    SearchPlaces defaultSearchPlaces()
    {
        return { juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("Tollvane"),
                 juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory() };
    }

    juce::Array<juce::File> candidateFolders (const SearchPlaces& places)
    {
        // The folders need not exist, since the check climbs from each: a "Velmo Samples" folder
        // directly in the music folder is found through the first entry.
        return { juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Audio Music Apps"),
                 places.systemFolder,
                 xdgDataHome().getChildFile ("Tollvane"),
                 juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Tollvane") };
    }

    juce::File findLibraryFolder()
    {
        return findLibraryFolder (defaultSearchPlaces());
    }

    juce::File findLibraryFolder (const SearchPlaces& places)
    {
        // The saved folder is checked again on each search, so one that no longer leads to a
        // library falls through to the candidates.
        auto found = checkLibraryCandidate (loadLibraryPath());

        for (const auto& candidate : candidateFolders (places))
        {
            // Tested before the check, so a hit on the saved path skips all candidates and an
            // earlier candidate beats a later one.
            if (found.getFullPathName().isNotEmpty())
                break;

            found = checkLibraryCandidate (candidate);
        }

        if (found.getFullPathName().isEmpty())
            found = searchParentsForSamplesFolder (places.executableFolder);

        // Starting one folder higher with the same number of levels reaches one ancestor beyond
        // the first walk.
        if (found.getFullPathName().isEmpty() && places.executableFolder.getFullPathName().isNotEmpty())
            found = searchParentsForSamplesFolder (places.executableFolder.getParentDirectory());

        // A failed search writes nothing, so the path saved earlier is kept and can work again
        // once its folder is back.
        if (found.getFullPathName().isNotEmpty())
            saveLibraryPath (found.getFullPathName());

        return found;
    }
}
