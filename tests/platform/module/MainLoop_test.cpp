// The real main loop, headless: a stage handler that asks for a delay gets its poll record once
// the delay has passed (never before), and a loop waiting on a long delay sleeps. The bounds on
// lateness and CPU are ones only a hanging or spinning loop breaks; the figures themselves are
// measured by bench/mainloop_bench.cpp. The main window is once per process, so each loop runs
// in a child; the child reports through a pipe and the parent judges. The handler here is a bare
// function on the module's own primitives, so only the module's loop is exercised.
#include "native/Loader.h"
#include "runtime/Exception.h"
#include "runtime/Values.h"
#include "tests/platform/net/TestServer.h"
#include "tests/platform/module/ModuleFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using velum::Loader;

class MainLoop : public RealModule { };

constexpr int kPoll = 9;

// Opens the main window headless in this (child) process and gives its stage `onEvent` as the
// stage handler, called with the record's type and the stage handle. Returns when the loop ends.
void runLoop(const std::function<void(int type, const Dynamic& stage)>& onEvent)
{
    setenv("VELUM_HEADLESS", "1", 1);
    unsetenv("VELUM_SNAPSHOT");
    unsetenv("VELUM_EXIT_AFTER");
    auto created = kiln::Function::fromLambda([&](kiln::Args a) {
        Dynamic stage = Loader::load("vel_get_frame_stage", 1)(a[0]);
        auto handler = kiln::Function::fromLambda([&, stage](kiln::Args r) {
            kiln::Object* record = r.empty() ? nullptr : r[0].asObject();
            onEvent(record ? record->getField("type").toInt() : -1, stage);
        });
        Loader::load("vel_set_stage_handler", 4)(stage, handler, 64, 48);
    });
    Loader::load("vel_create_main_frame", -1)(created, 64, 48, 0, "main loop test", Dynamic());
}

// Runs `body` in a child that writes to the pipe whose reading end goes to `in`; the child ends
// with the parent at the latest.
pid_t spawn(const std::function<void(int out)>& body, int* in)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        body(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    *in = fds[0];
    return child;
}

double monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Up to `count` bytes from `fd` (or what comes before it closes), waiting at most `seconds`.
std::string readFor(int fd, size_t count, double seconds)
{
    std::string text;
    const double end = monotonic() + seconds;
    while (text.size() < count) {
        pollfd p {fd, POLLIN, 0};
        int left = int((end - monotonic()) * 1000);
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        char buf[64];
        ssize_t n = read(fd, buf, std::min(sizeof buf, count - text.size()));
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    return text;
}

// The child's wait status once it has ended; one that has not ended within `seconds` is killed.
int reap(pid_t child, double seconds)
{
    int status = 0;
    const double end = monotonic() + seconds;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (monotonic() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    return status;
}

void writeText(int fd, const std::string& s)
{
    if (write(fd, s.data(), s.size()) != ssize_t(s.size()))
        _exit(4);
}

// User plus system CPU seconds a process has used so far, from /proc/<pid>/stat; -1 if unreadable.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    // After the command name: state (field 3) ... utime (14), stime (15).
    std::istringstream fields(stat.substr(end + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// How late a poll may be and still count as "come": far beyond any scheduling delay, so that
// only a loop that hangs fails. How punctual the polls are is measured by the main-loop bench.
constexpr double kHangBound = 5.0;

TEST_F(MainLoop, PollRecordsComeNeverBeforeTheRequestedDelay)
{
    constexpr int kPolls = 20;
    constexpr double kDelay = 0.010;
    int in = -1;
    pid_t child = spawn(
        [&](int out) {
            auto stamp = Loader::load("vel_time_stamp", 0);
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            int polls = 0;
            double requestedAt = -1;
            runLoop([&](int type, const Dynamic& stage) {
                if (type != kPoll)
                    return;
                double now = stamp().toDouble();
                // How late this poll is against the delay asked for at the previous one, in
                // seconds, on the module's clock; written at once, so that a loop that stalls
                // still shows how far it got. The first poll comes unasked.
                if (requestedAt >= 0) {
                    char line[64];
                    std::snprintf(line, sizeof line, "%.9f\n", now - requestedAt - kDelay);
                    writeText(out, line);
                }
                if (++polls > kPolls) {
                    Loader::load("vel_close", 0)();
                    return;
                }
                requestedAt = stamp().toDouble();
                setNextWake(stage, kDelay);
            });
        },
        &in);
    ASSERT_GT(child, 0) << "could not start the child";
    // Start-up (SDL, the window) and every poll, each allowed the hang bound.
    std::string text = readFor(in, SIZE_MAX, kHangBound * (kPolls + 1));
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
    ASSERT_EQ(late.size(), size_t(kPolls)) << "the loop stopped polling:\n" << text;
    for (size_t i = 0; i < late.size(); ++i) {
        // Never early: the module may not call before the delay has passed.
        EXPECT_GE(late[i], 0.0) << "poll " << i + 1 << " came " << -late[i] * 1000 << " ms before its delay:\n" << text;
        EXPECT_LE(late[i], kHangBound) << "poll " << i + 1 << " came " << late[i] << " s after its delay:\n" << text;
    }
}

TEST_F(MainLoop, WaitingOnALongDelayNeitherPollsNorSpins)
{
    int in = -1;
    pid_t child = spawn(
        [&](int out) {
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            runLoop([&](int type, const Dynamic& stage) {
                if (type != kPoll)
                    return;
                // The delay of an inactive stage with nothing to do. Each poll says so: only
                // the first, unasked one may come.
                setNextWake(stage, 315000.0);
                writeText(out, "poll\n");
            });
        },
        &in);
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
TEST_F(MainLoop, ANegativeDelayIsServedWhenTheFrameFallsDue)
{
    constexpr int kPolls = 10;
    constexpr double kDelay = -0.002; // the frame falls due 3 ms later
    constexpr double kDue = 0.003;
    int in = -1;
    pid_t child = spawn(
        [&](int out) {
            auto stamp = Loader::load("vel_time_stamp", 0);
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            int polls = 0;
            double requestedAt = -1;
            runLoop([&](int type, const Dynamic& stage) {
                if (type != kPoll)
                    return;
                double now = stamp().toDouble();
                if (requestedAt >= 0) {
                    char line[64];
                    std::snprintf(line, sizeof line, "%.9f\n", now - requestedAt - kDue);
                    writeText(out, line);
                }
                if (++polls > kPolls) {
                    Loader::load("vel_close", 0)();
                    return;
                }
                requestedAt = stamp().toDouble();
                setNextWake(stage, kDelay);
            });
        },
        &in);
    ASSERT_GT(child, 0) << "could not start the child";
    std::string text = readFor(in, SIZE_MAX, kHangBound * (kPolls + 1));
    close(in);
    const int status = reap(child, kHangBound);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    std::vector<double> late;
    std::istringstream lines(text);
    for (double v; lines >> v;)
        late.push_back(v);
    ASSERT_EQ(late.size(), size_t(kPolls)) << text;
    for (size_t i = 0; i < late.size(); ++i) {
        EXPECT_GE(late[i], 0.0) << "poll " << i + 1 << " came " << -late[i] * 1000 << " ms before the frame was due:\n"
                                << text;
        EXPECT_LE(late[i], kHangBound) << text;
    }
}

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
