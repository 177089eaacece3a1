// The process's one audio output: it drives the Mixer from SDL's audio callback, or, when no
// audio device can be opened, on a clock from the loop's thread.
//
// Nothing is opened at start-up: the SDL audio subsystem and the device are opened when the first
// voice starts, so a program that plays no sound opens no device. The device is asked for
// 32-bit float stereo at 44100 Hz; SDL converts the format and channel count for hardware that
// wants another, but the rate the hardware prefers is taken as it is and mixed at. Its buffer is
// 512 frames (11.6 ms at 44100 Hz), so a sound started on the loop's thread reaches the device
// within one buffer, and is heard one or two buffers later.
//
// While no voice is live the device is paused, so that a program whose sounds have ended spends
// nothing on mixing silence. Pausing takes SDL's device lock, which SDL holds while our callback
// runs: the loop's thread may wait for the end of one callback there, the callback never waits
// for the loop's thread.
//
// Without a device (no audio driver, or SDL_AUDIODRIVER naming one that cannot open) the same
// mixer runs on the loop's thread: every call to pump() mixes the time elapsed since the last one
// on the steady clock, into a buffer that is thrown away, so voices still advance, report their
// positions and end on time. A device that goes away while voices play (unplugged, or SDL's audio
// closed by SDL_Quit) hands them over to the clock in the same way.
//
// fork() and an open device do not mix: the child inherits SDL's record of a device whose thread
// it does not have, and its SDL_Quit then waits for that thread for ever. So a fork closes the
// device first (the voices run on the clock meanwhile); the parent opens it again right after,
// and the child starts without one, on the clock, opening its own at its next sound.
#pragma once

#include "module/audio/Mixer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace velum::platform::audio {

class Output {
public:
    enum class Mode { Closed, Device, Clock };

    // The process's output; created on first use, closed when the process ends.
    static Output& instance();

    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // ---- the loop's thread ----
    // Starts a voice, opening the output first when nothing is open yet; false when kMaxVoices
    // voices are already playing.
    [[nodiscard]] bool start(std::shared_ptr<Voice> voice);
    // Brings every voice's state up to date: releases finished voices, pauses an idle device,
    // notices a lost device, and without a device mixes the elapsed time. Cheap when nothing
    // changed. On the clock it mixes only once at least a millisecond has passed, unless `now`
    // (after a stop, which should be seen at once) says otherwise.
    void pump(bool now = false);

    [[nodiscard]] Mode mode() const { return m_mode; }
    // The rate voices are mixed at, and the device's buffer in frames (0 on the clock).
    [[nodiscard]] int rate() const { return m_mixer.rate(); }
    [[nodiscard]] int bufferFrames() const { return m_bufferFrames; }

    // A function handed every mixed buffer on the mixing side (benchmarks measure with it); set
    // it before the first voice starts.
    using Tap = void (*)(const float* frames, int count, void* user);
    void setTap(Tap tap, void* user)
    {
        m_tap = tap;
        m_tapUser = user;
    }

private:
    static void callback(void* self, uint8_t* stream, int length);
    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();
    void open();
    void startClock();
    void closeDevice();

    Mixer m_mixer;
    Mode m_mode = Mode::Closed;
    uint32_t m_device = 0;
    bool m_holdsSubsystem = false; // this output initialised SDL's audio subsystem
    bool m_paused = false;
    bool m_reopen = false; // the device was lost: try a new one when nothing plays
    int m_bufferFrames = 0;
    Tap m_tap = nullptr;
    void* m_tapUser = nullptr;

    std::chrono::steady_clock::time_point m_clockStart;
    int64_t m_clockFrames = 0; // frames mixed since m_clockStart
    std::vector<float> m_scratch;
};

} // namespace velum::platform::audio
