// Scale-9 grids: corners keep their size, edges stretch one way, the centre both ways; seams do
// not show; small targets shrink the corners in proportion; hit tests follow the drawn shape.
#include "module/scene/GraphicsList.h"
#include "module/scene/Node.h"
#include "module/scene/Renderer.h"
#include "module/surface/Surface.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace velum::platform;

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

struct Picture {
    cairo_surface_t* surface;
    Picture(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h))
    {
    }
    ~Picture() { cairo_surface_destroy(surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    [[nodiscard]] int width() const { return cairo_image_surface_get_width(surface); }
    [[nodiscard]] int height() const { return cairo_image_surface_get_height(surface); }
    [[nodiscard]] uint32_t at(int x, int y) const
    {
        cairo_surface_flush(surface);
        auto* row = cairo_image_surface_get_data(surface) + size_t(y) * size_t(cairo_image_surface_get_stride(surface));
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
};

void render(Node& stage, Picture& p)
{
    cairo_t* cr = cairo_create(p.surface);
    Renderer().render(stage, cr, WHITE, nullptr);
    cairo_destroy(cr);
}

// Cell colours of a 3 x 3 grid, by column and row.
uint32_t cellColour(int col, int row) { return 0x202020u + uint32_t(col) * 0x500000u + uint32_t(row) * 0x005000u + 0x30u; }

// A node whose graphics are nine rectangles, one per cell, meeting at xs and ys.
std::shared_ptr<Node> ninePatch(const double xs[4], const double ys[4])
{
    auto n = Node::create();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            n->graphics()->beginFill(cellColour(col, row), 1);
            n->graphics()->drawRect(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
            n->graphics()->endFill();
        }
    return n;
}

// The cell a drawn coordinate falls in, given the drawn cell edges.
int cellAt(double v, const double edges[4])
{
    for (int i = 0; i < 3; ++i)
        if (v < edges[i + 1])
            return i;
    return 2;
}

std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%06x", v);
    return b;
}

} // namespace

TEST(Scale9, CornersKeepTheirSizeEdgesStretchOneWayAndTheCentreBoth)
{
    struct Case {
        const char* name;
        double scaleX, scaleY;
        double drawnX[4], drawnY[4]; // where the cells are drawn, relative to the node
    };
    // Content 40 x 30 with the grid (10, 5, 20, 15): borders 10 | 20 | 10 and 5 | 15 | 10.
    const Case cases[] = {
        {"stretched", 3, 2, {0, 10, 110, 120}, {0, 5, 50, 60}},
        {"squeezed below the content size, borders still fit", 0.75, 0.6, {0, 10, 20, 30}, {0, 5, 8, 18}},
        {"smaller than the borders: corners shrink in proportion", 0.25, 0.3, {0, 5, 5, 10}, {0, 3, 3, 9}},
        {"unscaled", 1, 1, {0, 10, 30, 40}, {0, 5, 20, 30}},
    };
    const double xs[4] = {0, 10, 30, 40}, ys[4] = {0, 5, 20, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stage = Node::create(true);
        auto n = ninePatch(xs, ys);
        n->setScale9Grid(Rect{10, 5, 20, 15});
        n->setX(4);
        n->setY(6);
        n->setScaleX(c.scaleX);
        n->setScaleY(c.scaleY);
        stage->addChild(n);
        Picture p(140, 80);
        render(*stage, p);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                double lx = x - 4, ly = y - 6;
                bool inside = lx >= 0 && ly >= 0 && lx < c.drawnX[3] && ly < c.drawnY[3];
                uint32_t want = inside ? cellColour(cellAt(lx, c.drawnX), cellAt(ly, c.drawnY)) : WHITE;
                if (p.at(x, y) != want && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " is " + hex(p.at(x, y)) + ", want " + hex(want);
            }
        EXPECT_EQ(wrong, 0) << "first: " << first;
        EXPECT_DOUBLE_EQ(n->width(), 40 * c.scaleX);
        EXPECT_DOUBLE_EQ(n->height(), 30 * c.scaleY);
    }
}

