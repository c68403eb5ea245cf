/*
 * Finds or makes the sample libraries the benchmarks read, and shortens their runs when asked.
 * library() prefers a folder named in the environment, then one generated earlier, and otherwise
 * runs the generator and moves its finished output into place. stress() keeps its answer for the
 * whole process, and stressWithAmbience() joins it with the demo library through links. A failed
 * generation or link comes back as an empty File, which callers have to check.
 */
#include "BenchLibraries.h"

#include <cstdlib>

namespace BenchLibraries
{
    juce::File library (const juce::String& profile, const char* overrideVariable)
    {
        // Taken as given, without looking for the marker file; the path must be absolute.
        if (auto* given = std::getenv (overrideVariable))
            return juce::File (given);

        const auto target = juce::File (VELMO_BENCH_LIBRARIES).getChildFile (profile);

        // The marker, not the folder, shows that a library is complete.
        if (target.getChildFile (".velmo-test-library").existsAsFile())
            return target;

        // Generated beside the target and moved into place only when complete, so that an
        // interrupted or failed generation never leaves a half library (or an empty folder).
        const auto partial = target.getSiblingFile (profile + ".partial");
        // Clears what an interrupted run left, and a target without its marker, which would be in
        // the way of the move.
        partial.deleteRecursively();
        target.deleteRecursively();
        partial.getParentDirectory().createDirectory();

        juce::ChildProcess generator;
        bool made = false;

        if (generator.start (juce::StringArray { VELMO_MAKE_TEST_LIBRARY, "--profile", profile,
                                                 "--out", partial.getFullPathName() }))
        {
            // Read to the end before waiting: a generator blocked on a full pipe would never exit.
            const auto output = generator.readAllProcessOutput();
            // The order matters: the move comes last, so only output with a zero exit code and a
            // marker reaches the target.
            made = generator.waitForProcessToFinish (-1) && generator.getExitCode() == 0
                   && partial.getChildFile (".velmo-test-library").existsAsFile()
                   && partial.moveFileTo (target);

            if (! made)
                std::fprintf (stderr, "make-test-library --profile %s failed:\n%s\n", profile.toRawUTF8(), output.toRawUTF8());
        }
        else
        {
            std::fprintf (stderr, "cannot start %s\n", VELMO_MAKE_TEST_LIBRARY);
        }

        partial.deleteRecursively();

        if (juce::File (VELMO_BENCH_LIBRARIES).getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            juce::File (VELMO_BENCH_LIBRARIES).deleteRecursively();

        return made ? target : juce::File();
    }

    juce::File stress()
    {
        // A failure is kept too: later calls get the same empty File without a new attempt.
        static const juce::File folder = library ("stress", "VELMO_BENCH_STRESS_LIBRARY");
        return folder;
    }

    juce::File stressWithAmbience()
    {
        const auto banks = stress();
        const auto ambience = library ("demo", "VELMO_BENCH_DEMO_LIBRARY");

        if (! banks.isDirectory() || ! ambience.isDirectory())
            return {};

        const auto target = juce::File (VELMO_BENCH_LIBRARIES).getChildFile ("stress-ambience");
        target.deleteRecursively(); // only the links go, never what they point at
        target.createDirectory();
        bool linked = true;

        // The link is made on the left of the &&, so one failure doesn't stop the others from
        // being tried.
        for (const auto& entry : juce::RangedDirectoryIterator (banks, false, "*", juce::File::findFilesAndDirectories))
            linked = entry.getFile().createSymbolicLink (target.getChildFile (entry.getFile().getFileName()), true) && linked;

        // The stress profile makes no ambient content: the demo's takes its place.
        for (const auto* folder : { "noise", "atmos" })
            linked = ambience.getChildFile (folder).createSymbolicLink (target.getChildFile (folder), true) && linked;

        return linked ? target : juce::File();
    }

    bool isSmokeRun()
    {
        // Being set is enough: a value of 0 also makes a smoke run.
        return std::getenv ("VELMO_BENCH_SMOKE") != nullptr;
    }

    int iterations (int count)
    {
        return isSmokeRun() ? 1 : count;
    }

    double minTime (double seconds)
    {
        return isSmokeRun() ? 0.001 : seconds;
    }
}
