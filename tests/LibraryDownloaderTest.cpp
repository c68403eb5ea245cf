/*
 * Runs the library downloader against a local test service and compares its state, error, request
 * counts and files on disk with exact expectations. Most tests build a Download, which joins a
 * service peer, an install folder and a downloader; the peer logs requests and plays faults chosen
 * before the start. Runs happen on the downloader's own thread, so tests wait for it to end, or
 * for a held reply, before they read results. A replaced getaddrinfo stalls one host name, and its
 * counters are shared between the test and the lookup threads. The last tests go through the
 * processor and through a separate tool process that is killed.
 */
#include "DownloadTestSupport.h"
#include "TestCertificates.h"
#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "download/DownloadStateFiles.h"
#include "download/ServiceRequest.h"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <sys/resource.h>

//==============================================================================
// A name lookup that never answers, for one host name: this definition stands in for the C
// library's (libcurl's resolver thread calls it) and hands every other name on.
namespace StalledLookup
{
    // The .test ending is reserved for testing, so no real service can answer to this name.
    constexpr const char* host = "stalled-lookup.velmo.test";
    constexpr auto longest = std::chrono::seconds (30); // a lookup ends by itself after this

    // Guards the counters and the flag below. One condition variable serves both directions:
    // lookups announce that they began or ended, and the test announces the release.
    std::mutex lock;
    std::condition_variable changed;
    // started only grows and counts lookups over the whole process, while running falls again when
    // a lookup returns.
    int started = 0, running = 0;
    bool released = false;

    /** Ends every stalled lookup and waits for them to return. */
    void releaseAll()
    {
        std::unique_lock<std::mutex> guard (lock);
        // The flag is not reset, so a later lookup of the stalled host returns at once. Call this
        // only after the last test step that needs a stall.
        released = true;
        changed.notify_all();
        // The wait gives up the lock, which a woken lookup needs to lower running. It is bounded,
        // so a lookup that fails to return cannot hang the test program.
        changed.wait_for (guard, longest, [] { return running == 0; });
    }

    // The count is a total since the process began, not the number now stalled: a second caller
    // that wants one more lookup has to ask for 2. Returns false after ten seconds.
    bool waitUntilStarted (int count)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::seconds (10), [count] { return started >= count; });
    }
}

// C linkage is what lets this definition take the place of the library's symbol. It can run on
// several threads at once, so shared values are touched only under the lock.
extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node != nullptr && std::strcmp (node, StalledLookup::host) == 0)
    {
        std::unique_lock<std::mutex> guard (StalledLookup::lock);
        ++StalledLookup::started;
        ++StalledLookup::running;
        StalledLookup::changed.notify_all();
        // Waiting releases the lock, so further lookups can stall beside this one and the test can
        // read the counters meanwhile.
        StalledLookup::changed.wait_for (guard, StalledLookup::longest, [] { return StalledLookup::released; });
        --StalledLookup::running;
        StalledLookup::changed.notify_all();
        // EAI_AGAIN reports a temporary failure. The result pointer is left unset, as callers may
        // read it only after a return of 0.
        return EAI_AGAIN;
    }

    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the next definition in the search order, the C library's; calling
    // getaddrinfo by name here would recurse without end. The static is set once, even when
    // several threads arrive together.
    static const auto next = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return next (node, service, hints, result);
}

using namespace DownloadTestSupport;
using Peer = LibraryServicePeer;

namespace
{
    // The unit of the retry waits, kept short for speed. Waits grow with the attempt, so three
    // retries take at least 20 + 40 + 60 = 120 ms.
    constexpr int delayMs = 20;

    /** A download that must end with authorisationFailed before it writes anything. */
    std::unique_ptr<Download> failsBeforeWriting (const Peer::Options& options)
    {
        // Handed back to the caller alive, so that its peer's request log can still be counted
        // after the run.
        auto d = std::make_unique<Download> (options, delayMs);
        d->run();
        EXPECT_EQ (d->error(), LibraryDownloader::authorisationFailed);
        EXPECT_FALSE (d->install.exists());
        return d;
    }

    /** The resume state lists every installed file and no other. */
    void expectStateListsExactlyTheInstalledFiles (const Download& d)
    {
        // Use this only with the default served files and after a run that must have left a state
        // file, since the "verified" entry is read as an array.
        const auto state = juce::JSON::parse (DownloadStateFiles::stateFile (d.install));
        juce::StringArray listed, installed;

        for (const auto& path : *state["verified"].getArray())
            listed.add (path.toString());

        for (const auto& f : servedFiles)
            if (d.install.getChildFile (f.path).existsAsFile())
                installed.add (f.path);

        // The arrays are compared in order, so the state has to list its files in the order of
        // servedFiles as well as hold the same names.
        EXPECT_EQ (listed, installed);
    }

    // Takes all text after "token=", which works because the token comes last in the target:
    // "/pack?token=t9" gives "t9". A target without a token gives an empty string.
    juce::String tokenOf (const Peer::LoggedRequest& r) { return r.target.fromFirstOccurrenceOf ("token=", false, false); }

    std::vector<double> gapsBetween (const std::vector<Peer::LoggedRequest>& requests)
    {
        std::vector<double> gaps;
        // Starting at 1 pairs each request with the one before it: four requests give three gaps,
        // and none or one gives an empty list without the unsigned size wrapping below zero.
        for (size_t i = 1; i < requests.size(); ++i)
            gaps.push_back (requests[i].timeMs - requests[i - 1].timeMs);
        return gaps;
    }
}

