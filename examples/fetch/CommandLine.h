// The command line of velum-fetch: its options, the request and output they ask for, and what it
// writes on standard error (event lines, the progress bar). The loader itself is in main.cpp.
#pragma once

#include "velum/net/URLLoaderDataFormat.h"
#include "velum/net/URLRequest.h"
#include "kiln/Values.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fetch {

constexpr const char* USAGE = "usage: velum-fetch [-X METHOD] [-d DATA] [-H 'Name: value']... [-u user:password] "
                              "[--digest] [-b COOKIES] [-o FILE] [--format text|binary|variables] "
                              "[--progress-bar] URL";

struct Options {
    std::optional<std::string> method;
    std::optional<std::string> data;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> credentials;
    bool digest = false;
    std::optional<std::string> cookies;
    std::optional<std::string> output;
    velum::net::URLLoaderDataFormat format = velum::net::URLLoaderDataFormat::TEXT;
    bool progressBar = false;
    std::string url;
};

// Null on a usage error, after saying what was wrong.
std::optional<Options> parseOptions(int argc, char** argv);

// The request the options describe: method, body, headers, credentials and cookies.
kiln::Ref<velum::net::URLRequest> makeRequest(const Options& o);

// The body as it will be written: the bytes as they came for text and binary, and one
// name=value line per decoded variable for variables. A network load hands variables over as
// undecoded text and a local file as a URLVariables; both end up decoded here.
std::string bodyText(const kiln::Dynamic& data, velum::net::URLLoaderDataFormat format);

// Writes all of `text` to the file, or to standard output without one; false with errno set
// when it could not.
bool writeBody(const std::optional<std::string>& path, const std::string& text);

// One event line on standard error, at once.
void eventLine(const std::string& line);

// The one-line progress bar on standard error, redrawn in place.
class ProgressBar {
public:
    void start() { m_begun = std::chrono::steady_clock::now(); }
    // Redraws the line when something changed since it was last drawn.
    void draw(int loaded, int total);
    // Ends the bar's line, once, so that the next event line starts on its own.
    void finish(int loaded, int total);

private:
    std::chrono::steady_clock::time_point m_begun = std::chrono::steady_clock::now();
    bool m_drawn = false;
    bool m_finished = false;
    int m_loaded = 0;
    int m_total = 0;
    size_t m_width = 0;
};

} // namespace fetch
