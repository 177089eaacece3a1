// The painter's arithmetic on a small managed stage of the real module, against a separate
// computation of the same picture written here.
#include "velum/app/Lib.h"
#include "ondrevel/Ondrevel.h"
#include "velum/display/BitmapData.h"
#include "velum/display/MovieClip.h"
#include "velum/stage/ManagedStage.h"
#include "kiln/Random.h"
#include "tests/platform/module/ModuleFixture.h"
#include "tests/support/OndrevelTestAccess.h"
#include "velum/utils/CallbackTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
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

    // A painter with `workers` workers on a managed stage of w x h, its parameters drawn from the
    // random source as the program draws them.
    kiln::Ref<Ondrevel> startDrawn(int w, int h, int workers)
    {
        stopPainters();
        velum::Lib::velCurrent = nullptr;
        velum::Lib::velStage = nullptr;
        velum::Lib::createManagedStage(w, h);
        setenv("ONDREVEL_WORKERS", std::to_string(workers).c_str(), 1);
        auto painter = kiln::make<Ondrevel>();
        unsetenv("ONDREVEL_WORKERS");
        velum::Lib::velGetCurrent()->addChild(painter);
        m_painters.push_back(painter);
        return painter;
    }
    // One worker (a row per event, computed on this thread) with the parameters fixed.
    kiln::Ref<Ondrevel> start(int w, int h, const Params& p)
    {
        auto painter = startDrawn(w, h, 1);
        OndrevelTestAccess::setParams(*painter, {p.p1, p.p2, p.dx, p.dy, p.zoom});
        return painter;
    }
    // Polls until the painter has finished its picture, keeping the picture after each pass.
    std::vector<std::vector<int>> paintEveryPass(Ondrevel& painter, int w, int h)
    {
        std::vector<std::vector<int>> passes;
        const auto begun = std::chrono::steady_clock::now();
        while (OndrevelTestAccess::passes(painter) > 0) {
            const int before = OndrevelTestAccess::passes(painter);
            poll();
            if (OndrevelTestAccess::passes(painter) != before)
                passes.push_back(picture(painter, w, h));
            if (std::chrono::steady_clock::now() - begun > std::chrono::seconds(120)) {
                ADD_FAILURE() << "the picture did not finish (a hang)";
                break;
            }
        }
        return passes;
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

// Workers compute the rows, the loop's thread blends them: the picture is the one a single
// thread paints, to the bit, after every pass, whatever the size and however many workers.
TEST_F(OndrevelPicture, WorkersPaintTheSinglyThreadedPictureAfterEveryPass)
{
    struct Case {
        int w, h, workers;
        unsigned seed;
    } cases[] = {{1, 1, 2, 1}, {1, 9, 2, 2}, {9, 1, 3, 3}, {2, 2, 2, 4}, {13, 11, 3, 5}, {40, 23, 2, 6}, {31, 17, 4, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.workers << " workers");
        kiln::seedRandomWith(c.seed);
        auto single = startDrawn(c.w, c.h, 1);
        const auto expected = paintEveryPass(*single, c.w, c.h);
        ASSERT_EQ(expected.size(), 7u);
        kiln::seedRandomWith(c.seed);
        auto pooled = startDrawn(c.w, c.h, c.workers);
        const auto painted = paintEveryPass(*pooled, c.w, c.h);
        ASSERT_EQ(painted.size(), 7u);
        for (size_t pass = 0; pass < 7; ++pass)
            EXPECT_EQ(painted[pass], expected[pass]) << "pass " << pass + 1;
    }
}

// A click in the middle of a pass starts the next picture at once; rows the workers were
// computing for the old one never reach it.
TEST_F(OndrevelPicture, ARestartInTheMiddleOfAPassPaintsOnlyTheNewPicture)
{
    const int w = 37, h = 29;
    auto paintWithRestart = [&](int workers) {
        kiln::seedRandomWith(99);
        auto painter = startDrawn(w, h, workers);
        while (OndrevelTestAccess::passes(*painter) > 5)
            poll();
        for (int i = 0; i < 3; ++i)
            poll();
        painter->resize(nullptr);
        auto passes = paintEveryPass(*painter, w, h);
        return passes.empty() ? std::vector<int>() : passes.back();
    };
    const std::vector<int> expected = paintWithRestart(1);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(paintWithRestart(3), expected);
}

} // namespace
