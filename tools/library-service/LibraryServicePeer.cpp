/*
 * Serves a library folder over loopback HTTP or HTTPS as one contiguous pack with a JSON manifest,
 * and misbehaves on request according to fault rules. start() scans and hashes the folder, then
 * launches the daemon; a request is numbered on arrival, handle() matches it to a plan, builds an
 * Answer and logs it, and readBody() later streams the body block by block. Connections run on
 * their own threads, so the log, faults, tag, counters and hold flags are shared under one mutex.
 * Tests can pause a pack reply by calling holdNextPackReply(), waitUntilHeld() and releaseHolds()
 * in that order.
 */
#include "LibraryServicePeer.h"

#include <juce_cryptography/juce_cryptography.h>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
    // Upper bound on the block microhttpd asks readBody for at a time; the limits and the throttle
    // there may return less.
    constexpr size_t replyBlockBytes = 262144;

    /** Reads the pack's bytes in place, across its files, keeping the current file open. */
    class PackReader
    {
    public:
        explicit PackReader (const std::vector<LibraryServicePeer::PackFile>& packFiles) : files (packFiles) {}

        // Fills destination completely or returns false, possibly after writing part of it. A read
        // may cross file boundaries: each pass of the loop copies what the current file can
        // supply, then moves on.
        bool read (juce::int64 offset, char* destination, size_t count)
        {
            while (count > 0)
            {
                // Finds the first file starting after offset, so the one before it holds the byte.
                // With files at 0, 100 and 250, offset 120 gives index 1 and 20 bytes within it;
                // offset 100 gives index 1 and 0. This needs the list sorted by offset.
                const auto it = std::upper_bound (files.begin(), files.end(), offset,
                                                  [] (juce::int64 o, const auto& f) { return o < f.offset; });

                if (it == files.begin())
                    return false;

                const auto index = (size_t) (it - files.begin()) - 1;
                const auto& file = files[index];
                const auto within = offset - file.offset;

                // Only an offset past the end of the last file gets here, since the files follow
                // one another without gaps.
                if (within >= file.length)
                    return false;

                // Sequential reads stay in one file for many calls, so the stream is reopened only
                // when the index changes.
                if (stream == nullptr || streamIndex != index)
                {
                    stream = std::make_unique<juce::FileInputStream> (file.file);
                    streamIndex = index;

                    if (! stream->openedOk())
                        return false;
                }

                const auto n = (size_t) juce::jmin ((juce::int64) count, file.length - within);

                if (! stream->setPosition (within) || stream->read (destination, (int) n) != (int) n)
                    return false;

                destination += n;
                offset += (juce::int64) n;
                count -= n;
            }

            return true;
        }

    private:
        const std::vector<LibraryServicePeer::PackFile>& files;
        std::unique_ptr<juce::FileInputStream> stream;
        size_t streamIndex = 0;
    };

    /** The whole pack as one stream, for its digest. */
    class PackStream : public juce::InputStream
    {
    public:
        PackStream (const std::vector<LibraryServicePeer::PackFile>& f, juce::int64 size) : reader (f), total (size) {}
        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override
        {
            position = p;
            return true;
        }

        // Returns 0 at the end of the pack and also when the underlying read fails; position moves
        // only after a full read.
        int read (void* destination, int maxBytes) override
        {
            const auto n = (int) juce::jmin ((juce::int64) maxBytes, total - position);

            if (n <= 0 || ! reader.read (position, static_cast<char*> (destination), (size_t) n))
                return 0;

            position += n;
            return n;
        }

    private:
        PackReader reader;
        juce::int64 total, position = 0;
    };

    // The true argument puts the JSON on a single line, which lets finish() write one record per
    // line in the log file.
    juce::String jsonText (const juce::var& v) { return juce::JSON::toString (v, true); }
}

//==============================================================================
struct LibraryServicePeer::Request
{
    juce::String route;
    int number = 0;
    LoggedRequest entry;
    juce::MemoryBlock body;
    bool answered = false;
    size_t logIndex = 0;
    // Body bytes handed to microhttpd so far, which may be more than the client received.
    std::atomic<juce::int64> sent { 0 };
};

