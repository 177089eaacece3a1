// Filters as the framework hands them over: filter objects whose fields the module reads by name
// (their `type` names the kind), the filter list of a display object, and the bitmap-data
// primitives that run one filter on a surface or say how far it reaches.
#include "module/surface/Filters.h"
#include "module/surface/Surface.h"
#include "module/values/Module.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace velum::platform {

using kiln::module::getField;
using kiln::module::text;
using kiln::module::toBool;
using kiln::module::toDouble;
using kiln::module::toInt;

// Defined with the display and surface primitives.
std::optional<Rect> rectOf(value v);
void fillRect(value v, const Rect& r);
std::shared_ptr<Surface> surfaceOf(value v);

namespace {

    // A number field, or `fallback` when the field holds no number.
    double number(value obj, const char* name, double fallback)
    {
        value v = getField(obj, name);
        if (kiln_is_float(v) || kiln_is_int(v))
            return toDouble(v);
        return fallback;
    }

    // A whole-number field; NaN, infinities and non-numbers give `fallback`.
    int integer(value obj, const char* name, int fallback)
    {
        double d = number(obj, name, NAN);
        if (!std::isfinite(d))
            return fallback;
        return int(std::clamp(d, -1e9, 1e9));
    }

    uint32_t colour(value obj, const char* name, uint32_t fallback)
    {
        double d = number(obj, name, NAN);
        return std::isfinite(d) ? uint32_t(int64_t(std::clamp(d, -4294967296.0, 4294967296.0))) & 0xFFFFFF : fallback;
    }

    bool flag(value obj, const char* name, bool fallback)
    {
        value v = getField(obj, name);
        return kiln_is_null(v) ? fallback : toBool(v);
    }

    std::vector<double> numbers(value obj, const char* name)
    {
        std::vector<double> out;
        value arr = getField(obj, name);
        int n = kiln_is_object(arr) ? api.val_array_size(arr) : 0;
        out.reserve(size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i) {
            value item = api.val_array_i(arr, i);
            out.push_back(kiln_is_float(item) || kiln_is_int(item) ? toDouble(item) : NAN);
        }
        return out;
    }

    void readBlur(value v, FilterSpec& s)
    {
        s.blurX = number(v, "blurX", 4);
        s.blurY = number(v, "blurY", 4);
        s.quality = integer(v, "quality", 1);
    }

} // namespace

// The filter a framework object describes; none for a value that is not a known filter.
std::optional<FilterSpec> filterSpecOf(value v)
{
    const char* type = text(getField(v, "type"));
    if (!type)
        return std::nullopt;
    std::string kind = type;
    FilterSpec s;
    if (kind == "blur") {
        s.kind = FilterSpec::BLUR;
        readBlur(v, s);
    } else if (kind == "dropShadow" || kind == "glow") {
        s.kind = kind == "glow" ? FilterSpec::GLOW : FilterSpec::DROP_SHADOW;
        readBlur(v, s);
        s.distance = kind == "glow" ? 0 : number(v, "distance", 4);
        s.angle = number(v, "angle", 45);
        s.color = colour(v, "color", kind == "glow" ? 0xFF0000 : 0);
        s.alpha = number(v, "alpha", 1);
        s.strength = number(v, "strength", kind == "glow" ? 2 : 1);
        s.inner = flag(v, "inner", false);
        s.knockout = flag(v, "knockout", false);
        s.hideObject = kind == "glow" ? false : flag(v, "hideObject", false);
    } else if (kind == "colorMatrix") {
        s.kind = FilterSpec::COLOR_MATRIX;
        s.matrix = numbers(v, "matrix");
    } else if (kind == "convolution") {
        s.kind = FilterSpec::CONVOLUTION;
        s.matrixX = integer(v, "matrixX", 0);
        s.matrixY = integer(v, "matrixY", 0);
        s.matrix = numbers(v, "matrix");
        s.divisor = number(v, "divisor", 1);
        s.bias = number(v, "bias", 0);
        s.preserveAlpha = flag(v, "preserveAlpha", true);
        s.clamp = flag(v, "clamp", true);
        s.color = colour(v, "color", 0);
        s.alpha = number(v, "alpha", 0);
    } else if (kind == "bevel") {
        s.kind = FilterSpec::BEVEL;
        readBlur(v, s);
        s.distance = number(v, "distance", 4);
        s.angle = number(v, "angle", 45);
        s.highlightColor = colour(v, "highlightColor", 0xFFFFFF);
        s.highlightAlpha = number(v, "highlightAlpha", 1);
        s.shadowColor = colour(v, "shadowColor", 0);
        s.shadowAlpha = number(v, "shadowAlpha", 1);
        s.strength = number(v, "strength", 1);
        s.knockout = flag(v, "knockout", false);
        const char* placement = text(getField(v, "bevelType"));
        std::string p = placement ? placement : "inner";
        s.bevelType = p == "outer" ? FilterSpec::BEVEL_OUTER
            : p == "full"          ? FilterSpec::BEVEL_FULL
                                   : FilterSpec::BEVEL_INNER;
    } else {
        return std::nullopt;
    }
    return sanitised(s);
}

