// URL transfers of the real velum module against HTTP(S) servers this test starts on 127.0.0.1
// (tests/platform/net/http_server.py): every request field reaches the server, the results come
// back as the loader reads them, failures end in the error state with a readable message, and no
// primitive call holds up the calling thread while a server or a name lookup is slow.
#include "velum/events/Event.h"
#include "velum/events/HTTPStatusEvent.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/ProgressEvent.h"
#include "velum/native/Loader.h"
#include "velum/net/URLLoader.h"
#include "velum/net/URLRequest.h"
#include "velum/net/URLRequestHeader.h"
#include "kiln/Function.h"
#include "kiln/Values.h"
#include "tests/platform/module/ModuleFixture.h"
#include "tests/platform/net/TestServer.h"
#include "velum/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kiln::AnonObject;
using kiln::Dynamic;
using kiln::Ref;
using velum::utils::ByteArray;
using Clock = std::chrono::steady_clock;
using velum::test::ServerProcess;

// Only a hang breaks these bounds: a transfer that never ends, a call that blocks on the network.
constexpr auto kHangBound = std::chrono::seconds(60);
// The longest a single process call may take in the lookup and stall tests before it counts as
// having waited on the network.
constexpr double kBlockingCallSeconds = 1.0;

// Values of the loader object's "state" field. Transfer starts it at 1, and the module's updates
// move it on from there.
constexpr int kLoading = 2;
constexpr int kComplete = 3;
constexpr int kError = 4;

// Wall time since `t` on the steady clock, in seconds, as a double.
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A request object with the fields the framework's request has, at its defaults.
Ref<AnonObject> request(const std::string& url, const std::string& method = "GET")
{
    // Each field is set to its default, so a test changes only the one field it is about. A null
    // velBytes sends no body.
    auto r = kiln::make<AnonObject>();
    r->setField("url", url);
    r->setField("method", method);
    r->setField("contentType", "application/x-www-form-urlencoded");
    r->setField("velBytes", Dynamic());
    r->setField("requestHeaders", Dynamic(kiln::make<kiln::Array>()));
    r->setField("credentials", "");
    r->setField("authType", 0);
    r->setField("cookieString", "");
    r->setField("verbose", false);
    return r;
}

// Copies through begin and end rather than a C string, so embedded NUL bytes are kept.
Dynamic bytesOf(const std::string& s)
{
    return Dynamic(ByteArray::fromBytes(std::vector<uint8_t>(s.begin(), s.end())));
}

// One {name, value} object per pair, in the order given, as the module reads "requestHeaders".
Dynamic headers(const std::vector<std::pair<std::string, std::string>>& list)
{
    auto array = kiln::make<kiln::Array>();
    for (const auto& [name, value] : list) {
        auto h = kiln::make<AnonObject>();
        h->setField("name", name);
        h->setField("value", value);
        array->items.emplace_back(h);
    }
    return Dynamic(array);
}

// Only the first `length` bytes of the array count as the body. A value that is not a ByteArray,
// null included, reads as an empty string.
std::string textOf(const Dynamic& bytes)
{
    auto* b = bytes.as<ByteArray>();
    return b ? std::string(b->b.begin(), b->b.begin() + b->length) : std::string();
}

// One transfer as a loader sees it: the handle, and a loader object the module writes into.
struct Transfer {
    // Null when vel_curl_create refused the request. The getters below then pass null to the
    // module.
    Dynamic handle;
    // The object the module writes "state", "bytesLoaded" and "bytesTotal" into on each update.
    Ref<AnonObject> loader = kiln::make<AnonObject>();
    // Snapshots taken only on updates that find the transfer loading. The chunked and big-body
    // tests check them.
    std::vector<int> totalsWhileLoading;
    std::vector<int> loadedWhileLoading;

    explicit Transfer(const Ref<AnonObject>& req)
    {
        // Starting values that the first update overwrites: state 1, nothing loaded, and a total
        // of -1.
        loader->setField("state", 1);
        loader->setField("bytesLoaded", 0);
        loader->setField("bytesTotal", -1);
        handle = prim("vel_curl_create", 1)(Dynamic(req));
    }
    int update()
    {
        // The module copies the transfer's progress into the loader object. The state returned is
        // read back from that object.
        prim("vel_curl_update_loader", 2)(handle, Dynamic(loader));
        int s = state();
        if (s == kLoading) {
            totalsWhileLoading.push_back(total());
            loadedWhileLoading.push_back(loaded());
        }
        return s;
    }
    [[nodiscard]] int state() const { return loader->getField("state").toInt(); }
    [[nodiscard]] int loaded() const { return loader->getField("bytesLoaded").toInt(); }
    [[nodiscard]] int total() const { return loader->getField("bytesTotal").toInt(); }
    // These getters ask the module through the handle each time they are called. Nothing is kept
    // on the Transfer side.
    [[nodiscard]] int code() const { return prim("vel_curl_get_code", 1)(handle).toInt(); }
    [[nodiscard]] Dynamic data() const { return prim("vel_curl_get_data", 1)(handle); }
    [[nodiscard]] std::string body() const { return textOf(data()); }
    [[nodiscard]] std::string error() const { return prim("vel_curl_get_error_message", 1)(handle).toString(); }
};

