/*
 * Mixes playing voices into an interleaved stereo float buffer. A file voice steps through a
 * decoded sound with a 32.32 fixed-point playhead, with linear resampling and repeat plays. A
 * stream voice is fed stereo blocks through a ring that only the feeding side frees. The mixer
 * passes newly added voices to the mixing side through its own ring of raw pointers while its live
 * list holds ownership. Mixing renders each active voice, drops and flags those whose render
 * returns false, and bumps a counter so collect can release them later. Gains and peaks are
 * exchanged through relaxed atomics.
 */
#include "module/audio/Mixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace velum::platform::audio {

namespace {

    constexpr uint64_t kOne = uint64_t(1) << 32; // one source frame in 32.32 fixed point
    // Scales the low 32 bits of a playhead to a fraction in [0, 1): 0x80000000 gives 0.5.
    constexpr float kFraction = 1.0f / 4294967296.0f;

    uint64_t packGains(Gains g)
    {
        // Both gains share one 64-bit word, left in the low half, so a reader always gets a left
        // and right from the same store.
        return uint64_t(std::bit_cast<uint32_t>(g.left)) | uint64_t(std::bit_cast<uint32_t>(g.right)) << 32;
    }

    // The largest magnitude seen, written so that the compiler can keep it in vector registers.
    inline float peakOf(float peak, float sample)
    {
        float a = std::fabs(sample);
        return a > peak ? a : peak;
    }

} // namespace

Gains gainsFor(double volume, double pan)
{
    double v = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, kMaxVolume);
    double p = std::isnan(pan) ? 0.0 : std::clamp(pan, -1.0, 1.0);
    // Pan only lowers the far side: volume 1 and pan 0.5 give left 0.5 and right min(1, 1.5) =
    // 1.0. A NaN volume plays at full and a NaN pan is centred.
    return {float(v * std::min(1.0, 1.0 - p)), float(v * std::min(1.0, 1.0 + p))};
}

// ---- Voice ----

void Voice::setGains(Gains g) { m_gains.store(packGains(g), std::memory_order_relaxed); }

Gains Voice::gains() const
{
    uint64_t packed = m_gains.load(std::memory_order_relaxed);
    return {std::bit_cast<float>(uint32_t(packed)), std::bit_cast<float>(uint32_t(packed >> 32))};
}

void Voice::setPeaks(float left, float right)
{
    // Peaks are capped at 1, so a meter reading stays at most 1 even with gains above 1.
    m_peakLeft.store(std::min(left, 1.0f), std::memory_order_relaxed);
    m_peakRight.store(std::min(right, 1.0f), std::memory_order_relaxed);
}

// ---- FileVoice ----

FileVoice::FileVoice(std::shared_ptr<const Sound> sound, double startMs, int plays, Gains gains)
    : m_sound(std::move(sound))
    , m_playsLeft(std::max(plays, 1))
{
    // Plays below 1 count as one play, since m_playsLeft starts at max(plays, 1).
    setGains(gains);
    const int64_t frames = m_sound->frames();
    // The offset in milliseconds becomes a source frame: 500 ms at 44100 Hz is frame 22050. A NaN
    // or negative offset starts at 0, and one at or past the end clamps to the frame count, so
    // render ends at once.
    double start = std::isnan(startMs) || startMs < 0 ? 0.0 : startMs * m_sound->sampleRate() / 1000.0;
    int64_t first = start >= double(frames) ? frames : int64_t(start);
    // Every repeat restarts from m_start, not from frame 0.
    m_start = uint64_t(first) << 32;
    m_pos = m_start;
    m_frame.store(first, std::memory_order_relaxed);
}

double FileVoice::positionMs() const
{
    // Reads the frame stored by the last render, so it trails the playhead by up to one render
    // call.
    return double(m_frame.load(std::memory_order_relaxed)) * 1000.0 / m_sound->sampleRate();
}

