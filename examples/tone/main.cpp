// velum-tone [--seconds S] [--volume V] FREQUENCY: plays a sine wave of FREQUENCY hertz (below 22 050)
// for S seconds (default 1) at volume V (default 0.5; 1 is full scale), with no window, made while it
// plays: a Sound with no source asks its SAMPLE_DATA listener for each block. 5 ms fades at both ends
// keep it from clicking. Exit status: 0 after the tone played, 1 when it could not, 2 on a usage error.
#include "velum/app/Lib.h"
#include "velum/app/Run.h"
#include "velum/events/SampleDataEvent.h"
#include "velum/media/Sound.h"
#include "velum/media/SoundChannel.h"
#include "velum/utils/ByteArray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

using namespace velum;

// Generated sounds are stereo frames at this rate, written a block at a time.
constexpr double RATE = 44100;
constexpr long BLOCK = 2048;
constexpr double FADE_SECONDS = 0.005;

// A number from the whole of `text`, else NaN (which no range check lets through).
static double number(const char* text)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && !*end ? v : NAN;
}

int main(int argc, char** argv)
{
    double seconds = 1, volume = 0.5, frequency = NAN;
    bool usable = true;
    for (int i = 1; i < argc && usable; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            usable = (seconds = number(argv[++i])) > 0 && seconds <= 86400;
        else if (arg == "--volume" && i + 1 < argc)
            usable = (volume = number(argv[++i])) >= 0 && volume < INFINITY;
        else
            usable = std::isnan(frequency) && (frequency = number(argv[i])) > 0 && frequency < RATE / 2;
    }
    if (!usable || std::isnan(frequency)) {
        std::fprintf(stderr, "usage: velum-tone [--seconds S] [--volume V] FREQUENCY\n");
        return 2;
    }
    setenv("VELUM_HEADLESS", "1", 0); // no window needed; a caller who set the variable keeps it
    const long total = std::lround(seconds * RATE), fade = std::max(1L, long(FADE_SECONDS * RATE));
    long written = 0;
    bool played = false;
    auto sound = kiln::make<media::Sound>();
    kiln::Ref<media::SoundChannel> channel;
    sound->addEventListener(events::SampleDataEvent::SAMPLE_DATA, [&](events::SampleDataEvent& request) {
        if (written >= total) { // all queued: stop once the module has played it all
            if (channel && channel->position() >= seconds * 1000)
                channel->stop();
            return;
        }
        for (long end = std::min(total, written + BLOCK); written < end; ++written) {
            double envelope = std::min({1.0, double(written) / fade, double(total - 1 - written) / fade});
            double s = volume * std::max(0.0, envelope) * std::sin(2 * std::numbers::pi * frequency * written / RATE);
            request.data->writeFloat(s);
            request.data->writeFloat(s);
        }
    });
    int status = run([&](display::Stage&) {
        channel = sound->play();
        if (channel->velHandle.isNull())
            return Lib::close();
        channel->addEventListener(events::Event::SOUND_COMPLETE, [&](events::Event&) { played = true; Lib::close(); });
    }, 8, 8, {"velum-tone", 10, 0xFFFFFF, false});
    if (status == 0 && !played)
        std::fprintf(stderr, "velum-tone: the sound module could not play the tone\n");
    return status != 0 || !played;
}
