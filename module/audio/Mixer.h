// The module's software mixer: every playing channel is a Voice, and one Mixer sums them into
// interleaved stereo float frames at the output's rate.
//
// Threads. Two sides touch a voice: the loop's thread (the primitives: start, stop, volume and
// pan, queueing generated samples, reading position and peaks) and the mixing side, which is
// SDL's audio thread while a device is open, or the loop's thread itself when there is no device
// (Output runs the mixer on a clock then). Nothing the mixing side does can block: it takes no
// lock, allocates nothing and frees nothing.
// - New voices reach the mixing side through a single-producer, single-consumer ring of pointers
//   (Mixer::add on the loop's thread, drained at the start of each Mixer::mix).
// - Volume and pan, stop requests, positions, peaks, completion, consumed frame counts and
//   underruns are atomics of the voice.
// - A finished voice is dropped from the mixing side's array and only then flagged finished; the
//   loop's thread (Mixer::collect) then releases its own reference, so a voice, its sound and its
//   queued blocks are always freed on the loop's thread.
// - Generated samples travel in blocks through a per-voice ring; blocks the mixing side has used
//   up are freed by the loop's thread when it next queues data or collects.
#pragma once

#include "module/audio/Sound.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace velum::platform::audio {

// Generated sound: little-endian 32-bit float stereo frames at 44100 Hz, asked for while less
// than one block is queued.
inline constexpr int kDynamicRate = 44100;
inline constexpr int kDynamicBlockFrames = 2048;
// Channels mixed at once; starting one more fails (the primitive then answers null).
inline constexpr int kMaxVoices = 1024;
// Volume is clamped to [0, kMaxVolume]; pan to [-1, 1].
inline constexpr double kMaxVolume = 16.0;

// Left and right gains of a volume and pan: a linear balance in which pan 0 leaves both sides at
// full volume and pan -1 (+1) silences the right (left) side. NaN volume counts as 1, NaN pan as 0.
struct Gains {
    float left = 1;
    float right = 1;
};
[[nodiscard]] Gains gainsFor(double volume, double pan);

class Voice {
public:
    virtual ~Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // ---- the loop's thread ----
    void setGains(Gains g);
    // Ends playback at the next mix; is harmless when repeated or when the voice has finished.
    void stop() { m_stopRequested.store(true, std::memory_order_release); }
    // True once the mixing side has ended the voice: at its natural end, or at the first mix
    // after stop().
    [[nodiscard]] bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // Where playback is, in milliseconds of the sound (see the subclasses).
    [[nodiscard]] virtual double positionMs() const = 0;
    // The largest absolute sample of the last mix for each side, after volume and pan, in [0, 1];
    // 0 once finished.
    [[nodiscard]] float leftPeak() const { return m_peakLeft.load(std::memory_order_relaxed); }
    [[nodiscard]] float rightPeak() const { return m_peakRight.load(std::memory_order_relaxed); }

    // ---- the mixing side ----
    // Adds `frames` frames into `out` (interleaved stereo at `rate`); with a null `out` only
    // moves on as if it had. Returns false when the voice has ended and must not be mixed again.
    virtual bool render(float* out, int frames, int rate) = 0;

protected:
    Voice() = default;
    [[nodiscard]] Gains gains() const;
    [[nodiscard]] bool stopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
    void setPeaks(float left, float right);

private:
    friend class Mixer;
    std::atomic<uint64_t> m_gains {0x3F8000003F800000ull}; // two floats, left in the low half: 1, 1
    std::atomic<bool> m_stopRequested {false};
    std::atomic<bool> m_finished {false};
    std::atomic<float> m_peakLeft {0};
    std::atomic<float> m_peakRight {0};
};

// A decoded sound played from a start offset a number of times.
class FileVoice final : public Voice {
public:
    // `startMs` below 0 or NaN plays from the beginning; at or beyond the end the voice ends at its
    // first mix. `plays` below 1 plays once; each play starts again at `startMs`.
    FileVoice(std::shared_ptr<const Sound> sound, double startMs, int plays, Gains gains);

