// velmo-library-service: the local library service on 127.0.0.1, for trying the download by hand.
//   velmo-library-service --library FOLDER [--port N] [--fault RULE]... [--throttle BYTES_PER_S]
//       [--etag-name NAME|none] [--manifest FILE] [--auth-reply FILE] [--manifest-out FILE]
//       [--log FILE] [--exit-after SECONDS]
// The first line on stdout is "listening http://127.0.0.1:<port>".

#include "LibraryServicePeer.h"

#include <csignal>
#include <cstdio>
#include <iostream>

namespace
{
    // The handler writes this and main's loop polls it; volatile sig_atomic_t is a type that a
    // signal handler may portably write.
    volatile std::sig_atomic_t stopRequested = 0;

    // Only sets the flag: stopping the service takes work that is not allowed inside a signal
    // handler, so main does it after its loop.
    void onSignal (int) { stopRequested = 1; }

    // Returns the exit status 2, so main can return it directly; a service that fails to start
    // gives 1 instead.
    int usage (const juce::String& problem)
    {
        std::cerr << "velmo-library-service: " << problem << "\n"
                  << "usage: velmo-library-service --library FOLDER [--port N] [--fault RULE]... [--throttle BYTES_PER_S]\n"
                     "       [--etag-name NAME|none] [--manifest FILE] [--auth-reply FILE] [--manifest-out FILE]\n"
                     "       [--log FILE] [--exit-after SECONDS]\n";
        return 2;
    }
}

int main (int argc, char** argv)
{
    LibraryServicePeer::Options options;
    juce::File manifestOut;
    // Without --exit-after, a forgotten service ends by itself after 15 minutes.
    double exitAfterSeconds = 900.0;

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);

        // Every option takes a value, so this is checked before the name: a lone "--help" is
        // reported as missing its value, not as unknown.
        if (i + 1 >= argc)
            return usage ("missing the value of " + arg);

        const auto value = juce::String::fromUTF8 (argv[++i]);
        // Relative paths start at the working directory; an absolute path is taken as it is.
        const auto file = [&value] { return juce::File::getCurrentWorkingDirectory().getChildFile (value); };

        if (arg == "--library")
            options.library = file();
        else if (arg == "--port")
            options.port = value.getIntValue();
        else if (arg == "--fault")
            options.faults.add (value);
        else if (arg == "--throttle")
            options.throttleBytesPerSecond = value.getLargeIntValue();
        else if (arg == "--etag-name")
            options.etagName = value == "none" ? juce::String() : value;
        else if (arg == "--manifest")
            options.manifestText = file().loadFileAsString();
        else if (arg == "--auth-reply")
            options.authReplyText = file().loadFileAsString();
        else if (arg == "--manifest-out")
            manifestOut = file();
        else if (arg == "--log")
            options.logFile = file();
        else if (arg == "--exit-after")
            exitAfterSeconds = value.getDoubleValue();
        else
            return usage ("unknown option " + arg);
    }

    if (options.library == juce::File())
        return usage ("--library is required");

    LibraryServicePeer peer (options);

    if (! peer.start())
    {
        std::cerr << "velmo-library-service: " << peer.getError() << "\n";
        return 1;
    }

    // Written before the listening line is printed, so a script that waits for that line can
    // already read the manifest.
    if (manifestOut != juce::File())
        manifestOut.replaceWithText (peer.getManifestText());

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    // std::endl flushes, which a script reading this line through a pipe depends on while the
    // process keeps running.
    std::cout << "listening " << peer.getBaseUrl() << std::endl;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + exitAfterSeconds * 1000.0;

    // Sleeping in 50 ms steps bounds how long a signal or the deadline goes unnoticed.
    while (stopRequested == 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (50);

    peer.stop();
    return 0;
}
