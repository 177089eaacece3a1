// The decoder: every format the installed libsndfile writes decodes from a file and from memory to
// the same samples; files with more than two channels are mixed down to stereo; bad files (missing,
// empty, not sound, truncated, damaged, with forged rates or channel counts) fail with a readable
// message or decode what is there, and never crash.
#include "module/audio/Sound.h"
#include "tests/platform/audio/SoundFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using velum::platform::audio::Sound;
using namespace velum::test::audio;

// Each fixture format: the name labels failures, the extension names the written file, the value
// is a libsndfile major type ORed with a subtype, and lossless decides whether frame counts and
// samples must match exactly.
struct Format {
    const char* name;
    const char* extension;
    int format;
    bool lossless;
};

// Every entry must be writable by the installed libsndfile; one that is not counts as a failure in
// the first test and stops the truncation test.
const Format kFormats[] = {
    {"WAV 16-bit", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
    {"WAV float", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
    {"AIFF 24-bit", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true},
    {"FLAC", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
    {"Ogg Vorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    {"Ogg Opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
    {"MP3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
};

TEST(SoundDecoder, EveryWritableFormatDecodesFromFileAndFromBytesAlike)
{
    TempDir dir;
    for (const Format& f : kFormats) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(channels) + " channel(s)");
            // Opus is only written at 48 kHz (and its relatives); the rest at 44.1 kHz.
            const int rate = (f.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100;
            // Half a second: 22050 frames at 44100 Hz, 24000 at 48000 Hz.
            const int frames = rate / 2;
            auto samples = sine(frames, channels, rate, 440, 0.5);
            // One path per extension is reused, so the mono file is overwritten by the stereo one.
            auto path = dir / (std::string("s.") + f.extension);
            // Recording the failure and moving on lets the remaining formats and channel counts
            // still run.
            if (!writeSound(path, f.format, rate, channels, samples)) {
                ADD_FAILURE() << "libsndfile could not write the fixture";
                continue;
            }
            auto fromFile = Sound::fromFile(path.string());
            auto bytes = readBytes(path);
            auto fromBytes = Sound::fromBytes(bytes.data(), bytes.size());
            // Both decodes must pass the same checks; an ASSERT here ends the whole test, not just
            // this format.
            for (const auto* s : {fromFile.get(), fromBytes.get()}) {
                ASSERT_TRUE(s->ok()) << s->error();
                EXPECT_EQ(s->sampleRate(), rate);
                EXPECT_EQ(s->channels(), channels);
                // Lossy codecs may pad or trim a few milliseconds.
                if (f.lossless)
                    EXPECT_EQ(s->frames(), frames);
                else
                    EXPECT_NEAR(double(s->frames()), frames, rate * 0.06);
                // The length must follow from frames and rate, e.g. 22050 frames at 44100 Hz give
                // 500 ms.
                EXPECT_NEAR(s->lengthMs(), double(s->frames()) * 1000.0 / rate, 1e-9);
                if (f.lossless) {
                    double worst = 0;
                    for (size_t i = 0; i < samples.size(); ++i)
                        worst = std::max(worst, double(std::fabs(s->samples()[i] - samples[i])));
                    // 1/16384 is two steps of 16-bit quantisation (1/32768 each), so even the
                    // 16-bit formats must round-trip within rounding.
                    EXPECT_LT(worst, 1.0 / 16384) << "the decoded samples differ from those written";
                }
            }
            // Decoding from a file and from the same bytes in memory must agree exactly, lossy
            // codecs included.
            ASSERT_EQ(fromFile->frames(), fromBytes->frames());
            for (size_t i = 0; i < size_t(fromFile->frames() * channels); ++i)
                ASSERT_EQ(fromFile->samples()[i], fromBytes->samples()[i]) << "sample " << i;
        }
    }
}

TEST(SoundDecoder, MoreThanTwoChannelsAreMixedDownToStereoByPosition)
{
    TempDir dir;
    // Six channels in WAV order (front left, front right, centre, low frequency, rear left,
    // rear right), each a constant so that its share of each side can be read off.
    const float level[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.15f};
    // 100 identical frames, so the first decoded frame stands for all of them.
    std::vector<float> samples;
    for (int f = 0; f < 100; ++f)
        samples.insert(samples.end(), std::begin(level), std::end(level));
    auto path = dir / "six.wav";
    ASSERT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 6, samples));
    auto s = Sound::fromFile(path.string());
    ASSERT_TRUE(s->ok()) << s->error();
    ASSERT_EQ(s->channels(), 2);
    ASSERT_EQ(s->frames(), 100);
    // Without a channel map the channels alternate left and right; each side is scaled so that
    // its channels at full scale stay within full scale.
    const float left = (0.1f + 0.3f + 0.05f) / 3, right = (0.2f + 0.4f + 0.15f) / 3;
    // The left side works out to 0.45 / 3 = 0.15 and the right to 0.75 / 3 = 0.25.
    EXPECT_NEAR(s->samples()[0], left, 1e-6);
    EXPECT_NEAR(s->samples()[1], right, 1e-6);
}

TEST(SoundDecoder, BadFilesFailWithAReadableMessage)
{
    TempDir dir;
    auto good = dir / "good.wav";
    ASSERT_TRUE(writeSound(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sine(4410, 2, 44100, 440, 0.5)));
    const auto wav = readBytes(good);
    writeBytes(dir / "empty.wav", {});
    writeBytes(dir / "text.wav", std::vector<uint8_t>(300, 'x'));
    // A folder with a sound file's name gets past the missing-file check and must be refused as
    // not a regular file.
    fs::create_directory(dir / "folder.wav");

    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {"missing.wav", "No such file or directory"},
        {"empty.wav", "is empty"},
        {"text.wav", "not a sound file libsndfile can read"},
        {"folder.wav", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto s = Sound::fromFile((dir / c.file).string());
        EXPECT_FALSE(s->ok());
        // Each message must give both the reason and the file's name.
        EXPECT_NE(s->error().find(c.message), std::string::npos) << s->error();
        EXPECT_NE(s->error().find(c.file), std::string::npos) << "the message names the file: " << s->error();
        // A sound that failed to decode reports a length of zero.
        EXPECT_EQ(s->lengthMs(), 0);
    }
    // The in-memory path has no file name, so its empty-input message is compared whole.
    auto none = Sound::fromBytes(nullptr, 0);
    EXPECT_EQ(none->error(), "sound data is empty");
    auto text = std::vector<uint8_t>(300, 'x');
    EXPECT_NE(Sound::fromBytes(text.data(), text.size())->error().find("not a sound file"), std::string::npos);
}

// The canonical 44-byte WAV header: channels at 22, rate at 24, byte rate at 28, block size at 32.
TEST(SoundDecoder, ForgedRatesAndChannelCountsAreRefused)
{
    TempDir dir;
    auto good = dir / "good.wav";
    ASSERT_TRUE(writeSound(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, sine(4410, 1, 44100, 440, 0.5)));
    const auto wav = readBytes(good);
    // With "data" at offset 36 the fmt chunk has its fixed 16-byte layout, so the offsets written
    // below hit the intended fields.
    ASSERT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data") << "the fixture has a plain 44-byte header";

    struct Case {
        const char* name;
        uint32_t rate;
        uint32_t channels;
        // An empty message matches any error, since find("") always returns 0.
        const char* message; // what the message says, whoever refused the file
    };
    const Case cases[] = {
        {"rate 3000000", 3000000, 1, "3000000"},
        {"rate 384001", 384001, 1, "384001"},
        {"rate 0", 0, 1, ""},
        {"9 channels", 44100, 9, ""},
        {"0 channels", 44100, 0, ""},
        {"65535 channels", 44100, 65535, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto forged = wav;
        putLE(forged, 22, c.channels, 2);
        putLE(forged, 24, c.rate, 4);
        // Byte rate and block size are kept consistent for 16-bit samples; for 65535 channels the
        // uint32 product wraps to 1485219704 and the 2-byte block field keeps only 65534 of
        // 131070.
        putLE(forged, 28, c.rate * 2 * c.channels, 4);
        putLE(forged, 32, 2 * c.channels, 2);
        auto s = Sound::fromBytes(forged.data(), forged.size());
        // On an unexpected success the trace shows what the forged header decoded as.
        EXPECT_FALSE(s->ok()) << "decoded at " << s->sampleRate() << " Hz, " << s->channels() << " channels";
        EXPECT_NE(s->error().find(c.message), std::string::npos) << s->error();
        // The same forged bytes must also be refused through the file path.
        writeBytes(dir / "forged.wav", forged);
        EXPECT_FALSE(Sound::fromFile((dir / "forged.wav").string())->ok());
    }
}

TEST(SoundDecoder, TruncatedOrDamagedFilesDecodeWhatIsThereOrFail)
{
    TempDir dir;
    // A fixed seed makes the damaged bytes the same on every run.
    std::mt19937 random(7);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const int rate = (f.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100;
        auto path = dir / (std::string("d.") + f.extension);
        // A quarter second of stereo, e.g. 11025 frames at 44100 Hz.
        ASSERT_TRUE(writeSound(path, f.format, rate, 2, sine(rate / 4, 2, rate, 440, 0.5)));
        const auto whole = readBytes(path);
        const auto full = Sound::fromBytes(whole.data(), whole.size());
        ASSERT_TRUE(full->ok());
        // Cuts inside the first 12 bytes, at the end of a canonical WAV header, a third of the way
        // in and one byte short of the end.
        for (size_t keep : {size_t(1), size_t(12), size_t(44), whole.size() / 3, whole.size() - 1}) {
            auto cut = std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep));
            auto s = Sound::fromBytes(cut.data(), cut.size());
            // Twelve bytes or fewer cannot hold a complete first header in any of these formats.
            if (keep <= 12) {
                EXPECT_FALSE(s->ok()) << "a file cut inside its first header fails";
            } else if (s->ok()) {
                // A truncated file that still decodes may not invent more than a tenth of a second
                // beyond the whole file, 4410 frames at 44100 Hz.
                EXPECT_LE(s->frames(), full->frames() + rate / 10) << "kept " << keep << " bytes";
            }
        }
        // Twenty rounds each overwrite 16 random bytes; success or failure is allowed, but every
        // decoded sample must be finite.
        for (int round = 0; round < 20; ++round) {
            auto damaged = whole;
            for (int i = 0; i < 16; ++i)
                damaged[random() % damaged.size()] = uint8_t(random());
            auto s = Sound::fromBytes(damaged.data(), damaged.size());
            for (int64_t i = 0; i < s->frames() * s->channels(); ++i)
                ASSERT_TRUE(std::isfinite(s->samples()[i]));
        }
    }
}

