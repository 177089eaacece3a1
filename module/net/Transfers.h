// The module's HTTP(S) transfer layer: plain C++ over libcurl, with no framework values inside.
//
// Every transfer lives in one libcurl multi handle that is driven only from the thread that calls
// these functions (the main loop's thread); there is no thread per transfer. processTransfers()
// moves all of them forward without blocking, and waitTransfers() lets a loop sleep on libcurl's
// sockets and timers instead of polling at a fixed short interval. The only other threads are
// libcurl's own name resolver threads, which never touch anything declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;
struct curl_slist;

namespace velum::platform::net {

struct TransferSet;

// What a transfer sends. Only http and https URLs are accepted.
struct Request {
    std::string url;
    std::string method = "GET"; // GET, POST, PUT, DELETE, HEAD, OPTIONS or another method token
    std::string contentType; // sent as Content-Type with a body
    std::vector<uint8_t> body;
    bool hasBody = false; // false: no body at all (a GET, or a POST without data)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string credentials; // "user:password"; empty for none
    int authType = 0; // CURLAUTH_* bits: 1 basic, 2 digest, 4 negotiate, 8 NTLM, 16 digest-IE
    std::string cookies; // sent as the Cookie header: "a=1; b=2"
    bool verbose = false; // libcurl's diagnostics on standard error
};

// Storage a transfer may write its body into directly, made by whoever started the transfer. When
// the server announces the body's size, the transfer asks for exactly that much once and writes
// every byte there as it arrives, so a large body is written once, where its reader will find it,
// instead of into the transfer's own buffer and then copied out. allocate() runs inside
// processTransfers() on the caller's thread; it must not throw, and answers null to let the
// transfer keep the body itself. The storage it hands out must stay where it is until the
// transfer ends or calls release().
class BodyStorage {
public:
    virtual ~BodyStorage() = default;
    [[nodiscard]] virtual uint8_t* allocate(size_t size) = 0;
    // The storage is no longer used: the body turned out longer than announced (a compressed
    // response is announced at its compressed size) and went on in the transfer's own buffer.
    virtual void release() = 0;
};

// One HTTP exchange. Owned by whoever started it; dropping the last owner of a running transfer
// cancels it and frees its connection for the others.
class Transfer {
public:
    enum class State { Loading, Complete, Error };

    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    [[nodiscard]] State state() const { return m_state; }
    // Body bytes received so far as they came over the wire, and the size the server announced
    // (Content-Length); -1 while unknown, which stays so for a chunked or unannounced body.
    [[nodiscard]] int64_t bytesLoaded() const;
    [[nodiscard]] int64_t bytesTotal() const;
    // The last HTTP status code received; 0 when no response arrived.
    [[nodiscard]] int statusCode() const;
    // The whole (decoded) body received so far: in the transfer's storage (see BodyStorage) when
    // bodyInStorage(), otherwise in its own buffer.
    [[nodiscard]] const uint8_t* bodyData() const { return m_direct ? m_direct : m_body.data(); }
    [[nodiscard]] size_t bodySize() const { return m_direct ? m_directSize : m_body.size(); }
    [[nodiscard]] bool bodyInStorage() const { return m_direct != nullptr; }
    // Why the transfer failed: libcurl's own explanation, or "HTTP status code 404".
    [[nodiscard]] const std::string& errorMessage() const { return m_error; }
    // The cookies the server set during this transfer (redirects included), one line each in
    // libcurl's cookie-file format: domain, subdomains flag, path, secure flag, expiry (0 for a
    // session cookie), name and value, separated by tabs.
    [[nodiscard]] const std::vector<std::string>& cookies() const { return m_cookies; }

private:
    friend std::shared_ptr<Transfer> startTransfer(const Request& request, std::shared_ptr<BodyStorage> storage);
    friend int processTransfers();

    Transfer() = default;
    static size_t receive(char* data, size_t size, size_t count, void* self);
    void finish(int result);

    std::shared_ptr<TransferSet> m_multi; // keeps the multi handle alive while this transfer may use it
    CURL* m_easy = nullptr; // null once finished: the results are kept below
    bool m_running = false;
    bool m_tooLarge = false; // the body outgrew what the module hands out // m_easy is in the multi handle
    curl_slist* m_headerList = nullptr;
    std::vector<uint8_t> m_requestBody;
    std::vector<uint8_t> m_body;
    std::shared_ptr<BodyStorage> m_storage; // null: the body stays in m_body
    uint8_t* m_direct = nullptr; // the storage's bytes while the body goes there
    size_t m_directSize = 0; // bytes written there
    size_t m_directCapacity = 0; // the announced size it was made for
    State m_state = State::Loading;
    int64_t m_loaded = 0;
    int64_t m_total = -1;
    int m_code = 0;
    std::string m_error;
    std::vector<std::string> m_cookies;
    char m_errorBuffer[256] = {}; // CURL_ERROR_SIZE
};

// The method as startTransfer() sends it: GET for an empty one, the six common methods in upper
// case however they were written, any other HTTP token as written; nothing when it is not a token
// (it would rewrite the request line).
[[nodiscard]] std::optional<std::string> requestMethod(const std::string& method);

// The line handed to libcurl for one of the caller's request headers; nothing when the name is not
// an HTTP token or the value holds a line break or a NUL, either of which would let the caller
// add header lines of its own or cut the header short.
[[nodiscard]] std::optional<std::string> requestHeaderLine(const std::string& name, const std::string& value);

// Starts a transfer; null when the request cannot be sent (not an http or https URL, a malformed
// URL, or libcurl refusing the handle). Failures found later (no such host, refused connection)
// end the transfer in State::Error instead. With `storage`, a body of announced size is written
// there (see BodyStorage).
[[nodiscard]] std::shared_ptr<Transfer> startTransfer(const Request& request,
    std::shared_ptr<BodyStorage> storage = nullptr);

// Moves every running transfer forward as far as it can go without waiting, and finishes those
// that are done. Never blocks. Answers how many transfers ended in this call.
int processTransfers();

// Settings for the transfers started from now on. A path naming a file sets the CA bundle used to
// verify servers (a directory: a folder of hashed CA certificates); any other non-empty text
// becomes the User-Agent header; the empty string restores the defaults (the system's CA store
// and "Velum libcurl/<version>").
void configureTransfers(const std::string& setting);

// True while at least one transfer is running.
[[nodiscard]] bool transfersActive();

// Sleeps until one of libcurl's sockets is ready, libcurl's next timeout falls due, `extraFd`
// (ignored when negative) becomes readable, wakeTransfers() is called or `timeoutMs` passes,
// whichever comes first; then the caller should call processTransfers(). Answers 1 when
// `extraFd` became readable, 0 otherwise, and -1 when the wait failed (the caller then falls back
// to its own sleep).
int waitTransfers(int extraFd, int timeoutMs);

// Ends a waitTransfers() early; may be called from any thread.
void wakeTransfers();

} // namespace velum::platform::net
