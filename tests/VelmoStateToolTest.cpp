/*
 * Runs the state tool as a child process and checks its exit code and what it prints. The tests
 * write a settings file whose "filterState" value is a processor's state as text, or something
 * that is no state, and start the tool on it. The first test reads back the values a processor was
 * given, and the second goes through the faults, where the exit code tells their kinds apart.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

#include "core/VelmoProcessor.h"

namespace
{
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    ToolRun runTool (const juce::StringArray& arguments)
    {
        juce::StringArray command { VELMO_STATE_TOOL };
        command.addArray (arguments);

        ToolRun run;
        run.exitCode = TestSupport::run (command, &run.output);
        return run;
    }

    // Writes a settings file as the standalone host does when its window closes.
    void writeSettings (const juce::File& file, const juce::String& filterState)
    {
        file.getParentDirectory().createDirectory();
        juce::PropertiesFile::Options options;
        // A negative delay turns off the timed save, so the value reaches the disk at the explicit
        // save below.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (file, options);
        settings.setValue ("filterState", filterState);
        // A failed ASSERT leaves only this helper: the calling test records the failure but
        // carries on.
        ASSERT_TRUE (settings.save());
    }

    // The text is JUCE's own base64 form, with the byte count and a dot in front, so a standard
    // base64 encoder would not produce it.
    juce::String savedStateOf (VelmoProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state.toBase64Encoding();
    }
}

TEST (VelmoStateTool, PrintsTheMomentAndEveryParameterTheStandaloneSaved)
{
    VelmoProcessor processor;
    TestSupport::setParameter (processor, "tone", 0.25f);
    processor.microtuning.setTemperament (MicrotuningManager::justIntonation);
    processor.microtuning.setRootNote (3);
    const auto settings = TestSupport::home().getChildFile (".config/Velmo.settings");
    writeSettings (settings, savedStateOf (processor));

    // Without --settings it reads the standalone's own file under HOME.
    const auto all = runTool ({});
    ASSERT_EQ (all.exitCode, 0) << all.output;
    const auto lines = juce::StringArray::fromLines (all.output.trim());
    EXPECT_EQ (lines[0], "presetName=velmo");
    EXPECT_EQ (lines[1], "temperament=1");
    EXPECT_EQ (lines[2], "tuningRoot=3");
    EXPECT_TRUE (lines.contains ("tone=0.25")) << all.output;
    // One line for each parameter, after the three lines checked above.
    EXPECT_EQ (lines.size(), processor.getParameters().size() + 3);

    const auto tone = runTool ({ "--settings", settings.getFullPathName(), "--get", "tone" });
    EXPECT_EQ (tone.exitCode, 0);
    EXPECT_EQ (tone.output.trim(), "0.25");
    EXPECT_EQ (runTool ({ "--get", "temperament" }).output.trim(), "1");

    // The raw bytes are what velmo-render --state and the processor read back.
    const auto raw = TestSupport::freshFolder ("state-raw").getChildFile ("state.bin");
    ASSERT_EQ (runTool ({ "--raw-out", raw.getFullPathName(), "--get", "presetName" }).exitCode, 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (raw.loadFileAsData (bytes));
    EXPECT_TRUE (VelmoProcessor::isReadableState (bytes.getData(), static_cast<int> (bytes.getSize())));
}

TEST (VelmoStateTool, SaysWhatIsMissingOrUnreadable)
{
    const auto folder = TestSupport::freshFolder ("state-faults");
    const auto settings = folder.getChildFile ("Velmo.settings");
    // The 11 is the length of the text without its terminator. The block is properly encoded, so
    // this case gets past the decoding that "@@@" fails at and is refused for its content.
    const auto notState = juce::MemoryBlock ("not a state", 11).toBase64Encoding();

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // Something missing gives 1, a bad argument 2, and content that cannot be read 3. The cases
    // share one file and run in order: the last prepares nothing and finds the good state of the
    // case before it.
    const Case cases[] = {
        { "no file", [&] { settings.deleteFile(); }, {}, 1, "no settings file" },
        { "no saved state", [&] { writeSettings (settings, {}); }, {}, 1, "no saved state" },
        { "not base64", [&] { writeSettings (settings, "@@@"); }, {}, 3, "not JUCE base64" },
        { "not a state", [&] { writeSettings (settings, notState); }, {}, 3, "not the instrument's" },
        { "an absent value", [&] { VelmoProcessor p; writeSettings (settings, savedStateOf (p)); }, { "--get", "noSuchId" }, 1, "holds no" },
        { "a bad argument", [] {}, { "--bogus" }, 2, "unknown or incomplete argument" },
    };

    for (const auto& c : cases)
    {
        c.prepare();
        auto arguments = c.arguments;
        // The path comes after the case's own arguments, so "--bogus" is the first argument the
        // tool sees.
        arguments.addArray ({ "--settings", settings.getFullPathName() });
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.what << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.what << ": " << run.output;
    }
}
