// The library download's throughput against the local library service, and what it is made of.
//
// - WholePackCurl: libcurl fetches the whole pack into one file, one fsync at the end: the
//   transport and disk ceiling. Downloader: fetching, verifying and installing the same pack file
//   by file. Both on 64 files x 8 MiB of incompressible deterministic bytes (made once under the
//   build folder's bench-libraries/download) and on the "stress" test library (thousands of small
//   files; counter us_per_file).
// - Sha256: 1 GiB in memory, OpenSSL and juce::SHA256. InstallWrites: writing the 64 files as the
//   install does (FileInstaller, then one sync of their file system before the state is written),
//   without the network or the hash.
// A smoke run takes 8 of the files and 64 MiB to hash.
// - ScanComplete: the check of a complete stress library with and without its state file.

#include "BenchLibraries.h"
#include "LibraryServicePeer.h"
#include "OfflineRenderer.h"
#include "download/DownloadStateFiles.h"
#include "download/FileInstaller.h"
#include "download/LibraryDownloader.h"
#include "download/LibraryManifest.h"
#include "download/Sha256.h"
#include "download/StateSaver.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstdio>
#include <map>
#include <unistd.h>

namespace
{
    // In bytes this is 8 x 1,048,576 = 8,388,608, so a full run's 64 files come to 536,870,912
    // bytes and a smoke run's 8 files to 67,108,864.
    constexpr size_t packFileBytes = 8u << 20;

    int packFiles() { return BenchLibraries::isSmokeRun() ? 8 : 64; }

    juce::File scratch (const juce::String& name)
    {
        return juce::File (VELMO_BENCH_LIBRARIES).getChildFile ("download").getChildFile (name);
    }

    // Builds the library on first use and returns the same folder afterwards. The file count is
    // part of the folder's name, so a smoke run (incompressible-8) and a full run
    // (incompressible-64) never take each other's files.
    juce::File incompressibleLibrary()
    {
        const auto folder = scratch ("incompressible-" + juce::String (packFiles()));
        const auto done = folder.getChildFile ("complete");

        // The marker is written after the last file. A run stopped halfway leaves none, and the
        // next run empties the folder and starts again.
        if (! done.existsAsFile())
        {
            folder.deleteRecursively();
            folder.createDirectory();
            juce::MemoryBlock bytes (packFileBytes);

            for (int i = 0; i < packFiles(); ++i)
            {
                // The seed depends on the index alone (1000 for f00.bin, 1001 for f01.bin), so a
                // rebuilt library gets the same bytes while its files still differ from one
                // another.
                juce::Random random (1000 + i);
                random.fillBitsRandomly (bytes.getData(), bytes.getSize());
                folder.getChildFile ("f" + juce::String (i).paddedLeft ('0', 2) + ".bin").replaceWithData (bytes.getData(), bytes.getSize());
            }

            done.replaceWithText ("1");
        }

        return folder;
    }

    // Keeps one peer per library name in a static map, so the benchmarks of one library share a
    // server that lives until the process ends. Callers fetch it ahead of their timed loop, which
    // keeps its start out of the figures. A failed start is reported on stderr, and the peer stays
    // in the map.
    LibraryServicePeer& served (const juce::String& which)
    {
        static std::map<juce::String, std::unique_ptr<LibraryServicePeer>> peers;
        // A reference into the map: the first lookup inserts a null pointer, and the assignment
        // below fills that same entry.
        auto& peer = peers[which];

        if (peer == nullptr)
        {
            LibraryServicePeer::Options options;
            options.library = which == "stress" ? BenchLibraries::library ("stress", "VELMO_BENCH_STRESS_LIBRARY")
                                                : incompressibleLibrary();
            peer = std::make_unique<LibraryServicePeer> (options);

            if (! peer->start())
                std::fprintf (stderr, "cannot serve %s: %s\n", which.toRawUTF8(), peer->getError().toRawUTF8());
        }

        return *peer;
    }

