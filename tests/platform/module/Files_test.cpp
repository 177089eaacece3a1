// Files to and from byte arrays through the real module: round trips, atomic replacement, and
// failures that leave the earlier file as it was.
#include "velum/errors/Error.h"
#include "kiln/Exception.h"
#include "tests/platform/module/ModuleFixture.h"
#include "velum/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using velum::utils::ByteArray;
using Bytes = std::vector<uint8_t>;

// Each test gets its own new folder under the system temporary directory, made in SetUp and
// removed with everything in it in TearDown, so names() sees only what that test created.
class Files : public RealModule {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velum-files-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so after it
        // succeeds pattern holds the path of the folder it made; a failure stops the test before
        // it uses dir.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static Bytes onDisk(const fs::path& p)
    {
        // Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Creates or truncates the file and writes text as it is, with no line-ending translation.
    static void putOnDisk(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // The names in the test folder, to see that no temporary file is left behind.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir))
            all.push_back(entry.path().filename().string());
        // Sorted, so tests can compare against a fixed list whatever order the directory iteration
        // returns.
        std::sort(all.begin(), all.end());
        return all;
    }
    // What writeFile raised: the text of an error object (anything else fails the test), or
    // "" when it did not raise.
    static std::string writeFileError(ByteArray& a, const std::string& path)
    {
        try {
            a.writeFile(path);
        } catch (const kiln::Exception& e) {
            // An exception whose payload is not an Error still returns its text, after this
            // expectation has marked the test failed.
            EXPECT_NE(e.payload().as<velum::errors::Error>(), nullptr) << e.text();
            return e.text();
        }
        return "";
    }

    fs::path dir;
};

// A linear congruential sequence from a fixed seed of 99, taking the top byte of each state, so
// the same n always gives the same bytes; every seventh byte, from index 0 on, is forced to zero
// so the data holds zero bytes too.
Bytes mixedBytes(size_t n)
{
    Bytes data(n);
    uint32_t seed = 99;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        data[i] = i % 7 == 0 ? 0 : uint8_t(seed >> 24);
    }
    return data;
}

TEST_F(Files, WrittenBytesReadBackThroughTheModule)
{
    Bytes data = mixedBytes(300000);
    auto a = ByteArray::fromBytes(data);
    // Appending one byte at the end and then cutting length back leaves that byte in the storage
    // past length, so the file must stop at length and hold exactly the 300000 original bytes.
    a->position = a->length;
    a->writeByte(1);
    a->setLength(int(data.size())); // the byte past `length` stays in the storage only
    fs::path file = dir / "data.bin";
    EXPECT_EQ(writeFileError(*a, file.string()), "");
    EXPECT_TRUE(onDisk(file) == data);

    // A read array's length is the file's size and its position starts at 0; only the first length
    // bytes of its storage are compared.
    auto back = ByteArray::readFile(file.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->length, int(data.size()));
    EXPECT_EQ(back->position, 0);
    EXPECT_TRUE(Bytes(back->b.begin(), back->b.begin() + back->length) == data);

    // An empty file gives an array of length 0, not null, which keeps it apart from the unreadable
    // cases in the next test.
    putOnDisk(dir / "empty", "");
    auto empty = ByteArray::readFile((dir / "empty").string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length, 0);
}

TEST_F(Files, ReadFileOfWhatCannotBeReadIsNull)
{
    // A missing path and a path that names a folder both yield null rather than raising.
    EXPECT_EQ(ByteArray::readFile((dir / "missing").string()), nullptr);
    EXPECT_EQ(ByteArray::readFile(dir.string()), nullptr);
}

TEST_F(Files, OverwriteReplacesTheFileAndKeepsItsPermissions)
{
    fs::path file = dir / "out.txt";
    // The earlier content is longer than the new one, so any of it left after the write would show
    // as extra bytes.
    putOnDisk(file, "a much longer earlier content");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    auto a = kiln::make<ByteArray>();
    a->writeUTFBytes("new");
    EXPECT_EQ(writeFileError(*a, file.string()), "");
    EXPECT_EQ(onDisk(file), (Bytes {'n', 'e', 'w'}));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file type bits, so
    // only the mode 0640 set above is compared.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string> {"out.txt"}) << "no temporary file is left";
}

TEST_F(Files, WritingThroughALinkReplacesItsTarget)
{
    fs::path target = dir / "target";
    fs::path link = dir / "link";
    putOnDisk(target, "old");
    fs::create_symlink(target, link);
    auto a = kiln::make<ByteArray>();
    a->writeUTFBytes("fresh");
    EXPECT_EQ(writeFileError(*a, link.string()), "");
    // The link itself must stay a link after the write, with the new bytes in the file it points
    // to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(onDisk(target), (Bytes {'f', 'r', 'e', 's', 'h'}));
}

