/*
 * Runs one HTTP exchange on libcurl's multi interface, driven by the calling thread: the transfer
 * moves on only while open() or read() is waiting. Opening pumps until the headers are in and
 * starts a new transfer for each redirect it follows; reading pumps until the body buffer holds
 * something. The static callbacks run inside libcurl's calls, fill the headers and the buffer, and
 * pause the transfer when the reader lags behind. Reading resumes it once the buffer is empty, so
 * open() has to come first.
 */
#include "download/ServiceRequest.h"

#include "download/ServiceAddress.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace
{
    // A reply is taken from libcurl until this much waits unread; then its transfer pauses.
    constexpr size_t bufferedBytes = 1 << 20;

    // Under this rate for the whole timeout, a request counts as stalled (bytes per second).
    constexpr long stallBytesPerSecond = 100;

    // Requests may be created on several threads; call_once makes the others wait until the global
    // set-up is complete.
    void initialiseCurlOnce()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    // Other 3xx codes, such as 304, are handed to the caller as plain answers.
    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
}

// Owns the libcurl side of one attempt. The header list is kept here because libcurl stores only
// its pointer, so it has to live as long as the easy handle.
struct ServiceRequest::Transfer
{
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;

    ~Transfer()
    {
        // The easy handle has to leave the multi handle before either is cleaned up.
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);

        curl_easy_cleanup (easy);
        curl_multi_cleanup (multi);
        curl_slist_free_all (headers);
    }
};

ServiceRequest::ServiceRequest (const juce::String& addressToUse, Options optionsToUse)
    : address (addressToUse), options (std::move (optionsToUse))
{
    initialiseCurlOnce();

    // Calling an empty std::function would throw, so the wait loops get one that never stops them.
    if (! options.shouldStop)
        options.shouldStop = [] { return false; };
}

// Defined here because unique_ptr needs the complete Transfer type to delete it.
ServiceRequest::~ServiceRequest() = default;

// Replaces the previous attempt and clears all it left behind, so a redirect's headers and body do
// not mix with those of the next response. The stopped flag is left alone.
bool ServiceRequest::startTransfer()
{
    transfer = std::make_unique<Transfer>();
    status = pendingStatus = 0;
    headersDone = finished = succeeded = paused = false;
    headerLines.clear();
    pendingHeaderLines.clear();
    buffer.clear();
    readPosition = 0;

    auto* easy = transfer->easy;

    if (transfer->multi == nullptr || easy == nullptr)
        return false;

    curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8());
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    // Removing the handle would otherwise join the resolver's thread, which waits as long as a
    // name server that does not answer: a stop or a destruction must not.
    curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);
    // Redirects are left to open(), which checks each target before contacting it.
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) options.timeoutMs);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, stallBytesPerSecond);
    // libcurl counts whole seconds here and 0 would switch the stall check off, so 12000 ms gives
    // 12 and anything under 1000 ms gives 1.
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, (long) juce::jmax (1, options.timeoutMs / 1000));
    if (options.trustedAuthorities != juce::File())
        curl_easy_setopt (easy, CURLOPT_CAINFO, options.trustedAuthorities.getFullPathName().toRawUTF8());

    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &ServiceRequest::onHeader);
    curl_easy_setopt (easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &ServiceRequest::onBody);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, this);

    // libcurl's own additions for a POST are taken out: only a Range header is ever added.
    transfer->headers = curl_slist_append (transfer->headers, "Expect:");
    // A name with nothing after its colon tells libcurl to leave that header out.
    transfer->headers = curl_slist_append (transfer->headers, "Content-Type:");

    if (options.range.isNotEmpty())
        transfer->headers = curl_slist_append (transfer->headers, ("Range: " + options.range).toRawUTF8());

    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, transfer->headers);

    if (options.post)
    {
        curl_easy_setopt (easy, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so
        // options.body must stay unchanged while the transfer runs.
        curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) options.body.getSize());
        // An empty block may have no data pointer, and with a null one libcurl would ask a read
        // callback for the body.
        curl_easy_setopt (easy, CURLOPT_POSTFIELDS, options.body.getSize() > 0 ? options.body.getData() : "");
    }

    return curl_multi_add_handle (transfer->multi, easy) == CURLM_OK;
}

// Does one round of work: lets libcurl run its callbacks, notes whether the transfer ended, and
// waits only if nothing new came of it.
void ServiceRequest::pump()
{
    const auto availableBefore = available();
    const bool headersBefore = headersDone;

    int running = 0;
    curl_multi_perform (transfer->multi, &running);

    int queued = 0;

    while (auto* message = curl_multi_info_read (transfer->multi, &queued))
    {
        if (message->msg == CURLMSG_DONE)
        {
            finished = true;
            succeeded = message->data.result == CURLE_OK;
        }
    }

    // After progress the wait is skipped, so the caller sees new headers or bytes at once;
    // otherwise socket activity can end it before pollMs is up.
    if (! finished && available() == availableBefore && headersDone == headersBefore)
        curl_multi_poll (transfer->multi, nullptr, 0, pollMs, nullptr);
}

