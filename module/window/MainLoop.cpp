// The main window and its event loop: every SDL event becomes one stage event record; the
// wake-up delay the stage asks for is honoured by sleeping in SDL's event wait, so a long delay
// never spins, a delay of 0 never sleeps, and an input event arriving meanwhile is handled at
// once. Headless runs (no display, or VELUM_HEADLESS=1) use SDL's offscreen driver.
#include "module/surface/Codecs.h"
#include "module/surface/Surface.h"
#include "module/values/GfxValues.h"
#include "module/stage/NativeStage.h"
#include "module/window/MainFrame.h"
#include "module/net/Transfers.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velum::platform {

namespace {

MainFrame* g_frame = nullptr;
std::string g_package[4];

// Window flags of the framework: FULLSCREEN 1, BORDERLESS 2, RESIZABLE 4, HARDWARE 8,
// VSYNC 16, HW_AA 32, ALLOW_SHADERS 128, ALWAYS_ON_TOP 256, HIDDEN 512. Rendering is done by
// cairo into the window surface in every case, so the hardware, vsync, anti-aliasing and shader
// bits choose nothing here (the stage's quality chooses the antialiasing of vector shapes).
enum WindowFlag : int {
    WINDOW_FULLSCREEN = 1,
    WINDOW_BORDERLESS = 2,
    WINDOW_RESIZABLE = 4,
    WINDOW_ALWAYS_ON_TOP = 256,
    WINDOW_HIDDEN = 512,
};

Uint32 sdlWindowFlags(int flags)
{
    Uint32 f = flags & WINDOW_HIDDEN ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (flags & WINDOW_FULLSCREEN)
        f |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (flags & WINDOW_BORDERLESS)
        f |= SDL_WINDOW_BORDERLESS;
    if (flags & WINDOW_RESIZABLE)
        f |= SDL_WINDOW_RESIZABLE;
    if (flags & WINDOW_ALWAYS_ON_TOP)
        f |= SDL_WINDOW_ALWAYS_ON_TOP;
    return f;
}

// An icon asked for before the window exists, set when it opens.
std::shared_ptr<Surface> g_pendingIcon;

// Sets the window's icon from a surface's pixels (straight ARGB, as SDL wants them).
void setWindowIcon(SDL_Window* window, const Surface& icon)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, icon.width(), icon.height(), 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        warn(std::string("SDL: no icon surface: ") + SDL_GetError());
        return;
    }
    for (int y = 0; y < icon.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
        for (int x = 0; x < icon.width(); ++x)
            row[x] = icon.getPixel32(x, y);
    }
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
}

bool wantHeadless()
{
    const char* h = std::getenv("VELUM_HEADLESS");
    if (h && *h && std::string(h) != "0")
        return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(display && *display) && !(wayland && *wayland);
}

void sleepSeconds(double s)
{
    if (s <= 0)
        return;
    timespec ts;
    ts.tv_sec = time_t(s);
    ts.tv_nsec = long((s - double(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);
}

} // namespace

MainFrame* currentFrame() { return g_frame; }

double clockSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Turns an SDL event into stage records. Input events other than the window's own come with the
// input handling of the stage; here only what the loop itself needs.
void handleInputEvent(MainFrame& frame, const SDL_Event& e);

namespace {

void handleWindowEvent(MainFrame& frame, const SDL_WindowEvent& w)
{
    NativeStage* stage = frame.stage.get();
    StageEvent r;
    switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (!stage)
            return;
        stage->width = w.data1;
        stage->height = w.data2;
        stage->invalidateTarget();
        r.type = 8;
        r.x = w.data1;
        r.y = w.data2;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        r.type = 10;
        if (!stage || !stage->hasHandler()) {
            frame.closed = true;
            return;
        }
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        if (stage)
            stage->invalidateTarget();
        r.type = 14;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        frame.minimized = true;
        frame.updateActivity();
        return;
    case SDL_WINDOWEVENT_RESTORED:
        if (!frame.minimized)
            return;
        frame.minimized = false;
        frame.updateActivity();
        return;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        if (stage)
            stage->dpiScale = dpiScaleOf(frame.window);
        return;
#endif
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        r.type = 22;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        r.type = 23;
        break;
    default:
        return;
    }
    if (stage)
        stage->dispatch(r);
}

void handleEvent(MainFrame& frame, const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        if (frame.stage && frame.stage->hasHandler()) {
            StageEvent r;
            r.type = 10;
            frame.stage->dispatch(r);
        } else {
            frame.closed = true;
        }
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(frame, e.window);
        break;
    default:
        handleInputEvent(frame, e);
        break;
    }
}