// What readBody needs to produce one body. Positions in dropAfter and holdAfter count from the
// start of the body, while packStart and corruptAt count from the start of the pack; -1 switches a
// limit off.
struct LibraryServicePeer::Reply
{
    LibraryServicePeer* peer = nullptr;
    std::shared_ptr<Request> request;
    SharedText text; // a text reply; else pack bytes from packStart
    bool isPack = false;
    juce::int64 packStart = 0;
    juce::int64 dropAfter = -1; // close the connection after this many body bytes
    juce::int64 holdAfter = -1; // wait for release after this many body bytes
    juce::int64 corruptAt = -1; // pack offset of the flipped byte
    std::unique_ptr<PackReader> reader;
};

/** The reply being put together: its status, headers, length and body source. */
struct LibraryServicePeer::Answer
{
    int status = 200;
    juce::StringPairArray headers;
    juce::int64 length = 0;
    std::unique_ptr<Reply> reply;

    // Sets the length along with the body, because the length is what is announced to the client.
    // handle() may shorten it afterwards.
    void text (int code, SharedText body)
    {
        status = code;
        length = (juce::int64) body->size();
        reply->text = std::move (body);
    }

    void text (int code, const char* body) { text (code, std::make_shared<const std::string> (body)); }
};

struct LibraryServicePeer::Daemon
{
    MHD_Daemon* handle = nullptr;
};

//==============================================================================
LibraryServicePeer::LibraryServicePeer (Options o)
    : options (std::move (o))
{
}

// The daemon's threads use this object, so they must have ended before its members are destroyed.
LibraryServicePeer::~LibraryServicePeer()
{
    stop();
}

// Returns an empty block if any part of the span lies outside the pack or cannot be read, never a
// partial one.
juce::MemoryBlock LibraryServicePeer::readPack (juce::int64 offset, juce::int64 length) const
{
    juce::MemoryBlock block ((size_t) length);
    PackReader reader (files);

    if (! reader.read (offset, static_cast<char*> (block.getData()), (size_t) length))
        block.reset();

    return block;
}

// Parses "route#first-last=mode:argument", "route#number=mode" or "route*=mode". For example
// "pack#2-3=status:503" answers the second and third pack requests with 503, and "auth*=expired"
// covers every auth request. Returns false and stores nothing if the rule is malformed or names an
// unknown route or mode.
bool LibraryServicePeer::addFault (const juce::String& rule)
{
    const auto selector = rule.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto mode = rule.fromFirstOccurrenceOf ("=", false, false).trim();
    Fault fault;

    if (selector.endsWithChar ('*'))
    {
        fault.route = selector.dropLastCharacters (1);
        fault.first = 1;
        fault.last = std::numeric_limits<int>::max();
    }
    else
    {
        fault.route = selector.upToFirstOccurrenceOf ("#", false, false);
        const auto numbers = selector.fromFirstOccurrenceOf ("#", false, false);
        fault.first = numbers.upToFirstOccurrenceOf ("-", false, false).getIntValue();
        fault.last = numbers.containsChar ('-') ? numbers.fromFirstOccurrenceOf ("-", false, false).getIntValue() : fault.first;

        // Request numbers start at 1, so a rule starting at 0 is refused, as is a reversed range
        // such as "3-2".
        if (! selector.containsChar ('#') || ! numbers.containsOnly ("0123456789-") || fault.first < 1 || fault.last < fault.first)
            return false;
    }

    // Splitting at the first colon leaves later ones in the argument, so a redirect target can be
    // a full URL.
    fault.mode = mode.upToFirstOccurrenceOf (":", false, false);
    fault.argument = mode.fromFirstOccurrenceOf (":", false, false);

    static const juce::StringArray routes { "auth", "manifest", "pack" };
    static const juce::StringArray modes { "status", "drop", "short", "delay", "expired", "forbidden",
                                           "corrupt", "etag", "whole", "redirect" };

    if (! routes.contains (fault.route) || ! modes.contains (fault.mode))
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    faults.push_back (fault);
    return true;
}