TEST (LibraryDownloader, DownloadsVerifiesAndInstallsTheLibrary)
{
    Peer::Options options;
    options.throttleBytesPerSecond = 4000000; // long enough in each state to be seen
    Download d (options);
    d.run();

    EXPECT_EQ (d.state(), LibraryDownloader::done);
    EXPECT_EQ (d.error(), LibraryDownloader::none);
    // Comparing states with less-than relies on the State values being declared in the order a
    // download passes through them.
    EXPECT_TRUE (std::is_sorted (d.states.begin(), d.states.end())) << "states go forward only";
    EXPECT_EQ (d.states.back(), LibraryDownloader::done);
    EXPECT_NE (std::find (d.states.begin(), d.states.end(), LibraryDownloader::downloading), d.states.end());
    EXPECT_TRUE (d.installed());

    const auto auths = d.peer->getRequests ("auth");
    ASSERT_EQ (auths.size(), 1u);
    EXPECT_EQ (auths[0].method, "POST");
    EXPECT_EQ (auths[0].requestBody, d.requestText);
    EXPECT_EQ (d.count ("manifest"), 1u);
    EXPECT_EQ (d.count ("pack"), 1u);

    juce::MemoryBlock marker;
    DownloadStateFiles::markerFile (d.install).loadFileAsData (marker);
    // The marker is loaded as raw bytes so that the exact line ending, carriage return and line
    // feed, is part of the check.
    EXPECT_EQ (marker.toString(), d.peer->getPackSha256() + "\r\n");
    EXPECT_FALSE (DownloadStateFiles::stateFile (d.install).exists());
    EXPECT_TRUE (d.install.findChildFiles (juce::File::findFiles, true, "*.part").isEmpty());
    EXPECT_EQ (d.completions, 1);
    EXPECT_EQ (d.completedFolder, d.install);
    // All three counters are read after the end: what was in flight must have moved to done, 0 +
    // pack size = total.
    EXPECT_EQ (d.downloader->getBytesDone(), d.peer->getPackSize());
    EXPECT_EQ (d.downloader->getBytesTotal(), d.peer->getPackSize());
    EXPECT_EQ (d.downloader->getBytesInFlight(), 0);
    EXPECT_EQ (d.downloader->getHeldBufferBytes(), 0) << "the file buffer goes with the download";

    // A second start finds everything present: no range, the marker again, the completion again
    DownloadStateFiles::markerFile (d.install).deleteFile();
    // The marker was deleted first, so finding it afterwards proves that this run wrote it.
    // Request counts add up over both runs: authorisation is asked for again, 1 + 1 = 2, while the
    // pack count stays at 1.
    d.run();
    EXPECT_EQ (d.state(), LibraryDownloader::done);
    EXPECT_EQ (d.count ("pack"), 1u);
    EXPECT_EQ (d.count ("auth"), 2u);
    EXPECT_TRUE (DownloadStateFiles::markerFile (d.install).existsAsFile());
    EXPECT_EQ (d.completions, 2);
}

