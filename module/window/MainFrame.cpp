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

namespace {

// The framework's orientation codes (Stage.OrientationPortrait and the rest); 0 is unknown.
enum Orientation { kUnknown = 0, kPortrait = 1, kPortraitUpsideDown = 2, kLandscapeRight = 3, kLandscapeLeft = 4 };

// The display the main window is on (the first display before there is a window); -1 when SDL's
// video is not running.
int orientationDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetNumVideoDisplays() < 1)
        return -1;
    MainFrame* frame = currentFrame();
    int display = frame && frame->window ? SDL_GetWindowDisplayIndex(frame->window) : -1;
    return display >= 0 ? display : 0;
}

// A display mode's orientation by its shape: wider than tall (or square) is landscape.
int orientationOfMode(int result, const SDL_DisplayMode& mode)
{
    if (result != 0 || mode.w <= 0 || mode.h <= 0)
        return kUnknown;
    return mode.w >= mode.h ? kLandscapeRight : kPortrait;
}

} // namespace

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

// ---- orientation of the display the window is on ----

// What SDL knows of the display's rotation; where it cannot tell (X11 reports no rotation), the
// shape of the display's current mode decides between landscape and portrait, so a monitor
// turned on its side reads as portrait. SDL's "landscape, right side up" is LandscapeRight,
// its flipped landscape LandscapeLeft. 0 when no video is running.
extern "C" value vel_stage_get_orientation()
{
    int display = orientationDisplay();
    if (display < 0)
        return kiln_int(kUnknown);
    switch (SDL_GetDisplayOrientation(display)) {
    case SDL_ORIENTATION_LANDSCAPE:
        return kiln_int(kLandscapeRight);
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED:
        return kiln_int(kLandscapeLeft);
    case SDL_ORIENTATION_PORTRAIT:
        return kiln_int(kPortrait);
    case SDL_ORIENTATION_PORTRAIT_FLIPPED:
        return kiln_int(kPortraitUpsideDown);
    default:
        break;
    }
    SDL_DisplayMode mode {};
    return kiln_int(orientationOfMode(SDL_GetCurrentDisplayMode(display, &mode), mode));
}

// The display's own orientation: the shape of its desktop mode (not of a mode a full-screen
// window switched it to). 0 when no video is running.
extern "C" value vel_stage_get_normal_orientation()
{
    int display = orientationDisplay();
    if (display < 0)
        return kiln_int(kUnknown);
    SDL_DisplayMode mode {};
    return kiln_int(orientationOfMode(SDL_GetDesktopDisplayMode(display, &mode), mode));
}

// Asks the platform to keep windows in one orientation, through SDL's orientation hint (by the
// same names). Platforms that rotate windows with the device honour it for windows created
// afterwards; a desktop window system does not rotate windows and leaves it unused. Any other
// value lifts the request.
extern "C" value vel_stage_set_fixed_orientation(value orientation)
{
    static const char* const names[] = {nullptr, "Portrait", "PortraitUpsideDown", "LandscapeRight", "LandscapeLeft"};
    int o = kiln::module::toInt(orientation);
    if (o >= kPortrait && o <= kLandscapeLeft)
        SDL_SetHint(SDL_HINT_ORIENTATIONS, names[o]);
    else
        SDL_ResetHint(SDL_HINT_ORIENTATIONS);
    return kiln_null();
}
