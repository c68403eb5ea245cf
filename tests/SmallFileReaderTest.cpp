#include "core/SmallFileReader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// The limits, regular files and missing ones are checked with the Scala files that read through it.
TEST (SmallFileReader, ReadsExactlyTheLimitAndFollowsLinksToRegularFiles)
{
    const auto folder = TestSupport::freshFolder ("small-files");
    const auto file = folder.getChildFile ("a.scl");
    ASSERT_TRUE (file.replaceWithText ("x\n1\n2/1\n", false, false, "\n"));
    EXPECT_EQ (SmallFileReader::read (file, 8), std::optional<std::string> ("x\n1\n2/1\n"));

    const auto empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.create());
    EXPECT_EQ (SmallFileReader::read (empty, 64), std::optional<std::string> (""));

    const auto link = folder.getChildFile ("link");
    ASSERT_TRUE (file.createSymbolicLink (link, false));
    EXPECT_EQ (SmallFileReader::read (link, 8), std::optional<std::string> ("x\n1\n2/1\n"));
}

// Names that stand for no regular file: a read of them would wait for a writer for ever, or never
// reach an end. Each is refused at once.
TEST (SmallFileReader, RefusesFifosAndDevicesWithoutWaiting)
{
    const auto folder = TestSupport::freshFolder ("special-files");
    const auto fifo = folder.getChildFile ("velmo.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto zero = folder.getChildFile ("zero.xml");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, false));

    for (const auto& special : { fifo, zero, juce::File ("/dev/zero"), juce::File ("/dev/null") })
    {
        SCOPED_TRACE (special.getFullPathName());
        EXPECT_FALSE (SmallFileReader::read (special, 1 << 20).has_value());
    }
}