// Each row is a complete download with a fresh peer and folder. The exact request counts matter as
// much as the outcome, because they pin down which failures are retried, how often, and which need
// a new authorisation.
TEST (LibraryDownloader, ResponseFaults)
{
    // Cutting a reply at this length plus 1000 leaves the first file complete and the second one
    // broken.
    const auto size1 = (juce::int64) servedFiles[0].length;

    // A fault names the kind of request, which ones it hits and what happens: "pack#1-8=expired"
    // hits pack requests 1 to 8, "pack*=expired" hits them all.
    const struct Case
    {
        const char* name;
        std::vector<juce::String> faults;
        LibraryDownloader::State state;
        LibraryDownloader::Error error;
        // Expected totals for the run. Eight expired pack replies cost eight new authorisations,
        // so 1 + 8 = 9 of each, and the ninth expiry ends the download. A manifest refused with
        // 403 four times costs 1 + 4 = 5 authorisations, but four times 500 costs only the first.
        // Damage costs one full pass and up to three repeats, 1 + 3 = 4.
        size_t auths, manifests, packs;
    } cases[] = {
        { "expired 8 times", { "pack#1-8=expired" }, LibraryDownloader::done, LibraryDownloader::none, 9, 1, 9 },
        { "expired 9 times", { "pack*=expired" }, LibraryDownloader::failed, LibraryDownloader::authorisationFailed, 9, 1, 9 },
        { "forbidden", { "pack#1=forbidden" }, LibraryDownloader::failed, LibraryDownloader::connectionFailed, 1, 1, 1 },
        { "dropped mid-range", { "pack#1=drop:" + juce::String (size1 + 1000) }, LibraryDownloader::done, LibraryDownloader::none, 1, 1, 2 },
        { "short reply", { "pack#1=short:" + juce::String (size1 + 1000) }, LibraryDownloader::done, LibraryDownloader::none, 1, 1, 2 },
        { "whole pack for a range", { "pack#1=whole" }, LibraryDownloader::done, LibraryDownloader::none, 1, 1, 2 },
        { "one server error", { "pack#1=status:500" }, LibraryDownloader::done, LibraryDownloader::none, 1, 1, 2 },
        { "server errors", { "pack*=status:500" }, LibraryDownloader::failed, LibraryDownloader::connectionFailed, 1, 1, 4 },
        { "slow start", { "pack#1=delay:1500" }, LibraryDownloader::done, LibraryDownloader::none, 1, 1, 1 },
        { "damaged three times", { "pack#1-3=corrupt:b/d.bin" }, LibraryDownloader::done, LibraryDownloader::none, 1, 1, 4 },
        { "always damaged", { "pack*=corrupt:b/d.bin" }, LibraryDownloader::failed, LibraryDownloader::damaged, 1, 1, 4 },
        { "manifest 403 once", { "manifest#1=forbidden" }, LibraryDownloader::done, LibraryDownloader::none, 2, 2, 1 },
        { "manifest 403 always", { "manifest*=forbidden" }, LibraryDownloader::failed, LibraryDownloader::authorisationFailed, 5, 4, 0 },
        { "manifest 500 always", { "manifest*=status:500" }, LibraryDownloader::failed, LibraryDownloader::authorisationFailed, 1, 4, 0 },
        { "manifest cut off", { "manifest#1=drop:10" }, LibraryDownloader::done, LibraryDownloader::none, 1, 2, 1 },
        { "authorisation 500 once", { "auth#1=status:500" }, LibraryDownloader::done, LibraryDownloader::none, 2, 1, 1 },
        { "authorisation 500 twice", { "auth#1-2=status:500" }, LibraryDownloader::failed, LibraryDownloader::authorisationFailed, 2, 0, 0 },
        { "redirect to itself", { "pack#1=redirect:self", "manifest#1=redirect:self" }, LibraryDownloader::done, LibraryDownloader::none, 1, 2, 2 },
        { "endless redirects", { "pack*=redirect:self" }, LibraryDownloader::failed, LibraryDownloader::connectionFailed, 1, 1, 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Peer::Options options;
        options.faults = juce::StringArray (c.faults.data(), (int) c.faults.size());
        // The faults must be in the options by now, since the peer is built from them together
        // with the download.
        Download d (options, delayMs);
        d.run();

        EXPECT_EQ (d.state(), c.state);
        EXPECT_EQ (d.error(), c.error);
        EXPECT_EQ (d.count ("auth"), c.auths);
        EXPECT_EQ (d.count ("manifest"), c.manifests);
        EXPECT_EQ (d.count ("pack"), c.packs);
        // Holds for failed runs too: bytes of a range that broke off must leave the in-flight
        // count, or asking for the range again would count them twice.
        EXPECT_LE (d.downloader->getBytesDone() + d.downloader->getBytesInFlight(), d.peer->getPackSize());

        const auto packs = d.peer->getRequests ("pack");

        if (c.state == LibraryDownloader::done)
        {
            EXPECT_TRUE (d.installed());
            EXPECT_EQ (d.downloader->getBytesDone(), d.peer->getPackSize());
            EXPECT_EQ (d.completions, 1);

            // A failed range is asked again whole, with the newest token
            if (packs.size() == 2 && juce::String (c.name) != "damaged three times")
            {
                // This covers replies that broke off 1000 bytes into the second file too: the
                // repeated range still starts at its old first byte instead of being cut down to
                // what is missing. A redirected request must carry its range along as well.
                EXPECT_EQ (packs[0].range, packs[1].range);
            }
        }
        else
        {
            EXPECT_EQ (d.completions, 0);
        }

        if (juce::String (c.name) == "expired 8 times")
        {
            // The peer numbers its tokens by authorisation. The first gives t1 and each of the
            // eight expiries fetches another, so the request that succeeds carries t9.
            EXPECT_EQ (tokenOf (packs.back()), "t9");
        }

        if (juce::String (c.name) == "damaged three times")
        {
            // After the first pass only the damaged file's bytes are asked for, three times
            const auto& damaged = d.peer->getFiles()[2];
            // Both ends of an HTTP range are included, hence the minus one: a file at offset 100
            // with 50 bytes is "bytes=100-149".
            const auto only = "bytes=" + juce::String (damaged.offset) + "-" + juce::String (damaged.offset + damaged.length - 1);
            for (size_t i = 1; i < packs.size(); ++i)
                EXPECT_EQ (packs[i].range, only);
        }

        if (juce::String (c.name) == "always damaged")
        {
            // The other files are installed and listed in the state file
            EXPECT_TRUE (d.install.getChildFile ("a.bin").existsAsFile());
            EXPECT_TRUE (d.install.getChildFile ("e.bin").existsAsFile());
            EXPECT_FALSE (d.install.getChildFile ("b/d.bin").exists());
            const auto state = juce::JSON::parse (DownloadStateFiles::stateFile (d.install));
            // The damaged file must stay out of the list, because a listed path is taken as
            // verified when a download resumes.
            EXPECT_EQ (state["verified"].size(), 3);
        }

        if (juce::String (c.name) == "server errors")
        {
            const auto gaps = gapsBetween (packs);
            ASSERT_EQ (gaps.size(), 3u);
            // The wait grows by one delay per attempt, so the gaps are at least 20, 40 and 60 ms,
            // less 1 ms for timer rounding. There is no upper bound, as a busy machine may run
            // late.
            for (size_t i = 0; i < gaps.size(); ++i)
                EXPECT_GE (gaps[i], (double) ((int) i + 1) * delayMs - 1.0);
        }

        if (juce::String (c.name) == "manifest 500 always")
        {
            // The counts checked above already fix four manifest requests, so this loop sees three
            // gaps and cannot pass by being empty.
            const auto gaps = gapsBetween (d.peer->getRequests ("manifest"));
            for (size_t i = 0; i < gaps.size(); ++i)
                EXPECT_GE (gaps[i], (double) ((int) i + 1) * delayMs - 1.0);
        }

        if (juce::String (c.name) == "manifest 403 once")
        {
            const auto manifests = d.peer->getRequests ("manifest");
            // A 403 for the manifest makes the old token useless, so the second request has to
            // carry the one from the second authorisation.
            EXPECT_EQ (tokenOf (manifests[1]), "t2");
        }
    }
}

// A pack that changes on the server between two ranges would mix old and new bytes. The downloader
// has to notice this by the entity tag, whatever the case of the header's name, and begin again
// from authorisation.
TEST (LibraryDownloader, EntityTagsInAnySpellingDetectAChangedPack)
{
    // Seven files with every second one already installed: four ranges per pass, so that each
    // cycle still has a range left after the first one installs its file
    static const char* names[] = { "f1", "f2", "f3", "f4", "f5", "f6", "f7" };
    std::vector<ServedFile> files;
    for (int i = 0; i < 7; ++i)
        files.push_back ({ names[i], 1000 + i });

    for (const auto* name : { "ETag", "etag", "ETAG", "" })
    {
        SCOPED_TRACE (name);

        // The first rule changes the tag once, on the second pack reply, and the next cycle can
        // finish. The second gives a new tag with every reply, so no cycle can finish.
        for (const auto* rule : { "pack#2=etag:\"changed\"", "pack*=etag:rotate" })
        {
            SCOPED_TRACE (rule);
            Peer::Options options;
            options.library = makeServedLibrary (files);
            options.etagName = name;
            options.faults.add (rule);
            Download d (options, delayMs);
            d.install.createDirectory();

            // Indexes 1, 3 and 5 are f2, f4 and f6, which leaves f1, f3, f5 and f7 to fetch. As no
            // two of these are neighbours in the pack, they cannot be joined into one range.
            for (int i = 1; i < 7; i += 2)
            {
                const auto bytes = bytesOf (files[(size_t) i]);
                // The true bytes are needed: a file with other contents would be fetched again and
                // would close the gap between two ranges.
                d.install.getChildFile (files[(size_t) i].path).replaceWithData (bytes.getData(), bytes.getSize());
            }

            d.run();

            const bool tagged = juce::String (name).isNotEmpty();
            const bool rotating = juce::String (rule).contains ("rotate");

            if (! tagged)
            {
                // Without a tag there is nothing to compare: one cycle
                EXPECT_EQ (d.state(), LibraryDownloader::done);
                EXPECT_EQ (d.count ("auth"), 1u);
                continue;
            }

            EXPECT_EQ (d.state(), rotating ? LibraryDownloader::failed : LibraryDownloader::done);
            EXPECT_EQ (d.error(), rotating ? LibraryDownloader::connectionFailed : LibraryDownloader::none);
            // One change costs one more cycle, 1 + 1 = 2 authorisations and manifests. With a
            // rotating tag the third cycle is the last, and the download ends with
            // connectionFailed.
            EXPECT_EQ (d.count ("auth"), rotating ? 3u : 2u);
            EXPECT_EQ (d.count ("manifest"), rotating ? 3u : 2u);
            EXPECT_EQ (d.downloader->getBytesInFlight(), 0);

            if (! rotating)
            {
                EXPECT_TRUE (d.installed());
            }
        }
    }

    // The tag is the first header line of a range reply
    Download d;
    ServiceRequest::Options get;
    // The range includes both ends, so this asks for ten bytes and is answered with 206, partial
    // content.
    get.range = "bytes=0-9";
    ServiceRequest request (d.peer->getBaseUrl() + "/pack", get);
    ASSERT_TRUE (request.open());
    EXPECT_EQ (request.getStatus(), 206);
    // The request is made without the downloader to look at the raw reply. Index 0 is the first
    // header and not the status line, which would begin with HTTP.
    EXPECT_TRUE (request.getHeaderLines()[0].startsWith ("ETag: "));
}

// Covers the three places an address can come from: the authorisation reply, a redirect and the
// base address given at construction.
TEST (LibraryDownloader, RefusedAddressesAreNeverContacted)
{
    Download trap; // a second service: nothing may reach it
    const auto trapHostPort = "127.0.0.1:" + juce::String (trap.peer->getPort());

    // Authorisation replies naming addresses the rule refuses: a service error, twice
    for (const auto& manifestUrl : { "http://127.0.0.1:@" + trapHostPort + "/manifest",
                                     "http://127.0.0.1:@localhost:" + juce::String (trap.peer->getPort()) + "/manifest",
                                     "ftp://" + trapHostPort + "/manifest" })
    {
        SCOPED_TRACE (manifestUrl);
        Peer::Options options;
        // The pack address stays good, so the manifest address alone is the reason for the
        // refusal.
        options.authReplyText = "{\"manifestUrl\":\"" + manifestUrl + "\",\"packUrl\":\"{base}/pack\",\"expiresAt\":\"x\"}";
        EXPECT_EQ (failsBeforeWriting (options)->count ("auth"), 2u);
    }

    // A redirect to a refused target counts as a failed attempt; the next one goes through
    {
        Peer::Options options;
        // The target has the trap's real host and port, with a user name as the only thing to
        // refuse. Following it would show up in the trap's log.
        options.faults.add ("pack#1=redirect:http://user@" + trapHostPort + "/pack");
        Download d (options, delayMs);
        d.run();
        EXPECT_EQ (d.state(), LibraryDownloader::done);
        EXPECT_EQ (d.count ("pack"), 2u);
    }

    // A base address the rule refuses sends nothing
    {
        // This is the trap's own port under a host name instead of the numeric address, so any
        // request sent would be logged there.
        LibraryDownloader refused ("http://localhost:" + juce::String (trap.peer->getPort()), delayMs);
        refused.start ({}, TestSupport::freshFolder ("refused"), nullptr);
        ASSERT_TRUE (OfflineRenderer::waitUntil ([&refused] { return ! refused.isThreadRunning(); }, 10000));
        EXPECT_EQ (refused.getError(), LibraryDownloader::connectionFailed);
    }

    // Checked once after all three groups, because the log keeps everything that reached the trap
    // since it started.
    EXPECT_TRUE (trap.peer->getRequests().empty());

    // Nobody listening: connectionFailed at the first authorisation
    juce::String closedBase;
    {
        Download closed;
        // Taken from a peer that is destroyed at the closing brace: the address is well formed and
        // its port has just been given up.
        closedBase = closed.peer->getBaseUrl();
    }
    LibraryDownloader nobody (closedBase, delayMs);
    nobody.start ({}, TestSupport::freshFolder ("nobody"), nullptr);
    ASSERT_TRUE (OfflineRenderer::waitUntil ([&nobody] { return ! nobody.isThreadRunning(); }, 20000));
    // No reply at all gives connectionFailed, whereas a service that answers twice with an error
    // gives authorisationFailed.
    EXPECT_EQ (nobody.getError(), LibraryDownloader::connectionFailed);
}

TEST (LibraryDownloader, MalformedManifestsFailAfterFourAttemptsWritingNothing)
{
    // A well-formed checksum, so that an entry can be refused for its path only.
    const auto sha = juce::String::repeatedString ("a", 64);
    const auto fileText = [&sha] (const juce::String& path, int offset) {
        return "{\"path\":\"" + path + "\",\"byteOffset\":" + juce::String (offset) + ",\"byteLength\":1,\"sha256\":\"" + sha + "\"}";
    };

    // The paths are the install folder itself, a dot segment, an empty last name, the same path
    // twice, the downloader's own state file and a way out of the folder. The two equal paths use
    // offsets 0 and 1, so their bytes do not overlap and the repeated name is the only fault.
    for (const auto& files : { fileText (".", 0), fileText ("a/./b", 0), fileText ("x/", 0),
                               fileText ("f", 0) + "," + fileText ("f", 1), fileText (".velmo-download-state", 0),
                               fileText ("../outside", 0) })
    {
        SCOPED_TRACE (files);
        Peer::Options options;
        options.manifestText = "{\"packSha256\":\"p\",\"files\":[" + files + "]}";
        const auto d = failsBeforeWriting (options);
        EXPECT_EQ (d->count ("manifest"), 4u);
        EXPECT_EQ (d->count ("pack"), 0u);
        // An entry "." means the install folder itself, so its temporary file would land beside
        // the folder, where the check on the folder alone would miss it.
        EXPECT_FALSE (d->install.getParentDirectory().getChildFile ("Velmo Samples.part").exists());
    }
}

TEST (LibraryDownloader, OversizedRepliesAreRefusedUnread)
{
    // An authorisation reply above 64 KiB is a service error, twice
    {
        Peer::Options options;
        options.authReplyText = "{\"manifestUrl\":\"{base}/manifest\",\"packUrl\":\"{base}/pack\",\"expiresAt\":\""
                                + juce::String::repeatedString ("x", 65536) + "\"}";
        // The filler alone is 65536 characters, exactly 64 KiB, so the text around it is what
        // takes the reply over the limit.
        EXPECT_EQ (failsBeforeWriting (options)->count ("auth"), 2u);
    }

    // A manifest above 64 MiB is malformed, four times
    {
        Download served;
        // Only the text of a good manifest is wanted from this first peer; its download is not
        // started.
        const auto manifest = served.peer->getManifestText();
        Peer::Options options;
        // The spaces go in before the closing brace, which keeps the manifest valid JSON for a
        // good library. Its size is then the only reason to refuse it.
        options.manifestText = manifest.dropLastCharacters (1)
                               + juce::String::repeatedString (" ", (int) LibraryDownloader::maxManifestBytes) + "}";
        EXPECT_EQ (failsBeforeWriting (options)->count ("manifest"), 4u);
    }
}

// JSON nested deep enough to exhaust the parser's stack is refused unparsed: a reply or a manifest
// fails the download as a malformed one does, a resume state is no state.
TEST (LibraryDownloader, DeeplyNestedJsonIsNeverParsed)
{
    // An authorisation reply with good addresses and then 65 000 open levels, inside the 64 KiB
    // limit, is a service error, twice
    {
        Peer::Options options;
        options.authReplyText = "{\"manifestUrl\":\"{base}/manifest\",\"packUrl\":\"{base}/pack\",\"x\":"
                                + juce::String::repeatedString ("[", 65000);
        // 65000 brackets and the two short addresses stay below 65536 characters, so the size
        // limit cannot be what refuses this reply.
        EXPECT_EQ (failsBeforeWriting (options)->count ("auth"), 2u);
    }

    // A manifest of 3 MB of open brackets is malformed, four times
    {
        Peer::Options options;
        // That is 3 × 1048576 = 3145728 characters, far below the manifest limit of 64 MiB.
        options.manifestText = juce::String::repeatedString ("[", 3 << 20);
        EXPECT_EQ (failsBeforeWriting (options)->count ("manifest"), 4u);
    }

    // A resume state of 60 000 open brackets: every file is needed, and the download completes
    {
        Download d;
        ASSERT_TRUE (d.install.createDirectory());
        // Asserted, because without the planted state the run would be an ordinary download and
        // would pass without testing anything.
        ASSERT_TRUE (DownloadStateFiles::stateFile (d.install).replaceWithText (juce::String::repeatedString ("[", 60000)));
        d.run();
        EXPECT_EQ (d.error(), LibraryDownloader::none);
        EXPECT_TRUE (d.installed());
    }
}

// The same depths behind a minus sign, which JUCE's parser takes with the character after it as a
// number: a quote there opens no string and a bracket closes no level. Each crashed the download.
TEST (LibraryDownloader, DeeplyNestedJsonBehindAMinusSignIsNeverParsed)
{
    // The levels are left open on purpose: the parser goes one call deeper for each and none is
    // given back.
    const auto open = [] (int levels) { return juce::String::repeatedString ("[", levels); };

    {
        Peer::Options options;
        // To the parser the quote belongs to the number after the minus. A depth check that took
        // it as the start of a string would skip the 65000 brackets as text and count none.
        options.authReplyText = "{\"manifestUrl\":\"{base}/manifest\",\"packUrl\":\"{base}/pack\",\"x\":[-\"," + open (65000);
        EXPECT_EQ (failsBeforeWriting (options)->count ("auth"), 2u);
    }

    {
        Peer::Options options;
        // The same with a single quote, which JUCE's parser also accepts around strings.
        options.manifestText = "[-'," + open (100000);
        EXPECT_EQ (failsBeforeWriting (options)->count ("manifest"), 4u);
    }

    {
        Download d;
        ASSERT_TRUE (d.install.createDirectory());
        // In each repeat, a check that let the bracket after the minus close a level would end at
        // the depth it began with, while the parser has gone one level deeper.
        ASSERT_TRUE (DownloadStateFiles::stateFile (d.install).replaceWithText (juce::String::repeatedString ("-],[", 1000) + open (100000)));
        d.run();
        EXPECT_EQ (d.error(), LibraryDownloader::none);
        EXPECT_TRUE (d.installed());
    }
}

// Three ways in which the disk refuses. All end in cannotWrite, and they differ in how much has
// been installed by then.
TEST (LibraryDownloader, DiskFaults)
{
    // Free space exactly at the margin passes; one byte less does not
    for (const juce::int64 shortBy : { 0, 1 })
    {
        Download d;
        // The space needed is the pack plus a fixed margin. With shortBy 0 the probe reports
        // exactly that sum, which must be enough; with 1 it reports one byte less.
        const auto needed = d.peer->getPackSize() + LibraryDownloader::freeSpaceMargin - shortBy;
        // The value is captured by copy, as the probe may be called on the download thread.
        d.downloader->setFreeSpaceProbe ([needed] (const juce::File&) { return needed; });
        d.run();
        EXPECT_EQ (d.error(), shortBy == 0 ? LibraryDownloader::none : LibraryDownloader::cannotWrite);
        // Space is checked before the first range, so a refusal costs no pack request.
        EXPECT_EQ (d.count ("pack"), shortBy == 0 ? 1u : 0u);
    }

    // An install folder under a regular file: nothing is created
    {
        Download d;
        const auto blocker = d.install.getParentDirectory().getChildFile ("file");
        blocker.replaceWithText ("x");
        // The folder is changed before the run, which takes its target from here. A folder below a
        // regular file cannot be created, whatever the permissions.
        d.install = blocker.getChildFile ("Velmo Samples");
        d.run();
        EXPECT_EQ (d.error(), LibraryDownloader::cannotWrite);
        EXPECT_TRUE (blocker.existsAsFile());
    }

    // A regular file where an entry's folder must go: the files before it stay, listed
    {
        Download d;
        d.install.createDirectory();
        d.install.getChildFile ("b").replaceWithText ("in the way");
        d.run();
        EXPECT_EQ (d.error(), LibraryDownloader::cannotWrite);
        // The path is relative to the install folder, and b/c.bin is the first entry that needs
        // the folder b. a.bin comes before it and is already in place.
        EXPECT_EQ (d.downloader->getUnwritablePath(), "b/c.bin");
        EXPECT_EQ (d.downloader->getHeldBufferBytes(), 0);
        EXPECT_TRUE (d.install.getChildFile ("a.bin").existsAsFile());
        expectStateListsExactlyTheInstalledFiles (d);
    }
}

// A link inside the install folder may be followed as long as its target is in there too. Both
// directions are tested, so that refusing all links would fail as well.
TEST (LibraryDownloader, NothingIsWrittenThroughALinkLeavingTheInstallFolder)
{
    for (const bool inside : { false, true })
    {
        SCOPED_TRACE (inside ? "link inside" : "link outside");
        Download d;
        d.install.createDirectory();
        const auto outside = d.install.getSiblingFile ("outside");
        outside.createDirectory();
        const auto linkTarget = inside ? d.install.getChildFile ("real") : outside;
        linkTarget.createDirectory();
        // The call is made on the target and creates the link at the path given, so "b" in the
        // install folder now leads to linkTarget.
        ASSERT_TRUE (linkTarget.createSymbolicLink (d.install.getChildFile ("b"), false));
        d.run();

        // Checked in both passes and for folders too, so that a temporary file or an empty folder
        // left behind would also be found.
        EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
        EXPECT_EQ (d.downloader->getUnwritablePath(), inside ? "" : "b/c.bin");

        if (inside)
        {
            EXPECT_EQ (d.state(), LibraryDownloader::done);
            EXPECT_TRUE (d.installed());
            // b/d.bin was written through the link and therefore lies in the real folder under its
            // own name.
            EXPECT_TRUE (d.install.getChildFile ("real/d.bin").existsAsFile());
        }
        else
        {
            EXPECT_EQ (d.error(), LibraryDownloader::cannotWrite);
            EXPECT_TRUE (d.install.getChildFile ("a.bin").existsAsFile());
            expectStateListsExactlyTheInstalledFiles (d);
        }
    }
}

TEST (LibraryDownloader, AFailedWriteIsNotInstalledAndTheResumeCompletes)
{
    Download d;

    // A file size limit stands in for a full disk: the write fails as it would there
    std::signal (SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error; by default the signal would
    // end the whole test process.
    rlimit original {};
    getrlimit (RLIMIT_FSIZE, &original);
    rlimit limited = original;
    // Only the soft limit is lowered, since a process without privileges may raise it again up to
    // the hard limit. The value has to lie between the sizes of a.bin, which must fit, and
    // b/c.bin, which must not.
    limited.rlim_cur = 100000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    d.run();
    // The limit holds for the whole process, so it is lifted directly after the run, before other
    // files are written.
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &original), 0);

    EXPECT_EQ (d.error(), LibraryDownloader::cannotWrite);
    EXPECT_TRUE (d.install.findChildFiles (juce::File::findFiles, true, "*.part").isEmpty());
    EXPECT_FALSE (d.install.getChildFile ("b/c.bin").exists());
    EXPECT_TRUE (d.install.getChildFile ("a.bin").existsAsFile());

    expectStateListsExactlyTheInstalledFiles (d);

    d.run();
    EXPECT_EQ (d.state(), LibraryDownloader::done);
    EXPECT_TRUE (d.installed());
    const auto packs = d.peer->getRequests ("pack");
    ASSERT_GE (packs.size(), 2u);
    // The failed write is not retried, so the first run made one pack request and index 1 belongs
    // to the second run. Offsets count from 0, so the first byte after a.bin has the length of
    // a.bin as its offset.
    EXPECT_TRUE (packs[1].range.startsWith ("bytes=" + juce::String (servedFiles[0].length) + "-"));
}

