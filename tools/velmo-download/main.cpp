// velmo-download: one library download from the command line, polled as the interface polls it.
//   velmo-download --service URL --into FOLDER [--request-text TEXT] [--retry-delay-ms N]
//                  [--stop-after-bytes N] [--processor]
// Prints "state N NAME" at each change, "progress P DONE TOTAL" when the percent changes and last
// "result state=N error=E done=D total=T", then "cannot write PATH" when a file could not be
// installed. With --processor the download runs through the processor and its completion, and the
// tool waits for the library load ("completion FOLDER", "loaded sounds=N"). Exit code: 0 when done, the error code (3 to 7) when failed, 2 on bad arguments.

#include "OfflineRenderer.h"

#include "core/VelmoProcessor.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>

namespace
{
    constexpr int pollMs = 41; // the interface's timer
    constexpr int loadTimeoutMs = 600000;
    constexpr int exitBadArguments = 2;

    int usage (const juce::String& problem)
    {
        std::cerr << "velmo-download: " << problem << "\n"
                  << "usage: velmo-download --service URL --into FOLDER [--request-text TEXT] [--retry-delay-ms N]\n"
                     "                      [--stop-after-bytes N] [--processor]\n";
        return exitBadArguments;
    }

    bool parseCount (const juce::String& text, juce::int64& result)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 18)
            return false;

        result = text.getLargeIntValue();
        return true;
    }

    /** Polls the download until its thread ends, printing what changed. */
    LibraryDownloader::State follow (LibraryDownloader& downloader, juce::int64 stopAfterBytes)
    {
        int shownState = -1, shownPercent = -1;

        const auto show = [&] {
            const auto state = downloader.getState();
            const auto done = downloader.getBytesDone() + downloader.getBytesInFlight();
            const auto total = downloader.getBytesTotal();
            const auto percent = LibraryDownloader::progressPercent (done, total);

            if (state != shownState)
                std::cout << "state " << (int) state << " " << LibraryDownloader::stateName (state) << std::endl;

            if (percent != shownPercent)
                std::cout << "progress " << percent << " " << done << " " << total << std::endl;

            shownState = state;
            shownPercent = percent;

            if (stopAfterBytes >= 0 && done >= stopAfterBytes)
                downloader.signalThreadShouldExit();
        };

        OfflineRenderer::waitUntil ([&] { show(); return ! downloader.isThreadRunning(); }, std::numeric_limits<int>::max(), pollMs);
        show();

        std::cout << "result state=" << (int) downloader.getState() << " error=" << (int) downloader.getError()
                  << " done=" << downloader.getBytesDone() << " total=" << downloader.getBytesTotal() << std::endl;

        if (const auto path = downloader.getUnwritablePath(); path.isNotEmpty())
            std::cout << "cannot write " << path << std::endl;

        return downloader.getState();
    }

    int exitCodeOf (const LibraryDownloader& downloader)
    {
        return downloader.getState() == LibraryDownloader::done ? 0 : (int) downloader.getError();
    }
}

int main (int argc, char** argv)
{
    juce::String service, requestText;
    juce::File into;
    juce::int64 retryDelayMs = 2000, stopAfterBytes = -1;
    bool throughProcessor = false;

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);

        if (arg == "--processor")
        {
            throughProcessor = true;
            continue;
        }

        if (i + 1 >= argc)
            return usage ("missing the value of " + arg);

        const auto value = juce::String::fromUTF8 (argv[++i]);

        if (arg == "--service")
            service = value;
        else if (arg == "--into")
            into = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--request-text")
            requestText = value;
        else if (arg == "--retry-delay-ms")
        {
            if (! parseCount (value, retryDelayMs) || retryDelayMs > 600000) return usage ("bad --retry-delay-ms");
        }
        else if (arg == "--stop-after-bytes")
        {
            if (! parseCount (value, stopAfterBytes)) return usage ("bad --stop-after-bytes");
        }
        else
            return usage ("unknown option " + arg);
    }

    if (service.isEmpty() || into == juce::File())
        return usage ("--service and --into are required");

    // A file size limit then fails the write, as a full disk does, instead of ending the process.
    std::signal (SIGXFSZ, SIG_IGN);

    const juce::ScopedJuceInitialiser_GUI juce;

    if (! throughProcessor)
    {
        LibraryDownloader downloader (service, (int) retryDelayMs);
        downloader.start (requestText, into, nullptr);
        follow (downloader, stopAfterBytes);
        return exitCodeOf (downloader);
    }

    int result = 0;
    {
        // The processor's own retry delay holds here: it is the product's.
        VelmoProcessor processor (service);
        processor.downloadRequestText = requestText;
        processor.startLibraryDownload (into);
        auto& downloader = processor.libraryDownloader;

        if (follow (downloader, stopAfterBytes) == LibraryDownloader::done)
        {
            const auto folder = into.getFullPathName();
            const bool handedOver = OfflineRenderer::waitUntil ([&processor, &folder] {
                return processor.getLibraryPath() == folder && ! processor.sampler.isLoading();
            },
                                                                loadTimeoutMs, 10);

            if (handedOver)
            {
                std::cout << "completion " << folder << std::endl;
                std::cout << "loaded sounds=" << processor.sampler.getSynthesiser().getNumSounds() << std::endl;
            }
            else
            {
                std::cout << "no completion" << std::endl;
                result = 1;
            }
        }

        result = result != 0 ? result : exitCodeOf (downloader);
    }

    OfflineRenderer::dispatchPendingMessages();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