TEST(Scale9, SlicesOfOneShapeJoinWithoutSeamsAtFractionalScales)
{
    // One solid rectangle draws the same picture with and without a grid, wherever the slices
    // fall between pixels: every pixel the plain rectangle covers fully is covered fully by the
    // slices (a gap or an overlap along a seam would show there), and its antialiased outline
    // is the same, up to rounding (a turned slice places the edge through another affine map,
    // which moves cairo's fixed-point coverage by a few levels).
    struct Case {
        double x, y, scaleX, scaleY, rotation;
        int edgeTolerance;
    };
    const Case cases[] = {{3.3, 4.6, 3.37, 2.71, 0, 1}, {7.5, 2.25, 1.9, 4.13, 0, 1}, {60, 5, 2.2, 1.7, 30, 12}};
    constexpr uint32_t FILL = 0x3366CC;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scaleX) + " x " + std::to_string(c.scaleY) + " turned " + std::to_string(c.rotation));
        Picture plain(160, 140), sliced(160, 140);
        for (bool grid : {false, true}) {
            auto stage = Node::create(true);
            auto n = Node::create();
            n->graphics()->beginFill(FILL, 1);
            n->graphics()->drawRect(0, 0, 30, 30);
            n->graphics()->endFill();
            if (grid)
                n->setScale9Grid(Rect{10.3, 9.7, 10.1, 10.6});
            n->setX(c.x);
            n->setY(c.y);
            n->setScaleX(c.scaleX);
            n->setScaleY(c.scaleY);
            n->setRotation(c.rotation);
            stage->addChild(n);
            render(*stage, grid ? sliced : plain);
        }
        int inside = 0, seams = 0, worst = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                uint32_t a = plain.at(x, y), b = sliced.at(x, y);
                if (a == FILL) {
                    ++inside;
                    seams += b != FILL;
                }
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            }
        EXPECT_GT(inside, 2000);
        EXPECT_EQ(seams, 0);
        EXPECT_LE(worst, c.edgeTolerance);
    }
}

TEST(Scale9, BitmapFillCornersArePixelExactAndEdgesStretchNearest)
{
    auto bitmap = Surface::create(30, 20, false, 0, 255);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            bitmap->setPixel(x, y, uint32_t(x * 0x080000 + y * 0x000A00 + ((x * y) & 0xFF)));
    auto stage = Node::create(true);
    auto n = Node::create();
    n->graphics()->beginBitmapFill(bitmap, std::nullopt, false, false);
    n->graphics()->drawRect(0, 0, 30, 20);
    n->graphics()->endFill();
    n->setScale9Grid(Rect{8, 6, 14, 8}); // borders 8 | 14 | 8 and 6 | 8 | 6
    n->setX(2);
    n->setY(3);
    n->setScaleX(3); // drawn 90 wide: 8 | 74 | 8
    n->setScaleY(2.2); // drawn 44 high: 6 | 32 | 6
    stage->addChild(n);
    Picture p(100, 55);
    render(*stage, p);
    // The source pixel of a drawn pixel, axis by axis: borders one to one, the middle
    // stretched from `inner` source pixels over `span` drawn ones. The spans are chosen so that
    // no pixel centre falls on the edge between two source pixels.
    auto source = [](int d, int border, int inner, int span) {
        if (d < border)
            return d;
        if (d >= border + span)
            return d - span + inner;
        return border + int((d - border + 0.5) * inner / span);
    };
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 90; ++x) {
            uint32_t want = bitmap->getPixel(source(x, 8, 14, 74), source(y, 6, 8, 32));
            if (p.at(2 + x, 3 + y) != want && wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + " is " + hex(p.at(2 + x, 3 + y)) + ", want " + hex(want);
        }
    EXPECT_EQ(wrong, 0) << "first: " << first;
    EXPECT_EQ(p.at(1, 3), WHITE);
    EXPECT_EQ(p.at(92, 3), WHITE);
}

TEST(Scale9, HitTestsFollowTheDrawnShape)
{
    // A 30 x 30 frame around a 10 x 10 hole, which is the grid's centre: scaled four times, the
    // hole grows to 100 x 100 inside borders that stay 10 wide.
    auto stage = Node::create(true);
    auto n = Node::create();
    n->graphics()->beginFill(0x000000, 1);
    n->graphics()->drawRect(0, 0, 30, 30);
    n->graphics()->drawRect(10, 10, 10, 10);
    n->graphics()->endFill();
    n->setScale9Grid(Rect{10, 10, 10, 10});
    n->setX(100);
    n->setY(50);
    n->setScaleX(4);
    n->setScaleY(4);
    stage->addChild(n);
    struct Case {
        double x, y;
        bool hit;
    };
    // Stage points: the frame spans 100..220 x 50..170, the hole 110..210 x 60..160.
    const Case cases[] = {{105, 55, true}, {215, 165, true}, {150, 55, true}, {105, 120, true}, {125, 75, false},
                          {150, 100, false}, {205, 155, false}, {99, 100, false}, {221, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(n->hitTestPoint(c.x, c.y, true, true), c.hit);
        EXPECT_EQ(stage->hitTest(c.x, c.y) == n.get(), c.hit);
    }
}
