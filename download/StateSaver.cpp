#include "download/StateSaver.h"

#include "core/AtomicFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

StateSaver::StateSaver()
    : thread ([this] { loop(); })
{
}

StateSaver::~StateSaver()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ending = true;
    }

    changed.notify_all();
    thread.join();
}

void StateSaver::save (const juce::File& file, const juce::String& text, const juce::StringArray& foldersToSync)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending = { file, text, foldersToSync };
        hasPending = true;
    }

    changed.notify_all();
}

void StateSaver::flush()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return ! hasPending && ! busy; });
}

int StateSaver::getSyncCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return syncs;
}

void StateSaver::loop()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        changed.wait (guard, [this] { return hasPending || ending; });

        if (! hasPending)
            return;

        const auto job = std::move (pending);
        hasPending = false;
        busy = true;
        guard.unlock();

        const bool written = write (job);

        guard.lock();
        syncs += written ? job.folders.size() : 0;
        busy = false;
        changed.notify_all();
    }
}

bool StateSaver::write (const Pending& job)
{
    // Every file installed before this save was asked for is on disk once its file system is
    // synced; when a sync fails the old state stays, which at worst means more hashing later.
    for (const auto& folder : job.folders)
    {
        const int fd = ::open (folder.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::syncfs (fd) == 0;

        if (fd >= 0)
            ::close (fd);

        if (! synced)
            return false;
    }

    // A state that cannot be written (a full disk) leaves the older one as it was.
    AtomicFileWriter::replace (job.file, job.text);
    return true;
}
