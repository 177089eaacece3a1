// Interactive objects, sprites and movie clips.
#include "velum/display/Sprite.h"

#include "velum/display/InteractiveObject.h"
#include "velum/display/MovieClip.h"
#include "velum/display/SpriteClass.h"
#include "velum/geom/Rectangle.h"
#include "tests/unit/display/DisplaySupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using kiln::Ref;
using velum::display::MovieClip;
using velum::display::Sprite;
using velum::test::DisplayTest;
using velum::test::Fake;
using velum::test::handleText;
using velum::test::StageDouble;
using Calls = std::vector<std::string>;

// Painter hands a dotted class name to the Sprite constructor and returns the same text from
// className; the first test expects its native name and velGetType to be only "Painter".
class Painter : public Sprite {
public:
    Painter()
        : Sprite("kestrum.lyapunov.Painter")
    {
    }
    [[nodiscard]] std::string className() const override { return "kestrum.lyapunov.Painter"; }
};

// Reel overrides className but passes nothing to the constructor, so its expected type stays
// "MovieClip": the type comes from what reaches the constructor, not from the className override.
class Reel : public MovieClip {
public:
    [[nodiscard]] std::string className() const override { return "kestrum.lyapunov.Reel"; }
};

class SpriteTest : public DisplayTest { };

// Subclasses that name nothing by hand.
class Ball : public velum::display::SpriteClass<Ball> { };
namespace game {
    // Inside a namespace, className gives "game.Paddle" while the expected type is plain "Paddle".
    class Paddle : public velum::display::SpriteClass<Paddle> { };
}

