// Both libraries report fatal errors by a callback that must not return; we leave it with
// longjmp. So that nothing is lost or leaked on that path, each function that calls setjmp keeps
// every value that must outlive a jump in a state struct owned by its caller (a local changed
// after setjmp is indeterminate after the jump) and creates no C++ object with a destructor.
#include "module/surface/Codecs.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace velum::platform {

static_assert(std::endian::native == std::endian::little,
    "JPEG rows are exchanged as BGRX bytes, which are 0xXXRRGGBB words only on little-endian machines");

namespace {

const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const uint8_t JPEG_SIGNATURE[3] = {0xFF, 0xD8, 0xFF};

// Deflate expands at most about 1032 times, so image data larger than this many times the file
// cannot be in it: such a header is garbage, and we refuse before allocating for it.
constexpr uint64_t MAX_DEFLATE_RATIO = 1100;

// The JPEG decompression-bomb guard. A header claims any size up to the surface limits, and
// libjpeg allocates for that size before it finds out that the data is missing: a 3 KB file can
// ask for more than a gigabyte. So the picture may hold at most this many pixels per byte of
// file, plus a fixed allowance. Photos come to a few pixels per byte; flat pictures coded with
// Huffman tables, the most compressible kind in practice, reach about 256 (optimised tables,
// 64 with the standard ones). Arithmetic coding can pack a flat picture tighter still; such
// files are rare, and those beyond the allowance are refused with the bombs.
constexpr uint64_t MAX_JPEG_PIXELS_PER_BYTE = 1024;
constexpr uint64_t JPEG_PIXEL_ALLOWANCE = uint64_t(1) << 22; // 2048 x 2048, 16 MiB decoded

bool fitsSurface(uint64_t width, uint64_t height)
{
    return width >= 1 && height >= 1 && width <= uint64_t(Surface::MAX_SIDE) && height <= uint64_t(Surface::MAX_SIDE)
        && width * height <= uint64_t(Surface::MAX_PIXELS);
}

// The straight colour of one row of a surface, as 0xAARRGGBB words.
void straightRow(const Surface& surface, int y, uint32_t* out)
{
    const uint32_t* p = surface.rawPixels() + size_t(y) * size_t(surface.rawStride());
    for (int x = 0; x < surface.width(); ++x)
        out[x] = surface.transparent() ? Surface::unpremultiply(p[x]) : (0xFF000000u | p[x]);
}

// ---- PNG ----

struct PngState {
    // Reading.
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t position = 0;
    std::shared_ptr<Surface> surface;
    std::vector<uint8_t> image;
    std::vector<png_bytep> rows;
    // Writing.
    const Surface* source = nullptr;
    std::vector<uint8_t> out;
    std::vector<uint32_t> straight;
    std::vector<uint8_t> row;
    // Both.
    std::string message;
};

void pngOnError(png_structp png, png_const_charp message)
{
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    // Assigning may throw; the message is then lost rather than thrown through libpng.
    try {
        st->message = std::string("PNG: ") + message;
    } catch (...) {
    }
    png_longjmp(png, 1);
}

void pngOnWarning(png_structp, png_const_charp) { }

void pngRead(png_structp png, png_bytep out, size_t count)
{
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    if (st->length - st->position < count)
        png_error(png, "truncated file");
    std::memcpy(out, st->data + st->position, count);
    st->position += count;
}

void pngWrite(png_structp png, png_bytep bytes, size_t count)
{
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    try {
        st->out.insert(st->out.end(), bytes, bytes + count);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void pngFlush(png_structp) { }

// Fills st.surface from st.data; false with st.message on failure.
bool decodePngInto(PngState& st)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, pngOnError, pngOnWarning);
    if (!png) {
        st.message = "PNG: out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        st.message = "PNG: out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        st.surface.reset();
        return false;
    }
    png_set_read_fn(png, &st, pngRead);
    png_set_user_limits(png, Surface::MAX_SIDE, Surface::MAX_SIDE);
    png_read_info(png, info);

    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    int colorType = png_get_color_type(png, info), bitDepth = png_get_bit_depth(png, info);
    if (!fitsSurface(width, height))
        png_error(png, "image too large");
    // Everything becomes 8-bit RGB or RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    int channels = png_get_channels(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    if ((channels != 3 && channels != 4) || rowBytes < size_t(width) * size_t(channels))
        png_error(png, "unexpected pixel layout");
    if (uint64_t(rowBytes) * height > uint64_t(st.length) * MAX_DEFLATE_RATIO + 65536)
        png_error(png, "truncated file");

    bool alpha = channels == 4;
    st.surface = Surface::create(int(width), int(height), alpha, 0, 0);
    if (!st.surface)
        png_error(png, "out of memory");
    try {
        st.image.resize(rowBytes * height);
        st.rows.resize(height);
    } catch (...) {
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y)
        st.rows[y] = st.image.data() + size_t(y) * rowBytes;
    png_read_image(png, st.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    uint32_t* pixels = st.surface->rawPixels();
    size_t stride = size_t(st.surface->rawStride());
    for (png_uint_32 y = 0; y < height; ++y) {
        const uint8_t* s = st.rows[y];
        uint32_t* d = pixels + y * stride;
        for (png_uint_32 x = 0; x < width; ++x, s += channels) {
            uint32_t argb
                = (uint32_t(alpha ? s[3] : 255) << 24) | (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2];
            d[x] = Surface::premultiply(argb);
        }
    }
    return true;
}

// Fills st.out from st.source; false with st.message on failure.
bool encodePngInto(PngState& st)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, pngOnError, pngOnWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const Surface& s = *st.source;
    bool alpha = s.transparent();
    int channels = alpha ? 4 : 3;
    png_set_write_fn(png, &st, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(s.width()), png_uint_32(s.height()), 8,
        alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height(); ++y) {
        straightRow(s, y, st.straight.data());
        uint8_t* d = st.row.data();
        for (int x = 0; x < s.width(); ++x, d += channels) {
            uint32_t v = st.straight[size_t(x)];
            d[0] = uint8_t(v >> 16);
            d[1] = uint8_t(v >> 8);
            d[2] = uint8_t(v);
            if (alpha)
                d[3] = uint8_t(v >> 24);
        }
        png_write_row(png, st.row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    std::string* message;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo, const char* text)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    try {
        *err->message = std::string("JPEG: ") + text;
    } catch (...) {
    }
    std::longjmp(err->jump, 1);
}

[[noreturn]] void jpegOnError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    jpegFail(cinfo, text);
}

// Warnings are ignored except the one for data ending early: libjpeg would pad the picture with
// grey, and we treat a truncated file as a failure, as the PNG reader does.
void jpegOnMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegFail(cinfo, "truncated file");
}

