// The native side of a stage: the root container of the native scene, the framework's stage
// handler, the wake-up the stage asked for, and the target it renders into (a window or, for a
// managed stage, memory).
#pragma once

#include "module/surface/Geom.h"
#include "module/values/Module.h"

#include <SDL.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace velum::platform {

class Node;
class Renderer;

// What shows a stage's frames when it has a window (module/window's MainFrame). The stage knows
// the window only through this, so the stage side never depends on the window side.
class StageWindow {
public:
    virtual ~StageWindow() = default;
    // Whether presenting is held (animation paused): nothing is rendered.
    [[nodiscard]] virtual bool presentingPaused() const = 0;
    // Whether there is a window to present into; without one the stage renders into memory.
    [[nodiscard]] virtual bool hasWindow() const = 0;
    // Renders the stage into the window and presents what changed.
    virtual void renderToWindow() = 0;
    // Fills the screen with the window (on the desktop, without a mode change) or restores it.
    virtual void setFullscreen(bool fullscreen) = 0;
};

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
    NativeStage(int width, int height, StageWindow* frame);
    ~NativeStage();

    [[nodiscard]] const std::shared_ptr<Node>& root() const { return m_root; }
    [[nodiscard]] StageWindow* frame() const { return m_frame; }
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
    StageWindow* m_frame;
    Rooted m_handler;
    cairo_surface_t* m_offscreen = nullptr;
};

// The antialiasing of vector shapes for a StageQuality index: LOW none, MEDIUM cairo's fast
// antialiasing, HIGH its good one, BEST its best.
[[nodiscard]] cairo_antialias_t antialiasFor(int quality);


// The node behind a display-object handle (a stage handle stands for its root); null for
// anything else.
std::shared_ptr<Node> nodeOf(value handle);
Node* rawNodeOf(value handle);
value nodeHandle(std::shared_ptr<Node> node);

// Keeps the pointer position of a record pumped into a managed stage.
void rememberManagedPointer(NativeStage& stage, value record);

// Monotonic seconds since the module was loaded.
double clockSeconds();

} // namespace velum::platform
