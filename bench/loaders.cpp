// velum-loaders [--fps F] [--report] URLFILE: loads every URL listed in URLFILE (one a line) at
// once, each through its own URLLoader, in the running main loop of a stage at F frames per second
// (30 when not given), and ends when all of them have completed or failed. Bodies are kept as
// bytes and then dropped. It prints nothing but failures, and with --report one line on standard
// output, "N loads in S s", the time from the first load() to the last loader's end: bench/net.sh
// times it against curl.
// Exit status: 0 when every load completed, 1 when one failed, 2 for a usage error.
#include "velum/app/ApplicationMain.h"
#include "velum/app/Lib.h"
#include "velum/events/Event.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/net/URLLoader.h"
#include "velum/net/URLRequest.h"
#include "kiln/Exception.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace velum;

namespace {

void usage() { std::fprintf(stderr, "usage: velum-loaders [--fps F] [--report] URLFILE\n"); }

} // namespace

int main(int argc, char** argv)
{
    double fps = 30;
    const char* listPath = nullptr;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--report") {
            report = true;
        } else if (arg == "--fps" && i + 1 < argc) {
            char* end = nullptr;
            fps = std::strtod(argv[++i], &end);
            if (*end || !(fps > 0)) {
                usage();
                return 2;
            }
        } else if (!listPath && !arg.starts_with("--")) {
            listPath = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (!listPath) {
        usage();
        return 2;
    }
    std::vector<std::string> urls;
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "velum-loaders: cannot read %s\n", listPath);
        return 2;
    }
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            urls.push_back(line);
    if (urls.empty())
        return 0;

    using Clock = std::chrono::steady_clock;
    Clock::time_point begun, ended;
    size_t finished = 0;
    int failed = 0;
    std::vector<kiln::Ref<net::URLLoader>> loaders;
    try {
        startFramework();
        auto start = kiln::Function::fromLambda([&](kiln::Args) {
            auto done = [&] {
                if (++finished == urls.size()) {
                    ended = Clock::now();
                    Lib::close();
                }
            };
            begun = Clock::now();
            for (const std::string& url : urls) {
                auto loader = kiln::make<net::URLLoader>();
                loader->dataFormat = net::URLLoaderDataFormat::BINARY;
                net::URLLoader* self = loader.get();
                loader->addEventListener(events::Event::COMPLETE, kiln::Function::fromLambda([self, done](kiln::Args) {
                    // The body is not needed: let it go as a program done with it would.
                    self->data = kiln::Dynamic();
                    done();
                }));
                loader->addEventListener(
                    events::IOErrorEvent::IO_ERROR, kiln::Function::fromLambda([&failed, url, done](kiln::Args args) {
                        auto* event = args.empty() ? nullptr : args[0].as<events::IOErrorEvent>();
                        std::string why = event ? event->text : std::string("?");
                        std::fprintf(stderr, "velum-loaders: %s failed: %s\n", url.c_str(), why.c_str());
                        ++failed;
                        done();
                    }));
                loader->load(kiln::make<net::URLRequest>(url));
                loaders.push_back(loader);
            }
        });
        Lib::create(start, 320, 240, fps, 0xFFFFFF, 0, "velum-loaders");
    } catch (const kiln::Exception& e) {
        std::fprintf(stderr, "Error : %s\n", e.text().c_str());
        return 1;
    }
    if (finished < urls.size()) {
        std::fprintf(stderr, "velum-loaders: the loop ended with %zu of %zu loads unfinished\n", urls.size() - finished,
            urls.size());
        return 1;
    }
    if (report)
        std::printf("%zu loads in %.6f s\n", urls.size(), std::chrono::duration<double>(ended - begun).count());
    return failed ? 1 : 0;
}
