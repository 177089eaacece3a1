/*
 * Tests how native modules are found and loaded: primitive names decorated by argument count, each
 * place the search looks, the debug and failure reports, calls with wrong argument counts,
 * primitives registered without a module, the skipping of damaged module files, and the external
 * kilnlib command with its deadline. Module files are copies of the std module that sits beside
 * the test binary. They are placed in a fresh temporary working directory for each case, with the
 * search variables cleared and the module table reset, so a search can find only what the case
 * placed. Lookups that dlopen might crash run in a forked child, whose exit status and standard
 * error are checked.
 */
#include "velum/native/Loader.h"
#include "velum/native/ModuleSearch.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

namespace fs = std::filesystem;

#if defined(__aarch64__)
// Chooses a foreign machine type when a test writes into the ELF header.
constexpr bool HOST_IS_AARCH64 = true;
#else
constexpr bool HOST_IS_AARCH64 = false;
#endif

namespace {

// A copy of the std module serves as a module file to find: it exports "get_env" with one
// argument.
fs::path stdModule() { return fs::read_symlink("/proc/self/exe").parent_path() / "std.dso"; }

void writeFile(const fs::path& p, const std::string& text)
{
    // Missing parent folders are created first. Binary mode keeps the text byte for byte.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void placeModule(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    // overwrite_existing lets a case replace a file already placed at the same path.
    fs::copy_file(stdModule(), p, fs::copy_options::overwrite_existing);
}

// The first `size` bytes of the std module, as a copy cut off in transfer would hold.
void placeTruncatedModule(const fs::path& p, size_t size)
{
    std::ifstream in(stdModule(), std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), std::streamsize(size));
    // The std module must hold at least size bytes, or the copy would be shorter than asked.
    ASSERT_EQ(size_t(in.gcount()), size);
    writeFile(p, bytes);
}

// Where the last loaded segment of the std module ends: the part of the file that dlopen maps.
size_t loadedExtent()
{
    std::ifstream in(stdModule(), std::ios::binary);
    // Assumes a 64-bit ELF in host byte order. Program header i starts at e_phoff + i ×
    // e_phentsize.
    Elf64_Ehdr eh {};
    in.read(reinterpret_cast<char*>(&eh), sizeof eh);
    size_t end = 0;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph {};
        in.seekg(std::streamoff(eh.e_phoff + uint64_t(i) * eh.e_phentsize));
        in.read(reinterpret_cast<char*>(&ph), sizeof ph);
        // Only PT_LOAD segments are mapped. The extent is the largest offset plus file size among
        // them.
        if (ph.p_type == PT_LOAD)
            end = std::max(end, size_t(ph.p_offset + ph.p_filesz));
    }
    return end;
}

// How a child process ended, and what it wrote on standard error.
struct ChildEnd {
    int status = 0;
    std::string err;
    // False for a process killed by a signal, whatever the status bits hold.
    [[nodiscard]] bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    [[nodiscard]] std::string describe() const
    {
        if (WIFSIGNALED(status))
            return "killed by signal " + std::to_string(WTERMSIG(status)) + "; stderr: " + err;
        return "exit status " + std::to_string(WEXITSTATUS(status)) + "; stderr: " + err;
    }
};

// Runs `body` in a child process, whose exit status is what `body` returns: a crash in it is
// reported instead of ending the tests.
ChildEnd inChild(const fs::path& errFile, const std::function<int()>& body)
{
    // Flushing before fork stops buffered output from being written by both parent and child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard error goes to errFile, which the parent reads once the child has
        // ended.
        int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        int code = body();
        // _exit skips stdio flushing, so the child flushes first.
        std::fflush(nullptr);
        ::_exit(code);
    }
    ChildEnd end;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) { }
    std::ifstream in(errFile);
    end.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return end;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each case runs in a fresh temporary folder as working directory, with the search variables
