#include "download/LibraryDownloader.h"

#include "download/DownloadStateFiles.h"
#include "download/LibraryManifest.h"
#include "download/ServiceAddress.h"
#include "download/ServiceRequest.h"
#include "download/Sha256.h"

#include <juce_events/juce_events.h>

#include <future>
#include <new>
#include <system_error>

namespace
{
    constexpr const char* authorisePath = "/api/download/authorise";

    /** Writes a verified file through "<target>.part", then moves it into place; its folder exists.
        Every write is checked, and the part file's size after closing, since a short write may go
        unreported. */
    bool installFile (const juce::File& target, const char* data, juce::int64 size)
    {
        const auto part = target.getSiblingFile (target.getFileName() + LibraryManifest::partSuffix);
        part.deleteFile();

        bool written = false;
        {
            juce::FileOutputStream out (part);

            if (out.openedOk())
            {
                written = out.write (data, (size_t) size);
                out.flush();
                written = written && out.getStatus().wasOk();
            }
        }

        if (! written || part.getSize() != size)
        {
            part.deleteFile();
            return false;
        }

        if (target.exists())
            target.deleteFile();

        return part.moveFileTo (target);
    }
}

//==============================================================================
LibraryDownloader::LibraryDownloader (const juce::String& baseUrl, int retryDelay)
    : juce::Thread ("VelmoLibraryDownload"),
      serviceBaseUrl (baseUrl),
      retryDelayMs (retryDelay),
      baseAccepted (ServiceAddress::isAcceptedBase (baseUrl)),
      freeSpaceProbe ([] (const juce::File& folder) { return folder.getBytesFreeOnVolume(); })
{
}

LibraryDownloader::~LibraryDownloader()
{
    signalThreadShouldExit();
    stopThread (-1);
}

bool LibraryDownloader::start (const juce::String& text, const juce::File& folder,
                               std::function<void (const juce::File&)> finished)
{
    if (isThreadRunning())
        return false;

    requestText = text;
    installFolder = folder;
    onFinished = std::move (finished);

    error.store (none, std::memory_order_relaxed);
    bytesDone.store (0, std::memory_order_relaxed);
    bytesInFlight.store (0, std::memory_order_relaxed);
    bytesTotal.store (0, std::memory_order_relaxed);
    state.store (authorising, std::memory_order_release);

    startThread (juce::Thread::Priority::low);
    return true;
}

int LibraryDownloader::progressPercent (juce::int64 doneAndInFlight, juce::int64 total) noexcept
{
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
    error.store (e, std::memory_order_relaxed);
    state.store (failed, std::memory_order_release);
}

std::function<bool()> LibraryDownloader::exitTest()
{
    return [this] { return threadShouldExit(); };
}

bool LibraryDownloader::waitBeforeRetry (int attempt)
{
    // A stop signal alone does not cut the wait short; stopThread (the destructor) does.
    wait ((attempt + 1) * retryDelayMs);
    return ! threadShouldExit();
}

//==============================================================================
void LibraryDownloader::run()
{
    state.store (authorising, std::memory_order_release);

    if (! baseAccepted)
        return fail (connectionFailed);

    auto auth = authorise();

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

    for (int cycle = 1;; ++cycle)
    {
        state.store (fetchingManifest, std::memory_order_release);

        if (! fetchManifest())
            return;

        if (threadShouldExit())
            return fail (cancelled);

        if (! scanInstalledFiles())
            return fail (threadShouldExit() ? cancelled : cannotWrite);

        const auto missing = bytesTotal.load() - bytesDone.load();

        if (freeSpaceProbe (installFolder) < missing + freeSpaceMargin)
            return fail (cannotWrite);

        state.store (downloading, std::memory_order_release);
        const auto result = downloadPack();

        if (result == PackResult::complete)
            break;

        if (result == PackResult::stopped)
            return;

        // The pack changed under the download: begin again with a new authorisation.
        DownloadStateFiles::deleteState (installFolder);
        etag = {};

        if (cycle == maxCycles)
            return fail (connectionFailed);

        auth = authorise();

        if (auth.outcome != AuthoriseResult::Outcome::ok)
            return fail (threadShouldExit() ? cancelled : authorisationFailed);

        storeAddresses (auth);
    }

    state.store (finalising, std::memory_order_release);
    DownloadStateFiles::deleteState (installFolder);
    DownloadStateFiles::writeMarker (installFolder, packSha256);

    if (onFinished != nullptr)
        juce::MessageManager::callAsync ([finished = onFinished, folder = installFolder] { finished (folder); });

    state.store (done, std::memory_order_release);
}

