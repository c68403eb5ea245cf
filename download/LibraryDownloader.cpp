/*
 * Runs a resumable download as one sequence on a background thread. runSteps authorises, then
 * cycles through manifest, scan and pack until a pass over the pack leaves no entry needed. The
 * entries' needed flags carry the work between the steps: the scan sets them, ranges are grouped
 * from them, installEntry clears them and the saved state lists the cleared ones. A step that ends
 * the run notes its error in endError, and run alone publishes it with the final state. installer,
 * stateSaver and fileBuffer exist only inside downloadPack, so the methods that use them must be
 * called from there.
 */
#include "download/LibraryDownloader.h"

#include "core/JsonReader.h"
#include "download/DownloadStateFiles.h"
#include "download/FileInstaller.h"
#include "download/LibraryManifest.h"
#include "download/ServiceAddress.h"
#include "download/ServiceRequest.h"
#include "download/Sha256.h"
#include "download/StateSaver.h"

#include <juce_events/juce_events.h>

#include <new>

namespace
{
    constexpr const char* authorisePath = "/api/download/authorise";

    // How long a start waits for the thread of a download that has just ended to return.
    constexpr int endingDownloadWaitMs = 2000;

    /** A request that gives up once the thread is asked to stop. */
    ServiceRequest::Options requestOptions (const juce::Thread& thread, int timeoutMs, const juce::File& authorities)
    {
        // shouldStop keeps a reference to the thread, so a request made with these options must
        // not outlive it.
        ServiceRequest::Options options;
        options.timeoutMs = timeoutMs;
        options.shouldStop = [&thread] { return thread.threadShouldExit(); };
        options.trustedAuthorities = authorities;
        return options;
    }
}

//==============================================================================
LibraryDownloader::LibraryDownloader (const juce::String& baseUrl, int retryDelay, const juce::File& authorities)
    : juce::Thread ("VelmoLibraryDownload"),
      serviceBaseUrl (baseUrl),
      retryDelayMs (retryDelay),
      baseAccepted (ServiceAddress::isAcceptedBase (baseUrl)),
      trustedAuthorities (authorities),
      freeSpaceProbe ([] (const juce::File& folder) { return folder.getBytesFreeOnVolume(); })
{
}

LibraryDownloader::~LibraryDownloader()
{
    // Stopped here and not left to the base class: run uses members of this class, which are
    // already destroyed when juce::Thread's destructor runs.
    signalThreadShouldExit();
    stopThread (-1);
}

bool LibraryDownloader::start (const juce::String& text, const juce::File& folder,
                               std::function<void (const juce::File&)> finished)
{
    if (isThreadRunning())
    {
        // A download publishes its end as the last thing it does, so a start pressed as soon as it
        // says so waits only for its thread to return instead of being lost.
        const auto current = state.load (std::memory_order_acquire);
        if ((current != failed && current != done) || ! waitForThreadToExit (endingDownloadWaitMs))
            return false;
    }

    // No thread runs at this point, so the plain members can be set without a lock; they must all
    // be in place before startThread.
    requestText = text;
    installFolder = folder;
    onFinished = std::move (finished);
    unwritablePath.store ({});

    error.store (none, std::memory_order_relaxed);
    bytesDone.store (0, std::memory_order_relaxed);
    bytesInFlight.store (0, std::memory_order_relaxed);
    bytesTotal.store (0, std::memory_order_relaxed);
    // Set before the thread exists, so that a poll right after start returns cannot still read the
    // previous run's done or failed.
    state.store (authorising, std::memory_order_release);

    startThread (juce::Thread::Priority::low);
    return true;
}

int LibraryDownloader::progressPercent (juce::int64 doneAndInFlight, juce::int64 total) noexcept
{
    // Rounds down: 999 of 1000 bytes gives 99, so 100 appears only once the whole total is
    // counted.
    return total > 0 ? (int) (doneAndInFlight * 100 / total) : 0;
}

const char* LibraryDownloader::stateName (State s) noexcept
{
    switch (s)
    {
        case idle: return "idle";
        case authorising: return "authorising";
        case fetchingManifest: return "fetchingManifest";
        case downloading: return "downloading";
        case finalising: return "finalising";
        case done: return "done";
        case failed: return "failed";
    }

    return "unknown";
}

void LibraryDownloader::fail (Error e)
{
    endError = e;
}

