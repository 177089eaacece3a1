// noise: Perlin noise made into a bitmap's pixels, shown on the stage; a click makes new noise.
#include <velum/app/Run.h>
#include <velum/display/Bitmap.h>
#include <velum/display/BitmapData.h>
#include <velum/events/MouseEvent.h>
#include <velum/stage/Stage.h>

using namespace velum;

int main()
{
    int seed = 7;
    kiln::Ref<display::BitmapData> pixels;
    return run(
        [&](display::Stage& stage) {
            pixels = kiln::make<display::BitmapData>(256, 256, false, 0);
            // Features about 64 pixels across, four octaves.
            pixels->perlinNoise(64, 64, 4, seed, false, true);
            stage.addChild(kiln::make<display::Bitmap>(pixels));
            stage.addEventListener(events::MouseEvent::CLICK, [&](events::MouseEvent&) {
                pixels->perlinNoise(64, 64, 4, ++seed, false, true);
            });
        },
        256, 256, {.title = "noise"});
}
