// Presenting frames into the main window, and the window's activity.
#include "module/window/MainFrame.h"

#include <string>
#include <vector>

namespace velum::platform {

double dpiScaleOf(SDL_Window* window)
{
    float hdpi = 0;
    int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0 || !(hdpi > 0))
        return 1.0;
    return double(hdpi) / 96.0;
}

void MainFrame::updateActivity()
{
    bool active = !paused && !minimized;
    if (active == stageActive || !stage)
        return;
    stageActive = active;
    StageEvent r;
    r.type = active ? 20 : 21;
    stage->dispatch(r);
}

void MainFrame::renderToWindow()
{
    if (!window || minimized || !stage)
        return;
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) {
        warn(std::string("SDL: no window surface: ") + SDL_GetError());
        return;
    }
    // The window surface is 32-bit XRGB; cairo draws into it in place, so a frame costs only
    // what changed.
    if (s != m_windowSurface || s->w != m_windowWidth || s->h != m_windowHeight) {
        if (m_cairoTarget)
            cairo_surface_destroy(m_cairoTarget);
        m_cairoTarget = cairo_image_surface_create_for_data(static_cast<unsigned char*>(s->pixels), CAIRO_FORMAT_RGB24, s->w, s->h,
                                                            s->pitch);
        m_windowSurface = s;
        m_windowWidth = s->w;
        m_windowHeight = s->h;
        stage->invalidateTarget();
    }
    const double start = stats.enabled() ? clockSeconds() : 0;
    std::vector<IRect> damage;
    if (SDL_MUSTLOCK(s))
        SDL_LockSurface(s);
    stage->renderInto(m_cairoTarget, &damage);
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    const double rendered = stats.enabled() ? clockSeconds() : 0;
    if (!damage.empty()) {
        std::vector<SDL_Rect> rects;
        rects.reserve(damage.size());
        for (const IRect& r : damage)
            rects.push_back({r.x, r.y, r.width, r.height});
        SDL_UpdateWindowSurfaceRects(window, rects.data(), int(rects.size()));
    }
    if (stats.enabled())
        stats.frame(start, rendered - start, clockSeconds() - rendered, !damage.empty());
}

void MainFrame::releaseTarget()
{
    if (m_cairoTarget)
        cairo_surface_destroy(m_cairoTarget);
    m_cairoTarget = nullptr;
    m_windowSurface = nullptr;
}

cairo_surface_t* MainFrame::lastFrame() { return m_cairoTarget; }

} // namespace velum::platform

using namespace velum::platform;

// Draws and presents the running window's frame now, outside the frame clock.
extern "C" value vel_stage_request_render()
{
    if (MainFrame* f = currentFrame())
        f->renderToWindow();
    return kiln_null();
}
