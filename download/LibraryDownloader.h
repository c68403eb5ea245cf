#pragma once

#include "core/SharedText.h"
#include "download/ManifestEntry.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileInstaller;
class ServiceRequest;
class StateSaver;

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
    /** Stores the settings only; no thread starts. A base address that ServiceAddress refuses
        sends nothing: every run then ends with connectionFailed. trustedAuthorities (tests only)
        names a PEM file of certificate authorities that https replies are checked against in
        place of the system's. */
    LibraryDownloader (const juce::String& serviceBaseUrl, int retryDelayMs,
                       const juce::File& trustedAuthorities = {});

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

    /** The bytes of the buffer that holds a file while it is verified: allocated for a pass over
        the pack, released when the pass returns (0 whenever no download runs). */
    juce::int64 getHeldBufferBytes() const noexcept { return heldBufferBytes.load (std::memory_order_relaxed); }

    /** The manifest path of the file that could not be installed when the run failed with
        cannotWrite on a file (its folder left the install folder, or its write failed); else empty. */
    juce::String getUnwritablePath() const { return unwritablePath.load(); }

    /** (done + in flight) × 100 / total in 64-bit integers, 0 while the total is not positive. */
    static int progressPercent (juce::int64 doneAndInFlight, juce::int64 total) noexcept;

    /** Whether a state is one of the busy ones (authorising to finalising). */
    static bool isBusy (State s) noexcept { return s >= authorising && s <= finalising; }

    static const char* stateName (State s) noexcept;

    void run() override;
    void runSteps();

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
    PackResult requestRanges (std::vector<int>& mismatches);

    /** Asks for one range until it is received; the pass's result when it ends the pass instead. */
    std::optional<PackResult> requestRange (const PackRange& range, std::vector<int>& mismatches, int& reauthorisations);

    /** Takes the pack's tag from a reply (the first one seen is kept and saved); false when the
        pack changed under an earlier tag. */
    bool acceptEtag (const juce::String& tag);

    /** A 403 reply: authorises again when the token expired, at most maxReauthorisations times a
        pass; the pass's result when it ends the pass instead. */
    std::optional<PackResult> reauthorise (ServiceRequest& refusal, int& reauthorisations);
    RangeOutcome receiveRange (ServiceRequest& reply, const PackRange& range, std::vector<int>& mismatches);
    bool allocateFileBuffer();
    void releaseFileBuffer();
    bool installEntry (int entryIndex);

    /** Notes why the run ends; run publishes it once everything the run opened is closed. */
    void fail (Error e);
    PackResult stopPack (Error e);
    void saveDownloadState();
    bool waitBeforeRetry (int attempt);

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
    Error endError = none; // the download thread's own until run publishes it
    std::atomic<juce::int64> bytesDone { 0 }, bytesInFlight { 0 }, bytesTotal { 0 };

    const bool baseAccepted;
    const juce::File trustedAuthorities;
    FreeSpaceProbe freeSpaceProbe;
    SharedText unwritablePath;

    // Held during a pass over the pack only
    std::unique_ptr<char[]> fileBuffer; // one file at a time, sized to the largest needed file
    size_t fileBufferSize = 0;
    std::atomic<juce::int64> heldBufferBytes { 0 };
    std::unique_ptr<FileInstaller> installer;
    std::unique_ptr<StateSaver> stateSaver;
    int installedSinceSave = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryDownloader)
};
