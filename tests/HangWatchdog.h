#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

/** Turns a hang into a failure: unless it is destroyed within its time, it notes that it fired and
    runs `release` (which may free what hangs, such as opening the other end of a FIFO a reader
    waits on) again and again; with nothing to release, or when the hang outlasts a second term, it
    aborts with a message. Header-only. */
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

              // What hangs may wait again after a release (a FIFO opened twice): released again
              // and again, up to a second term.
              for (const auto end = std::chrono::steady_clock::now() + term; release;)
              {
                  release();

                  if (done.wait_for (lock, releaseInterval, [this] { return disarmed; }))
                      return;

                  if (std::chrono::steady_clock::now() > end)
                      break;
              }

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
    static constexpr std::chrono::milliseconds releaseInterval { 100 };

    mutable std::mutex mutex;
    std::condition_variable done;
    bool disarmed = false, hasFired = false;
    std::thread watcher; // last: it starts once the rest exists
};
