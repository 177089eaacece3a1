// velum-bunnymark [--fps F] [--frames K] N: N bunnies, each a Bitmap sharing one BitmapData, bouncing
// on an 800 x 600 white stage and moved in an enterFrame listener at F frames per second (0: as fast
// as the loop can render). After K frames it prints "N sprites: X fps, Y ms CPU per frame" and ends;
// bench/pacing.sh compares the figures with a hand-written cairo loop doing the same drawing.
#include "Bunnies.h"

#include "velum/app/Lib.h"
#include "velum/app/Run.h"
#include "velum/display/Bitmap.h"
#include "velum/display/BitmapData.h"
#include "velum/events/Event.h"
#include "velum/stage/Stage.h"

#include <cstdio>
#include <vector>

using namespace velum;

namespace {

// A frame rate of 0 stops the stage's frame clock altogether; a rate far beyond what the loop
// can reach makes every frame due at once, so frames are rendered back to back.
constexpr double UNPACED_FRAME_RATE = 1e6;

kiln::Ref<display::BitmapData> makeBunnyData()
{
    auto data = kiln::make<display::BitmapData>(bunnymark::BUNNY_WIDTH, bunnymark::BUNNY_HEIGHT, true, 0x00000000);
    // The surface starts fully transparent and setPixel keeps a pixel's alpha, so the bunny's
    // pixels are written with theirs (setPixel32); the transparent ones are left as they are.
    for (int y = 0; y < bunnymark::BUNNY_HEIGHT; ++y)
        for (int x = 0; x < bunnymark::BUNNY_WIDTH; ++x)
            if (uint32_t colour = bunnymark::bunnyPixel(x, y); colour >> 24)
                data->setPixel32(x, y, int(colour));
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<bunnymark::Options> options = bunnymark::parseOptions(argc, argv);
    if (!options) {
        bunnymark::printUsage("velum-bunnymark");
        return 2;
    }
    bunnymark::Random random;
    std::vector<bunnymark::Bunny> bunnies = bunnymark::spawnBunnies(options->sprites, random);
    std::vector<kiln::Ref<display::Bitmap>> sprites;
    bunnymark::FrameMeter meter(options->frames);

    auto start = [&](display::Stage& stage) {
        kiln::Ref<display::BitmapData> data = makeBunnyData();
        for (const bunnymark::Bunny& b : bunnies) {
            sprites.push_back(kiln::make<display::Bitmap>(data));
            sprites.back()->setX(b.x);
            sprites.back()->setY(b.y);
            stage.addChild(sprites.back());
        }
        stage.addEventListener(events::Event::ENTER_FRAME, [&](events::Event&) {
            if (meter.tick()) {
                meter.report(options->sprites);
                Lib::close();
                return;
            }
            for (size_t i = 0; i < bunnies.size(); ++i) {
                bunnymark::moveBunny(bunnies[i], random);
                sprites[i]->setX(bunnies[i].x);
                sprites[i]->setY(bunnies[i].y);
            }
        });
    };
    const double frameRate = options->fps > 0 ? options->fps : UNPACED_FRAME_RATE;
    int status = run(start, bunnymark::STAGE_WIDTH, bunnymark::STAGE_HEIGHT, {"velum-bunnymark", frameRate});
    if (status == 0 && !meter.complete()) {
        std::fprintf(stderr, "velum-bunnymark: the window closed before %d frames were shown\n", options->frames);
        return 1;
    }
    return status;
}
