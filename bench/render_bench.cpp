// Rendering a stage-sized bitmap: a full 800 x 600 frame, and a frame after one changed row of
// 800 pixels, each beside a bare memcpy of the same number of pixels. The counter `x_memcpy` is
// the render time as a multiple of the memcpy time measured in the same run, both in thread CPU
// time so that other processes on a shared machine do not skew the ratio.
#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"
#include "module/scene/Renderer.h"
#include "module/surface/Surface.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstring>
#include <ctime>
#include <vector>

using namespace velum::platform;

namespace {

constexpr int W = 800;

double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
constexpr int H = 600;

// Seconds per memcpy of `pixels` 4-byte pixels, averaged over enough copies to be stable.
double memcpySeconds(size_t pixels)
{
    std::vector<uint32_t> src(pixels, 0x123456), dst(pixels);
    int reps = int(std::max<size_t>(1, (size_t(64) << 20) / (pixels * 4)));
    std::memcpy(dst.data(), src.data(), pixels * 4); // fault the pages in first
    double t0 = cpuSeconds();
    for (int i = 0; i < reps; ++i) {
        src[size_t(i) % pixels] = uint32_t(i);
        std::memcpy(dst.data(), src.data(), pixels * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    return (cpuSeconds() - t0) / reps;
}

struct Scene {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(target);
    std::shared_ptr<Surface> bitmap = Surface::create(W, H, false, 0x336699, 255);
    std::shared_ptr<Node> stage = Node::create(true);
    Renderer renderer;
    std::vector<IRect> damage;

    Scene()
    {
        auto clip = Node::create(true);
        auto shown = Node::create();
        shown->setPixelSnapping(SNAP_AUTO);
        shown->graphics()->beginBitmapFill(bitmap, std::nullopt, false, false);
        shown->graphics()->drawRect(0, 0, W, H);
        shown->graphics()->endFill();
        clip->addChild(shown);
        stage->addChild(clip);
        renderer.render(*stage, cr, 0xFFFFFF, &damage);
    }
    ~Scene()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    }
};

template <class F> void timed(benchmark::State& state, size_t baselinePixels, F&& body)
{
    double baseline = memcpySeconds(baselinePixels);
    double t0 = cpuSeconds();
    int64_t n = 0;
    for (auto _ : state) {
        body();
        ++n;
    }
    double each = (cpuSeconds() - t0) / double(n);
    state.counters["x_memcpy"] = each / baseline;
    state.counters["memcpy_us"] = baseline * 1e6;
}

void BM_FullFrame(benchmark::State& state)
{
    Scene s;
    timed(state, size_t(W) * H, [&] {
        s.renderer.invalidate();
        s.renderer.render(*s.stage, s.cr, 0xFFFFFF, &s.damage);
        benchmark::DoNotOptimize(s.damage.data());
    });
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

void BM_OneChangedRow(benchmark::State& state)
{
    Scene s;
    int row = 0;
    timed(state, W, [&] {
        // The two ends of the row make its whole width dirty.
        s.bitmap->setPixel(0, row, uint32_t(row));
        s.bitmap->setPixel(W - 1, row, uint32_t(row));
        s.renderer.render(*s.stage, s.cr, 0xFFFFFF, &s.damage);
        benchmark::DoNotOptimize(s.damage.data());
        row = (row + 1) % H;
    });
    if (s.damage.size() != 1 || s.damage[0].height != 1 || s.damage[0].width != W)
        state.SkipWithError("the damage was not one row");
}
BENCHMARK(BM_OneChangedRow)->Unit(benchmark::kMicrosecond);

// Full frames of other common content, each against a full-frame memcpy: 200 solid rectangles,
// a stage-sized linear gradient, and the stage bitmap scaled by 1.5 with smoothing.
struct ContentScene {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(target);
    std::shared_ptr<Surface> bitmap = Surface::create(W, H, false, 0x336699, 255);
    std::shared_ptr<Node> stage = Node::create(true);
    Renderer renderer;
    std::vector<IRect> damage;

    explicit ContentScene(int kind)
    {
        auto n = Node::create();
        auto& g = *n->graphics();
        if (kind == 0) {
            for (int i = 0; i < 200; ++i) {
                g.beginFill(uint32_t(i) * 0x010203u, 1.0);
                g.drawRect((i * 37) % (W - 100), (i * 53) % (H - 80), 100, 80);
            }
        } else if (kind == 1) {
            GradientStyle gs;
            gs.colours = {0xFF0000, 0x0000FF};
            gs.alphas = {1, 1};
            gs.ratios = {0, 255};
            gs.matrix = {W / 1638.4, 0, 0, H / 1638.4, W / 2.0, H / 2.0};
            g.beginGradientFill(gs);
            g.drawRect(0, 0, W, H);
        } else {
            for (int y = 0; y < H; ++y)
                bitmap->setPixel(y % W, y, 0xFFFFFF);
            g.beginBitmapFill(bitmap, std::nullopt, false, true);
            g.drawRect(0, 0, W, H);
            n->setScaleX(1.5);
            n->setScaleY(1.5);
        }
        g.endFill();
        stage->addChild(n);
    }
    ~ContentScene()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    }
};

void BM_ContentFullFrame(benchmark::State& state)
{
    ContentScene s(int(state.range(0)));
    timed(state, size_t(W) * H, [&] {
        s.renderer.invalidate();
        s.renderer.render(*s.stage, s.cr, 0xFFFFFF, &s.damage);
        benchmark::DoNotOptimize(s.damage.data());
    });
}
BENCHMARK(BM_ContentFullFrame)
    ->ArgName("solid0_gradient1_smoothscaled2")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond);

void BM_MemcpyFullFrame(benchmark::State& state)
{
    std::vector<uint32_t> src(size_t(W) * H, 1), dst(size_t(W) * H);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFullFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyRow(benchmark::State& state)
{
    std::vector<uint32_t> src(W, 1), dst(W);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyRow)->Unit(benchmark::kMicrosecond);

} // namespace
