// Filters and cached layers. Blur of an 800 x 600 premultiplied image at box radius 4 and 64:
// the running-sum blur beside the straightforward separable loop (every window summed anew), in
// the same run; the ratio between the two radii shows whether a blur's cost grows with its
// radius. A subtree of 1000 shapes redrawn per frame with cacheAsBitmap and without, and the
// same with a glow on it that only moves. Thread CPU time, so other processes do not count.
#include "module/surface/Filters.h"
#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"
#include "module/scene/Renderer.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstring>
#include <random>
#include <vector>

using namespace velum::platform;

namespace {

constexpr int W = 800, H = 600;

std::vector<uint32_t> image()
{
    std::mt19937 rng(1);
    std::vector<uint32_t> px(size_t(W) * H);
    for (auto& p : px) {
        uint32_t a = rng() % 256;
        p = (a << 24) | ((rng() % (a + 1)) << 16) | ((rng() % (a + 1)) << 8) | (rng() % (a + 1));
    }
    return px;
}

void BM_BlurRunningSums(benchmark::State& state)
{
    const int r = int(state.range(0));
    const std::vector<uint32_t> source = image();
    std::vector<uint32_t> px;
    for (auto _ : state) {
        px = source;
        boxBlur<4>(reinterpret_cast<uint8_t*>(px.data()), W, H, r, r, 1);
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(W) * H, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One pass each way, every output summing its whole window: O(radius) per pixel.
void BM_BlurStraightforwardLoop(benchmark::State& state)
{
    const int r = int(state.range(0));
    const std::vector<uint32_t> source = image();
    std::vector<uint8_t> a(size_t(W) * H * 4), b(a.size());
    const uint32_t w = uint32_t(2 * r + 1);
    for (auto _ : state) {
        std::memcpy(a.data(), source.data(), a.size());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (int k = std::max(0, x - r); k <= std::min(W - 1, x + r); ++k)
                        sum += a[(size_t(y) * W + size_t(k)) * 4 + size_t(c)];
                    b[(size_t(y) * W + size_t(x)) * 4 + size_t(c)] = uint8_t((sum + w / 2) / w);
                }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (int k = std::max(0, y - r); k <= std::min(H - 1, y + r); ++k)
                        sum += b[(size_t(k) * W + size_t(x)) * 4 + size_t(c)];
                    a[(size_t(y) * W + size_t(x)) * 4 + size_t(c)] = uint8_t((sum + w / 2) / w);
                }
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(W) * H, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Shapes {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(target);
    std::shared_ptr<Node> stage = Node::create(true);
    std::shared_ptr<Node> group = Node::create(true);
    Renderer renderer;

    Shapes()
    {
        std::mt19937 rng(2);
        for (int i = 0; i < 1000; ++i) {
            auto n = Node::create();
            auto& g = *n->graphics();
            g.beginFill(rng() & 0xFFFFFF, 0.5 + (rng() % 50) / 100.0);
            if (i % 2)
                g.drawEllipse(0, 0, 10 + rng() % 30, 10 + rng() % 30);
            else
                g.drawRoundRect(0, 0, 10 + rng() % 30, 10 + rng() % 30, 6, 6);
            g.endFill();
            n->setX(rng() % 700 + 0.5);
            n->setY(rng() % 500 + 0.25);
            n->setRotation(rng() % 90);
            group->addChild(n);
        }
        stage->addChild(group);
    }
    ~Shapes()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    }
};

// Every frame is drawn in full (the renderer is told its target lost its pixels); `cached` says
// whether the subtree has cacheAsBitmap.
void BM_ThousandShapesFullFrame(benchmark::State& state)
{
    Shapes s;
    s.group->setCacheAsBitmap(state.range(0) != 0);
    s.renderer.render(*s.stage, s.cr, 0xFFFFFF, nullptr);
    for (auto _ : state) {
        s.renderer.invalidate();
        s.renderer.render(*s.stage, s.cr, 0xFFFFFF, nullptr);
    }
    state.SetLabel(state.range(0) ? "cacheAsBitmap" : "direct");
}

// The subtree moves one pixel a frame, under a glow: with its layer kept, a frame is a blit.
void BM_ThousandShapesGlowingAndMoving(benchmark::State& state)
{
    Shapes s;
    FilterSpec glow;
    glow.kind = FilterSpec::GLOW;
    glow.blurX = glow.blurY = 8;
    glow.quality = 2;
    s.group->setFilters({glow});
    s.renderer.render(*s.stage, s.cr, 0xFFFFFF, nullptr);
    int step = 0;
    uint64_t runs = filterChainRuns();
    for (auto _ : state) {
        s.group->setX(double(++step % 2));
        s.renderer.render(*s.stage, s.cr, 0xFFFFFF, nullptr);
    }
    state.counters["filter_runs"] = double(filterChainRuns() - runs);
}

} // namespace

BENCHMARK(BM_BlurRunningSums)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurStraightforwardLoop)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandShapesFullFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandShapesGlowingAndMoving)->Unit(benchmark::kMillisecond);
