#include "velum/utils/ByteArray.h"

#include "velum/errors/EOFError.h"
#include "velum/errors/Error.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"
#include "kiln/ValueInterface.h"
#include "kiln/Values.h"
#include "velum/utils/CompressionAlgorithm.h"
#include "velum/utils/Endian.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velum::utils {

namespace {

[[noreturn]] void outOfBounds() { kiln::raise(std::string(ByteArray::OUT_OF_BOUNDS)); }

// The float nearest to v, with the rounding of the hardware conversion, but defined for every
// double: values beyond the float range become infinities (or FLT_MAX when they round to it).
float toFloat(double v)
{
    if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) {
        // Halfway between FLT_MAX and 2^128: from there on the value rounds to infinity.
        const double halfway = 0x1.ffffffp127;
        float f = std::fabs(v) >= halfway ? INFINITY : FLT_MAX;
        return v < 0 ? -f : f;
    }
    return float(v);
}

} // namespace

namespace {

    // From this size on, storage is reserved in huge pages where the kernel makes them on
    // request: filling it then costs a page fault per 2 MiB instead of one per 4 KiB (a 50 MB
    // download: 25 faults instead of 12 800, which were most of its time).
    constexpr size_t kHugePageStorage = size_t(8) << 20;

    void reserveStorage(std::vector<uint8_t>& b, size_t n)
    {
        b.reserve(n);
        if (n < kHugePageStorage)
            return;
        const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
        auto begin = (uintptr_t(b.data()) + page - 1) & ~(page - 1);
        auto end = (uintptr_t(b.data()) + b.capacity()) & ~(page - 1);
        // Advice only: where huge pages are off, the storage is made of ordinary pages.
        if (end > begin)
            (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }

} // namespace

ByteArray::ByteArray(int size)
{
    // Sizes come from callers and, through the create callback, from files and transfers.
    if (size > MAX_LENGTH)
        outOfBounds();
    if (size >= 0) {
        reserveStorage(b, size_t(size));
        b.resize(size_t(size));
        length = size;
    }
}

kiln::Ref<ByteArray> ByteArray::fromBytes(std::vector<uint8_t> bytes)
{
    if (bytes.size() > size_t(MAX_LENGTH))
        outOfBounds();
    auto array = kiln::make<ByteArray>(-1);
    array->length = int(bytes.size());
    array->b = std::move(bytes);
    return array;
}

kiln::Ref<ByteArray> ByteArray::readFile(const std::string& path)
{
    kiln::Dynamic result = vel_byte_array_read_file(path);
    return result.asRef<ByteArray>();
}

void ByteArray::velStaticInit()
{
    vel_byte_array_read_file = Loader::load("vel_byte_array_read_file", 1);
    vel_byte_array_overwrite_file = Loader::load("vel_byte_array_overwrite_file", 2);
}

// ---- storage ----

void ByteArray::ensureElem(int index, bool updateLength)
{
    if (index < 0)
        return;
    // The one growth step of every write, length change and index set: an index from a caller
    // or from data must not make us allocate gigabytes, only to fail later.
    if (index >= MAX_LENGTH)
        outOfBounds();
    size_t n = size_t(index) + 1;
    if (b.size() < n) {
        if (n > b.capacity())
            reserveStorage(b, std::max(n, std::min(n * 3 / 2 + 10, size_t(MAX_LENGTH))));
        b.resize(n);
    }
    if (updateLength && length < int(n))
        length = int(n);
}

void ByteArray::setLength(int n)
{
    if (n < 0)
        outOfBounds();
    if (n > 0)
        ensureElem(n - 1, false);
    length = n;
}

void ByteArray::clear()
{
    position = 0;
    length = 0;
}

int ByteArray::getAt(int i) const { return i >= 0 && size_t(i) < b.size() ? b[size_t(i)] : 0; }

void ByteArray::setAt(int i, int v)
{
    if (i < 0)
        return;
    ensureElem(i, false);
    b[size_t(i)] = uint8_t(v);
}

void ByteArray::copyOut(int64_t from, size_t n, uint8_t* out) const
{
    for (size_t j = 0; j < n; ++j) {
        int64_t i = from + int64_t(j);
        out[j] = i >= 0 && uint64_t(i) < b.size() ? b[size_t(i)] : 0;
    }
}

// ---- the byte buffer ----

std::string ByteArray::toHex() const
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(size_t(std::max(length, 0)) * 2);
    for (int i = 0; i < length; ++i) {
        int v = getAt(i);
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

std::string ByteArray::readString(int pos, int len) const
{
    if (pos < 0 || len < 0 || int64_t(pos) + len > length)
        outOfBounds();
    std::string s(size_t(len), '\0');
    copyOut(pos, size_t(len), reinterpret_cast<uint8_t*>(s.data()));
    return s;
}

int ByteArray::compare(const ByteArray& other) const
{
    int n = std::max(0, std::min(length, other.length));
    for (int i = 0; i < n; ++i) {
        int d = getAt(i) - other.getAt(i);
        if (d != 0)
            return d;
    }
    return length - other.length;
}

kiln::Ref<ByteArray> ByteArray::sub(int pos, int len) const
{
    if (pos < 0 || len < 0 || int64_t(pos) + len > length)
        outOfBounds();
    auto result = kiln::make<ByteArray>(len);
    result->blit(0, *this, pos, len);
    return result;
}

void ByteArray::blit(int pos, const ByteArray& source, int sourcePos, int count)
{
    if (pos < 0 || sourcePos < 0 || count < 0 || int64_t(pos) + count > length
        || int64_t(sourcePos) + count > source.length)
        outOfBounds();
    // Within `length` both ranges lie inside their storage, unless a caller shrank the storage
    // under a larger `length`; the bytes beyond the storage then read as 0.
    size_t n = size_t(count);
    if (size_t(pos) + n > b.size())
        outOfBounds();
    if (size_t(sourcePos) + n <= source.b.size()) {
        if (n > 0)
            std::memmove(b.data() + pos, source.b.data() + sourcePos, n);
    } else {
        std::vector<uint8_t> tmp(n);
        source.copyOut(sourcePos, n, tmp.data());
        std::memcpy(b.data() + pos, tmp.data(), n);
    }
}

void ByteArray::set(int pos, int v)
{
    if (pos < 0 || pos >= length || size_t(pos) >= b.size())
        outOfBounds();
    b[size_t(pos)] = uint8_t(v);
}

int ByteArray::get(int pos) const
{
    if (pos < 0 || pos >= length)
        outOfBounds();
    return getAt(pos);
}

// ---- properties ----

std::string ByteArray::velSetEndian(const std::string& value)
{
    bigEndian = value == Endian::BIG_ENDIAN;
    return value;
}

std::string ByteArray::velGetEndian() const { return bigEndian ? Endian::BIG_ENDIAN : Endian::LITTLE_ENDIAN; }

// ---- writes ----

size_t ByteArray::beginWrite(int64_t size)
{
    int64_t last = int64_t(position) + size - 1;
    if (position < 0 || last >= INT_MAX)
        outOfBounds();
    ensureElem(int(last), true);
    return size_t(position);
}

void ByteArray::writeOrdered(const uint8_t* leastFirst, int n)
{
    size_t at = beginWrite(n);
    for (int j = 0; j < n; ++j)
        b[at + size_t(j)] = bigEndian ? leastFirst[n - 1 - j] : leastFirst[j];
    position += n;
}

void ByteArray::writeByte(int v)
{
    size_t at = beginWrite(1);
    b[at] = uint8_t(v);
    position += 1;
}

void ByteArray::writeBoolean(bool v) { writeByte(v ? 1 : 0); }

void ByteArray::writeShort(int v)
{
    uint8_t bytes[2] = {uint8_t(v), uint8_t(unsigned(v) >> 8)};
    writeOrdered(bytes, 2);
}

void ByteArray::writeInt(int v) { writeUnsignedInt(uint32_t(v)); }

void ByteArray::writeUnsignedInt(uint32_t v)
{
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    writeOrdered(bytes, 4);
}

void ByteArray::writeFloat(double v)
{
    float f = toFloat(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    writeUnsignedInt(bits);
}

void ByteArray::writeDouble(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint8_t bytes[8];
    for (int j = 0; j < 8; ++j)
        bytes[j] = uint8_t(bits >> (8 * j));
    writeOrdered(bytes, 8);
}

void ByteArray::writeUTFBytes(const std::string& s)
{
    if (s.size() > size_t(INT_MAX))
        outOfBounds();
    size_t at = beginWrite(int64_t(s.size()));
    if (!s.empty())
        std::memcpy(b.data() + at, s.data(), s.size());
    position += int(s.size());
}

void ByteArray::writeUTF(const std::string& s)
{
    writeShort(int(s.size() & 0xFFFF));
    writeUTFBytes(s);
}

void ByteArray::writeBytes(const ByteArray& bytes, int offset, int count)
{
    if (count == 0)
        count = bytes.length - offset;
    if (offset < 0 || count < 0 || int64_t(offset) + count > bytes.length)
        outOfBounds();
    size_t at = beginWrite(count);
    blit(int(at), bytes, offset, count);
    position += count;
}

void ByteArray::write_uncheck(int v)
{
    if (position < 0 || size_t(position) >= b.size())
        outOfBounds();
    b[size_t(position)] = uint8_t(v);
    position += 1;
}

void ByteArray::writeFile(const std::string& path)
{
    if (!vel_byte_array_overwrite_file.callBool(path, static_cast<kiln::Object*>(this)))
        kiln::raise(kiln::Dynamic(kiln::make<errors::Error>("Cannot write the file \"" + path + "\"")));
}

// ---- reads ----

[[noreturn]] void ByteArray::ThrowEOFi() { kiln::raise(kiln::Dynamic(kiln::make<errors::EOFError>())); }

int ByteArray::takeByte()
{
    if (position >= length)
        ThrowEOFi();
    return getAt(position++);
}

void ByteArray::requireBytes(int64_t n)
{
    if (int64_t(length) < int64_t(position) + n)
        ThrowEOFi();
}

void ByteArray::checkData(int n) { requireBytes(n); }

void ByteArray::readOrdered(uint8_t* leastFirst, int n)
{
    for (int j = 0; j < n; ++j) {
        uint8_t v = uint8_t(takeByte());
        if (bigEndian)
            leastFirst[n - 1 - j] = v;
        else
            leastFirst[j] = v;
    }
}

bool ByteArray::readBoolean()
{
    requireBytes(1);
    return takeByte() != 0;
}

int ByteArray::readByte() { return int8_t(uint8_t(takeByte())); }

int ByteArray::readUnsignedByte() { return takeByte(); }

int ByteArray::readUnsignedShort()
{
    uint8_t v[2];
    readOrdered(v, 2);
    return v[0] | v[1] << 8;
}

int ByteArray::readShort() { return int16_t(uint16_t(readUnsignedShort())); }

int ByteArray::readInt()
{
    uint8_t v[4];
    readOrdered(v, 4);
    return int32_t(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24);
}

double ByteArray::readUnsignedInt() { return double(uint32_t(readInt())); }

double ByteArray::readFloat()
{
    requireBytes(4);
    uint8_t v[4];
    readOrdered(v, 4);
    uint32_t bits = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double ByteArray::readDouble()
{
    requireBytes(8);
    uint8_t v[8];
    readOrdered(v, 8);
    uint64_t bits = 0;
    for (int j = 0; j < 8; ++j)
        bits |= uint64_t(v[j]) << (8 * j);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

std::string ByteArray::readUTFBytes(int n)
{
    if (n < 0)
        outOfBounds();
    requireBytes(n);
    std::string s(size_t(n), '\0');
    copyOut(position, size_t(n), reinterpret_cast<uint8_t*>(s.data()));
    position += n;
    return s;
}

std::string ByteArray::readUTF() { return readUTFBytes(readUnsignedShort()); }

std::string ByteArray::readMultiByte(int n, const std::string&) { return readUTFBytes(n); }

std::string ByteArray::asString() { return readUTFBytes(length); }

void ByteArray::readBytes(ByteArray& dest, int offset, int count)
{
    if (offset < 0 || count < 0)
        outOfBounds();
    if (count == 0)
        count = std::max(0, length - position);
    else
        requireBytes(count);
    if (int64_t(offset) + count > INT_MAX)
        outOfBounds();
    if (dest.length < offset + count)
        dest.ensureElem(offset + count - 1, true);
    if (count > 0) {
        // Storage indices: dest has grown to hold offset + count bytes (or already held them
        // within its `length`); the source bytes outside the storage read as 0.
        if (size_t(offset) + size_t(count) > dest.b.size())
            outOfBounds();
        if (&dest == this)
            for (int j = 0; j < count; ++j)
                b[size_t(offset + j)] = uint8_t(getAt(position + j));
        else
            copyOut(position, size_t(count), dest.b.data() + offset);
    }
    position += count;
}

// ---- slicing ----

kiln::Ref<ByteArray> ByteArray::slice(int begin, std::optional<int> end) const
{
    if (begin < 0)
        begin = std::max(0, begin + length);
    int last = end.value_or(length);
    if (last < 0)
        last += length;
    if (last < 0 || begin >= last)
        return kiln::make<ByteArray>();
    // Checked here, not only by the copy: the copy comes after the new array's allocation.
    if (last > length)
        outOfBounds();
    auto result = kiln::make<ByteArray>(last - begin);
    result->blit(0, *this, begin, last - begin);
    return result;
}

// ---- compression ----

void ByteArray::deflate() { compress(CompressionAlgorithm::DEFLATE); }

void ByteArray::inflate() { uncompress(CompressionAlgorithm::DEFLATE); }

void ByteArray::compress(const std::string&)
{
    if (length < 0 || size_t(length) > b.size())
        outOfBounds();
    z_stream z {};
    if (deflateInit(&z, 8) != Z_OK)
        kiln::raise(std::string("Compression failed"));
    std::vector<uint8_t> out(deflateBound(&z, uLong(length)));
    z.next_in = b.data();
    z.avail_in = uInt(length);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = ::deflate(&z, Z_FINISH);
    bool finished = rc == Z_STREAM_END && z.avail_in == 0;
    size_t produced = z.total_out;
    deflateEnd(&z);
    if (!finished || produced > size_t(MAX_LENGTH))
        kiln::raise(std::string("Compression failed"));
    out.resize(produced);
    b = std::move(out);
    length = int(produced);
    position = int(produced);
}

namespace {

// How far one run of inflateSteps got.
struct Inflation {
    bool done = false; // the stream ended
    std::string failure; // why zlib stopped, when it failed
    size_t produced = 0; // bytes of output in this run
};

// Runs zlib in 65536-byte steps until the stream ends, zlib fails, or at least `budget` bytes
// have come out. The output is appended to `out`, or only counted when `out` is null.
Inflation inflateSteps(z_stream& z, std::vector<uint8_t>* out, size_t budget)
{
    constexpr size_t step = 65536;
    std::vector<uint8_t> work(step);
    Inflation run;
    while (run.produced < budget) {
        z.next_out = work.data();
        z.avail_out = uInt(step);
        int rc = ::inflate(&z, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // Z_BUF_ERROR: the input ended before the stream did.
            run.failure = rc == Z_BUF_ERROR ? "truncated data" : (z.msg ? z.msg : "invalid data");
            break;
        }
        size_t produced = step - z.avail_out;
        run.produced += produced;
        if (out)
            out->insert(out->end(), work.begin(), work.begin() + ptrdiff_t(produced));
        if (rc == Z_STREAM_END) {
            run.done = true;
            break;
        }
    }
    return run;
}

} // namespace

void ByteArray::uncompress(const std::string&)
{
    if (length < 0 || size_t(length) > b.size())
        outOfBounds();
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        kiln::raise(std::string("Uncompression failed"));
    z.next_in = b.data();
    z.avail_in = uInt(length);

    // Most streams are short, and their output is kept as it comes. Past the first megabyte
    // the rest of the stream is first inflated on a copy of the stream state, only to measure
    // it: a stream that inflates beyond MAX_LENGTH (a decompression bomb: a few megabytes can
    // expand a thousandfold) is refused before memory is taken for it, and the rest of a good
    // one goes into storage of its exact size.
    constexpr size_t kept = size_t(1) << 20;
    std::vector<uint8_t> result;
    Inflation run = inflateSteps(z, &result, kept);
    bool oversize = false;
    if (!run.done && run.failure.empty()) {
        z_stream probe {};
        if (inflateCopy(&probe, &z) != Z_OK) {
            run.failure = "out of memory";
        } else {
            size_t room = size_t(MAX_LENGTH) - result.size();
            Inflation rest = inflateSteps(probe, nullptr, room + 1);
            inflateEnd(&probe);
            run.failure = rest.failure;
            oversize = rest.failure.empty() && (!rest.done || rest.produced > room);
            if (run.failure.empty() && !oversize) {
                result.reserve(result.size() + rest.produced);
                run = inflateSteps(z, &result, SIZE_MAX);
            }
        }
    }
    inflateEnd(&z);
    if (oversize)
        outOfBounds();
    if (!run.failure.empty())
        kiln::raise("Uncompression failed: " + run.failure);
    length = int(result.size());
    b = std::move(result);
    position = 0;
}

// ---- the native module's callbacks ----

namespace {

// The kind tag of the storage handles given to native modules.
void* bytesKind()
{
    static void* kind = [] {
        vkind k = nullptr;
        auto share = reinterpret_cast<kiln_kind_share_fn>(kiln::resolveValueInterface("kind_share"));
        share(&k, "kiln.bytes");
        return static_cast<void*>(k);
    }();
    return kind;
}

} // namespace

std::vector<kiln::Function> ByteArray::nativeCallbacks()
{
    using kiln::Args;
    using kiln::Dynamic;
    auto create = kiln::Function::fromLambda([](Args a) -> Dynamic {
        int n = a.empty() ? 0 : a[0].toInt();
        return Dynamic(kiln::make<ByteArray>(n));
    });
    auto length = kiln::Function::fromLambda([](Args a) -> Dynamic {
        auto* ba = a.empty() ? nullptr : a[0].as<ByteArray>();
        return ba ? ba->length : 0;
    });
    auto resize = kiln::Function::fromLambda([](Args a) -> Dynamic {
        auto* ba = a.empty() ? nullptr : a[0].as<ByteArray>();
        if (!ba)
            kiln::badCast();
        int n = a.size() > 1 ? a[1].toInt() : 0;
        if (n > 0)
            ba->ensureElem(n - 1, true);
        ba->length = n;
        return {};
    });
    auto data = kiln::Function::fromLambda([](Args a) -> Dynamic {
        auto* ba = a.empty() ? nullptr : a[0].as<ByteArray>();
        if (!ba)
            return {};
        return Dynamic(kiln::make<kiln::Abstract>(bytesKind(), ba->b.data()));
    });
    return {create, length, resize, data};
}

void ByteArray::velStartupHook()
{
    Primitive init = Loader::load("vel_byte_array_init", 4);
    auto cb = nativeCallbacks();
    init(cb[0], cb[1], cb[2], cb[3]);
}

} // namespace velum::utils