void LibraryServicePeer::clearFaults()
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.clear();
}

// Empty text goes back to the generated reply. The text is substituted here with the current port,
// so it must be set after start() has bound one if it uses the placeholders.
void LibraryServicePeer::setAuthReply (const juce::String& text)
{
    auto substituted = text.isNotEmpty() ? substitute (text) : nullptr;
    const std::lock_guard<std::mutex> guard (lock);
    options.authReplyText = text;
    authReply = std::move (substituted);
}

// The earliest added rule that matches wins. The caller must hold the lock, and the pointer is
// good only while it does, since adding or clearing faults can invalidate it.
const LibraryServicePeer::Fault* LibraryServicePeer::faultFor (const juce::String& route, int number) const
{
    for (const auto& fault : faults)
        if (fault.route == route && number >= fault.first && number <= fault.last)
            return &fault;

    return nullptr;
}

juce::String LibraryServicePeer::getBaseUrl() const
{
    return (usesTls() ? "https://127.0.0.1:" : "http://127.0.0.1:") + juce::String (port);
}

// Replaces {base} and {port} with this server's address. The result is immutable and shared, so
// many replies can stream it without copying.
LibraryServicePeer::SharedText LibraryServicePeer::substitute (const juce::String& text) const
{
    return std::make_shared<const std::string> (text.replace ("{base}", getBaseUrl()).replace ("{port}", juce::String (port)).toStdString());
}

juce::String LibraryServicePeer::getManifestText() const
{
    return manifestReply != nullptr ? juce::String::fromUTF8 (manifestReply->data(), (int) manifestReply->size()) : manifest;
}

// Call with the lock held. Rotating stores a new tag built from a counter and eight digest
// characters, so the tag differs each time although the pack is unchanged; later requests keep
// seeing the stored one.
juce::String LibraryServicePeer::currentTag (bool rotate)
{
    if (rotate)
        tag = "\"r" + juce::String (++tagRotations) + "-" + packSha256.substring (0, 8) + "\"";

    return tag;
}

//==============================================================================
bool LibraryServicePeer::buildPack()
{
    if (! options.library.isDirectory())
    {
        error = "cannot find the library folder " + options.library.getFullPathName();
        return false;
    }

    for (const auto& rule : options.faults)
    {
        if (! addFault (rule))
        {
            error = "cannot read the fault rule " + rule;
            return false;
        }
    }

    // The pack: every non-empty regular file, ordered by relative path
    std::vector<std::pair<juce::String, juce::File>> found;

    // Empty files are left out because they would share an offset with the file after them, and
    // the offset search in PackReader relies on distinct ones.
    for (const auto& entry : juce::RangedDirectoryIterator (options.library, true, "*", juce::File::findFiles))
        if (entry.getFileSize() > 0 && ! entry.getFile().isSymbolicLink())
            found.emplace_back (entry.getFile().getRelativePathFrom (options.library).replaceCharacter ('\\', '/'), entry.getFile());

    // Directory iteration order is not fixed, so sorting is what makes the same folder give the
    // same pack, offsets and digest.
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::Array<juce::var> manifestFiles;
    packSize = 0;

    // packSize doubles as the running offset: files of 10 and 20 bytes get offsets 0 and 10, and
    // it ends at 30.
    for (const auto& [path, file] : found)
    {
        juce::FileInputStream in (file);
        const auto length = file.getSize();
        const auto sha = juce::SHA256 (in, length).toHexString();
        files.push_back ({ path, file, packSize, length, sha });

        // The raw pointer is reference counted and becomes owned by the juce::var made from it
        // below.
        auto* o = new juce::DynamicObject();
        o->setProperty ("path", path);
        o->setProperty ("byteOffset", packSize);
        o->setProperty ("byteLength", length);
        o->setProperty ("sha256", sha);
        manifestFiles.add (juce::var (o));
        packSize += length;
    }

    // Hashes the files' joined bytes through a stream, so the whole pack is never in memory. The
    // default entity tag is the first 16 digest characters in quotes.
    PackStream pack (files, packSize);
    packSha256 = juce::SHA256 (pack, packSize).toHexString();
    tag = "\"" + packSha256.substring (0, 16) + "\"";

    auto* m = new juce::DynamicObject();
    m->setProperty ("packSha256", packSha256);
    m->setProperty ("files", manifestFiles);
    manifest = jsonText (juce::var (m));
    return true;
}