// The wait grows with the attempt: with a delay of 1000 ms, attempts 0, 1 and 2 wait 1, 2 and 3
// seconds. False means that the run should end as cancelled.
bool LibraryDownloader::waitBeforeRetry (int attempt)
{
    // A stop signal alone does not cut the wait short; stopThread (the destructor) does.
    wait ((attempt + 1) * retryDelayMs);
    return ! threadShouldExit();
}

//==============================================================================
void LibraryDownloader::run()
{
    endError = none;
    runSteps();

    // The end is published last, once every file, connection and helper thread of the run is
    // closed: the error first, then the state (release), so a reader of failed sees the error.
    if (endError != none)
    {
        error.store (endError, std::memory_order_relaxed);
        state.store (failed, std::memory_order_release);
    }
    else
    {
        state.store (done, std::memory_order_release);
    }
}

// Every return before the end must have called fail first, here or in the step that failed; run
// takes a return without an error as done.
void LibraryDownloader::runSteps()
{
    state.store (authorising, std::memory_order_release);

    if (! baseAccepted)
        return fail (connectionFailed);

    auto auth = authorise();

    // Only a service that answered badly gets a second try, after one delay. An address that could
    // not be opened ends the run at once.
    if (auth.outcome == AuthoriseResult::Outcome::serviceError)
    {
        if (! waitBeforeRetry (0))
            return fail (cancelled);

        auth = authorise();

        if (auth.outcome != AuthoriseResult::Outcome::ok)
            return fail (threadShouldExit() ? cancelled : authorisationFailed);
    }
    else if (auth.outcome == AuthoriseResult::Outcome::unreachable)
    {
        return fail (threadShouldExit() ? cancelled : connectionFailed);
    }

    storeAddresses (auth);

    if (threadShouldExit())
        return fail (cancelled);

    // One cycle covers one version of the pack. It is repeated only when downloadPack reports
    // packChanged, and then the manifest and the scan are redone, since entries and digests may
    // differ.
    for (int cycle = 1;; ++cycle)
    {
        state.store (fetchingManifest, std::memory_order_release);

        if (! fetchManifest())
            return;

        if (threadShouldExit())
            return fail (cancelled);

        if (! scanInstalledFiles())
            return fail (threadShouldExit() ? cancelled : cannotWrite);

        // With 3 GiB missing, at least 3.5 GiB must be free. Files already complete are not
        // counted again.
        const auto missing = bytesTotal.load() - bytesDone.load();

        if (freeSpaceProbe (installFolder) < missing + freeSpaceMargin)
            return fail (cannotWrite);

        state.store (downloading, std::memory_order_release);
        const auto result = downloadPack();

        if (result == PackResult::complete)
            break;

        // stopPack has already noted the error.
        if (result == PackResult::stopped)
            return;

        // The pack changed under the download: begin again with a new authorisation.
        DownloadStateFiles::deleteState (installFolder);
        // acceptEtag keeps the first tag it gets and refuses a different one, so the next cycle
        // must begin without the old pack's tag. With the state deleted as well, the next scan
        // goes by digests instead of the old list.
        etag = {};

        // A third change of the pack ends the run instead of starting a fourth cycle.
        if (cycle == maxCycles)
            return fail (connectionFailed);

        auth = authorise();

        if (auth.outcome != AuthoriseResult::Outcome::ok)
            return fail (threadShouldExit() ? cancelled : authorisationFailed);

        storeAddresses (auth);
    }

    state.store (finalising, std::memory_order_release);
    // downloadPack has ended the saver by now, so no late save can bring the state file back after
    // it is deleted.
    DownloadStateFiles::deleteState (installFolder);
    DownloadStateFiles::writeMarker (installFolder, packSha256);

    // The lambda takes copies, so it does not depend on this object still existing or on a later
    // start having replaced the members. It is posted before run publishes done.
    if (onFinished != nullptr)
        juce::MessageManager::callAsync ([finished = onFinished, folder = installFolder] { finished (folder); });
}