TEST_F(Files, FailedWriteRaisesNamingThePathAndLeavesTheOldFile)
{
    fs::path file = dir / "keep.txt";
    putOnDisk(file, "old content");

    // A file size limit makes the write of 1 MB fail halfway (for every user, root included).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    // Going over RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process; ignoring it first
    // makes the oversized write fail with an error instead, and the limit is set only once the
    // signal is ignored.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 1 << 20 bytes is 1048576, sixteen times the 65536-byte limit, so the write cannot finish.
    auto big = ByteArray::fromBytes(mixedBytes(1 << 20));
    // The earlier limit and signal handler are put back right after this write and before any
    // check, so a failing expectation does not leave them in force.
    std::string error = writeFileError(*big, file.string());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    // The error text must name the path that was being written.
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_EQ(onDisk(file), (Bytes {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    EXPECT_EQ(names(), std::vector<std::string> {"keep.txt"}) << "the partial temporary file is removed";
}

TEST_F(Files, WriteIntoAMissingFolderRaisesAndCreatesNothing)
{
    auto a = kiln::make<ByteArray>(4);
    std::string path = (dir / "no" / "such" / "file").string();
    std::string error = writeFileError(*a, path);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // Neither the file nor the missing folders may be made: the test folder must stay empty after
    // the failed write.
    EXPECT_TRUE(names().empty());

    // The test folder itself as the path must also raise, and it must still be a folder
    // afterwards.
    EXPECT_NE(writeFileError(*a, dir.string()), "") << "a folder is not replaced";
    EXPECT_TRUE(fs::is_directory(dir));
}

// Every link here points at a file that does not exist yet; writing through it must create that
// file and leave each link in place with its text unchanged.
TEST_F(Files, WritingThroughALinkToAFileStillToBeMadeCreatesTheTarget)
{
    fs::create_directories(dir / "sub");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name in the folder, link text
        std::string written;
        fs::path target;
    };
    const Case cases[] = {
        {"a relative link", {{"link", "new.txt"}}, "link", dir / "new.txt"},
        {"an absolute link", {{"abs", (dir / "abs-target.txt").string()}}, "abs", dir / "abs-target.txt"},
        // Each relative target counts from the folder of the link that names it.
        {"a chain through a subfolder", {{"first", "sub/second"}, {"sub/second", "third.txt"}}, "first",
            dir / "sub/third.txt"},
    };
    // The cases run one after another in the same folder with different link names, so files made
    // by one case stay while the next runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Link text is stored exactly as given; relative texts are resolved only when the link is
        // followed.
        for (const auto& [name, text] : c.links)
            fs::create_symlink(text, dir / name);
        auto a = kiln::make<ByteArray>();
        a->writeUTFBytes(c.what);
        EXPECT_EQ(writeFileError(*a, (dir / c.written).string()), "");
        // Each case writes its own description, so a target holding another case's bytes would
        // fail here; for the chain, first leads to dir/sub/second, whose third.txt counts from
        // dir/sub, giving dir/sub/third.txt.
        EXPECT_EQ(onDisk(c.target), Bytes(c.what, c.what + std::strlen(c.what)));
        for (const auto& [name, text] : c.links) {
            // ASSERT, because read_symlink on the next line throws when the path is not a link.
            ASSERT_TRUE(fs::is_symlink(dir / name)) << name << " was replaced";
            EXPECT_EQ(fs::read_symlink(dir / name).string(), text) << name;
        }
    }
    // Writing again replaces the content, through the same chain.
    auto again = kiln::make<ByteArray>();
    again->writeUTFBytes("again");
    EXPECT_EQ(writeFileError(*again, (dir / "first").string()), "");
    EXPECT_EQ(onDisk(dir / "sub/third.txt"), (Bytes {'a', 'g', 'a', 'i', 'n'}));
    EXPECT_TRUE(fs::is_symlink(dir / "first"));
}

// loop-a and loop-b name each other, so following either never reaches a file; the write must
// raise naming the path and leave the two links as they are, with no other file made.
TEST_F(Files, WritingThroughALinkLoopRaisesAndChangesNothing)
{
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    auto a = kiln::make<ByteArray>(3);
    std::string path = (dir / "loop-a").string();
    std::string error = writeFileError(*a, path);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(names(), (std::vector<std::string> {"loop-a", "loop-b"}));
    ASSERT_TRUE(fs::is_symlink(dir / "loop-a")) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(dir / "loop-a"), "loop-b");
}

