// Perlin noise over an 800 x 600 bitmap data of the real module with 4 octaves, as
// BitmapData.perlinNoise paints it: the noise is computed here, every pixel written through
// setPixel32. Reported in milliseconds per fill. Run from the build folder, where the module
// search finds velum.dso.
#include "velum/app/ApplicationMain.h"
#include "velum/display/BitmapData.h"

#include <benchmark/benchmark.h>

namespace {

void PerlinNoise800x600FourOctaves(benchmark::State& state)
{
    auto bitmap = kiln::make<velum::display::BitmapData>(800, 600, false, 0);
    if (bitmap->width() != 800) {
        state.SkipWithError("no velum module: run from the build folder");
        return;
    }
    for (auto _ : state)
        bitmap->perlinNoise(0, 0, 4, 123, false, true);
    benchmark::DoNotOptimize(bitmap->getPixel(400, 300));
    state.SetItemsProcessed(int64_t(state.iterations()) * 800 * 600);
}
BENCHMARK(PerlinNoise800x600FourOctaves)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    velum::startFramework();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
