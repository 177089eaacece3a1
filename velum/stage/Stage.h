// The root of the display list and the one place where the native module drives the framework:
// the native main loop calls the stage handler once per event with a stage event record; the
// stage routes input, polls timers, runs the frame clock, renders, and tells the module how long
// it may sleep.
#pragma once

#include "velum/display/DisplayObjectContainer.h"
#include "velum/display/InteractiveObject.h"
#include "velum/display/Sprite.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/stage/StageAlign.h"
#include "velum/stage/StageDisplayState.h"
#include "velum/stage/StageHeld.h"
#include "velum/stage/StageQuality.h"
#include "velum/stage/StageScaleMode.h"
#include "velum/stage/TouchInfo.h"

#include <map>
#include <vector>

namespace velum::events {
class MouseEvent;
}
namespace velum::display {

// The stage is the drag host of the sprites on it (Sprite::startDrag and stopDrag).
class Stage : public DisplayObjectContainer, public Sprite::DragHost {
public:
    static constexpr int OrientationPortrait = 1;
    static constexpr int OrientationPortraitUpsideDown = 2;
    static constexpr int OrientationLandscapeRight = 3;
    static constexpr int OrientationLandscapeLeft = 4;
    static constexpr int OrientationFaceUp = 5;
    static constexpr int OrientationFaceDown = 6;
    static constexpr int efLeftDown = 1;
    static constexpr int efShiftDown = 2;
    static constexpr int efCtrlDown = 4;
    static constexpr int efAltDown = 8;
    static constexpr int efCommandDown = 16;
    static constexpr int efLocationRight = 0x4000;
    static constexpr int efNoNativeClick = 0x10000;
    static constexpr int efPrimaryTouch = 0x8000;

    // Replaceable static functions; the application may overwrite them.
    static inline kiln::Function getOrientation;
    static inline kiln::Function getNormalOrientation;
    static inline kiln::Function shouldRotateInterface;

    Stage(const kiln::Dynamic& handle, int width, int height);
    [[nodiscard]] std::string className() const override { return "velum.display.Stage"; }

    // Frames per second (0 or less: no frames); the next frame is timed from the last one.
    double setFrameRate(double rate) { return velSetFrameRate(rate); }
    void invalidate() { velInvalid = true; }
    void showCursor(bool show);

    // Native-backed properties.
    [[nodiscard]] int stageWidth() const;
    [[nodiscard]] int stageHeight() const;
    [[nodiscard]] double dpiScale() const;
    [[nodiscard]] bool isOpenGL() const;
    [[nodiscard]] bool stageFocusRect() const;
    bool setStageFocusRect(bool v);
    [[nodiscard]] StageScaleMode scaleMode() const;
    StageScaleMode setScaleMode(StageScaleMode m);
    [[nodiscard]] StageAlign align() const;
    StageAlign setAlign(StageAlign a);
    [[nodiscard]] StageQuality quality() const;
    StageQuality setQuality(StageQuality q);
    [[nodiscard]] StageDisplayState displayState() const;
    StageDisplayState setDisplayState(StageDisplayState s);
    [[nodiscard]] kiln::Ref<InteractiveObject> focus();
    kiln::Ref<InteractiveObject> setFocus(const kiln::Ref<InteractiveObject>& object);
    static void setFixedOrientation(int orientation);

    double frameRate = 100;
    bool active = true;
    bool pauseWhenDeactivated = true;
    kiln::Function renderRequest;
    kiln::Function onQuit;
    kiln::Function onKey;

    // ---- framework internals: the handler the native module calls, the frame clock, input
    // routing and the state they keep. The framework and its tests use these; programs use the
    // members above.
    // @cond INTERNAL
    double velSetFrameRate(double rate);
    static constexpr double velEarlyWakeup = 0.005;
    // The handler given to the native module: handles the record and answers null.
    kiln::Dynamic velProcessStageEvent(const kiln::Dynamic& record);
    // Dispatches on the record's code, then returns the wake-up delay it computed.
    virtual double velDoProcessStageEvent(kiln::Object* record);