struct JpegState {
    // Decoding.
    const uint8_t* data = nullptr;
    size_t length = 0;
    std::shared_ptr<Surface> surface;
    std::vector<uint8_t> cmykRow;
    // Encoding.
    const Surface* source = nullptr;
    int quality = 90;
    unsigned char* buffer = nullptr; // allocated by libjpeg; freed by the caller
    unsigned long size = 0;
    std::vector<uint32_t> straight;
    // Both.
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    JpegError error;
    std::string message;
};

void installErrorHandler(JpegState& st)
{
    jpeg_std_error(&st.error.manager);
    st.error.manager.error_exit = jpegOnError;
    st.error.manager.emit_message = jpegOnMessage;
    st.error.message = &st.message;
}

bool decodeJpegInto(JpegState& st)
{
    std::memset(&st.in, 0, sizeof st.in);
    installErrorHandler(st);
    st.in.err = &st.error.manager;
    if (setjmp(st.error.jump)) {
        jpeg_destroy_decompress(&st.in);
        st.surface.reset();
        return false;
    }
    jpeg_create_decompress(&st.in);
    jpeg_mem_src(&st.in, st.data, static_cast<unsigned long>(st.length));
    jpeg_read_header(&st.in, TRUE);
    if (!fitsSurface(st.in.image_width, st.in.image_height))
        jpegFail(reinterpret_cast<j_common_ptr>(&st.in), "image too large");
    // The bomb guard (see MAX_JPEG_PIXELS_PER_BYTE), before jpeg_start_decompress allocates.
    if (uint64_t(st.in.image_width) * st.in.image_height
        > uint64_t(st.length) * MAX_JPEG_PIXELS_PER_BYTE + JPEG_PIXEL_ALLOWANCE) {
        char text[128];
        std::snprintf(text, sizeof text, "%u x %u pixels cannot be in a file of %zu bytes", st.in.image_width,
            st.in.image_height, st.length);
        jpegFail(reinterpret_cast<j_common_ptr>(&st.in), text);
    }
    bool cmyk = st.in.jpeg_color_space == JCS_CMYK || st.in.jpeg_color_space == JCS_YCCK;
    st.in.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&st.in);
    if (st.in.output_components != 4)
        jpegFail(reinterpret_cast<j_common_ptr>(&st.in), "unexpected pixel layout");

    int width = int(st.in.output_width), height = int(st.in.output_height);
    st.surface = Surface::create(width, height, false, 0, 0);
    if (!st.surface)
        jpegFail(reinterpret_cast<j_common_ptr>(&st.in), "out of memory");
    if (cmyk) {
        try {
            st.cmykRow.resize(size_t(width) * 4);
        } catch (...) {
            jpegFail(reinterpret_cast<j_common_ptr>(&st.in), "out of memory");
        }
    }
    uint32_t* pixels = st.surface->rawPixels();
    size_t stride = size_t(st.surface->rawStride());
    while (st.in.output_scanline < st.in.output_height) {
        uint32_t* d = pixels + size_t(st.in.output_scanline) * stride;
        JSAMPROW target = cmyk ? st.cmykRow.data() : reinterpret_cast<JSAMPROW>(d);
        if (jpeg_read_scanlines(&st.in, &target, 1) != 1)
            jpegFail(reinterpret_cast<j_common_ptr>(&st.in), "truncated file");
        if (cmyk) {
            // CMYK JPEG files store their ink inverted, as almost every such file does: each byte is 255 - ink,
            // so a colour is the product of its inverted ink and inverted black.
            const uint8_t* s = st.cmykRow.data();
            for (int x = 0; x < width; ++x, s += 4)
                d[x] = (Surface::mulDiv255(s[0], s[3]) << 16) | (Surface::mulDiv255(s[1], s[3]) << 8)
                    | Surface::mulDiv255(s[2], s[3]);
        }
        for (int x = 0; x < width; ++x)
            d[x] |= 0xFF000000u;
    }
    jpeg_finish_decompress(&st.in);
    jpeg_destroy_decompress(&st.in);
    return true;
}

