// Decodes the fuzzer's input as a PNG file. The checksum of every chunk is made right first, or
// libpng would turn away nearly every mutated file at its first chunk. Beyond the sanitizers'
// checks: a decoded picture has a size a surface can have, every pixel reads, and it survives
// encoding and decoding again: an opaque picture pixel for pixel, a transparent one with its size
// and transparency.
#include "module/surface/Codecs.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using velum::platform::Surface;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "PNG decoder invariant broken: %s\n", what);
        std::abort();
    }
}

uint32_t readBig32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Rewrites the CRC of each whole chunk (length, type, data, CRC) after the signature.
void fixChecksums(std::vector<uint8_t>& file)
{
    size_t at = 8;
    while (file.size() - at >= 12) {
        const uint64_t length = readBig32(&file[at]);
        if (length > file.size() - at - 12)
            break;
        const uint32_t crc = uint32_t(crc32(0, &file[at + 4], uInt(4 + length)));
        uint8_t* out = &file[at + 8 + length];
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        at += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The decoder picks the format by its signature; other inputs test the JPEG decoder.
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof signature || std::memcmp(data, signature, sizeof signature) != 0)
        return 0;
    std::vector<uint8_t> file(data, data + size);
    fixChecksums(file);
    std::string error;
    auto surface = velum::platform::decodeImage(file.data(), file.size(), &error);
    if (!surface) {
        check(!error.empty(), "a failed decode gives no reason");
        return 0;
    }
    check(surface->width() >= 1 && surface->height() >= 1 && surface->width() <= Surface::MAX_SIDE
            && surface->height() <= Surface::MAX_SIDE,
        "decoded size outside a surface's limits");
    uint32_t any = 0;
    for (int y = 0; y < surface->height(); ++y)
        for (int x = 0; x < surface->width(); ++x)
            any |= surface->getPixel32(x, y);
    check(surface->transparent() || (any >> 24) == 0xFF, "an opaque picture has a pixel that is not opaque");

    std::vector<uint8_t> again = velum::platform::encodePng(*surface);
    check(!again.empty(), "a decoded picture does not encode");
    auto back = velum::platform::decodeImage(again.data(), again.size(), &error);
    check(back && back->width() == surface->width() && back->height() == surface->height()
            && back->transparent() == surface->transparent(),
        "a re-encoded picture does not decode to the same size and kind");
    if (!surface->transparent()) {
        for (int y = 0; y < surface->height(); ++y)
            for (int x = 0; x < surface->width(); ++x)
                check(back->getPixel32(x, y) == surface->getPixel32(x, y), "an opaque picture changes on re-encoding");
    }
    return 0;
}