// Waits for the next SDL event until `deadline` (module clock seconds; infinity for none).
// Returns true with `e` filled when an event arrived, false when the deadline passed or a
// finished transfer brought the stage's poll forward to now. Each wake-up and each pump of the window
// system's queue costs CPU even when nothing happens, so a wait pumps once on entry, then lets
// SDL wait on the window system in whole milliseconds (never past the deadline), and sleeps the
// last fraction of a millisecond precisely.
bool waitEvent(MainFrame& frame, double deadline, SDL_Event& e)
{
    if (SDL_PollEvent(&e))
        return true;
    for (;;) {
        if (frame.closed)
            return false;
        double until = deadline;
        if (frame.exitAt > 0 && frame.exitAt < until)
            until = frame.exitAt;
        double left = until - clockSeconds();
        if (left <= 0)
            return false;
        // While transfers run, the wait also ends when one of libcurl's sockets is ready, and
        // the data is moved at once: a download is not paced by the stage's polls, and a
        // stalled server costs no CPU. A transfer that ended brings the stage's next poll
        // forward to now, so that its loader completes at once rather than at the next
        // scheduled poll (up to 20 ms later while loads are pending).
        // libcurl waits in whole milliseconds: rounded up, so the wait ends up to 1 ms after
        // the deadline, never before it, and each wake-up is one sleep (the stage already asks
        // to be woken a few milliseconds before a frame is due).
        if (net::transfersActive()) {
            // Open joysticks must be polled through SDL: then the wait is cut into 10 ms slices.
            const bool joysticks = SDL_NumJoysticks() > 0;
            int fd = frame.headless || joysticks ? -1 : frame.displayFd;
            int ms = int(std::ceil(std::min(left, joysticks ? 0.01 : 0.25) * 1000.0));
            int ready = net::waitTransfers(fd, ms);
            if (net::processTransfers() > 0 && frame.stage) {
                const double now = clockSeconds();
                if (!frame.stage->wakeRequested || frame.stage->wakeAt > now) {
                    frame.stage->wakeRequested = true;
                    frame.stage->wakeAt = now;
                }
                return false;
            }
            if (ready >= 0) {
                // SDL's queue is pumped (a dozen system calls) only when the display connection
                // has input or joysticks need polling; a wake-up for libcurl alone does not touch
                // it. Whatever else SDL queues is seen at the next wait's first pump, which comes
                // with the stage's next poll.
                if ((ready == 1 || joysticks) && SDL_PollEvent(&e))
                    return true;
                continue;
            }
        }
        if (frame.headless) {
            // The offscreen driver has no events to wait on: sleep, in slices so that the
            // exit timer is still honoured, and look at the queue after each slice that ends
            // before the deadline (at the deadline, the next wait looks on entry).
            sleepSeconds(std::min(left, 0.25));
            if (left <= 0.25)
                return false;
            if (SDL_PollEvent(&e))
                return true;
            continue;
        }
        // On X11 the loop waits on the display connection itself, to the nanosecond: one
        // wake-up per wait. Open joysticks report through devices of their own that SDL must
        // poll, so with any open the wait goes through SDL.
        if (frame.displayFd >= 0 && SDL_NumJoysticks() == 0) {
            pollfd display {frame.displayFd, POLLIN, 0};
            double slice = std::min(left, 0.25);
            timespec ts;
            ts.tv_sec = time_t(slice);
            ts.tv_nsec = long((slice - double(ts.tv_sec)) * 1e9);
            if (ppoll(&display, 1, &ts, nullptr) > 0 && SDL_PollEvent(&e))
                return true;
            continue;
        }
        if (left >= 0.001) {
            int ms = int(std::min(left, 0.25) * 1000.0);
            if (SDL_WaitEventTimeout(&e, ms))
                return true;
            continue;
        }
        sleepSeconds(left);
    }
}