bool FileVoice::render(float* out, int frames, int rate)
{
    if (stopRequested())
        return false;
    const int64_t n = m_sound->frames();
    const uint64_t end = uint64_t(n) << 32;
    // Source frames per output frame in 32.32, rounded to nearest. 22050 Hz into 44100 Hz gives
    // 0x80000000, half a frame, and equal rates give exactly kOne.
    const uint64_t step = ((uint64_t(m_sound->sampleRate()) << 32) + uint64_t(rate) / 2) / uint64_t(rate);
    const int channels = m_sound->channels();
    const float* s = m_sound->samples();
    const Gains g = gains();
    float peakL = 0, peakR = 0;

    int done = 0;
    while (done < frames) {
        if (m_pos >= end) {
            // Restarting is refused when the start lies at the end, because the loop would
            // otherwise restart forever without advancing.
            if (m_playsLeft <= 1 || m_start >= end)
                break;
            --m_playsLeft;
            m_pos = m_start;
        }
        // Output frames until the end, rounded up: three source frames left at half-frame steps
        // give 6. A chunk therefore never crosses a restart.
        const uint64_t untilEnd = (end - m_pos + step - 1) / step;
        const int k = int(std::min<uint64_t>(untilEnd, uint64_t(frames - done)));
        // With a null output the playhead still advances, so the voice keeps time silently.
        if (out) {
            float* o = out + 2 * done;
            // At unity step the fraction stays zero, so samples are copied without interpolation.
            if (step == kOne) {
                const size_t at = size_t(m_pos >> 32);
                if (channels == 2) {
                    const float* in = s + 2 * at;
                    for (int i = 0; i < k; ++i) {
                        float l = in[2 * i], r = in[2 * i + 1];
                        o[2 * i] += l * g.left;
                        o[2 * i + 1] += r * g.right;
                        peakL = peakOf(peakL, l);
                        peakR = peakOf(peakR, r);
                    }
                } else {
                    const float* in = s + at;
                    for (int i = 0; i < k; ++i) {
                        float m = in[i];
                        o[2 * i] += m * g.left;
                        o[2 * i + 1] += m * g.right;
                        peakL = peakOf(peakL, m);
                    }
                    // A mono source feeds both channels, so both peaks are the same.
                    peakR = peakL;
                }
            } else {
                // Linear interpolation between the two source frames around the playhead; the
                // last frame is held rather than read past.
                uint64_t p = m_pos;
                for (int i = 0; i < k; ++i, p += step) {
                    const size_t a = size_t(p >> 32);
                    const size_t b = a + 1 < size_t(n) ? a + 1 : a;
                    const float f = float(uint32_t(p)) * kFraction;
                    float l, r;
                    if (channels == 2) {
                        l = s[2 * a] + (s[2 * b] - s[2 * a]) * f;
                        r = s[2 * a + 1] + (s[2 * b + 1] - s[2 * a + 1]) * f;
                    } else {
                        l = r = s[a] + (s[b] - s[a]) * f;
                    }
                    o[2 * i] += l * g.left;
                    o[2 * i + 1] += r * g.right;
                    peakL = peakOf(peakL, l);
                    peakR = peakOf(peakR, r);
                }
            }
        }
        // The playhead moves even when nothing was written.
        m_pos += uint64_t(k) * step;
        done += k;
    }
    // This repeats the loop's own exit test, and returning false makes the mixer drop the voice.
    const bool ended = m_pos >= end && (m_playsLeft <= 1 || m_start >= end);
    // Clamped because the final step can overshoot the end by less than one step.
    m_frame.store(std::min<int64_t>(int64_t(m_pos >> 32), n), std::memory_order_relaxed);
    // Peaks are taken from source samples and scaled by the gains afterwards.
    setPeaks(peakL * g.left, peakR * g.right);
    return !ended;
}

// ---- StreamVoice ----

StreamVoice::StreamVoice(Gains gains) { setGains(gains); }

StreamVoice::~StreamVoice()
{
    // Blocks from m_freed up to m_write are owned only through raw ring slots. Blocks still
    // waiting are unique_ptrs and free themselves.
    for (uint32_t i = m_freed; i != m_write.load(std::memory_order_relaxed); ++i)
        delete m_ring[i % kRing];
}

