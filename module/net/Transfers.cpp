// The transfer layer over one libcurl multi handle. Choices made for every transfer, and why:
//
// - Redirects are followed, at most 20 in a row (a loop ends in an error instead of spinning),
//   and only to http and https: a redirect can never make the module read a local file.
//   Credentials go only to the host named in the original URL (libcurl's default).
// - Compressed responses (gzip, deflate, brotli, zstd as this libcurl offers) are asked for and
//   decoded; the body handed out is always the decoded one.
// - TLS peers are verified against the system's CA store (or the bundle configureTransfers()
//   named), host names included: a self-signed server fails with libcurl's explanation.
// - Proxies come from the environment (http_proxy, https_proxy, no_proxy), libcurl's default.
// - A connection attempt gives up after 30 s; a transfer that receives nothing for 2 minutes
//   fails. There is no limit on the whole transfer: a large download may take as long as it
//   needs while data flows.
// - HTTP/2 is used over TLS where the server offers it; plain http stays HTTP/1.1.
// - Connections are kept in the multi handle's cache and reused by later transfers to the same
//   server; at most 6 run at once per server (host and port), and further transfers wait in
//   libcurl's queue instead of failing.
// - Name resolution runs in libcurl's resolver threads (Debian's libcurl uses the threaded
//   resolver; checkResolver() warns when it is not), so a slow or unknown host never blocks
//   the loop.
// - libcurl never installs signal handlers or uses alarms (CURLOPT_NOSIGNAL).
// - Each transfer has its own cookie engine: cookies the server sets are kept across the
//   redirects of that one transfer and can be read afterwards; nothing is shared between
//   transfers, so a cookie only travels with a later request when its caller sends it.
// - A body is sent without "Expect: 100-continue": that round trip only helps a server that
//   refuses large uploads before reading them, and stalls a second with one that ignores it.
#include "module/net/Transfers.h"

#include <curl/curl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace velum::platform::net {

namespace {

    void warn(const std::string& message) { std::fprintf(stderr, "velum: URL: %s\n", message.c_str()); }

    constexpr long kMaxRedirects = 20;
    constexpr long kConnectTimeoutSeconds = 30;
    constexpr long kStallSeconds = 120;
    constexpr long kMaxConnectionsPerHost = 6;
    // The body buffer grows as data arrives; an announced length reserves room up front (or makes
    // the byte array the body is written into), but never more than this, so a lying
    // Content-Length cannot make the module allocate gigabytes at once.
    constexpr int64_t kMaxReserve = 64 << 20;
    // The largest body handed out: what one framework byte array can hold.
    constexpr size_t kMaxBody = size_t(1) << 30;
    // libcurl reads the socket into a buffer of this size and hands each read on at once: larger
    // than its 16 KiB default, a fast body takes fewer reads and calls (curl itself reads 100 KiB).
    constexpr long kReceiveBuffer = 128 << 10;

    // Settings made by configureTransfers() for the transfers started after it.
    struct Settings {
        std::string caFile;
        std::string caPath;
        std::string userAgent;
    };

    Settings& settings()
    {
        static Settings s;
        return s;
    }

    std::string defaultUserAgent()
    {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return std::string("Velum libcurl/") + (info && info->version ? info->version : "?");
    }

    bool isToken(const std::string& s)
    {
        if (s.empty())
            return false;
        // strchr finds the terminating NUL too: a NUL must be refused before the lookup, or a name
        // would pass here and then reach libcurl cut short at it.
        for (unsigned char c : s)
            if (c == 0 || !(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c)))
                return false;
        return true;
    }

    bool isHeaderValue(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

    bool sameName(const std::string& a, const char* b)
    {
        return a.size() == std::strlen(b)
            && std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    }

    // True when the URL parses and names an http or https resource.
    bool isHttpUrl(const std::string& url)
    {
        CURLU* u = curl_url();
        if (!u)
            return false;
        bool ok = false;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            char* scheme = nullptr;
            if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme)
                ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
            curl_free(scheme);
        }
        curl_url_cleanup(u);
        return ok;
    }

    int64_t info64(CURL* easy, CURLINFO what, int64_t fallback)
    {
        curl_off_t v = 0;
        return curl_easy_getinfo(easy, what, &v) == CURLE_OK ? int64_t(v) : fallback;
    }

} // namespace

// The one multi handle. Transfers hold it by shared pointer, so it outlives every easy handle
// added to it however the program's objects are torn down at exit.
struct TransferSet {
    CURLM* handle = nullptr;
    size_t running = 0; // transfers added and not yet finished or dropped
    bool globalReady = false;