// The X connection of the window, for the loop to wait on; -1 under other video drivers.
int displayConnection(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

} // namespace

void MainFrame::writeSnapshot()
{
    if (snapshotPath.empty() || !stage)
        return;
    // The last frame the window showed; a window that never rendered is drawn once now.
    if (!lastFrame())
        renderToWindow();
    cairo_surface_t* s = lastFrame() ? lastFrame() : stage->offscreen();
    if (cairo_surface_write_to_png(s, snapshotPath.c_str()) != CAIRO_STATUS_SUCCESS)
        warn("snapshot: could not write \"" + snapshotPath + "\"");
}

} // namespace velum::platform

using namespace velum::platform;

// (callback, width, height, flags, title, icon)
extern "C" value vel_create_main_frame(value* args, int n)
{
    if (n < 5 || g_frame)
        return kiln_null();
    value callback = args[0];
    // The callback is called once the window exists: without a function to call there is no
    // program to run in it, so no window is opened.
    if (!kiln_is_object(callback) || api.val_type(callback) != valtFunction)
        return kiln_null();
    int width = std::max(kiln::module::toInt(args[1]), 1);
    int height = std::max(kiln::module::toInt(args[2]), 1);
    int flags = kiln::module::toInt(args[3]);
    const char* title = kiln::module::text(args[4]);

    MainFrame frame;
    frame.headless = wantHeadless();
    if (frame.headless)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Frames reach X through shared memory; SDL's default path goes through a software OpenGL
    // when there is no GPU, which is many times slower.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        warn(std::string("SDL: ") + SDL_GetError());
        return kiln_null();
    }
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    // Waits end on time: the kernel's default slack of 50 us on every timer would make each
    // frame that much late, and the stage counts its next frame from the late one.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    frame.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    sdlWindowFlags(flags));
    if (!frame.window) {
        warn(std::string("SDL: cannot open window: ") + SDL_GetError());
        SDL_Quit();
        return kiln_null();
    }
    if (!frame.headless)
        frame.displayFd = displayConnection(frame.window);
    if (const char* snap = std::getenv("VELUM_SNAPSHOT"))
        frame.snapshotPath = snap;
    if (const char* after = std::getenv("VELUM_EXIT_AFTER")) {
        double s = std::atof(after);
        if (s > 0)
            frame.exitAt = clockSeconds() + s;
    }
    int w = width, h = height;
    SDL_GetWindowSize(frame.window, &w, &h);
    frame.stage = std::make_shared<NativeStage>(w, h, &frame);
    frame.stage->dpiScale = dpiScaleOf(frame.window);
    if (flags & WINDOW_FULLSCREEN)
        frame.stage->displayState = 1;
    if (auto icon = n > 5 ? surfaceOf(args[5]) : nullptr)
        g_pendingIcon = icon;
    if (g_pendingIcon && !g_pendingIcon->disposed())
        setWindowIcon(frame.window, *g_pendingIcon);
    g_pendingIcon.reset();
    g_frame = &frame;

    // The framework may raise out of its callbacks; the window still closes and the module's
    // state is reset before the error goes on to the caller.
    struct Cleanup {
        MainFrame& f;
        ~Cleanup()
        {
            f.writeSnapshot();
            f.releaseTarget();
            f.stage->detachFrame();
            f.stage.reset();
            closeJoysticks();
            SDL_DestroyWindow(f.window);
            SDL_Quit();
            g_frame = nullptr;
        }
    } cleanup {frame};

    value frameHandle = makeHandle(frame.stage, "velum.stage");
    api.val_call1(callback, frameHandle);
    api.gc_safe_point();
    // The first poll comes at once, so the stage runs its timers and renders its first frame
    // even when the window system sends nothing (a headless run).
    if (!frame.stage->wakeRequested) {
        frame.stage->wakeRequested = true;
        frame.stage->wakeAt = clockSeconds();
    }

    while (!frame.closed) {
        // A pause or resume asked for by a listener reaches the stage here, outside its handler.
        frame.updateActivity();
        if (frame.closed)
            break;
        double deadline = frame.stage->wakeRequested ? frame.stage->wakeAt : INFINITY;
        SDL_Event e;
        if (waitEvent(frame, deadline, e)) {
            handleEvent(frame, e);
        } else if (frame.exitAt > 0 && clockSeconds() >= frame.exitAt) {
            break;
        } else if (frame.stage->wakeRequested && clockSeconds() >= frame.stage->wakeAt) {
            frame.stage->wakeRequested = false;
            StageEvent poll;
            poll.type = 9;
            frame.stage->dispatch(poll);
        }
        api.gc_safe_point();
    }
    return kiln_null();
}