// set for that case only, and with the module table forgotten.
class ModuleSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        // The process id and a counter keep concurrent test processes and successive cases from
        // sharing a folder.
        m_dir = fs::temp_directory_path() / ("velum-search-" + std::to_string(getpid()) + "-" + std::to_string(s_counter++));
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        // All five variables are saved for TearDown. PATH alone is left set, so commands can still
        // be found; HOME then points inside the case folder.
        for (const char* v : {"KILNPATH", "HOME", "KILNRT", "KILNRT_LOAD_DEBUG", "PATH"}) {
            const char* old = std::getenv(v);
            m_saved[v] = old ? std::optional<std::string>(old) : std::nullopt;
            if (std::string(v) != "PATH")
                unsetenv(v);
        }
        setenv("HOME", (m_dir / "home").c_str(), 1);
        // Forgets modules found by earlier cases, so a search cannot be answered from their
        // results.
        velum::resetModuleSearchForTests();
    }
    void TearDown() override
    {
        // The working directory is restored before the folder is removed.
        fs::current_path(m_oldCwd);
        for (auto& [k, v] : m_saved) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
        velum::resetModuleSearchForTests();
        fs::remove_all(m_dir);
    }
    // A module name no other case uses, so the system loader cannot hand back an earlier copy.
    std::string uniqueModule() { return "mod" + std::to_string(getpid()) + "x" + std::to_string(s_counter++); }

    fs::path m_dir;
    fs::path m_oldCwd;
    std::map<std::string, std::optional<std::string>> m_saved;
    static inline int s_counter = 0;
};

TEST_F(ModuleSearch, DecoratesNamesByArgumentCount)
{
    // Counts 0 to 5 are appended as they are, while -1 and 6 both become __MULT.
    EXPECT_EQ(velum::decoratePrimitiveName("vel_get_url", 1), "vel_get_url__1");
    EXPECT_EQ(velum::decoratePrimitiveName("p", 5), "p__5");
    EXPECT_EQ(velum::decoratePrimitiveName("p", -1), "p__MULT");
    EXPECT_EQ(velum::decoratePrimitiveName("p", 6), "p__MULT");
}

