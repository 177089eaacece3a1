// The names a byte array accepts as the algorithm of compress and uncompress. The byte array
// always writes and reads a zlib stream, whichever name is given.
#pragma once

namespace velum::utils {

class CompressionAlgorithm {
public:
    static constexpr const char* ZLIB = "zlib";
    static constexpr const char* DEFLATE = "deflate";
    static constexpr const char* GZIP = "gzip";
};

} // namespace velum::utils
