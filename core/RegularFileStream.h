#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Reads a file whose path comes from outside (a library folder, a restored state, a folder anyone
    may write to) only when it is a regular file: a FIFO, a device, a socket or a link to one is
    never opened for reading, so nothing can block in the open or feed bytes without end. The file
    that was checked is the one read (the check is made on the open file, not on its name).

    As a stream, it is unbuffered as juce::FileInputStream is, and once `shouldStop` says so it is
    at its end: every read gives nothing and it is exhausted, so a load asked to end is not held by
    a slow file. One thread at a time. */
class RegularFileStream : public juce::InputStream
{
public:
    /** Opens `file` for reading: a descriptor that blocks as usual, with close-on-exec, or -1 when
        the file is missing, unreadable or not a regular file. Never waits for a writer. */
    static int openDescriptor (const juce::File& file);

    explicit RegularFileStream (const juce::File& file, std::function<bool()> shouldStop = {});
    ~RegularFileStream() override;

    bool openedOk() const noexcept { return descriptor >= 0; }

    /** How many reads gave fewer bytes than asked: the file ended (or the stop came) first. */
    int getReadsCutShort() const noexcept { return readsCutShort; }

    juce::int64 getTotalLength() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    bool isExhausted() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    int descriptor = -1;
    juce::int64 size = 0, position = 0;
    int readsCutShort = 0;
    bool stopped = false; // shouldStop said so: every read from then on gives nothing
    std::function<bool()> shouldStop;

    JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
};