    virtual void velRender(bool sendEnterFrame);
    void velCheckRender();
    void velPollTimers();
    [[nodiscard]] double velNextFrameDue(double limit);
    double velUpdateNextWake();
    void velSetActive(bool active);
    void velOnResize(double width, double height);
    // The stage is its own stage.
    [[nodiscard]] DisplayObjectContainer* velGetStage() override { return this; }

    // Input routing.
    void velOnMouse(kiln::Object* record, const std::string& type, bool fromMouse);
    void velCheckInOuts(events::MouseEvent* event, const std::vector<kiln::Ref<InteractiveObject>>& stack, TouchInfo* touchInfo);
    void velOnKey(kiln::Object* record, const std::string& type);
    void velOnFocus(kiln::Object* record);
    void velCheckFocusInOuts(kiln::Object* record, const std::vector<kiln::Ref<InteractiveObject>>& stack);
    void velOnTouch(kiln::Object* record, const std::string& type, TouchInfo* touchInfo);
    void velOnChange(kiln::Object* record);
    void velOnJoystick(kiln::Object* record, const std::string& type);
    void velStartDrag(Sprite* sprite, bool lockCenter, const kiln::Ref<geom::Rectangle>& bounds) override;
    void velStopDrag(Sprite* sprite) override;
    void velDrag(const kiln::Ref<geom::Point>& point);

    static void velStaticInit();

    std::map<int, kiln::Ref<TouchInfo>> velTouchInfo;
    std::vector<StageHeld> velMouseOverObjects;
    double velLastRender = 0;
    std::vector<StageHeld> velLastDown;
    double velLastClickTime = 0;
    bool velInvalid = false;
    double velFramePeriod = 0.01;
    std::vector<StageHeld> velFocusOverObjects;
    double velDragOffsetX = 0;
    double velDragOffsetY = 0;
    kiln::Ref<Sprite> velDragObject;
    kiln::Ref<geom::Rectangle> velDragBounds;
    std::map<int, std::vector<double>> velJoyAxisData;
    static inline const char* const velMouseChanges[4] = {"mouseOut", "mouseOver", "rollOut", "rollOver"};
    static inline const char* const velTouchChanges[4] = {"touchOut", "touchOver", "touchRollOut", "touchRollOver"};
    static inline const char* const sDownEvents[3] = {"mouseDown", "middleMouseDown", "rightMouseDown"};
    static inline const char* const sUpEvents[3] = {"mouseUp", "middleMouseUp", "rightMouseUp"};
    static inline const char* const sClickEvents[3] = {"click", "middleClick", "rightClick"};

    static inline Primitive vel_set_stage_handler;
    static inline Primitive vel_render_stage;
    static inline Primitive vel_stage_get_focus_id;
    static inline Primitive vel_stage_set_focus;
    static inline Primitive vel_stage_get_focus_rect;
    static inline Primitive vel_stage_set_focus_rect;
    static inline Primitive vel_stage_is_opengl;
    static inline Primitive vel_stage_get_stage_width;
    static inline Primitive vel_stage_get_stage_height;
    static inline Primitive vel_stage_get_dpi_scale;
    static inline Primitive vel_stage_get_scale_mode;
    static inline Primitive vel_stage_set_scale_mode;
    static inline Primitive vel_stage_get_align;
    static inline Primitive vel_stage_set_align;
    static inline Primitive vel_stage_get_quality;
    static inline Primitive vel_stage_set_quality;
    static inline Primitive vel_stage_get_display_state;
    static inline Primitive vel_stage_set_display_state;
    static inline Primitive vel_stage_set_next_wake;
    static inline Primitive vel_stage_request_render;
    static inline Primitive vel_stage_show_cursor;
    static inline Primitive vel_stage_set_fixed_orientation;
    static inline Primitive vel_stage_get_orientation;
    static inline Primitive vel_stage_get_normal_orientation;
    // @endcond

private:
    // The interactive objects from the record's object up to the root, deepest first.
    std::vector<kiln::Ref<InteractiveObject>> objectStack(kiln::Object* record);
};

} // namespace velum::display