//==============================================================================
LibraryDownloader::AuthoriseResult LibraryDownloader::authorise()
{
    AuthoriseResult result;

    auto options = requestOptions (*this, authoriseTimeoutMs, trustedAuthorities);
    options.post = true;
    options.body.append (requestText.toRawUTF8(), requestText.getNumBytesAsUTF8());

    ServiceRequest request (serviceBaseUrl + authorisePath, std::move (options));

    if (! request.open())
        return result;

    // The service was reached, so each early return from here on reports serviceError; before this
    // the default, unreachable, stands.
    result.outcome = AuthoriseResult::Outcome::serviceError;
    juce::MemoryBlock body;

    if (request.getStatus() != 200 || ! request.readAll (body, maxReplyBytes))
        return result;

    const auto reply = JsonReader::parse (ServiceRequest::textOf (body));
    const auto manifest = reply.getProperty ("manifestUrl", {}).toString();
    const auto pack = reply.getProperty ("packUrl", {}).toString();

    // Both addresses must pass, because later requests go to them as they are. A reply that is not
    // the expected JSON gives empty texts here.
    if (! ServiceAddress::isAccepted (manifest) || ! ServiceAddress::isAccepted (pack))
        return result;

    result.outcome = AuthoriseResult::Outcome::ok;
    result.manifestUrl = manifest;
    result.packUrl = pack;
    result.expiresAt = reply.getProperty ("expiresAt", {}).toString();
    return result;
}

// Requests load their address anew on each attempt, so a retry after a 403 picks up what is stored
// here.
void LibraryDownloader::storeAddresses (const AuthoriseResult& auth)
{
    manifestUrl.store (auth.manifestUrl);
    packUrl.store (auth.packUrl);
    expiresAt.store (auth.expiresAt);
}

// True leaves entries, packSha256 and bytesTotal set for the scan; false means that the error is
// already noted.
bool LibraryDownloader::fetchManifest()
{
    for (int attempt = 0; attempt < manifestAttempts; ++attempt)
    {
        if (threadShouldExit())
            return fail (cancelled), false;

        ServiceRequest request (manifestUrl.load(), requestOptions (*this, requestTimeoutMs, trustedAuthorities));
        const bool opened = request.open();

        if (opened && request.getStatus() == 200)
        {
            juce::MemoryBlock body;
            const bool whole = request.readAll (body, maxManifestBytes);

            if (request.wasStopped())
                return fail (cancelled), false;

            // A body that could not be read whole is replaced by an empty var, so a truncated
            // manifest is never parsed.
            const auto reply = whole ? JsonReader::parse (ServiceRequest::textOf (body)) : juce::var();

            if (LibraryManifest::parse (reply, installFolder, entries, packSha256))
            {
                bytesTotal.store (LibraryManifest::totalBytes (entries));
                return true;
            }

            // Nothing of a refused manifest may remain for a later step.
            entries.clear();
        }
        else if (opened && request.getStatus() == 403)
        {
            // Authorise again and try at once; this still uses one of the attempts.
            const auto auth = authorise();

            if (auth.outcome != AuthoriseResult::Outcome::ok)
                return fail (threadShouldExit() ? cancelled : authorisationFailed), false;

            storeAddresses (auth);
            continue;
        }
        else if (request.wasStopped())
        {
            return fail (cancelled), false;
        }

        if (! waitBeforeRetry (attempt))
            return fail (cancelled), false;
    }

    fail (authorisationFailed);
    return false;
}

bool LibraryDownloader::scanInstalledFiles()
{
    juce::int64 present = 0;
    const auto result = DownloadStateFiles::scan (installFolder, packSha256, etag, entries, present,
                                                  [this] { return threadShouldExit(); });

    if (result == DownloadStateFiles::ScanResult::stopped)
        fail (cancelled);

    if (result != DownloadStateFiles::ScanResult::complete)
        return false;

    // Progress starts from what is already on disk, so a resumed download does not begin at 0.
    bytesDone.store (present);
    bytesInFlight.store (0);
    return true;
}

// The text is built here, as a snapshot, because entries belong to this thread and change while
// the saver works. Needs both stateSaver and installer.
void LibraryDownloader::saveDownloadState()
{
    // Written after the files it lists are synced, off this thread, so that receiving goes on.
    stateSaver->save (DownloadStateFiles::stateFile (installFolder),
                      DownloadStateFiles::stateText (packSha256, etag, entries),
                      installer->devicesWritten());
}

//==============================================================================
bool LibraryDownloader::allocateFileBuffer()
{
    // Starting at 1 avoids an empty buffer when no entry is needed or the needed ones have no
    // bytes.
    juce::int64 largest = 1;

    for (const auto& entry : entries)
        if (entry.needed)
            largest = juce::jmax (largest, entry.byteLength);

    largest = juce::jmin (largest, LibraryManifest::maxFileBytes);
    // nothrow turns a lack of memory into a null pointer, which downloadPack reports as
    // cannotWrite, instead of an exception on this thread.
    fileBuffer.reset (new (std::nothrow) char[(size_t) largest]);

    if (fileBuffer == nullptr)
        return false;

    fileBufferSize = (size_t) largest;
    heldBufferBytes.store (largest);
    return true;
}

