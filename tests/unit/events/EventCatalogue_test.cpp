/*
 * Checks the event classes: the text each prints from its defaults and from given fields, and what
 * clone keeps and resets. It also covers how the keyboard control arguments combine, and the
 * factories that build mouse and touch events from a record, a local point and a target. The
 * record helper stores only non-null fields, so the factories also see records with fields
 * missing. A TouchEvent prints as a MouseEvent and clones into one, while its factories and
 * velCreateSimilar keep its own class.
 */
#include "velum/events/ErrorEvent.h"
#include "velum/events/EventDispatcher.h"
#include "velum/events/FocusEvent.h"
#include "velum/events/HTTPStatusEvent.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/JoystickEvent.h"
#include "velum/events/KeyboardEvent.h"
#include "velum/events/MouseEvent.h"
#include "velum/events/ProgressEvent.h"
#include "velum/events/SampleDataEvent.h"
#include "velum/events/TextEvent.h"
#include "velum/events/TouchEvent.h"
#include "velum/geom/Point.h"
#include "kiln/Values.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace velum::events;
using velum::geom::Point;

class EventCatalogue : public ::testing::Test {
protected:
    void SetUp() override { velum::test::startFrameworkOnce(); }

    // A null argument leaves its field out of the record rather than storing null.
    static kiln::Ref<kiln::AnonObject> record(kiln::Dynamic flags, kiln::Dynamic x, kiln::Dynamic y)
    {
        auto r = kiln::make<kiln::AnonObject>();
        if (!flags.isNull())
            r->setField("flags", flags);
        if (!x.isNull())
            r->setField("x", x);
        if (!y.isNull())
            r->setField("y", y);
        return r;
    }
};