void StreamVoice::addData(const void* samples, size_t frames)
{
    if (frames == 0)
        return;
    auto block = std::make_unique<Block>();
    block->samples.resize(2 * frames);
    // Each frame is two interleaved floats. Non-finite samples are zeroed so that NaN or infinity
    // never reaches the summed output.
    std::memcpy(block->samples.data(), samples, 2 * frames * sizeof(float));
    for (float& s : block->samples)
        if (!std::isfinite(s))
            s = 0;
    // New blocks wait here first, and recycle moves them into the ring as slots come free.
    m_waiting.push_back(std::move(block));
    m_added += int64_t(frames);
    recycle();
}

void StreamVoice::recycle()
{
    const uint32_t read = m_read.load(std::memory_order_acquire);
    // Every block before the reader's index is fully consumed, so it is deleted here, which keeps
    // deletion off the rendering side.
    for (; m_freed != read; ++m_freed) {
        delete m_ring[m_freed % kRing];
        m_ring[m_freed % kRing] = nullptr;
    }
    uint32_t write = m_write.load(std::memory_order_relaxed);
    // Unsigned wrap-around keeps write - m_freed equal to the slots in use across index overflow.
    // At kRing the ring is full and the rest keep waiting.
    while (!m_waiting.empty() && write - m_freed < kRing) {
        m_ring[write % kRing] = m_waiting.front().release();
        m_waiting.pop_front();
        // The release store publishes the slot pointer before the reader can see the new index.
        m_write.store(++write, std::memory_order_release);
    }
}

bool StreamVoice::needsData() const
{
    if (stopRequested() || finished())
        return false;
    // More data is wanted when less than one dynamic block of frames is buffered beyond what
    // render has taken.
    return m_added - m_consumed.load(std::memory_order_acquire) < kDynamicBlockFrames;
}

double StreamVoice::positionMs() const
{
    // Counts consumed source frames at the stream's fixed rate.
    return double(m_consumed.load(std::memory_order_relaxed)) * 1000.0 / kDynamicRate;
}

bool StreamVoice::nextFrame(float frame[2])
{
    const uint32_t read = m_read.load(std::memory_order_relaxed);
    if (read == m_write.load(std::memory_order_acquire))
        return false;
    const Block* b = m_ring[read % kRing];
    frame[0] = b->samples[2 * m_offset];
    frame[1] = b->samples[2 * m_offset + 1];
    // Passing a block's last frame advances m_read, which hands the block back to recycle for
    // freeing.
    if (++m_offset * 2 == b->samples.size()) {
        m_offset = 0;
        m_read.store(read + 1, std::memory_order_release);
    }
    return true;
}

