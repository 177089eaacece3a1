// tween: a ball eased from left to right in one second by a timer ticking every 20 ms, with
// the ease written by hand (cubic ease-out: fast at first, settling at the end).
#include <velum/app/Run.h>
#include <velum/display/Sprite.h>
#include <velum/events/TimerEvent.h>
#include <velum/stage/Stage.h>
#include <velum/utils/Timer.h>

#include <algorithm>

using namespace velum;

int main()
{
    constexpr double FROM = 40, TO = 360, STEPS = 50;
    kiln::Ref<display::Sprite> ball;
    kiln::Ref<utils::Timer> clock;
    return run(
        [&](display::Stage& stage) {
            ball = kiln::make<display::Sprite>();
            ball->graphics()->beginFill(0xDD7722);
            ball->graphics()->drawCircle(0, 0, 20);
            ball->setX(FROM);
            ball->setY(100);
            stage.addChild(ball);
            clock = kiln::make<utils::Timer>(20, int(STEPS));
            clock->addEventListener(events::TimerEvent::TIMER, [&](events::TimerEvent&) {
                double t = std::min(1.0, clock->currentCount / STEPS);
                double eased = 1 - (1 - t) * (1 - t) * (1 - t);
                ball->setX(FROM + (TO - FROM) * eased);
            });
            clock->start();
        },
        400, 200, {.title = "tween"});
}
