/*
 * Tests of URLLoader run against the recording fake: each test scripts what the module will answer
 * (a new transfer, one update per poll, the status code, the body, a file read), then calls load
 * or velPollData and compares both the text log of dispatched events and the list of recorded
 * module calls with the expected sequences. Results queued with pushResult are taken one per
 * matching call in call order, while setResult answers every call, so the scripting must come
 * before the load or poll that consumes it. The tests cover network and local loads, how transfers
 * end, data formats, loads started from listeners, raised errors and loader lifetime.
 */
#include "velum/net/URLLoader.h"

#include "velum/errors/ArgumentError.h"
#include "velum/net/URLVariables.h"
#include "kiln/Exception.h"
#include "tests/unit/net/NetSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using velum::net::URLLoader;
using velum::net::URLLoaderDataFormat;
using velum::net::URLRequest;
using velum::net::URLVariables;
using velum::test::bytesOf;
using velum::test::dynamicOf;
using velum::test::Fake;
using velum::test::Log;

// Adds poll markers, the expected text of update calls and capture of raised errors to the shared
// loader fixture.
class URLLoaderTest : public velum::test::LoaderTest {
protected:
    // Polls as the stage does, marking each poll in the log.
    void poll(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // The marker goes in before the poll, so each event logged afterwards belongs to the
            // nearest "poll" line above it.
            log.push_back("poll");
            URLLoader::velPollData();
        }
    }
    static std::string handle(int id) { return "#" + std::to_string(id); }
    // Matches how the fake records an update call: the handle, then the loader's own state and
    // counts as they were when the call was made, before the scripted result is written back.
    static std::string updateCall(int id, int state, int loaded, int total)
    {
        return "vel_curl_update_loader(" + handle(id) + ", {state: " + std::to_string(state)
            + ", bytesLoaded: " + std::to_string(loaded) + ", bytesTotal: " + std::to_string(total) + "})";
    }
    // What `f` raised, as text; "" when it raised nothing.
    static std::string raisedBy(const std::function<void()>& f)
    {
        // Only kiln::Exception is turned into text; anything else thrown by `f` still propagates
        // and fails the test.
        try {
            f();
        } catch (const kiln::Exception& e) {
            return e.text();
        }
        return "";
    }
};

// A fresh loader has state 0 and a handle of 0 rather than null, so update finds no transfer and
// records no module call.
TEST_F(URLLoaderTest, NewLoaderIsInvalidWithUnknownTotalAndTextFormatAndHasNoTransferToUpdate)
{
    auto loader = kiln::make<URLLoader>();
    EXPECT_EQ(loader->state, 0);
    EXPECT_EQ(loader->bytesLoaded, 0);
    EXPECT_EQ(loader->bytesTotal, -1);
    EXPECT_EQ(loader->dataFormat, URLLoaderDataFormat::TEXT);
    EXPECT_TRUE(loader->data.isNull());
    EXPECT_EQ(loader->velHandle, kiln::Dynamic(0));
    loader->update();
    EXPECT_EQ(Fake::calls(), Log {});
    EXPECT_FALSE(URLLoader::hasActive());
    EXPECT_FALSE(URLLoader::velLoadPending());
}

