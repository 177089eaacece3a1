#include "ondrevel/Ondrevel.h"

#include "velum/app/Lib.h"
#include "velum/display/Bitmap.h"
#include "velum/display/BitmapData.h"
#include "velum/display/MovieClip.h"
#include "velum/events/Event.h"
#include "velum/events/MouseEvent.h"
#include "velum/events/TimerEvent.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "kiln/Random.h"
#include "velum/stage/Stage.h"
#include "velum/utils/Timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kestrum::lyapunov {

using namespace velum;

namespace {

    // How far the workers may run ahead of the painter, in rows.
    constexpr int kRowsAhead = 64;
    // With workers, one timer event paints every row they have ready, up to this many (a short
    // event keeps input and frames on time), and waits at most this long for the first one: the
    // loop's thread sleeps instead of polling for rows while the workers compute.
    constexpr int kMaxRowsPerEvent = 32;
    constexpr std::chrono::microseconds kRowWait(2000);

    bool sameParams(const PictureParams& a, const PictureParams& b)
    {
        return a.p1 == b.p1 && a.p2 == b.p2 && a.dx == b.dx && a.dy == b.dy && a.zoom == b.zoom
            && a.width == b.width && a.height == b.height;
    }

} // namespace

int Ondrevel::configuredWorkers()
{
    if (const char* text = std::getenv("ONDREVEL_WORKERS")) {
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (end != text && *end == 0 && n >= 1 && n <= 256)
            return int(n);
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

Ondrevel::Ondrevel()
    : Sprite("kestrum.lyapunov.Ondrevel")
{
    if (int workers = configuredWorkers(); workers > 1)
        m_pool = std::make_unique<RowPool>(workers, kRowsAhead);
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
    _pre_iter = kFirstPreIterations;
    _iter = kFirstIterations;
    if (m_pool) {
        m_poolParams = pictureParams();
        m_pool->start(m_poolParams);
    }
    _timer->start();
}

PictureParams Ondrevel::pictureParams() const
{
    PictureParams p;
    p.p1 = _p1;
    p.p2 = _p2;
    p.dx = _dx;
    p.dy = _dy;
    p.zoom = _zoom;
    p.width = _width;
    p.height = _height;
    return p;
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
    for (int painted = 0; painted < (m_pool ? kMaxRowsPerEvent : 1); ++painted) {
        if (!nextRow(painted == 0 ? kRowWait : std::chrono::microseconds(0)))
            break;
        const bool passEnded = paintRow();
        if (_passes <= 0)
            return; // the picture is finished: the timer stays stopped
        // A pass ends an event, so that each pass is seen whole before the next one starts.
        if (passEnded)
            break;
    }
    _timer->reset();
    _timer->start();
}

bool Ondrevel::nextRow(std::chrono::microseconds wait)
{
    const int pass = kPasses - _passes;
    const bool usual = pass >= 0 && pass < kPasses && _pre_iter == kFirstPreIterations << pass
        && _iter == kFirstIterations << pass;
    if (m_pool && usual) {
        // The parameters are only ever changed between pictures, except by tests: the workers
        // then start over from this row with what the painter has now.
        const PictureParams now = pictureParams();
        const int job = pass * rowsPerPass(_height) + _y;
        if (!sameParams(now, m_poolParams)) {
            m_poolParams = now;
            m_pool->start(now, job);
        }
        return m_pool->take(job, m_row, wait);
    }
    computeRow(pictureParams(), _y, _pre_iter, _iter, m_row);
    return true;
}

bool Ondrevel::paintRow()
{
    display::BitmapData& bmd = *_bmd;
    const int columns = int(m_row.size());
    for (int x = 0; x < columns; ++x) {
        const double lambda = m_row[size_t(x)];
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
    if (_y < _height - 1)
        return false;
    _passes = _passes - 1;
    if (_passes <= 0) {
        bmd.unlock(nullptr);
        return true;
    }
    _y = 0;
    _pre_iter = int(_pre_iter * 2.0);
    _iter = int(_iter * 2.0);
    return true;
}

} // namespace kestrum::lyapunov
