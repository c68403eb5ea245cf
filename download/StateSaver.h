#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

/** Writes a download's resume state on a thread of its own, after syncing the file systems that
    the listed files went to, so that a state on disk never names a file that a crash could still
    lose; the download goes on receiving meanwhile. A save still waiting when the next one comes is
    replaced by it (the newer state lists at least as much). */
class StateSaver
{
public:
    StateSaver();

    /** Finishes the save under way and any waiting one. */
    ~StateSaver();

    /** Queues a save: syncfs on each folder's file system, then text (as UTF-8) replaces the
        file through a part file beside it. */
    void save (const juce::File& file, const juce::String& text, const juce::StringArray& foldersToSync);

    /** Returns once every queued save is on disk. */
    void flush();

    /** How many file systems were synced so far, counting the saves that were written. */
    int getSyncCount() const;

private:
    struct Pending
    {
        juce::File file;
        juce::String text;
        juce::StringArray folders;
    };

    void loop();
    static bool write (const Pending&);

    mutable std::mutex lock;
    std::condition_variable changed;
    Pending pending;
    bool hasPending = false, busy = false, ending = false;
    int syncs = 0;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (StateSaver)
};