// Returns false with error set if the folder, a fault rule or the listening socket fails. The
// order matters: the pack is built first, and the reply texts are substituted last because they
// contain the bound port.
bool LibraryServicePeer::start()
{
    if (! buildPack())
        return false;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) options.port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    // microhttpd calls this several times for one request: first with a null context, then with
    // upload data if there is any, and finally with an upload size of zero, when the answer is
    // made.
    const auto access = [] (void* cls, MHD_Connection* connection, const char* url, const char* method,
                            const char*, const char* uploadData, size_t* uploadSize, void** context) -> MHD_Result {
        auto& self = *static_cast<LibraryServicePeer*> (cls);
        auto* request = static_cast<std::shared_ptr<Request>*> (*context);

        if (request == nullptr)
        {
            // A heap-held shared_ptr, because the context is a plain void pointer. The completed
            // callback deletes it.
            request = new std::shared_ptr<Request> (std::make_shared<Request>());
            *context = request;
            auto& r = **request;
            auto path = juce::String::fromUTF8 (url);

            // Strips the prefixes added by the "self" redirect: "/r/r/pack" becomes "/r/pack" and
            // then "/pack". The logged target keeps them.
            while (path.startsWith ("/r/"))
                path = path.substring (2);

            r.route = path == "/api/download/authorise" ? "auth" : path == "/manifest" ? "manifest"
                                                               : path == "/pack"       ? "pack"
                                                                                       : "";
            r.entry.route = r.route;
            r.entry.method = juce::String::fromUTF8 (method);
            r.entry.target = juce::String::fromUTF8 (url);

            juce::StringArray query;
            MHD_get_connection_values (
                connection, MHD_GET_ARGUMENT_KIND,
                [] (void* q, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
                    static_cast<juce::StringArray*> (q)->add (juce::String::fromUTF8 (key) + (value != nullptr ? "=" + juce::String::fromUTF8 (value) : ""));
                    return MHD_YES;
                },
                &query);

            if (! query.isEmpty())
                r.entry.target << "?" << query.joinIntoString ("&");

            r.entry.host = juce::String::fromUTF8 (MHD_lookup_connection_value (connection, MHD_HEADER_KIND, "Host"));
            // A missing header gives an empty string, which answerPack takes as a request for the
            // whole pack.
            r.entry.range = juce::String::fromUTF8 (MHD_lookup_connection_value (connection, MHD_HEADER_KIND, "Range"));

            {
                const std::lock_guard<std::mutex> guard (self.lock);
                r.entry.timeMs = juce::Time::getMillisecondCounterHiRes() - self.startMs;

                // Numbered on arrival under the lock, so concurrent requests to a route get
                // distinct numbers and each fault rule hits a definite one.
                if (r.route.isNotEmpty())
                    r.number = ++self.counts[r.route];

                r.entry.number = r.number;
            }

            return MHD_YES;
        }

        if (*uploadSize > 0)
        {
            (*request)->body.append (uploadData, *uploadSize);
            *uploadSize = 0;
            // Setting the upload size to zero above tells microhttpd that the data was consumed.
            return MHD_YES;
        }

        return self.handle (*request, connection) ? MHD_YES : MHD_NO;
    };

    // Runs when a request ends, whether or not it was answered, and drops the daemon's share of
    // the Request. A Reply still alive keeps its own share.
    const auto completed = [] (void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        auto* request = static_cast<std::shared_ptr<Request>*> (*context);

        if (request != nullptr)
        {
            static_cast<LibraryServicePeer*> (cls)->finish (**request);
            delete request;
            *context = nullptr;
        }
    };

    // Set before the daemon starts, since a request may arrive at once and take its time relative
    // to this.
    startMs = juce::Time::getMillisecondCounterHiRes();
    daemon = std::make_unique<Daemon>();
    // One thread per connection lets the delay, throttle and hold code block without stalling
    // other clients.
    unsigned int flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_SUPPRESS_DATE_NO_CLOCK;

    if (usesTls())
    {
        flags |= MHD_USE_TLS;
        // Copied into members because microhttpd is given bare pointers to the text, which must
        // stay valid while the daemon runs.
        tlsCertificate = options.tlsCertificatePem.toStdString();
        tlsKey = options.tlsKeyPem.toStdString();
        daemon->handle = MHD_start_daemon (flags, 0, nullptr, nullptr, +access, this,
                                           MHD_OPTION_SOCK_ADDR, &address,
                                           MHD_OPTION_NOTIFY_COMPLETED, +completed, this,
                                           MHD_OPTION_HTTPS_MEM_CERT, tlsCertificate.c_str(),
                                           MHD_OPTION_HTTPS_MEM_KEY, tlsKey.c_str(),
                                           MHD_OPTION_END);
    }
    else
    {
        daemon->handle = MHD_start_daemon (flags, 0, nullptr, nullptr, +access, this,
                                           MHD_OPTION_SOCK_ADDR, &address,
                                           MHD_OPTION_NOTIFY_COMPLETED, +completed, this,
                                           MHD_OPTION_END);
    }

    if (daemon->handle == nullptr)
    {
        error = "cannot listen on 127.0.0.1:" + juce::String (options.port) + (usesTls() ? " with TLS" : "");
        daemon.reset();
        return false;
    }

    // Read back from the daemon, because asking for port 0 makes the system choose one.
    port = (int) MHD_get_daemon_info (daemon->handle, MHD_DAEMON_INFO_BIND_PORT)->port;

    // The verbatim replies are substituted once: a manifest may run to tens of megabytes.
    manifestReply = substitute (options.manifestText.isNotEmpty() ? options.manifestText : manifest);

    if (options.authReplyText.isNotEmpty())
        setAuthReply (options.authReplyText);

    return true;
}

