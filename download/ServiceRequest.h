#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/** One request to the library service over libcurl, read back as a stream: open() waits for the
    final response's status and headers, then read() pulls the body piece by piece. Redirects are
    followed here, at most maxRedirects of them, each target checked with ServiceAddress before it
    is contacted; a refused or missing target, or one redirect too many, leaves the 3xx response
    as the answer. Every wait for the network lasts at most 100 ms and then asks shouldStop, and
    ending a request never waits for a name lookup still under way (it finishes on its own). */
class ServiceRequest
{
public:
    static constexpr int maxRedirects = 5;
    static constexpr int pollMs = 100;

    struct Options
    {
        bool post = false;
        juce::MemoryBlock body; // the POST body, sent as it is (possibly empty)
        juce::String range;     // a Range header value ("bytes=a-b"), or empty
        int timeoutMs = 12000;  // connection timeout, and how long a stall may last
        std::function<bool()> shouldStop;
        juce::File trustedAuthorities; // PEM certificates to trust in place of the system's, or none
    };

    ServiceRequest (const juce::String& address, Options options);
    ~ServiceRequest();

    /** True once a final response arrived; false when none did (or a stop cut the wait). */
    bool open();

    int getStatus() const noexcept { return status; }

    /** The value of the first header of the response whose name matches without regard to case. */
    juce::String getHeader (const juce::String& name) const;

    const juce::StringArray& getHeaderLines() const noexcept { return headerLines; }

    /** Reads up to maxBytes of the body: the count read, or 0 at its end, on a failure or when a
        stop cut the wait. */
    int read (void* destination, int maxBytes);

    /** Reads the rest of the body into destination. False when it broke off, or holds more than
        limit bytes (reading then stops there). */
    bool readAll (juce::MemoryBlock& destination, size_t limit);

    /** A reply's text: UTF-8, or Windows-1252 when it is not valid UTF-8. */
    static juce::String textOf (const juce::MemoryBlock& body);

    /** Whether a wait was cut short because shouldStop said so. */
    bool wasStopped() const noexcept { return stopped; }

    /** The address that gave the final response. */
    const juce::String& getAddress() const noexcept { return address; }

private:
    struct Transfer;

    bool startTransfer();
    void pump();
    size_t available() const noexcept { return buffer.size() - readPosition; }

    static size_t onHeader (char* data, size_t size, size_t count, void* user);
    static size_t onBody (char* data, size_t size, size_t count, void* user);

    juce::String address;
    Options options;
    std::unique_ptr<Transfer> transfer;

    int status = 0;
    int pendingStatus = 0;
    bool headersDone = false, finished = false, succeeded = false, paused = false, stopped = false;
    juce::StringArray headerLines, pendingHeaderLines;

    std::vector<char> buffer;
    size_t readPosition = 0;

    JUCE_DECLARE_NON_COPYABLE (ServiceRequest)
};
