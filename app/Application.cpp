#include "app/ApplicationMain.h"

#include "runtime/ClassRegistry.h"

namespace velum {

// The class the start callback runs.
static const char* const kApplicationClass = "kestrum.lyapunov.Ondrevel";

void registerApplicationClasses() { }

void startApplication()
{
    kiln::Function main = kiln::ClassRegistry::instance().staticFunction(kApplicationClass, "main");
    if (main)
        main();
}

} // namespace velum
