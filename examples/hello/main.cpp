// hello: a square on a white stage that turns from blue to orange and back when it is clicked.
// The smallest program on the framework; build it against an installed Velum with the
// CMakeLists.txt beside it, or with pkg-config:
//     g++ -std=c++20 main.cpp $(pkg-config --cflags --libs velum) -o hello
#include <velum/app/Run.h>
#include <velum/display/Sprite.h>
#include <velum/events/MouseEvent.h>
#include <velum/stage/Stage.h>

using namespace velum;

int main()
{
    kiln::Ref<display::Sprite> square;
    bool blue = true;
    auto paint = [&] {
        square->graphics()->clear();
        square->graphics()->beginFill(blue ? 0x3366CC : 0xEE8833);
        square->graphics()->drawRect(0, 0, 120, 120);
    };
    return run(
        [&](display::Stage& stage) {
            square = kiln::make<display::Sprite>();
            square->setX(100);
            square->setY(80);
            paint();
            square->addEventListener(events::MouseEvent::CLICK, [&](events::MouseEvent&) {
                blue = !blue;
                paint();
            });
            stage.addChild(square);
        },
        320, 280, {.title = "hello"});
}
