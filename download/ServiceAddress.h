#pragma once

#include <juce_core/juce_core.h>

/** Which addresses the downloader may contact. An address is read with libcurl's own parser, so
    the check sees it as the connection will: https with any host, or plain http only to the
    loopback address 127.0.0.1 (any port). User information, other schemes, other hosts and text
    that does not parse are refused. */
class ServiceAddress
{
public:
    /** An address from the service (manifest, pack, redirect target). */
    static bool isAccepted (const juce::String& address);

    /** The service's base address: accepted as above, and scheme, host and optional port only
        (no path, query, fragment or trailing slash). */
    static bool isAcceptedBase (const juce::String& address);

    /** Resolves a redirect's Location against the address that sent it (a target beginning with
        "/" keeps the current scheme, host and port). Empty when it does not parse. */
    static juce::String resolve (const juce::String& current, const juce::String& location);
};
