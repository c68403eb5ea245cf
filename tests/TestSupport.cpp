#include "TestSupport.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

#include "core/ParameterTable.h"

namespace TestSupport
{
    juce::File home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::File freshFolder (const juce::String& name)
    {
        auto folder = home().getParentDirectory().getChildFile ("scratch").getNonexistentChildFile (name, {}, false);
        folder.createDirectory();
        return folder;
    }

    int run (const juce::StringArray& command, juce::String* output, int timeoutMs)
    {
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        auto text = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            return -1;
        }

        if (output != nullptr)
            *output = text;

        return (int) process.getExitCode();
    }

    bool makeLibrary (const juce::File& folder, const juce::String& profile, int seed)
    {
        const auto generate = [&] (const juce::File& target)
        {
            juce::String out;
            const int code = run ({ VELMO_MAKE_TEST_LIBRARY, "--profile", profile, "--seed", juce::String (seed),
                                    "--out", target.getFullPathName() }, &out);
            if (code != 0)
            {
                DBG (out);
            }
            return code == 0;
        };

        // Generating is slow in the sanitizer builds, and most test processes want the same small
        // libraries: each one is made once per build of the tool and copied from there. A folder
        // that already holds something is left to the tool itself, whose rules decide about it.
        if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                   | juce::File::ignoreHiddenFiles) > 0)
            return generate (folder);

        const juce::File tool (VELMO_MAKE_TEST_LIBRARY);
        const auto key = juce::String::toHexString (juce::String (VELMO_MAKE_TEST_LIBRARY).hashCode64())
                         + "-" + juce::String (tool.getLastModificationTime().toMilliseconds())
                         + "-" + juce::String (tool.getSize()) + "-" + profile + "-" + juce::String (seed);
        // Under the build folder, outside the per-process HOME, so that processes share it. Only
        // the current build of the tool's libraries are kept: older ones are removed.
        const juce::File cacheRoot (VELMO_TEST_LIBRARIES);
        const auto toolKey = key.upToFirstOccurrenceOf ("-" + profile + "-", false, false);

        for (const auto& entry : juce::RangedDirectoryIterator (cacheRoot, false, "*", juce::File::findDirectories))
            if (! entry.getFile().getFileName().startsWith (toolKey))
                entry.getFile().deleteRecursively();

        const auto cached = cacheRoot.getChildFile (key);

        if (! cached.isDirectory())
        {
            // Made under a unique name and renamed into place, so that test processes running at
            // the same time never see half a library.
            const auto building = cacheRoot.getChildFile (key + ".part-" + juce::String (juce::Random().nextInt64()));

            if (! cacheRoot.createDirectory() || ! generate (building))
            {
                building.deleteRecursively();
                return false;
            }

            if (::rename (building.getFullPathName().toRawUTF8(), cached.getFullPathName().toRawUTF8()) != 0)
                building.deleteRecursively();   // another process put the same library there first
        }

        if (! folder.createDirectory())
            return false;

        return run ({ "cp", "-a", cached.getFullPathName() + "/.", folder.getFullPathName() }) == 0;
    }

    juce::String renderToolPath()
    {
        return VELMO_RENDER_TOOL;
    }

    ParameterHost::ParameterHost() : parameters (*this, nullptr, "Parameters", ParameterTable::createLayout()) {}

    float ParameterHost::value (const juce::String& id) const
    {
        return parameters.getRawParameterValue (id)->load();
    }

    void ParameterHost::set (const juce::String& id, float v)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    float ParameterHost::defaultOf (const juce::String& id) const
    {
        auto* p = parameters.getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }

    double peakFrequency (const std::vector<float>& x, int from, int count, double rate, double lo, double hi, double step)
    {
        const double pi = juce::MathConstants<double>::pi;
        double best = lo, bestPower = -1.0;

        for (double f = lo; f <= hi; f += step)
        {
            std::complex<double> sum;
            const std::complex<double> rot = std::polar (1.0, -2.0 * pi * f / rate);
            std::complex<double> phasor = 1.0;

            for (int n = 0; n < count; ++n)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * pi * n / (count - 1));
                sum += phasor * (w * (double) x[(size_t) (from + n)]);
                phasor *= rot;
            }

            if (std::norm (sum) > bestPower)
            {
                bestPower = std::norm (sum);
                best = f;
            }
        }

        return best;
    }
}
