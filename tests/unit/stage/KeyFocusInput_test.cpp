// Keyboard, focus and change records on the stage, and the stage's focus property, on the tree
// stage > A > A1, stage > B.
#include "velum/display/DisplayObject.h"
#include "velum/events/FocusEvent.h"
#include "velum/events/KeyboardEvent.h"
#include "velum/native/Loader.h"
#include "tests/unit/stage/InputSupport.h"

#include <string>
#include <vector>

namespace {

using velum::display::ManagedStage;
using velum::display::Stage;
using velum::events::Event;
using velum::events::FocusEvent;
using velum::events::KeyboardEvent;
using velum::test::Fake;
using Lines = std::vector<std::string>;

// Booleans become 1 or 0 to match the expected strings.
std::string flag(bool on) { return on ? "1" : "0"; }

class KeyInput : public velum::test::StageInputTest {
protected:
    static std::string keys(Event& e)
    {
        auto& k = dynamic_cast<KeyboardEvent&>(e);
        return " char=" + std::to_string(k.charCode) + " key=" + std::to_string(k.keyCode)
            + " location=" + std::to_string(k.keyLocation) + " ctrl=" + flag(k.ctrlKey) + " alt=" + flag(k.altKey)
            + " shift=" + flag(k.shiftKey) + " control=" + flag(k.controlKey) + " command=" + flag(k.commandKey)
            + " bubbles=" + flag(k.bubbles()) + " cancelable=" + flag(k.cancelable());
    }
};

TEST_F(KeyInput, KeyRecordsReachTheFocusedObjectWithCodesLocationAndModifiers)
{
    struct Case {
        int type;
        int flags;
        int code;
        int value;
        std::string expected;
    };
    // Tail shared by cases with no modifier flag; key events bubble and can be cancelled.
    const std::string plain = " ctrl=0 alt=0 shift=0 control=0 command=0 bubbles=1 cancelable=1";
    // Char and key come from code and value, e.g. 97 and 65; location is 1 unless efLocationRight
    // is set, which makes it 0; efCtrlDown | efAltDown sets both ctrl and alt.
    const std::vector<Case> cases = {
        { ManagedStage::etKeyDown, 0, 97, 65, "keyDown char=97 key=65 location=1" + plain },
        { ManagedStage::etKeyUp, 0, 97, 65, "keyUp char=97 key=65 location=1" + plain },
        { ManagedStage::etKeyDown, Stage::efLocationRight, 0, 16, "keyDown char=0 key=16 location=0" + plain },
        { ManagedStage::etKeyDown, Stage::efCtrlDown | Stage::efAltDown, 0, 17,
            "keyDown char=0 key=17 location=1 ctrl=1 alt=1 shift=0 control=0 command=0 bubbles=1 cancelable=1" },
        { ManagedStage::etKeyUp, Stage::efShiftDown | Stage::efLocationRight, 65, 65,
            "keyUp char=65 key=65 location=0 ctrl=0 alt=0 shift=1 control=0 command=0 bubbles=1 cancelable=1" },
        { ManagedStage::etKeyDown, Stage::efCommandDown, 0, 15, "keyDown char=0 key=15 location=1" + plain },
    };
    listen(*a1, { "keyDown", "keyUp" }, keys);
    listen(*stage, { "keyDown", "keyUp" });
    for (const Case& c : cases) {
        lines.clear();
        // The record names its target by velID, and its result field is read after dispatch.
        auto r = pump(c.type, { { "id", a1->velID }, { "flags", c.flags }, { "code", c.code }, { "value", c.value } });
        // The stage listener has no detail, so its line is "stage" plus the event name, cut from
        // the expected text at its first space; it hears the event by bubbling from A1.
        EXPECT_EQ(lines, (Lines { "A1 " + c.expected, "stage " + c.expected.substr(0, c.expected.find(' ')) }));
        EXPECT_EQ(r->getField("result").toInt(), 0) << c.expected;
    }
}

TEST_F(KeyInput, ACancelledKeyEventAnswersOne)
{
    struct Case {
        const char* name;
        int type;
        // Member pointer to the Event method the first A1 listener calls; nullptr means it calls
        // none.
        void (Event::*stop)();
        int result;
        Lines heard;
    };
    const std::vector<Case> cases = {
        { "stopPropagation on keyDown", ManagedStage::etKeyDown, &Event::stopPropagation, 1,
            { "A1 keyDown", "A1 keyDown" } },
        { "stopImmediatePropagation on keyDown", ManagedStage::etKeyDown, &Event::stopImmediatePropagation, 1,
            { "A1 keyDown" } },
        { "stopPropagation on keyUp", ManagedStage::etKeyUp, &Event::stopPropagation, 1, { "A1 keyUp", "A1 keyUp" } },
        { "nothing stopped", ManagedStage::etKeyDown, nullptr, 0,
            { "A1 keyDown", "A1 keyDown", "A keyDown", "stage keyDown" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The first listener on A1 stops the event; a second one on A1 hears it unless it was
        // stopped at once.
        listen(*a1, { "keyDown", "keyUp" }, [&](Event& e) {
            if (c.stop)
                (e.*c.stop)();
            return std::string();
        });
        listen(*a1, { "keyDown", "keyUp" });
        listen(*a, { "keyDown", "keyUp" });
        listen(*stage, { "keyDown", "keyUp" });
        auto r = pump(c.type, { { "id", a1->velID }, { "value", 13 } });
        // Either kind of stop gives 1, so the result tells only whether propagation was stopped,
        // not how.
        EXPECT_EQ(r->getField("result").toInt(), c.result);
        EXPECT_EQ(lines, c.heard);
    }
}

TEST_F(KeyInput, AKeyRecordWithoutAnObjectIsDropped)
{
    listen(*stage, { "keyDown" });
    // Id 0 names no object and 9999 matches none in this tree; both records give 0 and not even
    // the stage hears a keyDown.
    for (int id : { 0, 9999 }) {
        auto r = pump(ManagedStage::etKeyDown, { { "id", id }, { "value", 65 } });
        EXPECT_EQ(r->getField("result").toInt(), 0);
    }
    EXPECT_TRUE(lines.empty());
}

// ---- focus

class FocusInput : public velum::test::StageInputTest {
protected:
    // Each line shows the related object by name ("none" when there is none), the shift flag and
    // the key code.
    Detail focus()
    {
        return [this](Event& e) {
            auto& f = dynamic_cast<FocusEvent&>(e);
            return " related=" + nameOf(f.relatedObject) + " shift=" + flag(f.shiftKey)
                + " key=" + std::to_string(f.keyCode);
        };
    }
    void listenEverywhere()
    {
        for (auto* o : everyone())
            listen(*o, { "focusIn", "focusOut", "mouseFocusChange", "keyFocusChange" }, focus());
    }
};

TEST_F(FocusInput, FocusMovesFromStackToStackWithChangeEventsFirst)
{
    listenEverywhere();
    // With value 1 and no earlier focus, mouseFocusChange bubbles from A1 to the stage, then
    // focusIn goes to the same three.
    pump(ManagedStage::etFocus, { { "id", a1->velID }, { "value", 1 } });
    EXPECT_EQ(lines,
        (Lines { "A1 mouseFocusChange related=none shift=0 key=0", "A mouseFocusChange related=none shift=0 key=0",
            "stage mouseFocusChange related=none shift=0 key=0", "A1 focusIn related=none shift=0 key=0",
            "A focusIn related=none shift=0 key=0", "stage focusIn related=none shift=0 key=0" }));
    lines.clear();
    // Value 2 gives keyFocusChange, and flags 1 and code 9 appear in every event as shift=1 and
    // key=9. Only A1 and A, which leave the stack, get focusOut; only B, which joins it, gets
    // focusIn; the stage is on both stacks and gets neither.
    pump(ManagedStage::etFocus, { { "id", b->velID }, { "value", 2 }, { "flags", 1 }, { "code", 9 } });
    // The change event names the first entry of the old focus stack, the root.
    EXPECT_EQ(lines,
        (Lines { "B keyFocusChange related=stage shift=1 key=9", "stage keyFocusChange related=stage shift=1 key=9",
            "A1 focusOut related=B shift=1 key=9", "A focusOut related=B shift=1 key=9",
            "B focusIn related=A1 shift=1 key=9" }));
    // The stack is kept root first, so after the move it holds the stage, then B.
    ASSERT_EQ(stage->velFocusOverObjects.size(), 2u);
    EXPECT_EQ(stage->velFocusOverObjects[1].get(), b.get());
}

TEST_F(FocusInput, ACancelledFocusChangeAnswersOneAndKeepsTheFocus)
{
    listenEverywhere();
    pump(ManagedStage::etFocus, { { "id", a1->velID }, { "value", 1 } });
    lines.clear();
    // Added after listenEverywhere, so B's recording listener runs first and its line is still
    // heard.
    b->addEventListener(
        "keyFocusChange", kiln::Function::fromLambda([](kiln::Args args) { args[0].as<Event>()->stopPropagation(); }));
    auto r = pump(ManagedStage::etFocus, { { "id", b->velID }, { "value", 2 } });
    // Stopping the change event cancels the move: result 1, no focusOut or focusIn, and the stack
    // stays stage, A, A1.
    EXPECT_EQ(r->getField("result").toInt(), 1);
    EXPECT_EQ(lines, Lines { "B keyFocusChange related=stage shift=0 key=0" });
    ASSERT_EQ(stage->velFocusOverObjects.size(), 3u);
    EXPECT_EQ(stage->velFocusOverObjects[2].get(), a1.get());
}

TEST_F(FocusInput, AFocusRecordOfNeitherKindMovesTheFocusWithoutAChangeEvent)
{
    listenEverywhere();
    // Value 0 brings no change event: A gains focus, and only A and the stage get focusIn.
    pump(ManagedStage::etFocus, { { "id", a->velID }, { "value", 0 } });
    EXPECT_EQ(lines, (Lines { "A focusIn related=none shift=0 key=0", "stage focusIn related=none shift=0 key=0" }));
    lines.clear();
    // Focus on no object takes it from the whole old stack.
    auto r = pump(ManagedStage::etFocus, { { "id", 0 }, { "value", 1 } });
    // With no object named, value 1 brings no change event either, and both focusOut events have
    // no related object.
    EXPECT_EQ(lines, (Lines { "A focusOut related=none shift=0 key=0", "stage focusOut related=none shift=0 key=0" }));
    EXPECT_TRUE(stage->velFocusOverObjects.empty());
    EXPECT_EQ(r->getField("result").toInt(), 0);
}

TEST_F(FocusInput, TheFocusPropertyAsksTheNativeStage)
{
    struct Case {
        const char* name;
        kiln::Dynamic answer;
        const char* expected;
    };
    // A Shape under the stage, given a name, which stands for an object the focus property will
    // not return.
    auto shape = kiln::make<velum::display::DisplayObject>(
        velum::Loader::load("vel_create_display_object", 0)(), "Shape");
    stage->addChild(shape);
    names[shape->velID] = "shape";
    const std::vector<Case> cases = {
        { "an interactive object", a1->velID, "A1" },
        { "the stage", stage->velID, "stage" },
        { "no interactive object", shape->velID, "none" },
        { "an unknown id", 9999, "none" },
        { "null", kiln::Dynamic(), "none" },
    };
    // The fake logs an object as "#" followed by its velID.
    const std::string stageHandle = "#" + std::to_string(stage->velID);
    for (const Case& c : cases) {
        Fake::reset();
        Fake::setResult("vel_stage_get_focus_id", c.answer);
        // The native answer is an id. An interactive object or the stage comes back as itself; the
        // shape, an unknown id or null give no object, and each read makes exactly one native
        // call.
        EXPECT_EQ(nameOf(kiln::Dynamic(stage->focus())), c.expected) << c.name;
        EXPECT_EQ(Fake::calls(), Lines { "vel_stage_get_focus_id(" + stageHandle + ")" }) << c.name;
    }
    Fake::reset();
    // setFocus returns the object it was given and passes its handle, or null, followed by 0.
    EXPECT_EQ(stage->setFocus(b).get(), b.get());
    EXPECT_EQ(stage->setFocus(nullptr), nullptr);
    EXPECT_EQ(Fake::calls(),
        (Lines { "vel_stage_set_focus(" + stageHandle + ", #" + std::to_string(b->velID) + ", 0)",
            "vel_stage_set_focus(" + stageHandle + ", null, 0)" }));
}

// ---- change

class ChangeInput : public velum::test::StageInputTest { };

TEST_F(ChangeInput, AChangeRecordFiresAChangeEventOnItsObjectOnly)
{
    listen(*a1, { "change" });
    listen(*a, { "change" });
    listen(*stage, { "change" });
    // The capture phase still passes the ancestors.
    stage->addEventListener(
        "change", kiln::Function::fromLambda([this](kiln::Args) { lines.push_back("stage capture"); }), true);
    // Only A1's listener and the stage's capture listener hear it, so the event does not bubble to
    // A or the stage; the record with id 0 fires nothing.
    pump(19, { { "id", a1->velID } });
    pump(19, { { "id", 0 } });
    EXPECT_EQ(lines, (Lines { "stage capture", "A1 change" }));
}

} // namespace
