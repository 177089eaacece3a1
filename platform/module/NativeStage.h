// The native side of a stage: the root container of the native scene, the framework's stage
// handler, the wake-up the stage asked for, and the target it renders into (a window or, for a
// managed stage, memory).
#pragma once

#include "platform/Geom.h"
#include "platform/module/FrameStats.h"
#include "platform/module/Module.h"

#include <SDL.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace velum::platform {

class Node;
class Renderer;
struct MainFrame;

// How long before a frame is due the framework's stage asks to be woken (its early wake-up,
// Stage::velEarlyWakeup): a negative delay it hands over means the frame falls due that much
// later. The two values must stay equal.
inline constexpr double kStageEarlyWakeup = 0.005;

// The fields of one stage event record.
struct StageEvent {
    int type = 0;
    double x = 0, y = 0;
    int value = 0;
    int id = 0;
    int flags = 0;
    int code = 0;
    int charCode = 0;
    bool down = false;
    double sx = 0, sy = 0;
};

class NativeStage {
public:
    NativeStage(int width, int height, MainFrame* frame);
    ~NativeStage();

    [[nodiscard]] const std::shared_ptr<Node>& root() const { return m_root; }
    [[nodiscard]] MainFrame* frame() const { return m_frame; }
    // The window is gone; the stage (still held by the framework) renders into memory from now.
    void detachFrame() { m_frame = nullptr; }

    void setHandler(value handler) { m_handler = Rooted(handler); }
    [[nodiscard]] bool hasHandler() const { return bool(m_handler); }
    // Builds the record, calls the handler and returns the record's `result` answer.
    int dispatch(const StageEvent& e);
    // Calls the handler with a record the framework built (a managed stage's pump).
    void dispatchRecord(value record);

    // Seconds on the module's clock at which the handler wants its next poll.
    double wakeAt = 0;
    bool wakeRequested = false;

    // The client size of the window (or the size of a managed stage) ...
    int width;
    int height;
    // ... and the size the stage was created with, which the scaling modes fit into the window.
    int designWidth;
    int designHeight;
    // Without scaling the stage is as large as the window; every other mode keeps the design
    // size and scales it (the default, as for a desktop window whose content follows its size).
    int scaleMode = 1;
    int align = 0;
    // StageQuality index: how vector shapes are antialiased (antialiasFor).
    int quality = 2;
    int displayState = 0;
    // Whether the focus rectangle is drawn round the object holding focus (stageFocusRect); it
    // is shown for focus that came by key or was set by the program, not for a click.
    bool focusRect = true;
    int focusId = 0;
    bool focusShown = false;
    bool cursorVisible = true;
    // The display's scale: its DPI over 96, or 1 when it does not say (dpiScaleOf).
    double dpiScale = 1.0;

    // Renders the scene into the stage's target (its window, or memory for a managed stage).
    void render(std::vector<IRect>* damage);
    // Renders the scene into `target`; the changed rectangles go to `damage`.
    void renderInto(cairo_surface_t* target, std::vector<IRect>* damage);

    // The pointer position a managed stage was last told, in stage coordinates.
    Point lastPointer;
    // Renders into memory (managed stages and tests); the surface is owned by the stage.
    cairo_surface_t* offscreen();
    // Forces the next render to redraw everything (the target was replaced).
    void invalidateTarget();
    [[nodiscard]] int stageWidth() const { return scaleMode == 1 ? width : designWidth; }
    [[nodiscard]] int stageHeight() const { return scaleMode == 1 ? height : designHeight; }
    // Stage coordinates to window pixels, by scale mode and alignment.
    [[nodiscard]] Matrix viewMatrix() const;
    // A window position in stage coordinates.
    [[nodiscard]] Point toStage(double windowX, double windowY) const;

    // The current background colour (the stage's opaque background, white when unset).
    [[nodiscard]] uint32_t backgroundRgb() const;

private:
    std::shared_ptr<Node> m_root;
    std::unique_ptr<Renderer> m_renderer;
    MainFrame* m_frame;
    Rooted m_handler;
    cairo_surface_t* m_offscreen = nullptr;
};

// The antialiasing of vector shapes for a StageQuality index: LOW none, MEDIUM cairo's fast
// antialiasing, HIGH its good one, BEST its best.
[[nodiscard]] cairo_antialias_t antialiasFor(int quality);

// The scale of the display a window is on: its horizontal DPI over 96, or 1 when SDL cannot say.
[[nodiscard]] double dpiScaleOf(SDL_Window* window);

// The main window and its loop.
struct MainFrame {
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
    void renderToWindow();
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

// The node behind a display-object handle (a stage handle stands for its root); null for
// anything else.
std::shared_ptr<Node> nodeOf(value handle);
Node* rawNodeOf(value handle);
value nodeHandle(std::shared_ptr<Node> node);

void closeJoysticks();

// Keeps the pointer position of a record pumped into a managed stage.
void rememberManagedPointer(NativeStage& stage, value record);

// The frame whose loop is running (null outside vel_create_main_frame).
MainFrame* currentFrame();

// Monotonic seconds since the module was loaded.
double clockSeconds();

} // namespace velum::platform
