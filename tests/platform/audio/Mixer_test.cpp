// The mixer on its own, mixed offline buffer by buffer: volume and pan, mono to both sides,
// resampling, loops and start offsets, positions, peaks, stop and completion, clipping, one sound
// on many voices, generated voices with their requests and underruns, and the hand-over between
// the loop's thread and a mixing thread.
#include "module/audio/Mixer.h"
#include "tests/platform/audio/SoundFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace velum::platform::audio;
using namespace velum::test::audio;

// Mixes `frames` frames in buffers of `buffer` frames and returns them.
std::vector<float> run(Mixer& mixer, int frames, int buffer = 512)
{
    std::vector<float> out;
    // The block holds two floats per frame because the mixer always writes interleaved stereo,
    // whatever the sound's channel count, and out keeps that layout.
    std::vector<float> block(size_t(2 * buffer));
    for (int done = 0; done < frames; done += buffer) {
        // The last buffer may be short: 1000 frames in buffers of 300 mix 300, 300, 300 and then
        // 100.
        int n = std::min(buffer, frames - done);
        mixer.mix(block.data(), n);
        // Only the first 2 * n floats were written in a short buffer, so the rest of block is left
        // out of the result.
        out.insert(out.end(), block.begin(), block.begin() + 2 * n);
    }
    // Each run ends with collect, so checks that follow a run, such as live() or a use count, see
    // the mixer after it has collected what it let go of.
    mixer.collect();
    return out;
}

// A constant-level sound: every sample `level`.
std::shared_ptr<const Sound> constant(int frames, int channels, float level, int rate = 44100)
{
    // Builds frames * channels interleaved samples; at rate 1000 one frame is one millisecond,
    // which lets the loop and position tests equate frames with milliseconds.
    return Sound::fromSamples(rate, channels, std::vector<float>(size_t(frames * channels), level));
}

TEST(Gains, VolumeAndPanAreALinearBalanceClampedToTheirRanges)
{
    // Going by the table, left is volume times min(1, 1 - pan) and right is volume times min(1, 1
    // + pan): volume 0.8 at pan -0.25 gives 0.8 and 0.8 * 0.75 = 0.6.
    struct Case {
        double volume, pan;
        float left, right;
    };
    // The last five rows fix the clamping: NAN falls back to volume 1 and pan 0, volume is held to
    // 0..16 and pan to -1..1, even for infinities and 1e300.
    const Case cases[] = {
        {1, 0, 1, 1},
        {1, -1, 1, 0},
        {1, 1, 0, 1},
        {0.5, 0.5, 0.25f, 0.5f},
        {0.8, -0.25, 0.8f, 0.6f},
        {NAN, NAN, 1, 1},
        {-3, 0, 0, 0},
        {1e300, 0, 16, 16},
        {1, -1e300, 1, 0},
        {2, INFINITY, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", pan " << c.pan);
        Gains g = gainsFor(c.volume, c.pan);
        // EXPECT_FLOAT_EQ allows a few units in the last place, so a product such as 0.8 * 0.75
        // need not round to exactly 0.6f.
        EXPECT_FLOAT_EQ(g.left, c.left);
        EXPECT_FLOAT_EQ(g.right, c.right);
    }
}

