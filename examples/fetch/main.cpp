// velum-fetch: fetches one URL through a URLLoader, the way curl does from a shell (options in
// CommandLine.h). The body goes to standard output (or -o FILE) as it arrived; each loader event
// becomes one line on standard error, in the order the loader sends them: "open" (the total is
// known), "progress LOADED/TOTAL", "status CODE" (once the transfer ended), "complete BYTES" (the
// body was written), "error TEXT". Exit status: 0 after complete, 1 after an error, 2 on a usage
// error. No display is needed: the stage that carries the loop is never shown.
#include "CommandLine.h"

#include "velum/app/Lib.h"
#include "velum/app/Run.h"
#include "velum/events/HTTPStatusEvent.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/ProgressEvent.h"
#include "velum/net/URLLoader.h"
#include "velum/stage/Stage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace velum;

int main(int argc, char** argv)
{
    std::optional<fetch::Options> o = fetch::parseOptions(argc, argv);
    if (!o) {
        std::fprintf(stderr, "%s\n", fetch::USAGE);
        return 2;
    }
    setenv("VELUM_HEADLESS", "1", 0); // no window needed; a caller who set the variable keeps it
    int outcome = -1; // 0 after complete, 1 after an error
    auto end = [&](int code) { outcome = code; Lib::close(); };
    fetch::ProgressBar bar;
    auto loader = kiln::make<net::URLLoader>();
    auto endBar = [&] { bar.finish(loader->bytesLoaded, loader->bytesTotal); };
    loader->dataFormat = o->format;
    loader->addEventListener(events::Event::OPEN, [](events::Event&) { fetch::eventLine("open"); });
    loader->addEventListener(events::ProgressEvent::PROGRESS, [&](events::ProgressEvent& e) {
        if (o->progressBar)
            bar.draw(e.bytesLoaded, e.bytesTotal);
        else
            fetch::eventLine("progress " + std::to_string(e.bytesLoaded) + "/" + std::to_string(e.bytesTotal));
    });
    loader->addEventListener(events::HTTPStatusEvent::HTTP_STATUS, [&](events::HTTPStatusEvent& e) {
        endBar();
        fetch::eventLine("status " + std::to_string(e.status));
    });
    loader->addEventListener(events::Event::COMPLETE, [&](events::Event&) {
        endBar();
        std::string body = fetch::bodyText(loader->data, o->format);
        if (!fetch::writeBody(o->output, body)) {
            std::string where = o->output ? "\"" + *o->output + "\"" : "the output";
            fetch::eventLine("error cannot write " + where + ": " + std::strerror(errno));
            return end(1);
        }
        fetch::eventLine("complete " + std::to_string(body.size()));
        end(0);
    });
    loader->addEventListener(events::IOErrorEvent::IO_ERROR, [&](events::IOErrorEvent& e) {
        endBar();
        fetch::eventLine("error " + e.text);
        end(1);
    });
    // A low frame rate keeps the idle loop cheap and still redraws the progress bar often enough.
    int status = run([&](display::Stage& stage) {
        // Progress events come only while the total is known; the bar follows any body by frames.
        stage.addEventListener(events::Event::ENTER_FRAME, [&](events::Event&) {
            if (o->progressBar && outcome < 0 && loader->bytesLoaded > 0)
                bar.draw(loader->bytesLoaded, loader->bytesTotal);
        });
        bar.start();
        loader->load(fetch::makeRequest(*o)); // a local path completes or fails inside load
    }, 8, 8, {"velum-fetch", 10, 0xFFFFFF, false});
    if (status == 0 && outcome < 0)
        std::fprintf(stderr, "velum-fetch: the loop ended before the load did\n");
    return status != 0 || outcome != 0;
}
