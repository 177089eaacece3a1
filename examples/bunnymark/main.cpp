// velum-bunnymark [--fps F] [--frames K] N: N bunnies, each a Bitmap sharing one BitmapData,
// bouncing on an 800 x 600 white stage and moved in an enterFrame listener at F frames per
// second (0: as fast as the loop can render). After K frames it prints
// "N sprites: X fps, Y ms CPU per frame" and ends; bench/pacing.sh compares the figures with a
// hand-written cairo loop doing the same drawing.
#include "Bunnies.h"

#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/display/Bitmap.h"
#include "velum/display/BitmapData.h"
#include "velum/events/Event.h"
#include "kiln/Exception.h"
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
    for (int y = 0; y < bunnymark::BUNNY_HEIGHT; ++y) {
        for (int x = 0; x < bunnymark::BUNNY_WIDTH; ++x) {
            if (uint32_t colour = bunnymark::bunnyPixel(x, y); colour >> 24)
                data->setPixel32(x, y, int(colour));
        }
    }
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
    const int count = options->sprites;

    bunnymark::Random random;
    std::vector<bunnymark::Bunny> bunnies = bunnymark::spawnBunnies(count, random);
    std::vector<kiln::Ref<display::Bitmap>> sprites;
    bunnymark::FrameMeter meter(options->frames);

    try {
        startFramework();
        auto onEnterFrame = kiln::Function::fromLambda([&](kiln::Args) {
            if (meter.tick()) {
                meter.report(count);
                Lib::close();
                return;
            }
            for (int i = 0; i < count; ++i) {
                bunnymark::moveBunny(bunnies[size_t(i)], random);
                sprites[size_t(i)]->setX(bunnies[size_t(i)].x);
                sprites[size_t(i)]->setY(bunnies[size_t(i)].y);
            }
        });
        auto start = kiln::Function::fromLambda([&](kiln::Args) {
            kiln::Ref<display::Stage> stage = Lib::velGetStage();
            kiln::Ref<display::BitmapData> data = makeBunnyData();
            sprites.reserve(size_t(count));
            for (const bunnymark::Bunny& b : bunnies) {
                auto sprite = kiln::make<display::Bitmap>(data);
                sprite->setX(b.x);
                sprite->setY(b.y);
                stage->addChild(sprite);
                sprites.push_back(sprite);
            }
            stage->addEventListener(events::Event::ENTER_FRAME, onEnterFrame);
        });
        double frameRate = options->fps > 0 ? options->fps : UNPACED_FRAME_RATE;
        Lib::create(start, bunnymark::STAGE_WIDTH, bunnymark::STAGE_HEIGHT, frameRate, 0xFFFFFF, 0, "velum-bunnymark");
    } catch (const kiln::Exception& e) {
        std::fprintf(stderr, "Error : %s\n", e.text().c_str());
        return 1;
    }
    if (!meter.complete()) {
        std::fprintf(stderr, "velum-bunnymark: the window closed before %d frames were shown\n", options->frames);
        return 1;
    }
    return 0;
}