TEST (LibraryDownloader, StartWhileRunningAndStopWhileHeld)
{
    Download d;
    const auto firstLength = (juce::int64) servedFiles[0].length;
    // Set before the start so that the first reply is caught. It stops with the first file
    // complete and 1000 bytes of the second received, which makes the counters below exact.
    d.peer->holdNextPackReply (firstLength + 1000);
    ASSERT_TRUE (d.start());
    ASSERT_TRUE (d.peer->waitUntilHeld (10000));
    const auto& downloader = *d.downloader;
    // clang-format off
    ASSERT_TRUE (OfflineRenderer::waitUntil ([&downloader, firstLength]
                 { return downloader.getBytesDone() + downloader.getBytesInFlight() == firstLength + 1000; }, 10000, 1));
    // clang-format on

    // A second start changes nothing
    const auto other = TestSupport::freshFolder ("other");
    // A refused start must leave the running download alone: its state, its buffer and its folder
    // stay as they were, and the new folder is not even created.
    EXPECT_FALSE (d.downloader->start ("x", other.getChildFile ("Velmo Samples"), nullptr));
    EXPECT_EQ (d.state(), LibraryDownloader::downloading);
    EXPECT_FALSE (other.getChildFile ("Velmo Samples").exists());
    EXPECT_EQ (d.downloader->getHeldBufferBytes(), servedFiles[1].length) << "one buffer, of the largest file";

    // A stop while the range is held ends at once with the installed files listed
    const auto before = juce::Time::getMillisecondCounterHiRes();
    // The peer sends nothing more, so the downloader has to break off its open request by itself;
    // waiting for data or a timeout would exceed the second allowed.
    d.downloader->signalThreadShouldExit();
    ASSERT_TRUE (d.downloader->waitForThreadToExit (5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);
    EXPECT_EQ (d.state(), LibraryDownloader::failed);
    EXPECT_EQ (d.error(), LibraryDownloader::cancelled);
    // The 1000 bytes of the unfinished file are dropped, and only whole installed files still
    // count as done.
    EXPECT_EQ (d.downloader->getBytesDone(), firstLength);
    EXPECT_EQ (d.downloader->getHeldBufferBytes(), 0);

    const auto state = juce::JSON::parse (DownloadStateFiles::stateFile (d.install));
    ASSERT_EQ (state["verified"].size(), 1);
    EXPECT_EQ (state["verified"][0].toString(), "a.bin");
    EXPECT_EQ (state["packSha256"].toString(), d.peer->getPackSha256());
}

// A caller may react the moment it sees the final state, while the thread is still returning. By
// then the run must have released its buffer, and a new start must be accepted.
TEST (LibraryDownloader, AnEndIsPublishedAfterTheRunTidiedUpAndAStartRightAfterItIsTaken)
{
    Peer::Options options;
    // Only the first pack request is refused, so the second run can succeed with the same peer.
    options.faults.add ("pack#1=forbidden");
    Download d (options);
    ASSERT_TRUE (d.start());
    const auto& downloader = *d.downloader;
    // Polling every millisecond on the state, not on the thread's end, catches the short time
    // between the two.
    ASSERT_TRUE (OfflineRenderer::waitUntil ([&downloader] { return downloader.getState() == LibraryDownloader::failed; }, 10000, 1));
    EXPECT_EQ (d.error(), LibraryDownloader::connectionFailed);
    EXPECT_EQ (d.downloader->getHeldBufferBytes(), 0) << "the buffer went before the end was published";

    // Pressed as soon as the failure shows: the next download runs
    d.run();
    EXPECT_EQ (d.state(), LibraryDownloader::done);
    EXPECT_TRUE (d.installed());
}

TEST (LibraryDownloader, AStopDuringARetryWaitTakesEffectAfterIt)
{
    Peer::Options options;
    options.faults.add ("pack*=status:500");
    // With a delay of 1000 ms the stop comes about 300 ms into the wait and the check about 200 ms
    // later, so roughly half of the wait is still ahead.
    Download d (options, 1000);
    ASSERT_TRUE (d.start());
    ASSERT_TRUE (OfflineRenderer::waitUntil ([&d] { return d.count ("pack") == 1; }, 10000, 1));
    juce::Thread::sleep (300); // the refusal reaches the downloader, which begins its wait

    d.downloader->signalThreadShouldExit();
    juce::Thread::sleep (200);
    EXPECT_TRUE (d.downloader->isThreadRunning()) << "the wait runs to its end";
    ASSERT_TRUE (d.downloader->waitForThreadToExit (5000));
    EXPECT_EQ (d.error(), LibraryDownloader::cancelled);
    // The stop is looked at after the wait and before the next attempt, so no second request goes
    // out.
    EXPECT_EQ (d.count ("pack"), 1u);
}

// Unlike a plain stop, destruction must also cut a retry wait short, because its caller is blocked
// until the thread has ended.
TEST (LibraryDownloader, DestructionEndsAWaitOrAHeldRangeAtOnce)
{
    for (const bool held : { false, true })
    {
        SCOPED_TRACE (held ? "held range" : "retry wait");
        Peer::Options options;
        if (! held)
            options.faults.add ("pack*=status:500");
        // A delay of one minute cannot run out within the second allowed below, so a quick end
        // proves that the wait was cut short.
        Download d (options, 60000);

        if (held)
            d.peer->holdNextPackReply (10);

        ASSERT_TRUE (d.start());

        if (held)
            ASSERT_TRUE (d.peer->waitUntilHeld (10000));
        else
            ASSERT_TRUE (OfflineRenderer::waitUntil ([&d] { return d.count ("pack") == 1; }, 10000, 1));

        const auto before = juce::Time::getMillisecondCounterHiRes();
        // Only the downloader goes. The peer lives on and still holds its reply, so the end cannot
        // come from a closed connection.
        d.downloader.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);
    }
}

