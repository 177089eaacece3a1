// velum-play: plays one sound file through a Sound and its SoundChannel, with no window.
//
//   velum-play [--loops N] [--volume V] [--pan P] [--start MS] FILE
//
// N plays of the file (default 1), each from MS milliseconds in (default 0), at volume V (1 plays
// the file as recorded) and pan P (-1 left only, 0 both sides, 1 right only). The program ends
// right after the channel reports SOUND_COMPLETE. Exit status: 0 after the sound played, 1 with
// a message when the file cannot be played, 2 on a usage error.
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/events/Event.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/media/Sound.h"
#include "velum/media/SoundChannel.h"
#include "velum/media/SoundTransform.h"
#include "kiln/Exception.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace velum;

namespace {

constexpr const char* USAGE = "usage: velum-play [--loops N] [--volume V] [--pan P] [--start MS] FILE";

struct Options {
    int loops = 1;
    double volume = 1;
    double pan = 0;
    double start = 0;
    std::string file;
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
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::optional<double> { return i + 1 < argc ? number(argv[++i]) : std::nullopt; };
        if (arg == "--loops") {
            auto v = value();
            if (!v || *v < 1 || *v > 1e6 || *v != std::floor(*v))
                return std::nullopt;
            o.loops = int(*v);
        } else if (arg == "--volume") {
            auto v = value();
            if (!v || *v < 0)
                return std::nullopt;
            o.volume = *v;
        } else if (arg == "--pan") {
            auto v = value();
            if (!v || *v < -1 || *v > 1)
                return std::nullopt;
            o.pan = *v;
        } else if (arg == "--start") {
            auto v = value();
            if (!v || *v < 0)
                return std::nullopt;
            o.start = *v;
        } else if (!haveFile && (arg == "-" || !arg.starts_with("-"))) {
            o.file = arg;
            haveFile = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveFile)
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
    // Playing a sound needs no window; a caller who set the variable keeps their choice.
    setenv("VELUM_HEADLESS", "1", 0);

    int status = 1;
    bool finished = false;
    kiln::Ref<media::Sound> sound;
    kiln::Ref<media::SoundChannel> channel;
    try {
        startFramework();
        auto end = [&](int code) {
            finished = true;
            status = code;
            Lib::close();
        };
        auto onComplete = kiln::Function::fromLambda([&](kiln::Args) { end(0); });
        auto onError = kiln::Function::fromLambda([&](kiln::Args args) {
            std::fprintf(stderr, "velum-play: %s\n", args[0].as<events::IOErrorEvent>()->text.c_str());
            end(1);
        });
        auto start = kiln::Function::fromLambda([&](kiln::Args) {
            sound = kiln::make<media::Sound>();
            sound->addEventListener(events::IOErrorEvent::IO_ERROR, onError);
            sound->load(options->file);
            if (finished)
                return;
            channel = sound->play(options->start, options->loops,
                kiln::make<media::SoundTransform>(options->volume, options->pan));
            if (channel->velHandle.isNull()) {
                std::fprintf(stderr, "velum-play: cannot play %s: the sound module refused it\n", options->file.c_str());
                end(1);
                return;
            }
            channel->addEventListener(events::Event::SOUND_COMPLETE, onComplete);
        });
        // The stage only carries the loop that polls the channel.
        Lib::create(start, 8, 8, 10.0, 0xFFFFFF, 0, "velum-play");
    } catch (const kiln::Exception& e) {
        std::fprintf(stderr, "velum-play: %s\n", e.text().c_str());
        return 1;
    }
    if (!finished)
        std::fprintf(stderr, "velum-play: the loop ended before the sound did\n");
    return status;
}