    TransferSet()
    {
        globalReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!globalReady) {
            warn("libcurl could not be initialised");
            return;
        }
        handle = curl_multi_init();
        if (!handle) {
            warn("libcurl could not create its transfer set");
            return;
        }
        if (curl_multi_setopt(handle, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost) != CURLM_OK)
            warn("libcurl refused the per-host connection limit");
    }
    ~TransferSet()
    {
        if (handle)
            curl_multi_cleanup(handle);
        if (globalReady)
            curl_global_cleanup();
    }
    TransferSet(const TransferSet&) = delete;
    TransferSet& operator=(const TransferSet&) = delete;

    static std::shared_ptr<TransferSet>& instance()
    {
        static std::shared_ptr<TransferSet> multi = std::make_shared<TransferSet>();
        return multi;
    }
};

namespace {

    // libcurl resolves names in threads when built with the threaded (or c-ares) resolver; without
    // it, a lookup would stall the loop, so the module says so once.
    void checkResolver()
    {
        static bool checked = false;
        if (checked)
            return;
        checked = true;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || !(info->features & CURL_VERSION_ASYNCHDNS))
            warn("this libcurl resolves host names synchronously; a slow DNS server will stall the loop");
    }

} // namespace

Transfer::~Transfer()
{
    if (m_easy) {
        if (m_running) {
            curl_multi_remove_handle(m_multi->handle, m_easy);
            --m_multi->running;
        }
        curl_easy_cleanup(m_easy);
    }
    curl_slist_free_all(m_headerList);
}

size_t Transfer::receive(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    if (!t->m_direct && t->m_body.empty() && t->m_easy) {
        // The first bytes: put the body where it will be read, or make room for it here.
        int64_t announced = info64(t->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, -1);
        // Only up to kMaxReserve: the byte array is allocated (and zeroed) whole, and a server
        // announcing a gigabyte it never sends must not make the program hold one.
        if (announced > 0 && announced <= kMaxReserve && t->m_storage) {
            t->m_direct = t->m_storage->allocate(size_t(announced));
            t->m_directCapacity = t->m_direct ? size_t(announced) : 0;
        }
        if (!t->m_direct && announced > 0)
            t->m_body.reserve(size_t(std::min(announced, kMaxReserve)));
    }
    if (t->m_direct) {
        if (n <= t->m_directCapacity - t->m_directSize) {
            std::memcpy(t->m_direct + t->m_directSize, data, n);
            t->m_directSize += n;
            return n;
        }
        // Longer than announced (a decoded compressed body): go on in the transfer's own buffer.
        t->m_body.assign(t->m_direct, t->m_direct + t->m_directSize);
        t->m_direct = nullptr;
        t->m_directSize = t->m_directCapacity = 0;
        t->m_storage->release();
    }
    if (n > kMaxBody - t->m_body.size()) {
        // Returning less than given makes libcurl end the transfer with a write error.
        t->m_tooLarge = true;
        return 0;
    }
    t->m_body.insert(t->m_body.end(), data, data + n);
    return n;
}

int64_t Transfer::bytesLoaded() const { return m_easy ? info64(m_easy, CURLINFO_SIZE_DOWNLOAD_T, m_loaded) : m_loaded; }

int64_t Transfer::bytesTotal() const
{
    return m_easy ? info64(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, m_total) : m_total;
}

int Transfer::statusCode() const
{
    if (!m_easy)
        return m_code;
    long code = 0;
    return curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK ? int(code) : 0;
}

// Takes the results out of the easy handle and gives the handle back; its connection returns to
// the multi handle's cache for the next transfer to the same server.
void Transfer::finish(int result)
{
    static_assert(sizeof m_errorBuffer >= CURL_ERROR_SIZE);
    m_code = statusCode();
    m_loaded = bytesLoaded();
    m_total = bytesTotal();
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(m_easy, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        for (curl_slist* c = cookies; c; c = c->next)
            m_cookies.emplace_back(c->data);
        curl_slist_free_all(cookies);
    }
    if (m_tooLarge) {
        m_state = State::Error;
        m_error = "the body is larger than " + std::to_string(kMaxBody) + " bytes";
    } else if (result != CURLE_OK) {
        m_state = State::Error;
        m_error = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(CURLcode(result));
        while (!m_error.empty() && (m_error.back() == '\n' || m_error.back() == '\r'))
            m_error.pop_back();
    } else if (m_code >= 400) {
        // The server answered, with an error: the body stays readable (it often explains).
        m_state = State::Error;
        m_error = "HTTP status code " + std::to_string(m_code);
    } else {
        m_state = State::Complete;
    }
    curl_multi_remove_handle(m_multi->handle, m_easy);
    --m_multi->running;
    m_running = false;
    curl_easy_cleanup(m_easy);
    m_easy = nullptr;
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    m_requestBody = {};
}