// A blocked getaddrinfo cannot be interrupted, so a quick end is possible only if the downloader
// leaves the lookup behind on its own thread.
TEST (LibraryDownloader, AStopOrADestructionDuringAStalledNameLookupEndsAtOnce)
{
    const auto base = juce::String ("https://") + StalledLookup::host;

    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destruction" : "stop");
        auto downloader = std::make_unique<LibraryDownloader> (base, delayMs);
        ASSERT_TRUE (downloader->start ({}, TestSupport::freshFolder ("stalled").getChildFile ("Velmo Samples"), nullptr));
        // The lookup from the first pass still counts, so the second pass waits for a total of 2.
        // Without this wait the stop could come before the lookup has begun.
        ASSERT_TRUE (StalledLookup::waitUntilStarted (destroy ? 2 : 1));

        const auto before = juce::Time::getMillisecondCounterHiRes();

        if (destroy)
        {
            downloader.reset();
        }
        else
        {
            downloader->signalThreadShouldExit();
            // The limit is longer than the 30 seconds a stalled lookup can last, so a slow stop is
            // measured and reported below instead of failing here as a timeout.
            ASSERT_TRUE (downloader->waitForThreadToExit (60000));
        }

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - before;
        EXPECT_LT (elapsed, 1000.0);
        std::cout << (destroy ? "destruction" : "stop") << " during a stalled lookup took " << elapsed << " ms\n";

        if (! destroy)
        {
            EXPECT_EQ (downloader->getError(), LibraryDownloader::cancelled);
        }
    }

    // The abandoned lookups are still blocked inside the replaced function; let them return before
    // the test ends.
    StalledLookup::releaseAll();
}

