// A stage for a host that creates the native stage itself and pumps events into it; it renders
// into memory.
#pragma once

#include "velum/stage/Stage.h"

namespace velum::display {

class ManagedStage : public Stage {
public:
    static constexpr int etUnknown = 0;
    static constexpr int etKeyDown = 1;
    static constexpr int etChar = 2;
    static constexpr int etKeyUp = 3;
    static constexpr int etMouseMove = 4;
    static constexpr int etMouseDown = 5;
    static constexpr int etMouseClick = 6;
    static constexpr int etMouseUp = 7;
    static constexpr int etResize = 8;
    static constexpr int etPoll = 9;
    static constexpr int etQuit = 10;
    static constexpr int etFocus = 11;
    static constexpr int etShouldRotate = 12;
    static constexpr int etDestroyHandler = 13;
    static constexpr int etRedraw = 14;
    static constexpr int etTouchBegin = 15;
    static constexpr int etTouchMove = 16;
    static constexpr int etTouchEnd = 17;
    static constexpr int etTouchTap = 18;
    static constexpr int etChange = 19;
    static constexpr int efMiddleDown = 32;
    static constexpr int efRightDown = 64;

    ManagedStage(int width, int height, int flags = 0);
    [[nodiscard]] std::string className() const override { return "velum.display.ManagedStage"; }

    // Hands a record to the native stage, which calls the stage handler at once.
    void pumpEvent(const kiln::Ref<kiln::Object>& record);
    void resize(int width, int height);
    void sendQuit();

    // Hooks the host may replace: around each render, and after each event with the delay.
    kiln::Function beginRender;
    kiln::Function endRender;
    kiln::Function setNextWake;

    // ---- framework internals (see Stage)
    // @cond INTERNAL
    double velDoProcessStageEvent(kiln::Object* record) override;
    void velRender(bool sendEnterFrame) override;

    static void velStaticInit();
    static inline Primitive vel_managed_stage_create;
    static inline Primitive vel_managed_stage_pump_event;
    // @endcond
};

} // namespace velum::display