bool ServiceRequest::open()
{
    // With maxRedirects at 5, rounds 0 to 4 may follow a redirect and round 5 returns whatever it
    // gets, so at most six requests are sent.
    for (int redirects = 0;; ++redirects)
    {
        if (! startTransfer())
            return false;

        while (! headersDone && ! finished)
        {
            if (options.shouldStop())
            {
                stopped = true;
                return false;
            }

            pump();
        }

        // The transfer ended without a final response, for instance because the connection failed
        // or timed out.
        if (! headersDone)
            return false;

        if (! isRedirect (status) || redirects == maxRedirects)
            return true;

        const auto target = ServiceAddress::resolve (address, getHeader ("location"));

        if (target.isEmpty() || ! ServiceAddress::isAccepted (target))
            return true;

        // After 301, 302 or 303 a POST goes on as a GET without a body, while 307 and 308 repeat
        // it unchanged. The old transfer still points at the body but does not run again before
        // startTransfer() replaces it.
        if (status != 307 && status != 308 && options.post)
        {
            options.post = false;
            options.body.reset();
        }

        // A further relative redirect is resolved against this address, not the first one.
        address = target;
    }
}

juce::String ServiceRequest::textOf (const juce::MemoryBlock& body)
{
    // Not valid UTF-8 is read as Windows-1252, never asserted on: the bytes come from outside.
    return juce::String::createStringFromData (body.getData(), (int) body.getSize());
}

juce::String ServiceRequest::getHeader (const juce::String& name) const
{
    // Without a colon the whole line would count as the name, hence the second test.
    for (const auto& line : headerLines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name) && line.containsChar (':'))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return {};
}

int ServiceRequest::read (void* destination, int maxBytes)
{
    if (transfer == nullptr || maxBytes <= 0)
        return 0;

    // Buffered bytes are handed out before finished is looked at, so what arrived ahead of a
    // failure can still be read.
    while (available() == 0)
    {
        if (finished)
            return 0;

        if (options.shouldStop())
        {
            stopped = true;
            return 0;
        }

        if (paused)
        {
            // Cleared before the call, because resuming can run onBody() at once and pause again;
            // the loop then looks at the buffer before it waits.
            paused = false;
            curl_easy_pause (transfer->easy, CURLPAUSE_CONT);
            continue;
        }

        pump();
    }

    const auto count = juce::jmin ((size_t) maxBytes, available());
    std::memcpy (destination, buffer.data() + readPosition, count);
    readPosition += count;

    if (readPosition == buffer.size())
    {
        buffer.clear();
        readPosition = 0;
    }

    return (int) count;
}

bool ServiceRequest::readAll (juce::MemoryBlock& destination, size_t limit)
{
    // The block grows by doubling, so a long reply is not copied again at every read.
    size_t used = destination.getSize();
    bool whole = false;

    for (;;)
    {
        // Keeps room for a full read of 65536 bytes: an empty block starts at 131072 and doubles
        // to 262144 once those are used.
        if (destination.getSize() < used + 65536)
            destination.setSize (juce::jmax ((size_t) 131072, destination.getSize() * 2));

        const auto count = read (static_cast<char*> (destination.getData()) + used, 65536);

        if (count == 0)
        {
            // A count of 0 can also mean a failure or a stop; only a transfer that ended well
            // makes the body whole.
            whole = finished && succeeded;
            break;
        }

        // The piece that would cross the limit is dropped; a body of exactly limit bytes still
        // passes.
        if (used + (size_t) count > limit)
            break;

        used += (size_t) count;
    }

    // Cuts off the spare room left by the doubling.
    destination.setSize (used);
    return whole;
}

// libcurl calls this once for each header line. Lines gather in the pending fields and become
// visible together at the blank line that ends a final response.
size_t ServiceRequest::onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& self = *static_cast<ServiceRequest*> (user);
    const auto bytes = size * count;
    const auto line = juce::String::createStringFromData (data, (int) bytes).trimCharactersAtEnd ("\r\n");

    if (line.startsWith ("HTTP/"))
    {
        // "HTTP/1.1 206 Partial Content" gives 206.
        self.pendingStatus = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        self.pendingHeaderLines.clear();
    }
    else if (line.isEmpty())
    {
        // The end of a response's headers; an interim (1xx) response is followed by the real one.
        if (self.pendingStatus >= 200)
        {
            self.status = self.pendingStatus;
            self.headerLines = self.pendingHeaderLines;
            self.headersDone = true;
        }

        self.pendingStatus = 0;
    }
    else
    {
        self.pendingHeaderLines.add (line);
    }

    // Any other count would make libcurl abort the transfer.
    return bytes;
}

size_t ServiceRequest::onBody (char* data, size_t size, size_t count, void* user)
{
    auto& self = *static_cast<ServiceRequest*> (user);
    const auto bytes = size * count;

    // Pausing takes none of this piece; libcurl keeps it and delivers it again after the resume.
    if (self.available() >= bufferedBytes)
    {
        self.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }

    // Moves the unread bytes to the front, so the space already read is used again.
    if (self.readPosition > 0)
    {
        self.buffer.erase (self.buffer.begin(), self.buffer.begin() + (std::ptrdiff_t) self.readPosition);
        self.readPosition = 0;
    }

    // Less than bufferedBytes is waiting at this point and a piece holds at most
    // CURL_MAX_WRITE_SIZE, so with this reserve the insert does not reallocate.
    if (self.buffer.capacity() < bufferedBytes + CURL_MAX_WRITE_SIZE)
        self.buffer.reserve (bufferedBytes + CURL_MAX_WRITE_SIZE);

    self.buffer.insert (self.buffer.end(), data, data + bytes);
    return bytes;
}
