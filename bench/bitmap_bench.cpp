// The painter's hot path: getPixel + setPixel through the framework on an 800 x 600 surface of
// the real module, one full pass per iteration, beside the same pass over a bare array. The
// counter `ns_per_pair` is the cost of one pair; `x_bare` is the framework pass as a multiple of
// the bare pass measured in the same run (thread CPU time, so that other processes do not skew
// it). Run from the build folder, where the module search finds velum.dso.
#include "velum/app/ApplicationMain.h"
#include "velum/display/BitmapData.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace {

constexpr int W = 800;
constexpr int H = 600;
constexpr double PAIRS = double(W) * H;

double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Seconds per pass of read, change and write over a bare array of W x H pixels.
double bareSecondsPerPass(int passes)
{
    std::vector<uint32_t> pixels(size_t(W) * H, 0x336699);
    double t0 = cpuSeconds();
    for (int p = 0; p < passes; ++p) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t& px = pixels[size_t(y) * W + size_t(x)];
                px = px ^ 0x010101;
            }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    return (cpuSeconds() - t0) / passes;
}

void FrameworkGetSetPixel(benchmark::State& state)
{
    auto bitmap = kiln::make<velum::display::BitmapData>(W, H, false, 0);
    if (bitmap->width() != W) {
        state.SkipWithError("no velum module: run from the build folder");
        return;
    }
    velum::display::BitmapData& b = *bitmap;
    double spent = 0;
    int passes = 0;
    for (auto _ : state) {
        double t0 = cpuSeconds();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                b.setPixel(x, y, b.getPixel(x, y) ^ 0x010101);
        spent += cpuSeconds() - t0;
        ++passes;
    }
    double perPass = spent / passes;
    double bare = bareSecondsPerPass(20);
    state.counters["ns_per_pair"] = perPass / PAIRS * 1e9;
    state.counters["bare_ns_per_pair"] = bare / PAIRS * 1e9;
    state.counters["x_bare"] = perPass / bare;
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(FrameworkGetSetPixel)->Unit(benchmark::kMillisecond);

void BareArrayGetSetPixel(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareSecondsPerPass(1));
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
BENCHMARK(BareArrayGetSetPixel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    velum::startFramework();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