// The same server and certificate are used in both passes. Only the authority file given to the
// downloader differs, so that alone decides the outcome.
TEST (LibraryDownloader, HttpsRepliesAreTrustedOnlyFromAKnownAuthority)
{
    const auto certificates = TestCertificates::make();
    const auto authorityFile = TestSupport::freshFolder ("authority").getChildFile ("authority.pem");
    ASSERT_TRUE (authorityFile.replaceWithText (certificates.authority));

    for (const bool trusted : { false, true })
    {
        SCOPED_TRACE (trusted ? "trusted" : "not trusted");
        Peer::Options options;
        options.tlsCertificatePem = certificates.certificate;
        options.tlsKeyPem = certificates.key;
        Download d (options, delayMs, trusted ? authorityFile : juce::File());
        // Makes sure that the peer really speaks TLS; over plain HTTP the trusted pass would
        // succeed without testing any certificate.
        ASSERT_TRUE (d.peer->getBaseUrl().startsWith ("https://127.0.0.1:"));
        d.run();

        if (trusted)
        {
            EXPECT_EQ (d.state(), LibraryDownloader::done);
            EXPECT_TRUE (d.installed());
            EXPECT_EQ (d.count ("pack"), 1u);
        }
        else
        {
            EXPECT_EQ (d.state(), LibraryDownloader::failed);
            EXPECT_EQ (d.error(), LibraryDownloader::connectionFailed);
            EXPECT_TRUE (d.peer->getRequests().empty()) << "no request gets past the handshake";
            EXPECT_FALSE (d.install.exists());
        }
    }
}