TEST_F(SpriteTest, MakesItsOwnNativeContainerAndIsNamedAfterItsClass)
{
    struct Case {
        std::function<Ref<Sprite>()> make;
        std::string type;
    };
    // Each case pairs a factory with the type it must report; the factories upcast to Ref<Sprite>
    // so one loop can check every kind.
    const std::vector<Case> cases = {
        {[] { return kiln::make<Sprite>(); }, "Sprite"},
        {[] { return Ref<Sprite>(kiln::make<Painter>()); }, "Painter"},
        {[] { return Ref<Sprite>(kiln::make<MovieClip>()); }, "MovieClip"},
        {[] { return Ref<Sprite>(kiln::make<Reel>()); }, "MovieClip"},
        {[] { return Ref<Sprite>(kiln::make<Ball>()); }, "Ball"},
        {[] { return Ref<Sprite>(kiln::make<game::Paddle>()); }, "Paddle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The reset comes before construction, so the calls list holds only what creating the
        // sprite itself sends to the fake.
        Fake::reset();
        Ref<Sprite> sprite = c.make();
        std::string h = handleText(*sprite);
        // Creation must send exactly three native calls in this order: make the container, read
        // its id, then set the name "<type> <id>", so a Ball whose id is 12 is named "Ball 12".
        EXPECT_EQ(Fake::calls(), (Calls {"vel_create_display_object_container()", "vel_display_object_get_id(" + h + ")",
                                         "vel_display_object_set_name(" + h + ", \"" + c.type + " "
                                             + std::to_string(sprite->velID) + "\")"}));
        EXPECT_EQ(sprite->velGetType(), c.type);
    }
}

TEST_F(SpriteTest, ASpriteClassAnswersItsOwnClassName)
{
    EXPECT_EQ(kiln::make<Ball>()->className(), "Ball");
    EXPECT_EQ(kiln::make<game::Paddle>()->className(), "game.Paddle");
}

TEST_F(SpriteTest, MouseEnabledIsAFrameworkCopyWrittenThrough)
{
    auto sprite = kiln::make<Sprite>();
    std::string h = handleText(*sprite);
    Fake::reset();
    // mouseEnabled starts true and is answered from a framework-side copy, so reading it sends no
    // native call.
    EXPECT_TRUE(sprite->mouseEnabled());
    EXPECT_FALSE(sprite->doubleClickEnabled);
    EXPECT_TRUE(Fake::calls().empty());
    // Each set returns the value it was given and writes it through in one native call, while
    // later reads still use the local copy.
    EXPECT_FALSE(sprite->setMouseEnabled(false));
    EXPECT_FALSE(sprite->mouseEnabled());
    EXPECT_TRUE(sprite->setMouseEnabled(true));
    EXPECT_EQ(Fake::calls(), (Calls {"vel_display_object_set_mouse_enabled(" + h + ", false)",
                                     "vel_display_object_set_mouse_enabled(" + h + ", true)"}));
}

TEST_F(SpriteTest, SoftKeyboardSettingsLiveInTheNativeObject)
{
    auto sprite = kiln::make<Sprite>();
    std::string h = handleText(*sprite);
    Fake::reset();
    EXPECT_TRUE(sprite->setNeedsSoftKeyboard(true));
    // needsSoftKeyboard asks the native object on every read, so after setting true the fake's
    // default answer still gives false until a result is pushed.
    EXPECT_FALSE(sprite->needsSoftKeyboard());
    Fake::pushResult("vel_display_object_get_needs_soft_keyboard", true);
    EXPECT_TRUE(sprite->needsSoftKeyboard());
    EXPECT_TRUE(sprite->setMoveForSoftKeyboard(true));
    // A pushed integer 1 is read back as true.
    Fake::pushResult("vel_display_object_get_moves_for_soft_keyboard", 1);
    EXPECT_TRUE(sprite->moveForSoftKeyboard());
    // With no pushed result, requestSoftKeyboard returns false after sending its native request.
    EXPECT_FALSE(sprite->requestSoftKeyboard());
    EXPECT_EQ(Fake::calls(), (Calls {
                                 "vel_display_object_set_needs_soft_keyboard(" + h + ", true)",
                                 "vel_display_object_get_needs_soft_keyboard(" + h + ")",
                                 "vel_display_object_get_needs_soft_keyboard(" + h + ")",
                                 "vel_display_object_set_moves_for_soft_keyboard(" + h + ", true)",
                                 "vel_display_object_get_moves_for_soft_keyboard(" + h + ")",
                                 "vel_display_object_request_soft_keyboard(" + h + ")",
                             }));
    // A sprite answers velAsInteractiveObject with itself.
    EXPECT_EQ(sprite->velAsInteractiveObject(), sprite.get());
}

// The holder never reaches a stage, so startDrag and stopDrag send nothing to the native side.
TEST_F(SpriteTest, DraggingOffTheStageDoesNothing)
{
    auto sprite = kiln::make<Sprite>();
    auto holder = kiln::make<Sprite>();
    holder->addChild(sprite);
    Fake::reset();
    sprite->startDrag(true, kiln::make<velum::geom::Rectangle>(0, 0, 10, 10));
    sprite->stopDrag();
    EXPECT_TRUE(Fake::calls().empty());
}

// On the stage, drags go through the DragHost overrides of StageDouble. Default startDrag
// arguments give "offset free", and true plus a rectangle give "centred bounded".
TEST_F(SpriteTest, DraggingOnTheStageIsHandedToTheStage)
{
    auto stage = kiln::make<StageDouble>();
    auto holder = kiln::make<Sprite>();
    auto sprite = kiln::make<Sprite>();
    stage->addChild(holder);
    holder->addChild(sprite);
    std::string id = std::to_string(sprite->velID);
    sprite->startDrag();
    sprite->startDrag(true, kiln::make<velum::geom::Rectangle>(0, 0, 10, 10));
    sprite->stopDrag();
    EXPECT_EQ(stage->drags, (Calls {"start " + id + " offset free", "start " + id + " centred bounded", "stop " + id}));
}

// MovieClip playback calls touch nothing native, and every frame counter stays at zero.
TEST_F(SpriteTest, MovieClipCountersStayAtZeroAndPlaybackDoesNothing)
{
    auto clip = kiln::make<MovieClip>();
    Fake::reset();
    clip->play();
    clip->gotoAndStop(5);
    clip->gotoAndPlay("intro", "scene");
    clip->stop();
    EXPECT_EQ(clip->currentFrame(), 0);
    EXPECT_EQ(clip->totalFrames(), 0);
    EXPECT_EQ(clip->framesLoaded(), 0);
    // enabled starts out false.
    EXPECT_FALSE(clip->enabled);
    EXPECT_TRUE(Fake::calls().empty());
}

} // namespace