TEST(Mixer, VolumeAndPanScaleEachSideAndMonoGoesToBoth)
{
    struct Case {
        int channels;
        double volume, pan;
        float left, right; // expected output for samples 0.5 (left) / 0.5 or 0.25 (right)
    };
    // A mono sample of 0.5 reaches both sides before the gains; a stereo frame keeps 0.5 left and
    // 0.25 right, so volume 2 at pan 0.5 gives left 2 * 0.5 * 0.5 = 0.5 and right 2 * 0.25 = 0.5.
    const Case cases[] = {
        {1, 1, 0, 0.5f, 0.5f},
        {1, 0.5, 0, 0.25f, 0.25f},
        {1, 1, -1, 0.5f, 0},
        {1, 1, 1, 0, 0.5f},
        {2, 1, 0, 0.5f, 0.25f},
        {2, 2, 0.5, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channel(s), volume " << c.volume << ", pan " << c.pan);
        std::vector<float> samples;
        // 1000 frames outlast the 512 that are mixed, so the voice is still playing when its peaks
        // are read.
        for (int f = 0; f < 1000; ++f) {
            samples.push_back(0.5f);
            if (c.channels == 2)
                samples.push_back(0.25f);
        }
        Mixer mixer(44100);
        auto voice = std::make_shared<FileVoice>(
            Sound::fromSamples(44100, c.channels, samples), 0, 1, gainsFor(c.volume, c.pan));
        ASSERT_TRUE(mixer.add(voice));
        auto out = run(mixer, 512, 512);
        EXPECT_FLOAT_EQ(out[0], c.left);
        EXPECT_FLOAT_EQ(out[1], c.right);
        // The peaks must equal the output samples, so they are taken after volume and pan, not
        // from the raw samples.
        EXPECT_FLOAT_EQ(voice->leftPeak(), c.left);
        EXPECT_FLOAT_EQ(voice->rightPeak(), c.right);
    }
}

TEST(Mixer, LoopsAndStartOffsetsSetHowManyFramesPlay)
{
    struct Case {
        double startMs;
        int plays;
        int frames; // expected non-silent frames of a 1000-frame sound at 1000 Hz
    };
    // The sound lasts 1000 ms; plays of zero or less count as one, a 250 ms start skips 250 frames
    // of every play (two plays give 2 * 750), a NAN or negative start counts as zero, and a start
    // at or past the end plays nothing.
    const Case cases[] = {
        {0, 1, 1000},
        {0, 0, 1000},
        {0, -7, 1000},
        {0, 2, 2000},
        {0, 3, 3000},
        {250, 1, 750},
        {250, 2, 1500},
        {NAN, 1, 1000},
        {-40, 1, 1000},
        {1000, 1, 0},
        {1e300, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.startMs << " ms, " << c.plays << " plays");
        // The output rate equals the sound's rate, so no resampling happens and the frame counts
        // are exact.
        Mixer mixer(1000);
        auto voice = std::make_shared<FileVoice>(constant(1000, 1, 0.5f, 1000), c.startMs, c.plays, Gains {});
        ASSERT_TRUE(mixer.add(voice));
        // 4000 frames in buffers of 300 cover the longest case of 3000 frames, with the sound
        // ending in the middle of a buffer.
        auto out = run(mixer, 4000, 300);
        int sounding = 0;
        for (float x : side(out, 0))
            sounding += x != 0;
        // Every sample is 0.5 at unity gain, so each non-zero left sample is one played frame.
        EXPECT_EQ(sounding, c.frames);
        EXPECT_TRUE(voice->finished());
        EXPECT_EQ(mixer.live(), 0u);
        EXPECT_EQ(voice->leftPeak(), 0) << "a finished voice has no peak";
        // Even when nothing played because the start lay past the end, the playhead is expected at
        // 1000 ms, the sound's length.
        EXPECT_DOUBLE_EQ(voice->positionMs(), 1000) << "the playhead rests at the end";
    }
}

TEST(Mixer, PositionIsThePlayheadWithinTheCurrentPlay)
{
    Mixer mixer(1000);
    // Two plays from 100 ms hold 900 + 900 = 1800 frames, so after the 1600 mixed below the voice
    // is still playing.
    auto voice = std::make_shared<FileVoice>(constant(1000, 2, 0.1f, 1000), 100, 2, Gains {});
    ASSERT_TRUE(mixer.add(voice));
    // Right after add, before any mix, the position already shows the start offset.
    EXPECT_DOUBLE_EQ(voice->positionMs(), 100);
    std::vector<float> block(2 * 1000);
    std::vector<double> seen;
    for (int i = 0; i < 4; ++i) {
        mixer.mix(block.data(), 400);
        seen.push_back(voice->positionMs());
    }
    // 100 + 400 = 500, 900; then 100 frames to the end and the second play from 100: 100 + 300 = 400, 800.
    EXPECT_EQ(seen, (std::vector<double> {500, 900, 400, 800}));
    EXPECT_FALSE(voice->finished());
}

TEST(Mixer, ResamplesToTheOutputRateKeepingPitchAndLength)
{
    struct Case {
        int fileRate, outRate;
    };
    const Case cases[] = {{22050, 44100}, {44100, 48000}, {48000, 44100}, {8000, 44100}, {96000, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileRate << " Hz played at " << c.outRate << " Hz");
        auto sound = Sound::fromSamples(c.fileRate, 1, sine(c.fileRate, 1, c.fileRate, 440, 0.5));
        Mixer mixer(c.outRate);
        ASSERT_TRUE(mixer.add(std::make_shared<FileVoice>(sound, 0, 1, Gains {})));
        // Two seconds are mixed for one second of sound, so the trailing silence makes the last
        // non-zero frame mark the sound's length.
        auto left = side(run(mixer, c.outRate * 2), 0);
        int last = 0;
        for (int i = 0; i < int(left.size()); ++i)
            if (left[size_t(i)] != 0)
                last = i;
        // last is an index, so exactly outRate frames end at outRate - 1; the tolerance of 2
        // allows a frame or two either way.
        EXPECT_NEAR(last, c.outRate, 2) << "one second of sound lasts one second";
        // Rising zero crossings over one second count the cycles, so 440 means the pitch survived
        // the rate change.
        EXPECT_NEAR(risingCrossings(left), 440, 1);
        EXPECT_NEAR(peak(left), 0.5, 0.01);
    }
}

TEST(Mixer, OneSoundPlaysOnManyVoicesWithoutACopyAndOutlivesItsOwner)
{
    // The quiet level keeps 256 voices well under full scale: 256 * 0.001 = 0.256, the sum checked
    // below.
    auto sound = constant(2000, 1, 0.001f);
    std::weak_ptr<const Sound> watch = sound;
    Mixer mixer(44100);
    std::vector<std::shared_ptr<FileVoice>> voices;
    for (int i = 0; i < 256; ++i) {
        voices.push_back(std::make_shared<FileVoice>(sound, 0, 1, Gains {}));
        ASSERT_TRUE(mixer.add(voices.back()));
    }
    // Dropping the test's own pointer leaves the voices as the only owners of the samples.
    sound.reset();
    EXPECT_FALSE(watch.expired()) << "the playing voices keep the samples alive";
    EXPECT_EQ(watch.use_count(), 256) << "each voice shares the samples, none copies them";
    auto out = run(mixer, 512);
    EXPECT_NEAR(out[0], 0.256, 1e-5);
    EXPECT_NEAR(out[1], 0.256, 1e-5);
    // 512 frames are already mixed, so 2000 more run past the end of the 2000-frame sound.
    run(mixer, 2000);
    for (auto& v : voices)
        EXPECT_TRUE(v->finished());
    voices.clear();
    EXPECT_TRUE(watch.expired()) << "the samples go with the last voice";
}

TEST(Mixer, TheSumIsClippedToFullScale)
{
    Mixer mixer(44100);
    // Each side sums 0.7 + 0.7 - 0.2 - 0.9 * 3 = -1.5, which must be clipped to -1.
    for (float level : {0.7f, 0.7f, -0.2f})
        ASSERT_TRUE(mixer.add(std::make_shared<FileVoice>(constant(100, 1, level), 0, 1, Gains {})));
    ASSERT_TRUE(mixer.add(std::make_shared<FileVoice>(constant(100, 1, -0.9f), 0, 1, gainsFor(3, 0))));
    auto out = run(mixer, 100);
    EXPECT_EQ(out[0], -1.0f);
    Mixer loud(44100);
    // 0.9 at volume 16 gives 14.4 on each side, clipped to 1.
    ASSERT_TRUE(loud.add(std::make_shared<FileVoice>(constant(100, 2, 0.9f), 0, 1, gainsFor(16, 0))));
    EXPECT_EQ(run(loud, 100)[0], 1.0f);
}

TEST(Mixer, AStoppedVoiceFallsSilentAndFinishesAtTheNextMix)
{
    Mixer mixer(44100);
    auto voice = std::make_shared<FileVoice>(constant(44100, 1, 0.5f), 0, 1, Gains {});
    ASSERT_TRUE(mixer.add(voice));
    // One buffer is mixed first so the playhead has left zero before the stop.
    run(mixer, 512);
    const double where = voice->positionMs();
    voice->stop();
    // A second stop must change nothing.
    voice->stop();
    EXPECT_FALSE(voice->finished()) << "finished only once the mixer has let it go";
    auto out = run(mixer, 512);
    EXPECT_EQ(peak(out), 0);
    EXPECT_TRUE(voice->finished());
    EXPECT_EQ(voice->positionMs(), where) << "the playhead stays where it stopped";
    EXPECT_EQ(mixer.live(), 0u);
}

TEST(Mixer, RefusesMoreVoicesThanItsLimit)
{
    Mixer mixer(44100);
    auto sound = constant(10, 1, 0.1f);
    for (int i = 0; i < kMaxVoices; ++i)
        ASSERT_TRUE(mixer.add(std::make_shared<FileVoice>(sound, 0, 1, Gains {})));
    EXPECT_FALSE(mixer.add(std::make_shared<FileVoice>(sound, 0, 1, Gains {})));
    // The 10-frame sounds all end within one 512-frame buffer, and run's collect frees their
    // places.
    run(mixer, 512);
    EXPECT_TRUE(mixer.add(std::make_shared<FileVoice>(sound, 0, 1, Gains {}))) << "room again once they ended";
}

// Interleaved stereo noise from a linear congruential generator; each seed gives different data,
// so blocks from separate calls can be told apart in the output.
std::vector<float> noise(int frames, unsigned seed)
{
    std::vector<float> s(size_t(2 * frames));
    for (size_t i = 0; i < s.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = float(int(seed >> 8) - (1 << 23)) / float(1 << 24); // within (-0.5, 0.5), never 0 twice
    }
    return s;
}

TEST(StreamVoice, GeneratedSamplesComeOutUnchangedAtTheirOwnRate)
{
    // The output rate is the generated voice's own rate, so no resampling happens and the output
    // can match the input exactly.
    Mixer mixer(kDynamicRate);
    auto voice = std::make_shared<StreamVoice>(Gains {});
    auto data = noise(5000, 1);
    voice->addData(data.data(), 3000);
    // The data arrives in two pieces of 3000 and 2000 frames and must play across that seam and
    // across the 700-frame buffer boundaries without a gap.
    voice->addData(data.data() + 2 * 3000, 2000);
    ASSERT_TRUE(mixer.add(voice));
    auto out = run(mixer, 5000, 700);
    EXPECT_EQ(out, data) << "every sample bit for bit";
    EXPECT_EQ(voice->underruns(), 0);
    // 5000 frames converted to milliseconds at kDynamicRate.
    EXPECT_DOUBLE_EQ(voice->positionMs(), 5000 * 1000.0 / kDynamicRate);
    EXPECT_FALSE(voice->finished()) << "a generated voice ends only when stopped";
}

TEST(StreamVoice, AsksForDataWhileLessThanABlockIsQueued)
{
    Mixer mixer(kDynamicRate);
    auto voice = std::make_shared<StreamVoice>(Gains {});
    ASSERT_TRUE(mixer.add(voice));
    EXPECT_TRUE(voice->needsData());
    // dataPosition counts the frames ever added, not those played: after the second add below it
    // is 2 * kDynamicBlockFrames although one frame has played.
    EXPECT_EQ(voice->dataPosition(), 0);
    auto data = noise(kDynamicBlockFrames, 2);
    voice->addData(data.data(), kDynamicBlockFrames);
    EXPECT_FALSE(voice->needsData());
    EXPECT_EQ(voice->dataPosition(), kDynamicBlockFrames);
    run(mixer, 1);
    EXPECT_TRUE(voice->needsData()) << "one frame played leaves less than a block";
    voice->addData(data.data(), kDynamicBlockFrames);
    EXPECT_EQ(voice->dataPosition(), 2 * kDynamicBlockFrames);
    voice->stop();
    EXPECT_FALSE(voice->needsData()) << "a stopped voice asks for nothing";
    run(mixer, 1);
    EXPECT_TRUE(voice->finished());
}

TEST(StreamVoice, AnUnderrunPlaysSilenceIsCountedOnceAndPlaybackCarriesOn)
{
    Mixer mixer(kDynamicRate);
    auto voice = std::make_shared<StreamVoice>(Gains {});
    ASSERT_TRUE(mixer.add(voice));
    // 2048 frames mix before any data is added.
    run(mixer, 2048);
    EXPECT_EQ(voice->underruns(), 0) << "waiting for the first samples is no underrun";
    auto data = noise(1000, 3);
    voice->addData(data.data(), 1000);
    // With 1000 frames queued, a 1500-frame buffer holds the 1000 frames (2000 floats) and then
    // 500 silent frames, and that gap counts one underrun.
    auto out = run(mixer, 1500, 1500);
    EXPECT_EQ(voice->underruns(), 1);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 2000), data);
    EXPECT_EQ(peak(std::vector<float>(out.begin() + 2000, out.end())), 0) << "silence after the data";
    run(mixer, 4096);
    EXPECT_EQ(voice->underruns(), 1) << "one starvation, however long, is one underrun";
    voice->addData(data.data(), 1000);
    out = run(mixer, 1000);
    EXPECT_EQ(out, data) << "playback carries on with the next samples";
    // Once the second 1000 frames are used up, running dry again counts a second underrun.
    run(mixer, 10);
    EXPECT_EQ(voice->underruns(), 2);
    EXPECT_FALSE(voice->finished());
}

