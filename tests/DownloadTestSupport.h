/*
 * Serves a small folder of repeatable pseudo-random files from a local peer and points a
 * LibraryDownloader at it. makeServedLibrary() writes the files, the peer offers them, start() or
 * run() fetches them into `install`, and installed() compares the two folders byte for byte. run()
 * also records the states it sees and then dispatches the messages that deliver the completion. On
 * destruction the downloader goes first, while the peer is still there.
 */
#pragma once

#include "LibraryServicePeer.h"
#include "OfflineRenderer.h"
#include "TestSupport.h"
#include "download/LibraryDownloader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** A small served library of deterministic bytes and a download of it from the local service. */
namespace DownloadTestSupport
{
    struct ServedFile
    {
        const char* path;
        int length;
    };

    /** Four files: one above the 256 KiB read size, one under it, two small; "b/c.bin" is the
        middle one. */
    inline const ServedFile servedFiles[] = { { "a.bin", 5000 }, { "b/c.bin", 300000 }, { "b/d.bin", 20000 }, { "e.bin", 100 } };

    /* The length doubles as the random seed, so the same entry gives the same bytes on each call;
       two files of equal length also have equal contents. */
    inline juce::MemoryBlock bytesOf (const ServedFile& f)
    {
        juce::MemoryBlock block ((size_t) f.length);
        juce::Random random (f.length);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    /** Writes the files into a fresh folder (the four above when none are given). */
    inline juce::File makeServedLibrary (std::vector<ServedFile> files = {})
    {
        const auto root = TestSupport::freshFolder ("served");

        if (files.empty())
            files.assign (std::begin (servedFiles), std::end (servedFiles));

        for (const auto& f : files)
        {
            const auto bytes = bytesOf (f);
            const auto file = root.getChildFile (f.path);
            /* "b/c.bin" needs its folder "b" before it can be written. */
            file.getParentDirectory().createDirectory();
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        return root;
    }

    /** Whether every file of `from` is in `to` with the same bytes. */
    inline bool sameFiles (const juce::File& from, const juce::File& to)
    {
        /* The comparison goes one way: files found in `to` alone go unnoticed, and an empty `from`
           counts as the same. */
        for (const auto& entry : juce::RangedDirectoryIterator (from, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock a, b;
            entry.getFile().loadFileAsData (a);

            if (! to.getChildFile (entry.getFile().getRelativePathFrom (from)).loadFileAsData (b) || a != b)
                return false;
        }

        return true;
    }

    struct Download
    {
        /* Options without a library get the four default files. A failed start is reported with
           EXPECT_TRUE because gtest's fatal assertions cannot be used in a constructor; the
           downloader is made all the same, and `started` keeps the outcome. */
        explicit Download (LibraryServicePeer::Options options = {}, int retryDelayMs = 20,
                           const juce::File& trustedAuthorities = {})
        {
            if (options.library == juce::File())
                options.library = makeServedLibrary();

            library = options.library;
            peer = std::make_unique<LibraryServicePeer> (options);
            started = peer->start();
            EXPECT_TRUE (started) << peer->getError();
            downloader = std::make_unique<LibraryDownloader> (peer->getBaseUrl(), retryDelayMs, trustedAuthorities);
        }

        /* Held requests are let go before the downloader ends. The explicit reset matters: members
           are destroyed in reverse order, so `completions` and `completedFolder`, which the
           callback writes, would otherwise go before the downloader. */
        ~Download()
        {
            peer->releaseHolds();
            downloader.reset();
        }

        bool start()
        {
            return downloader->start (requestText, install, [this] (const juce::File& folder) {
                /* One number checks both count and thread: 1 is a single call on the message
                   thread, 2 is two of them, and a call on another thread adds 1000. */
                completions += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 1 : 1000;
                completedFolder = folder;
            });
        }

        /** Starts, waits for the thread to end and delivers the completion; the states seen on
            the way are in `states`. */
        void run (int timeoutMs = 60000)
        {
            states.clear();
            ASSERT_TRUE (start());
            const bool ended = OfflineRenderer::waitUntil ([this] {
                const auto s = downloader->getState();
                if (states.empty() || states.back() != s)
                    states.push_back (s);
                return ! downloader->isThreadRunning();
            },
                                                           timeoutMs, 1);
            ASSERT_TRUE (ended);
            /* The state may change between the last sample and the thread's end, so it is read
               once more; the final state can therefore stand twice in a row. */
            states.push_back (downloader->getState());
            OfflineRenderer::dispatchPendingMessages();
        }

        LibraryDownloader::State state() const { return downloader->getState(); }
        LibraryDownloader::Error error() const { return downloader->getError(); }
        size_t count (const char* route) const { return peer->getRequests (route).size(); }
        bool installed() const { return sameFiles (library, install); }

        juce::File library;
        std::unique_ptr<LibraryServicePeer> peer;
        std::unique_ptr<LibraryDownloader> downloader;
        juce::File install = TestSupport::freshFolder ("chosen").getChildFile ("Velmo Samples");
        juce::String requestText = juce::String::fromUTF8 ("licence=ABC-123 \xc3\xa9");
        std::vector<int> states;
        int completions = 0;
        juce::File completedFolder;
        bool started = false;
    };
}
