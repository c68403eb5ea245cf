#include "BenchLibraries.h"

#include <cstdlib>

namespace BenchLibraries
{
    juce::File library (const juce::String& profile, const char* overrideVariable)
    {
        if (auto* given = std::getenv (overrideVariable))
            return juce::File (given);

        const auto target = juce::File ("/tmp/velmo-bench-libraries").getChildFile (profile);

        if (! target.getChildFile (".velmo-test-library").existsAsFile())
        {
            // bench/velmo_bench sits beside tools/ in the build folder.
            const auto tool = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                  .getParentDirectory().getParentDirectory()
                                  .getChildFile ("tools/make-test-library/make-test-library");
            target.createDirectory();
            juce::ChildProcess generator;

            if (generator.start (juce::StringArray { tool.getFullPathName(), "--profile", profile,
                                                     "--out", target.getFullPathName() }))
            {
                generator.readAllProcessOutput();
                generator.waitForProcessToFinish (-1);
            }
        }

        return target;
    }
}
