// velum-tone: plays a sine wave made while it plays, through a Sound with no source whose
// SAMPLE_DATA listener writes each block of samples the sound module asks for; no window.
//
//   velum-tone [--seconds S] [--volume V] FREQUENCY
//
// FREQUENCY in hertz (above 0, below 22 050), S seconds long (default 1), at volume V (default
// 0.5; 1 is full scale). The first and last 5 ms fade in and out so that the tone starts and ends
// without a click. The program stops the channel once all of it has played and ends at
// SOUND_COMPLETE. Exit status: 0 after the tone played, 1 when it could not, 2 on a usage error.
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/events/Event.h"
#include "velum/events/SampleDataEvent.h"
#include "velum/media/Sound.h"
#include "velum/media/SoundChannel.h"
#include "velum/media/SoundTransform.h"
#include "kiln/Exception.h"
#include "velum/utils/ByteArray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

using namespace velum;

namespace {

constexpr const char* USAGE = "usage: velum-tone [--seconds S] [--volume V] FREQUENCY";
// What a generated sound's samples are: stereo frames at this rate, written a block at a time.
constexpr double RATE = 44100;
constexpr int BLOCK = 2048;
constexpr double FADE_SECONDS = 0.005;

struct Options {
    double seconds = 1;
    double volume = 0.5;
    double frequency = 0;
};

std::optional<double> number(const char* text)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options o;
    bool haveFrequency = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--seconds" || arg == "--volume") && i + 1 < argc) {
            auto v = number(argv[++i]);
            if (!v || *v < 0 || (arg == "--seconds" && (*v <= 0 || *v > 86400)))
                return std::nullopt;
            (arg == "--seconds" ? o.seconds : o.volume) = *v;
        } else if (!haveFrequency && !arg.starts_with("-")) {
            auto v = number(arg.c_str());
            if (!v || *v <= 0 || *v >= RATE / 2)
                return std::nullopt;
            o.frequency = *v;
            haveFrequency = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveFrequency)
        return std::nullopt;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s\n", USAGE);
        return 2;
    }
    setenv("VELUM_HEADLESS", "1", 0);

    const auto total = long(std::llround(options->seconds * RATE));
    const auto fade = std::max(1L, long(FADE_SECONDS * RATE));
    long written = 0;
    int status = 1;
    bool finished = false;
    kiln::Ref<media::Sound> sound;
    kiln::Ref<media::SoundChannel> channel;
    try {
        startFramework();
        auto onSamples = kiln::Function::fromLambda([&](kiln::Args args) {
            auto* request = args[0].as<events::SampleDataEvent>();
            if (written >= total) {
                // Everything is queued: stop once the module has played it all.
                if (channel && channel->position() >= options->seconds * 1000)
                    channel->stop();
                return;
            }
            long n = std::min<long>(BLOCK, total - written);
            for (long i = 0; i < n; ++i, ++written) {
                double envelope = std::min({1.0, double(written) / fade, double(total - 1 - written) / fade});
                double s = options->volume * std::max(0.0, envelope)
                    * std::sin(2 * std::numbers::pi * options->frequency * double(written) / RATE);
                request->data->writeFloat(s);
                request->data->writeFloat(s);
            }
        });
        auto onComplete = kiln::Function::fromLambda([&](kiln::Args) {
            finished = true;
            status = 0;
            Lib::close();
        });
        auto start = kiln::Function::fromLambda([&](kiln::Args) {
            sound = kiln::make<media::Sound>();
            sound->addEventListener(events::SampleDataEvent::SAMPLE_DATA, onSamples);
            channel = sound->play();
            if (channel->velHandle.isNull()) {
                std::fprintf(stderr, "velum-tone: the sound module could not make a channel\n");
                finished = true;
                Lib::close();
                return;
            }
            channel->addEventListener(events::Event::SOUND_COMPLETE, onComplete);
        });
        Lib::create(start, 8, 8, 10.0, 0xFFFFFF, 0, "velum-tone");
    } catch (const kiln::Exception& e) {
        std::fprintf(stderr, "velum-tone: %s\n", e.text().c_str());
        return 1;
    }
    if (!finished)
        std::fprintf(stderr, "velum-tone: the loop ended before the tone did\n");
    return status;
}
