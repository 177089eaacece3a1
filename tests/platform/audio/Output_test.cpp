// The output on SDL's disk audio driver, which writes what the device would play into a file:
// decoded files come out at their pitch and amplitude, scaled by volume and pan, as long as their
// loops and start offsets say; generated samples come out unchanged; completion is never reported
// before the whole sound went to the device. Without a device the same voices run on the clock.
#include "module/audio/Output.h"
#include "tests/platform/audio/SoundFiles.h"

#include <SDL.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace velum::platform::audio;
using namespace velum::test::audio;
using Clock = std::chrono::steady_clock;

// Only a hang breaks this bound.
constexpr auto kHangBound = std::chrono::seconds(60);

class OutputOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own temporary directory for its sound files and capture.
        ASSERT_FALSE(dir.path().empty());
        capture = (dir / "out.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        // 2 ms per 512-frame buffer: several times faster than real time, so the tests are quick,
        // while the file grows slowly enough between the end of a sound and the device's closing.
        setenv("SDL_DISKAUDIODELAY", "2", 1);
    }

    // Plays `voice` on a fresh output until it finishes (and `extra` after it), closes the device
    // and returns everything the device was given. `mixedAtEnd` gets the frames mixed by the time
    // the voice was seen finished.
    std::vector<float> play(const std::shared_ptr<Voice>& voice, int64_t* mixedAtEnd = nullptr)
    {
        // The tap adds each call's frame count; the counter is atomic so it can be read here while
        // it is added to elsewhere.
        std::atomic<int64_t> mixed {0};
        {
            // The output lives in this block so its destructor closes the device before the
            // capture file is read.
            Output output;
            output.setTap(
                [](const float*, int count, void* user) { *static_cast<std::atomic<int64_t>*>(user) += count; },
                &mixed);
            EXPECT_TRUE(output.start(voice));
            EXPECT_EQ(output.mode(), Output::Mode::Device);
            EXPECT_EQ(output.rate(), 44100);
            auto begun = Clock::now();
            // pump runs about once a millisecond until the voice finishes or the hang bound
            // passes.
            while (!voice->finished() && Clock::now() - begun < kHangBound) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                output.pump();
            }
            EXPECT_TRUE(voice->finished()) << "the voice never finished";
            // Taken at the moment the voice was seen finished, before the device closes.
            if (mixedAtEnd)
                *mixedAtEnd = mixed.load();
        }
        auto bytes = readBytes(capture);
        std::vector<float> frames(bytes.size() / sizeof(float));
        // The capture holds raw floats; memcpy copies the bytes into them, and a trailing partial
        // float is dropped by the division above.
        std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
        return frames;
    }

    // Writes a sine of the given length and format to a file, then decodes it back, failing the
    // test on a write or decode error.
    std::shared_ptr<const Sound> load(const std::string& name, int format, int rate, int channels, double seconds,
        double hz = 440, double amplitude = 0.5)
    {
        auto path = dir / name;
        EXPECT_TRUE(writeSound(path, format, rate, channels, sine(int(rate * seconds), channels, rate, hz, amplitude)));
        auto sound = Sound::fromFile(path.string());
        EXPECT_TRUE(sound->ok()) << sound->error();
        return sound;
    }

    TempDir dir;
    std::string capture;
};

// First to last non-zero frame of either side.
std::pair<size_t, size_t> soundingSpan(const std::vector<float>& stereo)
{
    // first stays SIZE_MAX when every sample is zero, which callers check as nothing having come
    // out.
    size_t first = SIZE_MAX, last = 0;
    for (size_t i = 0; i < stereo.size(); ++i)
        if (stereo[i] != 0) {
            // In interleaved stereo sample i belongs to frame i / 2.
            first = std::min(first, i / 2);
            last = i / 2;
        }
    return {first, last};
}

