#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

/** Turns a hang into a failure: unless it is destroyed within its time, it runs `release` (which
    may free what hangs, such as opening the other end of a FIFO a reader waits on) and notes that
    it fired; with nothing to release, or when the hang outlasts a second term, it aborts with a
    message. Header-only. */
class HangWatchdog
{
public:
    HangWatchdog (const char* what, std::chrono::seconds term, std::function<void()> release = {})
        : watcher ([this, what, term, release = std::move (release)] {
              std::unique_lock lock (mutex);

              if (done.wait_for (lock, term, [this] { return disarmed; }))
                  return;

              hasFired = true;
              std::fprintf (stderr, "hang watchdog: %s did not end within %lld s\n", what, (long long) term.count());

              if (release)
                  release();

              if (! release || ! done.wait_for (lock, term, [this] { return disarmed; }))
                  std::abort();
          })
    {
    }

    ~HangWatchdog()
    {
        {
            const std::lock_guard lock (mutex);
            disarmed = true;
        }

        done.notify_all();
        watcher.join();
    }

    bool fired() const
    {
        const std::lock_guard lock (mutex);
        return hasFired;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable done;
    bool disarmed = false, hasFired = false;
    std::thread watcher; // last: it starts once the rest exists
};
