// Decodes the fuzzer's input as a sound file from memory, as vel_sound_load_bytes does, and plays
// what decoded through the mixer at two output rates. Beyond the sanitizers' checks: a decoded
// sound has a rate, channel count and length within the decoder's limits and only finite samples,
// a failed one says why and holds nothing, and the mixer's output stays finite and within full
// scale.
#include "module/audio/Mixer.h"
#include "module/audio/Sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velum::platform::audio;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "sound decoder invariant broken: %s\n", what);
        std::abort();
    }
}

// Keeps one input's decoded samples within the fuzzer's memory budget: a few kilobytes of a
// compressed format can describe hours of sound.
constexpr int64_t kFuzzMaxFrames = int64_t(1) << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto sound = Sound::fromBytes(data, size, kFuzzMaxFrames);
    if (!sound->ok()) {
        check(!sound->error().empty(), "a failed sound says why");
        check(sound->frames() == 0 && sound->lengthMs() == 0, "a failed sound holds nothing");
        return 0;
    }
    check(sound->sampleRate() >= 1 && sound->sampleRate() <= kMaxSampleRate, "rate within the limits");
    check(sound->channels() == 1 || sound->channels() == 2, "mono or stereo after the mix-down");
    check(sound->frames() >= 0 && sound->frames() <= kFuzzMaxFrames, "length within the limit");
    for (int64_t i = 0; i < sound->frames() * sound->channels(); ++i)
        check(std::isfinite(sound->samples()[i]), "finite samples");

    std::vector<float> out(2 * 512);
    for (int rate : {44100, 48000}) {
        Mixer mixer(rate);
        auto voice = std::make_shared<FileVoice>(sound, size % 7 * 3.5, int(size % 3), gainsFor(2.0, 0.5));
        check(mixer.add(voice), "the mixer takes a voice");
        for (int round = 0; round < 4; ++round) {
            mixer.mix(out.data(), 512);
            for (float x : out)
                check(std::isfinite(x) && x >= -1 && x <= 1, "output finite and within full scale");
            check(voice->leftPeak() >= 0 && voice->leftPeak() <= 1, "peaks within 0..1");
        }
    }
    return 0;
}