    // The playhead within the sound, in milliseconds from the sound's beginning (so a voice
    // started at 500 ms reports 500 at first); within the current play when it loops; the end
    // of the sound once it has played out, and where it was stopped after a stop.
    [[nodiscard]] double positionMs() const override;
    bool render(float* out, int frames, int rate) override;

private:
    const std::shared_ptr<const Sound> m_sound;
    // The mixing side's own state: the playhead in source frames as 32.32 fixed point.
    uint64_t m_start = 0;
    uint64_t m_pos = 0;
    int m_playsLeft = 1;
    std::atomic<int64_t> m_frame {0}; // the playhead's whole frame, for positionMs()
};

// Generated sound fed by the loop's thread. It stays silent until its first samples arrive; after
// that, running out of samples plays silence and counts one underrun (however long it lasts)
// until samples come again. It ends only when stopped.
class StreamVoice final : public Voice {
public:
    explicit StreamVoice(Gains gains);
    ~StreamVoice() override;

    // ---- the loop's thread ----
    // Queues `frames` interleaved stereo float frames at 44100 Hz, copied from `frames * 8`
    // bytes in the machine's byte order at `samples`, which need not be aligned; non-finite
    // samples become 0.
    void addData(const void* samples, size_t frames);
    // True while less than one block (2048 frames) is queued and the voice has not been stopped.
    [[nodiscard]] bool needsData() const;
    // Frames queued since the voice started: the position of the next block asked for.
    [[nodiscard]] int64_t dataPosition() const { return m_added; }
    [[nodiscard]] int underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    // Milliseconds of generated sound played so far.
    [[nodiscard]] double positionMs() const override;
    // Frees blocks the mixing side has used up and moves waiting blocks into the ring.
    void recycle();

    bool render(float* out, int frames, int rate) override;

private:
    struct Block {
        std::vector<float> samples;
    };
    static constexpr uint32_t kRing = 64; // blocks in flight; more wait on the loop's side

    // The next source frame into `frame`; false when none is queued.
    bool nextFrame(float frame[2]);

    std::array<Block*, kRing> m_ring {};
    std::atomic<uint32_t> m_write {0}; // blocks handed over (loop's thread)
    std::atomic<uint32_t> m_read {0}; // blocks used up (mixing side)
    uint32_t m_freed = 0; // blocks freed (loop's thread)
    std::deque<std::unique_ptr<Block>> m_waiting; // loop's thread, when the ring is full
    int64_t m_added = 0; // loop's thread
    std::atomic<int64_t> m_consumed {0}; // frames taken by the mixing side
    std::atomic<int> m_underruns {0};

    // The mixing side's own state.
    size_t m_offset = 0; // within the block at m_read
    bool m_started = false;
    bool m_starved = false;
    float m_a[2] = {0, 0}, m_b[2] = {0, 0}; // the source frames around the playhead when resampling
    double m_frac = 0;
    bool m_primed = false;
};

class Mixer {
public:
    explicit Mixer(int rate = kDynamicRate);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // ---- the loop's thread ----
    // Hands a voice to the mixing side; false when kMaxVoices voices are already live.
    [[nodiscard]] bool add(std::shared_ptr<Voice> voice);
    // Releases the voices the mixing side has finished and recycles stream blocks.
    void collect();
    // Voices added and not yet collected.
    [[nodiscard]] size_t live() const { return m_live.size(); }
    // The output rate; changed only while nothing mixes (no device running).
    [[nodiscard]] int rate() const { return m_rate; }
    void setRate(int rate) { m_rate = rate; }

    // ---- the mixing side ----
    // Writes `frames` interleaved stereo frames into `out`, clipped to [-1, 1]; with a null `out`
    // only moves every voice on.
    void mix(float* out, int frames);

private:
    static constexpr uint32_t kRing = 1024; // >= kMaxVoices, a power of two
    static_assert(kRing >= uint32_t(kMaxVoices) && (kRing & (kRing - 1)) == 0);

    int m_rate;
    std::vector<std::shared_ptr<Voice>> m_live; // loop's thread
    std::array<Voice*, kRing> m_ring {};
    std::atomic<uint32_t> m_ringWrite {0};
    std::atomic<uint32_t> m_ringRead {0};
    std::array<Voice*, kMaxVoices> m_active {}; // the mixing side's own
    int m_activeCount = 0;
    // Mixes that finished a voice, so that collect() walks the live voices only when one ended.
    std::atomic<uint32_t> m_finishedCount {0};
    uint32_t m_collected = 0; // loop's thread
};

} // namespace velum::platform::audio
