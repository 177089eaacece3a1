/*
 * Computes Lyapunov exponents of picture rows and runs a worker pool that prepares them ahead of
 * the painter. computeRow drives the forced map per column: a warm-up, then a measured run
 * alternating forcings a and b, averaging log terms and clamping. Workers claim jobs in order
 * under one mutex, but only within `window` jobs past the last one taken. They compute outside the
 * lock and park each row in slot job % window. take waits for that slot, swaps the row out and
 * frees room for another job. start bumps the picture counter and swaps in a fresh cancel flag, so
 * rows in flight for an older picture are cut short and dropped.
 */
#include "ondrevel/LyapunovRows.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>

namespace kestrum::lyapunov {

void computeRow(const PictureParams& p, int y, int preIterations, int iterations, std::vector<double>& out,
    const std::atomic<bool>* cancel)
{
    // Every operation in this order, whichever thread runs it: the picture is the same to the bit.
    const double p1 = p.p1, p2 = p.p2;
    // With preIterations 1 the warm-up loop runs zero times; pass 2 gives 4, so 3 warm-up cycles.
    const int preCycles = preIterations - 1;
    const int cycles = iterations - 1;
    // Each cycle adds two log terms. For example, iterations 4 gives a divisor of 8.
    const double divisor = 2.0 * iterations;
    const double b = y * p.zoom + p.dy;
    // The last column is never computed; a width of 0 or 1 yields an empty row.
    const int columns = std::max(0, p.width - 1);
    out.resize(size_t(columns));
    for (int x = 0; x < columns; ++x) {
        // On cancel `out` keeps its full size but holds stale values from here on.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        const double a = x * p.zoom + p.dx;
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
            // A zero product gives log(0) = -inf, which the clamp below turns into -1.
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
        out[size_t(x)] = lambda;
    }
}

// There is at least one slot and one thread. Threads wait at once, since m_total is 0 until start.
RowPool::RowPool(int workers, int window)
    : m_cancel(std::make_shared<std::atomic<bool>>(false))
    , m_slots(size_t(std::max(1, window)))
{
    for (int i = 0; i < std::max(1, workers); ++i)
        m_threads.emplace_back([this] { work(); });
}

RowPool::~RowPool()
{
    {
        // Setting both flags under the lock keeps a worker from missing the wake-up between its
        // check and its wait.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_cancel->store(true);
    }
    m_workAvailable.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void RowPool::start(const PictureParams& params, int firstJob)
{
    {
        std::lock_guard lock(m_mutex);
        // The old flag is raised before being replaced; workers holding its shared_ptr still see
        // it and stop.
        m_cancel->store(true);
        m_cancel = std::make_shared<std::atomic<bool>>(false);
        ++m_picture;
        m_params = params;
        m_total = kPasses * rowsPerPass(params.height);
        m_next = std::max(0, firstJob);
        // The window counts from firstJob: with firstJob 300 and window 64, jobs 300 to 363 may be
        // computed.
        m_taken = m_next;
        // Emptied slots stop take from returning a row of the previous picture.
        for (Slot& slot : m_slots)
            slot.job = -1;
    }
    m_workAvailable.notify_all();
}

bool RowPool::take(int job, std::vector<double>& out, std::chrono::microseconds wait)
{
    std::unique_lock lock(m_mutex);
    Slot& slot = m_slots[size_t(job) % m_slots.size()];
    if (!m_rowReady.wait_for(lock, wait, [&] { return slot.job == job; }))
        return false;
    // Swapping hands the caller's old buffer back to the slot for reuse.
    out.swap(slot.values);
    slot.job = -1;
    m_taken = job + 1;
    lock.unlock();
    // The painter took a row: there is room for one more ahead.
    m_workAvailable.notify_one();
    return true;
}

void RowPool::work()
{
    // Workers are batch work to the scheduler: when the loop's thread wakes for input or a frame,
    // it runs at once instead of waiting for a worker's time slice to end.
    sched_param batch {};
    (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    std::vector<double> row;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workAvailable.wait(lock, [&] {
            // A worker proceeds only when a job remains and its slot lies within the window past
            // m_taken.
            return m_stopping || (m_next < m_total && m_next < m_taken + int(m_slots.size()));
        });
        if (m_stopping)
            return;
        const int job = m_next++;
        const uint64_t picture = m_picture;
        // These are copied under the lock so start can replace them while this row computes.
        const PictureParams params = m_params;
        const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
        lock.unlock();

        const int rows = rowsPerPass(params.height);
        const int pass = job / rows;
        // Depths double each pass: pass 2 runs 4 pre-iterations and 16 iterations.
        computeRow(params, job % rows, kFirstPreIterations << pass, kFirstIterations << pass, row, cancel.get());

        lock.lock();
        if (picture != m_picture)
            continue; // a new picture started meanwhile: this row belongs to nothing any more
        Slot& slot = m_slots[size_t(job) % m_slots.size()];
        slot.values.swap(row);
        slot.job = job;
        m_rowReady.notify_all();
    }
}

} // namespace kestrum::lyapunov
