// cairo_bunnymark [--fps F] [--frames K] N: the bunnies of velum-bunnymark drawn by hand, the
// baseline the framework is measured against. One SDL window whose surface cairo draws into
// directly; every frame fills the stage white, paints each bunny from one image surface at its
// whole-pixel position (as the framework's renderer places an unscaled bitmap), presents the
// window surface and sleeps until the next frame is due. Same command line, motion, random
// source and result line as velum-bunnymark.
#include "examples/bunnymark/Bunnies.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The bunny as a premultiplied ARGB image; its pixels are opaque or fully transparent, so
// premultiplying changes nothing.
cairo_surface_t* makeBunnySurface()
{
    cairo_surface_t* s
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bunnymark::BUNNY_WIDTH, bunnymark::BUNNY_HEIGHT);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bunnymark::BUNNY_HEIGHT; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < bunnymark::BUNNY_WIDTH; ++x)
            row[x] = bunnymark::bunnyPixel(x, y);
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// The window surface as a cairo target; only 32-bit XRGB surfaces are drawn into directly.
cairo_surface_t* wrapWindowSurface(SDL_Surface* ws)
{
    if (ws->format->BytesPerPixel != 4 || ws->format->Rmask != 0x00FF0000 || ws->format->Gmask != 0x0000FF00
        || ws->format->Bmask != 0x000000FF) {
        std::fprintf(stderr, "cairo_bunnymark: the window surface is not 32-bit XRGB (%s)\n",
            SDL_GetPixelFormatName(ws->format->format));
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(ws->pixels), CAIRO_FORMAT_RGB24, ws->w, ws->h, ws->pitch);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cairo_bunnymark: cairo: %s\n", cairo_status_to_string(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

double nowSeconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

} // namespace

int main(int argc, char** argv)
{
    std::optional<bunnymark::Options> options = bunnymark::parseOptions(argc, argv);
    if (!options) {
        bunnymark::printUsage("cairo_bunnymark");
        return 2;
    }
    const int count = options->sprites;
    const double period = options->fps > 0 ? 1.0 / options->fps : 0.0;

    bunnymark::Random random;
    std::vector<bunnymark::Bunny> bunnies = bunnymark::spawnBunnies(count, random);
    bunnymark::FrameMeter meter(options->frames);

    // The same hints as our native module: frames reach X through shared memory rather than a
    // software OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "cairo_bunnymark: SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("cairo_bunnymark", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        bunnymark::STAGE_WIDTH, bunnymark::STAGE_HEIGHT, SDL_WINDOW_SHOWN);
    SDL_Surface* windowSurface = window ? SDL_GetWindowSurface(window) : nullptr;
    cairo_surface_t* target = windowSurface ? wrapWindowSurface(windowSurface) : nullptr;
    cairo_surface_t* bunny = makeBunnySurface();
    if (!target || !bunny) {
        if (!windowSurface)
            std::fprintf(stderr, "cairo_bunnymark: SDL: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    cairo_t* cr = cairo_create(target);

    bool closed = false;
    double nextFrame = nowSeconds();
    while (!closed) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT)
                closed = true;
        if (closed)
            break;
        if (period > 0) {
            double wait = nextFrame - nowSeconds();
            if (wait > 0)
                SDL_Delay(Uint32(std::lround(wait * 1000.0)));
            // A late frame moves the schedule on rather than trying to catch up.
            nextFrame = std::max(nextFrame + period, nowSeconds());
        }

        if (meter.tick()) {
            meter.report(count);
            break;
        }
        for (bunnymark::Bunny& b : bunnies)
            bunnymark::moveBunny(b, random);

        if (SDL_MUSTLOCK(windowSurface))
            SDL_LockSurface(windowSurface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const bunnymark::Bunny& b : bunnies) {
            double x = std::round(b.x), y = std::round(b.y);
            cairo_set_source_surface(cr, bunny, x, y);
            cairo_rectangle(cr, x, y, bunnymark::BUNNY_WIDTH, bunnymark::BUNNY_HEIGHT);
            cairo_fill(cr);
        }
        cairo_surface_flush(target);
        if (SDL_MUSTLOCK(windowSurface))
            SDL_UnlockSurface(windowSurface);
        SDL_UpdateWindowSurface(window);
    }

    cairo_destroy(cr);
    cairo_surface_destroy(bunny);
    cairo_surface_destroy(target);
    SDL_DestroyWindow(window);
    SDL_Quit();
    if (!meter.complete()) {
        std::fprintf(stderr, "cairo_bunnymark: the window closed before %d frames were shown\n", options->frames);
        return 1;
    }
    return 0;
}
