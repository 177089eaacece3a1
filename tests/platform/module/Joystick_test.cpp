// A joystick of SDL's virtual joystick driver moved inside the real main loop: its axis, hat and
// button changes reach listeners on the stage as joystick events. The main window is once per
// process, so the loop runs in a child, which writes what the stage heard into a pipe.
#include "events/JoystickEvent.h"
#include "native/Loader.h"
#include "stage/Stage.h"
#include "tests/platform/module/ModuleFixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using kiln::Dynamic;
using velum::events::JoystickEvent;

class Joystick : public RealModule { };

std::string number(double v) { return Dynamic(v).toString(); }

// Runs the main loop in a child with a virtual joystick of two axes, one button and one hat,
// whose axis 1, button 0 and hat 0 are moved once the loop is running. Answers every joystick
// event the stage heard, one line each, up to the button press, and the device's instance id.
std::string runVirtualJoystick(int* instanceId)
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    pid_t child = fork();
    if (child == -1)
        return "no fork";
    if (child == 0) {
        close(out[0]);
        setenv("VELUM_HEADLESS", "1", 1);
        unsetenv("VELUM_SNAPSHOT");
        // Only a safety net: the child closes its loop itself as soon as the button is heard.
        setenv("VELUM_EXIT_AFTER", "10", 1);
        std::string heard;
        kiln::Ref<velum::display::Stage> stage;
        SDL_Joystick* joystick = nullptr;
        auto started = kiln::Function::fromLambda([&](kiln::Args a) -> Dynamic {
            Dynamic handle = velum::Loader::load("vel_get_frame_stage", 1)(a[0]);
            stage = kiln::make<velum::display::Stage>(handle, 64, 48);
            auto listener = kiln::Function::fromLambda([&](kiln::Args e) {
                auto* j = e[0].as<JoystickEvent>();
                heard += j->type() + " device=" + std::to_string(j->device) + " id=" + std::to_string(j->id) + " x="
                       + number(j->x) + " y=" + number(j->y) + " z=" + number(j->z) + "\n";
                if (j->type() == JoystickEvent::BUTTON_DOWN)
                    velum::Loader::load("vel_close", 0)();
            });
            for (const char* type : {"axisMove", "hatMove", "buttonDown", "buttonUp", "ballMove"})
                stage->addEventListener(type, listener);
            // The module opens the device when SDL announces it; the test holds its own
            // reference to move it.
            int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 1, 1);
            joystick = index < 0 ? nullptr : SDL_JoystickOpen(index);
            if (!joystick) {
                heard += std::string("no virtual joystick: ") + SDL_GetError() + "\n";
                velum::Loader::load("vel_close", 0)();
                return {};
            }
            heard += "instance " + std::to_string(SDL_JoystickInstanceID(joystick)) + "\n";
            SDL_JoystickSetVirtualAxis(joystick, 1, 16384);
            SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTDOWN);
            SDL_JoystickSetVirtualButton(joystick, 0, SDL_PRESSED);
            return {};
        });
        velum::Loader::load("vel_create_main_frame", -1)(started, 64, 48, 0, "joystick test", Dynamic());
        if (write(out[1], heard.data(), heard.size()) != ssize_t(heard.size()))
            _exit(4);
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child status " + std::to_string(status) + "\n" + text;
    const std::string prefix = "instance ";
    if (text.rfind(prefix, 0) != 0)
        return text;
    *instanceId = std::stoi(text.substr(prefix.size()));
    return text.substr(text.find('\n') + 1);
}

TEST_F(Joystick, AVirtualDevicesAxisHatAndButtonReachTheStage)
{
    int device = -1;
    std::string heard = runVirtualJoystick(&device);
    ASSERT_GE(device, 0) << heard;
    const std::string d = " device=" + std::to_string(device);
    EXPECT_EQ(heard, "axisMove" + d + " id=0 x=0 y=0.5000152593 z=0\n"
                     "hatMove" + d + " id=0 x=1 y=1 z=0\n"
                     "buttonDown" + d + " id=0 x=0 y=0 z=0\n");
}

} // namespace