TEST_F(EventCatalogue, EventsBuiltFromATypeAlonePrintTheirDefaults)
{
    struct Case {
        kiln::Ref<Event> event;
        const char* text;
    };
    // Mouse, touch, focus and IOError events bubble by default and the others do not; a TouchEvent
    // prints under the MouseEvent name.
    const Case cases[] = {
        {kiln::make<MouseEvent>("click"), "[MouseEvent type=click bubbles=true cancelable=false localX=0 localY=0 "
                                          "relatedObject=null ctrlKey=false altKey=false shiftKey=false buttonDown=false delta=0]"},
        {kiln::make<TouchEvent>("touchTap"), "[MouseEvent type=touchTap bubbles=true cancelable=false localX=0 localY=0 "
                                             "relatedObject=null ctrlKey=false altKey=false shiftKey=false buttonDown=false delta=0]"},
        {kiln::make<KeyboardEvent>("keyDown"), "[KeyboardEvent type=keyDown bubbles=false cancelable=false charCode=0 "
                                               "keyCode=0 keyLocation=0 ctrlKey=false altKey=false shiftKey=false]"},
        {kiln::make<FocusEvent>("focusIn"),
         "[FocusEvent type=focusIn bubbles=true cancelable=false relatedObject=null shiftKey=false keyCode=0]"},
        {kiln::make<JoystickEvent>("axisMove"),
         "[JoystickEvent type=axisMove bubbles=false cancelable=false device=0 id=0 x=0 y=0 z=0]"},
        {kiln::make<ProgressEvent>("progress"),
         "[ProgressEvent type=progress bubbles=false cancelable=false bytesLoaded=0 bytesTotal=0]"},
        {kiln::make<HTTPStatusEvent>("httpStatus"), "[HTTPStatusEvent type=httpStatus bubbles=false cancelable=false status=0]"},
        {kiln::make<TextEvent>("link"), "[TextEvent type=link bubbles=false cancelable=false text=]"},
        {kiln::make<ErrorEvent>("error"), "[ErrorEvent type=error bubbles=false cancelable=false text= errorID=0]"},
        {kiln::make<IOErrorEvent>("ioError"), "[IOErrorEvent type=ioError bubbles=true cancelable=false text= errorID=0]"},
        {kiln::make<SampleDataEvent>("sampleData"), "[SampleDataEvent type=sampleData bubbles=false cancelable=false]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event->toString(), c.text);
        // Before any dispatch the phase reads AT_TARGET and the target is null.
        EXPECT_EQ(c.event->eventPhase(), EventPhase::AT_TARGET) << c.text;
        EXPECT_TRUE(c.event->target().isNull()) << c.text;
    }
}

TEST_F(EventCatalogue, FieldsPrintAsNumberTextAndObjectsAsTheirOwnText)
{
    auto related = kiln::make<EventDispatcher>();
    struct Case {
        kiln::Ref<Event> event;
        const char* text;
    };
    // Whole numbers print without a decimal part, 1/3 prints with ten decimals and 1e21 in
    // exponent form. An object prints as [object class name], and a null error text prints as
    // nothing.
    const Case cases[] = {
        {kiln::make<ProgressEvent>(ProgressEvent::PROGRESS, false, false, 10, 40),
         "[ProgressEvent type=progress bubbles=false cancelable=false bytesLoaded=10 bytesTotal=40]"},
        {kiln::make<MouseEvent>("mouseMove", false, true, 10.0, 1.0 / 3.0, related, true, false, true, true, -3),
         "[MouseEvent type=mouseMove bubbles=false cancelable=true localX=10 localY=0.3333333333 "
         "relatedObject=[object velum.events.EventDispatcher] ctrlKey=true altKey=false shiftKey=true buttonDown=true delta=-3]"},
        {kiln::make<KeyboardEvent>("keyUp", true, false, 97, 65, 2, false, true, true),
         "[KeyboardEvent type=keyUp bubbles=true cancelable=false charCode=97 keyCode=65 keyLocation=2 ctrlKey=false "
         "altKey=true shiftKey=true]"},
        {kiln::make<JoystickEvent>("hatMove", false, false, 2, 3, 0.5, -1.0, 1e21),
         "[JoystickEvent type=hatMove bubbles=false cancelable=false device=2 id=3 x=0.5 y=-1 z=1e+21]"},
        {kiln::make<HTTPStatusEvent>("httpStatus", false, false, 404),
         "[HTTPStatusEvent type=httpStatus bubbles=false cancelable=false status=404]"},
        {kiln::make<ErrorEvent>("error", false, false, kiln::Dynamic(), 7),
         "[ErrorEvent type=error bubbles=false cancelable=false text= errorID=7]"},
        {kiln::make<IOErrorEvent>("ioError", true, false, "HTTP status code 500", 500),
         "[IOErrorEvent type=ioError bubbles=true cancelable=false text=HTTP status code 500 errorID=500]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.event->toString(), c.text);
}

TEST_F(EventCatalogue, ClonesCarryTheirClassAndListedFields)
{
    auto relatedObject = kiln::make<EventDispatcher>();
    const kiln::Dynamic related = relatedObject;
    // Arguments 3 and 4 become localX and localY and the final 5 becomes clickCount, as the checks
    // after the loop show.
    auto touch = kiln::make<TouchEvent>("touchBegin", false, true, 3.0, 4.0, 7.0, 8.0, related, true, true, false, true,
                                        2, true, 5);
    struct Case {
        kiln::Ref<Event> event;
        const char* cloneClass;
    };
    const Case cases[] = {
        {kiln::make<MouseEvent>("click", false, true, 1.5, 2.5, related, true, true, true, true, 4, true, 2),
         "velum.events.MouseEvent"},
        {touch, "velum.events.MouseEvent"},
        {kiln::make<KeyboardEvent>("keyDown", true, true, 1, 2, 3, false, true, true, true, true),
         "velum.events.KeyboardEvent"},
        {kiln::make<FocusEvent>("focusOut", false, true, related, true, 9), "velum.events.FocusEvent"},
        {kiln::make<JoystickEvent>("ballMove", true, true, 1, 2, 0.25, 0.5, 0.75), "velum.events.JoystickEvent"},
        {kiln::make<ProgressEvent>("progress", true, true, 5, 6), "velum.events.ProgressEvent"},
        {kiln::make<HTTPStatusEvent>("httpStatus", true, true, 301), "velum.events.HTTPStatusEvent"},
        {kiln::make<TextEvent>("textInput", true, true, "abc"), "velum.events.TextEvent"},
        {kiln::make<ErrorEvent>("error", true, true, "bad", 12), "velum.events.ErrorEvent"},
        {kiln::make<IOErrorEvent>("ioError", false, true, "gone", 13), "velum.events.IOErrorEvent"},
        {kiln::make<SampleDataEvent>("sampleData", true, true), "velum.events.SampleDataEvent"},
    };
    // Each event gets a target, a capturing phase and stopped propagation before cloning, so the
    // checks show that clone resets all three rather than copying them.
    for (const Case& c : cases) {
        c.event->velSetTarget(related);
        c.event->velSetPhase(EventPhase::CAPTURING_PHASE);
        c.event->stopImmediatePropagation();
        kiln::Ref<Event> copy = c.event->clone();
        EXPECT_EQ(copy->className(), c.cloneClass) << c.event->toString();
        EXPECT_EQ(copy->toString(), c.event->toString());
        EXPECT_TRUE(copy->target().isNull()) << c.event->toString();
        EXPECT_EQ(copy->eventPhase(), EventPhase::AT_TARGET) << c.event->toString();
        EXPECT_FALSE(copy->velGetIsCancelled()) << c.event->toString();
    }

    // Fields that the text does not show.
    auto mouseCopy = kiln::cast<MouseEvent>(cases[0].event->clone());
    EXPECT_TRUE(mouseCopy->commandKey);
    EXPECT_EQ(mouseCopy->clickCount, 2);
    auto touchCopy = kiln::cast<MouseEvent>(touch->clone());
    EXPECT_EQ(touchCopy->localX, 3.0);
    EXPECT_EQ(touchCopy->localY, 4.0);
    EXPECT_EQ(touchCopy->clickCount, 5);
    EXPECT_FALSE(kiln::cast<TouchEvent>(touchCopy)) << "a touch event clones into a plain mouse event";
    // This case passes false for ctrl but true for control and command, and its clone still has
    // ctrlKey set.
    auto keyCopy = kiln::cast<KeyboardEvent>(cases[2].event->clone());
    EXPECT_TRUE(keyCopy->ctrlKey);
    EXPECT_TRUE(keyCopy->controlKey);
    EXPECT_TRUE(keyCopy->commandKey);
}

TEST_F(EventCatalogue, KeyboardCtrlKeyIsSetByAnyOfTheThreeControlArguments)
{
    struct Case {
        bool ctrl, control, command;
    };
    // One case has no flags, and each of the others sets a single argument. This shows each
    // argument sets ctrlKey on its own, while controlKey and commandKey keep only their own value.
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        auto e = kiln::make<KeyboardEvent>("keyDown", false, false, 0, 0, 0, c.ctrl, false, false, c.control, c.command);
        EXPECT_EQ(e->ctrlKey, c.ctrl || c.control || c.command);
        EXPECT_EQ(e->controlKey, c.control);
        EXPECT_EQ(e->commandKey, c.command);
        EXPECT_EQ(kiln::cast<KeyboardEvent>(e->clone())->ctrlKey, e->ctrlKey);
    }
}

TEST_F(EventCatalogue, RecordFlagsBecomeModifierKeys)
{
    struct Case {
        kiln::Dynamic flags;
        bool buttonDown, ctrl, alt, shift;
    };
    // The cases expect 13 to set buttonDown, ctrl and alt; 2 to set only shift; 16 to set nothing;
    // and 31 to set all four. A record with no flags field sets none of them.
    const Case cases[] = {
        {13, true, true, true, false},
        {16, false, false, false, false},
        {2, false, false, false, true},
        {31, true, true, true, true},
        {kiln::Dynamic(), false, false, false, false},
    };
    auto target = kiln::make<EventDispatcher>();
    for (const Case& c : cases) {
        auto e = MouseEvent::velCreate("mouseDown", record(c.flags, 100.5, 200), kiln::make<Point>(1.5, 2.5), target);
        std::string flags = c.flags.toString();
        EXPECT_EQ(e->buttonDown, c.buttonDown) << "flags " << flags;
        EXPECT_EQ(e->ctrlKey, c.ctrl) << "flags " << flags;
        EXPECT_EQ(e->altKey, c.alt) << "flags " << flags;
        EXPECT_EQ(e->shiftKey, c.shift) << "flags " << flags;
        // In none of these cases do the flags set commandKey.
        EXPECT_FALSE(e->commandKey) << "flags " << flags;

        // The touch factory receives the same flags and must map them the same way.
        auto t = TouchEvent::velCreate("touchBegin", record(c.flags, 1, 2), kiln::make<Point>(), target, 3, 4);
        EXPECT_EQ(t->buttonDown, c.buttonDown) << "flags " << flags;
        EXPECT_EQ(t->ctrlKey, c.ctrl) << "flags " << flags;
        EXPECT_EQ(t->altKey, c.alt) << "flags " << flags;
        EXPECT_EQ(t->shiftKey, c.shift) << "flags " << flags;
    }
}

TEST_F(EventCatalogue, FactoriesPlaceTheEventAndSetItsTarget)
{
    auto target = kiln::make<EventDispatcher>();
    // The stage position comes from the record's x and y and the local position from the point.
    // The event bubbles and is not cancelable.
    auto e = MouseEvent::velCreate("mouseUp", record(0, 100.5, 200), kiln::make<Point>(1.5, 2.5), target);
    EXPECT_TRUE(e->bubbles());
    EXPECT_FALSE(e->cancelable());
    EXPECT_EQ(e->localX, 1.5);
    EXPECT_EQ(e->localY, 2.5);
    EXPECT_EQ(e->stageX, 100.5);
    EXPECT_EQ(e->stageY, 200);
    EXPECT_EQ(e->target().asObject(), target.get());
    EXPECT_TRUE(e->relatedObject.isNull());
    EXPECT_EQ(kiln::cast<MouseEvent>(e->clone())->stageX, 0) << "a clone starts at stage position 0";

    // A record with no fields gives a stage position of 0, and a null target stays null.
    auto noPosition = MouseEvent::velCreate("mouseUp", record(kiln::Dynamic(), kiln::Dynamic(), kiln::Dynamic()),
                                            kiln::make<Point>(), nullptr);
    EXPECT_EQ(noPosition->stageX, 0);
    EXPECT_EQ(noPosition->stageY, 0);
    EXPECT_TRUE(noPosition->target().isNull());

    // The two extra arguments, 3 and 4, become sizeX and sizeY; touchPointID starts at 0 and the
    // point is primary.
    auto t = TouchEvent::velCreate("touchMove", record(1, 5, 6), kiln::make<Point>(7, 8), target, 3, 4);
    EXPECT_EQ(t->className(), "velum.events.TouchEvent");
    EXPECT_EQ(t->sizeX, 3);
    EXPECT_EQ(t->sizeY, 4);
    EXPECT_EQ(t->stageX, 5);
    EXPECT_EQ(t->stageY, 6);
    EXPECT_EQ(t->touchPointID, 0);
    EXPECT_TRUE(t->isPrimaryTouchPoint);
    EXPECT_EQ(t->target().asObject(), target.get());
}

TEST_F(EventCatalogue, SimilarEventsKeepPositionKeysAndRelatedObject)
{
    auto first = kiln::make<EventDispatcher>();
    auto second = kiln::make<EventDispatcher>();
    auto target = kiln::make<EventDispatcher>();
    auto e = kiln::make<MouseEvent>("mouseMove", true, true, 1, 2, first, true, true, false, true, 3, true, 4);
    e->stageX = 10;
    e->stageY = 20;

    // The similar event takes the new type, related object and target. It keeps the source's
    // bubbling, cancelable flag, positions, keys, delta and clickCount.
    auto out = e->velCreateSimilar(MouseEvent::MOUSE_OUT, second, target);
    EXPECT_EQ(out->className(), "velum.events.MouseEvent");
    EXPECT_EQ(out->toString(), "[MouseEvent type=mouseOut bubbles=true cancelable=true localX=1 localY=2 "
                               "relatedObject=[object velum.events.EventDispatcher] ctrlKey=true altKey=true "
                               "shiftKey=false buttonDown=true delta=3]");
    EXPECT_EQ(out->relatedObject.asObject(), second.get());
    EXPECT_EQ(out->target().asObject(), target.get());
    EXPECT_EQ(out->stageX, 10);
    EXPECT_EQ(out->stageY, 20);
    EXPECT_TRUE(out->commandKey);
    EXPECT_EQ(out->clickCount, 4);

    // Given neither a related object nor a target, the copy keeps first as its related object and
    // has a null target.
    auto over = e->velCreateSimilar(MouseEvent::ROLL_OVER);
    EXPECT_EQ(over->relatedObject.asObject(), first.get()) << "without a related object the old one stays";
    EXPECT_TRUE(over->target().isNull());

    auto touch = kiln::make<TouchEvent>("touchMove", true, false, 1, 2, 5, 6, first);
    touch->stageX = 10;
    touch->touchPointID = 9;
    touch->isPrimaryTouchPoint = false;
    // A touch event's similar copy stays a TouchEvent and keeps its size, point ID and primary
    // flag, but not its stage position.
    auto touchOut = kiln::cast<TouchEvent>(touch->velCreateSimilar(TouchEvent::TOUCH_OUT, second, target));
    ASSERT_TRUE(touchOut);
    EXPECT_EQ(touchOut->sizeX, 5);
    EXPECT_EQ(touchOut->sizeY, 6);
    EXPECT_EQ(touchOut->touchPointID, 9);
    EXPECT_FALSE(touchOut->isPrimaryTouchPoint);
    EXPECT_EQ(touchOut->stageX, 0) << "touch events do not carry the stage position";
    EXPECT_EQ(touchOut->relatedObject.asObject(), second.get());
    EXPECT_EQ(touchOut->target().asObject(), target.get());
}

TEST_F(EventCatalogue, JoystickAxisAndSampleDataAreOwnedByEachEvent)
{
    // The single axis argument fills the first of three axis slots, and the rest are 0.
    auto joystick = kiln::make<JoystickEvent>("axisMove", false, false, 0, 0, 0.5);
    EXPECT_EQ(joystick->axis, (std::vector<double> {0.5, 0, 0}));
    joystick->axis = {9, 9, 9, 9};
    // Reassigning axis does not change what clone gives: the copy still has the three slots from
    // construction.
    EXPECT_EQ(kiln::cast<JoystickEvent>(joystick->clone())->axis, (std::vector<double> {0.5, 0, 0}));

    auto samples = kiln::make<SampleDataEvent>(SampleDataEvent::SAMPLE_DATA);
    EXPECT_FALSE(samples->data->bigEndian);
    EXPECT_EQ(samples->data->length, 0);
    EXPECT_EQ(samples->position, 0);
    samples->position = 4096;
    // The clone gets its own data object, still little-endian, and a position of 0 rather than the
    // 4096 set before.
    auto copy = kiln::cast<SampleDataEvent>(samples->clone());
    EXPECT_NE(copy->data.get(), samples->data.get());
    EXPECT_FALSE(copy->data->bigEndian);
    EXPECT_EQ(copy->position, 0);

    // A null text argument is stored as an empty string.
    EXPECT_EQ(kiln::make<TextEvent>("link", false, false, nullptr)->text, "");
}

} // namespace
