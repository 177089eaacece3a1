// The real main loop, headless: a stage handler that asks for a delay gets its poll record when
// the delay has passed, and a loop waiting on a long delay sleeps. The main window is once per
// process, so each loop runs in a child; the child reports through a pipe and the parent judges.
// The handler here is a bare function on the module's own primitives, so only the module's loop
// is measured.
#include "native/Loader.h"
#include "tests/platform/module/ModuleFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
    if (!getenv("DEBUG_X11")) setenv("VELUM_HEADLESS", "1", 1);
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

// Runs `body` in a child whose standard output is the returned pipe end; the child ends with the
// parent.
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
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    *in = fds[0];
    return child;
}

std::string readAll(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fd);
    return text;
}

void writeText(int fd, const std::string& s)
{
    if (write(fd, s.data(), s.size()) != ssize_t(s.size()))
        _exit(4);
}

double monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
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

TEST_F(MainLoop, PollRecordsArriveWithinTwoMillisecondsOfTheRequestedDelay)
{
    constexpr int kPolls = 40;
    constexpr double kDelay = 0.010;
    int in = -1;
    pid_t child = spawn(
        [&](int out) {
            auto stamp = Loader::load("vel_time_stamp", 0);
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            int polls = 0;
            double requestedAt = -1;
            std::string report;
            runLoop([&](int type, const Dynamic& stage) {
                if (type != kPoll)
                    return;
                double now = stamp().toDouble();
                // How late this poll is against the delay asked for at the previous one, in
                // seconds, on the module's clock. The first poll comes unasked.
                if (requestedAt >= 0) {
                    char line[64];
                    std::snprintf(line, sizeof line, "%.9f\n", now - requestedAt - kDelay);
                    report += line;
                }
                if (++polls > kPolls) {
                    Loader::load("vel_close", 0)();
                    return;
                }
                requestedAt = stamp().toDouble();
                setNextWake(stage, kDelay);
            });
            writeText(out, report);
        },
        &in);
    ASSERT_GT(child, 0) << "could not start the child";
    std::string text = readAll(in);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status << "\n" << text;

    std::vector<double> late;
    std::istringstream lines(text);
    for (double v; lines >> v;)
        late.push_back(v);
    ASSERT_EQ(late.size(), size_t(kPolls)) << "the loop stopped polling:\n" << text;
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    fprintf(stderr, "DEBUG min %.6f median %.6f max %.6f\n", sorted.front(), median, sorted.back());
    // Never early: the module may not call before the delay has passed.
    EXPECT_GE(sorted.front(), 0.0) << "a poll came " << -sorted.front() * 1000 << " ms before its delay:\n" << text;
    // Typically within 2 ms; a single late poll on a busy machine is the scheduler's, not the loop's.
    EXPECT_LE(median, 0.002) << "polls come " << median * 1000 << " ms after the requested delay (median):\n" << text;
    const auto within = std::count_if(late.begin(), late.end(), [](double v) { return v <= 0.002; });
    EXPECT_GE(within, kPolls * 9 / 10) << "only " << within << " of " << kPolls << " polls within 2 ms:\n" << text;
}

TEST_F(MainLoop, WaitingOnALongDelayUsesUnderOnePercentCpu)
{
    int in = -1;
    pid_t child = spawn(
        [&](int out) {
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            bool told = false;
            runLoop([&](int type, const Dynamic& stage) {
                // The delay of an inactive stage with nothing to do.
                setNextWake(stage, 315000.0);
                if (type == kPoll && !told) {
                    told = true;
                    writeText(out, "waiting\n");
                }
            });
        },
        &in);
    ASSERT_GT(child, 0) << "could not start the child";
    char buf[16] = {};
    ssize_t n = read(in, buf, 8);
    ASSERT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "waiting\n") << "the child never polled";

    // Measured from the first poll on, so start-up (SDL, window) does not count.
    const double cpu0 = cpuSeconds(child), t0 = monotonic();
    sleep(5);
    const double cpu1 = cpuSeconds(child), t1 = monotonic();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(in);
    ASSERT_GE(cpu0, 0) << "no /proc/" << child << "/stat";
    ASSERT_GE(cpu1, 0) << "the child ended while waiting";
    const double share = (cpu1 - cpu0) / (t1 - t0);
    fprintf(stderr, "DEBUG cpu %.4f s share %.5f\n", cpu1 - cpu0, share);
    EXPECT_LT(share, 0.01) << "the waiting loop used " << share * 100 << " % CPU (" << (cpu1 - cpu0) * 1000 << " ms in "
                           << (t1 - t0) << " s)";
}

} // namespace