bool encodeJpegInto(JpegState& st)
{
    std::memset(&st.out, 0, sizeof st.out);
    installErrorHandler(st);
    st.out.err = &st.error.manager;
    if (setjmp(st.error.jump)) {
        jpeg_destroy_compress(&st.out);
        return false;
    }
    jpeg_create_compress(&st.out);
    jpeg_mem_dest(&st.out, &st.buffer, &st.size);
    const Surface& s = *st.source;
    st.out.image_width = JDIMENSION(s.width());
    st.out.image_height = JDIMENSION(s.height());
    st.out.input_components = 4;
    st.out.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&st.out);
    jpeg_set_quality(&st.out, st.quality, TRUE);
    jpeg_start_compress(&st.out, TRUE);
    while (st.out.next_scanline < st.out.image_height) {
        straightRow(s, int(st.out.next_scanline), st.straight.data());
        JSAMPROW row = reinterpret_cast<JSAMPROW>(st.straight.data());
        jpeg_write_scanlines(&st.out, &row, 1);
    }
    jpeg_finish_compress(&st.out);
    jpeg_destroy_compress(&st.out);
    return true;
}

bool startsWithPrefixOf(const uint8_t* data, size_t length, const uint8_t* signature, size_t signatureLength)
{
    return std::memcmp(data, signature, std::min(length, signatureLength)) == 0;
}

} // namespace

std::vector<uint8_t> encodePng(const Surface& surface)
{
    if (surface.disposed())
        return {};
    try {
        PngState st;
        st.source = &surface;
        st.straight.resize(size_t(surface.width()));
        st.row.resize(size_t(surface.width()) * 4);
        if (!encodePngInto(st))
            return {};
        return std::move(st.out);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<uint8_t> encodeJpeg(const Surface& surface, double quality)
{
    if (surface.disposed())
        return {};
    try {
        JpegState st;
        st.source = &surface;
        st.quality = std::isnan(quality) ? 90 : int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
        st.quality = std::max(st.quality, 1);
        st.straight.resize(size_t(surface.width()));
        bool ok = encodeJpegInto(st);
        std::vector<uint8_t> out;
        if (ok && st.buffer)
            out.assign(st.buffer, st.buffer + st.size);
        std::free(st.buffer);
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::shared_ptr<Surface> decodeImage(const uint8_t* data, size_t length, std::string* error)
{
    std::string message;
    std::shared_ptr<Surface> result;
    try {
        if (!data || length == 0) {
            message = "image: no data";
        } else if (startsWithPrefixOf(data, length, PNG_SIGNATURE, sizeof PNG_SIGNATURE)) {
            PngState st;
            st.data = data;
            st.length = length;
            if (decodePngInto(st))
                result = std::move(st.surface);
            else
                message = st.message.empty() ? "PNG: decoding failed" : st.message;
        } else if (startsWithPrefixOf(data, length, JPEG_SIGNATURE, sizeof JPEG_SIGNATURE)) {
            if (length < sizeof JPEG_SIGNATURE) {
                message = "JPEG: truncated file";
            } else {
                JpegState st;
                st.data = data;
                st.length = length;
                if (decodeJpegInto(st))
                    result = std::move(st.surface);
                else
                    message = st.message.empty() ? "JPEG: decoding failed" : st.message;
            }
        } else {
            message = "image: unknown format";
        }
    } catch (const std::bad_alloc&) {
        result.reset();
        message = "image: out of memory";
    }
    if (!result && error)
        *error = message;
    return result;
}

std::shared_ptr<Surface> loadImageFile(const std::string& path, std::string* error)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        if (error)
            *error = "cannot open file";
        return nullptr;
    }
    std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > (uint64_t(1) << 30)) {
        if (error)
            *error = "cannot read file";
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        if (error)
            *error = "image: out of memory";
        return nullptr;
    }
    file.seekg(0);
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        if (error)
            *error = "cannot read file";
        return nullptr;
    }
    return decodeImage(bytes.data(), bytes.size(), error);
}

} // namespace velum::platform
