// The real main loop, headless: how punctual its poll records are, and what a loop waiting on a
// long delay costs. Counters: lateness of polls after their requested delay (median, nine in ten,
// worst, in ms; "early" counts polls that came before their delay, which must stay 0), and the
// CPU share of the waiting loop in percent of one core (budget: under 1 %). The main window is
// once per process, so each loop runs in a child that reports through a pipe.
#include "bench/BenchSupport.h"
#include "velum/native/Loader.h"
#include "kiln/Values.h"
#include "tests/platform/module/LoopChild.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace velum::test::loop;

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
        pid_t child = spawnPollReporter(polls, delay, delay, &in);
        if (child <= 0) {
            state.SkipWithError("could not start the child");
            return;
        }
        std::string text = readFor(in, SIZE_MAX, 60.0);
        close(in);
        reap(child, 0);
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
        pid_t child = spawnLongWaiter(&in);
        if (child <= 0) {
            state.SkipWithError("could not start the child");
            return;
        }
        if (readFor(in, 5, 30.0) != "poll\n") {
            close(in);
            reap(child, 0);
            state.SkipWithError("the child never polled");
            return;
        }
        const double cpu0 = cpuSeconds(child), t0 = monotonic();
        const std::string more = readFor(in, 5, 5.0);
        const double cpu1 = cpuSeconds(child), t1 = monotonic();
        close(in);
        reap(child, 0);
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
