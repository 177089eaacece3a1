#include "velum/native/ModuleSearch.h"

#include <dlfcn.h>
#include <link.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace velum {

namespace {

std::map<std::string, void*>& loadedModules()
{
    static std::map<std::string, void*> modules;
    return modules;
}

bool g_debug = false;

// The module files found unusable so far, by their real path.
std::set<std::string>& reportedFiles()
{
    static std::set<std::string> files;
    return files;
}

// What a failed search tried, for loadFailureReport: per module name, "place: why" lines in the
// order tried; and the primitives found missing from a loaded module.
std::map<std::string, std::vector<std::string>>& failedSearches()
{
    static std::map<std::string, std::vector<std::string>> searches;
    return searches;
}

std::vector<std::string>& missingPrimitives()
{
    static std::vector<std::string> missing;
    return missing;
}

// The attempts of the search under way.
std::vector<std::string>* g_attempts = nullptr;

void noteAttempt(const std::string& place, const std::string& why)
{
    if (g_attempts)
        g_attempts->push_back(place + ": " + why);
}

// dlopen's reason, less the path it repeats at the front.
std::string dlopenReason(const std::string& path)
{
    const char* e = dlerror();
    std::string why = e ? e : "dlopen failed";
    if (why.rfind(path + ": ", 0) == 0)
        why.erase(0, path.size() + 2);
    return why;
}

// The file a loaded module came from.
std::string modulePath(void* handle)
{
    const link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        return map->l_name;
    return "a module loaded without a path";
}

const char* envOrNull(const char* name) { return std::getenv(name); }

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Whether the library-directory lines are printed: only while the variable is set.
bool dirDebug() { return envOrNull("KILNRT_LOAD_DEBUG") != nullptr; }

// ---- module files are checked before dlopen maps them ----
//
// dlopen maps a shared object's segments straight from the file. When the file is shorter than
// its headers say (a copy or a download cut off), touching a segment past the end raises SIGBUS
// inside the loader and the program dies without a word. So a module file is only handed to
// dlopen when its ELF header is one this process can load and every header and loaded segment
// lies within the file; any other file is skipped with a message, and the search goes on.

#if defined(__x86_64__)
constexpr Elf64_Half HOST_MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half HOST_MACHINE = EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr Elf64_Half HOST_MACHINE = EM_RISCV;
#elif defined(__powerpc64__)
constexpr Elf64_Half HOST_MACHINE = EM_PPC64;
#else
#error "the module file check knows no ELF machine number for this architecture"
#endif
static_assert(sizeof(void*) == 8, "modules are checked as 64-bit ELF files");
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char HOST_DATA = ELFDATA2LSB;
#else
constexpr unsigned char HOST_DATA = ELFDATA2MSB;
#endif

// Whether offset + count * size, the end of a table in the file, is at most fileSize.
bool tableFits(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize)
{
    if (offset > fileSize)
        return false;
    return size == 0 || count <= (fileSize - offset) / size;
}

bool readAt(int fd, void* out, size_t n, uint64_t offset)
{
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// Why the open file is not a whole shared object for this process; "" when it is one.
std::string elfProblem(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return "not a regular file";
    const uint64_t size = uint64_t(st.st_size);
    Elf64_Ehdr eh {};
    if (size < SELFMAG || !readAt(fd, &eh, size_t(std::min<uint64_t>(size, sizeof eh)), 0)
        || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (size < sizeof eh)
        return "truncated: shorter than an ELF header";
    if (eh.e_ident[EI_CLASS] != ELFCLASS64)
        return "not a 64-bit ELF file";
    if (eh.e_ident[EI_DATA] != HOST_DATA)
        return "ELF file of the other byte order";
    if (eh.e_machine != HOST_MACHINE)
        return "ELF file for another machine";
    if (eh.e_type != ET_DYN)
        return "not a shared object";
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0)
        return "no valid program headers";

    // With more than 0xFFFE entries, the counts live in the first section header.
    uint64_t phnum = eh.e_phnum, shnum = eh.e_shnum;
    if (eh.e_shoff != 0) {
        if (eh.e_shentsize != sizeof(Elf64_Shdr))
            return "no valid section headers";
        if (eh.e_phnum == PN_XNUM || eh.e_shnum == 0) {
            Elf64_Shdr first {};
            if (!tableFits(eh.e_shoff, 1, sizeof first, size) || !readAt(fd, &first, sizeof first, eh.e_shoff))
                return "truncated: the section headers lie beyond its end";
            if (eh.e_phnum == PN_XNUM)
                phnum = first.sh_info;
            if (eh.e_shnum == 0)
                shnum = first.sh_size;
        }
        if (!tableFits(eh.e_shoff, shnum, eh.e_shentsize, size))
            return "truncated: the section headers lie beyond its end";
    }
    if (!tableFits(eh.e_phoff, phnum, eh.e_phentsize, size))
        return "truncated: the program headers lie beyond its end";

    std::vector<Elf64_Phdr> headers(phnum);
    if (!readAt(fd, headers.data(), headers.size() * sizeof(Elf64_Phdr), eh.e_phoff))
        return "cannot read its program headers";
    for (const Elf64_Phdr& ph : headers) {
        if (ph.p_type == PT_LOAD && !tableFits(ph.p_offset, 1, ph.p_filesz, size))
            return "truncated: a loaded segment lies beyond its end";
    }
    return "";
}

// The folders the system loader searches for a bare file name on behalf of this program:
// library path, run path, system folders.
std::vector<std::string> loaderSearchFolders()
{
    std::vector<std::string> folders;
    void* self = dlopen(nullptr, RTLD_NOW);
    if (!self)
        return folders;
    Dl_serinfo head {};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &head) == 0 && head.dls_size >= sizeof head) {
        // The folder names follow the Dl_serinfo in one block; double-aligned storage holds both.
        std::vector<double> storage((head.dls_size + sizeof(double) - 1) / sizeof(double));
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
        info->dls_size = head.dls_size;
        info->dls_cnt = head.dls_cnt;
        if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                std::string dir = info->dls_serpath[i].dls_name;
                folders.push_back(dir.empty() ? "." : dir);
            }
        }
    }
    dlclose(self);
    return folders;
}