TEST(SoundDecoder, ASoundLongerThanTheLimitIsRefused)
{
    TempDir dir;
    auto path = dir / "long.flac";
    // One second of silence: 8000 frames at 8000 Hz, written as FLAC.
    ASSERT_TRUE(writeSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, std::vector<float>(8000)));
    EXPECT_TRUE(Sound::fromFile(path.string(), 8000)->ok());
    // A limit one frame below the length refuses the sound, and the message names the limit.
    auto s = Sound::fromFile(path.string(), 7999);
    EXPECT_FALSE(s->ok());
    EXPECT_NE(s->error().find("at most 7999"), std::string::npos) << s->error();
}

TEST(SoundDecoder, NonFiniteFloatSamplesBecomeSilence)
{
    TempDir dir;
    auto path = dir / "nan.wav";
    ASSERT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, {0.25f, NAN, INFINITY, -INFINITY, 0.5f}));
    auto s = Sound::fromFile(path.string());
    ASSERT_TRUE(s->ok()) << s->error();
    ASSERT_EQ(s->frames(), 5);
    // NaN and both infinities become 0 in place, while the finite samples around them keep their
    // values.
    EXPECT_EQ(std::vector<float>(s->samples(), s->samples() + 5), (std::vector<float> {0.25f, 0, 0, 0, 0.5f}));
}

} // namespace