TEST_F(URLLoaderTest, SuccessfulLoadSendsOpenAndProgressThenStatusAndCompleteOnTheLastPoll)
{
    auto loader = kiln::make<URLLoader>();
    listen(*loader);
    // The handle number is needed later to build the expected call texts.
    int h = scriptTransfer();
    loader->load(request("http://example.org/a.txt"));
    EXPECT_EQ(loader->state, URLLoader::urlInit);
    EXPECT_TRUE(URLLoader::velLoadPending());
    EXPECT_TRUE(URLLoader::hasActive());

    // Five polls against four scripted updates: the fifth finds the loader finished and removed
    // from the active list, so nothing is left to update.
    Fake::setResult("vel_curl_get_code", 200);
    scriptUpdate(2, 0, -1);
    scriptUpdate(2, 40, 100);
    scriptUpdate(2, 40, 100);
    scriptUpdate(3, 100, 100);
    Fake::pushResult("vel_curl_get_data", dynamicOf(bytesOf("hello").get()));
    poll(5);

    // Poll 1 only moves the loader to state 2 with an unknown total, so it logs nothing; poll 2
    // brings a known total and logs open plus progress; poll 3 repeats 40/100 and logs nothing;
    // poll 4 reaches state 3 and logs progress, status and complete in that order.
    EXPECT_EQ(take(), (Log {"poll", "poll", "loader open", "loader progress 40/100", "poll", "poll",
                            "loader progress 100/100", "loader httpStatus 200", "loader complete", "poll"}));
    EXPECT_EQ(loader->data, kiln::Dynamic("hello"));
    EXPECT_EQ(loader->state, URLLoader::urlComplete);
    EXPECT_FALSE(URLLoader::velLoadPending()) << "a completed loader is no longer polled";

    std::vector<std::string> perPoll;
    // Each of the four polls that had work records three calls: process_loaders, the update
    // carrying the loader's values before that poll (first {1, 0, -1}, the state load set), and
    // the status code read.
    for (auto [state, loaded, total] : std::vector<std::tuple<int, int, int>> {{1, 0, -1}, {2, 0, -1}, {2, 40, 100}, {2, 40, 100}})
        for (const std::string& call : {std::string("vel_curl_process_loaders()"), updateCall(h, state, loaded, total),
                                        "vel_curl_get_code(" + handle(h) + ")"})
            perPoll.push_back(call);
    // The body is read once, after the update that reached state 3.
    perPoll.push_back("vel_curl_get_data(" + handle(h) + ")");
    // The request defaults appear here: GET, a form content type, no body bytes, no headers or
    // credentials.
    Log expected {R"(vel_curl_create({url: "http://example.org/a.txt", method: "GET", )"
                  R"(contentType: "application/x-www-form-urlencoded", velBytes: null, requestHeaders: [], )"
                  R"(credentials: "", authType: 0, cookieString: "", verbose: false}))"};
    expected.insert(expected.end(), perPoll.begin(), perPoll.end());
    EXPECT_EQ(Fake::calls(), expected) << "the fifth poll, with nothing active, calls nothing";
}

