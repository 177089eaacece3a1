// The application: a sprite that, once on the stage, paints a Lyapunov-exponent picture of the
// forced sine map f_t(v) = p1 * sin^2(v + t) + p2 into a bitmap the size of the stage, one row per
// timer event, in seven passes of doubling iteration depth that blend into each other. A click
// or a resize starts a new picture with new random parameters.
#pragma once

#include "display/Sprite.h"

namespace velum::display {
class BitmapData;
class Bitmap;
} // namespace velum::display
namespace velum::utils {
class Timer;
}
namespace velum::events {
class Event;
}

namespace kestrum::lyapunov {

class Ondrevel : public velum::display::Sprite {
public:
    Ondrevel();
    [[nodiscard]] std::string className() const override { return "kestrum.lyapunov.Ondrevel"; }

    // Creates one painter and adds it to the root movie clip.
    static void main();

    // Computes and paints one row, then advances the row and pass counters and re-arms the timer.
    virtual void calcNext(velum::events::Event* event);
    // Starts a new picture: new random parameters, a new black bitmap of the stage size on top.
    virtual void init_lyapunov();
    // Listener of "resize" and "click" on the stage: stops the row timer and starts over.
    virtual void resize(velum::events::Event* event);
    // Listener of "addedToStage": configures the stage, creates the row timer and the listeners.
    virtual void initialize(velum::events::Event* event);

private:
    friend struct OndrevelTestAccess;

    // Before a new picture: drops the earlier pictures it will cover and flattens the rest.
    void keepEarlierPictures();

    int _passes = 0;
    int _iter = 0;
    int _pre_iter = 0;
    double _p2 = 0;
    double _p1 = 0;
    double _dy = 0;
    double _dx = 0;
    double _zoom = 0;
    kiln::Ref<velum::utils::Timer> _timer;
    kiln::Ref<velum::display::BitmapData> _bmd;
    double _index = 0;
    int _y = 0;
    int _height = 0;
    int _width = 0;
};

} // namespace kestrum::lyapunov