void LibraryDownloader::releaseFileBuffer()
{
    fileBuffer.reset();
    fileBufferSize = 0;
    heldBufferBytes.store (0);
}

// Expects the entry's complete bytes in fileBuffer with their digest already checked. False leaves
// the entry needed, and the caller ends the pass.
bool LibraryDownloader::installEntry (int entryIndex)
{
    auto& entry = entries[(size_t) entryIndex];
    // Out of flight whatever the outcome: the file has been checked.
    bytesInFlight.fetch_sub (entry.byteLength);

    if (! installer->install (entry.path, fileBuffer.get(), (size_t) entry.byteLength))
    {
        unwritablePath.store (entry.path);
        return false;
    }

    // Cleared before the save below, because the state lists the entries that are no longer
    // needed.
    entry.needed = false;
    bytesDone.fetch_add (entry.byteLength);

    if (++installedSinceSave == filesPerStateWrite)
    {
        saveDownloadState();
        installedSinceSave = 0;
    }

    return true;
}

// Saves first, so that the files installed since the last periodic save need not be hashed again
// by the next run.
LibraryDownloader::PackResult LibraryDownloader::stopPack (Error e)
{
    saveDownloadState(); // on disk once downloadPack ends the saver
    fail (e);
    return PackResult::stopped;
}

LibraryDownloader::PackResult LibraryDownloader::downloadPack()
{
    // One count per entry for the whole pass, so repeated mismatches add up even when the entry
    // comes back in a different range.
    std::vector<int> mismatches (entries.size(), 0);
    installer = std::make_unique<FileInstaller> (installFolder);
    stateSaver = std::make_unique<StateSaver>();

    // The installer and the saver must exist before this line: stopPack saves the state even when
    // the buffer could not be allocated.
    const auto result = allocateFileBuffer() ? requestRanges (mismatches) : stopPack (cannotWrite);

    stateSaver.reset(); // after its last save is on disk
    installer.reset();
    releaseFileBuffer();
    return result;
}

LibraryDownloader::PackResult LibraryDownloader::requestRanges (std::vector<int>& mismatches)
{
    int reauthorisations = 0;

    for (;;)
    {
        // Grouped anew each round. A file whose digest did not match is still needed, so it comes
        // back here in a later round; the pass is complete when nothing is left to group.
        const auto ranges = LibraryManifest::groupRanges (entries);

        if (ranges.empty())
        {
            saveDownloadState();
            return PackResult::complete;
        }

        for (const auto& range : ranges)
            if (const auto ended = requestRange (range, mismatches, reauthorisations))
                return *ended;
    }
}

std::optional<LibraryDownloader::PackResult> LibraryDownloader::requestRange (const PackRange& range, std::vector<int>& mismatches,
                                                                              int& reauthorisations)
{
    // attempt rises only after a failed try. A renewed authorisation goes round again without
    // using one, limited by its own counter for the pass.
    for (int attempt = 0;;)
    {
        if (threadShouldExit())
            return stopPack (cancelled);

        auto options = requestOptions (*this, requestTimeoutMs, trustedAuthorities);
        // Both ends are inclusive, as HTTP defines it: bytes=0-999 asks for 1000 bytes.
        options.range = "bytes=" + juce::String (range.firstByte) + "-" + juce::String (range.lastByte);
        ServiceRequest request (packUrl.load(), std::move (options));
        const bool opened = request.open();

        if (request.wasStopped())
            return stopPack (cancelled);

        // Only 206 will do: a 200 would carry the pack from its first byte, and receiveRange would
        // assign the bytes to the wrong entries.
        if (opened && request.getStatus() == 206)
        {
            // Tested before any of the body is read, so that bytes of two different packs are not
            // mixed.
            if (! acceptEtag (request.getHeader ("etag")))
            {
                bytesInFlight.store (0);
                return PackResult::packChanged;
            }

            const auto outcome = receiveRange (request, range, mismatches);

            if (outcome == RangeOutcome::stopped)
                return PackResult::stopped;

            // Also after a broken read, since files before the break may have been installed.
            saveDownloadState();

            if (outcome == RangeOutcome::received)
                return std::nullopt;
        }
        else if (opened && request.getStatus() == 403)
        {
            if (const auto ended = reauthorise (request, reauthorisations))
                return ended;

            continue;
        }

        // The fourth failure ends the pass, after three waits.
        if (attempt == rangeAttempts - 1)
            return stopPack (connectionFailed);

        if (! waitBeforeRetry (attempt))
            return stopPack (cancelled);

        ++attempt;
    }
}

