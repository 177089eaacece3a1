// Files to and from byte arrays. Reading takes the whole file into a new byte array made
// through the framework's callbacks. Writing replaces a file atomically: the bytes go to a
// temporary file in the same directory, are flushed to the disk, and the temporary file is then
// renamed over the target, so a failure or a crash at any point leaves either the old file or
// the new one, never a half-written file.
#include "platform/module/Module.h"

#include <fcntl.h>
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

std::string describe(int err) { return std::strerror(err); }

// The whole file, or false with `error` set.
bool readWholeFile(const char* path, std::vector<uint8_t>& out, std::string& error)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = describe(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(size_t(st.st_size));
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
        // A byte array holds at most INT_MAX bytes.
        if (out.size() + size_t(n) > size_t(INT_MAX)) {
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

// The file that writing `path` must replace: the target of a symbolic link rather than the
// link itself, so that a link keeps pointing at the new content.
std::string replacedFile(const char* path)
{
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path, nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

bool replaceFile(const char* path, const uint8_t* data, size_t n, std::string& error)
{
    std::string target = replacedFile(path);
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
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

    static unsigned serial = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = describe(errno);
        return false;
    }

    bool ok = writeAll(fd, data, n, error);
    if (ok && hadFile && ::fchmod(fd, old.st_mode & 07777) != 0) {
        error = describe(errno);
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        error = describe(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = describe(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = describe(errno);
        ok = false;
    }
    if (!ok) {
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
