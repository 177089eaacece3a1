// Pointer input on the stage: mouse records become presses, releases, clicks, double clicks,
// wheel turns and over/out changes on the tree stage > A > A1, stage > B; touch records become
// touch events (and, for the primary touch, mouse events); mouse records move a dragged sprite.
#include "velum/events/MouseEvent.h"
#include "velum/events/TouchEvent.h"
#include "velum/geom/Rectangle.h"
#include "tests/unit/stage/InputSupport.h"

#include <string>
#include <vector>

namespace {

using velum::display::ManagedStage;
using velum::events::Event;
using velum::events::MouseEvent;
using velum::events::TouchEvent;
using velum::test::Fake;
using Lines = std::vector<std::string>;

// Every mouse event type, so tests that listen to all of them can show that nothing else was
// dispatched.
const std::initializer_list<const char*> kMouseTypes = { "mouseDown", "mouseUp", "click", "middleMouseDown",
    "middleMouseUp", "middleClick", "rightMouseDown", "rightMouseUp", "rightClick", "doubleClick", "mouseMove",
    "mouseWheel", "mouseOver", "mouseOut", "rollOver", "rollOut" };

// Mouse tests over the shared tree; the value of a record is the button, which the event names
// show as 0 left, 1 middle and 2 right.
class MouseInput : public velum::test::StageInputTest {
protected:
    // " related=<name>" when the event has a related object, " delta=<n>" for a wheel turn.
    Detail pointer()
    {
        // Adds the related object only when one is set, and delta only for a non-zero wheel turn,
        // so ordinary lines stay short.
        return [this](Event& e) {
            auto& m = dynamic_cast<MouseEvent&>(e);
            std::string s = m.relatedObject.isNull() ? "" : " related=" + nameOf(m.relatedObject);
            if (m.delta != 0)
                s += " delta=" + std::to_string(m.delta);
            return s;
        };
    }
    // Logs on the stage and all three sprites, so bubbling shows as one line for each ancestor.
    void listenEverywhere(std::initializer_list<const char*> types)
    {
        for (auto* o : everyone())
            listen(*o, types, pointer());
    }
    // Press and release records both carry the object's id, so each also moves the pointer onto
    // that object before the button is handled, as the over/out lines in the tests show.
    void press(velum::display::DisplayObject& on, int button = 0)
    {
        pump(ManagedStage::etMouseDown, { { "id", on.velID }, { "value", button }, { "flags", 1 } });
    }
    void release(velum::display::DisplayObject& on, int button = 0)
    {
        pump(ManagedStage::etMouseUp, { { "id", on.velID }, { "value", button } });
    }
};

// Each button has its own down, up and click names; every event is dispatched at A and bubbles to
// the stage.
TEST_F(MouseInput, PressAndReleaseOnOneObjectClickWithTheButtonsOwnEventNames)
{
    struct Case {
        int button;
        Lines expected;
    };
    const std::vector<Case> cases = {
        { 0, { "A mouseDown", "stage mouseDown", "A mouseUp", "stage mouseUp", "A click", "stage click" } },
        { 1,
            { "A middleMouseDown", "stage middleMouseDown", "A middleMouseUp", "stage middleMouseUp", "A middleClick",
                "stage middleClick" } },
        { 2,
            { "A rightMouseDown", "stage rightMouseDown", "A rightMouseUp", "stage rightMouseUp", "A rightClick",
                "stage rightClick" } },
    };
    // Moving onto A first gets its over lines out of the way, so after the clear only button
    // events are compared.
    listenEverywhere(kMouseTypes);
    moveTo(a.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        lines.clear();
        press(*a, c.button);
        // The press is remembered per button in velLastDown and forgotten on release, so a click
        // needs a press and a release of the same button on the same object.
        EXPECT_EQ(stage->velLastDown[size_t(c.button)].get(), a.get());
        release(*a, c.button);
        EXPECT_EQ(lines, c.expected);
        EXPECT_EQ(stage->velLastDown[size_t(c.button)], nullptr);
    }
}

TEST_F(MouseInput, PressOnOneObjectAndReleaseOnAnotherGivesNoClickAndForgetsThePress)
{
    listenEverywhere(kMouseTypes);
    moveTo(a.get());
    lines.clear();
    press(*a);
    release(*b);
    // Releasing on B first moves the pointer: mouseOut and mouseOver bubble to the stage, and roll
    // events fire only on the objects left and entered, since the stage stays under the pointer.
    // Then comes mouseUp on B, and because the objects differ no click follows.
    EXPECT_EQ(lines,
        (Lines { "A mouseDown", "stage mouseDown", "A mouseOut related=B", "stage mouseOut related=B",
            "B mouseOver related=A", "stage mouseOver related=A", "A rollOut related=B", "B rollOver related=A",
            "B mouseUp", "stage mouseUp" }));
    EXPECT_EQ(stage->velLastDown[0], nullptr);
    // The forgotten press makes no click of a later release on A either.
    lines.clear();
    release(*a);
    EXPECT_EQ(lines,
        (Lines { "B mouseOut related=A", "stage mouseOut related=A", "A mouseOver related=B",
            "stage mouseOver related=B", "B rollOut related=A", "A rollOver related=B", "A mouseUp",
            "stage mouseUp" }));
}

TEST_F(MouseInput, PressAndReleaseOverNoObjectClickTheStage)
{
    listenEverywhere({ "mouseDown", "mouseUp", "click" });
    // Id 0 means no object under the pointer; the stage stands in as the press target in
    // velLastDown, so the release there clicks it.
    pump(ManagedStage::etMouseDown, { { "id", 0 } });
    EXPECT_EQ(stage->velLastDown[0].get(), stage.get());
    pump(ManagedStage::etMouseUp, { { "id", 0 } });
    // Without an object the press and release are not dispatched; the click on the stage is.
    EXPECT_EQ(lines, Lines { "stage click" });
}

TEST_F(MouseInput, TwoClicksWithinAQuarterSecondOnAnEnabledSpriteMakeADoubleClick)
{
    struct Case {
        bool enabled;
        double gap;
        Lines expected;
        double lastClickTime;
    };
    // A 0.2 s gap is within the double-click window and 0.3 s is past it; in both enabled cases
    // velLastClickTime ends at the second click, while a sprite without doubleClickEnabled records
    // none.
    const std::vector<Case> cases = {
        { true, 0.2, { "A click", "A click", "A doubleClick" }, 100.2 },
        { true, 0.3, { "A click", "A click" }, 100.3 },
        { false, 0.2, { "A click", "A click" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.gap));
        // SetUp rebuilds the stage for each case, so the last click time of one case cannot pair
        // with the clicks of the next.
        SetUp();
        listen(*a, { "click", "doubleClick" });
        a->doubleClickEnabled = c.enabled;
        for (double t : { 100.0, 100.0 + c.gap }) {
            Fake::setTime(t);
            press(*a);
            release(*a);
        }
        EXPECT_EQ(lines, c.expected);
        EXPECT_DOUBLE_EQ(stage->velLastClickTime, c.lastClickTime);
    }
}

TEST_F(MouseInput, OnlyTheLeftButtonDoubleClicks)
{
    // Right clicks on a double-click-enabled sprite set no velLastClickTime, so the second cannot
    // pair with the first.
    listen(*a, { "rightClick", "doubleClick" });
    a->doubleClickEnabled = true;
    for (int i = 0; i < 2; ++i) {
        press(*a, 2);
        release(*a, 2);
    }
    EXPECT_EQ(lines, (Lines { "A rightClick", "A rightClick" }));
    EXPECT_EQ(stage->velLastClickTime, 0);
}

TEST_F(MouseInput, WheelRecordsAreReleasesOfButtonsThreeAndFour)
{
    listen(*a, kMouseTypes, pointer());
    moveTo(a.get());
    press(*a);
    lines.clear();
    // Release records with value 3 and 4 are wheel turns with delta 1 and -1 and give no mouseUp;
    // only A listens, so no bubbled lines appear.
    pump(ManagedStage::etMouseUp, { { "id", a->velID }, { "value", 3 } });
    pump(ManagedStage::etMouseUp, { { "id", a->velID }, { "value", 4 } });
    EXPECT_EQ(lines, (Lines { "A mouseWheel delta=1", "A mouseWheel delta=-1" }));
    // A turn of the wheel is no release of the left button: the press still makes a click.
    EXPECT_EQ(stage->velLastDown[0].get(), a.get());
    lines.clear();
    release(*a);
    EXPECT_EQ(lines, (Lines { "A mouseUp", "A click" }));
}

TEST_F(MouseInput, APressOfButtonThreeOrMoreDoesNothing)
{
    listenEverywhere(kMouseTypes);
    // Presses of button 3 and above are dropped before anything else: no event, no pointer move
    // and no remembered press.
    for (int button : { 3, 4, 7 }) {
        pump(ManagedStage::etMouseDown, { { "id", a->velID }, { "value", button } });
        EXPECT_TRUE(lines.empty()) << button;
        EXPECT_TRUE(stage->velMouseOverObjects.empty()) << "not even the pointer moved over A";
        for (const auto& down : stage->velLastDown)
            EXPECT_EQ(down, nullptr);
    }
}

TEST_F(MouseInput, ANegativeButtonIsNoButtonAtAll)
{
    listenEverywhere(kMouseTypes);
    press(*a);
    lines.clear();
    // Negative buttons on either record are ignored, and the left press recorded before survives;
    // velLastDown has one slot for each of buttons 0 to 2.
    pump(ManagedStage::etMouseDown, { { "id", a->velID }, { "value", -1 } });
    pump(ManagedStage::etMouseUp, { { "id", a->velID }, { "value", -3 } });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(stage->velLastDown.size(), 3u);
    EXPECT_EQ(stage->velLastDown[0].get(), a.get());
}

TEST_F(MouseInput, MovingOntoAChildOutsTheParentAndRollsOverTheChildOnly)
{
    listenEverywhere({ "mouseOver", "mouseOut", "rollOver", "rollOut", "mouseMove" });
    moveTo(a.get());
    // Coming from no object, every object in A's stack is new: mouseOver bubbles from A, rollOver
    // fires on A and on the stage, then the move is dispatched.
    EXPECT_EQ(lines,
        (Lines { "A mouseOver", "stage mouseOver", "A rollOver", "stage rollOver", "A mouseMove", "stage mouseMove" }));
    lines.clear();
    moveTo(a1.get());
    // From A to its child A1, A gets mouseOut and A1 gets mouseOver bubbling through A to the
    // stage. Only A1 is rolled over, since A and the stage were already under the pointer, and
    // velMouseOverObjects then holds A1, A and the stage.
    EXPECT_EQ(lines,
        (Lines { "A mouseOut related=A1", "stage mouseOut related=A1", "A1 mouseOver related=A",
            "A mouseOver related=A", "stage mouseOver related=A", "A1 rollOver related=A", "A1 mouseMove",
            "A mouseMove", "stage mouseMove" }));
    EXPECT_EQ(stage->velMouseOverObjects.size(), 3u);
    // Moving within the same object changes nothing but moves.
    lines.clear();
    moveTo(a1.get(), 5, 5);
    EXPECT_EQ(lines, (Lines { "A1 mouseMove", "A mouseMove", "stage mouseMove" }));
}

TEST_F(MouseInput, MovingToEmptySpaceOutsAndRollsOutTheOldStackAndDispatchesNothingElse)
{
    listenEverywhere({ "mouseOver", "mouseOut", "rollOver", "rollOut", "mouseMove" });
    moveTo(a1.get());
    lines.clear();
    moveTo(nullptr, 150, 80);
    // Leaving for empty space outs A1 with no related object, bubbling, then rolls out each object
    // innermost first; no mouseMove is dispatched without a target, and a second empty move finds
    // nothing left to change.
    EXPECT_EQ(
        lines, (Lines { "A1 mouseOut", "A mouseOut", "stage mouseOut", "A1 rollOut", "A rollOut", "stage rollOut" }));
    EXPECT_TRUE(stage->velMouseOverObjects.empty());
    lines.clear();
    moveTo(nullptr, 160, 80);
    EXPECT_TRUE(lines.empty());
}

TEST_F(MouseInput, ANativeClickRecordIsFiredThroughTheStackAndLeavesThePressesAlone)
{
    listenEverywhere({ "click", "mouseMove" });
    press(*b);
    // A click record fires click at its object and bubbles it, without moving the pointer (no
    // mouseMove) and without touching the press held on B.
    pump(ManagedStage::etMouseClick, { { "id", a1->velID } });
    EXPECT_EQ(lines, (Lines { "A1 click", "A click", "stage click" }));
    EXPECT_EQ(stage->velLastDown[0].get(), b.get());
}

TEST_F(MouseInput, RecordFlagsAndPositionReachTheEvent)
{
    struct Case {
        int flags;
        const char* expected;
    };
    // Flags 13 turns on ctrl, alt and buttonDown between them, 2 turns on shift alone, and 16
    // turns on none of the five printed; the record's x and y reach both the local and the stage
    // position here.
    const std::vector<Case> cases = {
        { 13, "A mouseMove ctrl=1 alt=1 shift=0 button=1 command=0 local=12,34 stage=12,34" },
        { 16, "A mouseMove ctrl=0 alt=0 shift=0 button=0 command=0 local=12,34 stage=12,34" },
        { 2, "A mouseMove ctrl=0 alt=0 shift=1 button=0 command=0 local=12,34 stage=12,34" },
    };
    listen(*a, { "mouseMove" }, [](Event& e) {
        auto& m = dynamic_cast<MouseEvent&>(e);
        return " ctrl=" + std::to_string(m.ctrlKey) + " alt=" + std::to_string(m.altKey)
            + " shift=" + std::to_string(m.shiftKey) + " button=" + std::to_string(m.buttonDown)
            + " command=" + std::to_string(m.commandKey) + " local=" + kiln::Dynamic(m.localX).toString() + ","
            + kiln::Dynamic(m.localY).toString() + " stage=" + kiln::Dynamic(m.stageX).toString() + ","
            + kiln::Dynamic(m.stageY).toString();
    });
    for (const Case& c : cases) {
        lines.clear();
        pump(ManagedStage::etMouseMove, { { "id", a->velID }, { "x", 12.0 }, { "y", 34 }, { "flags", c.flags } });
        EXPECT_EQ(lines, Lines { c.expected }) << c.flags;
    }
}

TEST_F(MouseInput, AnIdOffTheDisplayListCountsAsNoObject)
{
    listenEverywhere({ "mouseOver", "mouseDown", "rollOver" });
    // A sprite never added to the stage counts like id 0: the stage takes the press and nothing is
    // dispatched, not even to the sprite's own listeners.
    auto loose = kiln::make<velum::display::Sprite>();
    listen(*loose, { "mouseOver", "mouseDown", "click" });
    pump(ManagedStage::etMouseDown, { { "id", loose->velID } });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(stage->velLastDown[0].get(), stage.get());
}

// ---- touch

class TouchInput : public MouseInput {
protected:
    // Touch events add their point id, whether they are primary and their contact size.
    Detail touch()
    {
        // Adds the touch point, a primary marker and the contact size for touch events only; mouse
        // events made from a touch keep the plain mouse detail.
        return [this](Event& e) {
            std::string s = pointer()(e);
            if (auto* t = dynamic_cast<TouchEvent*>(&e))
                s += " point=" + std::to_string(t->touchPointID) + (t->isPrimaryTouchPoint ? " primary" : "")
                    + " size=" + kiln::Dynamic(t->sizeX).toString() + "x" + kiln::Dynamic(t->sizeY).toString();
            return s;
        };
    }
    void touchAt(int code, velum::display::DisplayObject& on, int point, int flags)
    {
        // Every touch record carries sx 2 and sy 3, which show as size=2x3; value holds the touch
        // point id.
        pump(code, { { "id", on.velID }, { "value", point }, { "flags", flags }, { "sx", 2.0 }, { "sy", 3.0 } });
    }
};

// Touch types plus the mouse types a primary touch could produce.
const std::initializer_list<const char*> kTouchTypes = { "touchBegin", "touchMove", "touchEnd", "touchOver", "touchOut",
    "touchRollOver", "touchRollOut", "mouseDown", "mouseMove", "mouseUp", "click", "mouseOver", "rollOver" };

TEST_F(TouchInput, APrimaryTouchAlsoPressesMovesAndClicksLikeTheMouse)
{
    listen(*a, kTouchTypes, touch());
    const int primary = ManagedStage::efPrimaryTouch;
    // Touch begin tracks the touch in velTouchInfo under its point id, with its own over stack,
    // here A and the stage.
    touchAt(ManagedStage::etTouchBegin, *a, 7, primary);
    ASSERT_EQ(stage->velTouchInfo.count(7), 1u);
    EXPECT_EQ(stage->velTouchInfo[7]->touchOverObjects.size(), 2u);
    touchAt(ManagedStage::etTouchMove, *a, 7, primary);
    touchAt(ManagedStage::etTouchEnd, *a, 7, primary);
    const std::string p = " point=7 primary size=2x3";
    // For a primary touch each touch event is followed by its mouse counterpart, and touchEnd also
    // clicks; no mouseOver or rollOver appears even though A listens for them. The touch entry is
    // removed on end, and the mouse's own over stack stays empty.
    EXPECT_EQ(lines,
        (Lines { "A touchOver" + p, "A touchRollOver" + p, "A touchBegin" + p, "A mouseDown", "A touchMove" + p,
            "A mouseMove", "A touchEnd" + p, "A mouseUp", "A click" }));
    EXPECT_TRUE(stage->velTouchInfo.empty());
    // The mouse's own over state is untouched by touches.
    EXPECT_TRUE(stage->velMouseOverObjects.empty());
}

TEST_F(TouchInput, ASecondaryTouchKeepsItsOwnOverStateAndMakesNoMouseEvents)
{
    listen(*a, kTouchTypes, touch());
    listen(*b, kTouchTypes, touch());
    // Without the primary flag only touch events fire; moving onto B outs and rolls out A for this
    // touch, with related objects set, and no mouse press is recorded.
    touchAt(ManagedStage::etTouchBegin, *a, 3, 0);
    touchAt(ManagedStage::etTouchMove, *b, 3, 0);
    touchAt(ManagedStage::etTouchEnd, *b, 3, 0);
    const std::string p = " point=3 size=2x3";
    EXPECT_EQ(lines,
        (Lines { "A touchOver" + p, "A touchRollOver" + p, "A touchBegin" + p, "A touchOut related=B" + p,
            "B touchOver related=A" + p, "A touchRollOut related=B" + p, "B touchRollOver related=A" + p,
            "B touchMove" + p, "B touchEnd" + p }));
    EXPECT_TRUE(stage->velTouchInfo.empty());
    EXPECT_EQ(stage->velLastDown[0], nullptr);
}

TEST_F(TouchInput, TwoTouchesTrackTheirOverStatesApart)
{
    listen(*a, { "touchOver", "touchOut" }, touch());
    listen(*b, { "touchOver", "touchOut" }, touch());
    touchAt(ManagedStage::etTouchBegin, *a, 1, ManagedStage::efPrimaryTouch);
    // Point 2 begins on B with its own over stack, so point 1 being over A does not count for it.
    touchAt(ManagedStage::etTouchBegin, *b, 2, 0);
    // The second touch was never over A: moving it onto A outs B only.
    touchAt(ManagedStage::etTouchMove, *a, 2, 0);
    EXPECT_EQ(lines,
        (Lines { "A touchOver point=1 primary size=2x3", "B touchOver point=2 size=2x3",
            "B touchOut related=A point=2 size=2x3", "A touchOver related=B point=2 size=2x3" }));
}

// ---- dragging

class DragInput : public TouchInput { };

TEST_F(DragInput, ABoundedDragKeepsTheSpriteInsideItsBounds)
{
    struct Case {
        double x, y;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { -500, 900, "10, 60" }, // far left and far below
        { 900, -500, "110, 10" },
        { 40, 30, "40, 30" },
        { 110, 60, "110, 60" },
    };
    // Bounds 10,10,100,50 let x range over 10-110 and y over 10-60; positions outside are clamped
    // on each axis, and positions inside pass through unchanged.
    b->startDrag(false, kiln::make<velum::geom::Rectangle>(10, 10, 100, 50));
    ASSERT_EQ(stage->velDragObject.get(), b.get());
    for (const Case& c : cases) {
        Fake::reset();
        moveTo(nullptr, c.x, c.y);
        const std::string id = "#" + std::to_string(b->velID);
        // The dragged sprite is moved through the vel_display_object_set_x and set_y calls logged
        // for its id, x first.
        const std::vector<std::string> positions = Fake::callsOf("vel_display_object_set_");
        const std::string xy(c.expected);
        EXPECT_EQ(positions,
            (Lines { "vel_display_object_set_x(" + id + ", " + xy.substr(0, xy.find(',')) + ")",
                "vel_display_object_set_y(" + id + ", " + xy.substr(xy.find(',') + 2) + ")" }))
            << c.x << ", " << c.y;
    }
}

TEST_F(DragInput, TheSpriteKeepsItsOffsetFromThePointerOrIsCentredOnIt)
{
    // The sprite is at (5, 7), 40 x 20, the pointer at (20, 30).
    auto startAt = [&](bool lockCenter) {
        Fake::reset();
        Fake::setTime(100.0);
        Fake::setResult("vel_display_object_get_x", 5.0);
        Fake::setResult("vel_display_object_get_y", 7.0);
        Fake::setResult("vel_display_object_get_width", 40.0);
        Fake::setResult("vel_display_object_get_height", 20.0);
        Fake::setResult("vel_display_object_get_mouse_x", 20.0);
        Fake::setResult("vel_display_object_get_mouse_y", 30.0);
        // startDrag reads the sprite's position, size and mouse position from the module when the
        // drag starts; the log is reset before the move so only the set calls remain.
        b->startDrag(lockCenter);
        Fake::reset();
        moveTo(nullptr, 100, 50);
        return Fake::callsOf("vel_display_object_set_");
    };
    const std::string id = "#" + std::to_string(b->velID);
    // Without lockCenter the sprite keeps the pointer's offset (20-5, 30-7) = (15, 23), so a
    // pointer at (100, 50) puts it at (85, 27); with lockCenter it is centred, at (100-40/2,
    // 50-20/2) = (80, 40).
    EXPECT_EQ(startAt(false),
        (Lines { "vel_display_object_set_x(" + id + ", 85)", "vel_display_object_set_y(" + id + ", 27)" }));
    EXPECT_EQ(startAt(true),
        (Lines { "vel_display_object_set_x(" + id + ", 80)", "vel_display_object_set_y(" + id + ", 40)" }));
}

TEST_F(DragInput, StopDragEndsTheDragWhicheverSpriteAsks)
{
    b->startDrag(false, kiln::make<velum::geom::Rectangle>(0, 0, 10, 10));
    // stopDrag on a sprite that is not being dragged still ends B's drag, clearing the dragged
    // object and its bounds, after which moves set no positions.
    a->stopDrag();
    EXPECT_EQ(stage->velDragObject, nullptr);
    EXPECT_EQ(stage->velDragBounds, nullptr);
    Fake::reset();
    moveTo(nullptr, 3, 4);
    EXPECT_TRUE(Fake::callsOf("vel_display_object_set_").empty());
}

TEST_F(DragInput, TheBoundsAreCopiedWhenTheDragStarts)
{
    auto bounds = kiln::make<velum::geom::Rectangle>(10, 10, 100, 50);
    b->startDrag(false, bounds);
    // Changing the rectangle after startDrag has no effect: x -500 is clamped to the 10 copied at
    // the start, not to -1000.
    bounds->x = -1000;
    Fake::reset();
    moveTo(nullptr, -500, 30);
    EXPECT_EQ(Fake::callsOf("vel_display_object_set_x"),
        Lines { "vel_display_object_set_x(#" + std::to_string(b->velID) + ", 10)" });
}

TEST_F(DragInput, OnlyThePrimaryTouchMovesTheDraggedSprite)
{
    b->startDrag();
    touchAt(ManagedStage::etTouchBegin, *a, 4, 0);
    Fake::reset();
    // A move of a non-primary touch leaves the drag alone; only a primary touch move repositions
    // the sprite, here to the touch's 30, 40.
    pump(ManagedStage::etTouchMove, { { "id", a->velID }, { "value", 4 }, { "x", 30.0 }, { "y", 40.0 } });
    EXPECT_TRUE(Fake::callsOf("vel_display_object_set_").empty());
    touchAt(ManagedStage::etTouchBegin, *a, 5, ManagedStage::efPrimaryTouch);
    Fake::reset();
    pump(ManagedStage::etTouchMove,
        { { "id", a->velID }, { "value", 5 }, { "flags", ManagedStage::efPrimaryTouch }, { "x", 30.0 },
            { "y", 40.0 } });
    const std::string id = "#" + std::to_string(b->velID);
    EXPECT_EQ(Fake::callsOf("vel_display_object_set_"),
        (Lines { "vel_display_object_set_x(" + id + ", 30)", "vel_display_object_set_y(" + id + ", 40)" }));
}

} // namespace
