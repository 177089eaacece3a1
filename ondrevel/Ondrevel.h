// The application: a sprite that, once on the stage, paints a Lyapunov-exponent picture of the
// forced sine map f_t(v) = p1 * sin^2(v + t) + p2 into a bitmap the size of the stage, one row per
// timer event, in seven passes of doubling iteration depth that blend into each other. A click
// or a resize starts a new picture with new random parameters.
//
// The exponents are computed by a pool of worker threads, one per core (ONDREVEL_WORKERS=N sets
// how many; 1 computes every row on the loop's thread, one per timer event). Whatever the count,
// rows are blended into the bitmap on the loop's thread in the same order with the same
// arithmetic, so the picture is the same to the bit.
#pragma once

#include "ondrevel/LyapunovRows.h"
#include "velum/display/Sprite.h"

#include <memory>
#include <vector>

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

    // Paints the next row (with workers: every row they have ready, up to the end of the pass),
    // then advances the row and pass counters and re-arms the timer.
    virtual void calcNext(velum::events::Event* event);
    // The worker count for new painters: ONDREVEL_WORKERS when it is a whole number from 1 to
    // 256, else one per core.
    [[nodiscard]] static int configuredWorkers();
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
    [[nodiscard]] PictureParams pictureParams() const;
    // Puts the exponents of the current row into m_row, from the workers when they have them
    // within `wait`, or computed here. False when the workers have not got it yet.
    bool nextRow(std::chrono::microseconds wait);
    // Blends m_row into the current row and advances; true when that ended a pass.
    bool paintRow();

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

    std::unique_ptr<RowPool> m_pool; // null with one worker: rows are computed on the loop's thread
    PictureParams m_poolParams; // what the pool is computing
    std::vector<double> m_row; // the current row's exponents
};

} // namespace kestrum::lyapunov