// May be called repeatedly; later calls find no daemon. Held replies must be woken first, because
// MHD_stop_daemon waits for the connection threads and would otherwise never return. stopping
// stays set, so a reply reaching its hold point afterwards does not wait.
void LibraryServicePeer::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    releaseHolds();

    if (daemon != nullptr)
    {
        MHD_stop_daemon (daemon->handle);
        daemon.reset();
    }
}

//==============================================================================
int LibraryServicePeer::handle (const std::shared_ptr<Request>& shared, void* connection)
{
    auto& request = *shared;

    if (request.answered)
        return 1;

    request.answered = true;
    request.entry.requestBody = juce::String::createStringFromData (request.body.getData(), (int) request.body.getSize());

    const auto plan = planFor (request);

    // The plan is already fixed, so changing the faults during the sleep does not affect this
    // request, and it is not in the log until the sleep ends.
    if (plan.mode == "delay")
        std::this_thread::sleep_for (std::chrono::milliseconds (plan.argument.getIntValue()));

    Answer answer;
    answer.reply = std::make_unique<Reply>();
    answer.reply->peer = this;
    answer.reply->request = shared;

    if (! answerFault (plan, request, answer))
        answerRoute (plan, request, answer);

    // Drop leaves the announced length alone and short lowers it. For a 1000-byte body, "drop:300"
    // announces 1000 and breaks off after 300, while "short:300" announces 300 and finishes
    // normally.
    if (plan.mode == "drop")
        answer.reply->dropAfter = plan.argument.getLargeIntValue();

    if (plan.mode == "short")
        answer.length = juce::jmin (answer.length, plan.argument.getLargeIntValue());

    request.entry.status = answer.status;
    logAnswer (request);
    return queue (answer, connection);
}

