/*
 * Finds native modules and the primitives they export. For each extension, ".dso" then ".vmod", a
 * module is tried in the working directory, then through dlopen's own search, then under the
 * KILNRT root, then under the kilnrt library directory, then under the module's own library
 * directory. The first handle found is cached by module name and initialized once. A primitive is
 * reached through a getter symbol named by decoratePrimitiveName. When no module file exists, the
 * lookup falls back to a primitive registered under that decorated name.
 */
#include "native/ModuleSearch.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace velum {

namespace {

std::map<std::string, void*>& loadedModules()
{
    // A null entry records a search that failed. The cache check in findModule skips null entries,
    // so that module is searched for again on its next request.
    static std::map<std::string, void*> modules;
    return modules;
}

bool g_debug = false;

const char* envOrNull(const char* name) { return std::getenv(name); }

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Whether the library-directory lines are printed: only while the variable is set.
bool dirDebug() { return envOrNull("KILNRT_LOAD_DEBUG") != nullptr; }

void* tryOpen(const std::string& file)
{
    if (g_debug)
        std::printf(" try %s...\n", file.c_str());
    // RTLD_NOW makes unresolved symbols fail at open time rather than at first call; RTLD_GLOBAL
    // lets modules loaded later resolve symbols against this one.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (g_debug) {
        if (handle)
            std::printf("Loaded : %s.\n", file.c_str());
        else
            std::printf("Error loading library: %s\n", dlerror());
    }
    return handle;
}

// Hands a newly loaded module the value interface and runs its entry point.
void initModule(void* handle)
{
    using SetLoader = void (*)(void* (*)(const char*));
    // The value interface is handed over before the entry point runs, so the entry code can
    // already use it.
    if (auto setLoader = reinterpret_cast<SetLoader>(dlsym(handle, "kiln_set_loader")))
        setLoader(&kiln::resolveValueInterface);
    using Entry = void* (*)();
    if (auto entry = reinterpret_cast<Entry>(dlsym(handle, "__kiln_entry_point"))) {
        if (auto fn = reinterpret_cast<void (*)()>(entry()))
            fn();
    }
}

// The handle of module `module`, or the registered address of `decorated` when the module
// cannot be found but a primitive was registered under that name. Raises when neither exists.
struct Found {
    void* module = nullptr;
    void* registered = nullptr;
};

Found findModule(const std::string& module, const std::string& decorated)
{
    // Once set, debug output stays on until resetModuleSearchForTests clears it.
    if (envOrNull("KILNRT_LOAD_DEBUG"))
        g_debug = true;
    auto& table = loadedModules();
    if (auto it = table.find(module); it != table.end() && it->second)
        return {it->second, nullptr};
    if (g_debug)
        std::printf("Searching for %s...\n", module.c_str());

    void* handle = nullptr;
    // Every location is tried with ".dso" before any location is tried with ".vmod".
    for (const char* ext : {".dso", ".vmod"}) {
        std::string file = module + ext;
        handle = tryOpen("./" + file);
        if (!handle)
            handle = tryOpen(file);
        if (!handle) {
            std::string root = env("KILNRT");
            if (!root.empty())
                handle = tryOpen(root + "/bin/Linux64/" + file);
        }
        if (!handle) {
            std::string dir = findLibraryDir("kilnrt");
            if (!dir.empty())
                handle = tryOpen(dir + "/bin/Linux64/" + file);
        }
        if (!handle) {
            std::string dir = findLibraryDir(module);
            if (!dir.empty())
                handle = tryOpen(dir + "/vmod/Linux64/" + file);
        }
        if (handle)
            break;
    }

    if (!handle) {
        table[module] = nullptr;
        if (void* reg = kiln::registeredPrimitive(decorated))
            return {nullptr, reg};
        kiln::raise("Could not load module " + module + "@" + decorated);
    }
    table[module] = handle;
    initModule(handle);
    return {handle, nullptr};
}

} // namespace

std::string decoratePrimitiveName(const std::string& name, int argCount)
{
    // For example, ("foo", 2) gives "foo__2", while an argument count of 6 or -1 gives
    // "foo__MULT".
    if (argCount >= 0 && argCount <= 5)
        return name + "__" + std::to_string(argCount);
    return name + "__MULT";
}

std::string readSmallFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "";
    // One extra byte holds the terminator. At most 2048 bytes are read, and the text is not
    // trimmed, so a trailing newline stays in the result.
    char buf[2049];
    size_t n = std::fread(buf, 1, 2048, f);
    std::fclose(f);
    buf[n] = 0;
    return std::string(buf); // stops at the first zero byte
}

std::string findLibraryDir(const std::string& library)
{
    const bool debug = dirDebug();
    std::string root = env("KILNPATH");
    if (debug)
        std::printf("KILNPATH env:%s\n", root.c_str());
    if (!root.empty()) {
        root += "/lib";
        if (debug)
            std::printf("KILNPATH dir:%s\n", root.c_str());
    } else {
        // Without KILNPATH, the root is the contents of ~/.kilnlib, used as it stands with no
        // "/lib" appended.
        root = readSmallFile(env("HOME") + "/.kilnlib");
        if (debug) {
            std::printf("KILNPATH home:%s\n", root.c_str());
            std::printf("KILNPATH dir:%s\n", root.c_str());
        }
    }
    if (root.empty()) {
        root = readSmallFile("/etc/.kilnpath");
        if (debug)
            std::printf("KILNPATH etc:%s\n", root.c_str());
    }
    if (root.empty()) {
        root = "/usr/lib/kiln/lib";
        if (debug)
            std::printf("KILNPATH default:%s\n", root.c_str());
    }

    std::string dir = root + "/" + library + "/";
    std::string devFile = dir + ".dev";
    std::string dev = readSmallFile(devFile);
    if (debug)
        std::printf("Read dev location from file :%s, got %s\n", devFile.c_str(), dev.c_str());
    // A non-empty .dev file overrides the versioned layout entirely, and its contents are returned
    // as the directory.
    if (!dev.empty())
        return dev;

    std::string version = readSmallFile(dir + ".current");
    if (version.empty())
        return "";
    // For example, a .current file holding 1.2.0 gives root/library/1,2,0/.
    for (char& c : version)
        if (c == '.')
            c = ',';
    return dir + version + "/";
}

Primitive loadPrimitive(const std::string& module, const std::string& name, int argCount)
{
    std::string decorated = decoratePrimitiveName(name, argCount);
    Found found = findModule(module, decorated);
    if (found.registered)
        return Primitive(found.registered, argCount, module + "@" + decorated);

    void* getter = dlsym(found.module, decorated.c_str());
    if (!getter) {
        std::fprintf(stderr, "Could not find primitive %s.\n", decorated.c_str());
        return {};
    }
    // The exported symbol is a getter function; calling it yields the primitive's address.
    void* address = reinterpret_cast<void* (*)()>(getter)();
    if (!address) {
        std::fprintf(stderr, "Could not identify primitive %s in %s\n", decorated.c_str(), module.c_str());
        return {};
    }
    return Primitive(address, argCount, module + "@" + decorated);
}

void resetModuleSearchForTests()
{
    // Handles are only forgotten, not closed; the next lookup of a module opens it again and runs
    // initModule again.
    loadedModules().clear();
    g_debug = false;
}

} // namespace velum
