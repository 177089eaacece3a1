// Input through the real main loop: a joystick of SDL's virtual joystick driver, and mouse, key
// and touch events put into SDL's queue, reach listeners on the stage. The main window is once
// per process, so each loop runs in a child, which writes what the stage heard into a pipe.
//
// Each run acts at the stage's first frames: a frame comes from a poll, and the loop polls only
// once no input is waiting, so whatever was done at one frame has been heard by the next.
#include "velum/display/Graphics.h"
#include "velum/display/Sprite.h"
#include "velum/events/FocusEvent.h"
#include "velum/events/JoystickEvent.h"
#include "velum/events/KeyboardEvent.h"
#include "velum/ui/Keyboard.h"
#include "velum/events/MouseEvent.h"
#include "velum/events/TouchEvent.h"
#include "velum/native/Loader.h"
#include "velum/stage/Stage.h"
#include "tests/platform/module/ModuleFixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

namespace {

using kiln::Dynamic;
using velum::display::Stage;
using velum::events::Event;

class Joystick : public RealModule { };
class NativeInput : public RealModule { };

std::string number(double v) { return Dynamic(v).toString(); }

// What a child's loop wrote down.
struct Heard {
    std::string text;
    // The child ended normally; the text says the rest.
    bool ok = false;
};

// Runs the main loop of a 64 x 48 window in a child. `start` gets the stage once the loop is
// about to run, and `frame` is called at each frame with its number (from 1) until it answers
// false, which closes the loop. Both may append to the text answered.
Heard runLoop(
    const std::function<void(Stage&, std::string&)>& start, const std::function<bool(int, std::string&)>& frame)
{
    Heard result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    pid_t child = fork();
    if (child == -1)
        return result;
    if (child == 0) {
        close(out[0]);
        setenv("VELUM_HEADLESS", "1", 1);
        unsetenv("VELUM_SNAPSHOT");
        // Only a safety net against a hang: each run closes its loop itself, however slowly.
        setenv("VELUM_EXIT_AFTER", "60", 1);
        std::string heard;
        kiln::Ref<Stage> stage;
        int frames = 0;
        auto started = kiln::Function::fromLambda([&](kiln::Args a) -> Dynamic {
            Dynamic handle = velum::Loader::load("vel_get_frame_stage", 1)(a[0]);
            stage = kiln::make<Stage>(handle, 64, 48);
            stage->renderRequest = kiln::Function::fromLambda([&](kiln::Args) {
                if (frames >= 0 && !frame(++frames, heard)) {
                    frames = -1;
                    velum::Loader::load("vel_close", 0)();
                }
            });
            start(*stage, heard);
            return {};
        });
        velum::Loader::load("vel_create_main_frame", -1)(started, 64, 48, 0, "input test", Dynamic());
        // A run that ended by the safety net says so.
        if (frames != -1)
            heard += "the loop was not closed by the test\n";
        if (write(out[1], heard.data(), heard.size()) != ssize_t(heard.size()))
            _exit(4);
        _exit(0);
    }
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        result.text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!result.ok)
        result.text += "child status " + std::to_string(status) + "\n";
    return result;
}

// A virtual joystick of two axes, one button and one hat. SDL settles the first positions it
// sees of a device with reports of its own, so the axes are first moved a little at frame 1, and
// the device is moved for the test at frame 2; what the stage hears after that is answered.
TEST_F(Joystick, AVirtualDevicesAxisHatAndButtonReachTheStage)
{
    SDL_Joystick* joystick = nullptr;
    bool moved = false;
    auto start = [&](Stage& stage, std::string& heard) {
        auto listener = kiln::Function::fromLambda([&](kiln::Args e) {
            auto* j = e[0].as<velum::events::JoystickEvent>();
            if (moved)
                heard += j->type() + " device=" + std::to_string(j->device) + " id=" + std::to_string(j->id)
                    + " x=" + number(j->x) + " y=" + number(j->y) + " z=" + number(j->z) + "\n";
        });
        for (const char* type : { "axisMove", "hatMove", "buttonDown", "buttonUp", "ballMove" })
            stage.addEventListener(type, listener);
        // The module opens the device when SDL announces it; the test holds its own reference
        // to move it.
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 1, 1);
        joystick = index < 0 ? nullptr : SDL_JoystickOpen(index);
        heard += joystick ? "instance " + std::to_string(SDL_JoystickInstanceID(joystick)) + "\n"
                          : std::string("no virtual joystick: ") + SDL_GetError() + "\n";
    };
    auto frame = [&](int n, std::string&) {
        if (!joystick)
            return false;
        if (n == 1) {
            SDL_JoystickSetVirtualAxis(joystick, 0, 100);
            SDL_JoystickSetVirtualAxis(joystick, 1, 100);
        } else if (n == 2) {
            moved = true;
            SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
            SDL_JoystickSetVirtualAxis(joystick, 1, 16384);
            SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTDOWN);
            SDL_JoystickSetVirtualButton(joystick, 0, SDL_PRESSED);
        }
        return n < 3;
    };
    Heard run = runLoop(start, frame);
    ASSERT_TRUE(run.ok) << run.text;
    const std::string prefix = "instance ";
    ASSERT_EQ(run.text.rfind(prefix, 0), 0u) << run.text;
    const std::string d = " device=" + std::to_string(std::stoi(run.text.substr(prefix.size())));
    // SDL reports the axes, then the buttons, then the hats of a device. The stage keeps the
    // other axes of the device (axis 1 still at its first position when axis 0 moves), and the
    // lowest axis position is clamped to -1.
    EXPECT_EQ(run.text.substr(run.text.find('\n') + 1),
        "axisMove" + d + " id=0 x=-1 y=" + number(100 / 32767.0) + " z=0\n" + "axisMove" + d
            + " id=0 x=-1 y=" + number(16384 / 32767.0) + " z=0\n" + "buttonDown" + d + " id=0 x=0 y=0 z=0\n"
            + "hatMove" + d + " id=0 x=1 y=1 z=0\n");
}

