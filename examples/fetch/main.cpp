// velum-fetch: fetches one URL through a URLLoader, the way curl does from a shell. The body goes
// to standard output (or -o FILE) exactly as it arrived; every loader event becomes one line on
// standard error, in the order the loader sends them:
//
//   open                  the transfer knows its total
//   progress LOADED/TOTAL new bytes arrived
//   status CODE           the HTTP status, once the transfer ended
//   complete BYTES        the body was written: BYTES bytes
//   error TEXT            the load failed
//
// Exit status: 0 after complete, 1 after an error, 2 on a usage error. The program needs no
// display: it runs the framework headless on a tiny stage that is never shown.
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/events/Event.h"
#include "velum/events/HTTPStatusEvent.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/ProgressEvent.h"
#include "velum/net/URLLoader.h"
#include "velum/net/URLRequest.h"
#include "velum/net/URLRequestHeader.h"
#include "velum/net/URLRequestMethod.h"
#include "velum/net/URLVariables.h"
#include "kiln/Exception.h"
#include "velum/stage/Stage.h"
#include "velum/utils/ByteArray.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace velum;

namespace {

constexpr const char* USAGE = "usage: velum-fetch [-X METHOD] [-d DATA] [-H 'Name: value']... [-u user:password] "
                              "[--digest] [-b COOKIES] [-o FILE] [--format text|binary|variables] "
                              "[--progress-bar] URL";

// The stage only carries the loop that drives transfers; nothing is drawn on it. A low frame
// rate keeps the idle loop cheap, and is still often enough to redraw the progress bar.
constexpr int STAGE_SIZE = 8;
constexpr double FRAME_RATE = 10.0;
constexpr int BAR_WIDTH = 30;

struct Options {
    std::optional<std::string> method;
    std::optional<std::string> data;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> credentials;
    bool digest = false;
    std::optional<std::string> cookies;
    std::optional<std::string> output;
    net::URLLoaderDataFormat format = net::URLLoaderDataFormat::TEXT;
    bool progressBar = false;
    std::string url;
};

std::string trim(const std::string& s)
{
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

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
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        bool takesValue = arg == "-X" || arg == "-d" || arg == "-H" || arg == "-u" || arg == "-b" || arg == "-o"
            || arg == "--format";
        const char* v = nullptr;
        if (takesValue && !(v = value()))
            return bad("option " + arg + " needs a value");
        if (arg == "-X") {
            o.method = v;
        } else if (arg == "-d") {
            o.data = v;
        } else if (arg == "-H") {
            std::string header = v;
            size_t colon = header.find(':');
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
    if (!haveUrl || o.url.empty())
        return bad("no URL");
    return o;
}

kiln::Ref<net::URLRequest> makeRequest(const Options& o)
{
    auto request = kiln::make<net::URLRequest>(o.url);
    if (o.data) {
        request->data = kiln::Dynamic(*o.data);
        request->method = net::URLRequestMethod::POST;
    }
    if (o.method)
        request->method = *o.method;
    for (const auto& [name, value] : o.headers)
        request->requestHeaders.push_back(kiln::make<net::URLRequestHeader>(name, value));
    if (o.credentials) {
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
    if (auto* bytes = data.as<utils::ByteArray>())
        return std::string(bytes->b.begin(), bytes->b.begin() + bytes->length);
    kiln::Ref<net::URLVariables> variables = data.asRef<net::URLVariables>();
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
    FILE* out = path ? std::fopen(path->c_str(), "wb") : stdout;
    if (!out)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int saved = errno;
    ok = (path ? std::fclose(out) : std::fflush(out)) == 0 && ok;
    if (!ok && saved)
        errno = saved;
    return ok;
}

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

// The one-line progress bar on standard error, redrawn in place.
class ProgressBar {
public:
    void start() { m_begun = std::chrono::steady_clock::now(); }

    // Redraws the line when something changed since it was last drawn.
    void draw(int loaded, int total)
    {
        if (m_drawn && loaded == m_loaded && total == m_total)
            return;
        m_drawn = true;
        m_loaded = loaded;
        m_total = total;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begun).count();
        std::string rate = seconds > 0 ? byteCount(loaded / seconds) + "/s" : "-";
        std::string line;
        if (total > 0) {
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
        m_width = line.size();
        line.resize(width, ' ');
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
    }

    // Ends the bar's line, once, so that the next event line starts on its own.
    void finish(int loaded, int total)
    {
        if (!m_drawn || m_finished)
            return;
        draw(loaded, total);
        std::fputc('\n', stderr);
        m_finished = true;
    }

private:
    std::chrono::steady_clock::time_point m_begun = std::chrono::steady_clock::now();
    bool m_drawn = false;
    bool m_finished = false;
    int m_loaded = 0;
    int m_total = 0;
    size_t m_width = 0;
};

void eventLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s\n", USAGE);
        return 2;
    }
    // A fetch never shows a window; a caller who set the variable keeps their choice.
    setenv("VELUM_HEADLESS", "1", 0);

    // Stays 1 unless the load completes: a loop that ends any other way is a failure.
    int status = 1;
    bool finished = false;
    ProgressBar bar;
    kiln::Ref<net::URLLoader> loader;

    try {
        startFramework();
        auto end = [&](int code) {
            finished = true;
            status = code;
            Lib::close();
        };
        auto onOpen = kiln::Function::fromLambda([&](kiln::Args) { eventLine("open"); });
        auto onProgress = kiln::Function::fromLambda([&](kiln::Args args) {
            auto* e = args[0].as<events::ProgressEvent>();
            if (options->progressBar)
                bar.draw(e->bytesLoaded, e->bytesTotal);
            else
                eventLine("progress " + std::to_string(e->bytesLoaded) + "/" + std::to_string(e->bytesTotal));
        });
        auto onStatus = kiln::Function::fromLambda([&](kiln::Args args) {
            bar.finish(loader->bytesLoaded, loader->bytesTotal);
            eventLine("status " + std::to_string(args[0].as<events::HTTPStatusEvent>()->status));
        });
        auto onComplete = kiln::Function::fromLambda([&](kiln::Args) {
            bar.finish(loader->bytesLoaded, loader->bytesTotal);
            if (finished)
                return;
            std::string body = bodyText(loader->data, options->format);
            if (!writeBody(options->output, body)) {
                eventLine("error cannot write " + (options->output ? "\"" + *options->output + "\"" : "the output")
                    + ": " + std::strerror(errno));
                end(1);
                return;
            }
            eventLine("complete " + std::to_string(body.size()));
            end(0);
        });
        auto onError = kiln::Function::fromLambda([&](kiln::Args args) {
            bar.finish(loader->bytesLoaded, loader->bytesTotal);
            eventLine("error " + args[0].as<events::IOErrorEvent>()->text);
            end(1);
        });
        // Transfers report through progress events only while their total is known; the bar
        // also follows a body of unknown length, from what each poll has loaded.
        auto onFrame = kiln::Function::fromLambda([&](kiln::Args) {
            if (options->progressBar && !finished && loader->bytesLoaded > 0)
                bar.draw(loader->bytesLoaded, loader->bytesTotal);
        });
        auto start = kiln::Function::fromLambda([&](kiln::Args) {
            loader = kiln::make<net::URLLoader>();
            loader->dataFormat = options->format;
            loader->addEventListener(events::Event::OPEN, onOpen);
            loader->addEventListener(events::ProgressEvent::PROGRESS, onProgress);
            loader->addEventListener(events::HTTPStatusEvent::HTTP_STATUS, onStatus);
            loader->addEventListener(events::Event::COMPLETE, onComplete);
            loader->addEventListener(events::IOErrorEvent::IO_ERROR, onError);
            Lib::velGetStage()->addEventListener(events::Event::ENTER_FRAME, onFrame);
            bar.start();
            // A local path completes or fails inside load; the listeners above see it all the same.
            loader->load(makeRequest(*options));
        });
        Lib::create(start, STAGE_SIZE, STAGE_SIZE, FRAME_RATE, 0xFFFFFF, 0, "velum-fetch");
    } catch (const kiln::Exception& e) {
        std::fprintf(stderr, "Error : %s\n", e.text().c_str());
        return 1;
    }
    if (!finished)
        std::fprintf(stderr, "velum-fetch: the loop ended before the load did\n");
    return status;
}
