// The cost of a four-argument primitive call through the native ABI (the framework's call, the
// module's handle check, the surface write) against calling the same surface write directly.
#include "bench/BenchSupport.h"
#include "velum/display/BitmapData.h"
#include "velum/native/Loader.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The baseline: a four-argument call that does the same store, kept out of line like the
// primitive.
struct Pixels {
    std::vector<int> data = std::vector<int>(800 * 600);
};

[[gnu::noinline]] void directSetPixel(Pixels* p, int x, int y, int colour)
{
    if (unsigned(x) < 800u && unsigned(y) < 600u)
        p->data[size_t(y * 800 + x)] = colour;
}

void BM_DirectFourArgumentCall(benchmark::State& state)
{
    Pixels p;
    int i = 0;
    for (auto _ : state) {
        directSetPixel(&p, i % 800, (i / 800) % 600, i);
        ++i;
    }
    benchmark::DoNotOptimize(p.data.data());
}
BENCHMARK(BM_DirectFourArgumentCall);

void BM_PrimitiveFourArgumentCall(benchmark::State& state)
{
    velum::bench::startFrameworkOnce();
    velum::Primitive setPixel = velum::Loader::load("vel_bitmap_data_set_pixel", 4);
    auto data = kiln::make<velum::display::BitmapData>(800, 600, false, 0);
    const kiln::Dynamic& handle = data->velHandle;
    int i = 0;
    for (auto _ : state) {
        setPixel.call(handle, i % 800, (i / 800) % 600, i);
        ++i;
    }
}
BENCHMARK(BM_PrimitiveFourArgumentCall);

// The painter's pair: getPixel then setPixel of the framework's bitmap data.
void BM_FrameworkGetSetPixelPair(benchmark::State& state)
{
    velum::bench::startFrameworkOnce();
    auto data = kiln::make<velum::display::BitmapData>(800, 600, false, 0);
    int i = 0;
    for (auto _ : state) {
        int x = i % 800, y = (i / 800) % 600;
        data->setPixel(x, y, data->getPixel(x, y) + 1);
        ++i;
    }
}
BENCHMARK(BM_FrameworkGetSetPixelPair);

void BM_BareGetSetPixelPair(benchmark::State& state)
{
    Pixels p;
    int i = 0;
    for (auto _ : state) {
        size_t k = size_t(((i / 800) % 600) * 800 + i % 800);
        p.data[k] = p.data[k] + 1;
        benchmark::ClobberMemory();
        ++i;
    }
}
BENCHMARK(BM_BareGetSetPixelPair);

} // namespace

BENCHMARK_MAIN();