//==============================================================================
// The processor's hand-over

TEST (LibraryDownloader, TheProcessorSavesAndLoadsTheDownloadedLibrary)
{
    const auto mini = TestSupport::freshFolder ("mini");
    ASSERT_TRUE (TestSupport::makeLibrary (mini));
    Peer::Options options;
    options.library = mini;
    // The peer is used without a Download, because the processor has a downloader of its own that
    // takes the service address.
    Peer peer (options);
    ASSERT_TRUE (peer.start());

    VelmoProcessor processor (peer.getBaseUrl());
    const auto folder = TestSupport::freshFolder ("chosen").getChildFile ("Velmo Samples");
    processor.startLibraryDownload (folder);

    // Both conditions are needed: the sampler is also idle before loading begins, and the path can
    // be set while samples are still being read.
    ASSERT_TRUE (OfflineRenderer::waitUntil ([&processor, &folder] {
        return processor.getLibraryPath() == folder.getFullPathName() && ! processor.sampler.isLoading();
    },
                                             300000));

    EXPECT_EQ (processor.libraryDownloader.getState(), LibraryDownloader::done);
    EXPECT_EQ (loadLibraryPath(), folder);
    EXPECT_GT (processor.sampler.getSynthesiser().getNumSounds(), 0);
    EXPECT_TRUE (sameFiles (mini, folder));
}

