/* sdl_idle [SECONDS]: the idle baseline. Opens an 800 x 600 window with the hints our native
 * module uses, shows it white once, then does nothing but wait on SDL's event queue until the
 * window is closed or SECONDS have passed (default: until closed). What this costs is the least
 * an idle window of ours can cost; bench/pacing.sh compares the finished Ondrevel picture with it. */
#include <SDL.h>

#include <stdio.h>
#include <stdlib.h>

/* Ends the wait: a timer callback runs on SDL's timer thread, and pushing a quit event wakes the
 * main thread from SDL_WaitEvent. */
static Uint32 timeUp(Uint32 interval, void* param)
{
    (void)interval;
    (void)param;
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return 0;
}

static void present(SDL_Window* window)
{
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s)
        return;
    SDL_FillRect(s, NULL, SDL_MapRGB(s->format, 0xFF, 0xFF, 0xFF));
    SDL_UpdateWindowSurface(window);
}

int main(int argc, char** argv)
{
    double seconds = 0;
    if (argc > 2 || (argc == 2 && ((seconds = strtod(argv[1], NULL)) <= 0 || seconds > 86400))) {
        fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
        return 2;
    }

    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        fprintf(stderr, "sdl_idle: SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window
        = SDL_CreateWindow("sdl_idle", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600, SDL_WINDOW_SHOWN);
    if (!window) {
        fprintf(stderr, "sdl_idle: SDL: cannot open window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    present(window);
    if (seconds > 0 && !SDL_AddTimer((Uint32)(seconds * 1000.0), timeUp, NULL)) {
        fprintf(stderr, "sdl_idle: SDL: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }

    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT)
            break;
        /* A window that is uncovered or resized shows its content again, as any program must. */
        if (e.type == SDL_WINDOWEVENT
            && (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            present(window);
    }

    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
