// The transfer layer on its own, as a main loop uses it: waiting on libcurl's sockets (and one
// extra descriptor) instead of polling, being woken from another thread, and knowing whether any
// transfer is still running.
#include "platform/net/Transfers.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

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
        processTransfers();
    }
    ASSERT_EQ(t->state(), Transfer::State::Complete) << t->errorMessage();
    EXPECT_EQ(std::string(t->body().begin(), t->body().end()), "chunk 0\nchunk 1\nchunk 2\nchunk 3\nchunk 4\n");
    EXPECT_FALSE(transfersActive());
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

} // namespace
