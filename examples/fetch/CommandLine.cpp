// The command line of velum-fetch (see CommandLine.h).
#include "CommandLine.h"

#include "velum/net/URLRequestHeader.h"
#include "velum/net/URLRequestMethod.h"
#include "velum/net/URLVariables.h"
#include "velum/utils/ByteArray.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

using namespace velum;

namespace fetch {

namespace {

// Character cells between the brackets of the progress bar: filled cells are '#' and the rest are
// spaces.
constexpr int BAR_WIDTH = 30;

// Strips spaces and tabs from both ends only, so ' a b\t' gives 'a b'; an all-blank string gives
// an empty one.
std::string trim(const std::string& s)
{
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// Divides by 1024 until the value is below 1024 or the unit is GiB, so 1536 gives '1.5 KiB' and
// 500 gives '500 B' with no decimals.
std::string byteCount(double n)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int u = 0;
    while (n >= 1024 && u < 3) {
        n /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", n, units[u]);
    return text;
}

} // namespace

// Null on a usage error, after saying what was wrong.
std::optional<Options> parseOptions(int argc, char** argv)
{
    Options o;
    bool haveUrl = false;
    auto bad = [](const std::string& why) {
        std::fprintf(stderr, "velum-fetch: %s\n", why.c_str());
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances i past the value it consumes, so the loop never reads that value as a URL; null
        // when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        bool takesValue = arg == "-X" || arg == "-d" || arg == "-H" || arg == "-u" || arg == "-b" || arg == "-o"
            || arg == "--format";
        const char* v = nullptr;
        // v stays null for flags without a value, such as --digest and --progress-bar.
        if (takesValue && !(v = value()))
            return bad("option " + arg + " needs a value");
        if (arg == "-X") {
            o.method = v;
        } else if (arg == "-d") {
            o.data = v;
        } else if (arg == "-H") {
            std::string header = v;
            size_t colon = header.find(':');
            // The name must be non-blank after trimming, but the value may be empty: 'X-A:' gives
            // ('X-A', '').
            if (colon == std::string::npos || trim(header.substr(0, colon)).empty())
                return bad("a header is 'Name: value': " + header);
            o.headers.emplace_back(trim(header.substr(0, colon)), trim(header.substr(colon + 1)));
        } else if (arg == "-u") {
            o.credentials = v;
        } else if (arg == "--digest") {
            o.digest = true;
        } else if (arg == "-b") {
            o.cookies = v;
        } else if (arg == "-o") {
            o.output = v;
        } else if (arg == "--format") {
            std::string f = v;
            if (f == "text")
                o.format = net::URLLoaderDataFormat::TEXT;
            else if (f == "binary")
                o.format = net::URLLoaderDataFormat::BINARY;
            else if (f == "variables")
                o.format = net::URLLoaderDataFormat::VARIABLES;
            else
                return bad("unknown format " + f);
        } else if (arg == "--progress-bar") {
            o.progressBar = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return bad("unknown option " + arg);
        } else if (haveUrl) {
            return bad("only one URL: " + arg);
        } else {
            o.url = arg;
            haveUrl = true;
        }
    }
    // An empty URL argument counts as no URL.
    if (!haveUrl || o.url.empty())
        return bad("no URL");
    return o;
}

kiln::Ref<net::URLRequest> makeRequest(const Options& o)
{
    auto request = kiln::make<net::URLRequest>(o.url);
    // -d implies POST, but the -X method is applied afterwards and overrides it.
    if (o.data) {
        request->data = kiln::Dynamic(*o.data);
        request->method = net::URLRequestMethod::POST;
    }
    if (o.method)
        request->method = *o.method;
    for (const auto& [name, value] : o.headers)
        request->requestHeaders.push_back(kiln::make<net::URLRequestHeader>(name, value));
    if (o.credentials) {
        // The split is at the first colon, so 'ann:x:y' gives user 'ann' and password 'x:y';
        // without a colon the whole string is the user and the password is empty.
        size_t colon = o.credentials->find(':');
        std::string user = o.credentials->substr(0, colon);
        std::string password = colon == std::string::npos ? std::string() : o.credentials->substr(colon + 1);
        if (o.digest)
            request->digestAuth(user, password);
        else
            request->basicAuth(user, password);
    }
    if (o.cookies)
        request->cookieString = *o.cookies;
    return request;
}

// The body as it will be written: the bytes as they came for text and binary, and one
// name=value line per decoded variable for variables. A network load hands variables over as
// undecoded text and a local file as a URLVariables; both end up decoded here.
std::string bodyText(const kiln::Dynamic& data, net::URLLoaderDataFormat format)
{
    // Only the first length bytes of the array's buffer are taken.
    if (auto* bytes = data.as<utils::ByteArray>())
        return std::string(bytes->b.begin(), bytes->b.begin() + bytes->length);
    kiln::Ref<net::URLVariables> variables = data.asRef<net::URLVariables>();
    // For the variables format, undecoded text is decoded here; a value that is not a string is
    // decoded from an empty string.
    if (!variables && format == net::URLLoaderDataFormat::VARIABLES)
        variables = kiln::make<net::URLVariables>(data.isString() ? data.asString() : std::string());
    if (variables) {
        std::string lines;
        for (const auto& [name, value] : variables->variables())
            lines += name + "=" + value + "\n";
        return lines;
    }
    return data.isString() ? data.asString() : std::string();
}

// Writes all of `text` to the file, or to standard output without one; false with errno set
// when it could not.
bool writeBody(const std::optional<std::string>& path, const std::string& text)
{
    // Without a path, the body goes to standard output, which is flushed below rather than closed.
    FILE* out = path ? std::fopen(path->c_str(), "wb") : stdout;
    if (!out)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Keeps the errno of the write, because fclose or fflush can overwrite it.
    int saved = errno;
    ok = (path ? std::fclose(out) : std::fflush(out)) == 0 && ok;
    // Restores the write's errno only when the write had set one; otherwise the errno from closing
    // or flushing stands.
    if (!ok && saved)
        errno = saved;
    return ok;
}

void eventLine(const std::string& line)
{
    // Each line is flushed at once so it appears immediately on standard error.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}


void ProgressBar::draw(int loaded, int total)
{
    // Skips redrawing when neither count has changed since the last draw.
    if (m_drawn && loaded == m_loaded && total == m_total)
        return;
    m_drawn = true;
    m_loaded = loaded;
    m_total = total;
    // The rate is the average since m_begun, not the rate of recent progress.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begun).count();
    std::string rate = seconds > 0 ? byteCount(loaded / seconds) + "/s" : "-";
    std::string line;
    if (total > 0) {
        // loaded is clamped to total, so 512 of 1024 fills 15 of the 30 cells and shows ' 50%'.
        int filled = int(double(BAR_WIDTH) * std::min(loaded, total) / total);
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", int(100.0 * std::min(loaded, total) / total));
        line = "[" + std::string(size_t(filled), '#') + std::string(size_t(BAR_WIDTH - filled), ' ') + "] "
            + percent + " " + byteCount(loaded) + " of " + byteCount(total) + ", " + rate;
    } else {
        // Without a total there is nothing to fill: the bytes so far and the rate.
        line = byteCount(loaded) + " so far, " + rate;
    }
    // Spaces cover what a longer earlier line left behind.
    size_t width = std::max(line.size(), m_width);
    // Remembers this line's length, so the next draw pads a shorter line to cover it.
    m_width = line.size();
    line.resize(width, ' ');
    // The carriage return makes each draw overwrite the same terminal line.
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void ProgressBar::finish(int loaded, int total)
{
    // Returns early if no bar was drawn or finish already ran, so at most one newline is written.
    if (!m_drawn || m_finished)
        return;
    draw(loaded, total);
    std::fputc('\n', stderr);
    m_finished = true;
}

} // namespace fetch
