// Files to and from byte arrays. Reading takes the whole file into a new byte array made
// through the framework's callbacks. Writing replaces a file atomically: the bytes go to a
// temporary file in the same directory, are flushed to the disk, and the temporary file is then
// renamed over the target, so a failure or a crash at any point leaves either the old file or
// the new one, never a half-written file.
//
// The temporary file has no name while it is written (O_TMPFILE): a writer killed half-way
// leaves nothing behind, since the kernel frees a file without names when it is closed. It is
// linked in under a temporary name only for the moment of the rename. Where the file system
// cannot make unnamed files, the temporary file is named from the start; either way its name
// carries the writer's process id, and every write first removes the temporaries of writers that
// no longer exist from its folder.
#include "module/values/Module.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velum::platform {

namespace {

// The most bytes a byte array holds, as the framework allows (ByteArray::MAX_LENGTH).
constexpr size_t MAX_FILE_BYTES = size_t(1) << 30;

std::string describe(int err) { return std::strerror(err); }

// The whole file, or false with `error` set.
bool readWholeFile(const char* path, std::vector<uint8_t>& out, std::string& error)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = describe(errno);
        return false;
    }
    // A file no byte array can hold is refused before it is read, not after a gigabyte or two.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (uint64_t(st.st_size) > MAX_FILE_BYTES) {
            error = "file too large";
            ::close(fd);
            return false;
        }
        out.reserve(size_t(st.st_size));
    }
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = describe(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        // A file that grows while it is read, or a pipe, meets the same limit.
        if (out.size() + size_t(n) > MAX_FILE_BYTES) {
            error = "file too large";
            ::close(fd);
            return false;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t n, std::string& error)
{
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            error = describe(errno);
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The file that writing `path` replaces: for a symbolic link, the end of its chain, so that
// the link stays a link and its target gets the new content. The chain is followed one link
// at a time, because the target may not exist yet (realpath would fail on it); a relative
// target counts from the folder of the link that names it. False with `error` for a chain
// that cannot be read or does not end.
bool finalTarget(const std::string& path, std::string& out, std::string& error)
{
    constexpr int MAX_HOPS = 40; // the kernel's own limit before ELOOP
    std::string current = path;
    for (int hop = 0; hop <= MAX_HOPS; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = current;
            return true;
        }
        std::vector<char> text(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n;
        while ((n = ::readlink(current.c_str(), text.data(), text.size())) >= ssize_t(text.size()))
            text.resize(text.size() * 2);
        if (n <= 0) {
            error = n < 0 ? describe(errno) : "empty symbolic link";
            return false;
        }
        std::string target(text.data(), size_t(n));
        current = target[0] == '/' ? target : folderOf(current) + "/" + target;
    }
    error = describe(ELOOP);
    return false;
}

// ---- temporary files ----

constexpr const char TEMPORARY_MARK[] = ".velum-tmp-";

// A temporary name for replacing `base` in this process: "." base ".velum-tmp-" pid "-" serial.
std::string temporaryName(const std::string& base)
{
    static unsigned serial = 0;
    return "." + base + TEMPORARY_MARK + std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

// The process id in a temporary name made by temporaryName, or 0 for any other name.
pid_t writerOf(const char* name)
{
    if (name[0] != '.')
        return 0;
    const char* mark = nullptr;
    for (const char* p = std::strstr(name, TEMPORARY_MARK); p; p = std::strstr(p + 1, TEMPORARY_MARK))
        mark = p;
    if (!mark)
        return 0;
    const char* digits = mark + sizeof TEMPORARY_MARK - 1;
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || errno != 0 || pid <= 0 || pid > INT_MAX)
        return 0;
    const char* serial = end + 1;
    if (*serial == 0 || std::strspn(serial, "0123456789") != std::strlen(serial))
        return 0;
    return pid_t(pid);
}

// A writer killed after it named its temporary file and before the rename left that file in
// `dir`; so did any writer on a file system without unnamed files. Those whose process no
// longer exists are removed here, so that none outlives its crash by more than one write.
void removeStaleTemporaries(const std::string& dir)
{
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        pid_t writer = writerOf(entry->d_name);
        if (writer > 0 && writer != ::getpid() && ::kill(writer, 0) == -1 && errno == ESRCH)
            (void)::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

// Writes the bytes to the temporary file, gives it the permission bits of the file it
// replaces, if any, and flushes it to the disk.
bool fillTemporary(int fd, const uint8_t* data, size_t n, const struct stat* replaced, std::string& error)
{
    if (!writeAll(fd, data, n, error))
        return false;
    if (replaced && ::fchmod(fd, replaced->st_mode & 07777) != 0) {
        error = describe(errno);
        return false;
    }
    if (::fsync(fd) != 0) {
        error = describe(errno);
        return false;
    }
    return true;
}

enum class Unnamed { WRITTEN, UNSUPPORTED, FAILED };

// Writes an unnamed temporary file in `dir` and links it in under a fresh temporary name,
// returned in `temp`. UNSUPPORTED when this file system or this process cannot do that, so
// that a named temporary file is used instead.
Unnamed writeUnnamed(const std::string& dir, const std::string& base, const uint8_t* data, size_t n,
    const struct stat* replaced, std::string& temp, std::string& error)
{
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return Unnamed::UNSUPPORTED;
        error = describe(errno);
        return Unnamed::FAILED;
    }
    if (!fillTemporary(fd, data, n, replaced, error)) {
        ::close(fd);
        return Unnamed::FAILED;
    }
    // A file is linked in by its /proc entry; without /proc, by the descriptor itself, which
    // needs a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    Unnamed result = Unnamed::UNSUPPORTED;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir + "/" + temporaryName(base);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0
            || (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0)) {
            result = Unnamed::WRITTEN;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    ::close(fd);
    return result;
}

// Writes a named temporary file in `dir`, returned in `temp`; on failure none is left.
bool writeNamed(const std::string& dir, const std::string& base, const uint8_t* data, size_t n,
    const struct stat* replaced, std::string& temp, std::string& error)
{
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/" + temporaryName(base);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = describe(errno);
        return false;
    }
    bool ok = fillTemporary(fd, data, n, replaced, error);
    if (::close(fd) != 0 && ok) {
        error = describe(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool replaceFile(const char* path, const uint8_t* data, size_t n, std::string& error)
{
    std::string target;
    if (!finalTarget(path, target, error))
        return false;
    std::string dir = folderOf(target);
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        error = "not a file name";
        return false;
    }

    // A replaced file keeps its permission bits; a new one gets the usual ones (0666 less the
    // umask), which a temporary file made by mkstemp would not.
    struct stat old {};
    bool hadFile = ::stat(target.c_str(), &old) == 0;
    if (hadFile && S_ISDIR(old.st_mode)) {
        error = "is a directory";
        return false;
    }

    removeStaleTemporaries(dir);
    std::string temp;
    const struct stat* replaced = hadFile ? &old : nullptr;
    Unnamed unnamed = writeUnnamed(dir, base, data, n, replaced, temp, error);
    if (unnamed == Unnamed::FAILED)
        return false;
    if (unnamed == Unnamed::UNSUPPORTED && !writeNamed(dir, base, data, n, replaced, temp, error))
        return false;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = describe(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Makes the rename itself durable. The new content is in place whether or not this works
    // (some file systems refuse fsync on directories), so its failure is not reported.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

} // namespace velum::platform

using namespace velum::platform;

// (path) -> a new byte array holding the whole file; null when the file cannot be read.
extern "C" value vel_byte_array_read_file(value path)
{
    const char* name = kiln::module::text(path);
    if (!name)
        return kiln_null();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(name, bytes, error)) {
        warn(std::string("file: cannot read \"") + name + "\": " + error);
        return kiln_null();
    }
    return makeByteArray(bytes.data(), bytes.size());
}

// (path, byte array) -> true when the file now holds the array's `length` bytes; false when
// it could not be written, in which case any earlier file at `path` is unchanged.
extern "C" value vel_byte_array_overwrite_file(value path, value bytes)
{
    const char* name = kiln::module::text(path);
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!name || !byteArrayData(bytes, &data, &length))
        return kiln_bool(false);
    std::string error;
    if (!replaceFile(name, data, length, error)) {
        warn(std::string("file: cannot write \"") + name + "\": " + error);
        return kiln_bool(false);
    }
    return kiln_bool(true);
}
