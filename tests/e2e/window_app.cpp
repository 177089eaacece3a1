// A small program for the end-to-end checks of the window and the stage's desktop properties.
// Usage: window_app TITLE FLAGS [option ...], options:
//   icon         opens the window with a 16 x 16 icon of a known pattern (iconColour below)
//   seticon=P    sets the icon from the image file P once the window is open
//   quality=N    sets the stage quality to index N and draws a turned triangle
//   focus        draws a green 40 x 30 rectangle at (20, 20) and gives it keyboard focus
//   nofocusrect  turns the stage's focus rectangle off
//   dpi          prints "dpiScale=<value>" on standard error
//   orientation  prints "orientation=<O> normal=<N>" (Stage.getOrientation, getNormalOrientation)
//   pause        moves a square every frame; a 50 ms timer pauses the animation at tick 10,
//                prints "paused", resumes at tick 40 printing "resumed enterFrames=E ticks=T"
//                (E frames and T ticks heard while paused), and closes at tick 100
// Everything it prints goes to standard error, unbuffered, so it interleaves in order with the
// module's frame statistics.
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/display/BitmapData.h"
#include "velum/display/Graphics.h"
#include "velum/display/Sprite.h"
#include "velum/events/Event.h"
#include "velum/events/TimerEvent.h"
#include "kiln/Exception.h"
#include "velum/stage/Stage.h"
#include "velum/utils/Timer.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

using namespace velum;

// The colour of pixel (x, y) of the icon; the test script computes the same.
static int iconColour(int x, int y) { return int(0xFF000000u) | (x * 16) << 16 | (y * 16) << 8 | 0x80; }

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_app TITLE FLAGS [option ...]\n");
        return 2;
    }
    std::string title = argv[1];
    int flags = std::atoi(argv[2]);
    std::set<std::string> options;
    std::string iconPath;
    int quality = -1;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("seticon=", 0) == 0)
            iconPath = a.substr(8);
        else if (a.rfind("quality=", 0) == 0)
            quality = std::atoi(a.c_str() + 8);
        else
            options.insert(a);
    }
    try {
        startFramework();
        kiln::Ref<display::BitmapData> icon;
        if (options.count("icon")) {
            icon = kiln::make<display::BitmapData>(16, 16, true, 0);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    icon->setPixel32(x, y, iconColour(x, y));
        }
        auto start = kiln::Function::fromLambda([&](kiln::Args) {
            auto stage = Lib::velGetStage();
            if (!iconPath.empty())
                Lib::setIcon(iconPath);
            if (options.count("dpi"))
                std::fprintf(stderr, "dpiScale=%g\n", stage->dpiScale());
            if (options.count("orientation"))
                std::fprintf(stderr, "orientation=%d normal=%d\n", display::Stage::getOrientation().toInt(),
                    display::Stage::getNormalOrientation().toInt());
            if (quality >= 0) {
                stage->setQuality(display::StageQuality(quality));
                auto tri = kiln::make<display::Sprite>();
                tri->graphics()->beginFill(0x0000FF);
                tri->graphics()->moveTo(10.3, 8.7);
                tri->graphics()->lineTo(90.6, 30.2);
                tri->graphics()->lineTo(30.1, 95.4);
                stage->addChild(tri);
            }
            if (options.count("focus")) {
                auto box = kiln::make<display::Sprite>();
                box->graphics()->beginFill(0x00FF00);
                box->graphics()->drawRect(0, 0, 40, 30);
                box->setX(20);
                box->setY(20);
                stage->addChild(box);
                if (options.count("nofocusrect"))
                    stage->setStageFocusRect(false);
                stage->setFocus(box);
            }
            if (options.count("pause")) {
                auto square = kiln::make<display::Sprite>();
                square->graphics()->beginFill(0xFF0000);
                square->graphics()->drawRect(0, 0, 10, 10);
                stage->addChild(square);
                static int frames = 0, ticks = 0, framesAtPause = 0, ticksAtPause = 0;
                stage->addEventListener(events::Event::ENTER_FRAME, kiln::Function::fromLambda([square](kiln::Args) {
                    ++frames;
                    square->setX(double(frames % 100));
                    return kiln::Dynamic();
                }));
                auto timer = kiln::make<utils::Timer>(50);
                timer->addEventListener(events::TimerEvent::TIMER, kiln::Function::fromLambda([](kiln::Args) {
                    ++ticks;
                    if (ticks == 10) {
                        framesAtPause = frames;
                        ticksAtPause = ticks;
                        std::fprintf(stderr, "paused\n");
                        Lib::pause();
                    } else if (ticks == 40) {
                        std::fprintf(stderr, "resumed enterFrames=%d ticks=%d\n", frames - framesAtPause, ticks - ticksAtPause);
                        Lib::resume();
                    } else if (ticks == 100) {
                        std::fprintf(stderr, "done enterFrames=%d\n", frames);
                        Lib::close();
                    }
                    return kiln::Dynamic();
                }));
                timer->start();
                static kiln::Ref<utils::Timer> keep;
                keep = timer;
            }
            return kiln::Dynamic();
        });
        Lib::create(start, 200, 120, 30.0, 0xFFFFFF, flags, title, icon.get());
    } catch (const kiln::Exception& e) {
        std::printf("Error : %s\n", e.text().c_str());
    }
    return 0;
}
