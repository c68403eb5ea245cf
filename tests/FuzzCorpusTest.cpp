#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

// Every fuzz target replays its committed corpus: the hand-made seeds and every input that once
// made it fail. scripts/fuzz runs the same targets under libFuzzer.
namespace
{
    struct Target
    {
        const char* name;
        int (*run) (const uint8_t*, size_t);
    };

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
    files.sort();
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (GetParam().run (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzCorpus,
                          testing::Values (Target { "state", fuzzState }, Target { "moment", fuzzMoment },
                                           Target { "scala", fuzzScala }, Target { "settings", fuzzSettings },
                                           Target { "sampleFile", fuzzSampleFile }, Target { "midi", fuzzMidi },
                                           Target { "mtsTable", fuzzMtsTable }),
                          [] (const auto& target) { return std::string (target.param.name); });
