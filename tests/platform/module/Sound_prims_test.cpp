// Sounds and channels through the real module's primitives, on SDL's dummy audio driver (which
// plays in real time into nothing): loading and its errors, lengths, channels that play to their
// end and report it, positions and peaks while they play, volume and pan, stop, generated
// channels asking for data, and many channels at once. What comes out of the device is checked
// in tests/platform/audio on the disk driver.
#include "kiln/Values.h"
#include "tests/platform/module/ModuleFixture.h"
#include "velum/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using kiln::Dynamic;
using velum::utils::ByteArray;
using Clock = std::chrono::steady_clock;

// Only a hang breaks this bound.
constexpr auto kHangBound = std::chrono::seconds(60);

// Tests on this fixture reach the module's primitives through the free helper `call` below, and
// through the `prim` lookup it wraps.
class SoundPrims : public RealModule { };

// Looks up the primitive by name and argument count, then calls it with the arguments passed as
// one list. The count passed here is the one the lookup is given.
Dynamic call(const std::string& name, int count, const std::vector<Dynamic>& args)
{
    return prim(name, count).callList(args);
}

// A mono 16-bit WAV file of `frames` frames of a 441 Hz square wave at half scale.
Dynamic wav(int rate, int frames)
{
    std::vector<uint8_t> b;
    // Appends the low `n` bytes of `v`, lowest first, as WAV headers need; put(16, 2) appends 0x10
    // 0x00.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size covers everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
    // data chunk header (8), which is 36, plus 2 bytes per frame. For 4000 frames that is 8036.
    put(uint32_t(36 + 2 * frames), 4);
    tag("WAVE");
    tag("fmt ");
    // The fmt chunk body is 16 bytes: PCM format 1, one channel, the rate, the bytes per second,
    // the block align, then the bits per sample.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(uint32_t(rate), 4);
    // Bytes per second are 2 per frame for mono 16-bit, so 16000 at 8000 Hz.
    put(uint32_t(2 * rate), 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(uint32_t(2 * frames), 4);
    for (int i = 0; i < frames; ++i)
        put(uint32_t(uint16_t((i * 441 * 2 / rate) % 2 ? -16384 : 16384)), 2);
    return Dynamic(ByteArray::fromBytes(std::move(b)));
}

// Builds a plain object with `volume` and `pan` fields holding whatever values are given, so tests
// can send NaN, infinities or strings.
Dynamic transform(Dynamic volume, Dynamic pan)
{
    auto t = kiln::make<kiln::AnonObject>();
    t->setField("volume", volume);
    t->setField("pan", pan);
    return Dynamic(t);
}

Dynamic floats(const std::vector<float>& samples, size_t extraBytes = 0)
{
    // Every byte starts as 0x7F, and the samples are copied over the front in host byte order. The
    // `extraBytes` trailing bytes therefore stay 0x7F and form no whole sample.
    std::vector<uint8_t> b(samples.size() * 4 + extraBytes, 0x7F);
    std::memcpy(b.data(), samples.data(), samples.size() * 4);
    return Dynamic(ByteArray::fromBytes(std::move(b)));
}

// True once the channel reports it has finished, whether it played to its end or was stopped.
bool isComplete(const Dynamic& channel) { return call("vel_sound_channel_is_complete", 1, {channel}).toBool(); }

// Waits until `done` holds, polling as the stage does; false on a hang.
template <class F> bool waitFor(F done)
{
    // Polls every 2 ms and gives up only after kHangBound (60 s), so a slow machine never fails a
    // wait that is merely late.
    auto begun = Clock::now();
    while (!done()) {
        if (Clock::now() - begun > kHangBound)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(SoundPrims, SoundsLoadFromFilesAndBytesAndTellWhyTheyFailed)
{
    // 4000 frames at 8000 Hz last half a second, so the length is 500 ms.
    Dynamic good = call("vel_sound_load_bytes", 1, {wav(8000, 4000)});
    ASSERT_TRUE(good.isObject());
    EXPECT_TRUE(call("vel_sound_get_error", 1, {good}).isNull());
    EXPECT_DOUBLE_EQ(call("vel_sound_get_length", 1, {good}).toDouble(), 500);

    Dynamic missing = call("vel_sound_load_file", 1, {"/proc/velum-no-such-folder/x.wav"});
    ASSERT_TRUE(missing.isObject()) << "a failed sound is still a handle";
    EXPECT_EQ(call("vel_sound_get_error", 1, {missing}).toString(),
        "cannot open sound file /proc/velum-no-such-folder/x.wav: No such file or directory");
    EXPECT_EQ(call("vel_sound_get_length", 1, {missing}).toDouble(), 0);
    // The creation arguments are the sound, the start in ms, the loop count and the transform.
    EXPECT_TRUE(call("vel_sound_channel_create", 4, {missing, 0, 0, Dynamic()}).isNull())
        << "a failed sound plays on no channel";

    // Five ASCII bytes with no sound header.
    Dynamic text = call("vel_sound_load_bytes", 1, {Dynamic(ByteArray::fromBytes({'h', 'e', 'l', 'l', 'o'}))});
    EXPECT_NE(call("vel_sound_get_error", 1, {text}).toString().find("not a sound file"), std::string::npos);
    // An argument of the wrong type yields no handle at all. A file that fails to load still
    // yields a handle that carries the error.
    EXPECT_TRUE(call("vel_sound_load_bytes", 1, {"not a byte array"}).isNull());
    EXPECT_TRUE(call("vel_sound_load_file", 1, {42}).isNull());
}

TEST_F(SoundPrims, AChannelPlaysToItsEndReportingPositionAndPeaksThenCompletes)
{
    // 22050 / 5 = 4410 frames at 22050 Hz, so the sound lasts 200 ms.
    Dynamic sound = call("vel_sound_load_bytes", 1, {wav(22050, 22050 / 5)});
    const double length = call("vel_sound_get_length", 1, {sound}).toDouble();
    ASSERT_DOUBLE_EQ(length, 200);
    auto begun = Clock::now();
    // Starts at 0 ms and plays once at volume 0.5, with pan -1 sending everything to the left.
    Dynamic channel = call("vel_sound_channel_create", 4, {sound, 0, 1, transform(0.5, -1)});
    ASSERT_TRUE(channel.isObject());
    sound = Dynamic(); // the channel keeps the samples
    double last = 0;
    bool sawPeak = false;
    // Samples the playing channel every 2 ms until it completes or the hang bound passes.
    while (!isComplete(channel) && Clock::now() - begun < kHangBound) {
        double position = call("vel_sound_channel_get_position", 1, {channel}).toDouble();
        EXPECT_GE(position, last) << "the playhead never goes back";
        EXPECT_LE(position, length);
        last = position;
        double left = call("vel_sound_channel_get_left", 1, {channel}).toDouble();
        EXPECT_LE(left, 0.5 + 1e-6) << "volume 0.5 of a half-scale sound";
        sawPeak = sawPeak || left > 0.2;
        EXPECT_EQ(call("vel_sound_channel_get_right", 1, {channel}).toDouble(), 0) << "pan -1";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(isComplete(channel));
    // Only half the sound's length is demanded, so scheduling jitter cannot fail a channel that
    // played in real time.
    EXPECT_GE(Clock::now() - begun, std::chrono::milliseconds(100)) << "completed long before its 200 ms";
    EXPECT_TRUE(sawPeak);
    // Once complete, the playhead sits exactly at the length and the peak reads 0. A channel
    // playing a loaded sound never underruns or asks for data.
    EXPECT_DOUBLE_EQ(call("vel_sound_channel_get_position", 1, {channel}).toDouble(), length);
    EXPECT_EQ(call("vel_sound_channel_get_left", 1, {channel}).toDouble(), 0);
    EXPECT_EQ(call("vel_sound_channel_get_underruns", 1, {channel}).toInt(), 0);
    EXPECT_FALSE(call("vel_sound_channel_needs_data", 1, {channel}).toBool());
}

TEST_F(SoundPrims, StartTimesAndTransformsOutOfRangeAreClampedOrIgnored)
{
    // 8000 frames at 8000 Hz make a 1000 ms sound.
    Dynamic sound = call("vel_sound_load_bytes", 1, {wav(8000, 8000)});
    struct Case {
        const char* name;
        Dynamic start, loops, transform;
        bool completesAtOnce;
    };
    // Only starts at or past the 1000 ms end complete at once. NaN, negative or huge volumes,
    // string volumes, NaN or INT_MAX loops and a non-object transform must all still give a
    // playing channel.
    const Case cases[] = {
        {"start beyond the end", 5000.0, 3, Dynamic(), true},
        {"huge start", 1e300, 1, Dynamic(), true},
        {"NaN start", NAN, 1, transform(NAN, NAN), false},
        {"negative start, huge volume", -20.0, 1, transform(1e300, 0), false},
        {"infinite pan, string volume", 0.0, NAN, transform("loud", INFINITY), false},
        {"a number for a transform", 10.0, INT_MAX, Dynamic(3.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dynamic channel = call("vel_sound_channel_create", 4, {sound, c.start, c.loops, c.transform});
        ASSERT_TRUE(channel.isObject());
        if (c.completesAtOnce) {
            EXPECT_TRUE(waitFor([&] { return isComplete(channel); }));
            continue;
        }
        // The other cases are still playing right after creation.
        EXPECT_FALSE(isComplete(channel));
        // Five peak reads 5 ms apart must stay within 0 to 1, whatever volume the case set.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            double left = call("vel_sound_channel_get_left", 1, {channel}).toDouble();
            EXPECT_TRUE(left >= 0 && left <= 1) << left;
        }
        // A bad transform on a playing channel must be harmless. Stopping twice checks that a
        // repeated stop is harmless too.
        call("vel_sound_channel_set_transform", 2, {channel, transform(-5, "left")});
        call("vel_sound_channel_stop", 1, {channel});
        call("vel_sound_channel_stop", 1, {channel});
        EXPECT_TRUE(waitFor([&] { return isComplete(channel); })) << "stopped";
    }
}

TEST_F(SoundPrims, VolumeZeroSilencesAPlayingChannel)
{
    // 80000 frames at 8000 Hz last 10 s, so the channel is still playing through the whole test.
    Dynamic sound = call("vel_sound_load_bytes", 1, {wav(8000, 80000)});
    Dynamic channel = call("vel_sound_channel_create", 4, {sound, 0, 1, Dynamic()});
    // Waits until the channel is audibly playing at its default transform before silencing it.
    ASSERT_TRUE(waitFor([&] { return call("vel_sound_channel_get_left", 1, {channel}).toDouble() > 0.4; }));
    call("vel_sound_channel_set_transform", 2, {channel, transform(0.0, 0.0)});
    EXPECT_TRUE(waitFor([&] {
        return call("vel_sound_channel_get_left", 1, {channel}).toDouble() == 0
            && call("vel_sound_channel_get_right", 1, {channel}).toDouble() == 0;
    }));
    // The position taken after silencing is a lower bound: after the stop the playhead must not go
    // back, and it must stay below the 10000 ms length.
    const double at = call("vel_sound_channel_get_position", 1, {channel}).toDouble();
    call("vel_sound_channel_stop", 1, {channel});
    ASSERT_TRUE(waitFor([&] { return isComplete(channel); }));
    EXPECT_GE(call("vel_sound_channel_get_position", 1, {channel}).toDouble(), at) << "stays where it stopped";
    EXPECT_LT(call("vel_sound_channel_get_position", 1, {channel}).toDouble(), 10000);
}

TEST_F(SoundPrims, AGeneratedChannelAsksForBlocksCountsUnderrunsAndCompletesOnlyAfterStop)
{
    // A generated channel has no sound, only a transform, here null. It needs data from the start
    // and has none queued.
    Dynamic channel = call("vel_sound_channel_create_dynamic", 1, {Dynamic()});
    ASSERT_TRUE(channel.isObject());
    EXPECT_TRUE(call("vel_sound_channel_needs_data", 1, {channel}).toBool());
    EXPECT_EQ(call("vel_sound_channel_get_data_position", 1, {channel}).toDouble(), 0);

    // A block and a half of a quiet tone, with three bytes that make no whole frame.
    std::vector<float> block(2 * 3072);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.25f * float(std::sin(double(i / 2) * 0.06));
    // 6144 floats are 3072 two-float frames. The three trailing 0x7F bytes make no frame, so the
    // data position counts 3072.
    call("vel_sound_channel_add_data", 2, {channel, floats(block, 3)});
    EXPECT_EQ(call("vel_sound_channel_get_data_position", 1, {channel}).toDouble(), 3072);
    // 3072 frames last 70 ms: the channel asks again once less than a block is left, then runs dry.
    EXPECT_TRUE(waitFor([&] { return call("vel_sound_channel_needs_data", 1, {channel}).toBool(); }));
    EXPECT_TRUE(waitFor([&] { return call("vel_sound_channel_get_underruns", 1, {channel}).toInt() == 1; }));
    EXPECT_FALSE(isComplete(channel)) << "running dry does not end a generated channel";
    // A dry channel stops at the frames it played: 3072 frames at 44100 Hz is 69.66 ms.
    EXPECT_NEAR(call("vel_sound_channel_get_position", 1, {channel}).toDouble(), 3072 * 1000.0 / 44100, 1e-6);

    call("vel_sound_channel_add_data", 2, {channel, floats(block)});
    // Data added after an underrun is queued behind the earlier data: 3072 + 3072 = 6144 frames.
    EXPECT_EQ(call("vel_sound_channel_get_data_position", 1, {channel}).toDouble(), 6144);
    call("vel_sound_channel_stop", 1, {channel});
    EXPECT_TRUE(waitFor([&] { return isComplete(channel); }));
    EXPECT_FALSE(call("vel_sound_channel_needs_data", 1, {channel}).toBool());
    // After completion, added data is refused and the data position stays at 6144.
    call("vel_sound_channel_add_data", 2, {channel, floats(block)});
    EXPECT_EQ(call("vel_sound_channel_get_data_position", 1, {channel}).toDouble(), 6144)
        << "a completed channel takes no data";
}

TEST_F(SoundPrims, TwoHundredFiftySixChannelsPlayAtOnceAndAllComplete)
{
    // 4410 frames at 44100 Hz make a 100 ms sound, shared by every channel.
    Dynamic sound = call("vel_sound_load_bytes", 1, {wav(44100, 4410)});
    std::vector<Dynamic> channels;
    for (int i = 0; i < 256; ++i) {
        // Start offsets of 0 to 49 ms stagger the channels. Volume 0.01 keeps the sum of 256
        // channels small.
        channels.push_back(call("vel_sound_channel_create", 4, {sound, double(i % 50), 1, transform(0.01, 0.0)}));
        ASSERT_TRUE(channels.back().isObject()) << "channel " << i;
    }
    // Each channel is waited for in turn, each wait with its own hang bound.
    for (const Dynamic& c : channels)
        EXPECT_TRUE(waitFor([&] { return isComplete(c); }));
}

} // namespace