std::optional<std::string> requestMethod(const std::string& method)
{
    if (method.empty())
        return "GET";
    for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"})
        if (sameName(method, known))
            return known;
    if (!isToken(method))
        return std::nullopt;
    return method;
}

std::optional<std::string> requestHeaderLine(const std::string& name, const std::string& value)
{
    if (!isToken(name) || !isHeaderValue(value))
        return std::nullopt;
    // libcurl drops a "Name:" line with nothing but blanks after the colon (that is how a caller
    // removes one of its own headers), and sends "Name;" as a header with an empty value. A blank
    // value is an empty one to HTTP, which strips the blanks around a value.
    if (value.find_first_not_of(" \t") == std::string::npos)
        return name + ";";
    return name + ": " + value;
}

std::shared_ptr<Transfer> startTransfer(const Request& request, std::shared_ptr<BodyStorage> storage)
{
    if (!isHttpUrl(request.url))
        return nullptr;
    std::shared_ptr<TransferSet> multi = TransferSet::instance();
    if (!multi->handle)
        return nullptr;
    checkResolver();

    std::shared_ptr<Transfer> t(new Transfer());
    t->m_multi = multi;
    t->m_storage = std::move(storage);
    t->m_easy = curl_easy_init();
    if (!t->m_easy) {
        warn("libcurl could not create a transfer");
        return nullptr;
    }
    CURL* e = t->m_easy;

    // Options the request depends on: any refusal means the request would not go out as asked.
    bool ok = true;
    const char* refused = nullptr;
    auto need = [&](CURLcode rc, const char* what) {
        if (rc != CURLE_OK && ok) {
            ok = false;
            refused = what;
        }
    };
    // Options that only improve the transfer: a libcurl without the feature still sends it.
    auto prefer = [](CURLcode rc, const char* what) {
        if (rc != CURLE_OK && rc != CURLE_NOT_BUILT_IN && rc != CURLE_UNKNOWN_OPTION)
            warn(std::string("libcurl refused ") + what + ": " + curl_easy_strerror(rc));
    };

    need(curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()), "the URL");
    need(curl_easy_setopt(e, CURLOPT_PRIVATE, t.get()), "the transfer's owner");
    need(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->m_errorBuffer), "the error buffer");
    need(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::receive), "the body receiver");
    need(curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()), "the body receiver");
    need(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
    need(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"), "the protocol list");
    need(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "the redirect protocol list");
    need(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L), "following redirects");
    need(curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects), "the redirect limit");
    need(curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""), "the cookie engine");
    prefer(curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, ""), "compressed responses");
    prefer(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds), "the connect timeout");
    prefer(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L), "the stall limit");
    prefer(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds), "the stall limit");
    prefer(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS)), "HTTP/2");
    prefer(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer), "the receive buffer size");

    const Settings& s = settings();
    std::string agent = s.userAgent.empty() ? defaultUserAgent() : s.userAgent;
    need(curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str()), "the user agent");
    if (!s.caFile.empty())
        need(curl_easy_setopt(e, CURLOPT_CAINFO, s.caFile.c_str()), "the CA bundle");
    if (!s.caPath.empty())
        need(curl_easy_setopt(e, CURLOPT_CAPATH, s.caPath.c_str()), "the CA folder");

    // The method. GET and HEAD never carry a body; POST and PUT always do (an empty one when
    // the request has none); the other methods carry the body they were given.
    std::optional<std::string> sentMethod = requestMethod(request.method);
    if (!sentMethod) {
        warn("not an HTTP method: \"" + request.method + "\"");
        return nullptr;
    }
    const std::string& method = *sentMethod;
    bool sendBody = false;
    if (method == "GET") {
        need(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L), "GET");
    } else if (method == "HEAD") {
        need(curl_easy_setopt(e, CURLOPT_NOBODY, 1L), "HEAD");
    } else {
        sendBody = request.hasBody || method == "POST" || method == "PUT";
        if (sendBody) {
            // libcurl reads the body from this buffer while sending; the transfer keeps it.
            t->m_requestBody = request.body;
            static const char kEmpty[] = "";
            const void* data = t->m_requestBody.empty() ? static_cast<const void*>(kEmpty) : t->m_requestBody.data();
            need(
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->m_requestBody.size())), "the body size");
            need(curl_easy_setopt(e, CURLOPT_POSTFIELDS, data), "the body");
        }
        if (method != "POST")
            need(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()), "the method");
    }

    // Headers: the caller's, then a Content-Type for the body unless the caller gave one.
    bool callerContentType = false;
    auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(t->m_headerList, line.c_str());
        if (!grown) {
            ok = false;
            refused = refused ? refused : "a header (out of memory)";
            return;
        }
        t->m_headerList = grown;
    };
    for (const auto& [name, value] : request.headers) {
        std::optional<std::string> line = requestHeaderLine(name, value);
        if (!line) {
            warn("header \"" + name + "\" not sent: not a valid header name and value");
            continue;
        }
        if (sameName(name, "Content-Type"))
            callerContentType = true;
        addHeader(*line);
    }
    if (sendBody) {
        if (!callerContentType) {
            if (request.contentType.empty())
                addHeader("Content-Type:"); // no Content-Type at all rather than libcurl's form default
            else if (isHeaderValue(request.contentType))
                addHeader("Content-Type: " + request.contentType);
            else
                warn("content type not sent: it holds a line break");
        }
        addHeader("Expect:");
    }
    if (t->m_headerList)
        need(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->m_headerList), "the headers");

    if (!request.credentials.empty()) {
        need(curl_easy_setopt(e, CURLOPT_USERPWD, request.credentials.c_str()), "the credentials");
        constexpr long kKnownSchemes
            = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NEGOTIATE | CURLAUTH_NTLM | CURLAUTH_DIGEST_IE;
        long schemes = long(request.authType) & kKnownSchemes;
        need(curl_easy_setopt(e, CURLOPT_HTTPAUTH, schemes ? schemes : long(CURLAUTH_BASIC)),
            "the authentication scheme");
    }
    if (!request.cookies.empty())
        need(curl_easy_setopt(e, CURLOPT_COOKIE, request.cookies.c_str()), "the cookies");
    if (request.verbose)
        need(curl_easy_setopt(e, CURLOPT_VERBOSE, 1L), "verbose output");

    if (!ok) {
        warn(std::string("libcurl refused ") + refused + " for " + request.url);
        return nullptr;
    }
    CURLMcode added = curl_multi_add_handle(multi->handle, e);
    if (added != CURLM_OK) {
        warn(std::string("libcurl could not start ") + request.url + ": " + curl_multi_strerror(added));
        return nullptr;
    }
    ++multi->running;
    t->m_running = true;
    return t;
}