//==============================================================================
LibraryDownloader::AuthoriseResult LibraryDownloader::authorise()
{
    AuthoriseResult result;

    ServiceRequest::Options options;
    options.post = true;
    options.body.append (requestText.toRawUTF8(), requestText.getNumBytesAsUTF8());
    options.timeoutMs = authoriseTimeoutMs;
    options.shouldStop = exitTest();

    ServiceRequest request (serviceBaseUrl + authorisePath, std::move (options));

    if (! request.open())
        return result;

    result.outcome = AuthoriseResult::Outcome::serviceError;
    juce::MemoryBlock body;

    if (request.getStatus() != 200 || ! request.readAll (body, maxReplyBytes))
        return result;

    const auto reply = juce::JSON::parse (ServiceRequest::textOf (body));
    const auto manifest = reply.getProperty ("manifestUrl", {}).toString();
    const auto pack = reply.getProperty ("packUrl", {}).toString();

    if (! ServiceAddress::isAccepted (manifest) || ! ServiceAddress::isAccepted (pack))
        return result;

    result.outcome = AuthoriseResult::Outcome::ok;
    result.manifestUrl = manifest;
    result.packUrl = pack;
    result.expiresAt = reply.getProperty ("expiresAt", {}).toString();
    return result;
}

void LibraryDownloader::storeAddresses (const AuthoriseResult& auth)
{
    manifestUrl.store (auth.manifestUrl);
    packUrl.store (auth.packUrl);
    expiresAt.store (auth.expiresAt);
}

