// A decoded sound: the whole file as 32-bit float samples in memory, shared read-only by every
// channel that plays it, so one sound plays on many channels at once without a copy and stays
// alive (through the channels' shared pointers) after the last handle to it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velum::platform::audio {

// What the decoder accepts; anything beyond fails with a message instead of being decoded.
inline constexpr int kMaxSampleRate = 384000;
inline constexpr int kMaxFileChannels = 8;
// At most 2^31 frames (over 6 hours at 96 kHz): positions stay exact in the mixer's 32.32 fixed
// point and the samples of a stereo sound (16 GiB) are the most one sound may hold.
inline constexpr int64_t kMaxFrames = int64_t(1) << 31;

class Sound {
public:
    // Decodes a whole file. Never null: a file that cannot be decoded gives a sound with an error.
    [[nodiscard]] static std::shared_ptr<const Sound> fromFile(const std::string& path, int64_t maxFrames = kMaxFrames);
    // Decodes a file held in memory (the bytes are read during the call only).
    [[nodiscard]] static std::shared_ptr<const Sound> fromBytes(
        const uint8_t* bytes, size_t length, int64_t maxFrames = kMaxFrames);

    // Empty when the sound decoded; else why not, e.g. "sound file has 3000000 Hz sample rate
    // (at most 384000)".
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] bool ok() const { return m_error.empty(); }
    [[nodiscard]] int sampleRate() const { return m_rate; }
    // 1 (mono, played on both sides) or 2 (interleaved left, right): files with more channels are
    // mixed down to two when decoded.
    [[nodiscard]] int channels() const { return m_channels; }
    [[nodiscard]] int64_t frames() const { return m_frames; }
    [[nodiscard]] const float* samples() const { return m_samples.data(); }
    // frames * 1000 / sampleRate; 0 for a failed sound.
    [[nodiscard]] double lengthMs() const { return m_rate > 0 ? double(m_frames) * 1000.0 / m_rate : 0.0; }

    // A sound made from samples already in memory (tests and benchmarks); `samples` holds
    // frames * channels values.
    [[nodiscard]] static std::shared_ptr<const Sound> fromSamples(int rate, int channels, std::vector<float> samples);

    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

private:
    Sound() = default;
    friend struct Decoder;

    std::string m_error;
    int m_rate = 0;
    int m_channels = 0;
    int64_t m_frames = 0;
    std::vector<float> m_samples;
};

} // namespace velum::platform::audio
