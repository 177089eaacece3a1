// The real main loop, headless: how punctual its poll records are, and what a loop waiting on a
// long delay costs. Counters: lateness of polls after their requested delay (median, nine in ten,
// worst, in ms; "early" counts polls that came before their delay, which must stay 0), and the
// CPU share of the waiting loop in percent of one core (budget: under 1 %). The main window is
// once per process, so each loop runs in a child that reports through a pipe.
#include "bench/BenchSupport.h"
#include "native/Loader.h"
#include "runtime/Values.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using velum::Loader;

constexpr int kPoll = 9;

// Opens the main window headless in this (child) process with `onEvent` as the stage handler,
// called with the record's type and the stage handle. Returns when the loop ends.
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
    Loader::load("vel_create_main_frame", -1)(created, 64, 48, 0, "main loop bench", Dynamic());
}

// A child running `body`, which writes to the pipe whose reading end goes to `*in`.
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
        char buf[256];
        ssize_t n = read(fd, buf, std::min(sizeof buf, count - text.size()));
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    return text;
}

void writeText(int fd, const std::string& s)
{
    if (write(fd, s.data(), s.size()) != ssize_t(s.size()))
        _exit(4);
}

void stop(pid_t child)
{
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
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

// The value below which a share `q` of the sorted values lie.
double quantile(const std::vector<double>& sorted, double q) { return sorted[size_t(q * double(sorted.size() - 1))]; }

// Polls at a delay of state.range(0) ms, each asked for at the previous one; the lateness of each
// against its delay, on the module's clock.
void BM_PollLateness(benchmark::State& state)
{
    velum::bench::startFrameworkOnce();
    const int polls = 100;
    const double delay = double(state.range(0)) / 1000.0;
    std::vector<double> late;
    for (auto _ : state) {
        int in = -1;
        pid_t child = spawn(
            [&](int out) {
                auto stamp = Loader::load("vel_time_stamp", 0);
                auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
                int seen = 0;
                double requestedAt = -1;
                runLoop([&](int type, const Dynamic& stage) {
                    if (type != kPoll)
                        return;
                    double now = stamp().toDouble();
                    // The first poll comes unasked.
                    if (requestedAt >= 0) {
                        char line[64];
                        std::snprintf(line, sizeof line, "%.9f\n", now - requestedAt - delay);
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
            &in);
        if (child <= 0) {
            state.SkipWithError("could not start the child");
            return;
        }
        std::string text = readFor(in, SIZE_MAX, 60.0);
        close(in);
        stop(child);
        std::istringstream lines(text);
        for (double v; lines >> v;)
            late.push_back(v);
    }
    if (late.size() < size_t(polls)) {
        state.SkipWithError("the loop stopped polling");
        return;
    }
    std::sort(late.begin(), late.end());
    state.counters["late_median_ms"] = quantile(late, 0.5) * 1000;
    state.counters["late_p90_ms"] = quantile(late, 0.9) * 1000;
    state.counters["late_max_ms"] = late.back() * 1000;
    state.counters["early"] = double(std::count_if(late.begin(), late.end(), [](double v) { return v < 0; }));
}
BENCHMARK(BM_PollLateness)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

// A loop told to wait 315000 s (an inactive stage with nothing to do), watched for 5 s from its
// first poll on, so that start-up does not count.
void BM_WaitingCpuShare(benchmark::State& state)
{
    velum::bench::startFrameworkOnce();
    for (auto _ : state) {
        int in = -1;
        pid_t child = spawn(
            [&](int out) {
                auto setNextWake = Loader::load("vel_stage_set_next_wake", 2);
                runLoop([&](int type, const Dynamic& stage) {
                    if (type != kPoll)
                        return;
                    setNextWake(stage, 315000.0);
                    writeText(out, "poll\n");
                });
            },
            &in);
        if (child <= 0) {
            state.SkipWithError("could not start the child");
            return;
        }
        if (readFor(in, 5, 30.0) != "poll\n") {
            close(in);
            stop(child);
            state.SkipWithError("the child never polled");
            return;
        }
        const double cpu0 = cpuSeconds(child), t0 = monotonic();
        const std::string more = readFor(in, 5, 5.0);
        const double cpu1 = cpuSeconds(child), t1 = monotonic();
        close(in);
        stop(child);
        if (cpu0 < 0 || cpu1 < 0) {
            state.SkipWithError("the child's CPU time could not be read");
            return;
        }
        state.counters["cpu_share_percent"] = (cpu1 - cpu0) / (t1 - t0) * 100;
        state.counters["early_polls"] = double(std::count(more.begin(), more.end(), '\n'));
    }
}
BENCHMARK(BM_WaitingCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
