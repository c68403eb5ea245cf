#pragma once

/** Keeps the JACK client library's own messages out of the standalone's output while no JACK client
    is open. The framework looks for a JACK server at every start (and whenever the audio settings
    list the device types) by opening a client; with no server running, the client library prints
    some ten lines ("jack server is not running or cannot be started", "Cannot connect to server
    socket", ...) that read like a failure although nothing failed. The framework says itself what
    went wrong when JACK is chosen and cannot be opened ("No JACK client running"), and once it has a
    client it routes the library's errors to its own handler, so nothing a user needs is lost.

    The library is loaded here as the framework loads it, by name at run time; without it nothing
    happens. The handlers stay in place for the life of the process. */
class JackProbeMessages final
{
public:
    /** Installs the quiet handlers; true when the JACK client library was found. */
    static bool quieten();
};
