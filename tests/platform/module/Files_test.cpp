// Files to and from byte arrays through the real module: round trips, atomic replacement, and
// failures that leave the earlier file as it was.
#include "errors/Error.h"
#include "runtime/Exception.h"
#include "tests/platform/module/ModuleFixture.h"
#include "utils/ByteArray.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using velum::utils::ByteArray;
using Bytes = std::vector<uint8_t>;

class Files : public RealModule {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velum-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static Bytes onDisk(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void putOnDisk(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // The names in the test folder, to see that no temporary file is left behind.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir))
            all.push_back(entry.path().filename().string());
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
            EXPECT_NE(e.payload().as<velum::errors::Error>(), nullptr) << e.text();
            return e.text();
        }
        return "";
    }

    fs::path dir;
};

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
    a->position = a->length;
    a->writeByte(1);
    a->setLength(int(data.size())); // the byte past `length` stays in the storage only
    fs::path file = dir / "data.bin";
    EXPECT_EQ(writeFileError(*a, file.string()), "");
    EXPECT_TRUE(onDisk(file) == data);

    auto back = ByteArray::readFile(file.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->length, int(data.size()));
    EXPECT_EQ(back->position, 0);
    EXPECT_TRUE(Bytes(back->b.begin(), back->b.begin() + back->length) == data);

    putOnDisk(dir / "empty", "");
    auto empty = ByteArray::readFile((dir / "empty").string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length, 0);
}

TEST_F(Files, ReadFileOfWhatCannotBeReadIsNull)
{
    EXPECT_EQ(ByteArray::readFile((dir / "missing").string()), nullptr);
    EXPECT_EQ(ByteArray::readFile(dir.string()), nullptr);
}

TEST_F(Files, OverwriteReplacesTheFileAndKeepsItsPermissions)
{
    fs::path file = dir / "out.txt";
    putOnDisk(file, "a much longer earlier content");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    auto a = kiln::make<ByteArray>();
    a->writeUTFBytes("new");
    EXPECT_EQ(writeFileError(*a, file.string()), "");
    EXPECT_EQ(onDisk(file), (Bytes {'n', 'e', 'w'}));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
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
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto big = ByteArray::fromBytes(mixedBytes(1 << 20));
    std::string error = writeFileError(*big, file.string());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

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
    EXPECT_TRUE(names().empty());

    EXPECT_NE(writeFileError(*a, dir.string()), "") << "a folder is not replaced";
    EXPECT_TRUE(fs::is_directory(dir));
}

} // namespace
