// The decoder: libsndfile reads the file (from disk through a descriptor we opened, or from
// memory through its virtual I/O) and hands out float frames, which are kept as they are for mono
// and stereo files and mixed down to stereo for files with more channels.
#include "module/audio/Sound.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace velum::platform::audio {

namespace {

    // The bytes of an in-memory file, read by libsndfile through its virtual I/O.
    struct MemoryFile {
        const uint8_t* bytes;
        sf_count_t length;
        sf_count_t at = 0;

        static sf_count_t size(void* self) { return static_cast<MemoryFile*>(self)->length; }
        static sf_count_t seek(sf_count_t offset, int whence, void* self)
        {
            auto* f = static_cast<MemoryFile*>(self);
            sf_count_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->length : 0;
            // A seek outside the file is refused (libsndfile then reports a short file); the
            // arithmetic is checked because the offsets come from the file's own headers.
            sf_count_t to;
            if (__builtin_add_overflow(base, offset, &to) || to < 0 || to > f->length)
                return -1;
            f->at = to;
            return to;
        }
        static sf_count_t read(void* out, sf_count_t count, void* self)
        {
            auto* f = static_cast<MemoryFile*>(self);
            sf_count_t n = std::clamp<sf_count_t>(count, 0, f->length - f->at);
            if (n > 0)
                std::memcpy(out, f->bytes + f->at, size_t(n));
            f->at += n;
            return n;
        }
        static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
        static sf_count_t tell(void* self) { return static_cast<MemoryFile*>(self)->at; }
    };

    // How much of a file channel goes to the left and to the right output when a file has more
    // than two channels: by the position the file names for it, else alternately left and right
    // (the usual order of the first two channels). Low-frequency effects are left out.
    std::array<float, 2> sideGains(int position, int index)
    {
        constexpr float kHalfPower = 0.70710678f;
        switch (position) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
        case SF_CHANNEL_MAP_REAR_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        case SF_CHANNEL_MAP_SIDE_LEFT:
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            return {1, 0};
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_REAR_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        case SF_CHANNEL_MAP_SIDE_RIGHT:
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            return {0, 1};
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
        case SF_CHANNEL_MAP_REAR_CENTER:
        case SF_CHANNEL_MAP_TOP_CENTER:
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        case SF_CHANNEL_MAP_TOP_REAR_CENTER:
        case SF_CHANNEL_MAP_AMBISONIC_B_W:
            return {kHalfPower, kHalfPower};
        case SF_CHANNEL_MAP_LFE:
            return {0, 0};
        default:
            return index % 2 == 0 ? std::array<float, 2> {1, 0} : std::array<float, 2> {0, 1};
        }
    }

    std::string describe(const std::string& name) { return name.empty() ? std::string() : " " + name; }

} // namespace