// Whether dlopen may be given the file at `path`. A file that cannot be opened here is left to
// dlopen, which reports why; a file that is not a whole shared object is refused with a message.
bool loadable(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    std::string problem = elfProblem(fd);
    ::close(fd);
    if (problem.empty())
        return true;
    noteAttempt(path, problem);
    // The search meets the same file under several names and in each search: one message each.
    char* real = ::realpath(path.c_str(), nullptr);
    bool reported = !reportedFiles().insert(real ? real : path).second;
    std::free(real);
    if (!reported)
        std::fprintf(stderr, "Skipping module file %s: %s.\n", path.c_str(), problem.c_str());
    if (g_debug)
        std::printf("Error loading library: %s: %s\n", path.c_str(), problem.c_str());
    return false;
}

void* tryOpen(const std::string& file)
{
    if (g_debug)
        std::printf(" try %s...\n", file.c_str());
    // A bare name is looked for here in the loader's own folders, and the file found is opened by
    // its path, so that the file checked is the file loaded; like the loader, the search passes
    // over files it cannot use. Only a name found nowhere goes to dlopen as it is.
    std::string path;
    std::string notFoundWhy;
    if (file.find('/') != std::string::npos) {
        if (::access(file.c_str(), F_OK) != 0) {
            noteAttempt(file, std::strerror(errno));
            if (g_debug)
                std::printf("Error loading library: %s: cannot open shared object file: No such file or directory\n",
                            file.c_str());
            return nullptr;
        }
        if (!loadable(file))
            return nullptr;
        path = file;
    } else {
        bool refused = false;
        std::vector<std::string> folders = loaderSearchFolders();
        for (const std::string& dir : folders) {
            std::string candidate = dir + "/" + file;
            if (::access(candidate.c_str(), F_OK) != 0)
                continue;
            if (loadable(candidate)) {
                path = candidate;
                break;
            }
            refused = true;
        }
        if (path.empty() && refused)
            return nullptr;
        if (path.empty()) {
            // Found in no folder: dlopen may still know the name (an object already loaded).
            path = file;
            std::string list;
            for (size_t i = 0; i < folders.size(); ++i)
                if (std::find(folders.begin(), folders.begin() + long(i), folders[i]) == folders.begin() + long(i))
                    list += (list.empty() ? "" : ", ") + folders[i];
            notFoundWhy = "not in the system loader's folders (" + list + ")";
        }
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        std::string why = dlopenReason(path);
        noteAttempt(path, notFoundWhy.empty() ? why : notFoundWhy);
        if (g_debug)
            std::printf("Error loading library: %s: %s\n", path.c_str(), why.c_str());
        return nullptr;
    }
    if (g_debug)
        std::printf("Loaded : %s.\n", file.c_str());
    return handle;
}