    // The write callback libcurl calls with each piece of the body. fwrite counts whole items, so
    // the product is the bytes taken. A short write returns less than libcurl offered, which makes
    // it stop the transfer with an error.
    size_t toFile (char* data, size_t size, size_t count, void* file)
    {
        return std::fwrite (data, size, count, static_cast<FILE*> (file)) * size;
    }

    // Each iteration truncates the same target and uses a new curl handle, so connecting and the
    // final sync are part of the measured time.
    void wholePackCurl (benchmark::State& state, const juce::String& which)
    {
        auto& peer = served (which);
        const auto target = scratch ("whole.pack");

        for (auto _ : state)
        {
            auto* file = std::fopen (target.getFullPathName().toRawUTF8(), "wb");
            auto* curl = curl_easy_init();
            curl_easy_setopt (curl, CURLOPT_URL, (peer.getBaseUrl() + "/pack").toRawUTF8());
            curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &toFile);
            curl_easy_setopt (curl, CURLOPT_WRITEDATA, file);
            const auto code = curl_easy_perform (curl);
            curl_easy_cleanup (curl);
            // fsync only covers what the kernel already holds. Without the flush, the tail of the
            // pack could still sit in stdio's buffer and be written after the sync.
            std::fflush (file);
            fsync (fileno (file));
            std::fclose (file);

            // Checked only after the curl handle and the file are released, so a failed transfer
            // leaks neither.
            if (code != CURLE_OK)
                state.SkipWithError ("the transfer failed");
        }

        target.deleteFile();
        state.SetBytesProcessed (state.iterations() * peer.getPackSize());
    }

    // Times a whole download from constructing the downloader to the end of its thread, into a
    // folder that is empty each time.
    void downloader (benchmark::State& state, const juce::String& which)
    {
        auto& peer = served (which);
        const auto install = scratch ("installed-" + which);

        for (auto _ : state)
        {
            // The clock stands still while the previous install is deleted. The deletion has to
            // happen each time, or an iteration would start with the files of the one before.
            state.PauseTiming();
            install.deleteRecursively();
            state.ResumeTiming();

            LibraryDownloader download (peer.getBaseUrl(), 20);
            download.start ({}, install, nullptr);
            // The work happens on the downloader's own thread, so the state is read only after
            // waiting for that thread to end.
            OfflineRenderer::waitUntil ([&download] { return ! download.isThreadRunning(); }, 3600000, 1);

            // A thread that has stopped may also have failed, so only the done state counts as a
            // success.
            if (download.getState() != LibraryDownloader::done)
                state.SkipWithError ("the download failed");
        }

        state.SetBytesProcessed (state.iterations() * peer.getPackSize());
        state.counters["files"] = (double) peer.getFiles().size();
        // The rate flag multiplies the value by the iterations and divides it by the time; kInvert
        // then turns it over. With 5000 files in 2 s per iteration, 0.005 / 2 = 0.0025 inverts to
        // 400, the microseconds per file.
        state.counters["us_per_file"] = benchmark::Counter ((double) peer.getFiles().size() * 1.0e-6,
                                                            benchmark::Counter::kIsIterationInvariantRate
                                                                | benchmark::Counter::kInvert);
    }

    // Filled once, on the first call, from a fixed seed. Both hash benchmarks call it before their
    // loops, so they hash the same bytes and the filling is not timed.
    const juce::MemoryBlock& gibibyte()
    {
        static const juce::MemoryBlock block = [] {
            juce::MemoryBlock b (BenchLibraries::isSmokeRun() ? (64u << 20) : (1u << 30));
            juce::Random (7).fillBitsRandomly (b.getData(), b.getSize());
            return b;
        }();
        return block;
    }
}

static void BM_WholePackCurl (benchmark::State& state, const char* which) { wholePackCurl (state, which); }
static void BM_Downloader (benchmark::State& state, const char* which) { downloader (state, which); }

