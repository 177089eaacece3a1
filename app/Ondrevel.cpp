#include "app/Ondrevel.h"

#include "app/Lib.h"
#include "display/Bitmap.h"
#include "display/BitmapData.h"
#include "display/MovieClip.h"
#include "events/Event.h"
#include "events/MouseEvent.h"
#include "events/TimerEvent.h"
#include "geom/Point.h"
#include "geom/Rectangle.h"
#include "runtime/Random.h"
#include "stage/Stage.h"
#include "utils/Timer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrum::lyapunov {

using namespace velum;

Ondrevel::Ondrevel()
    : Sprite("kestrum.lyapunov.Ondrevel")
{
    addEventListener(events::Event::ADDED_TO_STAGE, kiln::bind(this, &Ondrevel::initialize));
}

void Ondrevel::main() { Lib::velGetCurrent()->addChild(kiln::make<Ondrevel>()); }

void Ondrevel::initialize(events::Event*)
{
    kiln::Ref<display::Stage> stage(Lib::velGetCurrent()->stage<display::Stage>());
    stage->setAlign(display::StageAlign::TOP_LEFT);
    stage->setScaleMode(display::StageScaleMode::NO_SCALE);
    _timer = kiln::make<utils::Timer>(0.0, 1);
    // The painter owns its timer, so the timer's listener holds the painter weakly: a strong hold
    // would make the two keep each other alive for good once the painter leaves the display list.
    kiln::Function rowListener(kiln::bind(this, &Ondrevel::calcNext).closure()->weakened());
    _timer->addEventListener(events::TimerEvent::TIMER, rowListener);
    stage->addEventListener(events::Event::RESIZE, kiln::bind(this, &Ondrevel::resize));
    stage->addEventListener(events::MouseEvent::CLICK, kiln::bind(this, &Ondrevel::resize));
    init_lyapunov();
}

void Ondrevel::resize(events::Event*)
{
    _timer->stop();
    init_lyapunov();
}

void Ondrevel::init_lyapunov()
{
    kiln::Ref<display::Stage> stage(Lib::velGetCurrent()->stage<display::Stage>());
    const double r = kiln::random();
    const int w = stage->stageWidth();
    const int h = stage->stageHeight();
    // The operations in this order: r * 0.005; 700 / (W*H * 0.5); their product; + 0.001.
    const double area = double(w * h);
    _zoom = r * 0.005 * (700.0 / (area * 0.5)) + 0.001;
    _dx = kiln::random() * 10;
    _dy = kiln::random() * 10;
    _p1 = kiln::random() + 1.5;
    _p2 = kiln::random() + 1.5;
    _width = stage->stageWidth();
    _height = stage->stageHeight();

    keepEarlierPictures();

    _bmd = kiln::make<display::BitmapData>(_width, _height, false, 0);
    addChild(kiln::make<display::Bitmap>(_bmd));
    _bmd->lock();
    _y = 0;
    _passes = 7;
    _pre_iter = 1;
    _iter = 4;
    _timer->start();
}

void Ondrevel::keepEarlierPictures()
{
    // Earlier pictures stay below the new one, but a bitmap that the new opaque bitmap covers
    // completely (placed at the origin like every picture, and no larger) can never be seen
    // again: drop it.
    for (int i = numChildren() - 1; i >= 0; --i) {
        auto old = kiln::cast<display::Bitmap>(getChildAt(i));
        if (!old)
            continue;
        kiln::Ref<display::BitmapData> data = old->bitmapData;
        if (!data || (data->width() <= _width && data->height() <= _height))
            removeChildAt(i);
    }

    // What is left can still be seen, now or after a later enlargement of the window. A run of
    // resizes that each make the stage wider but shorter (or the reverse) covers none of it, so
    // the earlier pictures are flattened into one transparent backdrop as large as the largest
    // of them: memory then stays within two pictures of the largest stage, whatever the
    // sequence of resizes. The pictures are opaque and sit at the origin, so copying them
    // bottom to top gives exactly what the stacked bitmaps showed, and the area none of them
    // covered stays transparent, showing the stage as before.
    std::vector<kiln::Ref<display::BitmapData>> earlier;
    int width = 0, height = 0;
    for (int i = 0; i < numChildren(); ++i) {
        auto old = kiln::cast<display::Bitmap>(getChildAt(i));
        if (!old || !old->bitmapData)
            continue;
        earlier.push_back(old->bitmapData);
        width = std::max(width, earlier.back()->width());
        height = std::max(height, earlier.back()->height());
    }
    if (earlier.size() < 2)
        return;
    auto backdrop = kiln::make<display::BitmapData>(width, height, true, 0);
    auto origin = kiln::make<geom::Point>(0, 0);
    for (const auto& data : earlier)
        backdrop->copyPixels(data, data->rect(), origin);
    for (int i = numChildren() - 1; i >= 0; --i) {
        if (kiln::cast<display::Bitmap>(getChildAt(i)))
            removeChildAt(i);
    }
    addChildAt(kiln::make<display::Bitmap>(backdrop), 0);
}

void Ondrevel::calcNext(events::Event*)
{
    const double p1 = _p1, p2 = _p2;
    const int preCycles = _pre_iter - 1;
    const int cycles = _iter - 1;
    const double divisor = 2.0 * _iter;
    const double b = _y * _zoom + _dy;
    display::BitmapData& bmd = *_bmd;

    for (int x = 0; x < _width - 1; ++x) {
        const double a = x * _zoom + _dx;
        double v = 1.0;
        for (int k = 0; k < preCycles; ++k) {
            double s = std::sin(v + a);
            v = p1 * (s * s) + p2;
            s = std::sin(v + b);
            v = p1 * (s * s) + p2;
        }
        double sum = 0.0;
        for (int k = 0; k < cycles; ++k) {
            double s = std::sin(v + a);
            v = p1 * (s * s) + p2;
            double sn, cs;
            sincos(v + a, &sn, &cs);
            sum = sum + std::log(std::fabs(2 * p2 * sn * cs));
            s = std::sin(v + b);
            v = p1 * (s * s) + p2;
            sincos(v + b, &sn, &cs);
            sum = sum + std::log(std::fabs(2 * p2 * sn * cs));
        }
        double lambda = sum / divisor;
        if (lambda < -1)
            lambda = -1;
        else
            lambda = std::min(lambda, 1.0);
        _index = lambda;

        const int c = bmd.getPixel(x, _y);
        int colour;
        if (lambda > 0)
            colour = int((lambda * 255 * 2 + ((c >> 16) & 0xFF)) / 3) << 16;
        else
            colour = int((lambda * -255 * 2 + (c & 0xFF)) / 3);
        bmd.setPixel(x, _y, colour);
    }

    if (_y % 5 == 0) {
        bmd.unlock(nullptr);
        bmd.lock();
    }
    _y = _y + 1;
    if (_y >= _height - 1) {
        _passes = _passes - 1;
        if (_passes <= 0) {
            bmd.unlock(nullptr);
            return;
        }
        _y = 0;
        _pre_iter = int(_pre_iter * 2.0);
        _iter = int(_iter * 2.0);
    }
    _timer->reset();
    _timer->start();
}

} // namespace kestrum::lyapunov