struct Decoder {
    // Reads every frame of an open file into a sound; closes the file.
    static std::shared_ptr<const Sound> decode(
        SNDFILE* file, const SF_INFO& info, const std::string& name, int64_t maxFrames)
    {
        auto sound = std::shared_ptr<Sound>(new Sound());
        struct Closer {
            SNDFILE* f;
            ~Closer() { sf_close(f); }
        } closer {file};

        if (info.samplerate < 1 || info.samplerate > kMaxSampleRate) {
            sound->m_error = "sound file" + describe(name) + " has " + std::to_string(info.samplerate)
                + " Hz sample rate (at most " + std::to_string(kMaxSampleRate) + ")";
            return sound;
        }
        if (info.channels < 1 || info.channels > kMaxFileChannels) {
            sound->m_error = "sound file" + describe(name) + " has " + std::to_string(info.channels)
                + " channels (at most " + std::to_string(kMaxFileChannels) + ")";
            return sound;
        }
        // The announced length is only a claim (a truncated or forged header says anything), so
        // it refuses files that say they are too long but never sizes a buffer.
        const int64_t limit = std::min(maxFrames, kMaxFrames);
        if (info.frames > limit && info.frames != SF_COUNT_MAX) {
            sound->m_error = "sound file" + describe(name) + " has " + std::to_string(info.frames) + " frames (at most "
                + std::to_string(limit) + ")";
            return sound;
        }

        const int inChannels = info.channels;
        const int outChannels = inChannels == 1 ? 1 : 2;
        std::vector<std::array<float, 2>> gains;
        if (inChannels > 2) {
            std::vector<int> map(size_t(inChannels), SF_CHANNEL_MAP_INVALID);
            if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) != SF_TRUE)
                std::fill(map.begin(), map.end(), SF_CHANNEL_MAP_INVALID);
            // Each side is scaled so that channels at full scale together stay at full scale.
            float sums[2] = {0, 0};
            for (int c = 0; c < inChannels; ++c) {
                gains.push_back(sideGains(map[size_t(c)], c));
                sums[0] += gains.back()[0];
                sums[1] += gains.back()[1];
            }
            for (auto& g : gains)
                for (int side = 0; side < 2; ++side)
                    g[size_t(side)] /= std::max(1.0f, sums[side]);
        }

        constexpr sf_count_t kChunk = 16384;
        std::vector<float> chunk;
        try {
            chunk.resize(size_t(kChunk * inChannels));
            int64_t total = 0;
            for (;;) {
                sf_count_t got = sf_readf_float(file, chunk.data(), kChunk);
                if (got <= 0)
                    break;
                if (total + got > limit) {
                    sound->m_error
                        = "sound file" + describe(name) + " has more than " + std::to_string(limit) + " frames";
                    sound->m_samples = {};
                    return sound;
                }
                size_t at = sound->m_samples.size();
                sound->m_samples.resize(at + size_t(got * outChannels));
                float* out = sound->m_samples.data() + at;
                if (inChannels <= 2) {
                    std::memcpy(out, chunk.data(), size_t(got * inChannels) * sizeof(float));
                } else {
                    for (sf_count_t f = 0; f < got; ++f) {
                        const float* in = chunk.data() + f * inChannels;
                        float l = 0, r = 0;
                        for (int c = 0; c < inChannels; ++c) {
                            l += in[c] * gains[size_t(c)][0];
                            r += in[c] * gains[size_t(c)][1];
                        }
                        out[2 * f] = l;
                        out[2 * f + 1] = r;
                    }
                }
                total += got;
            }
            sound->m_samples.shrink_to_fit();
        } catch (const std::bad_alloc&) {
            sound->m_samples = {};
            sound->m_error = "not enough memory to decode sound file" + describe(name);
            return sound;
        }
        // A float file may hold NaN or infinities, which would turn every channel mixed with them
        // into noise; they become silence.
        for (float& s : sound->m_samples)
            if (!std::isfinite(s))
                s = 0;
        // A file damaged part of the way through keeps what was decoded before the damage; one
        // whose damage leaves nothing fails.
        if (sound->m_samples.empty() && sf_error(file) != SF_ERR_NO_ERROR) {
            sound->m_error = "cannot decode sound file" + describe(name) + ": " + sf_strerror(file);
            return sound;
        }
        sound->m_rate = info.samplerate;
        sound->m_channels = outChannels;
        sound->m_frames = int64_t(sound->m_samples.size()) / outChannels;
        return sound;
    }

    static std::shared_ptr<const Sound> failed(std::string message)
    {
        auto sound = std::shared_ptr<Sound>(new Sound());
        sound->m_error = std::move(message);
        return sound;
    }
};

std::shared_ptr<const Sound> Sound::fromFile(const std::string& path, int64_t maxFrames)
{
    // The file is opened here rather than by libsndfile so that a missing or unreadable file is
    // told apart from one libsndfile does not understand, and so that a FIFO or a device is never
    // read from.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Decoder::failed("cannot open sound file " + path + ": " + std::strerror(errno));
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Decoder::failed("cannot open sound file " + path + ": not a regular file");
    }
    if (st.st_size == 0) {
        ::close(fd);
        return Decoder::failed("sound file " + path + " is empty");
    }
    // libsndfile is not given the descriptor to close: whether it closes it on a failed open is
    // not documented, and it is closed here exactly once either way.
    SF_INFO info {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        std::string why = sf_strerror(nullptr);
        ::close(fd);
        return Decoder::failed("not a sound file libsndfile can read: " + path + ": " + why);
    }
    auto sound = Decoder::decode(file, info, path, maxFrames);
    ::close(fd);
    return sound;
}

std::shared_ptr<const Sound> Sound::fromBytes(const uint8_t* bytes, size_t length, int64_t maxFrames)
{
    if (length == 0 || !bytes)
        return Decoder::failed("sound data is empty");
    MemoryFile memory {bytes, sf_count_t(length)};
    SF_VIRTUAL_IO io {&MemoryFile::size, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell};
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file)
        return Decoder::failed(std::string("not a sound file libsndfile can read: ") + sf_strerror(nullptr));
    return Decoder::decode(file, info, "", maxFrames);
}

std::shared_ptr<const Sound> Sound::fromSamples(int rate, int channels, std::vector<float> samples)
{
    auto sound = std::shared_ptr<Sound>(new Sound());
    sound->m_rate = rate;
    sound->m_channels = channels;
    sound->m_frames = int64_t(samples.size()) / channels;
    sound->m_samples = std::move(samples);
    return sound;
}

} // namespace velum::platform::audio
