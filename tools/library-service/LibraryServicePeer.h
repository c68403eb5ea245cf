#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** A local stand-in for the library service, for the tests, the command-line service and the
    benchmarks: it serves every non-empty regular file under a folder, ordered by relative path,
    as one pack read in place, with the authorisation, the manifest and ranged pack requests of
    the real service, on 127.0.0.1 (libmicrohttpd, a thread per connection), over plain http or,
    given a certificate and its key, over https.

    Fault rules make it misbehave on chosen requests: "ROUTE#N=MODE", "ROUTE#N-M=MODE" or
    "ROUTE*=MODE", where ROUTE is auth, manifest or pack and N counts that route's requests from 1.
    Modes: status:CODE, drop:BYTES (that much body, then the connection closes), short:BYTES (a
    complete reply of only that much), delay:MS, expired, forbidden, corrupt:PATH (one byte of that
    file flipped), etag:TEXT (the pack's tag from then on), etag:rotate (a new tag on every reply),
    whole (200 and the whole pack, Range ignored), redirect:URL and redirect:self (307 to the same
    resource under /r/). */
class LibraryServicePeer
{
public:
    struct Options
    {
        juce::File library;
        int port = 0;
        juce::StringArray faults;
        juce::int64 throttleBytesPerSecond = 0; // 0: as fast as it goes
        juce::String etagName = "ETag";         // empty: no entity tag
        juce::String manifestText;              // served verbatim when set ("{base}" is replaced)
        juce::String authReplyText;             // served verbatim when set ("{base}" is replaced)
        juce::File logFile;                     // a JSON line per request when set
        juce::String tlsCertificatePem;         // with tlsKeyPem: serve https with this certificate
        juce::String tlsKeyPem;
    };

    struct PackFile
    {
        juce::String path;
        juce::File file;
        juce::int64 offset = 0, length = 0;
        juce::String sha256;
    };

    struct LoggedRequest
    {
        double timeMs = 0;
        juce::String route, method, target, host, range, requestBody;
        int number = 0; // the route's count
        int status = 0;
        juce::int64 bodyBytesSent = 0;
    };

    explicit LibraryServicePeer (Options options);

    /** Releases every held reply, then stops. */
    ~LibraryServicePeer();

    /** Builds the pack and starts listening; false with getError() when it cannot. */
    bool start();
    void stop();

    const juce::String& getError() const noexcept { return error; }
    int getPort() const noexcept { return port; }
    juce::String getBaseUrl() const;

    const std::vector<PackFile>& getFiles() const noexcept { return files; }
    juce::int64 getPackSize() const noexcept { return packSize; }
    const juce::String& getPackSha256() const noexcept { return packSha256; }
    juce::String getManifestText() const;

    /** Adds a fault rule; false when it does not parse. */
    bool addFault (const juce::String& rule);

    /** Removes every fault rule: later requests are answered as they should be. */
    void clearFaults();

    /** Replaces the verbatim authorisation reply ("{base}" is replaced). */
    void setAuthReply (const juce::String& text);

    /** The next pack reply with a body stops after that many body bytes until released. */
    void holdNextPackReply (juce::int64 afterBodyBytes);
    bool waitUntilHeld (int timeoutMs);
    void releaseHolds();

    /** Every answered request so far, in the order answered; the body bytes sent are complete
        once its connection is done with it. */
    std::vector<LoggedRequest> getRequests() const;
    std::vector<LoggedRequest> getRequests (const juce::String& route) const;

    /** The pack's bytes (tests compare against them). */
    juce::MemoryBlock readPack (juce::int64 offset, juce::int64 length) const;

private:
    struct Fault
    {
        juce::String route;
        int first = 1, last = 1;
        juce::String mode, argument;
    };

    struct Request;
    struct Reply;
    struct Answer;
    struct Daemon;

    /** What one request is answered with, decided under the lock: its fault and the tag. */
    struct Plan
    {
        juce::String mode, argument, etagValue;
        std::shared_ptr<const std::string> authText; // the verbatim authorisation reply, or null
    };

    using SharedText = std::shared_ptr<const std::string>;

    bool usesTls() const noexcept { return options.tlsCertificatePem.isNotEmpty() && options.tlsKeyPem.isNotEmpty(); }
    bool buildPack();
    const Fault* faultFor (const juce::String& route, int number) const;
    int handle (const std::shared_ptr<Request>&, void* connection);
    Plan planFor (const Request&);
    bool answerFault (const Plan&, const Request&, Answer&) const;
    void answerRoute (const Plan&, const Request&, Answer&);
    void answerAuthorisation (const Plan&, Answer&);
    void answerPack (const Plan&, const Request&, Answer&);
    void logAnswer (Request&);
    static int queue (Answer&, void* connection);
    SharedText substitute (const juce::String& text) const;
    juce::String currentTag (bool rotate);
    void finish (Request&);
    long readBody (Reply&, juce::uint64 position, char* buffer, size_t maxBytes);

    Options options;
    juce::String error;
    int port = 0;
    std::vector<PackFile> files;
    juce::int64 packSize = 0;
    juce::String packSha256;
    juce::String manifest;
    std::string tlsCertificate, tlsKey;  // kept while the daemon runs
    SharedText manifestReply, authReply; // substituted once, served as they are

    mutable std::mutex lock;
    std::condition_variable holdChanged;
    std::vector<Fault> faults;
    std::map<juce::String, int> counts;
    std::vector<LoggedRequest> log;
    juce::String tag;
    int tokens = 0, tagRotations = 0;
    juce::int64 pendingHold = -1;
    bool held = false, released = false, stopping = false;
    double startMs = 0;

    std::unique_ptr<Daemon> daemon;

    JUCE_DECLARE_NON_COPYABLE (LibraryServicePeer)
};
