// The main window and its loop: the SDL window a stage is shown in, the state of its loop, and
// presenting frames into it. The stage side sees it only as a StageWindow.
#pragma once

#include "module/stage/NativeStage.h"
#include "module/window/FrameStats.h"

#include <SDL.h>
#include <cairo.h>

#include <memory>
#include <string>

namespace velum::platform {

// The main window and its loop.
struct MainFrame final : StageWindow {
    SDL_Window* window = nullptr;
    std::shared_ptr<NativeStage> stage;
    bool closed = false;
    bool headless = false;
    bool minimized = false;
    // Animation paused by vel_pause_animation: nothing is rendered or presented, and the stage
    // is told it is inactive, so it asks for no frame wake-ups; its timers still run.
    bool paused = false;
    // Whether the stage was last told it is active (records 20 and 21): active while neither
    // minimized nor paused.
    bool stageActive = true;
    // Sends the stage an activation or deactivation record when being active has changed.
    void updateActivity();
    std::string snapshotPath;
    double exitAt = 0; // module clock seconds; 0 for never
    // The window system's connection when the loop can wait on it directly (X11); -1 otherwise.
    int displayFd = -1;
    FrameStats stats;

    // Renders into the window surface and presents the changed rectangles; a frame in which
    // nothing changed draws and presents nothing.
    void renderToWindow() override;
    [[nodiscard]] bool presentingPaused() const override { return paused; }
    [[nodiscard]] bool hasWindow() const override { return window != nullptr; }
    void setFullscreen(bool fullscreen) override
    {
        if (window)
            SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    void writeSnapshot();
    // Forgets the window surface (it is replaced on resize and freed with the window).
    void releaseTarget();
    // The pixels of the last frame drawn into the window; null before the first.
    cairo_surface_t* lastFrame();

private:
    SDL_Surface* m_windowSurface = nullptr;
    int m_windowWidth = 0;
    int m_windowHeight = 0;
    cairo_surface_t* m_cairoTarget = nullptr;
};

// The scale of the display a window is on: its horizontal DPI over 96, or 1 when SDL cannot say.
[[nodiscard]] double dpiScaleOf(SDL_Window* window);

void closeJoysticks();

// The frame whose loop is running (null outside vel_create_main_frame).
MainFrame* currentFrame();

} // namespace velum::platform
