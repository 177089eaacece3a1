// sound_bench [mix] [latency] [cpu]: the sound layer's three figures (all three without
// arguments; Google Benchmark's --benchmark_* flags, which `make bench` passes, are ignored). Run
// it from the build folder, where the cpu part finds velum.dso. It measures and asserts nothing.
//
//   mix      CPU per second of sound mixed, 32 channels looping at once, our mixer against
//            SDL_mixer (when the build found it) mixing the same 32 files in the same run. Both
//            run on SDL's disk driver writing to /dev/null with no pacing (SDL_DISKAUDIODELAY=0),
//            so each mixes as fast as it can on SDL's audio thread; CPU is the process's user +
//            system time over 2 s, divided by the seconds of sound produced. Two rounds each,
//            alternating; the ratio is of the totals. Twice: 44.1 kHz stereo files, and 22.05 kHz
//            mono files (which our mixer resamples as it mixes, SDL_mixer when loading).
//   latency  From starting a voice on the loop's thread to the first non-silent sample: the time
//            until the callback that mixes it (measured, on the dummy driver, which calls back
//            in real time) plus that sample's place in its buffer, plus one device buffer, which
//            the device plays out before it (SDL hands the device one buffer at a time). Median
//            and worst of 40 starts at random moments.
//   cpu      The CPU share of this process while 8 channels play through the real module's
//            primitives (dummy driver), polled every 20 ms as the stage polls incomplete sounds,
//            over 5 s.
#include "velum/app/ApplicationMain.h"
#include "velum/native/Loader.h"
#include "module/audio/Output.h"
#include "module/audio/Sound.h"
#include "kiln/Values.h"
#include "velum/utils/ByteArray.h"

#include <SDL.h>
#include <sndfile.h>
#ifdef VELUM_HAVE_SDL_MIXER
#include <SDL_mixer.h>
#endif

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace velum::platform::audio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChannels = 32;

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Writes `count` two-second sine files of different pitches; returns their paths.
std::vector<std::string> writeFiles(const fs::path& dir, int count, int rate, int channels)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        auto path = (dir / ("s" + std::to_string(rate) + "_" + std::to_string(i) + ".wav")).string();
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        std::vector<float> s(size_t(2 * rate * channels));
        for (size_t k = 0; k < s.size(); ++k)
            s[k] = float(0.03 * std::sin(2 * M_PI * (200 + 20 * i) * double(k / size_t(channels)) / rate));
        sf_writef_float(f, s.data(), 2 * rate);
        sf_close(f);
        paths.push_back(path);
    }
    return paths;
}

void onDiskAsFastAsPossible()
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
}

constexpr double kPhaseSeconds = 2.0;

struct Cost {
    double cpu = 0; // seconds
    double sound = 0; // seconds mixed
};

Cost ours(const std::vector<std::string>& files)
{
    onDiskAsFastAsPossible();
    std::atomic<int64_t> frames {0};
    Cost cost;
    {
        Output output;
        output.setTap([](const float*, int n, void* user) { *static_cast<std::atomic<int64_t>*>(user) += n; }, &frames);
        std::vector<std::shared_ptr<Voice>> voices;
        for (const auto& f : files) {
            voices.push_back(std::make_shared<FileVoice>(Sound::fromFile(f), 0, INT_MAX, Gains {}));
            if (!output.start(voices.back()))
                std::fprintf(stderr, "sound_bench: a voice did not start\n");
        }
        if (output.mode() != Output::Mode::Device)
            std::fprintf(stderr, "sound_bench: no disk device: %s\n", SDL_GetError());
        // Counted from the first full second on, once every voice is mixing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int64_t f0 = frames.load();
        const double c0 = cpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kPhaseSeconds));
        cost.cpu = cpuSeconds() - c0;
        cost.sound = double(frames.load() - f0) / output.rate();
        for (auto& v : voices)
            v->stop();
    }
    return cost;
}

#ifdef VELUM_HAVE_SDL_MIXER
std::atomic<int64_t> g_mixerBytes {0};

Cost sdlMixer(const std::vector<std::string>& files)
{
    onDiskAsFastAsPossible();
    Cost cost;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_F32SYS, 2, 512) != 0) {
        std::fprintf(stderr, "sound_bench: SDL_mixer: %s\n", Mix_GetError());
        return cost;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    Mix_AllocateChannels(kChannels);
    std::vector<Mix_Chunk*> chunks;
    for (const auto& f : files)
        chunks.push_back(Mix_LoadWAV(f.c_str()));
    Mix_SetPostMix([](void*, Uint8*, int len) { g_mixerBytes += len; }, nullptr);
    for (int i = 0; i < int(chunks.size()); ++i)
        Mix_PlayChannel(i, chunks[size_t(i)], -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t b0 = g_mixerBytes.load();
    const double c0 = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(kPhaseSeconds));
    cost.cpu = cpuSeconds() - c0;
    cost.sound = double(g_mixerBytes.load() - b0) / (SDL_AUDIO_BITSIZE(format) / 8 * channels) / rate;
    Mix_HaltChannel(-1);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    for (auto* c : chunks)
        Mix_FreeChunk(c);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return cost;
}
#endif

