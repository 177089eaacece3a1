// The real program as a separate process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    std::string out;
    int status = -1;
};

ProgramRun run(const std::string& command)
{
    ProgramRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A folder holding the program and the std module but no velum module.
fs::path programWithoutModule()
{
    fs::path dir = fs::temp_directory_path() / ("ondrevel-nomodule-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(VELUM_BUILD_DIR) / "ondrevel", dir / "ondrevel", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(VELUM_BUILD_DIR) / "std.dso", dir / "std.dso", fs::copy_options::overwrite_existing);
    return dir;
}

TEST(Program, WithoutTheModuleReportsTheNullPrimitiveAndExitsOne)
{
    fs::path dir = programWithoutModule();
    // The library path stands for the program's own folder (a sanitizer build's dlopen does not
    // see the program's RUNPATH); it holds the std module only.
    ProgramRun r = run("cd " + dir.string() + " && env -u VELUM_LOAD_DEBUG -u KILNPATH -u KILNRT LD_LIBRARY_PATH=" + dir.string()
                       + " ./ondrevel 2>/dev/null");
    // A failed start is never reported as success.
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), 30u);
    EXPECT_EQ(r.out.substr(r.out.size() - 30), "Error : Null Function Pointer\n") << r.out;
    // The stack dump comes first.
    EXPECT_NE(r.out.find("Called from"), std::string::npos) << r.out;
    fs::remove_all(dir);
}

// After the error line, standard error says what was searched for, where, and why each place
// failed: enough to act on without a debug variable.
TEST(Program, WithoutTheModuleSaysWhereItLookedAfterTheError)
{
    fs::path dir = programWithoutModule();
    ProgramRun r = run("cd " + dir.string() + " && env -u VELUM_LOAD_DEBUG -u KILNPATH -u KILNRT LD_LIBRARY_PATH=" + dir.string()
                       + " ./ondrevel 2>&1");
    EXPECT_EQ(r.status, 1);
    size_t error = r.out.find("Error : Null Function Pointer\n");
    size_t report = r.out.find("velum: the native module \"velum\" was not found; places looked at:\n");
    ASSERT_NE(error, std::string::npos) << r.out;
    ASSERT_NE(report, std::string::npos) << r.out;
    EXPECT_LT(error, report) << r.out;
    for (const std::string& line : {"  ./velum.dso: No such file or directory\n", "  ./velum.vmod: No such file or directory\n",
                                    "  $KILNRT/bin/Linux64/velum.dso: KILNRT is not set\n"})
        EXPECT_NE(r.out.find(line, report), std::string::npos) << "missing: " << line << "in:\n" << r.out;
    // The bare name is looked for in the loader's folders, which include the program's.
    EXPECT_NE(r.out.find("  velum.dso: not in the system loader's folders (" + dir.string(), report), std::string::npos)
        << r.out;
    fs::remove_all(dir);
}

TEST(Program, LoaderDebugOutputNamesEveryBaseName)
{
    fs::path dir = programWithoutModule();
    ProgramRun r = run("cd " + dir.string() + " && env -u KILNPATH -u KILNRT VELUM_LOAD_DEBUG=1 PATH=/usr/bin:/bin LD_LIBRARY_PATH="
                       + dir.string() + " ./ondrevel 2>/dev/null");
    EXPECT_EQ(r.status, 1);
    const std::string expected = "Failed to load : ./velum\nFailed to load : .\\velum\nFailed to load : velum\nResult : null\n";
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    fs::remove_all(dir);
}

// The loader's initialisation clears what it found, so the module is found a second time, at
// the first primitive of DisplayObject: the first class initialised after the loader.
TEST(Program, TheModuleIsFoundAtStartUpAndAgainForTheDisplayList)
{
    ProgramRun r = run("cd " + std::string(VELUM_BUILD_DIR) + " && env -u KILNPATH -u KILNRT VELUM_LOAD_DEBUG=1 VELUM_HEADLESS=1"
                       " VELUM_EXIT_AFTER=0.1 ./ondrevel 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string expected = "Got result ./velum\nResult : ./velum@vel_byte_array_init__4\n"
                                 "Got result ./velum\nResult : ./velum@vel_create_display_object__0\n";
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
}

// A still scene: after its first frame, the frames the clock still runs draw and present
// nothing. The frame-time report says how many of the rendered frames were presented.
TEST(Program, AStillSceneIsPresentedOnceThenNeverAgain)
{
    ProgramRun r = run("cd " + std::string(VELUM_BUILD_DIR) + " && VELUM_HEADLESS=1 VELUM_FRAME_STATS=1 VELUM_EXIT_AFTER=3.5"
                       " ./pattern_app 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("velum: ", 0) == 0)
            lines.push_back(line);
    }
    // At least two reports: the first second holds the one frame that showed the scene.
    ASSERT_GE(lines.size(), 2u) << r.out;
    for (size_t i = 1; i < lines.size(); ++i) {
        int presented = -1, frames = -1;
        const char* at = std::strstr(lines[i].c_str(), "fps, ");
        ASSERT_NE(at, nullptr) << lines[i];
        ASSERT_EQ(std::sscanf(at, "fps, %d of %d frames presented", &presented, &frames), 2) << lines[i];
        EXPECT_GT(frames, 0) << lines[i];
        EXPECT_EQ(presented, 0) << lines[i];
    }
}

TEST(Program, RunsHeadlessAndEndsCleanly)
{
    fs::path snapshot = fs::temp_directory_path() / ("ondrevel-snap-" + std::to_string(getpid()) + ".png");
    ProgramRun r = run("cd " + std::string(VELUM_BUILD_DIR) + " && VELUM_HEADLESS=1 VELUM_EXIT_AFTER=1 VELUM_SNAPSHOT=" + snapshot.string()
                + " ./ondrevel 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(snapshot));
    fs::remove(snapshot);
}

} // namespace
