// The CPU time of a whole picture painted by the application through the framework (row timer,
// events, getPixel/setPixel primitives into the native surface) against a bare loop of the same
// arithmetic writing into an array, measured in the same run; the counter "ratio" is the first
// over the second. BM_PictureWorkers paints the same picture with one worker and with one per
// core: "wall_ratio" is the second's wall time over the first's, "cpu_ratio" the second's CPU
// time (all threads) over the bare loop's.
#include "velum/app/Lib.h"
#include "ondrevel/Ondrevel.h"
#include "bench/BenchSupport.h"
#include "kiln/Random.h"
#include "tests/support/OndrevelTestAccess.h"
#include "velum/utils/CallbackTimer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The application's picture, parameters drawn from the random source seeded with `seed`.
double frameworkPicture(int w, int h, unsigned seed)
{
    velum::Lib::velCurrent = nullptr;
    velum::Lib::velStage = nullptr;
    velum::Lib::createManagedStage(w, h);
    kiln::seedRandomWith(seed);
    // One worker: with only the painter's timer running, every poll paints one row.
    setenv("ONDREVEL_WORKERS", "1", 1);
    double start = cpuSeconds();
    velum::Lib::velGetCurrent()->addChild(kiln::make<kestrum::lyapunov::Ondrevel>());
    unsetenv("ONDREVEL_WORKERS");
    for (int i = 0; i < 7 * (h - 1); ++i)
        velum::utils::CallbackTimer::velCheckTimers();
    double elapsed = cpuSeconds() - start;
    velum::Lib::velCurrent = nullptr;
    velum::Lib::velStage = nullptr;
    return elapsed;
}

// The same arithmetic with the same parameters, into a plain array.
double barePicture(int w, int h, unsigned seed, std::vector<int>& px)
{
    kiln::seedRandomWith(seed);
    double start = cpuSeconds();
    const double r = kiln::random();
    const double zoom = r * 0.005 * (700.0 / (double(w * h) * 0.5)) + 0.001;
    const double dx = kiln::random() * 10, dy = kiln::random() * 10;
    const double p1 = kiln::random() + 1.5, p2 = kiln::random() + 1.5;
    px.assign(size_t(w * h), 0);
    int pre = 1, iter = 4;
    for (int pass = 0; pass < 7; ++pass) {
        for (int y = 0; y < h - 1; ++y) {
            const double b = y * zoom + dy;
            for (int x = 0; x < w - 1; ++x) {
                const double a = x * zoom + dx;
                double v = 1.0;
                for (int k = 0; k < pre - 1; ++k) {
                    double s = std::sin(v + a);
                    v = p1 * (s * s) + p2;
                    s = std::sin(v + b);
                    v = p1 * (s * s) + p2;
                }
                double sum = 0.0;
                for (int k = 0; k < iter - 1; ++k) {
                    double s = std::sin(v + a), sn, cs;
                    v = p1 * (s * s) + p2;
                    sincos(v + a, &sn, &cs);
                    sum = sum + std::log(std::fabs(2 * p2 * sn * cs));
                    s = std::sin(v + b);
                    v = p1 * (s * s) + p2;
                    sincos(v + b, &sn, &cs);
                    sum = sum + std::log(std::fabs(2 * p2 * sn * cs));
                }
                double l = sum / (2.0 * iter);
                l = l < -1 ? -1 : std::min(l, 1.0);
                int& c = px[size_t(y * w + x)];
                c = l > 0 ? int((l * 255 * 2 + ((c >> 16) & 0xFF)) / 3) << 16 : int((l * -255 * 2 + (c & 0xFF)) / 3);
            }
        }
        pre *= 2;
        iter *= 2;
    }
    return cpuSeconds() - start;
}

struct Timing {
    double wall = 0, cpu = 0;
};

// The application's picture with `workers` workers, polled as the stage polls until it is done.
Timing workersPicture(int w, int h, unsigned seed, int workers)
{
    velum::Lib::velCurrent = nullptr;
    velum::Lib::velStage = nullptr;
    velum::Lib::createManagedStage(w, h);
    kiln::seedRandomWith(seed);
    setenv("ONDREVEL_WORKERS", std::to_string(workers).c_str(), 1);
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    Timing t;
    {
        auto painter = kiln::make<kestrum::lyapunov::Ondrevel>();
        velum::Lib::velGetCurrent()->addChild(painter);
        while (kestrum::lyapunov::OndrevelTestAccess::passes(*painter) > 0)
            velum::utils::CallbackTimer::velCheckTimers();
        t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        velum::Lib::velGetCurrent()->removeChild(painter);
    }
    t.cpu = cpuSeconds() - cpuStart;
    unsetenv("ONDREVEL_WORKERS");
    velum::Lib::velCurrent = nullptr;
    velum::Lib::velStage = nullptr;
    return t;
}

void BM_PictureWorkers(benchmark::State& state)
{
    velum::bench::startFrameworkOnce();
    const int w = int(state.range(0)), h = int(state.range(1));
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> px;
    Timing one, all;
    double bare = 0;
    unsigned seed = 777;
    for (auto _ : state) {
        Timing a = workersPicture(w, h, seed, 1);
        Timing b = workersPicture(w, h, seed, cores);
        bare += barePicture(w, h, seed, px);
        one.wall += a.wall;
        one.cpu += a.cpu;
        all.wall += b.wall;
        all.cpu += b.cpu;
        state.SetIterationTime(b.wall);
        ++seed;
    }
    benchmark::DoNotOptimize(px.data());
    const double n = double(state.iterations());
    state.counters["workers"] = cores;
    state.counters["one_worker_wall_s"] = one.wall / n;
    state.counters["all_workers_wall_s"] = all.wall / n;
    state.counters["wall_ratio"] = all.wall / one.wall;
    state.counters["one_worker_cpu_s"] = one.cpu / n;
    state.counters["all_workers_cpu_s"] = all.cpu / n;
    state.counters["bare_cpu_s"] = bare / n;
    state.counters["cpu_ratio"] = all.cpu / bare;
}
BENCHMARK(BM_PictureWorkers)->Args({200, 150})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureWorkers)->Args({800, 600})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PictureThroughFrameworkVsBareLoop(benchmark::State& state)
{
    velum::bench::startFrameworkOnce();
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<int> px;
    double framework = 0, bare = 0;
    unsigned seed = 12345;
    for (auto _ : state) {
        double f = frameworkPicture(w, h, seed);
        bare += barePicture(w, h, seed, px);
        framework += f;
        state.SetIterationTime(f);
        ++seed;
    }
    benchmark::DoNotOptimize(px.data());
    state.counters["framework_s"] = framework / double(state.iterations());
    state.counters["bare_s"] = bare / double(state.iterations());
    state.counters["ratio"] = framework / bare;
}
BENCHMARK(BM_PictureThroughFrameworkVsBareLoop)->Args({200, 150})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureThroughFrameworkVsBareLoop)->Args({800, 600})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