extern "C" value vel_get_frame_stage(value frameHandle)
{
    auto* slot = handleSlot<NativeStage>(frameHandle, "velum.stage");
    return slot ? frameHandle : kiln_null();
}

extern "C" value vel_close()
{
    if (MainFrame* f = currentFrame())
        f->closed = true;
    return kiln_null();
}

extern "C" value vel_terminate()
{
    std::fflush(stdout);
    std::_Exit(0);
}

extern "C" value vel_set_package(value company, value file, value package, value version)
{
    value in[4] = {company, file, package, version};
    for (int i = 0; i < 4; ++i) {
        const char* s = kiln::module::text(in[i]);
        g_package[i] = s ? s : "";
    }
    return kiln_null();
}

extern "C" value vel_time_stamp() { return kiln_float(clockSeconds()); }

// Pausing stops rendering and presenting at once; the stage hears that it is inactive when the
// loop next turns, so it stops its frames and asks for no frame wake-ups, while its timers, sound
// and transfers go on. Resuming redraws the whole window and makes the stage active again.
extern "C" value vel_pause_animation()
{
    if (MainFrame* f = currentFrame())
        f->paused = true;
    return kiln_null();
}

extern "C" value vel_resume_animation()
{
    if (MainFrame* f = currentFrame(); f && f->paused) {
        f->paused = false;
        if (f->stage)
            f->stage->invalidateTarget();
    }
    return kiln_null();
}

// (path of a PNG or JPEG file): the window's icon, now or, before the window exists, when it
// opens.
extern "C" value vel_set_icon(value path)
{
    const char* p = kiln::module::text(path);
    if (!p || !*p)
        return kiln_null();
    std::string error;
    auto icon = loadImageFile(p, &error);
    if (!icon) {
        warn("icon: " + error);
        return kiln_null();
    }
    if (MainFrame* f = currentFrame(); f && f->window)
        setWindowIcon(f->window, *icon);
    else
        g_pendingIcon = std::move(icon);
    return kiln_null();
}

// Opens a URL with the desktop's handler (xdg-open), in the background.
extern "C" value vel_get_url(value url)
{
    const char* u = kiln::module::text(url);
    if (!u || !*u)
        return kiln_null();
    if (SDL_OpenURL(u) != 0)
        warn(std::string("cannot open URL \"") + u + "\": " + SDL_GetError());
    return kiln_null();
}