// Gathers what the answer needs from shared state under one lock and copies it, so the rest of the
// work can run unlocked even if faults or the auth reply change meanwhile.
LibraryServicePeer::Plan LibraryServicePeer::planFor (const Request& request)
{
    Plan plan;
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto* fault = faultFor (request.route, request.number))
    {
        plan.mode = fault->mode;
        plan.argument = fault->argument;
    }

    const bool setsTag = plan.mode == "etag";

    // The argument becomes the tag exactly as written, including any quotes, and stays in force
    // for later requests.
    if (setsTag && plan.argument != "rotate")
        tag = plan.argument;

    plan.etagValue = currentTag (setsTag && plan.argument == "rotate");
    plan.authText = authReply;
    return plan;
}

// Handles the modes that replace the whole reply and returns true if it did. The others, such as
// drop, corrupt or etag, return false because they alter a normal reply made by answerRoute. An
// unknown path gets 404 before any mode is considered.
bool LibraryServicePeer::answerFault (const Plan& plan, const Request& request, Answer& answer) const
{
    if (request.route.isEmpty())
        answer.text (404, "{\"error\":\"not-found\"}");
    else if (plan.mode == "status")
        answer.text (plan.argument.getIntValue(), "{\"error\":\"status\"}");
    else if (plan.mode == "expired")
        answer.text (403, "{\"error\":\"token-expired\"}");
    else if (plan.mode == "forbidden")
        answer.text (403, "{\"error\":\"forbidden\"}");
    else if (plan.mode == "redirect")
    {
        // "self" adds one "/r" per hop, so "/pack?token=t1" leads to "/r/pack?token=t1". The
        // client sees a new URL each time, yet it resolves to the same route and counts as another
        // request there.
        const auto target = plan.argument == "self" ? "/r" + request.entry.target : plan.argument;
        answer.text (307, "{}");
        answer.headers.set ("Location", juce::String::fromUTF8 (substitute (target)->c_str()));
    }
    else
        return false;

    return true;
}

void LibraryServicePeer::answerRoute (const Plan& plan, const Request& request, Answer& answer)
{
    if (request.route == "auth")
        answerAuthorisation (plan, answer);
    else if (request.route == "manifest")
        answer.text (200, manifestReply);
    else
        answerPack (plan, request, answer);
}

// The token counter advances even when a verbatim reply is sent, so the first generated reply
// after two of those carries "t3".
void LibraryServicePeer::answerAuthorisation (const Plan& plan, Answer& answer)
{
    juce::String token;
    {
        const std::lock_guard<std::mutex> guard (lock);
        token = "t" + juce::String (++tokens);
    }

    if (plan.authText != nullptr)
        return answer.text (200, plan.authText);

    auto* o = new juce::DynamicObject();
    o->setProperty ("manifestUrl", getBaseUrl() + "/manifest?token=" + token);
    o->setProperty ("packUrl", getBaseUrl() + "/pack?token=" + token);
    o->setProperty ("expiresAt", "2099-01-01T00:00:00Z");
    answer.text (200, std::make_shared<const std::string> (jsonText (juce::var (o)).toStdString()));
}