TEST(StreamVoice, ResampledToAnotherOutputRateKeepsPitchAndNonFiniteSamplesAreSilenced)
{
    Mixer mixer(48000);
    auto voice = std::make_shared<StreamVoice>(gainsFor(1, -1));
    auto data = sine(kDynamicRate, 2, kDynamicRate, 440, 0.5);
    // Samples 10 and 11 are the left and right of frame 5; the loop at the end checks that no
    // non-finite value reaches the output.
    data[10] = NAN;
    data[11] = INFINITY;
    // One second of data at kDynamicRate, played out at 48000 Hz.
    voice->addData(data.data(), kDynamicRate);
    ASSERT_TRUE(mixer.add(voice));
    auto out = run(mixer, 48000);
    auto left = side(out, 0);
    EXPECT_NEAR(risingCrossings(left), 440, 1);
    EXPECT_NEAR(peak(left), 0.5, 0.01);
    EXPECT_EQ(peak(side(out, 1)), 0) << "pan -1 silences the right side";
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(StreamVoice, ManyBlocksBeyondTheRingWaitTheirTurn)
{
    Mixer mixer(kDynamicRate);
    auto voice = std::make_shared<StreamVoice>(Gains {});
    ASSERT_TRUE(mixer.add(voice));
    std::vector<float> all;
    // 2000 frames are queued as 200 blocks of 10 before any mixing.
    for (int i = 0; i < 200; ++i) {
        auto block = noise(10, unsigned(i + 10));
        voice->addData(block.data(), 10);
        all.insert(all.end(), block.begin(), block.end());
    }
    std::vector<float> out;
    for (int i = 0; i < 20; ++i) {
        auto part = run(mixer, 100);
        out.insert(out.end(), part.begin(), part.end());
        // recycle is called between mixes on the test's thread; all 2000 frames must still come
        // out complete and in order.
        voice->recycle();
    }
    EXPECT_EQ(out, all);
}

// The loop's thread starts, feeds, stops and collects voices while another thread mixes, as SDL's
// audio thread does; the sanitizer build catches any voice used after it was freed.
TEST(Mixer, VoicesHandedToAMixingThreadAreFreedOnlyAfterItLetsGo)
{
    Mixer mixer(44100);
    std::atomic<bool> done {false};
    // The mixing thread calls mix with no pause so it overlaps the test thread's add, stop and
    // collect as often as possible.
    std::thread audio([&] {
        std::vector<float> block(2 * 256);
        while (!done.load())
            mixer.mix(block.data(), 256);
    });
    auto sound = constant(300, 2, 0.01f);
    auto data = noise(256, 9);
    std::vector<std::shared_ptr<Voice>> mine;
    std::vector<std::weak_ptr<Voice>> streams;
    for (int round = 0; round < 3000; ++round) {
        // Two places are kept free below kMaxVoices so both adds of a round succeed.
        if (mixer.live() < size_t(kMaxVoices) - 2) {
            // Plays of 1 to 3 vary how long each file voice lives.
            auto file = std::make_shared<FileVoice>(sound, 0, 1 + round % 3, Gains {});
            auto stream = std::make_shared<StreamVoice>(Gains {});
            // Each generated voice gets 256 frames and then plays silence until it is stopped.
            stream->addData(data.data(), 256);
            ASSERT_TRUE(mixer.add(file));
            ASSERT_TRUE(mixer.add(stream));
            mine.push_back(file);
            mine.push_back(stream);
            streams.push_back(stream);
        }
        // Every seventh round stops the oldest held voice and drops the test's reference to it.
        if (round % 7 == 0 && !mine.empty()) {
            mine.front()->stop();
            mine.erase(mine.begin());
        }
        if (mine.size() > 64)
            mine.erase(mine.begin(), mine.begin() + 32);
        // Collecting on this thread while the other one is in the middle of a mix is the hand-over
        // under test.
        mixer.collect();
    }
    // Generated voices play on (silence) until stopped, also when no one holds them but the mixer.
    mine.clear();
    // Only the weak references still reach generated voices, and each must be stopped before it
    // can end.
    for (auto& w : streams)
        if (auto v = w.lock())
            v->stop();
    done = true;
    // The mixing thread is joined first, so the last mixes below run on this thread alone.
    audio.join();
    run(mixer, 1024, 256);
    EXPECT_EQ(mixer.live(), 0u);
    // With every voice collected, a further buffer is silent.
    EXPECT_EQ(peak(run(mixer, 256)), 0);
}

} // namespace