// Mouse, key and touch events put into SDL's queue at frame 1, on a stage with sprite A covering
// (-10, -10)-(20, 20) and sprite B covering (40, 0)-(60, 20), both filled.
TEST_F(NativeInput, QueuedEventsBecomeRecordsForTheObjectsUnderThePointerOrHoldingFocus)
{
    std::map<int, std::string> names;
    auto nameOf = [&](const Dynamic& v) {
        auto* o = v.as<velum::display::DisplayObject>();
        return o ? (names.count(o->velID) ? names[o->velID] : "?") : "none";
    };
    kiln::Ref<velum::display::Sprite> a, b;
    auto start = [&](Stage& stage, std::string& heard) {
        a = kiln::make<velum::display::Sprite>();
        a->graphics()->beginFill(0xFF0000);
        a->graphics()->drawRect(-10, -10, 30, 30);
        b = kiln::make<velum::display::Sprite>();
        b->setX(40);
        b->graphics()->beginFill(0x00FF00);
        b->graphics()->drawRect(0, 0, 20, 20);
        stage.addChild(a);
        stage.addChild(b);
        names = { { stage.velID, "stage" }, { a->velID, "A" }, { b->velID, "B" } };
        auto log = [&](const std::string& who) {
            return kiln::Function::fromLambda([&, who](kiln::Args args) {
                auto* e = args[0].as<Event>();
                std::string line = who + " " + e->type();
                // The stage sets the target of pointer events; the others take the first object
                // of their path as target.
                if (dynamic_cast<velum::events::MouseEvent*>(e))
                    line += " target=" + nameOf(e->target());
                if (auto* k = dynamic_cast<velum::events::KeyboardEvent*>(e))
                    line += " key=" + std::to_string(k->keyCode) + " char=" + std::to_string(k->charCode);
                if (auto* f = dynamic_cast<velum::events::FocusEvent*>(e))
                    line += " related=" + nameOf(f->relatedObject) + " shift=" + std::to_string(f->shiftKey)
                        + " key=" + std::to_string(f->keyCode);
                if (auto* t = dynamic_cast<velum::events::TouchEvent*>(e))
                    line += " point=" + std::to_string(t->touchPointID)
                        + " primary=" + std::to_string(t->isPrimaryTouchPoint);
                else if (auto* m = dynamic_cast<velum::events::MouseEvent*>(e); m && m->delta != 0)
                    line += " delta=" + std::to_string(m->delta);
                heard += line + "\n";
            });
        };
        for (const char* type : { "mouseDown", "mouseUp", "click", "mouseWheel", "touchBegin", "touchEnd" })
            stage.addEventListener(type, log("stage"));
        for (const char* type : { "keyDown", "mouseFocusChange", "keyFocusChange", "focusIn", "focusOut" }) {
            stage.addEventListener(type, log("stage"));
            a->addEventListener(type, log("A"));
            b->addEventListener(type, log("B"));
        }
    };
    auto push = [](SDL_Event e) { return SDL_PushEvent(&e) == 1; };
    auto key = [](SDL_Keycode sym) {
        SDL_Event e {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        return e;
    };
    auto button = [](Uint32 type, int x, int y) {
        SDL_Event e {};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        return e;
    };
    auto wheel = [](int y, Uint32 direction) {
        SDL_Event e {};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = direction;
        return e;
    };
    auto finger = [](Uint32 type, SDL_FingerID id) {
        SDL_Event e {};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = 48 / 64.0f;
        e.tfinger.y = 8 / 48.0f;
        return e;
    };
    bool pushed = false;
    auto frame = [&](int n, std::string&) {
        if (n == 1) {
            // The pointer rests at (0, 0) over A: the wheel turns there. Ctrl is held throughout.
            SDL_SetModState(KMOD_LCTRL);
            pushed = push(key(SDLK_a)) && push(button(SDL_MOUSEBUTTONDOWN, 5, 5))
                && push(button(SDL_MOUSEBUTTONUP, 5, 5)) && push(key(SDLK_TAB)) && push(wheel(1, SDL_MOUSEWHEEL_NORMAL))
                && push(wheel(1, SDL_MOUSEWHEEL_FLIPPED)) && push(finger(SDL_FINGERDOWN, 5))
                && push(finger(SDL_FINGERDOWN, 6)) && push(finger(SDL_FINGERUP, 5)) && push(finger(SDL_FINGERUP, 6));
        }
        return n < 2 && pushed;
    };
    Heard run = runLoop(start, frame);
    ASSERT_TRUE(run.ok) << run.text;
    EXPECT_EQ(run.text,
        // Nothing holds focus: the key goes to the stage.
        "stage keyDown key=65 char=97\n"
        // A press moves focus to the object under the pointer; ctrl is no shift key.
        "stage mouseDown target=A\n"
        "A mouseFocusChange related=none shift=0 key=0\n"
        "stage mouseFocusChange related=none shift=0 key=0\n"
        "A focusIn related=none shift=0 key=0\n"
        "stage focusIn related=none shift=0 key=0\n"
        "stage mouseUp target=A\n"
        "stage click target=A\n"
        // Tab goes to the focused object, then moves focus on, naming its key.
        "A keyDown key=9 char=9\n"
        "stage keyDown key=9 char=9\n"
        "B keyFocusChange related=stage shift=0 key=9\n"
        "stage keyFocusChange related=stage shift=0 key=9\n"
        "A focusOut related=B shift=0 key=9\n"
        "B focusIn related=A shift=0 key=9\n"
        "stage mouseWheel target=A delta=1\n"
        "stage mouseWheel target=A delta=-1\n"
        // The first finger down is the primary touch until it lifts, and alone acts as the mouse.
        "stage touchBegin target=B point=5 primary=1\n"
        "stage mouseDown target=B\n"
        "stage touchBegin target=B point=6 primary=0\n"
        "stage touchEnd target=B point=5 primary=1\n"
        "stage mouseUp target=B\n"
        "stage click target=B\n"
        "stage touchEnd target=B point=6 primary=0\n");
}

// Keys arrive with the codes ui::Keyboard names: a few of every kind, one frame.
TEST_F(NativeInput, KeysArriveWithTheCodesTheKeyboardConstantsName)
{
    using velum::ui::Keyboard;
    const std::pair<SDL_Keycode, int> keys[] = {
        {SDLK_q, Keyboard::Q}, {SDLK_7, Keyboard::NUMBER_7}, {SDLK_LEFT, Keyboard::LEFT}, {SDLK_DOWN, Keyboard::DOWN},
        {SDLK_ESCAPE, Keyboard::ESCAPE}, {SDLK_RETURN, Keyboard::ENTER}, {SDLK_KP_ENTER, Keyboard::ENTER},
        {SDLK_SPACE, Keyboard::SPACE}, {SDLK_F1, Keyboard::F1}, {SDLK_F15, Keyboard::F15},
        {SDLK_KP_0, Keyboard::NUMPAD_0}, {SDLK_KP_9, Keyboard::NUMPAD_9}, {SDLK_RSHIFT, Keyboard::SHIFT},
        {SDLK_SEMICOLON, Keyboard::SEMICOLON}, {SDLK_QUOTE, Keyboard::QUOTE}, {SDLK_LGUI, Keyboard::COMMAND},
    };
    auto start = [&](Stage& stage, std::string& heard) {
        stage.addEventListener("keyDown", kiln::Function::fromLambda([&heard](kiln::Args args) {
            heard += std::to_string(args[0].as<velum::events::KeyboardEvent>()->keyCode) + "\n";
        }));
    };
    bool pushed = false;
    auto frame = [&](int n, std::string&) {
        if (n == 1) {
            pushed = true;
            for (const auto& [sym, code] : keys) {
                SDL_Event e {};
                e.type = SDL_KEYDOWN;
                e.key.state = SDL_PRESSED;
                e.key.keysym.sym = sym;
                pushed = pushed && SDL_PushEvent(&e) == 1;
            }
        }
        return n < 2 && pushed;
    };
    Heard run = runLoop(start, frame);
    ASSERT_TRUE(run.ok) << run.text;
    std::string expected;
    for (const auto& [sym, code] : keys)
        expected += std::to_string(code) + "\n";
    EXPECT_EQ(run.text, expected);
}

} // namespace