TEST_F(URLLoaderTest, TransferEndingsReportWhatTheModuleSaw)
{
    // One ending per case; `failed` says whether the ending should drop the transfer and skip
    // reading the body.
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int, int>> updates; // state, bytesLoaded, bytesTotal per poll
        int code;
        Log events;
        bool failed;
    };
    // Worked outcomes: with a total that stays at -1 no open or progress is sent at all; 404
    // becomes an IO error whose id is the code; 399 still completes; state 4 with code 0 becomes
    // an IO error carrying the module's error message.
    const Case cases[] = {
        {"a total never known", {{2, 10, -1}, {2, 30, -1}, {3, 50, -1}}, 200,
         {"loader httpStatus 200", "loader complete"}, false},
        {"status 404", {{2, 0, -1}, {3, 9, 9}}, 404,
         {"loader open", "loader progress 9/9", "loader httpStatus 404",
          R"(loader ioError bubbles id 404 "HTTP status code 404")"},
         true},
        {"status 399 still completes", {{3, 2, 2}}, 399,
         {"loader open", "loader progress 2/2", "loader httpStatus 399", "loader complete"}, false},
        {"a failed transfer", {{2, 0, -1}, {4, 0, -1}}, 0,
         {"loader httpStatus 0", R"(loader ioError bubbles id 0 "Could not resolve host")"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake is cleared per case so the call checks below see only this case's calls.
        Fake::reset();
        auto loader = kiln::make<URLLoader>();
        listen(*loader);
        loader->load(request("https://example.org/"));
        // These are set rather than pushed, so they answer however many times a case reads them.
        Fake::setResult("vel_curl_get_code", c.code);
        Fake::setResult("vel_curl_get_error_message", "Could not resolve host");
        Fake::setResult("vel_curl_get_data", dynamicOf(bytesOf("body").get()));
        for (auto [state, loaded, total] : c.updates) {
            scriptUpdate(state, loaded, total);
            URLLoader::velPollData();
        }
        EXPECT_EQ(take(), c.events);
        EXPECT_FALSE(URLLoader::velLoadPending());
        EXPECT_EQ(loader->velHandle.isNull(), c.failed) << "a failure drops the transfer";
        EXPECT_EQ(Fake::callsOf("vel_curl_get_data").empty(), c.failed) << "a failure reads no body";

        // Not polled any more, and ready for a new load.
        size_t before = Fake::calls().size();
        // A finished or failed loader has left the active list, so a further poll records no new
        // call.
        URLLoader::velPollData();
        EXPECT_EQ(Fake::calls().size(), before);
        loader->load(request("https://example.org/again"));
        EXPECT_TRUE(loader->velHandle.isObject());
        EXPECT_EQ(URLLoader::activeLoaders.size(), 1u);
        // SetUp runs once for the whole loop, so each case empties the active list itself.
        URLLoader::activeLoaders.clear();
    }
}

TEST_F(URLLoaderTest, ATransferTheModuleCannotOpenFailsInsideLoad)
{
    auto loader = kiln::make<URLLoader>();
    listen(*loader);
    // A null handle from the module makes load dispatch the IO error synchronously, before it
    // returns.
    Fake::pushResult("vel_curl_create", nullptr);
    loader->load(request("http://unreachable.invalid/"));
    EXPECT_EQ(take(), Log {R"(loader ioError bubbles id 0 "Could not open URL")"});
    EXPECT_TRUE(loader->velHandle.isNull());
    EXPECT_FALSE(URLLoader::velLoadPending());
}

TEST_F(URLLoaderTest, NetworkBodyIsDeliveredInTheLoadersFormatAndVariablesStayUndecoded)
{
    auto body = bytesOf("a=1&b=2");
    struct Case {
        URLLoaderDataFormat format;
        bool bodyArrives;
        kiln::Dynamic expected;
    };
    // A network body comes back as the ByteArray itself for BINARY and as text for both TEXT and
    // VARIABLES; with no body, BINARY gives null and the two text formats give "".
    const Case cases[] = {
        {URLLoaderDataFormat::BINARY, true, dynamicOf(body.get())},
        {URLLoaderDataFormat::TEXT, true, "a=1&b=2"},
        {URLLoaderDataFormat::VARIABLES, true, "a=1&b=2"},
        {URLLoaderDataFormat::BINARY, false, nullptr},
        {URLLoaderDataFormat::TEXT, false, ""},
        {URLLoaderDataFormat::VARIABLES, false, ""},
    };
    for (const Case& c : cases) {
        // Labels the case by its format and whether a body arrives.
        SCOPED_TRACE(int(c.format) * 2 + c.bodyArrives);
        auto loader = kiln::make<URLLoader>();
        loader->dataFormat = c.format;
        loader->load(request("http://example.org/form"));
        // All cases share one ByteArray; an earlier case may have read it through, so it is
        // rewound before it is handed over again.
        body->position = 0;
        scriptUpdate(3, 7, 7);
        Fake::setResult("vel_curl_get_code", 200);
        // A default Dynamic is null, standing for a transfer that produced no body.
        Fake::pushResult("vel_curl_get_data", c.bodyArrives ? dynamicOf(body.get()) : kiln::Dynamic());
        URLLoader::velPollData();
        EXPECT_EQ(loader->data, c.expected);
    }
}

TEST_F(URLLoaderTest, LocalFileIsDeliveredInsideLoadInTheLoadersFormat)
{
    // Each format gets a fresh fake and fresh bytes, since reading as text moves the byte
    // position.
    for (URLLoaderDataFormat format : {URLLoaderDataFormat::TEXT, URLLoaderDataFormat::BINARY, URLLoaderDataFormat::VARIABLES}) {
        SCOPED_TRACE(int(format));
        Fake::reset();
        auto content = bytesOf("a=1&b=2;c");
        Fake::pushResult("vel_byte_array_read_file", dynamicOf(content.get()));
        auto loader = kiln::make<URLLoader>();
        loader->dataFormat = format;
        listen(*loader);
        loader->load(request("data/vars.txt"));
        // A local file is read and delivered during load itself, so its complete event is already
        // logged here.
        EXPECT_EQ(take(), Log {"loader complete"}) << "before load returns";
        EXPECT_EQ(Fake::calls(), Log {R"(vel_byte_array_read_file("data/vars.txt"))"});
        // The state ends at urlInit rather than urlComplete, and the loader never joins the polled
        // list.
        EXPECT_EQ(loader->state, URLLoader::urlInit) << "a local load leaves the state alone";
        EXPECT_FALSE(URLLoader::velLoadPending());
        switch (format) {
        case URLLoaderDataFormat::TEXT:
            EXPECT_EQ(loader->data, kiln::Dynamic("a=1&b=2;c"));
            break;
        case URLLoaderDataFormat::BINARY:
            EXPECT_EQ(loader->data.asObject(), content.get()) << "the bytes as read, not a copy";
            break;
        case URLLoaderDataFormat::VARIABLES: {
            auto* variables = loader->data.as<URLVariables>();
            ASSERT_NE(variables, nullptr);
            using Vars = std::vector<std::pair<std::string, std::string>>;
            // Decoding splits on both '&' and ';', and a name without '=' gets an empty value:
            // "a=1&b=2;c" yields a=1, b=2 and c="".
            EXPECT_EQ(variables->variables(), (Vars {{"a", "1"}, {"b", "2"}, {"c", ""}}));
            break;
        }
        }
    }
}

TEST_F(URLLoaderTest, LocalFileThatCannotBeReadOrConvertedFailsInsideLoad)
{
    // No result is scripted for the file read, so no bytes arrive and load reports the file it
    // could not open.
    auto loader = kiln::make<URLLoader>();
    listen(*loader);
    loader->load(request("data/missing.txt"));
    EXPECT_EQ(take(), Log {R"(loader ioError bubbles id 0 "Could not open file "data/missing.txt"")"});
    EXPECT_TRUE(loader->data.isNull());

    // Any error raised while turning the bytes into text is reported with its own text: here the
    // bytes handed over are positioned at their end, so reading them as text runs out of data.
    auto exhausted = bytesOf("abc");
    // Placing the position at the length leaves no bytes to read, so converting to text raises,
    // and that error's own text becomes the IO error.
    exhausted->position = exhausted->length;
    Fake::pushResult("vel_byte_array_read_file", dynamicOf(exhausted.get()));
    loader->load(request("data/odd.txt"));
    EXPECT_EQ(take(), Log {R"(loader ioError bubbles id 0 "End of file was encountered")"});
    EXPECT_TRUE(loader->data.isNull());
}

TEST_F(URLLoaderTest, OnlyLowerCaseHttpAndHttpsUrlsAreNetworkLoads)
{
    // Each pair is a URL and whether load should open a transfer rather than read a file; the
    // scheme must be lower case, and an empty URL is read as a file.
    const std::pair<const char*, bool> cases[] = {
        {"http://example.org/", true},   {"https://example.org/", true}, {"ftp://example.org/f", false},
        {"HTTP://example.org/", false},  {"Https://example.org/", false}, {"http:/x", false},
        {"https:/", true},               {"", false},                     {"index.html", false},
    };
    for (auto [url, network] : cases) {
        SCOPED_TRACE(url);
        Fake::reset();
        kiln::make<URLLoader>()->load(request(url));
        EXPECT_EQ(Fake::callsOf("vel_curl_create").size(), network ? 1u : 0u);
        EXPECT_EQ(Fake::callsOf("vel_byte_array_read_file"),
                  network ? Log {} : Log {"vel_byte_array_read_file(\"" + std::string(url) + "\")"});
        // The loader is dropped at once, but a network load stays in the active list until cleared
        // here.
        URLLoader::activeLoaders.clear();
    }
}

TEST_F(URLLoaderTest, ConstructingWithALocalRequestFinishesBeforeAnyListenerExists)
{
    Fake::pushResult("vel_byte_array_read_file", dynamicOf(bytesOf("hi").get()));
    // The constructor loads the request at once; being local, it completes before listen is
    // called, so "local" logs nothing.
    auto local = kiln::make<URLLoader>(request("notes.txt"));
    listen(*local, "local");
    EXPECT_EQ(local->data, kiln::Dynamic("hi"));

    // A network request only starts: its events come from later polls, where listeners hear them.
    auto remote = kiln::make<URLLoader>(request("http://example.org/"));
    listen(*remote, "remote");
    scriptUpdate(3, 1, 1);
    Fake::setResult("vel_curl_get_code", 200);
    // The remote loader was only started in its constructor; this poll produces all of its events.
    URLLoader::velPollData();
    EXPECT_EQ(take(), (Log {"remote open", "remote progress 1/1", "remote httpStatus 200", "remote complete"}));
}

TEST_F(URLLoaderTest, CloseDuringATransferChangesNothingAndCompleteStillArrives)
{
    auto loader = kiln::make<URLLoader>();
    listen(*loader);
    loader->load(request("http://example.org/"));
    Fake::setResult("vel_curl_get_code", 200);
    scriptUpdate(2, 5, 10);
    URLLoader::velPollData();
    size_t calls = Fake::calls().size();
    // close records no module call and leaves the loader in the polled list.
    loader->close();
    EXPECT_EQ(Fake::calls().size(), calls);
    EXPECT_TRUE(URLLoader::velLoadPending());
    scriptUpdate(3, 10, 10);
    URLLoader::velPollData();
    // Progress goes from 5/10 to 10/10 across the close, with no error event in between.
    EXPECT_EQ(take(), (Log {"loader open", "loader progress 5/10", "loader progress 10/10", "loader httpStatus 200",
                            "loader complete"}));
}

TEST_F(URLLoaderTest, SecondLoadReplacesTheTransferKeepsTheByteCountsAndSendsNoSecondOpen)
{
    auto loader = kiln::make<URLLoader>();
    listen(*loader);
    loader->load(request("http://example.org/first"));
    scriptUpdate(2, 50, 100);
    URLLoader::velPollData();
    EXPECT_EQ(take(), (Log {"loader open", "loader progress 50/100"}));

    int second = scriptTransfer();
    // The second load starts a new transfer and resets the state to urlInit but keeps the counts
    // from the first transfer, and the loader is not added to the active list twice.
    loader->load(request("http://example.org/second"));
    EXPECT_EQ(loader->state, URLLoader::urlInit);
    EXPECT_EQ(loader->bytesLoaded, 50);
    EXPECT_EQ(loader->bytesTotal, 100);
    EXPECT_EQ(URLLoader::activeLoaders.size(), 1u) << "one loader, polled once per poll";

    Fake::reset();
    scriptUpdate(2, 10, 100);
    URLLoader::velPollData();
    // Only progress is logged: open was already sent for this loader, and 10/100 differs from the
    // kept 50/100.
    EXPECT_EQ(take(), Log {"loader progress 10/100"});
    // The update goes to the new handle, carrying the kept counts and the reset state.
    EXPECT_EQ(Fake::callsOf("vel_curl_update_loader"), Log {updateCall(second, 1, 50, 100)});
}

TEST_F(URLLoaderTest, LoaderStartedFromAnotherLoadersCompleteListenerIsFirstUpdatedOnTheNextPoll)
{
    auto first = kiln::make<URLLoader>();
    auto second = kiln::make<URLLoader>();
    listen(*first, "first");
    listen(*second, "second");
    int secondHandle = 0;
    // Registered after listen, so this runs after the logging listener has recorded "first
    // complete".
    first->addEventListener(velum::events::Event::COMPLETE, kiln::Function::fromLambda([&](kiln::Args) {
        secondHandle = scriptTransfer();
        second->load(request("http://example.org/next"));
    }));
    first->load(request("http://example.org/first"));

    Fake::reset();
    Fake::setResult("vel_curl_get_code", 200);
    scriptUpdate(3, 4, 4);
    URLLoader::velPollData();
    EXPECT_EQ(take(), (Log {"first open", "first progress 4/4", "first httpStatus 200", "first complete"}));
    // A loader added to the active list during a poll is not updated in that same poll.
    EXPECT_EQ(Fake::callsOf("vel_curl_update_loader").size(), 1u) << "only the first loader this poll";
    ASSERT_EQ(URLLoader::activeLoaders.size(), 1u);
    EXPECT_EQ(URLLoader::activeLoaders[0], second);

    Fake::reset();
    Fake::setResult("vel_curl_get_code", 200);
    scriptUpdate(2, 0, -1);
    URLLoader::velPollData();
    // On the next poll the second loader sends its initial values to its own handle.
    EXPECT_EQ(Fake::callsOf("vel_curl_update_loader"), Log {updateCall(secondHandle, 1, 0, -1)});
}

TEST_F(URLLoaderTest, LoaderDroppedByItsCallerFinishesItsTransferAndIsThenReleased)
{
    // A weak reference lets the test see when the last strong owner lets go without keeping the
    // loader alive itself.
    kiln::Weak<URLLoader> watched;
    {
        auto loader = kiln::make<URLLoader>();
        listen(*loader);
        loader->load(request("http://example.org/"));
        // Leaving this block drops the test's own Ref; only the active list, the listeners'
        // captures and the fake's recorded arguments can still reach the loader.
        watched = loader;
    }
    Fake::setResult("vel_curl_get_code", 200);
    scriptUpdate(2, 1, 2);
    URLLoader::velPollData();
    // The fake holds the arguments of the calls it recorded; forgetting them leaves the active
    // list as the loader's only owner.
    Fake::reset();
    EXPECT_FALSE(watched.expired()) << "the active list keeps a running loader alive";
    Fake::setResult("vel_curl_get_code", 200);
    scriptUpdate(3, 2, 2);
    Fake::pushResult("vel_curl_get_data", dynamicOf(bytesOf("ok").get()));
    URLLoader::velPollData();
    EXPECT_EQ(take(), (Log {"loader open", "loader progress 1/2", "loader progress 2/2", "loader httpStatus 200",
                            "loader complete"}));
    // The final reset forgets the recorded arguments that still referred to the loader; after that
    // nothing holds it.
    Fake::reset();
    EXPECT_TRUE(watched.expired()) << "released once its transfer has ended";
}

TEST_F(URLLoaderTest, CompletionHookSeesTheBodyAndAFalseOrNullAnswerBecomesTheGenericIOError)
{
    // Only false and null turn completion into an IO error with id 0 and empty text; true and any
    // other answer let complete through.
    const std::pair<kiln::Dynamic, Log> cases[] = {
        {true, {"loader complete"}},
        {false, {R"(loader ioError bubbles id 0 "")"}},
        {nullptr, {R"(loader ioError bubbles id 0 "")"}},
        {"anything else", {"loader complete"}},
    };
    for (const auto& c : cases) {
        const kiln::Dynamic answer = c.first;
        SCOPED_TRACE(answer.toString());
        // A local load is used so that the hook runs inside load, where `seen` and the log can be
        // checked right after.
        Fake::pushResult("vel_byte_array_read_file", dynamicOf(bytesOf("body").get()));
        auto loader = kiln::make<URLLoader>();
        listen(*loader);
        kiln::Dynamic seen;
        loader->velOnComplete = kiln::Function::fromLambda([&seen, answer](kiln::Args a) {
            seen = a[0];
            // The same answer is returned on every call of the hook within this case.
            return answer;
        });
        loader->load(request("body.txt"));
        EXPECT_EQ(seen, kiln::Dynamic("body"));
        EXPECT_EQ(take(), c.second);
    }
}

TEST_F(URLLoaderTest, ListenerRaisingDuringAPollLeavesEveryUnfinishedTransferPolled)
{
    auto raising = kiln::make<URLLoader>();
    auto other = kiln::make<URLLoader>();
    listen(*other, "other");
    // This listener raises on the first progress event; velPollData does not catch it, so the
    // error leaves the poll.
    raising->addEventListener(velum::events::ProgressEvent::PROGRESS,
                              kiln::Function::fromLambda([](kiln::Args) { kiln::raise(std::string("listener failed")); }));
    raising->load(request("http://example.org/raising"));
    other->load(request("http://example.org/other"));

    scriptUpdate(2, 1, 10);
    EXPECT_EQ(raisedBy([] { URLLoader::velPollData(); }), "listener failed");
    // The raise ends the first poll before "other" logs anything, and both loaders are still
    // listed in load order.
    EXPECT_EQ(URLLoader::activeLoaders, (std::vector<kiln::Ref<URLLoader>> {raising, other}));

    Fake::reset();
    Fake::setResult("vel_curl_get_code", 200);
    // Pushed updates are consumed in active-list order: "raising" gets the same 1/10 again, so it
    // sends no progress and does not raise, and "other" gets 3/3 and finishes.
    scriptUpdate(2, 1, 10);
    scriptUpdate(3, 3, 3);
    URLLoader::velPollData();
    EXPECT_EQ(Fake::callsOf("vel_curl_update_loader").size(), 2u);
    EXPECT_EQ(take(), (Log {"other open", "other progress 3/3", "other httpStatus 200", "other complete"}));
}

TEST_F(URLLoaderTest, ErrorRaisedByACompleteListenerOfALocalLoadReachesTheCallerNotTheListeners)
{
    Fake::pushResult("vel_byte_array_read_file", dynamicOf(bytesOf("x").get()));
    auto loader = kiln::make<URLLoader>();
    listen(*loader);
    loader->addEventListener(velum::events::Event::COMPLETE,
                             kiln::Function::fromLambda([](kiln::Args) { kiln::raise(std::string("listener failed")); }));
    // The listener's error leaves load through its caller instead of being turned into an IO error
    // event.
    EXPECT_EQ(raisedBy([&] { loader->load(request("x.txt")); }), "listener failed");
    EXPECT_EQ(take(), Log {"loader complete"}) << "no IO error for a file that was read";
}

TEST_F(URLLoaderTest, RequestsThatCannotBeLoadedRaiseInsideLoadWithoutEvents)
{
    auto loader = kiln::make<URLLoader>();
    listen(*loader);
    auto numeric = request("http://example.org/");
    // A number as request data cannot be encoded, so load raises before anything is sent.
    numeric->data = 42;
    EXPECT_EQ(raisedBy([&] { loader->load(numeric); }), "Unknown data type");

    // Both a null request and a request built without a URL must raise an ArgumentError.
    for (const kiln::Ref<URLRequest>& bad : {kiln::Ref<URLRequest>(), kiln::make<URLRequest>()}) {
        try {
            loader->load(bad);
            ADD_FAILURE() << "load raised nothing";
        } catch (const kiln::Exception& e) {
            EXPECT_NE(e.payload().as<velum::errors::ArgumentError>(), nullptr) << e.text();
        }
    }
    // None of the rejected loads dispatched an event or called the module, and nothing was left
    // pending.
    EXPECT_EQ(take(), Log {});
    EXPECT_EQ(Fake::calls(), Log {});
    EXPECT_FALSE(URLLoader::velLoadPending());
}

TEST_F(URLLoaderTest, CookiesAndInitialisationGoStraightToTheModule)
{
    auto loader = kiln::make<URLLoader>();
    int h = scriptTransfer();
    loader->load(request("http://example.org/"));
    auto cookies = kiln::make<kiln::Array>(std::vector<kiln::Dynamic> {"a=1", "b=2"});
    Fake::pushResult("vel_curl_get_cookies", dynamicOf(cookies.get()));
    // The first call gets the pushed array; the second finds nothing queued and gets null.
    EXPECT_EQ(loader->getCookies(), cookies);
    EXPECT_EQ(loader->getCookies(), nullptr) << "the module had nothing";
    // initialize passes the certificate bundle path straight to the module.
    URLLoader::initialize("ca-bundle.crt");
    EXPECT_EQ(Fake::callsOf("vel_curl_get_cookies"), Log(2, "vel_curl_get_cookies(" + handle(h) + ")"));
    EXPECT_EQ(Fake::callsOf("vel_curl_initialize"), Log {R"(vel_curl_initialize("ca-bundle.crt"))"});
}

TEST_F(URLLoaderTest, ModuleReadsAndWritesTheStateAndByteCountsByName)
{
    auto loader = kiln::make<URLLoader>();
    // These three names are the fields the module reads and writes through scriptUpdate.
    EXPECT_EQ(loader->fieldNames(), (std::vector<std::string> {"state", "bytesLoaded", "bytesTotal"}));
    loader->setField("state", 2);
    // 7.9 is stored as 7, as the read below shows.
    loader->setField("bytesLoaded", 7.9);
    loader->setField("bytesTotal", 12);
    // An unknown name is ignored, and reading a name outside the three, such as "data", gives
    // null.
    loader->setField("unknown", 1);
    EXPECT_EQ(loader->state, 2);
    EXPECT_EQ(loader->getField("bytesLoaded"), kiln::Dynamic(7));
    EXPECT_EQ(loader->getField("bytesTotal"), kiln::Dynamic(12));
    EXPECT_TRUE(loader->getField("data").isNull());
}

} // namespace
