// Drives byte arrays with arbitrary sequences of reads, writes, cursor moves, slices and
// (un)compression decoded from the fuzzer's input. Beyond the sanitizers' checks, every step
// checks what the byte array promises: the length never exceeds the storage, a value written
// reads back the same, a failed up-front read or writeBytes or uncompress changes nothing, and
// compress followed by uncompress restores the content.
#include "velum/errors/EOFError.h"
#include "kiln/Exception.h"
#include "velum/utils/ByteArray.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using velum::utils::ByteArray;

// Reads the fuzzer's bytes as operands; an exhausted input reads as zeros.
class Input {
public:
    // Only the pointer to the fuzzer's buffer is stored, so the buffer must stay alive while the
    // Input is used.
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    // The main loop stops on this. Each step first reads its opcode byte, which advances m_at
    // while input remains, so every run ends.
    [[nodiscard]] bool done() const { return m_at >= m_size; }
    // Assembles the bytes big-endian: 0x12 0x34 with bytes = 2 gives 0x1234. Each byte past the
    // end shifts in a zero, so a lone 0xAB gives 0xAB00. At most 8 bytes fit the result.
    uint64_t take(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | (m_at < m_size ? m_data[m_at++] : 0);
        return v;
    }
    uint8_t u8() { return uint8_t(take(1)); }
    // A small signed number, mostly near the array's size.
    int small() { return int(int16_t(take(2))) % 300; }
    std::string text(size_t maxLength)
    {
        // The length is one byte modulo maxLength + 1: byte 45 with text(40) gives 5, so lengths
        // run from 0 to 40. The loop also stops when the input runs out, which can make the string
        // shorter.
        size_t n = u8() % (maxLength + 1);
        std::string s;
        for (size_t i = 0; i < n && !done(); ++i)
            s += char(u8());
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    // The read cursor; take only advances it while it is below m_size.
    size_t m_at = 0;
};

// Names the broken promise and aborts, so the fuzzer keeps this input as a crashing case.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "byte array invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

// Captures what a failed step must not change: the content, length, cursor and storage size.
struct Snapshot {
    std::vector<uint8_t> content;
    int length;
    int position;
    size_t storage;

    // Copies the first length bytes, with the count clamped to [0, storage]. Length -3 copies
    // nothing, and length 10 over 6 bytes of storage copies 6.
    explicit Snapshot(const ByteArray& a)
        : content(a.b.begin(), a.b.begin() + std::max(0, std::min<int>(a.length, int(a.b.size()))))
        , length(a.length)
        , position(a.position)
        , storage(a.b.size())
    {
    }
    // Storage size is compared too, so a failed step that only grew the storage still counts as a
    // change.
    [[nodiscard]] bool same(const ByteArray& a) const { return Snapshot(a).content == content && a.length == length && a.position == position && a.b.size() == storage; }
};

// Compares bit patterns, so -0.0 differs from 0.0 and a NaN can match itself, unlike ==.
bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// What a float written from v reads back as: the nearest float, NaN for NaN, and beyond the
// float range an infinity or the largest float of the same sign.
bool sameFloat(double v, double back)
{
    // Any NaN read back is accepted, whatever its bits.
    if (std::isnan(v))
        return std::isnan(back);
    // For finite values beyond the float range only the sign must survive: 1e300 may come back as
    // +inf or as FLT_MAX.
    if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX))
        return std::signbit(back) == std::signbit(v) && (std::isinf(back) || std::fabs(back) == double(FLT_MAX));
    // Otherwise the result must equal the double-to-float conversion bit for bit, so -0.0 keeps
    // its sign.
    return sameBits(back, double(float(v)));
}

