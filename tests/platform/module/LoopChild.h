// Helpers for running the module's real main loop in a child process: the main window can be
// opened once per process, so each loop runs in a child that reports through a pipe, and the
// parent reads what it says, bounded in time, and reaps it. Shared by the main-loop tests and
// the main-loop benchmark.
#pragma once

#include "velum/native/Loader.h"
#include "kiln/Dynamic.h"
#include "kiln/Function.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace velum::test::loop {

using kiln::Dynamic;
using velum::Loader;

inline constexpr int kPoll = 9;

// Opens the main window headless in this (child) process and gives its stage `onEvent` as the
// stage handler, called with the record's type and the stage handle. Returns when the loop ends.
inline void runLoop(const std::function<void(int type, const Dynamic& stage)>& onEvent)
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
inline pid_t spawn(const std::function<void(int out)>& body, int* in)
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

inline double monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Up to `count` bytes from `fd` (or what comes before it closes), waiting at most `seconds`.
inline std::string readFor(int fd, size_t count, double seconds)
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
inline int reap(pid_t child, double seconds)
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

inline void writeText(int fd, const std::string& s)
{
    if (write(fd, s.data(), s.size()) != ssize_t(s.size()))
        _exit(4);
}

// User plus system CPU seconds a process has used so far, from /proc/<pid>/stat; -1 if unreadable.
inline double cpuSeconds(pid_t pid)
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

// Starts a child whose stage asks for `delay` at every poll and writes, for `polls` polls, how
// late each came against `dueAfter` seconds after it was asked for: one line each, in seconds
// on the module's clock, written at once so that a loop that stalls still shows how far it got.
// The first poll comes unasked and is not counted. The pipe's reading end goes to `in`.
inline pid_t spawnPollReporter(int polls, double delay, double dueAfter, int* in)
{
    return spawn(
        [=](int out) {
            auto stamp = Loader::load("vel_time_stamp", 0);
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            int seen = 0;
            double requestedAt = -1;
            runLoop([&](int type, const Dynamic& stage) {
                if (type != kPoll)
                    return;
                double now = stamp().toDouble();
                if (requestedAt >= 0) {
                    char line[64];
                    std::snprintf(line, sizeof line, "%.9f\n", now - requestedAt - dueAfter);
                    writeText(out, line);
                }
                if (++seen > polls) {
                    Loader::load("vel_close", 0)();
                    return;
                }
                requestedAt = stamp().toDouble();
                setNextWake(stage, delay);
            });
        },
        in);
}

// Starts a child whose stage asks at every poll for the delay of an inactive stage with nothing
// to do (315000 s) and writes "poll\n" for each poll: only the first, unasked one may come.
inline pid_t spawnLongWaiter(int* in)
{
    return spawn(
        [](int out) {
            auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
            runLoop([&](int type, const Dynamic& stage) {
                if (type != kPoll)
                    return;
                setNextWake(stage, 315000.0);
                writeText(out, "poll\n");
            });
        },
        in);
}

} // namespace velum::test::loop