// Polls as the stage does (process, then update every transfer) with a short sleep, until every
// transfer has left the loading state or `limit` has passed. Answers the slowest process call.
double poll(std::vector<Transfer*> transfers, Clock::duration limit = kHangBound)
{
    double slowest = 0;
    auto begun = Clock::now();
    while (true) {
        auto t0 = Clock::now();
        // Only the process call is timed. It is the one that drives every transfer and could wait
        // on a socket.
        prim("vel_curl_process_loaders", 0)();
        slowest = std::max(slowest, secondsSince(t0));
        bool loading = false;
        for (Transfer* t : transfers)
            loading = (t->update() == kLoading) || loading;
        // The limit is checked only after a full round. Even a zero limit therefore processes and
        // updates once.
        if (!loading || Clock::now() - begun >= limit)
            return slowest;
        // A short sleep between rounds, so the loop does not spin while it waits on the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs one request to its end.
Transfer run(const Ref<AnonObject>& req)
{
    // A refused request comes back without being polled, so its state stays at 1.
    Transfer t(req);
    if (!t.handle.isNull())
        poll({&t});
    return t;
}

// One HTTP server serves the whole suite, and its URLs are built from the port it got.
class Net : public RealModule {
protected:
    static void SetUpTestSuite()
    {
        RealModule::SetUpTestSuite();
        s_server = new ServerProcess();
        // The start result is not checked here. SetUp asserts the port instead, so that every test
        // fails with the server's own error.
        s_server->start({});
        // Transfers below use libcurl's defaults unless a test says otherwise.
        prim("vel_curl_initialize", 1)("");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_GT(s_server->port(), 0) << s_server->error(); }

    // Plain HTTP on the loopback address, on the port of the suite's server.
    static std::string url(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_server->port()) + path;
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline ServerProcess* s_server = nullptr;
};

TEST_F(Net, EveryMethodReachesTheServer)
{
    // The echo path answers with JSON that names the method it received, so each method is checked
    // by finding its own name in the body.
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS"}) {
        Transfer t = run(request(url("/echo"), method));
        ASSERT_EQ(t.state(), kComplete) << method << ": " << t.error();
        EXPECT_EQ(t.code(), 200) << method;
        EXPECT_NE(t.body().find(std::string("\"method\": \"") + method + "\""), std::string::npos) << t.body();
    }
}

TEST_F(Net, HeadAsksForTheHeadersOnly)
{
    // A HEAD request gets an empty body, yet the total still comes from the Content-Length the
    // server sends.
    Transfer t = run(request(url("/echo"), "HEAD"));
    ASSERT_EQ(t.state(), kComplete) << t.error();
    EXPECT_EQ(t.code(), 200);
    EXPECT_EQ(t.body(), "") << "a HEAD response has no body";
    EXPECT_GT(t.total(), 0) << "the server still announces the length a GET would get";
}

TEST_F(Net, BodyAndContentTypeReachTheServer)
{
    for (const char* method : {"POST", "PUT"}) {
        auto req = request(url("/echo"), method);
        req->setField("velBytes", bytesOf(std::string("name=velum&zero=\0!", 18)));
        req->setField("contentType", "text/plain; charset=utf-8");
        Transfer t = run(req);
        ASSERT_EQ(t.state(), kComplete) << t.error();
        EXPECT_NE(t.body().find("\"body\": \"name=velum&zero=\\u0000!\""), std::string::npos) << t.body();
        EXPECT_NE(t.body().find("\"content-type\": \"text/plain; charset=utf-8\""), std::string::npos) << t.body();
        EXPECT_NE(t.body().find("\"content-length\": \"18\""), std::string::npos) << t.body();
    }
}

TEST_F(Net, RequestHeadersReachTheServerAndALineBreakInOneIsNotSent)
{
    // An empty value is still sent. A value holding CR LF drops the whole header: neither X-Bad
    // nor the injected line arrives. A given Accept replaces the default one.
    auto req = request(url("/echo"));
    req->setField("requestHeaders",
        headers(
            {{"X-Velum-Test", "one"}, {"X-Empty", ""}, {"X-Bad", "v\r\nX-Injected: 1"}, {"Accept", "text/x-velum"}}));
    Transfer t = run(req);
    ASSERT_EQ(t.state(), kComplete) << t.error();
    EXPECT_NE(t.body().find("\"x-velum-test\": \"one\""), std::string::npos) << t.body();
    EXPECT_NE(t.body().find("\"x-empty\": \"\""), std::string::npos) << t.body();
    EXPECT_NE(t.body().find("\"accept\": \"text/x-velum\""), std::string::npos) << t.body();
    EXPECT_EQ(t.body().find("x-injected"), std::string::npos) << t.body();
    EXPECT_EQ(t.body().find("x-bad"), std::string::npos) << t.body();
}

TEST_F(Net, InitializeWithTextSetsTheUserAgentAndEmptyRestoresIt)
{
    // A non-empty text becomes the user agent for later transfers, and an empty one brings back
    // the default, which begins "Velum libcurl/". Resetting it here keeps the later tests on the
    // default.
    prim("vel_curl_initialize", 1)("VelumTest/1.0");
    Transfer named = run(request(url("/echo")));
    prim("vel_curl_initialize", 1)("");
    Transfer restored = run(request(url("/echo")));
    ASSERT_EQ(named.state(), kComplete) << named.error();
    ASSERT_EQ(restored.state(), kComplete) << restored.error();
    EXPECT_NE(named.body().find("\"user-agent\": \"VelumTest/1.0\""), std::string::npos) << named.body();
    EXPECT_NE(restored.body().find("\"user-agent\": \"Velum libcurl/"), std::string::npos) << restored.body();
}

TEST_F(Net, BasicAndDigestCredentialsAreAccepted)
{
    struct Case {
        const char* path;
        int authType;
        const char* credentials;
        int code;
        const char* body;
    };
    // Right credentials reach 200 with authType 0 and 15 as well as 1 and 2. Wrong or empty
    // credentials get 401, and the 401 body still reads back.
    for (const Case& c : {Case {"/basic", 1, "user:secret", 200, "basic welcome"},
             Case {"/basic", 0, "user:secret", 200, "basic welcome"},
             Case {"/digest", 2, "user:secret", 200, "digest welcome"},
             Case {"/digest", 15, "user:secret", 200, "digest welcome"},
             Case {"/basic", 1, "user:wrong", 401, "who are you"},
             Case {"/digest", 2, "user:wrong", 401, "who are you"}, Case {"/digest", 0, "", 401, "who are you"}}) {
        auto req = request(url(c.path));
        req->setField("credentials", c.credentials);
        req->setField("authType", c.authType);
        Transfer t = run(req);
        SCOPED_TRACE(std::string(c.path) + " auth " + std::to_string(c.authType) + " " + c.credentials);
        EXPECT_EQ(t.code(), c.code);
        EXPECT_EQ(t.body(), c.body);
        // A 401 ends in the error state, with the status code in the message.
        if (c.code == 200) {
            EXPECT_EQ(t.state(), kComplete) << t.error();
        } else {
            EXPECT_EQ(t.state(), kError);
            EXPECT_EQ(t.error(), "HTTP status code 401");
        }
    }
}

TEST_F(Net, CookieStringIsSentAsTheCookieHeader)
{
    auto req = request(url("/echo"));
    // The cookie string goes out verbatim as the Cookie header.
    req->setField("cookieString", "a=1; b=two");
    Transfer t = run(req);
    ASSERT_EQ(t.state(), kComplete) << t.error();
    EXPECT_NE(t.body().find("\"cookie\": \"a=1; b=two\""), std::string::npos) << t.body();
}

TEST_F(Net, CookiesTheServerSetAreReadBack)
{
    // /setcookie sets two cookies, and vel_curl_get_cookies returns them as libcurl cookie-file
    // lines, one string each.
    Transfer t = run(request(url("/setcookie")));
    ASSERT_EQ(t.state(), kComplete) << t.error();
    Dynamic cookies = prim("vel_curl_get_cookies", 1)(t.handle);
    auto* list = cookies.as<kiln::Array>();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> lines;
    for (const Dynamic& c : list->items)
        lines.push_back(c.toString());
    ASSERT_EQ(lines.size(), 2u);
    // libcurl's cookie-file lines: domain, subdomains, path, secure, expiry, name, value.
    auto has = [&](const std::string& tail) {
        for (const auto& l : lines)
            if (l.rfind("127.0.0.1\t", 0) == 0 && l.size() >= tail.size()
                && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("\tsession\tabc123")) << lines[0] << " | " << lines[1];
    EXPECT_TRUE(has("\tflavor\tmint")) << lines[0] << " | " << lines[1];

    // A later transfer to the same host neither lists nor sends the earlier cookies.
    Transfer none = run(request(url("/echo")));
    Dynamic noCookies = prim("vel_curl_get_cookies", 1)(none.handle);
    ASSERT_NE(noCookies.as<kiln::Array>(), nullptr);
    EXPECT_TRUE(noCookies.as<kiln::Array>()->items.empty()) << "cookies are not shared between transfers";
    EXPECT_EQ(none.body().find("\"cookie\""), std::string::npos) << none.body();
}

TEST_F(Net, VerboseWritesLibcurlsDiagnosticsToStandardError)
{
    // Each run uses its own path, so its request line can be looked for in its own captured
    // standard error.
    auto quiet = request(url("/echo/quiet"));
    testing::internal::CaptureStderr();
    Transfer q = run(quiet);
    std::string quietOutput = testing::internal::GetCapturedStderr();

    auto loud = request(url("/echo/loud"));
    loud->setField("verbose", true);
    testing::internal::CaptureStderr();
    Transfer l = run(loud);
    std::string loudOutput = testing::internal::GetCapturedStderr();

    ASSERT_EQ(q.state(), kComplete) << q.error();
    ASSERT_EQ(l.state(), kComplete) << l.error();
    EXPECT_EQ(quietOutput.find("GET /echo/quiet"), std::string::npos) << quietOutput;
    EXPECT_NE(loudOutput.find("GET /echo/loud"), std::string::npos) << loudOutput;
}

TEST_F(Net, ErrorStatusesEndInTheErrorStateWithTheCode)
{
    // An error status keeps its code and its page. The message has the form "HTTP status code N".
    for (int code : {404, 500}) {
        Transfer t = run(request(url("/status/" + std::to_string(code))));
        EXPECT_EQ(t.state(), kError);
        EXPECT_EQ(t.code(), code);
        EXPECT_EQ(t.error(), "HTTP status code " + std::to_string(code));
        EXPECT_EQ(t.body(), "status " + std::to_string(code)) << "the error page stays readable";
    }
}

TEST_F(Net, RefusedConnectionIsAnError)
{
    // A port that was free a moment ago: nothing listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    int port = ntohs(a.sin_port);
    close(s);

    Transfer t = run(request("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(t.state(), kError);
    // A refused connection has no response, hence code 0. "onnect" matches the message whether it
    // writes "Connect" or "connect".
    EXPECT_EQ(t.code(), 0);
    EXPECT_NE(t.error().find("onnect"), std::string::npos) << t.error();
}

TEST_F(Net, UnknownHostIsAnErrorAndTheLookupNeverBlocks)
{
    // The .invalid domain never resolves. The URL is well formed, so a handle must exist, and the
    // failure must come only from the lookup.
    Transfer t(request("http://no-such-host.invalid/"));
    ASSERT_FALSE(t.handle.isNull());
    double slowest = poll({&t});
    EXPECT_EQ(t.state(), kError);
    EXPECT_NE(t.error().find("resolve"), std::string::npos) << t.error();
    // A process call under a second shows the caller was not held for the name lookup.
    EXPECT_LT(slowest, kBlockingCallSeconds) << "a process call waited for the name lookup";
}

TEST_F(Net, ServerClosingMidBodyIsAnError)
{
    // /short announces 1000 bytes, sends 100, then closes. The transfer errs, but keeps code 200
    // and the 100 bytes that did arrive.
    Transfer t = run(request(url("/short")));
    EXPECT_EQ(t.state(), kError);
    EXPECT_EQ(t.code(), 200);
    EXPECT_EQ(t.loaded(), 100);
    EXPECT_EQ(t.total(), 1000);
    EXPECT_FALSE(t.error().empty());
    EXPECT_EQ(t.body(), std::string(100, 'x'));
}

// The body is what Content-Length says; bytes after it are not part of the response and must not
// spill into the body (or into the next response on the connection).
TEST_F(Net, BytesBeyondTheAnnouncedLengthAreNotPartOfTheBody)
{
    // /long announces 10 bytes and sends more. The next request then checks that the following
    // response on the server is intact.
    Transfer t = run(request(url("/long")));
    ASSERT_EQ(t.state(), kComplete) << t.error();
    EXPECT_EQ(t.body(), "0123456789");
    EXPECT_EQ(t.loaded(), 10);
    Transfer next = run(request(url("/echo/after")));
    ASSERT_EQ(next.state(), kComplete) << next.error();
    EXPECT_NE(next.body().find("\"path\": \"/echo/after\""), std::string::npos) << next.body();
}

TEST_F(Net, StalledServerKeepsLoadingWithoutBlockingTheCaller)
{
    // /stall answers nothing. A one-second poll must find the transfer still loading with no
    // bytes, and no single process call may have waited for it.
    Transfer t(request(url("/stall")));
    ASSERT_FALSE(t.handle.isNull());
    auto begun = Clock::now();
    double slowest = poll({&t}, std::chrono::seconds(1));
    EXPECT_GE(secondsSince(begun), 1.0);
    EXPECT_EQ(t.state(), kLoading);
    EXPECT_EQ(t.loaded(), 0);
    EXPECT_LT(slowest, kBlockingCallSeconds) << "a process call waited for the server";

    // Dropping the handle cancels the transfer; the next ones are not held up by it.
    t.handle = Dynamic();
    // After the stalled handle is dropped, a new transfer still completes.
    Transfer next = run(request(url("/echo")));
    EXPECT_EQ(next.state(), kComplete) << next.error();
}

// The VmRSS figure of /proc/self/status in kB. stol skips the leading blanks and stops at " kB".
// The result is -1 if the line is missing.
long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A server may announce a length it never sends: the memory held for the body follows what
// arrives, not what was announced.
TEST_F(Net, AnAnnouncedLengthThatNeverArrivesIsNotAllocated)
{
    // /liar announces 900000000 bytes and sends 100. Polling in 50 ms slices stops once all 100
    // have come or the hang bound passes.
    const long before = residentKilobytes();
    Transfer t(request(url("/liar")));
    ASSERT_FALSE(t.handle.isNull());
    auto begun = Clock::now();
    while (t.loaded() < 100 && Clock::now() - begun < kHangBound)
        poll({&t}, std::chrono::milliseconds(50));
    ASSERT_EQ(t.loaded(), 100);
    EXPECT_EQ(t.total(), 900000000);
    EXPECT_EQ(t.state(), kLoading);
    const long growth = residentKilobytes() - before;
    // Growth under 200 MiB shows the announced length was not reserved up front.
    EXPECT_LT(growth, 200L * 1024) << "resident memory grew by " << growth << " KiB for 100 bytes";
    // Dropping the handle cancels the transfer, which would otherwise stay loading.
    t.handle = Dynamic();
}

TEST_F(Net, RedirectsAreFollowedButALoopIsAnError)
{
    // The followed redirect ends at /echo/redirected with 200. A redirect loop ends in an error
    // whose message names it.
    Transfer followed = run(request(url("/redirect")));
    ASSERT_EQ(followed.state(), kComplete) << followed.error();
    EXPECT_EQ(followed.code(), 200);
    EXPECT_NE(followed.body().find("\"path\": \"/echo/redirected\""), std::string::npos) << followed.body();

    Transfer loop = run(request(url("/loop")));
    EXPECT_EQ(loop.state(), kError);
    EXPECT_NE(loop.error().find("redirect"), std::string::npos) << loop.error();
}

TEST_F(Net, EmptyBodyIsAnEmptyByteArray)
{
    // An empty body is still a ByteArray, of length 0, not null.
    Transfer t = run(request(url("/empty")));
    ASSERT_EQ(t.state(), kComplete) << t.error();
    EXPECT_EQ(t.code(), 200);
    Dynamic data = t.data(); // holds the only reference to the array
    auto* bytes = data.as<ByteArray>();
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->length, 0);
    EXPECT_EQ(t.loaded(), 0);
}

TEST_F(Net, ChunkedBodyHasAnUnknownTotal)
{
    // A chunked response has no Content-Length, so the total stays -1 while it loads and after it
    // completes.
    Transfer t = run(request(url("/chunked")));
    ASSERT_EQ(t.state(), kComplete) << t.error();
    EXPECT_EQ(t.body(), "chunk 0\nchunk 1\nchunk 2\nchunk 3\nchunk 4\n");
    // Without at least one loading snapshot, the -1 check on the totals would pass vacuously.
    ASSERT_FALSE(t.totalsWhileLoading.empty()) << "the server takes a second; polls saw it loading";
    for (int total : t.totalsWhileLoading)
        EXPECT_EQ(total, -1);
    EXPECT_EQ(t.total(), -1);
    EXPECT_EQ(t.loaded(), int(t.body().size()));
}

TEST_F(Net, FiveMegabyteBodyArrivesWhole)
{
    // The server sends byte i as i % 251, and every one of the 5 MiB is checked.
    Transfer t = run(request(url("/big")));
    ASSERT_EQ(t.state(), kComplete) << t.error();
    constexpr int kSize = 5 * 1024 * 1024;
    EXPECT_EQ(t.total(), kSize);
    EXPECT_EQ(t.loaded(), kSize);
    Dynamic data = t.data(); // holds the only reference to the array
    auto* bytes = data.as<ByteArray>();
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->length, kSize);
    int wrong = 0;
    for (int i = 0; i < kSize; ++i)
        wrong += bytes->b[size_t(i)] != uint8_t(i % 251);
    EXPECT_EQ(wrong, 0);
    // Progress seen while loading may stay level but may never drop.
    for (size_t i = 1; i < t.loadedWhileLoading.size(); ++i)
        EXPECT_LE(t.loadedWhileLoading[i - 1], t.loadedWhileLoading[i]) << "progress went backwards";
    // While loading, the total is either still unknown (-1) or already the full size.
    for (int total : t.totalsWhileLoading)
        EXPECT_TRUE(total == -1 || total == kSize) << total;
}

TEST_F(Net, CompressedBodyIsDecoded)
{
    // /gzip sends the text compressed, and the body must arrive as the decoded text, 100
    // repetitions of it.
    Transfer t = run(request(url("/gzip")));
    ASSERT_EQ(t.state(), kComplete) << t.error();
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "decoded text ";
    EXPECT_EQ(t.body(), expected);
}

TEST_F(Net, ManyTransfersAtOnceQueueAndAllComplete)
{
    // Pointers to the transfers are taken only after all 14 are in the vector, and reserve keeps
    // the vector from reallocating while they are added.
    std::vector<Transfer> transfers;
    transfers.reserve(14);
    // Odd indices fetch the one-second chunked body, and even ones an echo of their own path. Only
    // the even bodies are checked for that path.
    for (int i = 0; i < 14; ++i)
        transfers.emplace_back(request(url(i % 2 ? "/chunked" : "/echo/" + std::to_string(i))));
    std::vector<Transfer*> all;
    for (auto& t : transfers) {
        ASSERT_FALSE(t.handle.isNull());
        all.push_back(&t);
    }
    poll(all);
    for (size_t i = 0; i < transfers.size(); ++i) {
        EXPECT_EQ(transfers[i].state(), kComplete) << i << ": " << transfers[i].error();
        if (i % 2 == 0) {
            EXPECT_NE(transfers[i].body().find("/echo/" + std::to_string(i)), std::string::npos) << transfers[i].body();
        }
    }
}

TEST_F(Net, UrlsThatCannotBeSentGiveNoHandle)
{
    // Each of these is refused at create: empty, no host, not a URL, other schemes, a space in the
    // host.
    for (const char* bad :
        {"", "http://", "not a url", "ftp://127.0.0.1/file", "file:///etc/passwd", "http://exa mple.com/"}) {
        Dynamic h = prim("vel_curl_create", 1)(Dynamic(request(bad)));
        EXPECT_TRUE(h.isNull()) << bad;
    }
    // A method containing a space and CR LF is not a token, so the request is refused.
    auto bad = request(url("/echo"), "GET /x HTTP/1.1\r\n");
    EXPECT_TRUE(prim("vel_curl_create", 1)(Dynamic(bad)).isNull()) << "a method that is not a token";
    // Null, and a plain string in place of a request object, are refused too.
    EXPECT_TRUE(prim("vel_curl_create", 1)(Dynamic()).isNull());
    EXPECT_TRUE(prim("vel_curl_create", 1)("http://127.0.0.1/").isNull()) << "a string is not a request";

    // The refused requests left nothing behind that holds up the next one.
    Transfer good = run(request(url("/echo")));
    EXPECT_EQ(good.state(), kComplete) << good.error();
}

TEST_F(Net, HandlesOfAnotherKindAreRefused)
{
    // A display object handle is not a transfer. The update leaves the state at its starting 1,
    // and every getter answers null.
    Dynamic notTransfer = prim("vel_create_display_object", 0)();
    auto loader = kiln::make<AnonObject>();
    loader->setField("state", 1);
    prim("vel_curl_update_loader", 2)(notTransfer, Dynamic(loader));
    EXPECT_EQ(loader->getField("state").toInt(), 1);
    EXPECT_TRUE(prim("vel_curl_get_code", 1)(notTransfer).isNull());
    EXPECT_TRUE(prim("vel_curl_get_data", 1)(notTransfer).isNull());
    EXPECT_TRUE(prim("vel_curl_get_error_message", 1)(notTransfer).isNull());
    EXPECT_TRUE(prim("vel_curl_get_cookies", 1)(Dynamic()).isNull());
}

// The framework's loader over the real module: the events arrive in their order and the body as
// text, for a request whose every part the server saw, and a missing page ends in an IO error.
// The request answers a read of "requestHeaders" with an array made for that read: the value
// interface must keep it alive until the module's call returns.
TEST_F(Net, FrameworkLoaderRunsOverTheRealModule)
{
    using velum::net::URLLoader;
    using velum::net::URLRequest;
    using velum::net::URLRequestHeader;
    struct Run {
        std::vector<std::string> log;
        Dynamic data;
    };
    // Logs each of the five event types as it is dispatched, then polls until no framework loader
    // is active or the hang bound passes.
    auto load = [](const Ref<URLRequest>& req) {
        Run run;
        auto loader = kiln::make<URLLoader>();
        for (std::string type : {velum::events::Event::OPEN, velum::events::ProgressEvent::PROGRESS,
                 velum::events::HTTPStatusEvent::HTTP_STATUS, velum::events::Event::COMPLETE,
                 velum::events::IOErrorEvent::IO_ERROR})
            loader->addEventListener(
                type, kiln::Function::fromLambda([&run, type](kiln::Args) { run.log.push_back(type); }));
        loader->load(req);
        auto begun = Clock::now();
        // hasActive and velPollData are static, so they cover every framework loader, not just
        // this one.
        while (URLLoader::hasActive() && Clock::now() - begun < kHangBound) {
            URLLoader::velPollData();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run.data = loader->data;
        return run;
    };

    // A POST that sets every part of a request, each of which the echo must show.
    auto post = kiln::make<URLRequest>(url("/echo/framework"));
    post->method = "POST";
    post->contentType = "text/plain";
    post->data = Dynamic("a=1&b=2");
    post->requestHeaders.push_back(kiln::make<URLRequestHeader>("X-Framework", "yes"));
    post->basicAuth("user", "secret");
    post->cookieString = "c=3";
    Run ok = load(post);
    // The log must open with "open" and end with httpStatus then complete. What comes between is
    // not checked here.
    ASSERT_GE(ok.log.size(), 3u);
    EXPECT_EQ(ok.log.front(), "open") << "the echo announces its length";
    EXPECT_EQ(std::vector<std::string>(ok.log.end() - 2, ok.log.end()),
        (std::vector<std::string> {"httpStatus", "complete"}));
    std::string text = ok.data.toString();
    for (const char* part : {"\"method\": \"POST\"", "\"body\": \"a=1&b=2\"", "\"content-type\": \"text/plain\"",
             "\"x-framework\": \"yes\"", "\"authorization\": \"Basic dXNlcjpzZWNyZXQ=\"", "\"cookie\": \"c=3\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

    // A 404 ends in httpStatus then ioError, and complete never comes.
    Run missing = load(kiln::make<URLRequest>(url("/status/404")));
    ASSERT_GE(missing.log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(missing.log.end() - 2, missing.log.end()),
        (std::vector<std::string> {"httpStatus", "ioError"}));
    EXPECT_EQ(std::count(missing.log.begin(), missing.log.end(), "complete"), 0);
}

// A framework loader with a log of the events it dispatched, by type. The listeners share the log
// rather than point back here, so a loader left running past the hang bound cannot write into a
// test that has ended.
struct LoggedLoader {
    kiln::Ref<velum::net::URLLoader> loader = kiln::make<velum::net::URLLoader>();
    // Each listener holds its own share of this log, so the log lives as long as the longest
    // holder.
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();

    LoggedLoader()
    {
        for (std::string type : {velum::events::Event::OPEN, velum::events::ProgressEvent::PROGRESS,
                 velum::events::HTTPStatusEvent::HTTP_STATUS, velum::events::Event::COMPLETE,
                 velum::events::IOErrorEvent::IO_ERROR})
            loader->addEventListener(
                type, kiln::Function::fromLambda([events = events, type](kiln::Args) { events->push_back(type); }));
    }
    [[nodiscard]] const std::vector<std::string>& log() const { return *events; }
};

// Polls the framework's loaders as the stage does until none is active or the hang bound passes.
void pollFrameworkLoaders()
{
    auto begun = Clock::now();
    while (velum::net::URLLoader::hasActive() && Clock::now() - begun < kHangBound) {
        velum::net::URLLoader::velPollData();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Why a log is not "open, progress..., httpStatus, complete"; empty when it is.
std::string logProblem(const std::vector<std::string>& log)
{
    // Returns the whole log, prefixed with "events: ", on the first mismatch. {open, httpStatus,
    // complete} passes with no progress at all, while {open, progress, complete} fails because the
    // second to last entry is not httpStatus.
    std::string all;
    for (const auto& e : log)
        all += e + " ";
    if (log.size() < 3 || log.front() != "open" || log[log.size() - 2] != "httpStatus" || log.back() != "complete")
        return "events: " + all;
    // Every entry from index 1 up to the one before httpStatus must be progress.
    for (size_t i = 1; i + 2 < log.size(); ++i)
        if (log[i] != "progress")
            return "events: " + all;
    return {};
}

// Far more loaders than the per-host connection limit: the rest wait in the queue, and every one
// of them still completes with its own body and its events in order.
TEST_F(Net, HundredFrameworkLoadersAtOnceAllComplete)
{
    constexpr int kLoaders = 100;
    // The vector is sized at construction, so every LoggedLoader is built in place with its
    // listeners.
    std::vector<LoggedLoader> loaders(kLoaders);
    for (int i = 0; i < kLoaders; ++i)
        loaders[size_t(i)].loader->load(kiln::make<velum::net::URLRequest>(url("/echo/many/" + std::to_string(i))));
    pollFrameworkLoaders();
    // A loader still active after the bound would leave the per-loader checks below meaningless.
    ASSERT_FALSE(velum::net::URLLoader::hasActive()) << "loaders still running after the hang bound";
    for (int i = 0; i < kLoaders; ++i) {
        const LoggedLoader& l = loaders[size_t(i)];
        EXPECT_EQ(logProblem(l.log()), "") << "loader " << i;
        std::string path = "\"path\": \"/echo/many/" + std::to_string(i) + "\"";
        EXPECT_NE(l.loader->data.toString().find(path), std::string::npos)
            << "loader " << i << ": " << l.loader->data.toString();
    }
}

// ru_maxrss is the peak resident size, in KiB on Linux, not the current size.
long peakResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 50 MB body streamed by the server arrives whole, and the process's peak memory grows by no
// more than a few copies of it: only a body buffered without bound, or copied over and over,
// breaks that bound.
TEST_F(Net, FiftyMegabyteBodyArrivesWholeWithinBoundedMemory)
{
    constexpr int kSize = 50 * 1024 * 1024;
    const long before = peakResidentKilobytes();
    int wrong = 0;
    {
        LoggedLoader l;
        // BINARY makes the loader's data a ByteArray, not text.
        l.loader->dataFormat = velum::net::URLLoaderDataFormat::BINARY;
        l.loader->load(kiln::make<velum::net::URLRequest>(url("/bytes/" + std::to_string(kSize))));
        pollFrameworkLoaders();
        ASSERT_EQ(logProblem(l.log()), "");
        auto* bytes = l.loader->data.as<ByteArray>();
        ASSERT_NE(bytes, nullptr);
        ASSERT_EQ(bytes->length, kSize);
        EXPECT_EQ(l.loader->bytesLoaded, kSize);
        EXPECT_EQ(l.loader->bytesTotal, kSize);
        // The server sends byte i as i % 251.
        for (int i : {0, 1, 250, 251, 65535, 65536, 1 << 20, kSize / 2 + 7, kSize - 2, kSize - 1})
            wrong += bytes->b[size_t(i)] != uint8_t(i % 251) ? 1 : 0;
        for (int i = 0; i < kSize; i += 4099)
            wrong += bytes->b[size_t(i)] != uint8_t(i % 251) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0) << "sampled bytes differ from what the server sent";
    const long growth = peakResidentKilobytes() - before;
    // Three copies of the body plus 64 MiB, in KiB: (3 × 52428800 + 67108864) / 1024 = 219136.
    const long bound = (3L * kSize + (64L << 20)) / 1024;
    EXPECT_LE(growth, bound) << "peak RSS grew by " << growth << " KiB for a " << kSize / 1024 << " KiB body";
    // Printed so that the actual growth shows in the test output even when the test passes.
    std::printf("peak RSS growth for a %d KiB body: %ld KiB\n", kSize / 1024, growth);
}

// HTTPS against a server whose certificate this test makes: refused as self-signed until the
// certificate is given as the CA bundle.
TEST_F(Net, HttpsVerifiesTheServerAgainstTheConfiguredCaBundle)
{
    // A folder of its own per process id, so that parallel runs do not share certificate files.
    fs::path dir = fs::temp_directory_path() / ("velum-net-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout '"
        + key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate: " << command;

    ServerProcess tls;
    ASSERT_TRUE(tls.start({"--cert", cert, "--key", key})) << tls.error();
    std::string secure = "https://127.0.0.1:" + std::to_string(tls.port()) + "/echo/secure";

    // With the default CA bundle, the self-signed server is refused with a certificate error.
    // Given the certificate's path as the bundle, it is trusted. The reset after keeps later
    // transfers on the default.
    prim("vel_curl_initialize", 1)("");
    Transfer refused = run(request(secure));
    EXPECT_EQ(refused.state(), kError);
    EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

    prim("vel_curl_initialize", 1)(cert);
    Transfer trusted = run(request(secure));
    prim("vel_curl_initialize", 1)("");
    EXPECT_EQ(trusted.state(), kComplete) << trusted.error();
    EXPECT_EQ(trusted.code(), 200);
    EXPECT_NE(trusted.body().find("\"path\": \"/echo/secure\""), std::string::npos) << trusted.body();

    // Stops the TLS server before the folder holding its certificate and key is removed.
    tls.stop();
    fs::remove_all(dir);
}

} // namespace
