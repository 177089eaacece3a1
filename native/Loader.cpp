/*
 * Loads a named primitive from the velum native module. The first call searches several base names
 * in turn and remembers the first that yields the primitive; every later call goes straight to
 * that name. The library's home directory is found by running the kilnlib tool as a child process
 * and reading its output. The run-time system name, read through the std module, chooses the path
 * separator. Tracing goes to stdout only while VELUM_LOAD_DEBUG is set.
 */
#include "native/Loader.h"

#include "native/ModuleSearch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

extern char** environ;

namespace velum {

Primitive Loader::load(const std::string& name, int argCount)
{
    // Later calls are not wrapped in tryLoad, so a module that cannot be found raises to the
    // caller instead of yielding an empty primitive.
    if (moduleInit)
        return loadPrimitive(moduleName, name, argCount);
    // Set before the search, so a search that finds nothing is not repeated; moduleName then stays
    // "velum".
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
            // Drops the first seven characters of the system string and lowercases the rest; only
            // when that equals "windows" is the separator a backslash.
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

// A missing symbol gives an empty primitive and leaves moduleName unchanged; a module that cannot
// be loaded raises, which is turned into an empty primitive here.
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

std::string Loader::findLibraryPath(const std::string& library)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    // In the child, the pipe's write end becomes stdout and both original ends are closed. The
    // parent then closes its own write end, so reading sees end of file once the child exits.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string arg0 = "kilnlib", arg1 = "path", arg2 = library;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "kilnlib", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return "";
    }

    std::string result;
    FILE* out = fdopen(fds[0], "r");
    char line[4096];
    while (out && std::fgets(line, sizeof line, out)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        // Output lines starting with '-' are skipped; the first other line is the path.
        if (!s.empty() && s[0] == '-')
            continue;
        result = s;
        loaderTrace("Found kilnlib " + s);
        break;
    }
    if (out)
        std::fclose(out);
    else
        close(fds[0]);
    int status = 0;
    // Reaps the child so it does not stay behind as a zombie; its exit status is ignored.
    waitpid(pid, &status, 0);
    return result;
}

std::string Loader::sysName()
{
    Primitive p = loadPrimitive("std", "sys_string", 0);
    return p().toString();
}

void Loader::loaderTrace(const std::string& message)
{
    // The get_env primitive is looked up again on every trace call.
    Primitive getEnv = loadPrimitive("std", "get_env", 1);
    if (!getEnv("VELUM_LOAD_DEBUG").isNull()) {
        std::printf("%s\n", message.c_str());
        std::fflush(stdout);
    }
}

// Clears the cached module name, so the next load searches again from the start.
void Loader::velStaticInit()
{
    moduleInit = false;
    moduleName = "";
}

} // namespace velum
