/*
 * Renders one scene two ways and compares the results. drawWithVelum draws a sprite tree into an
 * opaque bitmap, and drawWithResvg writes the SVG body to a work file under the build folder and
 * runs rasterise.js under Node; both come back as Pictures read pixel by pixel. compare scores
 * each pixel against the resvg picture, finds edges from the resvg picture's own neighbours, and
 * builds a diff picture. keepFailure copies the SVG that drawWithResvg left under the same name,
 * so drawWithResvg must have run for that name first.
 */
#include "tests/platform/reference/ReferencePictures.h"

#include "velum/display/BitmapData.h"
#include "velum/utils/ByteArray.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace reference {

namespace fs = std::filesystem;
using velum::display::BitmapData;

namespace {

    int channelOf(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

    // Largest absolute difference over the four 8-bit channels; e.g. 0xFF102030 against 0xFF10203A
    // gives 10, from the blue channel.
    int maxChannelDifference(uint32_t a, uint32_t b)
    {
        int worst = 0;
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(channelOf(a, shift) - channelOf(b, shift)));
        return worst;
    }

    // Called for every file name; create_directories on a folder that already exists just returns.
    fs::path workFolder()
    {
        fs::path p = fs::path(VELUM_BUILD_DIR) / "reference-work";
        fs::create_directories(p);
        return p;
    }

    // Reads row by row, x fastest, which is the order Picture::at indexes.
    Picture readBitmap(BitmapData& b)
    {
        Picture p;
        p.width = b.width();
        p.height = b.height();
        p.pixels.reserve(size_t(p.width) * size_t(p.height));
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels.push_back(uint32_t(b.getPixel32(x, y)));
        return p;
    }

    // Empty pictures, such as the one returned after a failed render, are skipped; if encoding
    // fails, nothing is written.
    void writePng(const Picture& p, const fs::path& path)
    {
        if (p.width < 1 || p.height < 1)
            return;
        auto b = kiln::make<BitmapData>(p.width, p.height, true, 0);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                b->setPixel32(x, y, int(p.at(x, y)));
        if (auto png = b->encode(BitmapData::PNG))
            png->writeFile(path.string());
    }

    std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

} // namespace

// Only the low 24 bits are kept, so alpha is dropped: 0xFF336699 gives "#336699". Seven characters
// plus the terminator fill the 8-byte buffer.
std::string svgColour(uint32_t rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(rgb & 0xFFFFFF));
    return text;
}

// The allowed count truncates exactly as compare's test does, e.g. 0.5 × 7 edge pixels allows 3.
std::string Comparison::summary(const Tolerance& t) const
{
    std::ostringstream s;
    s << differing << " pixels differ by more than " << t.channel << ", " << offEdge
      << " of them off an edge (none allowed); " << differing - offEdge << " of " << edgePixels
      << " edge pixels differ (at most " << int(t.edgeShare * edgePixels) << " allowed); worst difference " << worst
      << " at (" << worstX << ", " << worstY << "), at most " << t.edgeChannel << " allowed";
    return s.str();
}

Comparison compare(const Picture& velum, const Picture& resvg, const Tolerance& t)
{
    Comparison c;
    // Different sizes or an empty velum picture leave matches false and diff empty.
    if (velum.width != resvg.width || velum.height != resvg.height || velum.pixels.empty())
        return c;
    const int w = resvg.width, h = resvg.height;
    c.diff = {w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
    // Edges come from the resvg picture alone; the centre pixel compares to itself as 0, so it
    // never counts.
    auto onEdge = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < w && ny < h
                    && maxChannelDifference(resvg.at(x, y), resvg.at(nx, ny)) > t.edgeStep)
                    return true;
            }
        return false;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int d = maxChannelDifference(velum.at(x, y), resvg.at(x, y));
            uint32_t& out = c.diff.pixels[size_t(y) * size_t(w) + size_t(x)];
            // The shade darkens 16 steps per unit of difference: 0 is white, 3 gives 207, and 16
            // or more is black.
            int grey = 255 - std::min(255, d * 16);
            out = 0xFF000000u | uint32_t(grey) << 16 | uint32_t(grey) << 8 | uint32_t(grey);
            if (d > c.worst) {
                c.worst = d;
                c.worstX = x;
                c.worstY = y;
            }
            // Every pixel is tested for an edge, not only differing ones, because edgePixels is
            // the base of the allowed share.
            bool edge = onEdge(x, y);
            c.edgePixels += edge ? 1 : 0;
            if (d <= t.channel)
                continue;
            ++c.differing;
            c.offEdge += edge ? 0 : 1;
            out = edge ? 0xFFFF9900u : 0xFFFF0000u;
        }
    // Example: 100 edge pixels with share 0.5 allow up to 50 differing pixels, all on edges. worst
    // covers every pixel, including those within `channel`.
    c.matches = c.offEdge == 0 && c.worst <= t.edgeChannel && c.differing <= int(t.edgeShare * c.edgePixels);
    return c;
}

