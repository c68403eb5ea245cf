#include "core/RegularFileStream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// What stands behind a name in a library folder need not be a file: none of these is opened (a
// FIFO's open would wait for a writer, a device's reads never end), and none makes the open wait.
TEST (RegularFileStream, OpensOnlyRegularFiles)
{
    const auto folder = TestSupport::freshFolder ("regular-files");
    const auto fifo = folder.getChildFile ("fifo.flac");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto zero = folder.getChildFile ("zero.flac");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, false));

    const auto socketFile = folder.getChildFile ("s.wav");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT ((size_t) socketFile.getFullPathName().getNumBytesAsUTF8(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());
    const int server = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ (::bind (server, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (server, 1), 0);

    for (const auto& special : { fifo, zero, socketFile, juce::File ("/dev/zero"), juce::File ("/dev/null"), folder, folder.getChildFile ("missing") })
    {
        SCOPED_TRACE (special.getFullPathName());
        EXPECT_EQ (RegularFileStream::openDescriptor (special), -1);
        EXPECT_FALSE (RegularFileStream (special).openedOk());
    }

    ::close (server);

    // A regular file, and a link to one, read as usual.
    const auto file = folder.getChildFile ("a.wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF"));
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (file.createSymbolicLink (link, false));

    for (const auto& regular : { file, link })
    {
        RegularFileStream in (regular);
        ASSERT_TRUE (in.openedOk());
        EXPECT_EQ (in.getTotalLength(), 4);
        EXPECT_EQ (in.readEntireStreamAsString(), "RIFF");
        EXPECT_TRUE (in.isExhausted());
    }
}

// Once the stop is asked, the stream is at its end: every read comes back empty and counts as cut
// short, and a reader that asks whether it is exhausted hears so.
TEST (RegularFileStream, AStopEndsEveryReadAfterIt)
{
    const auto file = TestSupport::freshFolder ("stopped-stream").getChildFile ("a.wav");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));
    bool stop = false;
    RegularFileStream in (file, [&] { return stop; });
    char bytes[8] = {};

    EXPECT_EQ (in.read (bytes, 4), 4);
    EXPECT_EQ (in.getReadsCutShort(), 0);

    EXPECT_FALSE (in.isExhausted());

    stop = true;
    EXPECT_EQ (in.read (bytes, 4), 0);
    EXPECT_EQ (in.getReadsCutShort(), 1);
    EXPECT_TRUE (in.isExhausted());

    stop = false; // a stop stays
    EXPECT_EQ (in.read (bytes, 4), 0);
    EXPECT_TRUE (in.isExhausted());

    // The file's end cuts a read short too.
    RegularFileStream whole (file);
    EXPECT_EQ (whole.read (bytes, 8), 8);
    EXPECT_EQ (whole.read (bytes, 8), 2);
    EXPECT_EQ (whole.getReadsCutShort(), 1);
}
