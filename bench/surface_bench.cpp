// The per-pixel cost of a surface against plain memory: one getPixel and one setPixel per pixel
// of an 800 x 600 picture, the access pattern of the picture renderer. Read the ratio of
// Surface/... to BareVector/... (same run, same machine).
#include "module/surface/Surface.h"

#include <benchmark/benchmark.h>

#include <vector>

using velum::platform::Surface;

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

// The same arithmetic as the surface loop on a bare vector: a bounds check, a read, a blend, a
// write. Only the storage differs.
void BareVector_GetSetPair(benchmark::State& state)
{
    std::vector<uint32_t> pixels(size_t(WIDTH) * HEIGHT, 0xFF000000u);
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                benchmark::DoNotOptimize(x);
                uint32_t old = unsigned(x) < unsigned(WIDTH) && unsigned(y) < unsigned(HEIGHT)
                    ? pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFFu
                    : 0;
                uint32_t colour = ((old >> 1) & 0x7F7F7F) + uint32_t(x ^ y);
                if (unsigned(x) < unsigned(WIDTH) && unsigned(y) < unsigned(HEIGHT))
                    pixels[size_t(y) * WIDTH + size_t(x)] = 0xFF000000u | colour;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BareVector_GetSetPair);

void Surface_GetSetPair(benchmark::State& state)
{
    auto surface = Surface::create(WIDTH, HEIGHT, state.range(0) != 0, 0, 255);
    Surface& s = *surface;
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                benchmark::DoNotOptimize(x);
                uint32_t old = s.getPixel(x, y);
                uint32_t colour = ((old >> 1) & 0x7F7F7F) + uint32_t(x ^ y);
                s.setPixel(x, y, colour);
            }
        }
        benchmark::ClobberMemory();
        (void)s.takeDirtyRect();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
// 0: opaque, as the renderer's picture; 1: transparent (premultiplied storage).
BENCHMARK(Surface_GetSetPair)->Arg(0)->Arg(1);

} // namespace