bool StreamVoice::render(float* out, int frames, int rate)
{
    if (stopRequested())
        return false;
    const Gains g = gains();
    float peakL = 0, peakR = 0;
    int64_t taken = 0;
    int done = 0;
    // At the stream's own rate, whole runs are copied from the current block without per-frame
    // ring checks.
    if (rate == kDynamicRate) {
        // The samples go out as they came: frame for frame, only scaled.
        while (done < frames) {
            const uint32_t read = m_read.load(std::memory_order_relaxed);
            if (read == m_write.load(std::memory_order_acquire))
                break;
            const Block* b = m_ring[read % kRing];
            const size_t blockFrames = b->samples.size() / 2;
            const int k = int(std::min<size_t>(blockFrames - m_offset, size_t(frames - done)));
            if (out) {
                const float* in = b->samples.data() + 2 * m_offset;
                float* o = out + 2 * done;
                for (int i = 0; i < k; ++i) {
                    float l = in[2 * i], r = in[2 * i + 1];
                    o[2 * i] += l * g.left;
                    o[2 * i + 1] += r * g.right;
                    peakL = peakOf(peakL, l);
                    peakR = peakOf(peakR, r);
                }
            }
            m_offset += size_t(k);
            if (m_offset == blockFrames) {
                m_offset = 0;
                m_read.store(read + 1, std::memory_order_release);
            }
            done += k;
            taken += k;
        }
    } else {
        // The playhead runs between source frames m_a and m_b; it starts two frames back so that
        // the first output frame is the first source frame.
        if (!m_primed) {
            // A fraction of 2 makes the first output frame pull two source frames into m_a and
            // m_b, and interpolating at fraction 0 then yields the first of them.
            m_frac = 2;
            m_primed = true;
        }
        // Source frames per output frame, for example 0.5 when the output rate is twice the stream
        // rate.
        const double step = double(kDynamicRate) / rate;
        for (; done < frames; ++done) {
            bool starved = false;
            // Shifts source frames in until the playhead lies between m_a and m_b.
            while (m_frac >= 1) {
                float next[2];
                if (!nextFrame(next)) {
                    starved = true;
                    break;
                }
                ++taken;
                m_a[0] = m_b[0];
                m_a[1] = m_b[1];
                m_b[0] = next[0];
                m_b[1] = next[1];
                m_frac -= 1;
            }
            // When the stream runs dry, the rest of the output is left untouched. Frames already
            // shifted in and the remaining m_frac carry over to the next call.
            if (starved)
                break;
            const float f = float(m_frac);
            const float l = m_a[0] + (m_b[0] - m_a[0]) * f;
            const float r = m_a[1] + (m_b[1] - m_a[1]) * f;
            if (out) {
                out[2 * done] += l * g.left;
                out[2 * done + 1] += r * g.right;
            }
            peakL = peakOf(peakL, l);
            peakR = peakOf(peakR, r);
            m_frac += step;
        }
    }
    if (taken > 0) {
        m_started = true;
        m_starved = false;
        // Published with release so that needsData on the feeding side sees the frames as
        // consumed.
        m_consumed.store(m_consumed.load(std::memory_order_relaxed) + taken, std::memory_order_release);
    }
    // An underrun is counted once per stretch of starvation, and only after playback began, so
    // waiting for the first data is not counted.
    if (done < frames && m_started && !m_starved) {
        m_starved = true;
        m_underruns.store(m_underruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    setPeaks(peakL * g.left, peakR * g.right);
    // A stream voice never ends by itself; only a stop request makes render return false.
    return true;
}

// ---- Mixer ----

Mixer::Mixer(int rate)
    : m_rate(rate)
{
}

Mixer::~Mixer() = default;

bool Mixer::add(std::shared_ptr<Voice> voice)
{
    // Every voice in the ring or the active array is still in the live list, so this cap bounds
    // them too.
    if (!voice || m_live.size() >= size_t(kMaxVoices))
        return false;
    const uint32_t write = m_ringWrite.load(std::memory_order_relaxed);
    // The slot is written before the index is released, so mix never reads an unset pointer. The
    // live list keeps the voice alive while mix uses the raw pointer.
    m_ring[write % kRing] = voice.get();
    m_live.push_back(std::move(voice));
    m_ringWrite.store(write + 1, std::memory_order_release);
    return true;
}

void Mixer::collect()
{
    const uint32_t finished = m_finishedCount.load(std::memory_order_acquire);
    // Skips the scan when no mix call has flagged a voice since the last collect.
    if (finished == m_collected)
        return;
    m_collected = finished;
    // Only flagged voices are released, and by then they have already left the active array.
    std::erase_if(m_live, [](const std::shared_ptr<Voice>& v) { return v->finished(); });
}

void Mixer::mix(float* out, int frames)
{
    const uint32_t write = m_ringWrite.load(std::memory_order_acquire);
    uint32_t read = m_ringRead.load(std::memory_order_relaxed);
    // Moves voices added since the last call into the active array.
    for (; read != write; ++read)
        m_active[size_t(m_activeCount++)] = m_ring[read % kRing];
    m_ringRead.store(read, std::memory_order_release);

    // Voices add into the buffer, so it starts as silence.
    if (out)
        std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    bool anyFinished = false;
    for (int i = 0; i < m_activeCount;) {
        Voice* v = m_active[size_t(i)];
        if (v->render(out, frames, m_rate)) {
            ++i;
            continue;
        }
        // Dropped from the array before it is flagged: once flagged, the loop's thread may free it.
        m_active[size_t(i)] = m_active[size_t(--m_activeCount)];
        // Zeroing the peaks lets a stopped voice meter as silent.
        v->setPeaks(0, 0);
        v->m_finished.store(true, std::memory_order_release);
        anyFinished = true;
    }
    if (anyFinished)
        m_finishedCount.fetch_add(1, std::memory_order_release);
    if (out) {
        for (int i = 0; i < 2 * frames; ++i) {
            float x = out[i];
            // Hard-clips the summed signal to [-1, 1].
            out[i] = x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
        }
    }
}

} // namespace velum::platform::audio
