#include "TestSupport.h"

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
                DBG (out);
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
        // Outside the per-process HOME (where JUCE keeps its temporary folder), so processes share it.
        const auto* tmp = std::getenv ("TMPDIR");
        const auto cacheRoot = juce::File (tmp != nullptr && juce::File::isAbsolutePath (tmp) ? tmp : "/tmp")
                                   .getChildFile ("velmo-test-libraries");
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

    ParameterHost::ParameterHost() : ParameterHost (ParameterTable::createLayout()) {}

    ParameterHost::ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : ParameterTreeHost (std::move (layout))
    {
    }

    juce::AudioProcessorValueTreeState::ParameterLayout fixtureLayout()
    {
        using Range = juce::NormalisableRange<float>;
        const auto labelled = [] (const char* label) { return juce::AudioParameterFloatAttributes().withLabel (label); };
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "plain", 1 }, "Plain", Range (0.0f, 1.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "freq", 1 }, "Freq", Range (20.0f, 20000.0f, 1.0f, 0.3f),
                                                                 1000.0f, labelled ("Hz")));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", Range (-60.0f, 6.0f, 0.1f), 0.0f,
                                                                 labelled ("dB")));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "pitch", 1 }, "Pitch", Range (-12.0f, 12.0f, 0.01f), 0.0f,
                                                                 labelled ("st")));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "time", 1 }, "Time", Range (0.0f, 10.0f, 0.1f), 1.0f,
                                                                 labelled ("s")));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "on", 1 }, "On", true));
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "mode", 1 }, "Mode", 0, 2, 1));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "choice", 1 }, "Choice",
                                                                  juce::StringArray { "Low", "Mid", "High" }, 0));
        return layout;
    }

    juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, int clicks,
                                 juce::Component* originator)
    {
        auto* origin = originator != nullptr ? originator : &component;
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, origin, now, position,
                 now, clicks, false };
    }

    juce::MouseWheelDetails wheel (float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        return details;
    }

    juce::Image paintComponent (juce::Component& component, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
                           juce::roundToInt (component.getHeight() * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
        return image;
    }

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

namespace juce
{
    // The message loop's single step (part of juce_events); modal loops are compiled out here.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

bool TestSupport::pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}
