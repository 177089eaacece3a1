/*
 * Checks the image codecs. encodePng and encodeJpeg are round-tripped through decodeImage, and
 * decodeImage is fed PNG and JPEG layouts the engine never writes. decodeImage must also refuse
 * truncated, garbage, forged-size and randomly damaged input with a readable error, and
 * loadImageFile is run on real files. The anonymous-namespace helpers build the inputs: picture
 * makes a gradient surface, and writePng and writeFlatJpeg drive libpng and libjpeg directly.
 * crc32, putBigEndian and patchJpegSize forge header fields, and peakResidentBytes measures memory
 * growth. Tests share no state, and the random ones use fixed seeds, so runs repeat exactly.
 */
#include "module/surface/Codecs.h"

#include <gtest/gtest.h>

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <sys/resource.h>

#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace velum::platform;

namespace {

// Gives eight-digit hex text for pixel comparisons, so a failing assertion prints 0xFF808080
// rather than a decimal number.
std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// A picture with smooth gradients, some flat areas and, when transparent, every kind of alpha.
std::shared_ptr<Surface> picture(int w, int h, bool transparent)
{
    auto s = Surface::create(w, h, transparent, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha sweeps the byte range in a slanted pattern: (1,0) gives 37, (1,1) gives 48,
            // and (7,0) wraps 259 to 3.
            uint32_t a = transparent ? uint32_t((x * 37 + y * 11) % 256) : 255;
            // Column 0 alternates fully transparent and fully opaque rows, so both extremes are
            // present at any size.
            if (transparent && x == 0)
                a = y % 2 ? 0 : 255;
            // Red ramps from 0 to 255 across the picture and green ramps down it; for w = 37, x =
            // 36 gives 36*255/36 = 255. A width or height of 1 would divide by zero.
            uint32_t r = uint32_t(x * 255 / (w - 1)), g = uint32_t(y * 255 / (h - 1)), b = uint32_t((x + y) * 2 % 256);
            s->setPixel32(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    return s;
}

// Compares all four bytes, alpha included: 0xFF102030 against 0xFF0F2035 gives 5.
int maxChannelDifference(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

// ---- writers of PNG and JPEG variants the engine itself never produces ----

struct PngSpec {
    // colorType and bitDepth are libpng values passed straight to png_set_IHDR.
    int width, height, colorType, bitDepth;
    bool interlaced;
    std::vector<uint8_t> rows; // packed rows, as libpng takes them
    std::vector<png_color> palette;
    // Alpha per palette index, written as the tRNS chunk. Indexes beyond its end stay opaque, as
    // PNG defines.
    std::vector<uint8_t> paletteAlpha;
    const png_color_16* transparentColour = nullptr; // the tRNS colour of a gray or RGB image
};

void appendBytes(png_structp png, png_bytep data, size_t n)
{
    // libpng write callback. The io pointer is the output vector set by png_set_write_fn, and each
    // block is appended to it.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Writes a whole PNG into out from the caller's row pointers. Returns false if libpng reports an
// error, in which case out may be partly written.
bool writePngInto(const PngSpec& spec, std::vector<uint8_t>& out, std::vector<png_bytep>& rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here on any later error; the structs are freed before failure is
    // reported.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.bitDepth, spec.colorType,
        spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    // A palette image gets per-index alpha and a gray or RGB image gets a single transparent
    // colour; both go through png_set_tRNS.
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    if (spec.transparentColour)
        png_set_tRNS(png, info, nullptr, 0, spec.transparentColour);
    png_write_info(png, info);
    png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<uint8_t> writePng(const PngSpec& spec)
{
    std::vector<uint8_t> out;
    // Row length is derived from the packed data, so all rows must be the same size. The "gray 1"
    // case has one byte for its one row of three 1-bit pixels.
    size_t rowBytes = spec.rows.size() / size_t(spec.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y)
        rows.push_back(const_cast<uint8_t*>(spec.rows.data()) + size_t(y) * rowBytes);
    if (!writePngInto(spec, out, rows))
        out.clear();
    return out;
}

// Keeps the compressor, its error manager and the malloc'd buffer that jpeg_mem_dest grows
// together in one object.
struct JpegWriter {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// How a test JPEG is coded, beyond the library's defaults.
struct JpegCoding {
    bool optimized = false; // Huffman tables made for the picture: the smallest files
    bool progressive = false;
};

// A JPEG of one flat colour in the given input colour space (1 component gray, 3 RGB or 4 CMYK).
std::vector<uint8_t> writeFlatJpeg(
    J_COLOR_SPACE space, std::vector<uint8_t> sample, int width, int height, JpegCoding coding = {})
{
    JpegWriter w;
    w.cinfo.err = jpeg_std_error(&w.err); // the default handler exits on error: fine in a test
    jpeg_create_compress(&w.cinfo);
    jpeg_mem_dest(&w.cinfo, &w.buffer, &w.size);
    w.cinfo.image_width = JDIMENSION(width);
    w.cinfo.image_height = JDIMENSION(height);
    // Components per pixel come from the sample length: 1 byte for gray, 3 for RGB, 4 for CMYK,
    // matching the given space.
    w.cinfo.input_components = int(sample.size());
    w.cinfo.in_color_space = space;
    // jpeg_set_defaults reads in_color_space, so it must come after it. The quality and coding
    // choices must follow the defaults, which would otherwise reset them.
    jpeg_set_defaults(&w.cinfo);
    jpeg_set_quality(&w.cinfo, 100, TRUE);
    w.cinfo.optimize_coding = coding.optimized ? TRUE : FALSE;
    if (coding.progressive)
        jpeg_simple_progression(&w.cinfo);
    jpeg_start_compress(&w.cinfo, TRUE);
    std::vector<uint8_t> row;
    // A single row of the repeated sample, written for every scanline, gives one flat colour.
    for (int x = 0; x < width; ++x)
        row.insert(row.end(), sample.begin(), sample.end());
    while (w.cinfo.next_scanline < w.cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&w.cinfo, &r, 1);
    }
    jpeg_finish_compress(&w.cinfo);
    jpeg_destroy_compress(&w.cinfo);
    // jpeg_mem_dest allocated the buffer with malloc, so it is copied out and released with free.
    std::vector<uint8_t> out(w.buffer, w.buffer + w.size);
    std::free(w.buffer);
    return out;
}

uint32_t crc32(const uint8_t* data, size_t n)
{
    // Bitwise CRC-32 with the reflected polynomial, as PNG chunks use. 0u - (crc & 1) is all ones
    // when the low bit is set, so the polynomial is folded in only then.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Sets the picture size in the frame header (SOF0 or SOF2) of a JPEG file.
void patchJpegSize(std::vector<uint8_t>& file, uint16_t width, uint16_t height)
{
    // Starts after the SOI marker, and i + 9 <= size keeps bytes i to i+8 in range. A frame header
    // is the marker, two length bytes and a precision byte, then big-endian height and width,
    // hence offsets 5 to 8.
    for (size_t i = 2; i + 9 <= file.size(); ++i) {
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            return;
        }
    }
    // Non-fatal: the test goes on with the file unchanged, and its later expectations fail.
    ADD_FAILURE() << "no frame header";
}

// The peak resident size of this process so far, in bytes.
uint64_t peakResidentBytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, hence the factor of 1024. Being a peak, it never
    // shrinks.
    return uint64_t(usage.ru_maxrss) * 1024;
}

// PNG stores integers big-endian. Used to forge IHDR sizes and their CRC.
void putBigEndian(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

// ---- round trips ----

TEST(CodecsPng, RoundTripsExactly)
{
    // PNG is lossless, so every pixel must come back bit for bit, including the varied alpha of
    // the transparent picture.
    for (bool transparent : {false, true}) {
        auto s = picture(37, 23, transparent);
        std::vector<uint8_t> file = encodePng(*s);
        ASSERT_FALSE(file.empty());
        std::string error;
        auto back = decodeImage(file.data(), file.size(), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->transparent(), transparent);
        ASSERT_EQ(back->width(), 37);
        ASSERT_EQ(back->height(), 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(hex(back->getPixel32(x, y)), hex(s->getPixel32(x, y))) << x << "," << y;
    }
}

TEST(CodecsJpeg, RoundTripsWithinATolerance)
{
    auto s = picture(64, 48, false);
    std::vector<uint8_t> fine = encodeJpeg(*s, 0.95);
    std::vector<uint8_t> coarse = encodeJpeg(*s, 0.1);
    ASSERT_FALSE(fine.empty());
    ASSERT_FALSE(coarse.empty());
    EXPECT_LT(coarse.size(), fine.size()); // the quality reaches the encoder
    std::string error;
    auto back = decodeImage(fine.data(), fine.size(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_FALSE(back->transparent());
    ASSERT_EQ(back->width(), 64);
    ASSERT_EQ(back->height(), 48);
    // Each channel may be off by at most 16, and the mean worst-channel error per pixel by at most
    // 3. The average catches broad drift that the per-pixel limit alone would allow.
    long total = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            int d = maxChannelDifference(back->getPixel32(x, y), s->getPixel32(x, y));
            ASSERT_LE(d, 16) << x << "," << y;
            total += d;
        }
    EXPECT_LE(double(total) / (64 * 48), 3.0);
}

TEST(CodecsJpeg, TransparentSurfacesKeepTheirColourAndLoseAlpha)
{
    auto s = Surface::create(32, 16, true, 0, 0);
    // Only the right half is painted opaque red. Both halves must decode opaque within 8 per
    // channel, with the untouched left half coming back black.
    s->fillRect({16, 0, 16, 16}, 0xFF0000, 255);
    std::vector<uint8_t> file = encodeJpeg(*s, 0.9);
    auto back = decodeImage(file.data(), file.size(), nullptr);
    ASSERT_TRUE(back);
    EXPECT_LE(maxChannelDifference(back->getPixel32(4, 4), 0xFF000000), 8) << hex(back->getPixel32(4, 4));
    EXPECT_LE(maxChannelDifference(back->getPixel32(28, 8), 0xFFFF0000), 8) << hex(back->getPixel32(28, 8));
}

TEST(Codecs, DisposedSurfacesEncodeToNothing)
{
    auto s = picture(4, 4, true);
    s->dispose();
    // A disposed surface gives empty vectors from both encoders rather than a file.
    EXPECT_TRUE(encodePng(*s).empty());
    EXPECT_TRUE(encodeJpeg(*s, 0.9).empty());
}

// ---- decoding files of other layouts ----

TEST(CodecsPng, DecodesEveryColourTypeToStraightArgb)
{
    struct Case {
        const char* name;
        PngSpec spec;
        bool transparent;
        std::vector<uint32_t> pixels;
    };
    // Red, green and blue at indexes 0, 1 and 2.
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // png_color_16 is {index, red, green, blue, gray}, so this marks pure green (0, 255, 0)
    // transparent, matching the first pixel of its case.
    const png_color_16 transparentGreen = {0, 0, 0xFF, 0, 0};
    // Expected pixels traced: in gray 1, byte 0xA0 is the bits 1,0,1, so white, black, white.
    // 16-bit RGB keeps the high bytes 0x80, 0x00 and 0xFF. The 2-bit palette byte 0x24 holds
    // indexes 0, 2, 1 (red, blue, green), and tRNS {255, 0} makes index 1, green, transparent
    // while index 2 stays opaque. Every fully transparent pixel is expected as 0, with its colour
    // dropped.
    const Case cases[] = {
        {"gray 8", {3, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0x00, 0x80, 0xFF}, {}, {}}, false,
            {0xFF000000, 0xFF808080, 0xFFFFFFFF}},
        {"gray 1", {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0xA0}, {}, {}}, false, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
        {"gray alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {0x80, 0xFF, 0x40, 0x00}, {}, {}}, true,
            {0xFF808080, 0}},
        {"rgb with a transparent colour",
            {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {0, 0xFF, 0, 0xFF, 0, 0}, {}, {}, &transparentGreen}, true,
            {0x00000000, 0xFFFF0000}},
        {"rgb 16", {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0x80, 0x80, 0x00, 0x00, 0xFF, 0xFF}, {}, {}}, false,
            {0xFF8000FF}},
        {"palette", {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {2, 0, 1}, palette, {}}, false,
            {0xFF0000FF, 0xFFFF0000, 0xFF00FF00}},
        {"palette 2-bit with alpha", {3, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {0x24}, palette, {255, 0}}, true,
            {0xFFFF0000, 0xFF0000FF, 0x00000000}},
        {"rgba interlaced",
            {3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, true,
                {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 0, 16, 17, 18, 255}, {}, {}},
            true, {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0, 0xFF101112}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = writePng(c.spec);
        ASSERT_FALSE(file.empty()) << c.name;
        std::string error;
        auto s = decodeImage(file.data(), file.size(), &error);
        ASSERT_TRUE(s) << c.name << ": " << error;
        EXPECT_EQ(s->transparent(), c.transparent) << c.name;
        // Expected pixels are listed row by row, so in the interlaced case the fifth entry, the
        // one with alpha 0, is (1, 1).
        ASSERT_EQ(size_t(s->width() * s->height()), c.pixels.size()) << c.name;
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(hex(s->getPixel32(int(i) % s->width(), int(i) / s->width())), hex(c.pixels[i]))
                << c.name << " pixel " << i;
    }
}

TEST(CodecsJpeg, DecodesGrayAndInvertedCmyk)
{
    struct Case {
        const char* name;
        J_COLOR_SPACE space;
        std::vector<uint8_t> sample;
        uint32_t pixel;
    };
    // libjpeg stores CMYK samples as given. The expected pixels read them as inverted ink, each
    // colour being sample × K / 255: {255,255,255,128} gives 255 × 128 / 255 = 128, so 0x808080.
    const Case cases[] = {
        {"gray", JCS_GRAYSCALE, {0x80}, 0xFF808080},
        {"cmyk red", JCS_CMYK, {255, 0, 0, 255}, 0xFFFF0000},
        {"cmyk half black", JCS_CMYK, {255, 255, 255, 128}, 0xFF808080},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = writeFlatJpeg(c.space, c.sample, 16, 8);
        std::string error;
        auto s = decodeImage(file.data(), file.size(), &error);
        ASSERT_TRUE(s) << c.name << ": " << error;
        EXPECT_FALSE(s->transparent());
        EXPECT_EQ(s->width(), 16);
        EXPECT_LE(maxChannelDifference(s->getPixel32(5, 5), c.pixel), 2) << c.name << ": " << hex(s->getPixel32(5, 5));
    }
}

// ---- bad input ----

TEST(CodecsPng, TruncatedFilesFailWithAReason)
{
    std::vector<uint8_t> file = encodePng(*picture(16, 16, false));
    ASSERT_GT(file.size(), 60u);
    // Lengths 1 and 7 stop inside the eight-byte signature, 8 right after it, 20 inside IHDR, and
    // 33 just after IHDR (8 plus its 25-byte chunk). Every cut, even a single byte, must report
    // truncation rather than an unknown format.
    for (size_t length : {size_t(1), size_t(7), size_t(8), size_t(20), size_t(33), file.size() / 2, file.size() - 1}) {
        std::vector<uint8_t> part(file.begin(), file.begin() + long(length));
        std::string error;
        EXPECT_EQ(decodeImage(part.data(), part.size(), &error), nullptr) << length;
        EXPECT_EQ(error, "PNG: truncated file") << length;
    }
}

TEST(CodecsJpeg, TruncatedFilesFailWithAReason)
{
    std::vector<uint8_t> file = encodeJpeg(*picture(16, 16, false), 0.9);
    ASSERT_GT(file.size(), 200u);
    // Length 2 is only the SOI marker, and size − 2 drops just the final EOI marker, so even the
    // end marker is required.
    for (size_t length : {size_t(2), size_t(3), size_t(20), size_t(200), file.size() / 2, file.size() - 2}) {
        std::vector<uint8_t> part(file.begin(), file.begin() + long(length));
        std::string error;
        EXPECT_EQ(decodeImage(part.data(), part.size(), &error), nullptr) << length;
        EXPECT_EQ(error, "JPEG: truncated file") << length;
    }
}

TEST(Codecs, GarbageFailsWithAReason)
{
    const uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::mt19937 random(5);
    std::vector<uint8_t> noise(300);
    for (auto& b : noise)
        b = uint8_t(random());
    // A first byte of 'x' keeps the noise from starting like either format, so it must be reported
    // as unknown.
    noise[0] = 'x';
    std::vector<uint8_t> fakePng(pngSignature, pngSignature + 8), fakeJpeg = {0xFF, 0xD8, 0xFF};
    fakePng.insert(fakePng.end(), noise.begin(), noise.end());
    fakeJpeg.insert(fakeJpeg.end(), noise.begin(), noise.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string errorStart;
    };
    const Case cases[] = {
        {"empty", {}, "image: no data"},
        {"noise", noise, "image: unknown format"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "image: unknown format"},
        {"png signature then noise", fakePng, "PNG: "},
        {"jpeg signature then noise", fakeJpeg, "JPEG: "},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(decodeImage(c.bytes.data(), c.bytes.size(), &error), nullptr) << c.name;
        // rfind(prefix, 0) == 0 is a starts-with test. Garbage after a signature only has to fail
        // under that format's name.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.name << ": " << error;
    }
    // A null pointer with a nonzero size must fail, and a null error pointer asks for no message.
    EXPECT_EQ(decodeImage(nullptr, 10, nullptr), nullptr);
}

TEST(CodecsPng, HugeDimensionsWithLittleDataAreRefusedBeforeAllocating)
{
    std::vector<uint8_t> file = encodePng(*picture(4, 4, true));
    // Tries 16384, one past it, and 0x7FFFFFFF, the largest dimension PNG allows.
    for (uint32_t side : {16384u, 16385u, 0x7FFFFFFFu}) {
        std::vector<uint8_t> bad = file;
        // IHDR data starts at 16, after the signature and the chunk's length and type: width at
        // 16, height at 20. The CRC at 29 covers the type and the 13 data bytes (17 bytes from
        // 12). It is recomputed so the chunk stays valid and the size itself must be refused.
        putBigEndian(&bad[16], side); // IHDR width and height
        putBigEndian(&bad[20], side);
        putBigEndian(&bad[29], crc32(&bad[12], 17));
        std::string error;
        EXPECT_EQ(decodeImage(bad.data(), bad.size(), &error), nullptr) << side;
        EXPECT_EQ(error.rfind("PNG: ", 0), 0u) << error;
    }
}

TEST(CodecsJpeg, HugeDimensionsWithLittleDataAreRefusedBeforeAllocating)
{
    struct Case {
        const char* name;
        JpegCoding coding;
        uint16_t width, height;
    };
    const Case cases[] = {
        {"baseline at the largest surface", {}, 16384, 16384},
        {"progressive at the largest surface", {false, true}, 16384, 16384},
        {"optimised, wide", {true, false}, 16384, 2048},
        {"baseline, square", {}, 8192, 8192},
    };
    // Takes the peak before the cases, so only growth caused by decoding counts.
    const uint64_t peakBefore = peakResidentBytes();
    for (const Case& c : cases) {
        std::vector<uint8_t> file = writeFlatJpeg(JCS_RGB, {40, 90, 200}, 32, 32, c.coding);
        // The file is under 4 KB yet is patched to claim up to 16384 × 16384 pixels, which is 1
        // GiB at four bytes each.
        ASSERT_LT(file.size(), 4096u) << c.name;
        patchJpegSize(file, c.width, c.height);
        std::string error;
        EXPECT_EQ(decodeImage(file.data(), file.size(), &error), nullptr) << c.name;
        // The message names the claimed size and the byte count, which patching leaves unchanged.
        EXPECT_EQ(error,
            "JPEG: " + std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels cannot be in a file of "
                + std::to_string(file.size()) + " bytes")
            << c.name;
    }
    // A decoder that believed the headers would have taken a gigabyte or more.
    EXPECT_LT(peakResidentBytes() - peakBefore, uint64_t(256) << 20);
}

TEST(CodecsJpeg, FlatPicturesOfRealSizeStillDecode)
{
    // The most compressible files in practice: one colour, optimised Huffman tables, here
    // 8 megapixels in some 32 KB, and the same with the standard tables and three components.
    struct Case {
        const char* name;
        J_COLOR_SPACE space;
        std::vector<uint8_t> sample;
        JpegCoding coding;
        uint32_t pixel;
    };
    // 4096 × 2048 is 8,388,608 pixels. These real files must stay inside whatever bound refuses
    // the forged ones above.
    const Case cases[] = {
        {"gray, optimised", JCS_GRAYSCALE, {0x80}, {true, false}, 0xFF808080},
        {"gray, progressive", JCS_GRAYSCALE, {0x40}, {true, true}, 0xFF404040},
        {"rgb, standard tables", JCS_RGB, {255, 0, 0}, {}, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = writeFlatJpeg(c.space, c.sample, 4096, 2048, c.coding);
        std::string error;
        auto s = decodeImage(file.data(), file.size(), &error);
        ASSERT_TRUE(s) << c.name << " (" << file.size() << " bytes): " << error;
        EXPECT_EQ(s->width(), 4096);
        EXPECT_EQ(s->height(), 2048);
        // A pixel near the far corner shows that the whole scan was decoded, not only its start.
        EXPECT_LE(maxChannelDifference(s->getPixel32(4000, 2000), c.pixel), 2) << c.name;
    }
}

TEST(Codecs, RandomlyDamagedFilesDecodeOrFailCleanly)
{
    std::vector<uint8_t> png = encodePng(*picture(24, 16, true));
    std::vector<uint8_t> jpeg = encodeJpeg(*picture(24, 16, false), 0.8);
    std::mt19937 random(11);
    int failures = 0;
    for (const std::vector<uint8_t>* original : {&png, &jpeg}) {
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = *original;
            // Flips one to eight bytes with a nonzero XOR, so each hit changes its byte. About one
            // round in three also cuts the file to a random length, possibly zero.
            int damage = 1 + int(random() % 8);
            for (int i = 0; i < damage; ++i)
                bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
            if (random() % 3 == 0)
                bytes.resize(random() % bytes.size());
            std::string error;
            auto s = decodeImage(bytes.data(), bytes.size(), &error);
            // Either outcome is allowed, but a decoded surface must be at least 1 × 1 and a
            // failure must give a reason.
            if (s) {
                EXPECT_TRUE(s->width() >= 1 && s->height() >= 1);
            } else {
                ++failures;
                EXPECT_FALSE(error.empty());
            }
        }
    }
    // Across 600 damaged files some must fail, or the damage never reached the decoders' checks.
    EXPECT_GT(failures, 0);
}

// ---- files ----

TEST(Codecs, LoadsAFileAndReportsAMissingOne)
{
    auto s = picture(5, 3, true);
    std::vector<uint8_t> file = encodePng(*s);
    std::string path = testing::TempDir() + "velum_codecs_test.png";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    std::string error;
    auto loaded = loadImageFile(path, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(hex(loaded->getPixel32(4, 2)), hex(s->getPixel32(4, 2)));
    std::remove(path.c_str());

    error.clear();
    // The removed file and the directory "/" must both fail; only the first has its message
    // checked.
    EXPECT_EQ(loadImageFile(path, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(loadImageFile("/", &error), nullptr);
}