// Hands a newly loaded module the value interface and runs its entry point.
void initModule(void* handle)
{
    using SetLoader = void (*)(void* (*)(const char*));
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
    if (envOrNull("KILNRT_LOAD_DEBUG"))
        g_debug = true;
    auto& table = loadedModules();
    if (auto it = table.find(module); it != table.end() && it->second)
        return {it->second, nullptr};
    if (g_debug)
        std::printf("Searching for %s...\n", module.c_str());

    std::vector<std::string> attempts;
    g_attempts = &attempts;
    void* handle = nullptr;
    for (const char* ext : {".dso", ".vmod"}) {
        std::string file = module + ext;
        handle = tryOpen("./" + file);
        if (!handle)
            handle = tryOpen(file);
        if (!handle) {
            std::string root = env("KILNRT");
            if (!root.empty())
                handle = tryOpen(root + "/bin/Linux64/" + file);
            else
                noteAttempt("$KILNRT/bin/Linux64/" + file, "KILNRT is not set");
        }
        if (!handle) {
            std::string dir = findLibraryDir("kilnrt");
            if (!dir.empty())
                handle = tryOpen(dir + "/bin/Linux64/" + file);
            else
                noteAttempt("the kilnrt library's bin/Linux64/" + file, "no kilnrt library is installed");
        }
        if (!handle) {
            std::string dir = findLibraryDir(module);
            if (!dir.empty())
                handle = tryOpen(dir + "/vmod/Linux64/" + file);
            else
                noteAttempt("the " + module + " library's vmod/Linux64/" + file, "no " + module + " library is installed");
        }
        if (handle)
            break;
    }
    g_attempts = nullptr;

    if (!handle) {
        failedSearches()[module] = std::move(attempts);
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
    if (argCount >= 0 && argCount <= 5)
        return name + "__" + std::to_string(argCount);
    return name + "__MULT";
}

std::string readSmallFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "";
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
    if (!dev.empty())
        return dev;

    std::string version = readSmallFile(dir + ".current");
    if (version.empty())
        return "";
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
        missingPrimitives().push_back(decorated + " is not in module " + module + " (" + modulePath(found.module) + ")");
        return {};
    }
    void* address = reinterpret_cast<void* (*)()>(getter)();
    if (!address) {
        std::fprintf(stderr, "Could not identify primitive %s in %s\n", decorated.c_str(), module.c_str());
        missingPrimitives().push_back(decorated + " of module " + module + " (" + modulePath(found.module)
                                      + ") answered no address");
        return {};
    }
    return Primitive(address, argCount, module + "@" + decorated);
}

std::string loadFailureReport()
{
    std::string out;
    for (const auto& [module, attempts] : failedSearches()) {
        // A name that was found under another name in the end is not a failure.
        if (auto it = loadedModules().find(module); it != loadedModules().end() && it->second)
            continue;
        out += "velum: the native module \"" + module + "\" was not found; places looked at:\n";
        for (const std::string& a : attempts)
            out += "  " + a + "\n";
    }
    for (const std::string& p : missingPrimitives())
        out += "velum: the primitive " + p + "\n";
    return out;
}

void resetModuleSearchForTests()
{
    loadedModules().clear();
    failedSearches().clear();
    missingPrimitives().clear();
    reportedFiles().clear();
    g_debug = false;
}

} // namespace velum