void mixPart(const fs::path& dir)
{
    for (auto [rate, channels] : {std::pair {44100, 2}, std::pair {22050, 1}}) {
        auto files = writeFiles(dir, kChannels, rate, channels);
        Cost a, b;
        for (int round = 0; round < 2; ++round) {
            Cost x = ours(files);
            a.cpu += x.cpu;
            a.sound += x.sound;
#ifdef VELUM_HAVE_SDL_MIXER
            Cost y = sdlMixer(files);
            b.cpu += y.cpu;
            b.sound += y.sound;
#endif
        }
        const double oursPerSecond = a.cpu / a.sound;
        std::printf("mix, %d channels of %d Hz %s files: ours %.3f ms CPU per second of sound (%.0f s mixed)",
            kChannels, rate, channels == 2 ? "stereo" : "mono", oursPerSecond * 1000, a.sound);
        if (b.sound > 0) {
            const double theirs = b.cpu / b.sound;
            std::printf(
                ", SDL_mixer %.3f ms (%.0f s mixed): ratio %.2fx\n", theirs * 1000, b.sound, oursPerSecond / theirs);
        } else {
            std::printf(", SDL_mixer not measured\n");
        }
    }
}

struct FirstSound {
    std::atomic<bool> armed {false};
    std::atomic<bool> seen {false};
    Clock::time_point at;
    int index = 0;
};

void latencyPart()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    FirstSound first;
    Output output;
    output.setTap(
        [](const float* frames, int count, void* user) {
            auto* f = static_cast<FirstSound*>(user);
            if (!f->armed.load() || f->seen.load())
                return;
            for (int i = 0; i < count; ++i)
                if (frames[2 * i] != 0) {
                    f->at = Clock::now();
                    f->index = i;
                    f->seen.store(true);
                    return;
                }
        },
        &first);
    auto sound = Sound::fromSamples(44100, 1, std::vector<float>(4410, 0.5f));
    // One voice first, so that the device is open and the measured starts find it idle (paused)
    // as a program's later sounds do.
    auto warm = std::make_shared<FileVoice>(sound, 0, 1, Gains {});
    (void)output.start(warm);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    output.pump();
    std::mt19937 random(1);
    std::vector<double> ms;
    for (int trial = 0; trial < 40; ++trial) {
        std::this_thread::sleep_for(std::chrono::microseconds(50000 + random() % 20000));
        output.pump();
        first.seen = false;
        first.armed = true;
        auto voice = std::make_shared<FileVoice>(sound, 0, 1, Gains {});
        const auto t0 = Clock::now();
        (void)output.start(voice);
        while (!first.seen.load() && Clock::now() - t0 < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        first.armed = false;
        if (!first.seen.load())
            continue;
        const double rate = output.rate();
        ms.push_back(std::chrono::duration<double, std::milli>(first.at - t0).count() + first.index * 1000.0 / rate
            + output.bufferFrames() * 1000.0 / rate);
        while (!voice->finished() && Clock::now() - t0 < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            output.pump();
        }
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("latency: no sound came out\n");
        return;
    }
    std::printf("latency, start to first sample played (callback wait + place in buffer + one %d-frame buffer at %d "
                "Hz): median %.1f ms, worst %.1f ms over %zu starts\n",
        output.bufferFrames(), output.rate(), ms[ms.size() / 2], ms.back(), ms.size());
}

void cpuPart(const fs::path& dir)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    velum::startFramework();
    auto load = velum::Loader::load("vel_sound_load_bytes", 1);
    auto create = velum::Loader::load("vel_sound_channel_create", 4);
    auto complete = velum::Loader::load("vel_sound_channel_is_complete", 1);
    auto position = velum::Loader::load("vel_sound_channel_get_position", 1);
    auto stop = velum::Loader::load("vel_sound_channel_stop", 1);
    auto files = writeFiles(dir, 8, 44100, 2);
    std::vector<kiln::Dynamic> channels;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kiln::Dynamic sound = load(kiln::Dynamic(velum::utils::ByteArray::fromBytes(std::move(bytes))));
        channels.push_back(create(sound, 0.0, 1000000, kiln::Dynamic()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double c0 = cpuSeconds();
    const auto t0 = Clock::now();
    bool allPlaying = true;
    while (Clock::now() - t0 < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& c : channels) {
            allPlaying = allPlaying && !complete(c).toBool();
            (void)position(c);
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("cpu, 8 channels playing through the module (dummy driver), polled every 20 ms: %.2f%% of a core%s\n",
        100 * (cpuSeconds() - c0) / wall, allPlaying ? "" : " (a channel ended early!)");
    for (const auto& c : channels)
        stop(c);
}

} // namespace

int main(int argc, char** argv)
{
    bool mix = false, latency = false, cpu = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        mix = mix || a == "mix";
        latency = latency || a == "latency";
        cpu = cpu || a == "cpu";
    }
    if (!mix && !latency && !cpu)
        mix = latency = cpu = true;
    std::string pattern = (fs::temp_directory_path() / "velum-sound-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    if (mix)
        mixPart(dir);
    if (latency)
        latencyPart();
    if (cpu)
        cpuPart(dir);
    fs::remove_all(dir);
    return 0;
}
