#include "module/audio/Output.h"

#include <SDL.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velum::platform::audio {

namespace {

    constexpr int kRequestedRate = 44100;
    constexpr int kBufferFrames = 512;
    // On the clock, at most this many frames are mixed into the scratch buffer at once, and only
    // the last of them with their samples: a long gap between two calls moves the voices on
    // without reading their samples.
    constexpr int kClockBlock = 1024;
    // On the clock, mixing waits until about a millisecond has passed, so that the many primitive
    // calls of one frame do not each walk every voice.
    constexpr int64_t kClockGranule = 44;

    // The output whose device is open, and the one a fork in progress closed, for the fork
    // handlers; the loop's thread only.
    Output* g_openOutput = nullptr;
    Output* g_closedForFork = nullptr;

} // namespace

Output& Output::instance()
{
    static Output output;
    return output;
}

Output::Output()
    : m_scratch(size_t(2 * kClockBlock))
{
}

Output::~Output()
{
    if (g_closedForFork == this)
        g_closedForFork = nullptr;
    closeDevice();
}

void Output::beforeFork()
{
    Output* o = g_openOutput;
    if (!o || o->m_mode != Mode::Device)
        return;
    o->closeDevice();
    o->startClock();
    g_closedForFork = o;
}

void Output::afterForkInParent()
{
    Output* o = std::exchange(g_closedForFork, nullptr);
    if (!o)
        return;
    o->m_mode = Mode::Closed;
    o->open();
    if (o->m_mode == Mode::Device && o->m_mixer.live() > 0) {
        SDL_PauseAudioDevice(o->m_device, 0);
        o->m_paused = false;
    }
}

void Output::afterForkInChild()
{
    if (Output* o = std::exchange(g_closedForFork, nullptr))
        o->m_reopen = true;
}

void Output::closeDevice()
{
    if (g_openOutput == this)
        g_openOutput = nullptr;
    // SDL_CloseAudioDevice waits for a running callback to end; after it nothing mixes.
    const bool sdlAudio = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (m_device != 0 && sdlAudio)
        SDL_CloseAudioDevice(m_device);
    m_device = 0;
    if (m_holdsSubsystem && sdlAudio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_holdsSubsystem = false;
}

void Output::callback(void* self, uint8_t* stream, int length)
{
    auto* output = static_cast<Output*>(self);
    auto* frames = reinterpret_cast<float*>(stream);
    const int count = length / int(2 * sizeof(float));
    output->m_mixer.mix(frames, count);
    if (output->m_tap)
        output->m_tap(frames, count, output->m_tapUser);
}

void Output::open()
{
    m_reopen = false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "velum: audio: no audio output (%s); sounds play silently\n", SDL_GetError());
        startClock();
        return;
    }
    m_holdsSubsystem = true;
    SDL_AudioSpec want {};
    want.freq = kRequestedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = &Output::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (m_device == 0 || have.freq <= 0) {
        std::fprintf(stderr, "velum: audio: cannot open an audio device (%s); sounds play silently\n", SDL_GetError());
        closeDevice();
        startClock();
        return;
    }
    m_mixer.setRate(have.freq);
    m_bufferFrames = have.samples;
    m_mode = Mode::Device;
    m_paused = true;
    static const bool forkHandlers = [] {
        pthread_atfork(&Output::beforeFork, &Output::afterForkInParent, &Output::afterForkInChild);
        return true;
    }();
    (void)forkHandlers;
    g_openOutput = this;
}

void Output::startClock()
{
    m_mode = Mode::Clock;
    m_bufferFrames = 0;
    m_clockStart = std::chrono::steady_clock::now();
    m_clockFrames = 0;
}

bool Output::start(std::shared_ptr<Voice> voice)
{
    pump();
    if (m_mode == Mode::Clock && m_reopen && m_mixer.live() == 0)
        m_mode = Mode::Closed;
    if (m_mode == Mode::Closed)
        open();
    // An idle clock restarts from now rather than mixing the idle time.
    if (m_mode == Mode::Clock && m_mixer.live() == 0)
        startClock();
    if (!m_mixer.add(std::move(voice)))
        return false;
    if (m_mode == Mode::Device && m_paused) {
        SDL_PauseAudioDevice(m_device, 0);
        m_paused = false;
    }
    return true;
}

void Output::pump(bool now)
{
    if (m_mode == Mode::Device) {
        // A device that went away stops calling back; its voices go on on the clock.
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 || SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED) {
            std::fprintf(stderr, "velum: audio: the audio device was lost; sounds play silently\n");
            closeDevice();
            startClock();
            m_reopen = true;
        }
    }
    if (m_mode == Mode::Clock && m_mixer.live() > 0) {
        const auto elapsed = std::chrono::steady_clock::now() - m_clockStart;
        const int64_t due = int64_t(std::chrono::duration<double>(elapsed).count() * double(m_mixer.rate()));
        int64_t frames = due - m_clockFrames;
        if (frames >= kClockGranule || now) {
            m_clockFrames = std::max(due, m_clockFrames);
            while (frames > kClockBlock) {
                const int64_t skip = std::min<int64_t>(frames - kClockBlock, int64_t(1) << 20);
                m_mixer.mix(nullptr, int(skip));
                frames -= skip;
            }
            m_mixer.mix(m_scratch.data(), int(std::max<int64_t>(frames, 0)));
        }
    }
    m_mixer.collect();
    if (m_mode == Mode::Device && !m_paused && m_mixer.live() == 0) {
        SDL_PauseAudioDevice(m_device, 1);
        m_paused = true;
    }
}

} // namespace velum::platform::audio
