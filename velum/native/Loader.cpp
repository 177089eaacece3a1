#include "velum/native/Loader.h"

#include "velum/native/ModuleSearch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>

extern char** environ;

namespace velum {

namespace {

// Takes the lines of `pending` up to the first that does not begin with "-", and returns that
// one. After the end of the output the unterminated rest counts as a last line.
std::optional<std::string> takeAnswer(std::string& pending, bool ended)
{
    for (;;) {
        size_t nl = pending.find('\n');
        if (nl == std::string::npos && !(ended && !pending.empty()))
            return std::nullopt;
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl == std::string::npos ? nl : nl + 1);
        if (line.empty() || line[0] != '-')
            return line;
    }
}

} // namespace

Primitive Loader::load(const std::string& name, int argCount)
{
    if (moduleInit)
        return loadPrimitive(moduleName, name, argCount);
    moduleInit = true;
    moduleName = "velum";

    Primitive result = tryLoad("./velum", name, argCount);
    if (!result)
        result = tryLoad(".\\velum", name, argCount);
    if (!result)
        result = tryLoad("velum", name, argCount);
    if (!result) {
        std::string home = findLibraryPath("velum");
        if (!home.empty()) {
            std::string sys = sysName();
            std::string lower = sys.size() > 7 ? sys.substr(7) : "";
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            std::string sep = lower == "windows" ? "\\" : "/";
            result = tryLoad(home + sep + "vmod" + sep + sys + sep + "velum", name, argCount);
            if (!result)
                result = tryLoad(home + sep + "vmod" + sep + sys + "64" + sep + "velum", name, argCount);
        }
    }
    loaderTrace("Result : " + result.toString());
    return result;
}

Primitive Loader::tryLoad(const std::string& baseName, const std::string& name, int argCount)
{
    try {
        Primitive p = loadPrimitive(baseName, name, argCount);
        if (p) {
            loaderTrace("Got result " + baseName);
            moduleName = baseName;
        }
        return p;
    } catch (const kiln::Exception&) {
        loaderTrace("Failed to load : " + baseName);
        return {};
    }
}

std::string Loader::findLibraryPath(const std::string& library) { return findLibraryPath(library, KILNLIB_DEADLINE); }

std::string Loader::findLibraryPath(const std::string& library, std::chrono::milliseconds deadline)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Its own process group, so that giving up on the command also ends whatever it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string arg0 = "kilnlib", arg1 = "path", arg2 = library;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "kilnlib", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return "";
    }

    // Start-up must not hang on a command that never answers or never ends: its output is read
    // against one overall deadline, and only up to the answer.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    std::string pending;
    std::optional<std::string> answer;
    bool ended = false;
    while (!answer && !ended) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char chunk[4096];
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            pending.append(chunk, size_t(n));
        ended = n <= 0;
        answer = takeAnswer(pending, ended);
        // No path is this long: the command is not giving one.
        if (pending.size() > 65536)
            break;
    }
    close(fds[0]);

    // A command that has answered, or closed its output, is given a moment to end by itself;
    // one that is still running then is killed. Either way it is reaped: no zombie is left.
    auto reaped = [&] {
        int status = 0;
        pid_t done;
        while ((done = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) { }
        return done != 0;
    };
    bool gone = reaped();
    for (int wait = 0; !gone && (answer || ended) && wait < 20; ++wait) {
        usleep(5000);
        gone = reaped();
    }
    if (!gone) {
        int status = 0;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL); // in case it left its group
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    if (!answer)
        return "";
    loaderTrace("Found kilnlib " + *answer);
    return *answer;
}

std::string Loader::sysName()
{
    Primitive p = loadPrimitive("std", "sys_string", 0);
    return p().toString();
}

void Loader::loaderTrace(const std::string& message)
{
    Primitive getEnv = loadPrimitive("std", "get_env", 1);
    if (!getEnv("VELUM_LOAD_DEBUG").isNull()) {
        std::printf("%s\n", message.c_str());
        std::fflush(stdout);
    }
}

void Loader::velStaticInit()
{
    moduleInit = false;
    moduleName = "";
}

} // namespace velum