// The filters of a framework filter array that the module knows, in order.
std::vector<FilterSpec> filterListOf(value list)
{
    std::vector<FilterSpec> out;
    int n = kiln_is_object(list) ? api.val_array_size(list) : 0;
    for (int i = 0; i < n; ++i)
        if (auto s = filterSpecOf(api.val_array_i(list, i)))
            out.push_back(*s);
    return out;
}

} // namespace velum::platform

using namespace velum::platform;

// (handle, source handle, source rect, dest point, filter). The pixels of the source rectangle
// (nothing outside it) are filtered and the whole result, which may reach beyond the rectangle
// as generateFilterRect says, replaces the destination's pixels with the rectangle's corner at
// the destination point. A filter the module does not know copies the pixels unchanged.
extern "C" value vel_bitmap_data_apply_filter(value h, value src, value srcRect, value dest, value filter)
{
    auto to = surfaceOf(h);
    auto from = surfaceOf(src);
    auto r = rectOf(srcRect);
    if (!from || !to || !r || !kiln_is_object(dest))
        return kiln_null();
    double px = toDouble(getField(dest, "x")), py = toDouble(getField(dest, "y"));
    if (!std::isfinite(px) || !std::isfinite(py))
        return kiln_null();
    IRect selected = Surface::pixelRect(*r);
    IRect area = selected.intersected(from->bounds());
    if (area.isEmpty())
        return kiln_null();

    PixelLayer in(area.x, area.y, area.width, area.height);
    const uint32_t* raw = from->rawPixels();
    for (int y = 0; y < area.height; ++y) {
        const uint32_t* row = raw + size_t(area.y + y) * size_t(from->rawStride()) + size_t(area.x);
        uint32_t* out = &in.pixels[size_t(y) * size_t(area.width)];
        if (from->transparent())
            std::memcpy(out, row, size_t(area.width) * 4);
        else
            for (int x = 0; x < area.width; ++x)
                out[x] = row[x] | 0xFF000000u;
    }
    std::optional<FilterSpec> spec = filterSpecOf(filter);
    PixelLayer result = spec ? applyFilter(in, *spec) : in;

    // Source grid to destination grid.
    int shiftX = int(std::clamp(std::floor(px), -1e9, 1e9)) - selected.x;
    int shiftY = int(std::clamp(std::floor(py), -1e9, 1e9)) - selected.y;
    IRect target = IRect {result.x + shiftX, result.y + shiftY, result.width, result.height}.intersected(to->bounds());
    if (target.isEmpty())
        return kiln_null();
    uint32_t* dst = to->rawPixels();
    for (int y = target.y; y < target.y + target.height; ++y) {
        uint32_t* row = dst + size_t(y) * size_t(to->rawStride());
        for (int x = target.x; x < target.x + target.width; ++x) {
            uint32_t p = result.at(x - shiftX, y - shiftY);
            row[x] = to->transparent() ? p : (Surface::unpremultiply(p) | 0xFF000000u);
        }
    }
    to->markChanged(target);
    return kiln_null();
}

// (source rect, filter, out): the area a filter's output covers for the source rectangle; the
// rectangle itself for a filter the module does not know.
extern "C" value vel_bitmap_data_generate_filter_rect(value srcRect, value filter, value out)
{
    auto r = rectOf(srcRect);
    if (!r || !kiln_is_object(out))
        return kiln_null();
    std::optional<FilterSpec> spec = filterSpecOf(filter);
    fillRect(out, spec ? filterRect(*r, *spec) : *r);
    return kiln_null();
}
