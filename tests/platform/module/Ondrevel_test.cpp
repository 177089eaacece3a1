// The painter's arithmetic on a small managed stage of the real module, against a separate
// computation of the same picture written here.
#include "app/Lib.h"
#include "app/Ondrevel.h"
#include "display/BitmapData.h"
#include "display/MovieClip.h"
#include "stage/ManagedStage.h"
#include "tests/platform/module/ModuleFixture.h"
#include "tests/support/OndrevelTestAccess.h"
#include "utils/CallbackTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kestrum::lyapunov::Ondrevel;
using kestrum::lyapunov::OndrevelTestAccess;

struct Params {
    double p1 = 2.1, p2 = 1.7, dx = 3.25, dy = 6.5, zoom = 0.037;
};

// The exponent of one pixel, straight from the definition: v starts at 1, pre-iterations
// alternate the forcings A and B, then each accumulation cycle adds ln|2 p2 sin(w+t) cos(w+t)|
// at the value w each step produced; the sum is divided by 2 * iter and clamped to [-1, 1].
double exponent(const Params& p, int x, int y, int preIter, int iter)
{
    const double a = x * p.zoom + p.dx;
    const double b = y * p.zoom + p.dy;
    auto step = [&](double v, double t) {
        double s = std::sin(v + t);
        return p.p1 * (s * s) + p.p2;
    };
    auto term = [&](double w, double t) { return std::log(std::fabs(2 * p.p2 * std::sin(w + t) * std::cos(w + t))); };
    double v = 1.0;
    for (int k = 1; k <= preIter - 1; ++k)
        v = step(step(v, a), b);
    double sum = 0.0;
    for (int k = 1; k <= iter - 1; ++k) {
        v = step(v, a);
        sum += term(v, a);
        v = step(v, b);
        sum += term(v, b);
    }
    double l = sum / (2 * iter);
    return l < -1 ? -1 : std::min(l, 1.0);
}

// The colour a pass paints over `old`: two parts new intensity, one part the old channel.
int blend(double l, int old)
{
    if (l > 0)
        return int(std::trunc((l * 510 + ((old >> 16) & 0xFF)) / 3)) << 16;
    return int(std::trunc((-l * 510 + (old & 0xFF)) / 3));
}

// The whole picture after `passes` passes, as an array of 0xRRGGBB.
std::vector<int> expectedPicture(const Params& p, int w, int h, int passes)
{
    std::vector<int> px(size_t(w * h), 0);
    int pre = 1, iter = 4;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h - 1; ++y)
            for (int x = 0; x < w - 1; ++x)
                px[size_t(y * w + x)] = blend(exponent(p, x, y, pre, iter), px[size_t(y * w + x)]);
        pre *= 2;
        iter *= 2;
    }
    return px;
}

class OndrevelPicture : public RealModule {
protected:
    void TearDown() override
    {
        stopPainters();
        velum::Lib::velCurrent = nullptr;
        velum::Lib::velStage = nullptr;
    }

    // Each painter's row timer lives in the one run list; a painter left running would take
    // polls meant for the next one.
    void stopPainters()
    {
        for (auto& p : m_painters)
            OndrevelTestAccess::timer(*p)->stop();
        m_painters.clear();
    }

    // A painter on a managed stage of w x h with the parameters fixed.
    kiln::Ref<Ondrevel> start(int w, int h, const Params& p)
    {
        stopPainters();
        velum::Lib::velCurrent = nullptr;
        velum::Lib::velStage = nullptr;
        velum::Lib::createManagedStage(w, h);
        auto painter = kiln::make<Ondrevel>();
        velum::Lib::velGetCurrent()->addChild(painter);
        OndrevelTestAccess::setParams(*painter, {p.p1, p.p2, p.dx, p.dy, p.zoom});
        m_painters.push_back(painter);
        return painter;
    }

    std::vector<kiln::Ref<Ondrevel>> m_painters;

    // One poll of the timers, as the stage runs it: the due row timer fires and paints one row.
    static void poll() { velum::utils::CallbackTimer::velCheckTimers(); }

    static std::vector<int> picture(const Ondrevel& o, int w, int h)
    {
        auto bmd = OndrevelTestAccess::bitmapData(o);
        std::vector<int> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px.push_back(bmd->getPixel(x, y));
        return px;
    }
};

TEST_F(OndrevelPicture, EveryPixelMatchesAfterTheFirstAndTheLastPass)
{
    const int w = 9, h = 7;
    Params p;
    auto painter = start(w, h, p);
    for (int i = 0; i < h - 1; ++i)
        poll();
    EXPECT_EQ(picture(*painter, w, h), expectedPicture(p, w, h, 1));
    EXPECT_EQ(OndrevelTestAccess::passes(*painter), 6);
    for (int i = 0; i < 6 * (h - 1); ++i)
        poll();
    EXPECT_EQ(picture(*painter, w, h), expectedPicture(p, w, h, 7));
    EXPECT_EQ(OndrevelTestAccess::passes(*painter), 0);
    EXPECT_FALSE(OndrevelTestAccess::timer(*painter)->running);
    // The last column and the last row keep the fill colour.
    auto px = picture(*painter, w, h);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(px[size_t(y * w + w - 1)], 0);
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(px[size_t((h - 1) * w + x)], 0);
}

TEST_F(OndrevelPicture, AnExponentOfExactlyZeroPaintsAThirdOfTheOldBlue)
{
    auto painter = start(3, 3, Params {});
    // With one accumulation cycle or none, nothing is summed: the exponent is exactly 0.
    OndrevelTestAccess::setIterations(*painter, 1, 1);
    auto bmd = OndrevelTestAccess::bitmapData(*painter);
    bmd->setPixel(0, 0, 0x1234C8);
    painter->calcNext(nullptr);
    EXPECT_EQ(bmd->getPixel(0, 0), 200 / 3);
}

TEST_F(OndrevelPicture, NarrowAndFlatStagesStillAdvance)
{
    // Width 1: no pixel is computed, rows advance one per event.
    auto narrow = start(1, 4, Params {});
    poll();
    EXPECT_EQ(OndrevelTestAccess::row(*narrow), 1);
    EXPECT_EQ(OndrevelTestAccess::bitmapData(*narrow)->getPixel(0, 0), 0);

    // Heights 1 and 2: every event ends a pass; the picture is finished after seven.
    for (int h : {1, 2}) {
        SCOPED_TRACE(h);
        auto flat = start(5, h, Params {});
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(OndrevelTestAccess::passes(*flat), 7 - i);
            poll();
        }
        EXPECT_EQ(OndrevelTestAccess::passes(*flat), 0);
        EXPECT_FALSE(OndrevelTestAccess::timer(*flat)->running);
    }
}

} // namespace
