// A small program for the end-to-end check of bitmaps: it shows a 64 x 48 bitmap with a known
// pattern at (10, 20) on a white stage, titled "pattern".
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/display/Bitmap.h"
#include "velum/display/BitmapData.h"
#include "kiln/Exception.h"

#include <cstdio>

using namespace velum;

// The colour of pixel (x, y) of the pattern; the test script computes the same.
static int patternColour(int x, int y) { return ((x * 4) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | (((x + y) * 3) & 0xFF); }

int main()
{
    try {
        startFramework();
        auto show = kiln::Function::fromLambda([](kiln::Args) {
            auto data = kiln::make<display::BitmapData>(64, 48, false, 0xFFFFFFFF);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    data->setPixel(x, y, patternColour(x, y));
            auto bitmap = kiln::make<display::Bitmap>(data);
            bitmap->setX(10);
            bitmap->setY(20);
            Lib::velGetStage()->addChild(bitmap);
        });
        Lib::create(show, 200, 120, 30.0, 0xFFFFFF, Lib::RESIZABLE, "pattern");
    } catch (const kiln::Exception& e) {
        std::printf("Error : %s\n", e.text().c_str());
    }
    return 0;
}