// Real time is needed for the rates here: waits for the network and disk, and work on the
// downloader's thread, would not show in the benchmark thread's CPU time.
BENCHMARK_CAPTURE (BM_WholePackCurl, incompressible, "incompressible")->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (3))->UseRealTime();
BENCHMARK_CAPTURE (BM_Downloader, incompressible, "incompressible")->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (3))->UseRealTime();
BENCHMARK_CAPTURE (BM_WholePackCurl, stress, "stress")->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (2))->UseRealTime();
BENCHMARK_CAPTURE (BM_Downloader, stress, "stress")->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (2))->UseRealTime();

// Writes one random block under every name, since only the writing is measured, and ends each
// iteration by removing the folder off the clock.
static void BM_InstallWrites (benchmark::State& state)
{
    const auto folder = scratch ("writes");
    juce::MemoryBlock bytes (packFileBytes);
    juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());

    for (auto _ : state)
    {
        folder.createDirectory();
        // Made anew for each iteration because the folder was deleted, so neither object carries
        // anything over from the previous round.
        FileInstaller installer (folder);
        StateSaver saver;

        for (int i = 0; i < packFiles(); ++i)
            if (! installer.install ("f" + juce::String (i), bytes.getData(), bytes.getSize()))
                state.SkipWithError ("a write failed");

        // The installer hands over the devices it wrote to, for the sync that precedes the state.
        // The flush comes before the clock is paused, so work still pending in the saver is
        // counted.
        saver.save (DownloadStateFiles::stateFile (folder), "{}", installer.devicesWritten());
        saver.flush();

        state.PauseTiming();
        folder.deleteRecursively();
        state.ResumeTiming();
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) ((size_t) packFiles() * packFileBytes));
}
BENCHMARK (BM_InstallWrites)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (3))->UseRealTime();

static void BM_Sha256OpenSsl (benchmark::State& state)
{
    const auto& data = gibibyte();

    for (auto _ : state)
        benchmark::DoNotOptimize (Sha256::of (data.getData(), data.getSize()));

    state.SetBytesProcessed (state.iterations() * (int64_t) data.getSize());
}
BENCHMARK (BM_Sha256OpenSsl)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (3));

// The conversion to hex is timed too, but it runs once per block and is tiny beside hashing the
// data.
static void BM_Sha256Juce (benchmark::State& state)
{
    const auto& data = gibibyte();

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::SHA256 (data.getData(), data.getSize()).toHexString());

    state.SetBytesProcessed (state.iterations() * (int64_t) data.getSize());
}
BENCHMARK (BM_Sha256Juce)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (1));

// The argument picks the case: 0 scans without a state file, 1 writes one first.
static void BM_ScanComplete (benchmark::State& state)
{
    const bool withStateFile = state.range (0) != 0;
    auto& peer = served ("stress");
    // The served library itself is a complete install of its own pack.
    const auto library = BenchLibraries::library ("stress", "VELMO_BENCH_STRESS_LIBRARY");
    std::vector<ManifestEntry> entries;
    juce::String packSha;
    LibraryManifest::parse (juce::JSON::parse (peer.getManifestText()), library, entries, packSha);

    // The entries describe a finished install, so none may be marked as needed when writeState()
    // gets them.
    for (auto& e : entries)
        e.needed = false;

    // A copy is scanned because the state file goes into the scanned folder, and the library being
    // served must stay unchanged. Deleting it first keeps a state file from an interrupted run out
    // of case 0.
    const auto install = scratch ("scan-copy");
    install.deleteRecursively();
    library.copyDirectoryTo (install);

    if (withStateFile)
        DownloadStateFiles::writeState (install, packSha, {}, entries);

    for (auto _ : state)
    {
        juce::String etag;
        juce::int64 present = 0;
        DownloadStateFiles::scan (install, packSha, etag, entries, present, [] { return false; });

        // Guards the figure: a scan that missed files would have measured something other than a
        // complete library.
        if (present != LibraryManifest::totalBytes (entries))
            state.SkipWithError ("the check found the library incomplete");
    }

    install.deleteRecursively();
    state.counters["files"] = (double) entries.size();
}
BENCHMARK (BM_ScanComplete)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (2))->UseRealTime();
