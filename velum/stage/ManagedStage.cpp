/*
 * Implements a stage whose native counterpart is created by a primitive and fed records through
 * pumpEvent. resize and sendQuit build those records with the type codes the base class switches
 * on. Host hooks run around each render and receive each wake delay.
 */
#include "velum/stage/ManagedStage.h"

#include "velum/native/Loader.h"
#include "kiln/Values.h"

namespace velum::display {

void ManagedStage::velStaticInit()
{
    vel_managed_stage_create = Loader::load("vel_managed_stage_create", 3);
    vel_managed_stage_pump_event = Loader::load("vel_managed_stage_pump_event", 2);
}

// The native stage is created before the base constructor runs, so Stage receives a live handle to
// register its handler with.
ManagedStage::ManagedStage(int width, int height, int flags)
    : Stage(vel_managed_stage_create(width, height, flags), width, height)
{
    // Every hook starts as a do-nothing function, so the calls below run harmlessly until the host
    // assigns its own.
    auto nothing = kiln::Function::fromLambda([](kiln::Args) { });
    beginRender = nothing;
    endRender = nothing;
    setNextWake = nothing;
}

void ManagedStage::pumpEvent(const kiln::Ref<kiln::Object>& record) { vel_managed_stage_pump_event(velHandle, record); }

// The base handler reads "x" and "y" as the new size, dispatches RESIZE, and renders at once when
// no renderRequest hook is set.
void ManagedStage::resize(int width, int height)
{
    auto r = kiln::make<kiln::AnonObject>();
    r->setField("type", etResize);
    r->setField("x", width);
    r->setField("y", height);
    pumpEvent(r);
}

void ManagedStage::sendQuit()
{
    auto r = kiln::make<kiln::AnonObject>();
    r->setField("type", etQuit);
    pumpEvent(r);
}

double ManagedStage::velDoProcessStageEvent(kiln::Object* record)
{
    // Timers, sound and loaders are polled on every pumped record, not only on poll records, so
    // the host need not send those.
    velPollTimers();
    double wake = Stage::velDoProcessStageEvent(record);
    if (setNextWake)
        setNextWake(wake);
    return wake;
}

void ManagedStage::velRender(bool sendEnterFrame)
{
    // The hooks run even when the base render returns early because the stage is inactive.
    if (beginRender)
        beginRender();
    Stage::velRender(sendEnterFrame);
    if (endRender)
        endRender();
}

} // namespace velum::display
