// How a URLLoader delivers a body: the bytes as they came, their text, or decoded variables.
#pragma once

namespace velum::net {

enum class URLLoaderDataFormat { BINARY = 0, TEXT = 1, VARIABLES = 2 };

} // namespace velum::net