// Writers killed at any point: the file is always whole, the old or the new content, and no
// temporary file outlives them (past the next write, which clears what dead writers left).
TEST_F(Files, KilledWritesLeaveAWholeFileAndNoTemporaryFile)
{
    const fs::path file = dir / "target.bin";
    // The two contents differ in size, 4 MiB against 3 MiB, and in bytes, so a partly written file
    // matches neither of them.
    const Bytes first = mixedBytes(4 << 20);
    const Bytes second(3 << 20, 0x5A);
    auto firstArray = ByteArray::fromBytes(first);
    auto secondArray = ByteArray::fromBytes(second);
    ASSERT_EQ(writeFileError(*firstArray, file.string()), "");

    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(3);
    for (int kill = 0; kill < 24; ++kill) {
        // Flushing before fork keeps buffered output from being written a second time by the
        // child.
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child writes forever, alternating the two arrays starting with the second and
        // swallowing any error, so it can only end through the kill below.
        if (child == 0) {
            for (int i = 0;; ++i) {
                try {
                    (i % 2 ? firstArray : secondArray)->writeFile(file.string());
                } catch (...) {
                }
            }
        }
        // random() % 60 is 0 to 59, so each writer runs 1 to 60 milliseconds before SIGKILL.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 60));
        ::kill(child, SIGKILL);
        int status = 0;
        // waitpid is retried when a signal interrupts it, so the child is always reaped before the
        // file is read.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        // A child that ended without a signal left its loop some other way, which the test treats
        // as a failure.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
        Bytes now = onDisk(file);
        ASSERT_TRUE(now == first || now == second) << "torn file of " << now.size() << " bytes after kill " << kill;
    }
    // This write by the parent also clears temporary files the killed children left, so only
    // target.bin remains.
    ASSERT_EQ(writeFileError(*secondArray, file.string()), "");
    EXPECT_TRUE(onDisk(file) == second);
    EXPECT_EQ(names(), std::vector<std::string> {"target.bin"});
}

// Forks a child that exits at once and reaps it, giving the process id of a writer that has ended;
// the test's own id stands for a writer still running.
TEST_F(Files, TemporaryFilesOfWritersThatNoLongerExistAreRemoved)
{
    std::fflush(nullptr);
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    int status = 0;
    while (waitpid(gone, &status, 0) < 0 && errno == EINTR) { }
    const std::string dead = std::to_string(gone), alive = std::to_string(getpid());

    // The write to out.txt below must remove only the names made of a dot, a file name,
    // .velum-tmp-, the id of an ended process, a dash and a number, whichever file of the folder
    // they belong to.
    for (const std::string& name : std::vector<std::string> {
             ".out.txt.velum-tmp-" + dead + "-3", // a dead writer of this file: removed
             ".other.velum-tmp-" + dead + "-12", // a dead writer of another file: removed
             ".out.txt.velum-tmp-" + alive + "-1", // a live writer: kept
             ".out.txt.velum-tmp-" + dead + "-x", // not a name the module makes: kept
             "out.txt.velum-tmp-" + dead + "-3", // nor this
             ".notes.tmp",
         })
        putOnDisk(dir / name, "left");
    auto a = kiln::make<ByteArray>();
    a->writeUTFBytes("new");
    EXPECT_EQ(writeFileError(*a, (dir / "out.txt").string()), "");
    // The expected names are in the sorted order names() gives, where names starting with a dot
    // come first.
    EXPECT_EQ(names(),
        (std::vector<std::string> {
            ".notes.tmp",
            ".out.txt.velum-tmp-" + alive + "-1",
            ".out.txt.velum-tmp-" + dead + "-x",
            "out.txt",
            "out.txt.velum-tmp-" + dead + "-3",
        }));
}

// readFile must return null, print one line to stderr naming the file, and do so without reading
// the file into memory.
TEST_F(Files, ReadingAFileNoByteArrayCanHoldIsRefusedBeforeReadingIt)
{
    // A sparse file of 1 GiB and one byte: no disk space, but a gigabyte to anyone reading it.
    fs::path file = dir / "huge.bin";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate to one byte past MAX_LENGTH makes the file sparse: its size is set without writing
    // any data.
    ASSERT_EQ(::ftruncate(fd, off_t(ByteArray::MAX_LENGTH) + 1), 0);
    ::close(fd);
    struct rusage before {};
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &before);
    // Only readFile's own output is captured, so the message can be compared whole.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ByteArray::readFile(file.string()), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(err, "velum: file: cannot read \"" + file.string() + "\": file too large\n");
    // ru_maxrss is the peak resident size in kilobytes, so its growth stays below 256 MiB only if
    // the read did not allocate room for the whole file.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes";
}

} // namespace
