/*
 * Feeds byte inputs to the fuzz targets in an ordinary test run, where coming back with 0 counts
 * as a pass. One test, repeated for each target, replays the files of that target's corpus folder;
 * the other builds oversized and deeply nested inputs in memory. Both hand a target a pointer and
 * a size, so it can't count on a terminator.
 */
#include "fuzz/FuzzTargets.h"

#include "core/XmlGuard.h"

#include <gtest/gtest.h>

// Every fuzz target replays its committed corpus: the hand-made seeds and every input that once
// made it fail. scripts/fuzz runs the same targets under libFuzzer.
namespace
{
    // The name serves twice, as the corpus folder to read and as the last part of the test's name.
    struct Target
    {
        const char* name;
        int (*run) (const uint8_t*, size_t);
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in Target's namespace;
    // without it a parameter is printed as raw bytes.
    void PrintTo (const Target& target, std::ostream* out)
    {
        *out << target.name;
    }

    class FuzzCorpus : public testing::TestWithParam<Target>
    {
    };
}

TEST_P (FuzzCorpus, ReplaysEveryInput)
{
    const auto folder = juce::File (VELMO_FUZZ_CORPUS).getChildFile (GetParam().name);
    auto files = folder.findChildFiles (juce::File::findFiles, false);
    // The order in which a folder lists its files depends on the file system; sorting keeps runs
    // comparable.
    files.sort();
    // A missing or empty folder would otherwise pass without running the target once.
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (GetParam().run (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), 0);
    }
}

// A target added here needs a folder of the same name with at least one file in it. GoogleTest
// wants these names unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Targets, FuzzCorpus,
                          testing::Values (Target { "state", fuzzState }, Target { "moment", fuzzMoment },
                                           Target { "scala", fuzzScala }, Target { "settings", fuzzSettings },
                                           Target { "sampleFile", fuzzSampleFile }, Target { "midi", fuzzMidi },
                                           Target { "mtsTable", fuzzMtsTable }, Target { "json", fuzzJson }),
                          [] (const auto& target) { return std::string (target.param.name); });

// Inputs whose size is the point, made here rather than committed: past the size a file may have,
// and nesting far past every depth limit.
TEST (FuzzCorpus, ReplaysTheLargeInputs)
{
    const auto times = [] (const char* text, int count) { return juce::String::repeatedString (text, count).toStdString(); };
    // The filler alone exceeds the limit by one byte, before the markup around it is added.
    const auto over = (int) XmlGuard::maxFileBytes + 1;

    // The cases just within the limit rest on their byte counts: 340 000 × 3 for the tags plus 12
    // for <PROPERTIES> is 1 020 012, and 170 000 references of 6 bytes are 1 020 000. Were
    // maxFileBytes lowered below these, they would no longer be inputs within the limit.
    const struct
    {
        const char* what;
        int (*run) (const uint8_t*, size_t);
        std::string input;
    } cases[] = {
        { "settings: nesting just within the size limit", fuzzSettings, "<PROPERTIES>" + times ("<a>", 340000) },
        { "settings: a value past the size limit", fuzzSettings, "<PROPERTIES><VALUE name=\"libraryPath\" val=\"" + times ("x", over) + "\"/></PROPERTIES>" },
        { "settings: a value of 170 000 references within the size limit", fuzzSettings, "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + times ("&lt;a>", 170000) + "\"/></PROPERTIES>" },
        { "moment: nesting just within the size limit", fuzzMoment, "<Parameters>" + times ("<a>", 340000) },
        { "moment: past the size limit", fuzzMoment, "<Parameters presetName=\"" + times ("x", over) + "\"/>" },
        { "json: 60 000 open brackets", fuzzJson, times ("[", 60000) },
        { "json: 65 000 nested objects", fuzzJson, times ("{\"a\":", 65000) },
        { "json: 3 MB of open brackets", fuzzJson, times ("[", 3 << 20) },
        { "json: a double quote after a minus sign, then 100 000 open brackets", fuzzJson, "[-\"," + times ("[", 100000) },
        { "json: a single quote after a minus sign, then 100 000 open brackets", fuzzJson, "[-'," + times ("[", 100000) },
        { "json: closing brackets after minus signs, then 100 000 open brackets", fuzzJson, times ("-],[", 1000) + times ("[", 100000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.run (reinterpret_cast<const uint8_t*> (c.input.data()), c.input.size()), 0);
    }
}
