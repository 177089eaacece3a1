// The real main loop, headless: a stage handler that asks for a delay gets its poll record once
// the delay has passed (never before), and a loop waiting on a long delay sleeps. The bounds on
// lateness and CPU are ones only a hanging or spinning loop breaks; the figures themselves are
// measured by bench/mainloop_bench.cpp. The main window is once per process, so each loop runs
// in a child; the child reports through a pipe and the parent judges. The handler here is a bare
// function on the module's own primitives, so only the module's loop is exercised.
#include "velum/native/Loader.h"
#include "kiln/Exception.h"
#include "kiln/Values.h"
#include "tests/platform/module/LoopChild.h"
#include "tests/platform/module/ModuleFixture.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using velum::Loader;
using namespace velum::test::loop;

class MainLoop : public RealModule { };


// How late a poll may be and still count as "come": far beyond any scheduling delay, so that
// only a loop that hangs fails. How punctual the polls are is measured by the main-loop bench.
constexpr double kHangBound = 5.0;

// Runs a loop whose stage asks for `delay` at every poll, and checks that none of `polls` polls
// came before `dueAfter` seconds after it was asked for, nor later than the hang bound.
void expectPollsNeverEarly(int polls, double delay, double dueAfter)
{
    int in = -1;
    pid_t child = spawnPollReporter(polls, delay, dueAfter, &in);
    ASSERT_GT(child, 0) << "could not start the child";
    // Start-up (SDL, the window) and every poll, each allowed the hang bound.
    std::string text = readFor(in, SIZE_MAX, kHangBound * (polls + 1));
    close(in);
    const int status = reap(child, kHangBound);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (WIFSIGNALED(status)
            ? "the loop did not finish its polls; lateness of those that came, in seconds:"
            : "child exit status " + std::to_string(WEXITSTATUS(status)))
                                                               << "\n"
                                                               << text;
    std::vector<double> late;
    std::istringstream lines(text);
    for (double v; lines >> v;)
        late.push_back(v);
    ASSERT_EQ(late.size(), size_t(polls)) << "the loop stopped polling:\n" << text;
    for (size_t i = 0; i < late.size(); ++i) {
        // Never early: the module may not call before the time it was asked for.
        EXPECT_GE(late[i], 0.0) << "poll " << i + 1 << " came " << -late[i] * 1000 << " ms early:\n" << text;
        EXPECT_LE(late[i], kHangBound) << "poll " << i + 1 << " came " << late[i] << " s late:\n" << text;
    }
}

TEST_F(MainLoop, PollRecordsComeNeverBeforeTheRequestedDelay) { expectPollsNeverEarly(20, 0.010, 0.010); }

TEST_F(MainLoop, WaitingOnALongDelayNeitherPollsNorSpins)
{
    int in = -1;
    pid_t child = spawnLongWaiter(&in);
    ASSERT_GT(child, 0) << "could not start the child";
    std::string said = readFor(in, 5, kHangBound);
    if (said != "poll\n") {
        close(in);
        reap(child, 0);
        FAIL() << "the child never polled within " << kHangBound << " s";
    }

    // Measured from the first poll on, so start-up (SDL, the window) does not count.
    const double cpu0 = cpuSeconds(child), t0 = monotonic();
    const std::string more = readFor(in, 5, 2.0);
    const double cpu1 = cpuSeconds(child), t1 = monotonic();
    close(in);
    reap(child, 0);
    EXPECT_EQ(more, "") << "a poll came long before its delay";
    ASSERT_GE(cpu0, 0) << "no /proc/" << child << "/stat";
    ASSERT_GE(cpu1, 0) << "the child ended while waiting";
    // A loop that spins takes all the CPU it is given, one that sleeps next to none: a quarter
    // of the time waited lies between them whatever else runs beside. The waiting loop's actual
    // share is measured by the main-loop bench.
    const double share = (cpu1 - cpu0) / (t1 - t0);
    EXPECT_LT(share, 0.25) << "the waiting loop spins: " << share * 100 << " % CPU (" << (cpu1 - cpu0) * 1000
                           << " ms in " << (t1 - t0) << " s)";
}

// The stage asks to be woken 5 ms before a frame is due, and answers a negative delay while the
// frame is within those 5 ms. Such an answer is served when the frame falls due, not at once:
// taken as "at once" it made the loop poll again and again for the last 5 ms of every frame.
// Here -2 ms: the frame falls due 3 ms later.
TEST_F(MainLoop, ANegativeDelayIsServedWhenTheFrameFallsDue) { expectPollsNeverEarly(10, -0.002, 0.003); }

TEST_F(MainLoop, WithoutACallbackNoWindowIsOpened)
{
    for (Dynamic callback : {Dynamic(), Dynamic(std::string("text"))}) {
        int in = -1;
        pid_t child = spawn(
            [&](int out) {
                setenv("VELUM_HEADLESS", "1", 1);
                try {
                    Dynamic frame = Loader::load("vel_create_main_frame", -1)(callback, 64, 48, 0, "no callback", Dynamic());
                    writeText(out, frame.isNull() ? "null" : "a frame");
                } catch (const kiln::Exception& e) {
                    writeText(out, "raised " + e.text());
                }
            },
            &in);
        ASSERT_GT(child, 0);
        std::string said = readFor(in, 64, kHangBound);
        close(in);
        reap(child, kHangBound);
        EXPECT_EQ(said, "null");
    }
}

// A transfer moves while the stage sleeps: the loop waits on libcurl's sockets and moves the data
// as it arrives, so a download is not paced by the stage's polls. The stage here polls once,
// starts a one-second chunked download, and asks to be woken 3 s later; by then the loop alone
// must have brought the whole body in (the module is never asked to process in between).
TEST_F(MainLoop, ATransferMovesWhileTheStageSleeps)
{
    velum::test::ServerProcess server;
    ASSERT_TRUE(server.start({})) << server.error();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/chunked";
    int in = -1;
    pid_t child = spawn(
        [&](int out) {
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            Dynamic transfer;
            auto loader = kiln::make<kiln::AnonObject>();
            runLoop([&](int type, const Dynamic& stage) {
                if (type != kPoll)
                    return;
                if (transfer.isNull()) {
                    auto request = kiln::make<kiln::AnonObject>();
                    request->setField("url", url);
                    request->setField("method", "GET");
                    request->setField("requestHeaders", Dynamic(kiln::make<kiln::Array>()));
                    transfer = Loader::load("vel_curl_create", 1)(Dynamic(request));
                    if (transfer.isNull()) {
                        writeText(out, "no transfer");
                        Loader::load("vel_close", 0)();
                        return;
                    }
                    setNextWake(stage, 3.0);
                    return;
                }
                Loader::load("vel_curl_update_loader", 2)(transfer, Dynamic(loader));
                writeText(out, "state " + std::to_string(loader->getField("state").toInt()) + ", "
                        + std::to_string(loader->getField("bytesLoaded").toInt()) + " bytes");
                Loader::load("vel_close", 0)();
            });
        },
        &in);
    ASSERT_GT(child, 0);
    std::string said = readFor(in, 64, kHangBound * 2);
    close(in);
    reap(child, kHangBound);
    // Five chunks of "chunk i\n": 40 bytes, and the transfer complete (state 3).
    EXPECT_EQ(said, "state 3, 40 bytes");
}

} // namespace
