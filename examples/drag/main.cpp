// drag: two squares that follow the pointer while a button is held on them; the one picked up
// comes to the front.
#include <velum/app/Run.h>
#include <velum/display/Sprite.h>
#include <velum/events/MouseEvent.h>
#include <velum/stage/Stage.h>

using namespace velum;

int main()
{
    return run(
        [](display::Stage& stage) {
            for (auto [x, colour] : {std::pair{40, 0xCC3333}, std::pair{200, 0x3333CC}}) {
                auto square = kiln::make<display::Sprite>();
                square->graphics()->beginFill(colour);
                square->graphics()->drawRect(0, 0, 80, 80);
                square->setX(x);
                square->setY(60);
                display::Sprite* s = square.get();
                square->addEventListener(events::MouseEvent::MOUSE_DOWN, [s, &stage](events::MouseEvent&) {
                    stage.setChildIndex(s, stage.numChildren() - 1);
                    s->startDrag();
                });
                square->addEventListener(events::MouseEvent::MOUSE_UP, [s](events::MouseEvent&) { s->stopDrag(); });
                stage.addChild(square);
            }
        },
        360, 240, {.title = "drag"});
}