bool LibraryDownloader::fetchManifest()
{
    for (int attempt = 0; attempt < manifestAttempts; ++attempt)
    {
        if (threadShouldExit())
            return fail (cancelled), false;

        ServiceRequest::Options options;
        options.timeoutMs = requestTimeoutMs;
        options.shouldStop = exitTest();
        ServiceRequest request (manifestUrl.load(), std::move (options));
        const bool opened = request.open();

        if (opened && request.getStatus() == 200)
        {
            juce::MemoryBlock body;
            const bool whole = request.readAll (body, maxManifestBytes);

            if (request.wasStopped())
                return fail (cancelled), false;

            const auto reply = whole ? juce::JSON::parse (ServiceRequest::textOf (body)) : juce::var();

            if (LibraryManifest::parse (reply, installFolder, entries, packSha256))
            {
                bytesTotal.store (LibraryManifest::totalBytes (entries));
                return true;
            }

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
    const auto result = DownloadStateFiles::scan (installFolder, packSha256, etag, entries, present, exitTest());

    if (result == DownloadStateFiles::ScanResult::stopped)
        fail (cancelled);

    if (result != DownloadStateFiles::ScanResult::complete)
        return false;

    bytesDone.store (present);
    bytesInFlight.store (0);
    return true;
}

void LibraryDownloader::saveDownloadState()
{
    DownloadStateFiles::writeState (installFolder, packSha256, etag, entries);
}

//==============================================================================
struct LibraryDownloader::InstallSlot
{
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    int entryIndex = -1;
    std::future<bool> result;
};

bool LibraryDownloader::prepareInstallSlots()
{
    juce::int64 largest = 1;

    for (const auto& entry : entries)
        if (entry.needed)
            largest = juce::jmax (largest, entry.byteLength);

    largest = juce::jmin (largest, LibraryManifest::maxFileBytes);
    const auto count = (size_t) juce::jlimit ((juce::int64) 1, (juce::int64) maxConcurrentInstalls, installBufferBudget / largest);

    if (installSlots.size() == count && installSlots.front()->capacity >= (size_t) largest)
        return true;

    installSlots.clear();

    for (size_t i = 0; i < count; ++i)
    {
        auto slot = std::make_unique<InstallSlot>();
        slot->buffer.reset (new (std::nothrow) char[(size_t) largest]);

        if (slot->buffer == nullptr)
        {
            installSlots.clear();
            return false;
        }

        slot->capacity = (size_t) largest;
        installSlots.push_back (std::move (slot));
    }

    return true;
}

LibraryDownloader::InstallSlot& LibraryDownloader::freeInstallSlot()
{
    for (auto& slot : installSlots)
        if (slot->entryIndex < 0)
            return *slot;

    auto* oldest = installing.front();
    completeOldestInstall();
    return *oldest;
}

void LibraryDownloader::startInstall (InstallSlot& slot, int entryIndex)
{
    const auto& entry = entries[(size_t) entryIndex];
    const auto target = installFolder.getChildFile (entry.path);
    const auto* data = slot.buffer.get();
    const auto length = entry.byteLength;

    slot.entryIndex = entryIndex;

    // Folders are made here, one at a time: the writes that follow may run side by side.
    if (! target.getParentDirectory().createDirectory().wasOk())
    {
        std::promise<bool> noFolder;
        noFolder.set_value (false);
        slot.result = noFolder.get_future();
    }
    else
    {
        try
        {
            slot.result = std::async (std::launch::async, [target, data, length] { return installFile (target, data, length); });
        }
        catch (const std::system_error&)
        {
            // No thread to spare: write it here.
            std::promise<bool> written;
            written.set_value (installFile (target, data, length));
            slot.result = written.get_future();
        }
    }

    installing.push_back (&slot);
}

void LibraryDownloader::completeOldestInstall()
{
    auto* slot = installing.front();
    installing.erase (installing.begin());

    const bool ok = slot->result.get();
    auto& entry = entries[(size_t) slot->entryIndex];
    slot->entryIndex = -1;

    if (! ok)
    {
        installFailed = true;
        return;
    }

    entry.needed = false;
    // Out of flight before it counts as done, so that their sum never holds it twice.
    bytesInFlight.fetch_sub (entry.byteLength);
    bytesDone.fetch_add (entry.byteLength);

    if (++installedSinceSave == filesPerStateWrite)
    {
        saveDownloadState();
        installedSinceSave = 0;
    }
}

void LibraryDownloader::completeInstalls()
{
    while (! installing.empty())
        completeOldestInstall();
}

LibraryDownloader::PackResult LibraryDownloader::stopPack (Error e)
{
    completeInstalls();
    saveDownloadState();
    fail (installFailed && e != cancelled ? cannotWrite : e);
    return PackResult::stopped;
}

LibraryDownloader::PackResult LibraryDownloader::downloadPack()
{
    std::vector<int> mismatches (entries.size(), 0);
    int reauthorisations = 0;
    installFailed = false;

    if (! prepareInstallSlots())
        return stopPack (cannotWrite);

    for (;;)
    {
        const auto ranges = LibraryManifest::groupRanges (entries);

        if (ranges.empty())
        {
            saveDownloadState();
            return PackResult::complete;
        }

        for (const auto& range : ranges)
        {
            for (int attempt = 0;;)
            {
                if (threadShouldExit())
                    return stopPack (cancelled);

                ServiceRequest::Options options;
                options.range = "bytes=" + juce::String (range.firstByte) + "-" + juce::String (range.lastByte);
                options.timeoutMs = requestTimeoutMs;
                options.shouldStop = exitTest();
                ServiceRequest request (packUrl.load(), std::move (options));
                const bool opened = request.open();

                if (request.wasStopped())
                    return stopPack (cancelled);

                if (opened && request.getStatus() == 206)
                {
                    const auto tag = request.getHeader ("etag");

                    if (tag.isNotEmpty())
                    {
                        if (etag.isNotEmpty() && etag != tag)
                        {
                            bytesInFlight.store (0);
                            return PackResult::packChanged;
                        }

                        if (etag.isEmpty())
                        {
                            etag = tag;
                            saveDownloadState();
                        }
                    }

                    const auto outcome = receiveRange (request, range, mismatches);

                    if (outcome == RangeOutcome::stopped)
                        return PackResult::stopped;

                    completeInstalls();

                    if (installFailed)
                        return stopPack (cannotWrite);

                    saveDownloadState();

                    if (outcome == RangeOutcome::received)
                        break;
                }
                else if (opened && request.getStatus() == 403)
                {
                    juce::MemoryBlock body;
                    request.readAll (body, maxReplyBytes);
                    const auto reason = juce::JSON::parse (ServiceRequest::textOf (body)).getProperty ("error", {}).toString();

                    if (! reason.contains ("token-expired"))
                        return stopPack (connectionFailed);

                    if (reauthorisations == maxReauthorisations)
                        return stopPack (authorisationFailed);

                    const auto auth = authorise();

                    if (auth.outcome != AuthoriseResult::Outcome::ok)
                        return stopPack (threadShouldExit() ? cancelled : authorisationFailed);

                    storeAddresses (auth);
                    ++reauthorisations;
                    continue;
                }

                if (attempt == rangeAttempts - 1)
                    return stopPack (connectionFailed);

                if (! waitBeforeRetry (attempt))
                    return stopPack (cancelled);

                ++attempt;
            }
        }
    }
}

LibraryDownloader::RangeOutcome LibraryDownloader::receiveRange (ServiceRequest& reply, const PackRange& range,
                                                                 std::vector<int>& mismatches)
{
    installedSinceSave = 0;
    Sha256 hash;

    for (int index = range.firstIndex; index <= range.lastIndex; ++index)
    {
        auto& slot = freeInstallSlot();

        if (installFailed)
            return stopPack (cannotWrite), RangeOutcome::stopped;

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
            const auto want = (int) juce::jmin ((juce::int64) readBytes, entry.byteLength - received,
                                                (juce::int64) slot.capacity - (juce::int64) offset);
            const auto count = reply.read (slot.buffer.get() + offset, want);

            if (count < 1)
            {
                if (reply.wasStopped())
                    return stopPack (cancelled), RangeOutcome::stopped;

                if (needed)
                    bytesInFlight.fetch_sub (received);

                return RangeOutcome::readFailed;
            }

            if (needed)
            {
                hash.update (slot.buffer.get() + offset, (size_t) count);
                bytesInFlight.fetch_add (count);
            }

            received += count;
        }

        if (! needed)
            continue;

        if (Sha256::matches (hash.finish(), entry.sha256))
        {
            startInstall (slot, index);
        }
        else
        {
            bytesInFlight.fetch_sub (entry.byteLength);

            if (mismatches[(size_t) index]++ == maxMismatches - 1)
                return stopPack (damaged), RangeOutcome::stopped;
        }
    }

    return RangeOutcome::received;
}
