/*
 * Implements the application facade. create records the settings and asks the native module for
 * the main frame; its callback, velOnFrameCreated, builds the stage, applies the stored frame rate
 * and colour, attaches the root clip and runs the start callback. Every method shares the static
 * state: stage, root clip, package identity and initial size. velStaticInit must load its
 * primitives before setPackage, pause, resume, getURL or the frame callback use them, while close,
 * forceClose, setIcon and create load theirs at each call.
 */
#include "velum/app/Lib.h"

#include "velum/display/BitmapData.h"
#include "velum/display/MovieClip.h"
#include "velum/stage/ManagedStage.h"
#include "velum/stage/Stage.h"
#include "velum/utils/CallbackTimer.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"
#include "kiln/Values.h"

namespace velum {

void Lib::velStaticInit()
{
    vel_set_package = Loader::load("vel_set_package", 4);
    vel_get_frame_stage = Loader::load("vel_get_frame_stage", 1);
    vel_get_url = Loader::load("vel_get_url", 1);
    vel_pause_animation = Loader::load("vel_pause_animation", 0);
    vel_resume_animation = Loader::load("vel_resume_animation", 0);
}

void Lib::create(kiln::Function onLoaded, int width, int height, const kiln::Dynamic& frameRate, const kiln::Dynamic& color,
                 const kiln::Dynamic& flags, const kiln::Dynamic& title, display::BitmapData* icon)
{
    // Null arguments fall back to defaults: create(cb, 800, 600) gets 60 fps, white, flags 1|2|4|8
    // = 15 and the title "Velum".
    double rate = frameRate.isNull() ? 60.0 : frameRate.toDouble();
    int colour = color.isNull() ? 0xFFFFFF : color.toInt();
    int windowFlags = flags.isNull() ? FULLSCREEN | BORDERLESS | RESIZABLE | HARDWARE : flags.toInt();
    std::string windowTitle = title.isNull() ? "Velum" : title.toString();

    // sIsInit is never cleared in this file, so any second create raises.
    if (sIsInit)
        kiln::raise(std::string("velum.api.Lib.create called multiple times. This function is automatically called by the project code."));
    sIsInit = true;
    initWidth = width;
    initHeight = height;
    velFrameRate = rate;
    velColor = colour;
    // Stored, not called: it runs from velOnFrameCreated once the stage exists.
    s_onLoaded = std::move(onLoaded);

    Primitive createMainFrame = Loader::load("vel_create_main_frame", -1);
    auto frameCreated = kiln::Function::fromLambda([](kiln::Args a) { velOnFrameCreated(a.empty() ? kiln::Dynamic() : a[0]); });
    kiln::Dynamic iconHandle = icon ? icon->velHandle : kiln::Dynamic();
    // A null icon passes a null handle.
    createMainFrame(frameCreated, width, height, windowFlags, windowTitle, iconHandle);
}

void Lib::setPackage(const std::string& company_, const std::string& file_, const std::string& packageName_,
                     const std::string& version_)
{
    company = company_;
    file = file_;
    packageName = packageName_;
    version = version_;
    // The fields are assigned before the native call, so they hold the new values even if that
    // call raises.
    vel_set_package(company, file, packageName, version);
}

void Lib::close()
{
    Primitive p = Loader::load("vel_close", 0);
    p();
}

void Lib::forceClose()
{
    Primitive p = Loader::load("vel_terminate", 0);
    p();
}

void Lib::pause() { vel_pause_animation(); }

void Lib::resume() { vel_resume_animation(); }

void Lib::getURL(const kiln::Dynamic& request, const kiln::Dynamic&)
{
    kiln::Object* r = request.asObject();
    // A request that is not an object sends a null URL; the target parameter is not used.
    vel_get_url(r ? r->getField("url") : kiln::Dynamic());
}

void Lib::setIcon(const std::string& path)
{
    Primitive p = Loader::load("vel_set_icon", 1);
    p(path);
}

void Lib::postUICallback(const kiln::Function& callback) { callback(); }

void Lib::velOnFrameCreated(const kiln::Dynamic& frameHandle)
{
    velMainFrame = frameHandle;
    kiln::Dynamic stageHandle = vel_get_frame_stage(velMainFrame);
    velStage = kiln::make<display::Stage>(stageHandle, initWidth, initHeight);
    velStage->setFrameRate(velFrameRate);
    velStage->setOpaqueBackground(velColor);
    velStage->onQuit = kiln::Function::fromLambda([](kiln::Args) { close(); });
    // A root clip read before the frame existed was made without a stage, so it is attached here.
    if (velCurrent)
        velStage->addChild(velCurrent);
    if (s_onLoaded)
        s_onLoaded();
}

kiln::Ref<display::MovieClip> Lib::velGetCurrent()
{
    // The clip is attached at once if a stage exists; otherwise velOnFrameCreated attaches it
    // later.
    if (!velCurrent) {
        velCurrent = kiln::make<display::MovieClip>();
        if (velStage)
            velStage->addChild(velCurrent);
    }
    return velCurrent;
}

kiln::Ref<display::Stage> Lib::velGetStage()
{
    if (!velStage)
        kiln::raise(std::string("Error : stage can't be accessed until init is called"));
    return velStage;
}

void Lib::velSetCurrentStage(const kiln::Ref<display::Stage>& stage) { velStage = stage; }

kiln::Ref<display::ManagedStage> Lib::createManagedStage(int width, int height, int flags)
{
    initWidth = width;
    initHeight = height;
    // The managed stage replaces any existing stage; no main frame is created and sIsInit is
    // untouched.
    auto stage = kiln::make<display::ManagedStage>(width, height, flags);
    velStage = stage;
    return stage;
}

void Lib::exit()
{
    kiln::Ref<display::Stage> stage = velGetStage();
    if (stage->onQuit)
        stage->onQuit();
}

// The stamp is scaled by 1000 and truncated, for example 1.2345 becomes 1234.
int Lib::getTimer() { return int(utils::CallbackTimer::stamp() * 1000); }

} // namespace velum
