#include "velum/app/ApplicationMain.h"

#include "velum/app/Lib.h"
#include "ondrevel/Ondrevel.h"
#include "velum/display/MovieClip.h"
#include "kiln/ClassRegistry.h"
#include "velum/stage/Stage.h"

namespace velum {

// The class the start callback runs.
static const char* const kApplicationClass = "kestrum.lyapunov.Ondrevel";

void registerApplicationClasses()
{
    kiln::ClassRegistry::instance().add({kApplicationClass,
                                         {{"main", kiln::Function::fromLambda([](kiln::Args) { kestrum::lyapunov::Ondrevel::main(); })}},
                                         [] { return kiln::Ref<kiln::Object>(kiln::make<kestrum::lyapunov::Ondrevel>()); }});
}

void startApplication() { startClass(kApplicationClass); }

void startClass(const std::string& className)
{
    auto& registry = kiln::ClassRegistry::instance();
    if (kiln::Function main = registry.staticFunction(className, "main")) {
        main();
        return;
    }
    // Without a static main the class is instantiated and added to the root movie clip; it must
    // be a display object.
    const kiln::ClassInfo* info = registry.find(className);
    kiln::Ref<kiln::Object> instance = info && info->create ? info->create() : nullptr;
    auto object = kiln::cast<display::DisplayObject>(instance);
    if (!object)
        kiln::badCast();
    Lib::velGetCurrent()->addChild(object);
}

} // namespace velum
