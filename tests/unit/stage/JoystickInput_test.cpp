// Joystick records become joystick events on the stage itself: axis positions scaled to -1..1
// and kept per device, hat directions as x and y, balls and buttons by number.
#include "velum/events/JoystickEvent.h"
#include "tests/unit/stage/InputSupport.h"

#include <string>
#include <vector>

namespace {

using velum::events::Event;
using velum::events::JoystickEvent;
using Lines = std::vector<std::string>;

// Record types handed to pump; only axis records write the stage's per-device axis store, as the
// last test shows.
constexpr int etJoystickAxis = 24, etJoystickBall = 25, etJoystickHat = 26, etJoystickButtonDown = 27,
              etJoystickButtonUp = 28;

// Prints numbers the way the expected lines are written: whole values as -1 or 0, and 16384/32767
// as 0.5000152593.
std::string number(double v) { return kiln::Dynamic(v).toString(); }

class JoystickInput : public velum::test::StageInputTest {
protected:
    void SetUp() override
    {
        StageInputTest::SetUp();
        listen(*stage, { "axisMove", "ballMove", "hatMove", "buttonDown", "buttonUp" }, describe);
        // Joystick events are the stage's alone: nothing travels the display list.
        listen(*a1, { "axisMove", "ballMove", "hatMove", "buttonDown", "buttonUp" });
        // Capture listener for axisMove on the stage; the axis test expects no "capture" line, so
        // it is not called when the stage itself is the target.
        stage->addEventListener(
            "axisMove", kiln::Function::fromLambda([this](kiln::Args) { lines.push_back("capture"); }), true);
    }
    static std::string describe(Event& e)
    {
        auto& j = dynamic_cast<JoystickEvent&>(e);
        std::string axis;
        for (double v : j.axis)
            axis += (axis.empty() ? "" : ",") + number(v);
        // The expectations show x, y and z as the first three entries of the axis list; the
        // booleans print as 0 or 1 through std::to_string.
        return " device=" + std::to_string(j.device) + " id=" + std::to_string(j.id) + " x=" + number(j.x)
            + " y=" + number(j.y) + " z=" + number(j.z) + " axis=[" + axis + "] bubbles=" + std::to_string(j.bubbles())
            + " cancelable=" + std::to_string(j.cancelable());
    }
    void joystick(int type, int device, int code, int value, double x = 0, double y = 0)
    {
        // The device goes in the record's id field. For hats, balls and buttons the event's id
        // comes from code; axis events keep id 0 and use code as the slot in the axis list.
        pump(type, { { "id", device }, { "code", code }, { "value", value }, { "x", x }, { "y", y } });
    }
};

TEST_F(JoystickInput, AxisPositionsAreScaledClampedBelowAndKeptPerDevice)
{
    // Raw positions are divided by 32767: -32768 gives -1.0000305, clamped to -1; 32767 gives 1;
    // 16384 gives 0.5000152593.
    joystick(etJoystickAxis, 2, 0, -32768);
    joystick(etJoystickAxis, 2, 1, 32767);
    joystick(etJoystickAxis, 2, 2, 16384);
    joystick(etJoystickAxis, 3, 5, -32767);
    // Putting axis 0 of device 2 back to 0 keeps axes 1 and 2 from its earlier records, and device
    // 3's record leaves them alone.
    joystick(etJoystickAxis, 2, 0, 0);
    const std::string flags = " bubbles=0 cancelable=0";
    EXPECT_EQ(lines,
        (Lines {
            "stage axisMove device=2 id=0 x=-1 y=0 z=0 axis=[-1,0,0,0]" + flags,
            "stage axisMove device=2 id=0 x=-1 y=1 z=0 axis=[-1,1,0,0]" + flags,
            "stage axisMove device=2 id=0 x=-1 y=1 z=0.5000152593 axis=[-1,1,0.5000152593,0]" + flags,
            // Axis 5 of a fresh device grows its axes to six.
            "stage axisMove device=3 id=0 x=0 y=0 z=0 axis=[0,0,0,0,0,-1]" + flags,
            "stage axisMove device=2 id=0 x=0 y=1 z=0.5000152593 axis=[0,1,0.5000152593,0]" + flags,
        }));
    EXPECT_EQ(stage->velJoyAxisData[3], (std::vector<double> { 0, 0, 0, 0, 0, -1 }));
}

TEST_F(JoystickInput, HatBitsGiveTheDirection)
{
    struct Case {
        int bits;
        const char* xy;
    };
    // Up 1, right 2, down 4, left 8.
    const std::vector<Case> cases = {
        { 0, "x=0 y=0" },
        { 1, "x=0 y=-1" },
        { 2, "x=1 y=0" },
        { 4, "x=0 y=1" },
        { 8, "x=-1 y=0" },
        { 3, "x=1 y=-1" },
        { 12, "x=-1 y=1" },
        { 6, "x=1 y=1" },
        { 9, "x=-1 y=-1" },
        // Opposite bits together: right wins over left, up over down.
        { 10, "x=1 y=0" },
        { 5, "x=0 y=-1" },
        { 15, "x=1 y=-1" },
    };
    for (const Case& c : cases) {
        lines.clear();
        joystick(etJoystickHat, 1, 2, c.bits);
        const std::string xy(c.xy);
        // Cuts both numbers from the case text: "x=-1 y=0" gives x "-1" (between "x=" and the
        // space) and y "0", which build the expected list [-1,0,0].
        const std::string x = xy.substr(2, xy.find(' ') - 2), y = xy.substr(xy.find("y=") + 2);
        EXPECT_EQ(lines,
            Lines { "stage hatMove device=1 id=2 " + xy + " z=0 axis=[" + x + "," + y + ",0] bubbles=0 cancelable=0" })
            << c.bits;
    }
}

TEST_F(JoystickInput, BallsAndButtonsAreNamedByNumber)
{
    joystick(etJoystickBall, 4, 1, 0, 3, -2.5);
    // Button records ignore the record's x and y: 50 and 60 are sent but the event shows 0.
    joystick(etJoystickButtonDown, 4, 7, 0, 50, 60);
    joystick(etJoystickButtonUp, 4, 7, 0);
    EXPECT_EQ(lines,
        (Lines { "stage ballMove device=4 id=1 x=3 y=-2.5 z=0 axis=[3,-2.5,0] bubbles=0 cancelable=0",
            "stage buttonDown device=4 id=7 x=0 y=0 z=0 axis=[0,0,0] bubbles=0 cancelable=0",
            "stage buttonUp device=4 id=7 x=0 y=0 z=0 axis=[0,0,0] bubbles=0 cancelable=0" }));
    EXPECT_TRUE(stage->velJoyAxisData.empty());
}

} // namespace
