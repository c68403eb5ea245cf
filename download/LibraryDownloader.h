#pragma once

#include "core/SharedText.h"
#include "download/ManifestEntry.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ServiceRequest;

/** Fetches the sample library from the library service into a folder on its own thread: it
    authorises, reads the manifest, checks what is already installed, fetches the missing files in
    byte ranges of the pack, verifies each with SHA-256, installs it, keeps a resume state on disk
    and, once the library is complete, posts the completion to the message thread.

    The message thread starts it, may signal it to stop and polls the published state, error and
    byte counts; everything else belongs to the download thread while it runs. */
class LibraryDownloader : public juce::Thread
{
public:
    enum State : int
    {
        idle = 0,
        authorising = 1,
        fetchingManifest = 2,
        downloading = 3,
        finalising = 4,
        done = 5,
        failed = 6
    };

    enum Error : int
    {
        none = 0,
        authorisationFailed = 3,
        connectionFailed = 4,
        cannotWrite = 5,
        damaged = 6,
        cancelled = 7
    };

    enum class PackResult
    {
        complete,
        stopped,
        packChanged
    };

    struct AuthoriseResult
    {
        enum class Outcome
        {
            ok,
            serviceError,
            unreachable
        } outcome = Outcome::unreachable;
        juce::String manifestUrl, packUrl, expiresAt;
    };

    using FreeSpaceProbe = std::function<juce::int64 (const juce::File&)>;

    static constexpr int authoriseTimeoutMs = 10000;
    static constexpr int requestTimeoutMs = 12000;
    static constexpr int manifestAttempts = 4;
    static constexpr int rangeAttempts = 4;
    static constexpr int maxReauthorisations = 8;
    static constexpr int maxCycles = 3;
    static constexpr int maxMismatches = 4;
    static constexpr int filesPerStateWrite = 25;
    static constexpr int readBytes = 262144;                  // 256 KiB
    static constexpr juce::int64 freeSpaceMargin = 536870912; // 512 MiB
    static constexpr size_t maxReplyBytes = 65536;            // authorisation and refusal replies
    static constexpr size_t maxManifestBytes = 67108864;      // 64 MiB
    // Verified files are written side by side (each write ends with an fsync, which is what a
    // download of many files waits on); their buffers stay within the budget unless a single file
    // is larger, when files are written one at a time.
    static constexpr int maxConcurrentInstalls = 8;
    static constexpr juce::int64 installBufferBudget = 268435456; // 256 MiB

    /** Stores the settings only; no thread starts. A base address that ServiceAddress refuses
        sends nothing: every run then ends with connectionFailed. */
    LibraryDownloader (const juce::String& serviceBaseUrl, int retryDelayMs);

    /** Stops the thread, waiting for it without limit (this also wakes a retry wait). */
    ~LibraryDownloader() override;

    /** Message thread: starts a download into the folder unless one runs (then nothing changes and
        the result is false). onFinished is posted to the message thread once the library is
        complete. */
    bool start (const juce::String& requestText, const juce::File& installFolder,
                std::function<void (const juce::File&)> onFinished);

    /** Replaces the free-space measurement (tests); only while the thread is not running. */
    void setFreeSpaceProbe (FreeSpaceProbe probe) { freeSpaceProbe = std::move (probe); }

    // What the interface polls
    State getState() const noexcept { return (State) state.load (std::memory_order_acquire); }
    Error getError() const noexcept { return (Error) error.load (std::memory_order_relaxed); }
    juce::int64 getBytesDone() const noexcept { return bytesDone.load (std::memory_order_relaxed); }
    juce::int64 getBytesInFlight() const noexcept { return bytesInFlight.load (std::memory_order_relaxed); }
    juce::int64 getBytesTotal() const noexcept { return bytesTotal.load (std::memory_order_relaxed); }

    /** (done + in flight) × 100 / total in 64-bit integers, 0 while the total is not positive. */
    static int progressPercent (juce::int64 doneAndInFlight, juce::int64 total) noexcept;

    /** Whether a state is one of the busy ones (authorising to finalising). */
    static bool isBusy (State s) noexcept { return s >= authorising && s <= finalising; }

    static const char* stateName (State s) noexcept;

    void run() override;

private:
    AuthoriseResult authorise();
    void storeAddresses (const AuthoriseResult&);
    bool fetchManifest();
    bool scanInstalledFiles();
    PackResult downloadPack();

    enum class RangeOutcome
    {
        received,
        readFailed,
        stopped
    };
    RangeOutcome receiveRange (ServiceRequest& reply, const PackRange& range, std::vector<int>& mismatches);

    // Verified files are written on helper threads while the next ones arrive; the download
    // thread takes each result in order and only then marks the file installed.
    struct InstallSlot;
    bool prepareInstallSlots();
    InstallSlot& freeInstallSlot();
    void startInstall (InstallSlot&, int entryIndex);
    void completeOldestInstall();
    void completeInstalls();

    /** Stores the error, then the failed state (release), so a reader of state 6 sees the error. */
    void fail (Error e);
    PackResult stopPack (Error e);
    void saveDownloadState();
    bool waitBeforeRetry (int attempt);
    std::function<bool()> exitTest();

    juce::String requestText;
    const juce::String serviceBaseUrl;
    juce::File installFolder;
    std::function<void (const juce::File&)> onFinished;
    SharedText manifestUrl, packUrl, expiresAt;
    std::vector<ManifestEntry> entries;
    juce::String packSha256;
    juce::String etag;
    const int retryDelayMs;

    std::atomic<int> state { idle };
    std::atomic<int> error { none };
    std::atomic<juce::int64> bytesDone { 0 }, bytesInFlight { 0 }, bytesTotal { 0 };

    const bool baseAccepted;
    FreeSpaceProbe freeSpaceProbe;
    std::vector<std::unique_ptr<InstallSlot>> installSlots; // each holds one file; grown, never per read
    std::vector<InstallSlot*> installing;                   // oldest first
    int installedSinceSave = 0;
    bool installFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryDownloader)
};
