// drawing: a linear gradient, a curved shape with an outline, and a checkerboard bitmap repeated
// over a box.
#include <velum/app/Run.h>
#include <velum/display/BitmapData.h>
#include <velum/display/Sprite.h>
#include <velum/geom/Matrix.h>
#include <velum/geom/Rectangle.h>
#include <velum/stage/Stage.h>

using namespace velum;

kiln::Ref<kiln::Array> list(std::vector<kiln::Dynamic> items) { return kiln::make<kiln::Array>(std::move(items)); }

int main()
{
    return run(
        [](display::Stage& stage) {
            // Red to blue across a 200 x 100 box.
            auto gradient = kiln::make<display::Sprite>();
            auto box = kiln::make<geom::Matrix>();
            box->createGradientBox(200, 100);
            gradient->graphics()->beginGradientFill(display::GradientType::LINEAR, list({0xFF0000, 0x0000FF}),
                                                    list({1.0, 1.0}), list({0, 255}), box);
            gradient->graphics()->drawRect(0, 0, 200, 100);
            gradient->setX(20);
            gradient->setY(20);
            stage.addChild(gradient);

            // An arch: a quadratic curve closed by a straight base, filled and outlined.
            auto arch = kiln::make<display::Sprite>();
            arch->graphics()->lineStyle(4.0, 0x222222);
            arch->graphics()->beginFill(0x66BB66);
            arch->graphics()->moveTo(0, 100);
            arch->graphics()->curveTo(70, -60, 140, 100);
            arch->graphics()->lineTo(0, 100);
            arch->graphics()->endFill();
            arch->setX(240);
            arch->setY(20);
            stage.addChild(arch);

            // A 16 x 16 checker, repeated over 200 x 100.
            auto checker = kiln::make<display::BitmapData>(16, 16, false, 0xFFFFFF);
            checker->fillRect(kiln::make<geom::Rectangle>(0, 0, 8, 8), 0x000000);
            checker->fillRect(kiln::make<geom::Rectangle>(8, 8, 8, 8), 0x000000);
            auto board = kiln::make<display::Sprite>();
            board->graphics()->beginBitmapFill(checker);
            board->graphics()->drawRect(0, 0, 200, 100);
            board->setX(20);
            board->setY(140);
            stage.addChild(board);
        },
        400, 260, {.title = "drawing"});
}
