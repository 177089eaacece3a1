/*
 * Puts the stage classes into the runtime's class registry. The five display enumeration and info
 * classes get entries only. Stage and ManagedStage also get static initialisers, which load the
 * native primitives their methods call.
 */
#include "velum/stage/Classes.h"

#include "kiln/ClassRegistry.h"
#include "velum/stage/ManagedStage.h"
#include "velum/stage/Stage.h"

namespace velum::stage {

void registerClasses()
{
    auto& registry = kiln::ClassRegistry::instance();
    for (const char* name : {"velum.display.StageAlign", "velum.display.StageScaleMode", "velum.display.StageQuality",
                             "velum.display.StageDisplayState", "velum.display.TouchInfo"})
        registry.add({name, {}, nullptr});
    registry.add({"velum.display.Stage", {}, nullptr});
    // Stage's initialiser loads vel_set_stage_handler, which the Stage constructor calls.
    // ManagedStage builds on that through its base constructor.
    registry.addStaticInit("velum.display.Stage", &display::Stage::velStaticInit);
    registry.add({"velum.display.ManagedStage", {}, nullptr});
    registry.addStaticInit("velum.display.ManagedStage", &display::ManagedStage::velStaticInit);
}

} // namespace velum::stage