TEST_F(OutputOnDisk, FilesPlayAtTheirPitchAmplitudeAndLengthScaledByVolumeAndPan)
{
    struct Case {
        const char* name;
        int format, rate, channels;
        double startMs;
        int plays;
        double volume, pan;
        double seconds; // of sound expected at the output
        float left, right; // expected peaks
    };
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Each file holds 0.5 s: two plays give 1 s, a 250 ms start leaves 0.25 s, and the 22050 Hz
    // file must be resampled to the device's 44100 Hz.
    const Case cases[] = {
        {"plain", wav, 44100, 1, 0, 1, 1, 0, 0.5, 0.5f, 0.5f},
        {"volume 0.5", wav, 44100, 1, 0, 1, 0.5, 0, 0.5, 0.25f, 0.25f},
        {"pan -1", wav, 44100, 1, 0, 1, 1, -1, 0.5, 0.5f, 0},
        {"pan +1, stereo FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0, 1, 1, 1, 0.5, 0, 0.5f},
        {"two loops", wav, 44100, 1, 0, 2, 1, 0, 1.0, 0.5f, 0.5f},
        {"from 250 ms", wav, 44100, 1, 250, 1, 1, 0, 0.25, 0.5f, 0.5f},
        {"22050 Hz file", wav, 22050, 1, 0, 1, 1, 0, 0.5, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file name with its own format and rate.
        auto sound = load("s.wav", c.format, c.rate, c.channels, 0.5);
        auto voice = std::make_shared<FileVoice>(sound, c.startMs, c.plays, gainsFor(c.volume, c.pan));
        auto out = play(voice);
        auto [first, last] = soundingSpan(out);
        ASSERT_NE(first, SIZE_MAX) << "nothing came out";
        // heard runs from the first to the last sounding frame, both included, cutting the silence
        // the device played around the sound.
        std::vector<float> heard(out.begin() + long(2 * first), out.begin() + long(2 * last + 2));
        // A 3-frame tolerance on the expected count, for example 0.25 s at 44100 Hz is 11025
        // frames.
        EXPECT_NEAR(double(last - first + 1), c.seconds * 44100, 3) << "frames of sound";
        auto left = side(heard, 0), right = side(heard, 1);
        EXPECT_NEAR(peak(left), c.left, 0.01);
        EXPECT_NEAR(peak(right), c.right, 0.01);
        if (c.right == 0) {
            EXPECT_EQ(peak(right), 0) << "the right side is silent";
        }
        // Pitch is counted on a side that sounds; with pan +1 the left is silent.
        const auto& louder = c.left > 0 ? left : right;
        // 0.5 s at 440 Hz gives 220 rising crossings, 1 s gives 440.
        EXPECT_NEAR(risingCrossings(louder), 440 * c.seconds, 1) << "440 Hz";
    }
}

TEST_F(OutputOnDisk, GeneratedSamplesArriveUnchanged)
{
    std::vector<float> data(2 * 3 * kDynamicBlockFrames);
    unsigned seed = 5;
    for (float& s : data) {
        seed = seed * 1664525u + 1013904223u;
        // The same generator as the mixer tests' noise, so no sample is silent and the data can be
        // found in the capture.
        s = float(int(seed >> 8) - (1 << 23)) / float(1 << 24);
    }
    ASSERT_NE(data[0], 0) << "the data is found by its first sample";
    auto voice = std::make_shared<StreamVoice>(Gains {});
    for (int b = 0; b < 3; ++b)
        voice->addData(data.data() + 2 * b * kDynamicBlockFrames, kDynamicBlockFrames);
    // Stopped once all of it has been played.
    std::thread stopper([&] {
        auto begun = Clock::now();
        // The stopper polls until the playhead reaches three blocks' worth of milliseconds, or the
        // hang bound passes.
        while (
            voice->positionMs() < 3.0 * kDynamicBlockFrames * 1000 / kDynamicRate && Clock::now() - begun < kHangBound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        voice->stop();
    });
    auto out = play(voice);
    stopper.join();
    auto [first, last] = soundingSpan(out);
    ASSERT_NE(first, SIZE_MAX) << "nothing came out";
    ASSERT_GE(out.size(), 2 * first + data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + long(2 * first))) << "every sample bit for bit";
    // No non-zero frame follows the data: the starved voice plays silence until it is stopped.
    EXPECT_EQ(last - first + 1, size_t(3 * kDynamicBlockFrames)) << "then silence";
}

TEST_F(OutputOnDisk, CompletionIsNeverReportedBeforeTheWholeSoundWentToTheDevice)
{
    auto sound = load("c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.3);
    for (int plays : {1, 3}) {
        int64_t mixed = 0;
        auto voice = std::make_shared<FileVoice>(sound, 0, plays, Gains {});
        play(voice, &mixed);
        // By the time finished was seen, every frame of every play must have gone to the device:
        // 0.3 s at 44100 Hz is 13230 frames per play, 39690 for three.
        EXPECT_GE(mixed, sound->frames() * plays);
    }
}

TEST_F(OutputOnDisk, VoicesGoOnOnTheClockWhenSDLAudioIsShutDownUnderThem)
{
    auto sound = load("l.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0.3);
    Output output;
    auto voice = std::make_shared<FileVoice>(sound, 0, 1, Gains {});
    ASSERT_TRUE(output.start(voice));
    ASSERT_EQ(output.mode(), Output::Mode::Device);
    // What the main loop's SDL_Quit does to the audio subsystem.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // One pump after the shutdown is enough for the output to notice it and move to the clock.
    output.pump();
    EXPECT_EQ(output.mode(), Output::Mode::Clock);
    auto begun = Clock::now();
    while (!voice->finished() && Clock::now() - begun < kHangBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        output.pump();
    }
    EXPECT_TRUE(voice->finished());
}

TEST_F(OutputOnDisk, AForkedChildQuitsSDLWhileTheParentGoesOnPlaying)
{
    auto sound = load("f.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0.3);
    Output output;
    auto voice = std::make_shared<FileVoice>(sound, 0, 1, Gains {});
    ASSERT_TRUE(output.start(voice));
    ASSERT_EQ(output.mode(), Output::Mode::Device);
    // The child gets a copy of the output and of SDL's state; it exits with 0 only if its own copy
    // moved to the clock after SDL_Quit.
    pid_t child = fork();
    if (child == 0) {
        // What a child running its own main loop does at its end.
        SDL_Init(SDL_INIT_TIMER);
        SDL_Quit();
        // _exit skips atexit handlers and static destructors, so the child does not tear down the
        // test framework or other inherited state.
        _exit(output.mode() == Output::Mode::Clock ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(output.mode(), Output::Mode::Device) << "the parent has its device again";
    int status = -1;
    auto begun = Clock::now();
    // waitpid with WNOHANG returns 0 while the child runs, so the parent polls without blocking.
    while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() - begun < kHangBound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Clock::now() - begun >= kHangBound) {
        // On a hang the child is killed and reaped so no zombie is left.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the child hung in SDL_Quit";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The same begun is used, so the wait for the voice shares the hang bound with the wait for
    // the child.
    while (!voice->finished() && Clock::now() - begun < kHangBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        output.pump();
    }
    EXPECT_TRUE(voice->finished());
}

TEST(OutputWithoutDevice, VoicesRunOnTheClockReportPositionsAndEndNeverEarly)
{
    // A driver name SDL does not know makes opening the device fail, so the output must run on the
    // clock.
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    Output output;
    // 44100 / 5 = 8820 frames, which is 200 ms.
    auto sound = Sound::fromSamples(44100, 1, sine(44100 / 5, 1, 44100, 440, 0.5));
    auto voice = std::make_shared<FileVoice>(sound, 0, 1, Gains {});
    auto other = std::make_shared<FileVoice>(sound, 0, 1, Gains {});
    // begun is taken before start, so the elapsed time below covers the whole playback.
    auto begun = Clock::now();
    ASSERT_TRUE(output.start(voice));
    ASSERT_TRUE(output.start(other));
    EXPECT_EQ(output.mode(), Output::Mode::Clock);
    double last = 0;
    bool sawPeak = false;
    while (!voice->finished() && Clock::now() - begun < kHangBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        output.pump();
        EXPECT_GE(voice->positionMs(), last) << "the playhead never goes back";
        last = voice->positionMs();
        sawPeak = sawPeak || voice->leftPeak() > 0;
        // Past 100 ms the second voice is stopped, and the pump(true) that follows must make it
        // finished at once.
        if (last > 100 && !other->finished()) {
            other->stop();
            output.pump(true);
            EXPECT_TRUE(other->finished()) << "a stop is seen at once on the clock";
        }
    }
    ASSERT_TRUE(voice->finished());
    // On the clock a voice must not finish before its 200 ms of real time have passed.
    EXPECT_GE(Clock::now() - begun, std::chrono::milliseconds(200)) << "finished before its 200 ms had passed";
    EXPECT_DOUBLE_EQ(voice->positionMs(), 200);
    EXPECT_TRUE(sawPeak) << "the clock mixes, so peaks are reported";
    // The driver setting is removed so it does not carry over into later tests in the process.
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
