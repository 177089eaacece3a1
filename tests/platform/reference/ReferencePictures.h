// Reference pictures: a scene drawn by the real module (the framework over velum.dso, drawn into
// an opaque bitmap data) is compared pixel by pixel with the same drawing written as SVG and
// rasterised by resvg, an SVG renderer that shares no code with cairo. resvg runs under Node
// from tests/reference (scripts/setup --tests installs it); without it a comparison fails and
// says so.
#pragma once

#include "velum/display/Sprite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reference {

// 0xAARRGGBB pixels, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    [[nodiscard]] uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// How far the two renderers may disagree. A pixel differs when one of its channels (alpha, red,
// green, blue) is more than `channel` apart in the two pictures. Differing pixels are allowed
// only on edges, where the two rasterisers' antialiasing legitimately parts: pixels of the
// resvg picture with a neighbour (of the eight) more than `edgeStep` apart from them (a smooth
// gradient has no edges). There, at
// most `edgeShare` of the edge pixels may differ, none by more than `edgeChannel`: a shape a
// pixel out of place differs by far more than antialiasing does.
struct Tolerance {
    int channel = 3;
    int edgeStep = 24;
    double edgeShare = 0.5;
    int edgeChannel = 40;
};

struct Comparison {
    bool matches = false;
    int differing = 0; // pixels beyond `channel`
    int offEdge = 0; // of those, pixels that are not on an edge
    int edgePixels = 0; // pixels on an edge of the resvg picture
    int worst = 0; // the largest channel difference anywhere
    int worstX = 0, worstY = 0;
    Picture diff; // differing pixels red (off an edge) or orange (on one), the rest grey
    [[nodiscard]] std::string summary(const Tolerance& t) const;
};

[[nodiscard]] Comparison compare(const Picture& velum, const Picture& resvg, const Tolerance& t);

// What `scene` adds to an empty sprite, drawn by the module into an opaque w x h bitmap data
// filled with `background` (0xRRGGBB).
[[nodiscard]] Picture drawWithVelum(
    const std::function<void(velum::display::Sprite&)>& scene, int width, int height, uint32_t background);

// `body` inside a w x h SVG document whose first element paints `background` over the whole
// picture, rasterised by resvg. Empty with `error` set when resvg could not be run.
[[nodiscard]] Picture drawWithResvg(
    const std::string& body, int width, int height, uint32_t background, const std::string& name, std::string& error);

// The folder where the pictures of a failed case are kept: <build>/reference-failures/<name>/.
[[nodiscard]] std::string failureFolder(const std::string& name);
// Writes velum.png, resvg.png, diff.png and picture.svg there.
void keepFailure(const std::string& name, const Picture& velum, const Picture& resvg, const Picture& diff);

// Colour text for SVG: "#rrggbb".
[[nodiscard]] std::string svgColour(uint32_t rgb);

} // namespace reference
