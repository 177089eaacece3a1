// velum-play [--loops N] [--volume V] [--pan P] [--start MS] FILE: plays a sound file with no window,
// N times (default 1) from MS ms in, at volume V (1 as recorded) and pan P (-1 left, 1 right), up to
// SOUND_COMPLETE. Exits 0 after playing, 1 with a message when it cannot play, 2 on a usage error.
#include "velum/app/Lib.h"
#include "velum/app/Run.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/media/Sound.h"
#include "velum/media/SoundChannel.h"
#include "velum/media/SoundTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace velum;

struct Options {
    double loops = 1, volume = 1, pan = 0, start = 0;
    std::optional<std::string> file;
};

// Each option takes a number within [min, max] (a whole one when `whole`); then comes the file.
static std::optional<Options> parseOptions(int argc, char** argv)
{
    Options o;
    struct Spec { const char* name; double* value; double min, max; bool whole; };
    const Spec specs[] = {{"--loops", &o.loops, 1, 1e6, true}, {"--volume", &o.volume, 0, INFINITY, false},
        {"--pan", &o.pan, -1, 1, false}, {"--start", &o.start, 0, INFINITY, false}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto* spec = std::find_if(std::begin(specs), std::end(specs), [&](auto& s) { return arg == s.name; });
        if (spec != std::end(specs) && i + 1 < argc) {
            char* end = nullptr;
            const double v = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end || !(v >= spec->min && v <= spec->max) || (spec->whole && v != std::floor(v)))
                return std::nullopt;
            *spec->value = v;
        } else if (!o.file && (arg == "-" || !arg.starts_with("-"))) {
            o.file = arg;
        } else {
            return std::nullopt;
        }
    }
    return o.file ? std::optional(o) : std::nullopt;
}

int main(int argc, char** argv)
{
    std::optional<Options> o = parseOptions(argc, argv);
    if (!o) {
        std::fprintf(stderr, "usage: velum-play [--loops N] [--volume V] [--pan P] [--start MS] FILE\n");
        return 2;
    }
    setenv("VELUM_HEADLESS", "1", 0); // no window needed; a caller who set the variable keeps it
    int played = -1; // 1 after SOUND_COMPLETE, 0 after a failure
    auto end = [&](int outcome) { played = outcome; Lib::close(); };
    auto sound = kiln::make<media::Sound>();
    int status = run([&](display::Stage&) {
        sound->addEventListener(events::IOErrorEvent::IO_ERROR, [&](events::IOErrorEvent& e) {
            std::fprintf(stderr, "velum-play: %s\n", e.text.c_str());
            end(0);
        });
        sound->load(*o->file);
        if (played == 0)
            return;
        auto channel = sound->play(o->start, int(o->loops), kiln::make<media::SoundTransform>(o->volume, o->pan));
        if (channel->velHandle.isNull()) {
            std::fprintf(stderr, "velum-play: cannot play %s: the sound module refused it\n", o->file->c_str());
            return end(0);
        }
        channel->addEventListener(events::Event::SOUND_COMPLETE, [&](events::Event&) { end(1); });
    }, 8, 8, {"velum-play", 10, 0xFFFFFF, false});
    if (status == 0 && played < 0)
        std::fprintf(stderr, "velum-play: the loop ended before the sound did\n");
    return status != 0 || played != 1;
}
