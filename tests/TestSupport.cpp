#include "TestSupport.h"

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
        juce::String out;
        const int code = run ({ VELMO_MAKE_TEST_LIBRARY, "--profile", profile, "--seed", juce::String (seed),
                                "--out", folder.getFullPathName() }, &out);
        if (code != 0)
            DBG (out);
        return code == 0;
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
}
