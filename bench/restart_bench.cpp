// Memory of the application across restarts: a click or a resize starts a new 800 x 600
// picture; resident memory after 100 restarts is compared with that after 1 (counter
// "growth_ratio"), and the resident size of one picture is reported.
#include "velum/app/Lib.h"
#include "ondrevel/Ondrevel.h"
#include "bench/BenchSupport.h"
#include "velum/utils/CallbackTimer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PeakMemoryAfterRestarts(benchmark::State& state)
{
    velum::bench::startFrameworkOnce();
    for (auto _ : state) {
        velum::Lib::velCurrent = nullptr;
        velum::Lib::velStage = nullptr;
        velum::Lib::createManagedStage(800, 600);
        auto painter = kiln::make<kestrum::lyapunov::Ondrevel>();
        velum::Lib::velGetCurrent()->addChild(painter);
        // A few rows of each picture, as a user who clicks quickly would see.
        auto paint = [] {
            for (int i = 0; i < 3; ++i)
                velum::utils::CallbackTimer::velCheckTimers();
        };
        paint();
        painter->resize(nullptr);
        paint();
        const long afterOne = velum::bench::statusKb("VmRSS");
        for (int i = 1; i < 100; ++i) {
            painter->resize(nullptr);
            paint();
        }
        const long afterHundred = velum::bench::statusKb("VmRSS");
        state.counters["rss_after_1_MB"] = double(afterOne) / 1024.0;
        state.counters["rss_after_100_MB"] = double(afterHundred) / 1024.0;
        state.counters["growth_ratio"] = double(afterHundred) / double(afterOne);
        state.counters["peak_MB"] = double(velum::bench::statusKb("VmHWM")) / 1024.0;
        state.counters["pictures_kept"] = painter->numChildren();
        velum::Lib::velCurrent = nullptr;
        velum::Lib::velStage = nullptr;
    }
}
BENCHMARK(BM_PeakMemoryAfterRestarts)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