// One operation on `a`, with `other` as the second array of copies. Returns false when it
// raised; `expectUnchanged` is then set when the operation promises to change nothing on
// failure.
bool step(Input& in, kiln::Ref<ByteArray>& a, kiln::Ref<ByteArray>& other, bool& expectUnchanged)
{
    // x stays bound to the array a held on entry, even after case 30 swaps a and other.
    ByteArray& x = *a;
    // 256 byte values over 36 ops give ops 0 to 3 eight bytes each and the rest seven. Ops 0 to 9
    // write, 10 to 21 read, 22 to 33 move the cursor or reshape, 34 tests a compress round trip
    // and 35 writes raw bytes.
    int op = in.u8() % 36;
    // Writes fail (at a negative cursor) before they change anything.
    expectUnchanged = op <= 9 || op == 35;
    try {
        switch (op) {
        case 0: {
            // Each write-then-read case rewinds to where writing began, so the read must return
            // exactly the value written.
            int start = x.position;
            // The byte is taken as signed to match readByte: 0xFF becomes -1.
            int v = int(int8_t(in.u8()));
            x.writeByte(v);
            x.position = start;
            check(x.readByte() == v, "writeByte/readByte");
            break;
        }
        case 1: {
            int start = x.position;
            int v = int(int16_t(in.take(2)));
            x.writeShort(v);
            x.position = start;
            check(x.readShort() == v, "writeShort/readShort");
            break;
        }
        case 2: {
            int start = x.position;
            int v = int(int32_t(in.take(4)));
            x.writeInt(v);
            x.position = start;
            check(x.readInt() == v, "writeInt/readInt");
            break;
        }
        case 3: {
            int start = x.position;
            uint32_t v = uint32_t(in.take(4));
            x.writeUnsignedInt(v);
            x.position = start;
            // The comparison is made as a double, so 0xFFFFFFFF must read back as 4294967295, not
            // -1.
            check(x.readUnsignedInt() == double(v), "writeUnsignedInt/readUnsignedInt");
            break;
        }
        case 4: {
            int start = x.position;
            // The raw input bits become the double, so NaNs, infinities, subnormals and values
            // outside the float range all occur.
            uint64_t bits = in.take(8);
            double v;
            std::memcpy(&v, &bits, 8);
            x.writeFloat(v);
            x.position = start;
            double back = x.readFloat();
            check(sameFloat(v, back), "writeFloat/readFloat");
            break;
        }
        case 5: {
            int start = x.position;
            uint64_t bits = in.take(8);
            double v;
            std::memcpy(&v, &bits, 8);
            x.writeDouble(v);
            x.position = start;
            check(sameBits(x.readDouble(), v), "writeDouble/readDouble");
            break;
        }
        case 6: {
            int start = x.position;
            bool v = in.u8() & 1;
            x.writeBoolean(v);
            x.position = start;
            check(x.readBoolean() == v, "writeBoolean/readBoolean");
            break;
        }
        case 7: {
            int start = x.position;
            std::string s = in.text(40);
            x.writeUTFBytes(s);
            x.position = start;
            // The byte count of s is passed back, so the read covers exactly the bytes written.
            check(x.readUTFBytes(int(s.size())) == s, "writeUTFBytes/readUTFBytes");
            break;
        }
        case 8: {
            int start = x.position;
            std::string s = in.text(40);
            x.writeUTF(s);
            x.position = start;
            check(x.readUTF() == s, "writeUTF/readUTF");
            break;
        }
        case 9: {
            ByteArray& source = in.u8() & 1 ? x : *other;
            // offset and count may be negative or past the source's end. Op 9 sets
            // expectUnchanged, so a failing writeBytes must leave x as it was.
            int offset = in.small();
            int count = in.small();
            x.writeBytes(source, offset, count);
            break;
        }
        // Cases 10 to 15 and 20 leave expectUnchanged false, so a failed read here is held only to
        // the length and storage check.
        case 10:
            (void)x.readByte();
            break;
        case 11:
            (void)x.readUnsignedByte();
            break;
        case 12:
            (void)x.readShort();
            break;
        case 13:
            (void)x.readUnsignedShort();
            break;
        case 14:
            (void)x.readInt();
            break;
        case 15:
            (void)x.readUnsignedInt();
            break;
        case 16:
            expectUnchanged = true;
            (void)x.readFloat();
            break;
        case 17:
            expectUnchanged = true;
            (void)x.readDouble();
            break;
        case 18:
            expectUnchanged = true;
            (void)x.readBoolean();
            break;
        case 19:
            expectUnchanged = true;
            (void)x.readUTFBytes(in.small());
            break;
        case 20:
            (void)x.readUTF();
            break;
        // The snapshot covers only other. When x is the destination, the caller's snapshot of a
        // covers it, since the rethrow makes step report a failure.
        case 21: {
            int offset = in.small();
            int count = in.small();
            expectUnchanged = true;
            Snapshot before(*other);
            try {
                x.readBytes(in.u8() & 1 ? x : *other, offset, count);
            } catch (const kiln::Exception&) {
                check(before.same(*other), "failed readBytes changed its destination");
                throw;
            }
            break;
        }
        case 22:
            // Clamped to [-4, length + 8], so cursors before the start and past the end are both
            // tried: 250 with length 10 gives 18, and -100 gives -4.
            x.position = std::max(-4, std::min(in.small(), x.length + 8));
            break;
        case 23:
            x.bigEndian = !x.bigEndian;
            break;
        case 24:
            x.clear();
            check(x.length == 0 && x.position == 0, "clear");
            break;
        case 25:
            expectUnchanged = true;
            // Any 16-bit signed length, negatives included, must either apply or change nothing.
            x.setLength(int(int16_t(in.take(2))));
            break;
        case 26: {
            expectUnchanged = true;
            int begin = in.small();
            int end = in.small();
            // begin and end may be negative or reversed. The slice replaces other, so later copies
            // and swaps act on it.
            auto s = x.slice(begin, end);
            check(s->length >= 0 && size_t(s->length) <= s->b.size() && s->position == 0 && s->bigEndian, "slice");
            other = s;
            break;
        }
        case 27:
            expectUnchanged = true;
            x.compress();
            check(x.position == x.length, "compress leaves the cursor at the end");
            break;
        case 28: {
            expectUnchanged = true;
            // The content may be raw bytes from op 35, giving streams that are valid, truncated or
            // damaged.
            x.uncompress();
            check(x.position == 0, "uncompress leaves the cursor at 0");
            break;
        }
        case 29: {
            int i = in.small();
            int v = in.u8();
            x.setAt(i, v);
            // For a negative index getAt must read 0, whatever setAt was given.
            check(i < 0 ? x.getAt(i) == 0 : x.getAt(i) == v, "setAt/getAt");
            break;
        }
        case 30:
            std::swap(a, other);
            break;
        case 31:
            x.write_uncheck(in.u8());
            break;
        case 32:
            expectUnchanged = true;
            (void)x.asString();
            break;
        case 33:
            expectUnchanged = true;
            x.checkData(in.small());
            break;
        case 34: {
            // The cursor is not restored, only checked to be 0.
            Snapshot before(x);
            x.compress();
            x.uncompress();
            check(Snapshot(x).content == before.content && x.length == before.length && x.position == 0,
                  "compress then uncompress restores the content");
            break;
        }
        default: {
            // Raw bytes, so that uncompress sees streams that are valid, truncated or damaged.
            std::string s = in.text(255);
            x.writeUTFBytes(s);
        }
        }
    } catch (const kiln::Exception&) {
        // Only kiln::Exception counts as a failed step; any other exception is not caught here.
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    auto a = kiln::make<ByteArray>();
    // Built from the first input byte modulo 16, so other starts from one of 16 sizes.
    auto other = kiln::make<ByteArray>(int(in.u8() % 16));
    while (!in.done()) {
        Snapshot before(*a);
        bool expectUnchanged = false;
        bool ok = step(in, a, other, expectUnchanged);
        // Only steps that promise no change on failure are compared. A swap never raises, so a is
        // never compared against the other array's snapshot.
        if (!ok && expectUnchanged)
            check(before.same(*a), "an operation that failed up front changed the array");
        // Checked after every step, whether it passed or failed, for both arrays.
        check(a->length >= 0 && size_t(a->length) <= a->b.size(), "length exceeds the storage");
        check(other->length >= 0 && size_t(other->length) <= other->b.size(), "length exceeds the storage");
        // Keeps runs short: the fuzzer looks for faults, not for big arrays.
        if (a->b.size() > (8u << 20))
            a = kiln::make<ByteArray>();
    }
    return 0;
}