Picture drawWithVelum(
    const std::function<void(velum::display::Sprite&)>& scene, int width, int height, uint32_t background)
{
    auto root = kiln::make<velum::display::Sprite>();
    scene(*root);
    // The background is forced opaque by or-ing in full alpha.
    auto target = kiln::make<BitmapData>(width, height, false, int(0xFF000000u | background));
    target->draw(*root);
    return readBitmap(*target);
}

Picture drawWithResvg(
    const std::string& body, int width, int height, uint32_t background, const std::string& name, std::string& error)
{
    const fs::path tool = fs::path(VELUM_SOURCE_DIR) / "tests" / "reference";
    // Node and the resvg package are checked first, so a missing tool gives a setup hint instead
    // of a shell error.
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        error = "node is not installed: run scripts/setup --tests (it installs nodejs, npm and resvg)";
        return {};
    }
    if (!fs::exists(tool / "node_modules" / "@resvg" / "resvg-js" / "package.json")) {
        error = "resvg is not installed in " + (tool / "node_modules").string() + ": run scripts/setup --tests";
        return {};
    }
    const fs::path svg = workFolder() / (name + ".svg");
    const fs::path png = workFolder() / (name + ".png");
    {
        std::ofstream out(svg);
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\""
            << width << "\" height=\"" << height << "\">\n<rect width=\"" << width << "\" height=\"" << height
            << "\" fill=\"" << svgColour(background) << "\"/>\n"
            << body << "\n</svg>\n";
    }
    // Removing the old PNG means a run that writes nothing fails at load, instead of reading a
    // picture left from a previous run.
    fs::remove(png);
    // Stderr is merged so that node's complaints end up in the error text.
    std::string command = "cd " + quoted(tool) + " && node rasterise.js " + quoted(svg) + " " + quoted(png) + " 2>&1";
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            output.append(buf, n);
        int status = pclose(p);
        if (status != 0) {
            error = "resvg failed on " + svg.string() + ": " + output;
            return {};
        }
    } else {
        error = "cannot start node";
        return {};
    }
    auto bitmap = BitmapData::load(png.string());
    // A picture of the wrong size is rejected here, because compare would otherwise just report a
    // mismatch with no cause.
    if (!bitmap || bitmap->width() != width || bitmap->height() != height) {
        error = "resvg's picture " + png.string() + " cannot be read or has the wrong size";
        return {};
    }
    return readBitmap(*bitmap);
}

std::string failureFolder(const std::string& name)
{
    return (fs::path(VELUM_BUILD_DIR) / "reference-failures" / name).string();
}

void keepFailure(const std::string& name, const Picture& velum, const Picture& resvg, const Picture& diff)
{
    fs::path folder = failureFolder(name);
    fs::create_directories(folder);
    writePng(velum, folder / "velum.png");
    writePng(resvg, folder / "resvg.png");
    writePng(diff, folder / "diff.png");
    // A failed copy, e.g. when no SVG was written under this name, is ignored; the PNGs are still
    // kept.
    std::error_code ignored;
    fs::copy_file(
        workFolder() / (name + ".svg"), folder / "picture.svg", fs::copy_options::overwrite_existing, ignored);
}

} // namespace reference
