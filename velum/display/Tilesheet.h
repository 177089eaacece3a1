// A tile atlas: rectangles cut from one bitmap data, drawn in batches by Graphics::drawTiles.
#pragma once

#include "velum/native/Primitive.h"
#include "kiln/Values.h"

namespace velum::geom {
class Point;
class Rectangle;
} // namespace velum::geom

namespace velum::display {

class BitmapData;
class Graphics;

class Tilesheet : public kiln::Object {
public:
    // The tile flags of the records of drawTiles data (Graphics has these and TILE_SMOOTH).
    static constexpr int TILE_SCALE = 1;
    static constexpr int TILE_ROTATION = 2;
    static constexpr int TILE_RGB = 4;
    static constexpr int TILE_ALPHA = 8;
    static constexpr int TILE_TRANS_2x2 = 16;
    static constexpr int TILE_BLEND_NORMAL = 0;
    static constexpr int TILE_BLEND_ADD = 0x10000;

    explicit Tilesheet(kiln::Ref<BitmapData> image);
    [[nodiscard]] std::string className() const override { return "velum.display.Tilesheet"; }

    // Draws through `graphics` with this sheet (Graphics::drawTiles).
    virtual void drawTiles(Graphics& graphics, const kiln::Ref<kiln::Array>& data, bool smooth = false, int flags = 0);
    // Adds a tile whose registration point is `centre` (relative to the rectangle's top-left
    // corner; null for the corner itself). Answers the tile's index as the native module gives it.
    virtual int addTileRect(const kiln::Ref<geom::Rectangle>& rect, const kiln::Ref<geom::Point>& centre = nullptr);

    kiln::Dynamic velHandle;
    kiln::Ref<BitmapData> velBitmap;

    static void velStaticInit();

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (bitmap data handle) -> tile sheet handle
    static inline velum::Primitive vel_tilesheet_create;
    // (sheet, rect, centre point or null) -> tile index
    static inline velum::Primitive vel_tilesheet_add_rect;
};

} // namespace velum::display
