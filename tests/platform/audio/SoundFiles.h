// Sound files made at test time with libsndfile's writer, in a temporary folder, and what the
// tests measure in decoded or captured samples.
#pragma once

#include <sndfile.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velum::test::audio {

namespace fs = std::filesystem;

// A temporary folder, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "velum-sound-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }
    [[nodiscard]] fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// `frames` frames of a sine of `hz` at `amplitude` in every channel, interleaved; channel c is
// shifted by c quarter periods so that channels can be told apart.
inline std::vector<float> sine(int frames, int channels, int rate, double hz, double amplitude)
{
    std::vector<float> s(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[size_t(f * channels + c)] = float(amplitude * std::sin(2 * M_PI * hz * f / rate + c * M_PI / 2));
    return s;
}

// Writes `samples` as a file of libsndfile's `format`; false when libsndfile cannot write it.
inline bool writeSound(const fs::path& path, int format, int rate, int channels, const std::vector<float>& samples)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info))
        return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    sf_count_t frames = sf_count_t(samples.size()) / channels;
    bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

inline std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void putLE(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// One side of captured interleaved stereo frames.
inline std::vector<float> side(const std::vector<float>& stereo, int which)
{
    std::vector<float> s;
    for (size_t i = size_t(which); i < stereo.size(); i += 2)
        s.push_back(stereo[i]);
    return s;
}

inline float peak(const std::vector<float>& s)
{
    float p = 0;
    for (float x : s)
        p = std::max(p, std::fabs(x));
    return p;
}

// Sign changes from negative to non-negative: one per period of a sine.
inline int risingCrossings(const std::vector<float>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            ++n;
    return n;
}

} // namespace velum::test::audio
