// Render + present of the window: cairo draws the scene into SDL's window surface and SDL
// presents the changed rectangles, as the module's main loop does each frame. Measured for a
// frame after one new 800-pixel row of a stage-sized bitmap and for a full 800 x 600 frame,
// against presenting the same pixels copied in with memcpy (the bare baseline). With a display
// the window is a real X11 window; without one, SDL's offscreen driver.
#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"
#include "module/scene/Renderer.h"
#include "module/surface/Surface.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>

using namespace velum::platform;

namespace {

struct Window {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    cairo_surface_t* target = nullptr;

    Window()
    {
        if (!std::getenv("DISPLAY"))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Init(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("present", 0, 0, 800, 600, SDL_WINDOW_SHOWN);
        surface = SDL_GetWindowSurface(window);
        target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24, surface->w,
                                                     surface->h, surface->pitch);
    }
    ~Window()
    {
        cairo_surface_destroy(target);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    void present(const std::vector<IRect>& damage)
    {
        std::vector<SDL_Rect> rects;
        for (const IRect& r : damage)
            rects.push_back({r.x, r.y, r.width, r.height});
        if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(window, rects.data(), int(rects.size()));
    }
};

struct Scene {
    std::shared_ptr<Node> root = Node::create(true);
    std::shared_ptr<Surface> picture = Surface::create(800, 600, false, 0, 0);
    Renderer renderer;

    Scene()
    {
        auto bitmap = Node::create(false);
        bitmap->graphics()->beginBitmapFill(picture, std::nullopt, false, false);
        bitmap->graphics()->drawRect(0, 0, 800, 600);
        root->addChild(bitmap);
    }
    void frame(Window& w)
    {
        std::vector<IRect> damage;
        cairo_t* cr = cairo_create(w.target);
        renderer.render(*root, cr, 0xFFFFFF, &damage);
        cairo_destroy(cr);
        cairo_surface_flush(w.target);
        w.present(damage);
    }
};

void BM_FrameAfterOneRow(benchmark::State& state)
{
    Window w;
    Scene s;
    s.frame(w);
    int y = 0;
    for (auto _ : state) {
        for (int x = 0; x < 800; ++x)
            s.picture->setPixel(x, y, uint32_t(x * 7 + y));
        y = (y + 1) % 600;
        s.frame(w);
    }
}
BENCHMARK(BM_FrameAfterOneRow)->Unit(benchmark::kMicrosecond);

void BM_FullFrame(benchmark::State& state)
{
    Window w;
    Scene s;
    for (auto _ : state) {
        s.renderer.invalidate();
        s.frame(w);
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

// The baselines: the same pixels copied into the window surface and presented.
void BM_BareRowCopyAndPresent(benchmark::State& state)
{
    Window w;
    std::vector<uint32_t> row(800, 0x123456);
    int y = 0;
    for (auto _ : state) {
        std::memcpy(static_cast<char*>(w.surface->pixels) + size_t(y) * size_t(w.surface->pitch), row.data(), 800 * 4);
        w.present({{0, y, 800, 1}});
        y = (y + 1) % 600;
    }
}
BENCHMARK(BM_BareRowCopyAndPresent)->Unit(benchmark::kMicrosecond);

void BM_BareFullCopyAndPresent(benchmark::State& state)
{
    Window w;
    std::vector<uint32_t> frame(800 * 600, 0x123456);
    for (auto _ : state) {
        for (int y = 0; y < 600; ++y)
            std::memcpy(static_cast<char*>(w.surface->pixels) + size_t(y) * size_t(w.surface->pitch), frame.data() + y * 800, 800 * 4);
        w.present({{0, 0, 800, 600}});
    }
}
BENCHMARK(BM_BareFullCopyAndPresent)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
