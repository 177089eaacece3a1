// Decodes the fuzzer's input as a JPEG file. Beyond the sanitizers' checks: a decoded picture is
// opaque, has a size a surface can have, every pixel reads, and encoding and decoding it again
// keeps its size.
#include "module/surface/Codecs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using velum::platform::Surface;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "JPEG decoder invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The decoder picks the format by its signature; other inputs test the PNG decoder.
    const uint8_t signature[3] = {0xFF, 0xD8, 0xFF};
    if (size < sizeof signature || std::memcmp(data, signature, sizeof signature) != 0)
        return 0;
    std::string error;
    auto surface = velum::platform::decodeImage(data, size, &error);
    if (!surface) {
        check(!error.empty(), "a failed decode gives no reason");
        return 0;
    }
    check(!surface->transparent(), "a JPEG picture decodes as transparent");
    check(surface->width() >= 1 && surface->height() >= 1 && surface->width() <= Surface::MAX_SIDE
            && surface->height() <= Surface::MAX_SIDE,
        "decoded size outside a surface's limits");
    uint32_t all = 0xFFFFFFFFu;
    for (int y = 0; y < surface->height(); ++y)
        for (int x = 0; x < surface->width(); ++x)
            all &= surface->getPixel32(x, y);
    check((all >> 24) == 0xFF, "a JPEG picture has a pixel that is not opaque");

    std::vector<uint8_t> again = velum::platform::encodeJpeg(*surface, 0.9);
    check(!again.empty(), "a decoded picture does not encode");
    auto back = velum::platform::decodeImage(again.data(), again.size(), &error);
    check(back && back->width() == surface->width() && back->height() == surface->height() && !back->transparent(),
        "a re-encoded picture does not decode to the same size");
    return 0;
}
