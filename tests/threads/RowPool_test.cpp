// The row pool on its own: rows come out in order with exactly the exponents computed on one
// thread, and a new picture started while workers are busy never receives a row of the old one.
// Also built with ThreadSanitizer (make test).
#include "ondrevel/LyapunovRows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace kestrum::lyapunov;
using namespace std::chrono_literals;

// Only a hang breaks this bound.
constexpr auto kHangBound = std::chrono::microseconds(60s);

PictureParams params(double p1, double p2, int w, int h)
{
    PictureParams p;
    p.p1 = p1;
    p.p2 = p2;
    p.dx = 3.25;
    p.dy = 7.5;
    p.zoom = 0.0137;
    p.width = w;
    p.height = h;
    return p;
}

// Every row of `p` from `firstJob` on, as the pool hands them out.
std::vector<std::vector<double>> takeAll(RowPool& pool, const PictureParams& p, int firstJob = 0)
{
    std::vector<std::vector<double>> rows;
    const int total = kPasses * rowsPerPass(p.height);
    for (int job = firstJob; job < total; ++job) {
        std::vector<double> row;
        EXPECT_TRUE(pool.take(job, row, kHangBound)) << "job " << job;
        rows.push_back(row);
    }
    return rows;
}

// The same rows computed one after another on this thread.
std::vector<std::vector<double>> computeAll(const PictureParams& p, int firstJob = 0)
{
    std::vector<std::vector<double>> rows;
    const int perPass = rowsPerPass(p.height);
    for (int job = firstJob; job < kPasses * perPass; ++job) {
        const int pass = job / perPass;
        std::vector<double> row;
        computeRow(p, job % perPass, kFirstPreIterations << pass, kFirstIterations << pass, row);
        rows.push_back(row);
    }
    return rows;
}

TEST(RowPool, HandsOutEveryRowInOrderExactlyAsOneThreadComputesIt)
{
    struct Case {
        int workers, width, height;
    } cases[] = {{2, 1, 1}, {3, 1, 9}, {3, 9, 1}, {2, 2, 2}, {3, 13, 11}, {4, 30, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.width << " x " << c.height);
        RowPool pool(c.workers, 8);
        const PictureParams p = params(1.7, 2.1, c.width, c.height);
        pool.start(p);
        EXPECT_EQ(takeAll(pool, p), computeAll(p));
    }
}

TEST(RowPool, ANewPictureStartedWhileWorkersAreBusyGetsOnlyItsOwnRows)
{
    RowPool pool(3, 16);
    const PictureParams first = params(1.6, 2.4, 60, 20);
    const PictureParams second = params(2.2, 1.9, 60, 20);
    for (int restartAfter : {0, 1, 5, 40}) {
        SCOPED_TRACE(restartAfter);
        pool.start(first);
        std::vector<double> row;
        for (int job = 0; job < restartAfter; ++job)
            ASSERT_TRUE(pool.take(job, row, kHangBound));
        // The workers are in the middle of rows of the first picture: none of them may come out.
        pool.start(second, 3);
        EXPECT_EQ(takeAll(pool, second, 3), computeAll(second, 3));
    }
}

TEST(RowPool, ARowNotReadyInTimeIsNotHandedOut)
{
    RowPool pool(1, 4);
    // A deep last pass over a wide row takes the single worker far longer than no wait at all.
    const PictureParams p = params(1.8, 2.0, 4000, 3);
    pool.start(p, kPasses * rowsPerPass(3) - 1);
    std::vector<double> row = {42};
    EXPECT_FALSE(pool.take(kPasses * rowsPerPass(3) - 1, row, 0us));
    EXPECT_EQ(row, std::vector<double>{42}) << "nothing was written into the caller's row";
}

} // namespace