bool LibraryDownloader::acceptEtag (const juce::String& tag)
{
    // Without a tag there is nothing to compare, so the reply is taken as belonging to the same
    // pack.
    if (tag.isEmpty())
        return true;

    if (etag.isNotEmpty())
        return etag == tag;

    // Saved at once, so that a run resumed from this state can notice a changed pack too.
    etag = tag;
    saveDownloadState();
    return true;
}

std::optional<LibraryDownloader::PackResult> LibraryDownloader::reauthorise (ServiceRequest& refusal, int& reauthorisations)
{
    juce::MemoryBlock body;
    refusal.readAll (body, maxReplyBytes);
    const auto reason = JsonReader::parse (ServiceRequest::textOf (body)).getProperty ("error", {}).toString();

    // A refusal for another reason, or one whose reason cannot be read, would not be cured by a
    // new authorisation.
    if (! reason.contains ("token-expired"))
        return stopPack (connectionFailed);

    // Eight renewals are allowed; a ninth expiry in the same pass ends it.
    if (reauthorisations == maxReauthorisations)
        return stopPack (authorisationFailed);

    const auto auth = authorise();

    if (auth.outcome != AuthoriseResult::Outcome::ok)
        return stopPack (threadShouldExit() ? cancelled : authorisationFailed);

    storeAddresses (auth);
    ++reauthorisations;
    return std::nullopt;
}

// Reads the entries from firstIndex to lastIndex back to back, so the reply must hold exactly
// their bytes in index order. A retry receives the whole range again from its first byte.
LibraryDownloader::RangeOutcome LibraryDownloader::receiveRange (ServiceRequest& reply, const PackRange& range,
                                                                 std::vector<int>& mismatches)
{
    installedSinceSave = 0;
    Sha256 hash;

    for (int index = range.firstIndex; index <= range.lastIndex; ++index)
    {
        auto& entry = entries[(size_t) index];
        const bool needed = entry.needed;
        juce::int64 received = 0;
        hash.reset();

        while (received < entry.byteLength)
        {
            if (threadShouldExit())
                return stopPack (cancelled), RangeOutcome::stopped;

            // An entry installed by an earlier attempt at this range is read and discarded.
            const auto offset = needed ? (size_t) received : 0;
            // A needed entry of 600000 bytes is read in pieces of at most 262144, 262144 and
            // 75712. The last limit matters for discarded entries, which may be larger than the
            // buffer and overwrite its start each time.
            const auto want = (int) juce::jmin ((juce::int64) readBytes, entry.byteLength - received,
                                                (juce::int64) (fileBufferSize - offset));
            const auto count = reply.read (fileBuffer.get() + offset, want);

            // The reply ended early, failed or was stopped; only the stop ends the pass, the
            // others let requestRange try again.
            if (count < 1)
            {
                if (reply.wasStopped())
                    return stopPack (cancelled), RangeOutcome::stopped;

                // Takes back this entry's partial bytes, as the retry will count them from 0.
                // Discarded bytes were never added.
                if (needed)
                    bytesInFlight.fetch_sub (received);

                return RangeOutcome::readFailed;
            }

            if (needed)
            {
                hash.update (fileBuffer.get() + offset, (size_t) count);
                bytesInFlight.fetch_add (count);
            }

            received += count;
        }

        if (! needed)
            continue;

        // An entry of length 0 skips the read loop and is compared with the digest of no bytes.
        if (Sha256::matches (hash.finish(), entry.sha256))
        {
            if (! installEntry (index))
                return stopPack (cannotWrite), RangeOutcome::stopped;
        }
        else
        {
            bytesInFlight.fetch_sub (entry.byteLength);

            // The old count is compared: mismatches one to three see 0, 1 and 2 and go on with the
            // next entry, the fourth sees 3 and ends the pass as damaged.
            if (mismatches[(size_t) index]++ == maxMismatches - 1)
                return stopPack (damaged), RangeOutcome::stopped;
        }
    }

    // Means that all bytes arrived, not that every file was installed; requestRanges finds the
    // rest by their needed flags.
    return RangeOutcome::received;
}