// Range ends are inclusive: for a 1000-byte pack, "bytes=100-199" gives status 206, length 100 and
// "bytes 100-199/1000", while an end of 1000 gives 416. Mode "whole" ignores the range and sends
// everything with 200. An empty pack without a range has last = -1 and so length 0.
void LibraryServicePeer::answerPack (const Plan& plan, const Request& request, Answer& answer)
{
    // One "bytes=a-b" range, or the whole pack
    juce::int64 first = 0, last = packSize - 1;
    const auto range = request.entry.range;
    answer.status = 200;

    if (range.isNotEmpty() && plan.mode != "whole")
    {
        const auto span = range.fromFirstOccurrenceOf ("bytes=", false, false);
        first = span.upToFirstOccurrenceOf ("-", false, false).getLargeIntValue();
        last = span.fromFirstOccurrenceOf ("-", false, false).getLargeIntValue();
        answer.status = 206;

        if (! range.startsWith ("bytes=") || ! span.containsOnly ("0123456789-") || first > last || last >= packSize)
            return answer.text (416, "{\"error\":\"range\"}");
    }

    auto& reply = *answer.reply;
    reply.isPack = true;
    reply.packStart = first;
    answer.length = last - first + 1;

    if (options.etagName.isNotEmpty())
        answer.headers.set (options.etagName, plan.etagValue);

    if (answer.status == 206)
        answer.headers.set ("Content-Range", "bytes " + juce::String (first) + "-" + juce::String (last) + "/" + juce::String (packSize));

    // Damages the first byte of the named file, and only if this reply covers it; a range that
    // starts later in the file goes out intact.
    if (plan.mode == "corrupt")
        for (const auto& f : files)
            if (f.path == plan.argument && f.offset >= first && f.offset <= last)
                reply.corruptAt = f.offset;

    // Reading and clearing the pending hold under one lock gives it to exactly one pack reply.
    // Replies that return earlier, such as 416, leave it for the next.
    const std::lock_guard<std::mutex> guard (lock);
    reply.holdAfter = pendingHold;
    pendingHold = -1;
}

void LibraryServicePeer::logAnswer (Request& request)
{
    // Logged before the reply goes out, so a client that has its answer finds it in the log
    const std::lock_guard<std::mutex> guard (lock);
    // Taken under the same lock as the append, so it is this entry's index. Entries are only ever
    // appended, which keeps it valid for finish().
    request.logIndex = log.size();
    log.push_back (request.entry);
}

int LibraryServicePeer::queue (Answer& answer, void* connection)
{
    // Ownership passes to the response, whose free callback deletes the reply. If no response was
    // created that callback never runs, so the reply is deleted by hand below.
    auto* reply = answer.reply.release();
    // clang-format off
    auto* response = MHD_create_response_from_callback ((uint64_t) answer.length, replyBlockBytes,
        [] (void* cls, uint64_t position, char* buffer, size_t maxBytes) -> ssize_t
        {
            auto& r = *static_cast<Reply*> (cls);
            return (ssize_t) r.peer->readBody (r, position, buffer, maxBytes);
        },
        reply,
        [] (void* cls) { delete static_cast<Reply*> (cls); });
    // clang-format on

    if (response == nullptr)
    {
        delete reply;
        return 0;
    }

    // The entity tag goes first, then the others, in the order added
    for (const auto& key : answer.headers.getAllKeys())
        MHD_add_response_header (response, key.toRawUTF8(), answer.headers[key].toRawUTF8());

    const auto queued = MHD_queue_response (static_cast<MHD_Connection*> (connection), (unsigned int) answer.status, response);
    // Drops only this function's reference; a queued response keeps its own until it has been
    // sent.
    MHD_destroy_response (response);
    return queued == MHD_YES ? 1 : 0;
}

