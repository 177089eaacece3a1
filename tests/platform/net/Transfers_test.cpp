// The transfer layer on its own, as a main loop uses it: waiting on libcurl's sockets (and one
// extra descriptor) instead of polling, being woken from another thread, knowing whether any
// transfer is still running, and writing bodies into the caller's storage.
#include "module/net/Transfers.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velum::platform::net;
using Clock = std::chrono::steady_clock;

// Only a hang breaks this bound.
constexpr auto kHangBound = std::chrono::seconds(30);

TEST(TransferWait, ReturnsOneWhenTheExtraDescriptorIsReadable)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    auto begun = Clock::now();
    EXPECT_EQ(waitTransfers(fds[0], 60000), 1);
    EXPECT_LT(Clock::now() - begun, kHangBound);
    close(fds[0]);
    close(fds[1]);
}

TEST(TransferWait, ReturnsZeroAtTheTimeoutWhenNothingHappens)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(waitTransfers(fds[0], 20), 0);
    EXPECT_EQ(waitTransfers(-1, 20), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST(TransferWait, WakeFromAnotherThreadEndsTheWait)
{
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        wakeTransfers();
    });
    auto begun = Clock::now();
    EXPECT_EQ(waitTransfers(-1, 600000), 0);
    EXPECT_LT(Clock::now() - begun, kHangBound) << "the wake-up was lost";
    waker.join();
}

TEST(TransferWait, ATransferDrivenOnlyByWaitsCompletes)
{
    velum::test::ServerProcess server;
    ASSERT_TRUE(server.start({})) << server.error();
    EXPECT_FALSE(transfersActive());

    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/chunked";
    std::shared_ptr<Transfer> t = startTransfer(r);
    ASSERT_TRUE(t);
    EXPECT_TRUE(transfersActive());
    auto begun = Clock::now();
    while (t->state() == Transfer::State::Loading && Clock::now() - begun < kHangBound) {
        // Waits far longer than the whole transfer: only libcurl's sockets and timers end them.
        auto waitBegun = Clock::now();
        ASSERT_GE(waitTransfers(-1, 120000), 0);
        ASSERT_LT(Clock::now() - waitBegun, kHangBound) << "the wait did not end when data arrived";
        // The call that finishes the transfer says so (the main loop then polls the stage at
        // once); the calls before it answer 0.
        int ended = processTransfers();
        EXPECT_EQ(ended, t->state() == Transfer::State::Loading ? 0 : 1);
    }
    ASSERT_EQ(t->state(), Transfer::State::Complete) << t->errorMessage();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->bodyData()), t->bodySize()), "chunk 0\nchunk 1\nchunk 2\nchunk 3\nchunk 4\n");
    EXPECT_FALSE(transfersActive());
    EXPECT_EQ(processTransfers(), 0) << "an ended transfer was counted twice";
}

TEST(TransferWait, DroppingARunningTransferCancelsIt)
{
    velum::test::ServerProcess server;
    ASSERT_TRUE(server.start({})) << server.error();
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/stall";
    std::shared_ptr<Transfer> t = startTransfer(r);
    ASSERT_TRUE(t);
    processTransfers();
    EXPECT_TRUE(transfersActive());
    t.reset();
    EXPECT_FALSE(transfersActive());
}

// Storage that records what the transfer asked of it.
class RecordingStorage : public BodyStorage {
public:
    explicit RecordingStorage(bool grant) : m_grant(grant) { }
    uint8_t* allocate(size_t size) override
    {
        asked.push_back(size);
        if (!m_grant)
            return nullptr;
        bytes.assign(size, 0);
        return bytes.data();
    }
    void release() override { ++released; }

    std::vector<size_t> asked;
    int released = 0;
    std::vector<uint8_t> bytes;

private:
    bool m_grant;
};

std::string bodyOf(const Transfer& t) { return std::string(reinterpret_cast<const char*>(t.bodyData()), t.bodySize()); }

std::shared_ptr<Transfer> fetch(const velum::test::ServerProcess& server, const std::string& path,
    std::shared_ptr<BodyStorage> storage)
{
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(server.port()) + path;
    std::shared_ptr<Transfer> t = startTransfer(r, std::move(storage));
    auto begun = Clock::now();
    while (t && t->state() == Transfer::State::Loading && Clock::now() - begun < kHangBound) {
        waitTransfers(-1, 1000);
        processTransfers();
    }
    return t;
}

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(i % 251);
    return s;
}

TEST(TransferStorage, ABodyOfAnnouncedSizeIsWrittenOnceIntoTheStorage)
{
    velum::test::ServerProcess server;
    ASSERT_TRUE(server.start({})) << server.error();
    auto storage = std::make_shared<RecordingStorage>(true);
    std::shared_ptr<Transfer> t = fetch(server, "/bytes/300000", storage);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->state(), Transfer::State::Complete) << t->errorMessage();
    EXPECT_EQ(storage->asked, std::vector<size_t>{300000});
    EXPECT_TRUE(t->bodyInStorage());
    EXPECT_EQ(t->bodyData(), storage->bytes.data());
    EXPECT_EQ(bodyOf(*t), pattern(300000));
}

// Where the storage cannot serve, the transfer keeps the body itself: a body of unknown size
// never asks; a refused request, or a decoded body longer than its announced (compressed) size,
// goes on in the transfer's buffer with every byte.
TEST(TransferStorage, BodiesTheStorageCannotHoldStayInTheTransfer)
{
    velum::test::ServerProcess server;
    ASSERT_TRUE(server.start({})) << server.error();
    struct Case {
        const char* path;
        bool grant;
        size_t asks;
        int releases;
        std::string body;
    } cases[] = {
        {"/chunked", true, 0, 0, "chunk 0\nchunk 1\nchunk 2\nchunk 3\nchunk 4\n"},
        {"/bytes/70000", false, 1, 0, pattern(70000)},
        {"/gzip", true, 1, 1, [] { std::string s; for (int i = 0; i < 100; ++i) s += "decoded text "; return s; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto storage = std::make_shared<RecordingStorage>(c.grant);
        std::shared_ptr<Transfer> t = fetch(server, c.path, storage);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->state(), Transfer::State::Complete) << t->errorMessage();
        EXPECT_EQ(storage->asked.size(), c.asks);
        EXPECT_EQ(storage->released, c.releases);
        EXPECT_FALSE(t->bodyInStorage());
        EXPECT_EQ(bodyOf(*t), c.body);
    }
}

} // namespace