int processTransfers()
{
    std::shared_ptr<TransferSet>& multi = TransferSet::instance();
    if (!multi->handle || multi->running == 0)
        return 0;
    int stillRunning = 0;
    CURLMcode rc = curl_multi_perform(multi->handle, &stillRunning);
    if (rc != CURLM_OK) {
        warn(std::string("libcurl: ") + curl_multi_strerror(rc));
        return 0;
    }
    int left = 0;
    int ended = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi->handle, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // The message belongs to the easy handle, which finish() gives back: copy first.
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;
        char* owner = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner) == CURLE_OK && owner) {
            reinterpret_cast<Transfer*>(owner)->finish(result);
            ++ended;
        }
    }
    return ended;
}

void configureTransfers(const std::string& setting)
{
    Settings& s = settings();
    struct stat st { };
    if (setting.empty()) {
        s = Settings {};
    } else if (::stat(setting.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        s.caFile = setting;
        s.caPath.clear();
    } else if (::stat(setting.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        s.caPath = setting;
        s.caFile.clear();
    } else if (isHeaderValue(setting)) {
        s.userAgent = setting;
    } else {
        warn("user agent not changed: it holds a line break");
    }
}

bool transfersActive() { return TransferSet::instance()->running > 0; }

int waitTransfers(int extraFd, int timeoutMs)
{
    std::shared_ptr<TransferSet>& multi = TransferSet::instance();
    if (!multi->handle)
        return -1;
    curl_waitfd extra {};
    extra.fd = extraFd;
    extra.events = CURL_WAIT_POLLIN;
    int ready = 0;
    CURLMcode rc = curl_multi_poll(
        multi->handle, extraFd >= 0 ? &extra : nullptr, extraFd >= 0 ? 1u : 0u, std::max(timeoutMs, 0), &ready);
    if (rc != CURLM_OK)
        return -1;
    return extraFd >= 0 && (extra.revents & CURL_WAIT_POLLIN) ? 1 : 0;
}

void wakeTransfers()
{
    if (auto& multi = TransferSet::instance(); multi->handle)
        curl_multi_wakeup(multi->handle);
}

} // namespace velum::platform::net
