// The arithmetic of one row of the Lyapunov picture, and a pool of worker threads that computes
// rows ahead of the painter. Nothing here touches the framework: workers fill plain buffers of
// exponents, and the painter blends them into its bitmap on the loop's thread, in row order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum::lyapunov {

// One picture's parameters: the map f_t(v) = p1 * sin^2(v + t) + p2, the sampled region (x * zoom
// + dx, y * zoom + dy) and the bitmap's size.
struct PictureParams {
    double p1 = 0, p2 = 0, dx = 0, dy = 0, zoom = 0;
    int width = 0, height = 0;
};

// The picture's passes: seven, each twice as deep as the one before.
constexpr int kPasses = 7;
constexpr int kFirstPreIterations = 1;
constexpr int kFirstIterations = 4;

// The rows painted per pass: rows 0 to height - 2 (the last row stays black), and row 0 alone on a
// stage one or two pixels high.
[[nodiscard]] inline int rowsPerPass(int height) { return height > 2 ? height - 1 : 1; }

// The exponents of row `y` at the given depths, one per column 0 to width - 2, clamped to [-1, 1].
// Ends early, leaving `out` incomplete, when `cancel` is given and becomes true.
void computeRow(const PictureParams& p, int y, int preIterations, int iterations, std::vector<double>& out,
    const std::atomic<bool>* cancel = nullptr);

// Workers that compute the rows of a picture in order, pass after pass, at most `window` rows ahead
// of what the painter has taken. Rows are numbered across passes: job = pass * rowsPerPass + row.
class RowPool {
public:
    RowPool(int workers, int window);
    ~RowPool();
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;

    // Starts a new picture at job `firstJob`. Rows of the previous one still being computed are
    // cut short and dropped: start never waits for a worker, and no row of an earlier picture is
    // ever handed out.
    void start(const PictureParams& params, int firstJob = 0);
    // Hands out the exponents of `job` (the next one after the last taken, starting at 0), waiting
    // at most `wait` for them; false when they are not ready by then.
    bool take(int job, std::vector<double>& out, std::chrono::microseconds wait);

    [[nodiscard]] int workers() const { return int(m_threads.size()); }

private:
    struct Slot {
        int job = -1; // the job whose exponents `values` holds; -1 when empty
        std::vector<double> values;
    };

    void work();

    std::mutex m_mutex;
    std::condition_variable m_workAvailable; // workers wait here
    std::condition_variable m_rowReady; // the painter waits here
    PictureParams m_params;
    uint64_t m_picture = 0; // counts start() calls; a row computed for an older one is dropped
    // Raised by the next start(): workers still on this picture's rows stop at the next pixel.
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_total = 0; // jobs of the current picture
    int m_next = 0; // the next job a worker takes up
    int m_taken = 0; // jobs handed to the painter
    std::vector<Slot> m_slots; // job j waits in slot j % window
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace kestrum::lyapunov