TEST_F(ModuleSearch, FindsAModuleAtEachStepOfTheSearch)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir, const std::string& m)> place;
    };
    // Each case places the module at one step only. The .current file's "2.7.1" becomes a folder
    // named "2,7,1". A .dev file names the folder to use, and HOME/.kilnlib names a library root
    // that holds a .dev per module.
    const Case cases[] = {
        {"working directory", [](const fs::path& d, const std::string& m) { placeModule(d / (m + ".dso")); }},
        {"KILNRT", [](const fs::path& d, const std::string& m) {
             setenv("KILNRT", (d / "rt").c_str(), 1);
             placeModule(d / "rt/bin/Linux64" / (m + ".dso"));
         }},
        {"kilnrt library directory from .dev", [](const fs::path& d, const std::string& m) {
             setenv("KILNPATH", (d / "kp").c_str(), 1);
             writeFile(d / "kp/lib/kilnrt/.dev", (d / "dev").string());
             placeModule(d / "dev/bin/Linux64" / (m + ".dso"));
         }},
        {"module library directory from .current", [](const fs::path& d, const std::string& m) {
             setenv("KILNPATH", (d / "kp").c_str(), 1);
             writeFile(d / "kp/lib" / m / ".current", "2.7.1");
             placeModule(d / "kp/lib" / m / "2,7,1/vmod/Linux64" / (m + ".dso"));
         }},
        {"library root from HOME/.kilnlib", [](const fs::path& d, const std::string& m) {
             writeFile(d / "home/.kilnlib", (d / "root").string());
             writeFile(d / "root" / m / ".dev", (d / "devhome").string());
             placeModule(d / "devhome/vmod/Linux64" / (m + ".dso"));
         }},
        {"second pass .vmod", [](const fs::path& d, const std::string& m) { placeModule(d / (m + ".vmod")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string m = uniqueModule();
        c.place(m_dir, m);
        velum::Primitive p = velum::loadPrimitive(m, "get_env", 1);
        ASSERT_TRUE(p);
        // A found primitive prints as module@decorated name.
        EXPECT_EQ(p.toString(), m + "@get_env__1");
        // Cleared after each case, so the next case's module can be found only where that case
        // placed it.
        unsetenv("KILNRT");
        unsetenv("KILNPATH");
    }
}

TEST_F(ModuleSearch, LibraryDirectoryFromCurrentFileUsesCommas)
{
    setenv("KILNPATH", "/opt/tools", 1);
    // Nothing exists under /opt/tools: no .dev, no .current, so no directory.
    EXPECT_EQ(velum::findLibraryDir("velum"), "");
    setenv("KILNPATH", (m_dir / "opt").c_str(), 1);
    writeFile(m_dir / "opt/lib/velum/.current", "2.7.1");
    // The version dots become commas and the path ends with a slash. Once .dev exists it wins, and
    // its content is returned unchanged.
    EXPECT_EQ(velum::findLibraryDir("velum"), (m_dir / "opt/lib/velum/2,7,1/").string());
    writeFile(m_dir / "opt/lib/velum/.dev", "/somewhere/dev");
    EXPECT_EQ(velum::findLibraryDir("velum"), "/somewhere/dev");
}

TEST_F(ModuleSearch, DsoOfTheFirstPassWinsOverVmod)
{
    std::string m = uniqueModule();
    setenv("KILNRT", (m_dir / "rt").c_str(), 1);
    placeModule(m_dir / "rt/bin/Linux64" / (m + ".dso"));
    placeModule(m_dir / (m + ".vmod"));
    setenv("KILNRT_LOAD_DEBUG", "1", 1);
    testing::internal::CaptureStdout();
    velum::Primitive p = velum::loadPrimitive(m, "get_env", 1);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(p);
    // The .dso found under KILNRT ends the search, so no .vmod is ever tried.
    EXPECT_NE(out.find("Loaded : " + (m_dir / "rt/bin/Linux64" / (m + ".dso")).string() + ".\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(".vmod"), std::string::npos) << out;
}

TEST_F(ModuleSearch, DebugOutputNamesEveryAttempt)
{
    std::string m = uniqueModule();
    placeModule(m_dir / (m + ".vmod"));
    setenv("KILNPATH", (m_dir / "kp").c_str(), 1);
    setenv("KILNRT_LOAD_DEBUG", "1", 1);
    testing::internal::CaptureStdout();
    velum::Primitive p = velum::loadPrimitive(m, "get_env", 1);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(p);
    const std::string kp = (m_dir / "kp").string();
    // The output must begin with the failed try of ./m.dso.
    const std::string expectedStart = "Searching for " + m + "...\n try ./" + m + ".dso...\nError loading library: ";
    EXPECT_EQ(out.rfind(expectedStart, 0), 0u) << out;
    // Missing .dev files show as "got " followed by nothing.
    for (const std::string& line : {
             "KILNPATH env:" + kp + "\n",
             "KILNPATH dir:" + kp + "/lib\n",
             "Read dev location from file :" + kp + "/lib/kilnrt/.dev, got \n",
             "Read dev location from file :" + kp + "/lib/" + m + "/.dev, got \n",
             " try ./" + m + ".vmod...\nLoaded : ./" + m + ".vmod.\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
}

TEST_F(ModuleSearch, MissingModuleRaisesWithModuleAndPrimitive)
{
    try {
        (void)velum::loadPrimitive("nowhere", "vel_get_url", 1);
        FAIL() << "expected a raise";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "Could not load module nowhere@vel_get_url__1");
    }
}

TEST_F(ModuleSearch, TheFailureReportNamesEveryPlaceAndWhyItFailed)
{
    // Empty before any search has failed.
    EXPECT_EQ(velum::loadFailureReport(), "");
    // A module file of another machine, and a file that is not a shared object at all.
    std::string m = uniqueModule();
    placeModule(m_dir / (m + ".dso"));
    {
        std::fstream f(m_dir / (m + ".dso"), std::ios::binary | std::ios::in | std::ios::out);
        // Overwriting e_machine with another architecture makes the file an ELF file for the wrong
        // machine.
        Elf64_Half other = HOST_IS_AARCH64 ? EM_X86_64 : EM_AARCH64;
        f.seekp(offsetof(Elf64_Ehdr, e_machine));
        f.write(reinterpret_cast<const char*>(&other), sizeof other);
    }
    writeFile(m_dir / (m + ".vmod"), "not a module");
    testing::internal::CaptureStderr();
    EXPECT_THROW((void)velum::loadPrimitive(m, "get_env", 1), kiln::Exception);
    (void)testing::internal::GetCapturedStderr();
    std::string report = velum::loadFailureReport();
    EXPECT_EQ(report.rfind("velum: the native module \"" + m + "\" was not found; places looked at:\n", 0), 0u) << report;
    for (const std::string& line : {"  ./" + m + ".dso: ELF file for another machine\n", "  ./" + m + ".vmod: not an ELF file\n",
                                    "  $KILNRT/bin/Linux64/" + m + ".dso: KILNRT is not set\n"})
        EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line << "in:\n" << report;

    // A primitive missing from a module that loads is named with the module's file.
    std::string good = uniqueModule();
    placeModule(m_dir / (good + ".dso"));
    testing::internal::CaptureStderr();
    // A missing primitive does not raise; it gives a null primitive, and the report names the
    // module's file.
    EXPECT_FALSE(velum::loadPrimitive(good, "no_such_primitive", 2));
    (void)testing::internal::GetCapturedStderr();
    report = velum::loadFailureReport();
    EXPECT_NE(report.find("velum: the primitive no_such_primitive__2 is not in module " + good + " ("), std::string::npos)
        << report;
}

TEST_F(ModuleSearch, MissingPrimitiveGivesNullAndAMessage)
{
    std::string m = uniqueModule();
    placeModule(m_dir / (m + ".dso"));
    testing::internal::CaptureStderr();
    velum::Primitive p = velum::loadPrimitive(m, "get_env", 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(p);
    // The name is reported with its argument-count decoration.
    EXPECT_EQ(err, "Could not find primitive get_env__2.\n");
    try {
        // Calling a null primitive raises instead of jumping to a null address.
        p(1, 2);
        FAIL() << "expected a raise";
    } catch (const kiln::Exception& e) {
        EXPECT_EQ(e.text(), "Null Function Pointer");
    }
}

TEST_F(ModuleSearch, WrongArgumentCountRaises)
{
    std::string m = uniqueModule();
    placeModule(m_dir / (m + ".dso"));
    velum::Primitive p = velum::loadPrimitive(m, "get_env", 1);
    ASSERT_TRUE(p);
    // get_env takes one argument, so both zero and two arguments raise.
    for (int n : {0, 2}) {
        try {
            if (n == 0)
                p();
            else
                p("A", "B");
            FAIL() << "expected a raise";
        } catch (const kiln::Exception& e) {
            EXPECT_EQ(e.text(), "Invalid Arg Count");
        }
    }
    // A count of 6 is decorated as __MULT but cannot be called with six arguments.
    velum::Primitive six(p.address(), 6, "six");
    EXPECT_THROW(six(1, 2, 3, 4, 5, 6), kiln::Exception);
}

TEST_F(ModuleSearch, RegisteredPrimitiveServesAMissingModule)
{
    static int calls = 0;
    // The unary + turns the captureless lambda into a plain function pointer that can be
    // registered.
    auto fn = +[](value) -> value {
        ++calls;
        return kiln_int(7);
    };
    // The primitive is registered under its decorated name, so a module named "absent", found
    // nowhere, is still served.
    auto reg = reinterpret_cast<kiln_register_prim_fn>(kiln::resolveValueInterface("kiln_register_prim"));
    reg("registered_only__1", reinterpret_cast<void*>(fn));
    velum::Primitive p = velum::loadPrimitive("absent", "registered_only", 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p(0).toInt(), 7);
    EXPECT_EQ(calls, 1);
}

TEST_F(ModuleSearch, ModuleFilesThatAreNotWholeSharedObjectsAreSkippedAndTheSearchGoesOn)
{
    // The full size gives the "all but the last byte" case.
    const size_t full = fs::file_size(stdModule());
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> place;
        std::string reason;
    };
    // Each reason is the start of the expected skip message. "truncated: " is followed by a detail
    // that only one case checks.
    const Case cases[] = {
        {"an empty file", [](const fs::path& f) { writeFile(f, ""); }, "not an ELF file"},
        {"the first 40 bytes", [](const fs::path& f) { placeTruncatedModule(f, 40); }, "truncated: "},
        {"a text file", [](const fs::path& f) { writeFile(f, "not a module, just some words\n"); }, "not an ELF file"},
        {"only the ELF header", [](const fs::path& f) { placeTruncatedModule(f, 64); }, "truncated: "},
        // dlopen maps this one and dies of SIGBUS when it touches the missing pages.
        {"half of what is loaded", [](const fs::path& f) { placeTruncatedModule(f, loadedExtent() / 2); },
            "truncated: "},
        {"what is loaded, without the section headers",
            [](const fs::path& f) { placeTruncatedModule(f, loadedExtent()); }, "truncated: the section headers"},
        {"all but the last byte", [&](const fs::path& f) { placeTruncatedModule(f, full - 1); }, "truncated: "},
        {"a relocatable object", [](const fs::path& f) {
             placeModule(f);
             std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
             // Offset 16 is e_type. A shared object's type has a zero high byte, so writing only
             // the low byte is enough.
             io.seekp(16);
             io.put(char(ET_REL)); // e_type, little-endian
         },
            "not a shared object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string m = uniqueModule();
        c.place(m_dir / (m + ".dso"));
        // A sound copy under KILNRT means the search must go on past the damaged file and still
        // succeed.
        setenv("KILNRT", (m_dir / "rt").c_str(), 1);
        placeModule(m_dir / "rt/bin/Linux64" / (m + ".dso"));
        // In a child: a file that dlopen maps beyond its end kills the process with SIGBUS.
        ChildEnd end = inChild(m_dir / "stderr.txt", [&] {
            velum::Primitive p = velum::loadPrimitive(m, "get_env", 1);
            // The child exits with 0 only if the primitive came from the good copy.
            return p && p.toString() == m + "@get_env__1" ? 0 : 1;
        });
        EXPECT_TRUE(end.exitedWith(0)) << end.describe();
        const std::string expected = "Skipping module file ./" + m + ".dso: " + c.reason;
        EXPECT_EQ(end.err.rfind(expected, 0), 0u) << "expected: " << expected << "\ngot: " << end.err;
        // Exactly one line on standard error: the skip message.
        EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << end.err;
    }
}

TEST_F(ModuleSearch, AnUnusableModuleFileIsReportedOnce)
{
    std::string m = uniqueModule();
    writeFile(m_dir / (m + ".dso"), "text\n");
    testing::internal::CaptureStderr();
    // Two searches leave only one skip message, so the unusable file is reported once.
    for (int search = 0; search < 2; ++search)
        EXPECT_THROW((void)velum::loadPrimitive(m, "get_env", 1), kiln::Exception);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Skipping module file ./" + m + ".dso: not an ELF file.\n");
}

TEST_F(ModuleSearch, FindLibraryPathIsEmptyWithoutTheCommand)
{
    // With only the empty case folder on PATH there is no kilnlib command, so the answer is empty.
    setenv("PATH", m_dir.c_str(), 1);
    EXPECT_EQ(velum::Loader::findLibraryPath("velum"), "");
    // A command that prints option lines first: they are skipped.
    writeFile(m_dir / "kilnlib", "#!/bin/sh\necho -x\necho /lib/found\necho ignored\n");
    fs::permissions(m_dir / "kilnlib", fs::perms::owner_all);
    EXPECT_EQ(velum::Loader::findLibraryPath("velum"), "/lib/found");
}

// A kilnlib that answers and then stays, and one that never answers: the lookup returns all the
// same, and leaves no process behind.
TEST_F(ModuleSearch, FindLibraryPathGivesUpOnACommandThatDoesNotEnd)
{
    struct Case {
        const char* what;
        std::string script;
        std::string answer;
    };
    // A complete line counts even if the command keeps running. Output without a line break gives
    // nothing. The last case leaves sleep as a grandchild that outlives the shell.
    const Case cases[] = {
        {"answers, then sleeps", "#!/bin/sh\necho -v\necho /lib/stays\nexec sleep 1000\n", "/lib/stays"},
        {"answers without a line break, then sleeps", "#!/bin/sh\nprintf /lib/open\nexec sleep 1000\n", ""},
        {"sleeps without a word", "#!/bin/sh\nexec sleep 1000\n", ""},
        {"sleeps in a child of its own", "#!/bin/sh\nsleep 1000\n", ""},
    };
    // /usr/bin and /bin let the scripts find sleep.
    setenv("PATH", (m_dir.string() + ":/usr/bin:/bin").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(m_dir / "kilnlib", c.script);
        fs::permissions(m_dir / "kilnlib", fs::perms::owner_all);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(velum::Loader::findLibraryPath("velum", std::chrono::milliseconds(300)), c.answer);
        // Only a hang takes this long.
        EXPECT_LT(secondsSince(start), 30.0);
        // The command was reaped: this process has no child left, not even a zombie.
        int status = 0;
        // With WNOHANG, waitpid on -1 fails with ECHILD only when this process has no children at
        // all, zombies included.
        EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    // The deadline of the real start-up is a few seconds.
    EXPECT_GE(velum::Loader::KILNLIB_DEADLINE.count(), 1000);
    EXPECT_LE(velum::Loader::KILNLIB_DEADLINE.count(), 10000);
    writeFile(m_dir / "kilnlib", "#!/bin/sh\necho /lib/default\nexec sleep 1000\n");
    auto start = std::chrono::steady_clock::now();
    // With the default deadline, the answer still comes back although the command never ends.
    EXPECT_EQ(velum::Loader::findLibraryPath("velum"), "/lib/default");
    EXPECT_LT(secondsSince(start), 30.0);
}

} // namespace
