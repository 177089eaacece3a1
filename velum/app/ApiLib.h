// The forwarding twin of velum::Lib: the same constants, and every operation and property
// forwarded to velum::Lib with the same defaults.
#pragma once

#include "velum/app/Lib.h"
#include "kiln/Trace.h"

namespace velum::api {

// Every member reads or calls the same-named member of velum::Lib, so all state lives there and
// this class holds none.
class Lib {
public:
    // Copied from velum::Lib at compile time, so the two sets of flags always agree; they combine
    // by bitwise or, for example RESIZABLE | HARDWARE = 12.
    static constexpr int FULLSCREEN = velum::Lib::FULLSCREEN;
    static constexpr int BORDERLESS = velum::Lib::BORDERLESS;
    static constexpr int RESIZABLE = velum::Lib::RESIZABLE;
    static constexpr int HARDWARE = velum::Lib::HARDWARE;
    static constexpr int VSYNC = velum::Lib::VSYNC;
    static constexpr int HW_AA = velum::Lib::HW_AA;
    static constexpr int HW_AA_HIRES = velum::Lib::HW_AA_HIRES;
    static constexpr int ALLOW_SHADERS = velum::Lib::ALLOW_SHADERS;
    static constexpr int ALWAYS_ON_TOP = velum::Lib::ALWAYS_ON_TOP;
    static constexpr int HIDDEN = velum::Lib::HIDDEN;

    // These return references to velum::Lib's static strings, so a later setPackage shows through
    // a reference taken earlier.
    static const std::string& velGetCompany() { return velum::Lib::company; }
    static const std::string& velGetFile() { return velum::Lib::file; }
    static const std::string& velGetPackageName() { return velum::Lib::packageName; }
    static const std::string& velGetVersion() { return velum::Lib::version; }
    static int velGetInitWidth() { return velum::Lib::initWidth; }
    static int velGetInitHeight() { return velum::Lib::initHeight; }
    // Creates the root movie clip on the first read.
    static kiln::Ref<display::MovieClip> velGetCurrent() { return velum::Lib::velGetCurrent(); }
    // Raises if no stage exists yet.
    static kiln::Ref<display::Stage> velGetStage() { return velum::Lib::velGetStage(); }

    static void close() { velum::Lib::close(); }
    static void create(kiln::Function onLoaded, int width, int height, const kiln::Dynamic& frameRate = {},
                       const kiln::Dynamic& color = {}, const kiln::Dynamic& flags = {}, const kiln::Dynamic& title = {},
                       display::BitmapData* icon = nullptr)
    {
        // onLoaded is moved on, so this wrapper keeps no copy of the callback.
        velum::Lib::create(std::move(onLoaded), width, height, frameRate, color, flags, title, icon);
    }
    // Passes no flags (0).
    static kiln::Ref<display::ManagedStage> createManagedStage(int width, int height)
    {
        // Replaces velum::Lib's stage and initial size.
        return velum::Lib::createManagedStage(width, height, 0);
    }
    static void exit() { velum::Lib::exit(); }
    static void forceClose() { velum::Lib::forceClose(); }
    static int getTimer() { return velum::Lib::getTimer(); }
    static void getURL(const kiln::Dynamic& request, const kiln::Dynamic& target = {}) { velum::Lib::getURL(request, target); }
    static void pause() { velum::Lib::pause(); }
    // The callback runs immediately on the calling thread.
    static void postUICallback(const kiln::Function& callback) { velum::Lib::postUICallback(callback); }
    static void resume() { velum::Lib::resume(); }
    static void setPackage(const std::string& company, const std::string& file, const std::string& packageName,
                           const std::string& version)
    {
        velum::Lib::setPackage(company, file, packageName, version);
    }
    static void trace(const kiln::Dynamic& value) { kiln::trace(value, {"?", 0, "velum.api.Lib", "trace"}); }
};

} // namespace velum::api
