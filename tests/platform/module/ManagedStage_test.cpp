// A managed stage on the real module: the host pumps records into it, and a resize record gives
// the stage its new size before "resize" is heard, as a window's size change does.
#include "velum/app/Lib.h"
#include "velum/events/Event.h"
#include "velum/stage/ManagedStage.h"
#include "velum/stage/StageScaleMode.h"
#include "tests/platform/module/ModuleFixture.h"

namespace {

class ManagedStageOnModule : public RealModule { };

TEST_F(ManagedStageOnModule, AResizeRecordResizesTheStageBeforeItsListenersRun)
{
    kiln::Ref<velum::display::ManagedStage> stage = velum::Lib::createManagedStage(100, 80);
    stage->setScaleMode(velum::display::StageScaleMode::NO_SCALE);
    std::vector<std::string> heard;
    stage->addEventListener(velum::events::Event::RESIZE, kiln::Function::fromLambda([&](kiln::Args) {
        heard.push_back(std::to_string(stage->stageWidth()) + "x" + std::to_string(stage->stageHeight()));
    }));

    stage->resize(300, 200);
    stage->resize(64, 48);

    EXPECT_EQ(heard, (std::vector<std::string> {"300x200", "64x48"}));
    EXPECT_EQ(stage->stageWidth(), 64);
    EXPECT_EQ(stage->stageHeight(), 48);
    velum::Lib::velStage = nullptr;
}

} // namespace