// Called by microhttpd with the number of body bytes already produced. Returns how many were
// written, or a code that ends the body. It may block for a hold or the throttle.
long LibraryServicePeer::readBody (Reply& reply, juce::uint64 position, char* buffer, size_t maxBytes)
{
    const auto pos = (juce::int64) position;
    auto count = (juce::int64) maxBytes;

    // Cuts the block so it ends exactly at the next limit. With a hold at 1000 and a first call at
    // 0, 1000 bytes go out and the following call, at 1000, waits. Limits of -1 never apply.
    for (const auto limit : { reply.dropAfter, reply.holdAfter })
        if (limit > pos)
            count = juce::jmin (count, limit - pos);

    // Checked before the drop, so a reply with both limits at the same position waits and then
    // breaks off.
    if (reply.holdAfter >= 0 && pos >= reply.holdAfter)
    {
        std::unique_lock<std::mutex> guard (lock);
        held = true;
        holdChanged.notify_all();
        // The same condition variable signals both "held" and "released", so the predicate is
        // needed to ignore the other wake-up. Clearing holdAfter keeps later blocks from waiting
        // again.
        holdChanged.wait (guard, [this] { return released || stopping; });
        reply.holdAfter = -1;
    }

    if (reply.dropAfter >= 0 && pos >= reply.dropAfter)
        return MHD_CONTENT_READER_END_WITH_ERROR;

    if (options.throttleBytesPerSecond > 0)
    {
        // Sends about a twentieth of a second's worth at a time: at 1000000 bytes per second, at
        // most 50000 bytes after a 50 ms sleep. The minimum of 1 keeps rates below 20 from
        // producing an empty block.
        count = juce::jmin (count, juce::jmax ((juce::int64) 1, options.throttleBytesPerSecond / 20));
        std::this_thread::sleep_for (std::chrono::microseconds (count * 1000000 / options.throttleBytesPerSecond));
    }

    if (reply.isPack)
    {
        if (reply.reader == nullptr)
            reply.reader = std::make_unique<PackReader> (files);

        if (! reply.reader->read (reply.packStart + pos, buffer, (size_t) count))
            return MHD_CONTENT_READER_END_WITH_ERROR;

        // Converts the pack offset to a body offset: with packStart 100 and corruptAt 300, body
        // byte 200 is changed. With corruptAt at -1 the result is negative and never matches. XOR
        // with a non-zero mask guarantees a different byte.
        const auto corrupt = reply.corruptAt - reply.packStart;

        if (corrupt >= pos && corrupt < pos + count)
            buffer[corrupt - pos] ^= 0x5a;
    }
    else
    {
        count = juce::jmin (count, (juce::int64) reply.text->size() - pos);

        if (count <= 0)
            return MHD_CONTENT_READER_END_OF_STREAM;

        std::memcpy (buffer, reply.text->data() + pos, (size_t) count);
    }

    if (reply.request != nullptr)
        reply.request->sent += count;

    return (long) count;
}

// Completes the log entry once the transfer has ended, whether it succeeded or broke off.
void LibraryServicePeer::finish (Request& request)
{
    // A request cut off before it was answered has no log entry, so its logIndex must not be used.
    if (! request.answered)
        return;

    LoggedRequest entry = request.entry;
    entry.bodyBytesSent = request.sent.load();

    const std::lock_guard<std::mutex> guard (lock);
    log[request.logIndex].bodyBytesSent = entry.bodyBytesSent;

    // Still under the lock, so records from different connections cannot interleave in the file.
    if (options.logFile != juce::File())
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("timeMs", (int) entry.timeMs);
        o->setProperty ("method", entry.method);
        o->setProperty ("target", entry.target);
        o->setProperty ("host", entry.host);
        o->setProperty ("range", entry.range);
        o->setProperty ("status", entry.status);
        o->setProperty ("bytesSent", entry.bodyBytesSent);
        o->setProperty ("body", entry.requestBody);
        options.logFile.appendText (jsonText (juce::var (o)) + "\n");
    }
}

//==============================================================================
void LibraryServicePeer::holdNextPackReply (juce::int64 afterBodyBytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    pendingHold = afterBodyBytes;
    held = released = false;
}

// Returns false on timeout. Once a reply has been held this stays true, even after its release,
// until the next hold is armed.
bool LibraryServicePeer::waitUntilHeld (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return holdChanged.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return held; });
}

// Lets held replies continue and also cancels a hold that no reply has picked up yet.
void LibraryServicePeer::releaseHolds()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        released = true;
        pendingHold = -1;
    }

    holdChanged.notify_all();
}

// Returns a copy, so the caller can read it while connection threads go on appending. An entry
// whose transfer is still running does not have its final bodyBytesSent.
std::vector<LibraryServicePeer::LoggedRequest> LibraryServicePeer::getRequests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return log;
}

// Compares with the short route names such as "pack"; an empty string selects the requests for
// unknown paths.
std::vector<LibraryServicePeer::LoggedRequest> LibraryServicePeer::getRequests (const juce::String& route) const
{
    auto all = getRequests();
    all.erase (std::remove_if (all.begin(), all.end(), [&route] (const auto& r) { return r.route != route; }), all.end());
    return all;
}
