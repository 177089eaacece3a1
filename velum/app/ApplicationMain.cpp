#include "velum/app/ApplicationMain.h"

#include "velum/app/Lib.h"
#include "velum/app/Run.h"
#include "velum/display/Classes.h"
#include "velum/display/DrawingClasses.h"
#include "velum/events/Classes.h"
#include "velum/filters/Classes.h"
#include "velum/geom/Classes.h"
#include "velum/media/Classes.h"
#include "velum/native/Loader.h"
#include "velum/native/ModuleSearch.h"
#include "velum/net/Classes.h"
#include "kiln/ClassRegistry.h"
#include "kiln/Exception.h"
#include "kiln/Random.h"
#include "velum/stage/Classes.h"
#include "velum/stage/Stage.h"
#include "velum/utils/ByteArray.h"
#include "velum/utils/Classes.h"

#include <cstdio>
#include <functional>
#include <string>

namespace velum {

void ApplicationMain::main()
{
    Lib::setPackage("pellow", "ondrevel", "kestrum.lyapunov", "1.0.0");
    // The start callback runs once the stage exists.
    auto start = kiln::Function::fromLambda([](kiln::Args) { startApplication(); });
    Lib::create(start, 800, 600, 30.0, 0xFFFFFF, Lib::RESIZABLE | Lib::HARDWARE, "ondrevel", nullptr);
}

kiln::Dynamic ApplicationMain::getAsset(const std::string&) { return {}; }

void registerAllClasses()
{
    auto& registry = kiln::ClassRegistry::instance();
    if (!registry.initOrder().empty())
        return;
    // The loader first: its initialisation clears the found-module state before any class
    // loads primitives through it. The display list comes next, so that the module search runs
    // again at the first primitive of DisplayObject; every class is initialised exactly once.
    registry.add({"velum.Loader", {}, nullptr});
    registry.addStaticInit("velum.Loader", &Loader::velStaticInit);
    display::registerClasses();
    display::registerDrawingClasses();
    stage::registerClasses();
    events::registerClasses();
    geom::registerClasses();
    utils::registerClasses();
    net::registerClasses();
    media::registerClasses();
    filters::registerClasses();
    registry.add({"velum.Lib", {}, nullptr});
    registry.addStaticInit("velum.Lib", &Lib::velStaticInit);
    registry.add({"ApplicationMain", {{"main", kiln::Function::fromLambda([](kiln::Args) { ApplicationMain::main(); })}}, nullptr});
    registerApplicationClasses();
}

void startFramework()
{
    registerAllClasses();
    utils::ByteArray::velStartupHook();
    kiln::ClassRegistry::instance().runStaticInits();
}

namespace {

    // Runs `body` after bringing the framework up, inside the top-level handler. A failed start
    // or an error that escapes the program is reported on standard output and in the exit
    // status: a launcher or script must not be told that the program succeeded.
    int runGuarded(const std::function<void()>& body)
    {
        kiln::seedRandom();
        int status = 0;
        try {
            startFramework();
            body();
        } catch (const kiln::Exception& e) {
            std::fputs(e.stack().c_str(), stdout);
            std::printf("Error : %s\n", e.text().c_str());
            status = 1;
        } catch (const std::exception& e) {
            std::printf("Error : %s\n", e.what());
            status = 1;
        }
        std::fflush(stdout);
        // After the error: what the module search tried, where a module or primitive was missing.
        if (status != 0)
            if (std::string report = loadFailureReport(); !report.empty())
                std::fputs(report.c_str(), stderr);
        return status;
    }

} // namespace

int runProgram() { return runGuarded([] { ApplicationMain::main(); }); }

int run(std::function<void(display::Stage& stage)> start, int width, int height, const RunOptions& options)
{
    return runGuarded([&] {
        auto onStage = kiln::Function::fromLambda([start = std::move(start)](kiln::Args) {
            kiln::Ref<display::Stage> stage = Lib::velGetStage();
            if (start && stage)
                start(*stage);
        });
        if (!options.packageName.empty())
            Lib::setPackage(options.company, options.title, options.packageName, options.version);
        int flags = Lib::HARDWARE | (options.resizable ? Lib::RESIZABLE : 0);
        Lib::create(onStage, width, height, options.frameRate, int(options.background & 0xFFFFFF), flags,
                    options.title, nullptr);
    });
}

} // namespace velum