// The completion reaches the message thread later than the download thread ends, so the processor
// can be destroyed in between. The pending message must then neither touch it nor save the path.
TEST (LibraryDownloader, ACompletionAfterTheProcessorIsGoneDoesNothing)
{
    Download d;
    auto processor = std::make_unique<VelmoProcessor> (d.peer->getBaseUrl());
    processor->startLibraryDownload (d.install);

    // Not delivered yet: the message queue is not pumped while waiting
    while (processor->libraryDownloader.isThreadRunning())
        juce::Thread::sleep (5);

    // Proves that the download succeeded, so that a completion was due; after a failure the check
    // at the end would say nothing.
    ASSERT_EQ (processor->libraryDownloader.getState(), LibraryDownloader::done);
    processor.reset();
    // Delivering the message only after the processor is gone is the point of this test; the
    // opposite order would be a normal hand-over.
    OfflineRenderer::dispatchPendingMessages();
    EXPECT_NE (loadLibraryPath(), d.install);
}

// The processor's destructor has to stop its downloader while a reply is still open, as a host
// closing the plugin waits for it.
TEST (LibraryDownloader, DestroyingTheProcessorEndsAHeldDownloadAtOnce)
{
    Download d;
    auto processor = std::make_unique<VelmoProcessor> (d.peer->getBaseUrl());
    d.peer->holdNextPackReply (100);
    processor->startLibraryDownload (d.install);
    ASSERT_TRUE (d.peer->waitUntilHeld (10000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);
    OfflineRenderer::dispatchPendingMessages();
    EXPECT_NE (loadLibraryPath(), d.install);
}

//==============================================================================
// A killed process resumes from what it installed

TEST (LibraryDownloader, AKilledDownloadResumesWithExactlyWhatWasMissing)
{
    Download d;
    const auto& files = d.peer->getFiles();
    const auto installedBytes = files[0].length;
    // The hold comes halfway through the second file, so the process is killed with one file
    // complete and one partly received.
    d.peer->holdNextPackReply (installedBytes + files[1].length / 2);

    const auto runTool = [&d] (juce::ChildProcess& child) {
        // A separate process is needed because a kill runs no destructors and no tidying up. Both
        // runs get the same folder, which is all that passes from the first to the second.
        return child.start (juce::StringArray { VELMO_DOWNLOAD_TOOL, "--service", d.peer->getBaseUrl(),
                                                "--into", d.install.getFullPathName(), "--retry-delay-ms", "20" });
    };

    juce::ChildProcess first;
    ASSERT_TRUE (runTool (first));
    ASSERT_TRUE (d.peer->waitUntilHeld (30000));
    // The held reply shows only what the peer has sent. The tool may still be checking or writing
    // the first file, so wait until it is in place before the kill.
    ASSERT_TRUE (OfflineRenderer::waitUntil ([&d] { return d.install.getChildFile ("a.bin").existsAsFile(); }, 30000));
    ASSERT_TRUE (first.kill());
    first.waitForProcessToFinish (10000);
    d.peer->releaseHolds();

    // The log holds the requests of both processes; those from this index on belong to the second.
    const auto firstRanges = d.peer->getRequests ("pack").size();
    juce::ChildProcess second;
    ASSERT_TRUE (runTool (second));
    // The output is read to its end before waiting for the exit, as a child whose pipe is full
    // would block and never finish.
    const auto output = second.readAllProcessOutput();
    second.waitForProcessToFinish (60000);
    EXPECT_EQ (second.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("result state=5 error=0")) << output;
    EXPECT_TRUE (d.installed());

    const auto packs = d.peer->getRequests ("pack");
    juce::int64 fetched = 0;

    for (size_t i = firstRanges; i < packs.size(); ++i)
    {
        const auto span = packs[i].range.fromFirstOccurrenceOf ("bytes=", false, false);
        const auto firstByte = span.upToFirstOccurrenceOf ("-", false, false).getLargeIntValue();
        // Both ends of the range are included: "bytes=100-149" adds 149 - 100 + 1 = 50.
        fetched += span.fromFirstOccurrenceOf ("-", false, false).getLargeIntValue() - firstByte + 1;

        if (i == firstRanges)
        {
            EXPECT_EQ (firstByte, installedBytes);
        }
    }

    // The sum proves that the installed file was not fetched again. The half-received second file
    // counts in full, because nothing of it was kept.
    EXPECT_EQ (fetched, d.peer->getPackSize() - installedBytes);
}
