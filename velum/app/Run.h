// The entry of a program written on the framework: brings the runtime and the framework up,
// opens the window and runs its loop until the window closes.
//
//     #include <velum/app/Run.h>
//     #include <velum/display/Sprite.h>
//     #include <velum/stage/Stage.h>
//
//     int main()
//     {
//         return velum::run([](velum::display::Stage& stage) {
//             auto box = kiln::make<velum::display::Sprite>();
//             box->graphics()->beginFill(0x3366CC);
//             box->graphics()->drawRect(0, 0, 100, 100);
//             stage.addChild(box);
//         }, 640, 480);
//     }
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velum {

namespace display {
class Stage;
}

// How run() opens the window.
struct RunOptions {
    std::string title = "velum";  // the window's title
    double frameRate = 60;        // frames per second: enterFrame listeners run this often
    uint32_t background = 0xFFFFFF; // the stage's colour, 0xRRGGBB
    bool resizable = true;        // whether the user may resize the window (the stage follows)
    // The application's identity, given to the native module (Lib::setPackage, with the title as
    // its file name) when packageName is set.
    std::string company {};
    std::string packageName {};
    std::string version {};
};

// Starts the framework (every class registered and initialised in the fixed order), opens a
// window of width x height pixels, calls `start` with the stage once it exists, and runs the loop
// until the window is closed or Lib::close() is called.
//
// Returns the exit status for main(): 0 after a normal end, 1 when an error stopped the program.
// An error that escapes `start` or a listener ends the loop; its stack dump and the line
// "Error : ..." go to standard output, and, when a native module or primitive was missing, where
// the module search looked and why each place failed goes to standard error.
int run(std::function<void(display::Stage& stage)> start, int width, int height, const RunOptions& options = {});

} // namespace velum
