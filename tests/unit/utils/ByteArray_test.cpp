/*
 * Exercises a growable byte buffer with a read/write cursor (`position`), a logical `length` that
 * can sit below its storage vector `b`, a selectable byte order, UTF-8 strings, zlib compression,
 * and file and native hooks that go through the fake module. Tests build arrays directly or
 * through `arrayOf`, which writes bytes and then rewinds the cursor. They compare `content`, the
 * first `length` bytes of storage, against expected bytes. Raised errors are caught as
 * `kiln::Exception` and reduced by `raisedBy` to "EOFError", the error's text, or "", so each case
 * table can state every call's outcome in one field. Many cases also check that a failing call
 * leaves content, cursor and storage as they were.
 */
#include "velum/utils/ByteArray.h"

#include "velum/errors/EOFError.h"
#include "velum/errors/Error.h"
#include "kiln/Exception.h"
#include "kiln/Values.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "velum/utils/Endian.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using velum::test::Fake;
using velum::utils::ByteArray;
using Bytes = std::vector<uint8_t>;

class ByteArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        Fake::reset();
    }
};

// Each `writeByte` moves the cursor and the length forward together, so the cursor has to go back
// to 0 before the bytes can be read.
kiln::Ref<ByteArray> arrayOf(const Bytes& bytes)
{
    auto a = kiln::make<ByteArray>();
    for (uint8_t v : bytes)
        a->writeByte(v);
    a->position = 0;
    return a;
}

// An object as a dynamic value. Out of line: inlined, GCC 12 reports the variant inside
// kiln::Dynamic as maybe uninitialized (a false positive).
[[gnu::noinline]] kiln::Dynamic dynamicOf(kiln::Object* o) { return kiln::Dynamic(o); }

// The logical content: the first `length` bytes of the storage.
Bytes content(const ByteArray& a) { return Bytes(a.b.begin(), a.b.begin() + a.length); }

// What `f` raised: "EOFError" for the end-of-file error object, the text of anything else,
// "" when it raised nothing.
std::string raisedBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const kiln::Exception& e) {
        // The end-of-file error's id and message are checked once here, so cases only need to say
        // "EOFError". Any other payload reduces to its text, for example
        // `ByteArray::OUT_OF_BOUNDS`.
        if (auto* eof = e.payload().as<velum::errors::EOFError>()) {
            EXPECT_EQ(eof->errorID, 2030);
            EXPECT_EQ(e.text(), "End of file was encountered");
            return "EOFError";
        }
        return e.text();
    }
    return "";
}

TEST_F(ByteArrayTest, NewArrayIsEmptyBigEndianAndRaisesEndOfFileOnRead)
{
    auto a = kiln::make<ByteArray>();
    EXPECT_EQ(a->length, 0);
    EXPECT_EQ(a->position, 0);
    EXPECT_EQ(a->endian(), "bigEndian");
    EXPECT_EQ(a->bytesAvailable(), 0);
    // With length 0 and position 0, even a one-byte read finds nothing to take.
    EXPECT_EQ(raisedBy([&] { a->readByte(); }), "EOFError");

    // A size argument gives that many bytes of content, all zero, not just reserved room.
    auto sized = kiln::make<ByteArray>(5);
    EXPECT_EQ(content(*sized), Bytes(5, 0));
    EXPECT_EQ(sized->byteLength(), 5);
}

TEST_F(ByteArrayTest, EndianWordSelectsTheOrderAndAnyOtherWordIsLittleEndian)
{
    auto a = kiln::make<ByteArray>();
    // `setEndian` hands back the word it was given, whatever order that word selects.
    EXPECT_EQ(a->setEndian("littleEndian"), "littleEndian");
    EXPECT_FALSE(a->bigEndian);
    a->setEndian(velum::utils::Endian::BIG_ENDIAN);
    EXPECT_TRUE(a->bigEndian);
    // The comparison is case-sensitive, so "BigEndian" does not match and falls to little-endian
    // like any unknown word.
    a->setEndian("BigEndian");
    EXPECT_FALSE(a->bigEndian);
    EXPECT_EQ(a->endian(), "littleEndian");
}

TEST_F(ByteArrayTest, WritesStoreTheirBytesInEachByteOrder)
{
    struct Case {
        const char* what;
        std::function<void(ByteArray&)> write;
        Bytes big;
        Bytes little;
    };
    // Integer writes keep only the low bits of their width: `0x1FF` stores FF and `0x12345` as a
    // short stores 23 45. Negatives are stored in two's complement, so -2 is FE as a byte and FF
    // FE as a short. `writeFloat` narrows to single precision, which turns 1e300 into infinity.
    // `writeUTF` puts a 2-byte count, in the array's byte order, before the bytes that
    // `writeUTFBytes` writes alone.
    const Case cases[] = {
        {"writeBoolean(true)", [](ByteArray& a) { a.writeBoolean(true); }, {1}, {1}},
        {"writeBoolean(false)", [](ByteArray& a) { a.writeBoolean(false); }, {0}, {0}},
        {"writeByte(0x1FF)", [](ByteArray& a) { a.writeByte(0x1FF); }, {0xFF}, {0xFF}},
        {"writeByte(-2)", [](ByteArray& a) { a.writeByte(-2); }, {0xFE}, {0xFE}},
        {"writeShort(0x1234)", [](ByteArray& a) { a.writeShort(0x1234); }, {0x12, 0x34}, {0x34, 0x12}},
        {"writeShort(-2)", [](ByteArray& a) { a.writeShort(-2); }, {0xFF, 0xFE}, {0xFE, 0xFF}},
        {"writeShort(0x12345)", [](ByteArray& a) { a.writeShort(0x12345); }, {0x23, 0x45}, {0x45, 0x23}},
        {"writeInt(1)", [](ByteArray& a) { a.writeInt(1); }, {0, 0, 0, 1}, {1, 0, 0, 0}},
        {"writeInt(-2)", [](ByteArray& a) { a.writeInt(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"writeInt(0x01020304)", [](ByteArray& a) { a.writeInt(0x01020304); }, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"writeUnsignedInt(0xFFFFFFFE)", [](ByteArray& a) { a.writeUnsignedInt(0xFFFFFFFEu); },
         {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"writeFloat(1)", [](ByteArray& a) { a.writeFloat(1.0); }, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F}},
        {"writeFloat(-2.5)", [](ByteArray& a) { a.writeFloat(-2.5); }, {0xC0, 0x20, 0, 0}, {0, 0, 0x20, 0xC0}},
        {"writeFloat(1e300)", [](ByteArray& a) { a.writeFloat(1e300); }, {0x7F, 0x80, 0, 0}, {0, 0, 0x80, 0x7F}},
        {"writeDouble(1)", [](ByteArray& a) { a.writeDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"writeDouble(pi)", [](ByteArray& a) { a.writeDouble(std::numbers::pi); },
         {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}},
        {"writeDouble(-0)", [](ByteArray& a) { a.writeDouble(-0.0); }, {0x80, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"writeUTFBytes(he-acute)", [](ByteArray& a) { a.writeUTFBytes("h\xC3\xA9"); }, {0x68, 0xC3, 0xA9},
         {0x68, 0xC3, 0xA9}},
        {"writeUTF(he-acute)", [](ByteArray& a) { a.writeUTF("h\xC3\xA9"); }, {0, 3, 0x68, 0xC3, 0xA9},
         {3, 0, 0x68, 0xC3, 0xA9}},
    };
    for (const Case& c : cases) {
        for (bool big : {true, false}) {
            auto a = kiln::make<ByteArray>();
            a->bigEndian = big;
            c.write(*a);
            const Bytes& expected = big ? c.big : c.little;
            EXPECT_EQ(content(*a), expected) << c.what << (big ? " big-endian" : " little-endian");
            // The cursor ends just past what was written, one byte or many.
            EXPECT_EQ(a->position, int(expected.size())) << c.what;
        }
    }
}

TEST_F(ByteArrayTest, ReadsDecodeTheirBytesInEachByteOrder)
{
    struct Case {
        const char* what;
        bool big;
        Bytes bytes;
        std::function<double(ByteArray&)> read;
        double expected;
    };
    auto readByte = [](ByteArray& a) { return double(a.readByte()); };
    auto readUByte = [](ByteArray& a) { return double(a.readUnsignedByte()); };
    auto readShort = [](ByteArray& a) { return double(a.readShort()); };
    auto readUShort = [](ByteArray& a) { return double(a.readUnsignedShort()); };
    auto readInt = [](ByteArray& a) { return double(a.readInt()); };
    auto readUInt = [](ByteArray& a) { return a.readUnsignedInt(); };
    auto readFloat = [](ByteArray& a) { return a.readFloat(); };
    auto readDouble = [](ByteArray& a) { return a.readDouble(); };
    auto readBool = [](ByteArray& a) { return double(a.readBoolean()); };
    // The signed reads sign-extend, so FF is -1 and 80 00 is -32768. `readUnsignedInt` returns
    // values up to 2^32 - 1 as a double. `readBoolean` is true for any nonzero byte, which makes
    // 02 read as 1.
    const Case cases[] = {
        {"readByte FF is signed", true, {0xFF}, readByte, -1},
        {"readByte 80", true, {0x80}, readByte, -128},
        {"readByte 7F", true, {0x7F}, readByte, 127},
        {"readUnsignedByte FF", true, {0xFF}, readUByte, 255},
        {"readShort FF FF", true, {0xFF, 0xFF}, readShort, -1},
        {"readShort 80 00", true, {0x80, 0x00}, readShort, -32768},
        {"readShort 7F FF", true, {0x7F, 0xFF}, readShort, 32767},
        {"readShort LE 00 80", false, {0x00, 0x80}, readShort, -32768},
        {"readUnsignedShort FF FF", true, {0xFF, 0xFF}, readUShort, 65535},
        {"readUnsignedShort BE 12 34", true, {0x12, 0x34}, readUShort, 0x1234},
        {"readUnsignedShort LE 12 34", false, {0x12, 0x34}, readUShort, 0x3412},
        {"readInt FF FF FF FF", true, {0xFF, 0xFF, 0xFF, 0xFF}, readInt, -1},
        {"readInt BE 00 00 00 01", true, {0, 0, 0, 1}, readInt, 1},
        {"readInt LE 01 00 00 00", false, {1, 0, 0, 0}, readInt, 1},
        {"readInt BE 80 00 00 00", true, {0x80, 0, 0, 0}, readInt, -2147483648.0},
        {"readInt LE 01 02 03 04", false, {1, 2, 3, 4}, readInt, 0x04030201},
        {"readUnsignedInt FF FF FF FF", true, {0xFF, 0xFF, 0xFF, 0xFF}, readUInt, 4294967295.0},
        {"readUnsignedInt BE 80 00 00 00", true, {0x80, 0, 0, 0}, readUInt, 2147483648.0},
        {"readUnsignedInt LE 01 00 00 80", false, {1, 0, 0, 0x80}, readUInt, 2147483649.0},
        {"readFloat BE 1", true, {0x3F, 0x80, 0, 0}, readFloat, 1.0},
        {"readFloat LE 1", false, {0, 0, 0x80, 0x3F}, readFloat, 1.0},
        {"readFloat BE -pi", true, {0xC0, 0x49, 0x0F, 0xDB}, readFloat, double(-std::numbers::pi_v<float>)},
        {"readDouble BE pi", true, {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, readDouble, std::numbers::pi},
        {"readDouble LE pi", false, {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}, readDouble, std::numbers::pi},
        {"readDouble LE -1", false, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, readDouble, -1.0},
        {"readBoolean 02", true, {2}, readBool, 1},
        {"readBoolean 00", true, {0}, readBool, 0},
    };
    for (const Case& c : cases) {
        auto a = arrayOf(c.bytes);
        a->bigEndian = c.big;
        // Each read moves the cursor by exactly its width.
        EXPECT_EQ(c.read(*a), c.expected) << c.what;
        EXPECT_EQ(a->position, int(c.bytes.size())) << c.what;
    }
}

TEST_F(ByteArrayTest, MixedWritesReadBackInEitherOrder)
{
    // Writes and reads must agree on both byte order and widths for the sequence to come back. The
    // string's 2-byte count is 4, because it holds a one-byte and a three-byte character.
    for (bool big : {true, false}) {
        auto a = kiln::make<ByteArray>();
        a->bigEndian = big;
        a->writeShort(-12345);
        a->writeInt(-123456789);
        a->writeUnsignedInt(3000000000u);
        a->writeFloat(0.15625);
        a->writeDouble(-1.0 / 3.0);
        a->writeByte(-100);
        a->writeUTF("x\xE2\x82\xAC");
        a->position = 0;
        EXPECT_EQ(a->readShort(), -12345);
        EXPECT_EQ(a->readInt(), -123456789);
        EXPECT_EQ(a->readUnsignedInt(), 3000000000.0);
        EXPECT_EQ(a->readFloat(), 0.15625);
        EXPECT_EQ(a->readDouble(), -1.0 / 3.0);
        EXPECT_EQ(a->readByte(), -100);
        EXPECT_EQ(a->readUTF(), "x\xE2\x82\xAC");
        EXPECT_EQ(a->bytesAvailable(), 0);
    }
}

TEST_F(ByteArrayTest, EndOfDataIsFoundPerByteOrUpFront)
{
    // An 8-byte array read from position 8 - available. Per-byte reads have consumed the bytes
    // that were there when they fail; up-front reads have consumed nothing.
    struct Case {
        const char* what;
        int available;
        std::function<void(ByteArray&)> read;
        const char* raised;
        int consumed;
    };
    auto dest = kiln::make<ByteArray>();
    const Case cases[] = {
        {"readByte, none left", 0, [](ByteArray& a) { a.readByte(); }, "EOFError", 0},
        {"readUnsignedByte, none left", 0, [](ByteArray& a) { a.readUnsignedByte(); }, "EOFError", 0},
        {"readShort, one left", 1, [](ByteArray& a) { a.readShort(); }, "EOFError", 1},
        {"readUnsignedShort, one left", 1, [](ByteArray& a) { a.readUnsignedShort(); }, "EOFError", 1},
        {"readInt, two left", 2, [](ByteArray& a) { a.readInt(); }, "EOFError", 2},
        {"readUnsignedInt, three left", 3, [](ByteArray& a) { a.readUnsignedInt(); }, "EOFError", 3},
        {"readBoolean, none left", 0, [](ByteArray& a) { a.readBoolean(); }, "EOFError", 0},
        {"readBoolean, one left", 1, [](ByteArray& a) { a.readBoolean(); }, "", 1},
        {"readFloat, three left", 3, [](ByteArray& a) { a.readFloat(); }, "EOFError", 0},
        {"readFloat, four left", 4, [](ByteArray& a) { a.readFloat(); }, "", 4},
        {"readDouble, seven left", 7, [](ByteArray& a) { a.readDouble(); }, "EOFError", 0},
        {"readDouble, eight left", 8, [](ByteArray& a) { a.readDouble(); }, "", 8},
        {"readUTFBytes(5), four left", 4, [](ByteArray& a) { a.readUTFBytes(5); }, "EOFError", 0},
        {"readMultiByte(5), four left", 4, [](ByteArray& a) { a.readMultiByte(5, "utf-8"); }, "EOFError", 0},
        {"readBytes(5), four left", 4, [&](ByteArray& a) { a.readBytes(*dest, 0, 5); }, "EOFError", 0},
        {"checkData(5), four left", 4, [](ByteArray& a) { a.checkData(5); }, "EOFError", 0},
        {"checkData(4), four left", 4, [](ByteArray& a) { a.checkData(4); }, "", 0},
    };
    for (const Case& c : cases) {
        // A size-8 array has length 8, so setting the cursor to 8 - available leaves exactly that
        // many bytes to read.
        auto a = kiln::make<ByteArray>(8);
        a->position = 8 - c.available;
        // The per-byte reads (byte, short, int, unsigned int, boolean) take bytes until one is
        // missing. For example, `readInt` with two left moves from 6 to 8 and then raises. Float,
        // double, the string reads, `readBytes` and `checkData` compare the count first and leave
        // the cursor alone.
        EXPECT_EQ(raisedBy([&] { c.read(*a); }), c.raised) << c.what;
        EXPECT_EQ(a->position, 8 - c.available + c.consumed) << c.what;
    }
    EXPECT_EQ(dest->length, 0) << "a failed readBytes must not grow its destination";

    // readUTF: the 2-byte count is read per byte, the string up front.
    auto a = arrayOf({0, 5, 'a', 'b', 'c'});
    EXPECT_EQ(raisedBy([&] { a->readUTF(); }), "EOFError");
    EXPECT_EQ(a->position, 2);
}

TEST_F(ByteArrayTest, Utf8StringsRoundTrip)
{
    const std::string texts[] = {
        "",
        "plain ascii",
        "h\xC3\xA9",                           // h, e-acute
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", // three CJK characters
        "paint \xF0\x9F\x8E\xA8",               // a four-byte character
        std::string("nul\0inside", 10),
    };
    for (const std::string& s : texts) {
        auto a = kiln::make<ByteArray>();
        a->writeUTF(s);
        a->writeUTFBytes(s);
        // Each text goes in twice, once with its 2-byte count and once without, so the length is 2
        // + 2 × size. The empty text gives 2. The embedded NUL shows that strings are taken by
        // byte count, not ended at a zero byte.
        EXPECT_EQ(a->length, int(2 + 2 * s.size()));
        a->position = 0;
        EXPECT_EQ(a->readUTF(), s);
        EXPECT_EQ(a->readUTFBytes(int(s.size())), s);

        auto whole = kiln::make<ByteArray>();
        whole->writeUTFBytes(s);
        whole->position = 0;
        // `asString` takes the whole content and leaves the cursor at the length.
        EXPECT_EQ(whole->asString(), s);
        EXPECT_EQ(whole->position, whole->length);
    }
}

TEST_F(ByteArrayTest, WriteUtfOfALongStringWritesTheLow16BitsOfItsCount)
{
    std::string s(70000, 'z');
    auto a = kiln::make<ByteArray>();
    a->writeUTF(s);
    EXPECT_EQ(a->length, 70002);
    a->position = 0;
    // 70000 & 0xFFFF is 4464, so the stored count wraps. All 70000 bytes are still written, which
    // is why the length is 70002.
    EXPECT_EQ(a->readUnsignedShort(), 70000 & 0xFFFF);
}

TEST_F(ByteArrayTest, AsStringSucceedsOnlyFromPositionZero)
{
    auto a = kiln::make<ByteArray>();
    a->writeUTFBytes("abc");
    a->position = 1;
    // Read from position 1, the full-content string no longer fits, and the failed call leaves the
    // cursor where it was.
    EXPECT_EQ(raisedBy([&] { a->asString(); }), "EOFError");
    EXPECT_EQ(a->position, 1);
}

TEST_F(ByteArrayTest, StorageGrowsByHalfPlusTenAndOutlivesLength)
{
    auto a = kiln::make<ByteArray>();
    a->writeByte(1);
    EXPECT_EQ(a->b.size(), 1u);
    // The capacity checks pin down the growth rule: a write past the storage reserves floor(3 ×
    // needed / 2) + 10. One byte gives 11; the next ten fit without growth, and the 12th byte
    // gives 18 + 10 = 28.
    EXPECT_EQ(a->b.capacity(), 11u); // floor(3 * 1 / 2) + 10
    for (int i = 0; i < 10; ++i)
        a->writeByte(2);
    EXPECT_EQ(a->b.capacity(), 11u);
    a->writeByte(3);
    EXPECT_EQ(a->b.capacity(), 28u); // floor(3 * 12 / 2) + 10

    // `clear` zeroes the length and the cursor but keeps the bytes in `b`, so `setLength(3)`
    // brings back 1, 2, 2.
    a->clear();
    EXPECT_EQ(a->bytesAvailable(), 0);
    EXPECT_EQ(a->length, 0);
    EXPECT_EQ((*a)[0], 1) << "clear keeps the storage";

    a->setLength(3);
    EXPECT_EQ(content(*a), (Bytes {1, 2, 2}));
    // Growing the length past the kept data resizes `b` to match. A negative length raises and
    // leaves the length at 40.
    a->setLength(40);
    EXPECT_EQ(a->length, 40);
    EXPECT_EQ(a->b.size(), 40u);
    EXPECT_EQ(raisedBy([&] { a->setLength(-1); }), ByteArray::OUT_OF_BOUNDS);
    EXPECT_EQ(a->length, 40);
}

TEST_F(ByteArrayTest, WriteInTheMiddleOverwritesAndKeepsLength)
{
    // A write inside the content overwrites and keeps the length. At position 8 a 4-byte int runs
    // past the end, and the length becomes 12.
    auto a = kiln::make<ByteArray>(10);
    a->position = 2;
    a->writeByte(7);
    EXPECT_EQ(a->length, 10);
    EXPECT_EQ(a->position, 3);
    EXPECT_EQ(content(*a), (Bytes {0, 0, 7, 0, 0, 0, 0, 0, 0, 0}));
    a->position = 8;
    a->writeInt(0x01020304);
    EXPECT_EQ(a->length, 12);
}

TEST_F(ByteArrayTest, IndexAccessUsesTheStorageNotTheLength)
{
    auto a = arrayOf({1, 2, 3, 4});
    // `setAt` writes straight into storage, growing `b` to index + 1 (21) while length and cursor
    // stay put. It keeps the low 8 bits, so 0x1AB becomes 0xAB. `setAt` ignores a negative index,
    // and `getAt` answers 0 for one, as it does past the storage.
    a->setAt(20, 0x1AB);
    EXPECT_EQ(a->length, 4);
    EXPECT_EQ(a->position, 0);
    EXPECT_EQ(a->b.size(), 21u);
    EXPECT_EQ(a->getAt(20), 0xAB);
    a->setAt(-1, 9);
    EXPECT_EQ(a->b.size(), 21u);
    EXPECT_EQ(a->getAt(-1), 0);
    EXPECT_EQ(a->getAt(21), 0);
    EXPECT_EQ(a->getAt(3), 4);
}

TEST_F(ByteArrayTest, ReadBytesCopiesTheRestOrACountIntoTheDestination)
{
    auto src = arrayOf({10, 11, 12, 13, 14, 15});
    src->position = 2;
    auto dest = arrayOf({1, 2});
    dest->position = 1;
    // A count of 0 means all the source bytes from its cursor on (12 to 15 here). The destination
    // grows to offset + count, its gap at indices 2 and 3 is zero, and its cursor stays at 1. The
    // source's cursor moves to 6. The next call, 2 bytes at offset 0, overwrites 1, 2 with 11, 12.
    src->readBytes(*dest, 4, 0);
    EXPECT_EQ(content(*dest), (Bytes {1, 2, 0, 0, 12, 13, 14, 15}));
    EXPECT_EQ(dest->position, 1);
    EXPECT_EQ(src->position, 6);

    src->position = 1;
    src->readBytes(*dest, 0, 2);
    EXPECT_EQ(content(*dest), (Bytes {11, 12, 0, 0, 12, 13, 14, 15}));
    EXPECT_EQ(src->position, 3);
    // A negative offset raises before anything is read, so the source cursor stays at 3.
    EXPECT_EQ(raisedBy([&] { src->readBytes(*dest, -1, 1); }), ByteArray::OUT_OF_BOUNDS);
    EXPECT_EQ(src->position, 3);
}

TEST_F(ByteArrayTest, WriteBytesCopiesARangeOfTheSource)
{
    struct Case {
        int offset;
        int count;
        Bytes written;
    };
    // A count of 0 means from the offset to the source's end, so offset 5 on five bytes writes
    // nothing. Every case writes at the destination's cursor, 1, and leaves the cursor after the
    // last byte written.
    const Case cases[] = {
        {0, 0, {1, 2, 3, 4, 5}},
        {2, 0, {3, 4, 5}},
        {1, 3, {2, 3, 4}},
        {5, 0, {}},
    };
    auto src = arrayOf({1, 2, 3, 4, 5});
    for (const Case& c : cases) {
        auto a = arrayOf({9});
        a->position = 1;
        a->writeBytes(*src, c.offset, c.count);
        Bytes expected {9};
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        EXPECT_EQ(content(*a), expected) << c.offset << "," << c.count;
        EXPECT_EQ(a->position, int(expected.size()));
    }
    // From itself: the range is read before it is overwritten.
    auto self = arrayOf({1, 2, 3});
    self->position = 1;
    // With the defaults, all three bytes are copied after the first, giving 1, 1, 2, 3. The 1
    // already written at index 1 does not repeat into the rest.
    self->writeBytes(*self);
    EXPECT_EQ(content(*self), (Bytes {1, 1, 2, 3}));
}

TEST_F(ByteArrayTest, WriteBytesWithARangeOutsideTheSourceChangesNothing)
{
    struct Case {
        int offset;
        int count;
    };
    // Each range reaches past the five-byte source ({2, 4} needs six bytes, {6, 0} starts past it)
    // or has a negative part, and each raises before touching the destination.
    const Case cases[] = {{2, 4}, {6, 0}, {-1, 2}, {0, -1}};
    auto src = arrayOf({1, 2, 3, 4, 5});
    for (const Case& c : cases) {
        auto a = arrayOf({7, 8});
        a->position = 1;
        EXPECT_EQ(raisedBy([&] { a->writeBytes(*src, c.offset, c.count); }), ByteArray::OUT_OF_BOUNDS)
            << c.offset << "," << c.count;
        EXPECT_EQ(content(*a), (Bytes {7, 8}));
        EXPECT_EQ(a->b.size(), 2u) << "no growth";
        EXPECT_EQ(a->position, 1) << "no cursor move";
    }
}

TEST_F(ByteArrayTest, SliceCountsNegativeBoundsFromTheEnd)
{
    struct Case {
        int begin;
        std::optional<int> end;
        Bytes expected;
    };
    // A negative bound is counted from the length, so -3 becomes 7 and -8 becomes 2. A begin of
    // -100 reads as 0, and an end at or before the begin gives an empty slice. The slice is always
    // a new big-endian array with its cursor at 0, whatever the source's order or cursor.
    const Case cases[] = {
        {-3, {}, {7, 8, 9}},
        {5, 2, {}},
        {2, 5, {2, 3, 4}},
        {-100, 2, {0, 1}},
        {0, -8, {0, 1}},
        {3, -20, {}},
        {4, 4, {}},
        {0, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    auto a = arrayOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    a->bigEndian = false;
    a->position = 5;
    for (const Case& c : cases) {
        auto s = a->slice(c.begin, c.end);
        EXPECT_EQ(content(*s), c.expected) << c.begin << ".." << c.end.value_or(999);
        EXPECT_TRUE(s->bigEndian);
        EXPECT_EQ(s->position, 0);
    }
    // An end of 12 on a 10-byte array raises, and the source keeps its cursor and length.
    EXPECT_EQ(raisedBy([&] { (void)a->slice(8, 12); }), ByteArray::OUT_OF_BOUNDS);
    EXPECT_EQ(a->position, 5);
    EXPECT_EQ(a->length, 10);
}

// 1 MB of data that compresses in parts and not in others: 16 KB of noise in two letters,
// whose long match chains make every compression level give a different stream, then runs,
// text and noise.
Bytes mixedData()
{
    Bytes data;
    data.reserve(1 << 20);
    // A fixed seed for the linear congruential step below makes the same megabyte on every run, so
    // the expected zlib stream is stable.
    uint32_t seed = 12345;
    const std::string text = "the quick brown fox paints a Lyapunov picture; ";
    while (data.size() < (1u << 20)) {
        seed = seed * 1664525u + 1013904223u;
        if (data.size() < 16384) {
            // The first 16384 bytes are 'a' or 'b', chosen by bit 24 of the seed.
            data.push_back(uint8_t('a' + ((seed >> 24) & 1)));
            continue;
        }
        // Each 4096-byte block gets one kind, chosen by block number mod 3. The first block after
        // the noise is block 4, and 4 % 3 = 1 makes it text.
        switch ((data.size() >> 12) % 3) {
        case 0:
            // size >> 8 keeps the same byte value for 256 positions in a row, which gives runs.
            data.push_back(uint8_t(data.size() >> 8));
            break;
        case 1:
            data.push_back(uint8_t(text[data.size() % text.size()]));
            break;
        default:
            data.push_back(uint8_t(seed >> 24));
        }
    }
    return data;
}

TEST_F(ByteArrayTest, CompressWritesALevel8ZlibStreamAndUncompressRestores)
{
    Bytes data = mixedData();
    auto a = ByteArray::fromBytes(data);
    // The cursor is set away from 0 to show that compressing takes the whole content, not the rest
    // after the cursor, and leaves the cursor at the new length.
    a->position = 17;
    a->compress();

    // The same stream zlib itself makes at level 8.
    uLongf size = compressBound(uLong(data.size()));
    Bytes expected(size);
    ASSERT_EQ(compress2(expected.data(), &size, data.data(), uLong(data.size()), 8), Z_OK);
    expected.resize(size);
    EXPECT_EQ(content(*a), expected);
    EXPECT_EQ(a->position, a->length);

    // `uncompress` brings the data back and puts the cursor at 0. `deflate` and `inflate` are then
    // checked to make the same stream and restore the same data.
    a->uncompress();
    EXPECT_EQ(a->length, int(data.size()));
    EXPECT_TRUE(content(*a) == data);
    EXPECT_EQ(a->position, 0);

    a->deflate();
    EXPECT_EQ(content(*a), expected);
    a->inflate();
    EXPECT_TRUE(content(*a) == data);
}

TEST_F(ByteArrayTest, UncompressOfBrokenStreamsRaisesAndLeavesTheArray)
{
    auto good = arrayOf({'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o'});
    good->compress();
    Bytes stream = content(*good);

    // Four damaged inputs: the last six bytes cut off, the final checksum byte flipped, only the
    // 2-byte header, and nothing at all.
    Bytes truncated(stream.begin(), stream.end() - 6);
    Bytes badChecksum = stream;
    badChecksum.back() ^= 0x55;
    Bytes headerOnly(stream.begin(), stream.begin() + 2);
    const Bytes cases[] = {
        {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'},
        truncated,
        badChecksum,
        headerOnly,
        {},
    };
    for (const Bytes& input : cases) {
        auto a = arrayOf(input);
        // The cursor sits mid-array so that a failure can be seen to leave both the bytes and the
        // cursor untouched.
        a->position = int(input.size()) / 2;
        std::string raised = raisedBy([&] { a->uncompress(); });
        EXPECT_NE(raised, "") << input.size() << " bytes";
        EXPECT_EQ(content(*a), input);
        EXPECT_EQ(a->position, int(input.size()) / 2);
    }
}

// The peak resident size of this process so far, in bytes.
uint64_t peakResidentBytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux `ru_maxrss` is in kilobytes, hence the factor 1024.
    return uint64_t(usage.ru_maxrss) * 1024;
}

// A zlib stream of `megabytes` MiB of zero bytes, made without holding them: after a full
// flush each further mebibyte compresses to the same bytes, which are repeated. The stream is
// complete, with the right checksum.
Bytes zeroStream(int megabytes)
{
    const Bytes zeros(1 << 20, 0);
    z_stream z {};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    auto run = [&](const Bytes& in, int flush) {
        Bytes out(deflateBound(&z, uLong(in.size())) + 64);
        z.next_in = const_cast<Bytes::value_type*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        EXPECT_NE(::deflate(&z, flush), Z_STREAM_ERROR);
        EXPECT_EQ(z.avail_in, 0u);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    // A full flush resets the compressor's history, so every later mebibyte of zeros compresses to
    // identical bytes. The equality check proves this, and copies of those bytes stand in for the
    // remaining megabytes - 1.
    Bytes stream = run(zeros, Z_FULL_FLUSH); // the header and the first mebibyte
    Bytes repeated = run(zeros, Z_FULL_FLUSH);
    EXPECT_EQ(run(zeros, Z_FULL_FLUSH), repeated);
    for (int i = 1; i < megabytes; ++i)
        stream.insert(stream.end(), repeated.begin(), repeated.end());
    // Finishing with no input emits the last block and a trailer whose final 4 bytes are the
    // checksum of only the 3 MiB deflate actually saw. Those bytes are dropped and replaced below.
    Bytes end = run({}, Z_FINISH);
    deflateEnd(&z);
    // The Adler-32 of n zero bytes: sums 1 and n, modulo 65521.
    uint64_t n = uint64_t(megabytes) << 20;
    // For 24 MiB, n = 25165824 and n % 65521 = 5760, so the value is 5760 << 16 | 1.
    uint32_t adler = uint32_t(n % 65521) << 16 | 1;
    end.resize(end.size() - 4);
    // The checksum is written most significant byte first, as the zlib trailer stores it.
    for (int shift = 24; shift >= 0; shift -= 8)
        end.push_back(uint8_t(adler >> shift));
    stream.insert(stream.end(), end.begin(), end.end());
    return stream;
}

TEST_F(ByteArrayTest, UncompressRestoresALongStreamMadeOfRepeatedBlocks)
{
    auto a = ByteArray::fromBytes(zeroStream(24));
    a->uncompress();
    EXPECT_EQ(a->length, 24 << 20);
    // Capacity equal to the length shows the result is allocated at its final size, not grown by
    // the half-plus-ten rule.
    EXPECT_EQ(a->b.capacity(), size_t(24) << 20) << "storage of the exact size";
    EXPECT_TRUE(std::all_of(a->b.begin(), a->b.end(), [](uint8_t v) { return v == 0; }));
}

// Lengths from a caller or from data that no byte array can hold raise the error of the
// operation before anything large is allocated: each case below once took gigabytes first.
TEST_F(ByteArrayTest, HugeLengthsRaiseBeforeAllocating)
{
    auto small = [] { return arrayOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}); };
    const std::string OOB = ByteArray::OUT_OF_BOUNDS;
    const int beyond = ByteArray::MAX_LENGTH + 1;
    struct Case {
        const char* what;
        std::function<void(ByteArray& a)> call;
        std::string raised;
    };
    // Every case starts from the same 10-byte array with its cursor at 3. The three count-based
    // reads raise EOFError, because they ask for more bytes than remain. The rest raise
    // out-of-bounds, because they would need storage at or past `MAX_LENGTH`. For example,
    // `writeInt` at `MAX_LENGTH` - 2 ends 2 bytes beyond it. Index 0 of `nativeCallbacks` creates
    // an array and index 2 resizes one.
    const Case cases[] = {
        {"slice to INT_MAX", [](ByteArray& a) { (void)a.slice(0, INT_MAX); }, OOB},
        {"slice from the middle past the end", [](ByteArray& a) { (void)a.slice(5, INT_MAX - 1); }, OOB},
        {"sub of INT_MAX bytes", [](ByteArray& a) { (void)a.sub(0, INT_MAX); }, OOB},
        {"readString of INT_MAX bytes", [](ByteArray& a) { (void)a.readString(1, INT_MAX - 1); }, OOB},
        {"readUTFBytes of INT_MAX bytes", [](ByteArray& a) { (void)a.readUTFBytes(INT_MAX); }, "EOFError"},
        {"readMultiByte of INT_MAX bytes", [](ByteArray& a) { (void)a.readMultiByte(INT_MAX, "utf-8"); }, "EOFError"},
        {"readBytes of INT_MAX bytes", [](ByteArray& a) {
             auto dest = kiln::make<ByteArray>();
             a.readBytes(*dest, 0, INT_MAX);
         },
            "EOFError"},
        {"readBytes to a far offset", [](ByteArray& a) {
             auto dest = kiln::make<ByteArray>();
             a.readBytes(*dest, INT_MAX - 20, 4);
         },
            OOB},
        {"readBytes of the rest to a far offset", [](ByteArray& a) {
             auto dest = kiln::make<ByteArray>();
             a.readBytes(*dest, INT_MAX - 20);
         },
            OOB},
        {"writeBytes at a far position", [](ByteArray& a) {
             auto src = arrayOf({1, 2, 3});
             a.position = INT_MAX - 10;
             a.writeBytes(*src);
         },
            OOB},
        {"writeUTFBytes at a far position", [](ByteArray& a) {
             a.position = INT_MAX - 100;
             a.writeUTFBytes("hello");
         },
            OOB},
        {"writeInt just past the limit", [](ByteArray& a) {
             a.position = ByteArray::MAX_LENGTH - 2;
             a.writeInt(7);
         },
            OOB},
        {"writeByte at INT_MAX - 1", [](ByteArray& a) {
             a.position = INT_MAX - 1;
             a.writeByte(7);
         },
            OOB},
        {"setLength to INT_MAX", [](ByteArray& a) { a.setLength(INT_MAX); }, OOB},
        {"setLength just past the limit", [&](ByteArray& a) { a.setLength(beyond); }, OOB},
        {"index set at INT_MAX - 1", [](ByteArray& a) { a.setAt(INT_MAX - 1, 1); }, OOB},
        {"ensureElem at the limit", [](ByteArray& a) { a.ensureElem(ByteArray::MAX_LENGTH, true); }, OOB},
        {"a new array of INT_MAX bytes", [](ByteArray&) { (void)kiln::make<ByteArray>(INT_MAX); }, OOB},
        {"the create callback with INT_MAX",
            [](ByteArray&) { (void)ByteArray::nativeCallbacks()[0](kiln::Dynamic(INT_MAX)); }, OOB},
        {"the resize callback with INT_MAX", [](ByteArray& a) {
             (void)ByteArray::nativeCallbacks()[2](dynamicOf(&a), kiln::Dynamic(INT_MAX));
         },
            OOB},
    };
    // The peak is taken before the cases. The final check allows under 256 MiB of growth across
    // all of them, including the compressed stream below.
    const uint64_t peakBefore = peakResidentBytes();
    for (const Case& c : cases) {
        auto a = small();
        a->position = 3;
        EXPECT_EQ(raisedBy([&] { c.call(*a); }), c.raised) << c.what;
        EXPECT_EQ(content(*a), (Bytes {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << c.what;
        // A capacity of at most 64 shows that no failing call grew the storage.
        EXPECT_LE(a->b.capacity(), 64u) << c.what;
    }

    // A complete stream of 1 GiB and 1 MiB of zeros, in about a megabyte.
    auto bomb = ByteArray::fromBytes(zeroStream((ByteArray::MAX_LENGTH >> 20) + 1));
    const Bytes stream = content(*bomb);
    bomb->position = 5;
    EXPECT_EQ(raisedBy([&] { bomb->uncompress(); }), OOB);
    EXPECT_TRUE(content(*bomb) == stream) << "the array is left as it was";
    EXPECT_EQ(bomb->position, 5);

    EXPECT_LT(peakResidentBytes() - peakBefore, uint64_t(256) << 20);
}

TEST_F(ByteArrayTest, FromBytesTakesTheBytesBigEndianAtPositionZero)
{
    auto a = ByteArray::fromBytes({5, 6, 7});
    EXPECT_EQ(content(*a), (Bytes {5, 6, 7}));
    EXPECT_EQ(a->position, 0);
    EXPECT_TRUE(a->bigEndian);
    // A made array serves as its own byte buffer, starting at 0 and as long as its content.
    EXPECT_EQ(a->getByteBuffer(), a.get());
    EXPECT_EQ(a->getStart(), 0);
    EXPECT_EQ(a->getLength(), 3);
}

TEST_F(ByteArrayTest, NativeCallbacksMakeSizeAndExposeByteArrays)
{
    // By position the callbacks are: create with a length (null gives 0), the length of an array
    // (0 for anything else), resize, and raw storage as a `kiln::Abstract` whose data is
    // `b.data()` (null for anything else).
    auto cb = ByteArray::nativeCallbacks();
    ASSERT_EQ(cb.size(), 4u);
    auto made = cb[0](kiln::Dynamic(16)).asRef<ByteArray>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->length, 16);
    EXPECT_EQ(cb[0](kiln::Dynamic()).as<ByteArray>()->length, 0);

    EXPECT_EQ(cb[1](dynamicOf(made.get())).toInt(), 16);
    EXPECT_EQ(cb[1](kiln::Dynamic("text")).toInt(), 0);

    cb[2](dynamicOf(made.get()), kiln::Dynamic(40));
    EXPECT_EQ(made->length, 40);
    // Resizing changes the length only, so `b` keeps its 40 bytes.
    cb[2](dynamicOf(made.get()), kiln::Dynamic(0));
    EXPECT_EQ(made->length, 0);
    EXPECT_EQ(made->b.size(), 40u) << "resizing to 0 keeps the storage";

    kiln::Dynamic storageValue = cb[3](dynamicOf(made.get()));
    auto* storage = storageValue.as<kiln::Abstract>();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->data, made->b.data());
    EXPECT_TRUE(cb[3](kiln::Dynamic(3)).isNull());
}

TEST_F(ByteArrayTest, ReadFileAnswersTheModulesByteArrayOrNull)
{
    auto fromModule = arrayOf({1, 2});
    // `pushResult` queues the fake's answer for the next call of that primitive. A byte array
    // answer comes back as is, a non-array answer gives null, and the third call, with nothing
    // queued, also gives null.
    Fake::pushResult("vel_byte_array_read_file", dynamicOf(fromModule.get()));
    EXPECT_EQ(ByteArray::readFile("in.bin"), fromModule);
    EXPECT_EQ(Fake::callsOf("vel_byte_array_read_file"), std::vector<std::string> {R"(vel_byte_array_read_file("in.bin"))"});

    Fake::pushResult("vel_byte_array_read_file", kiln::Dynamic("not bytes"));
    EXPECT_EQ(ByteArray::readFile("in.bin"), nullptr);
    EXPECT_EQ(ByteArray::readFile("missing.bin"), nullptr);
}

TEST_F(ByteArrayTest, WriteFileRaisesAnErrorNamingThePathWhenTheModuleFails)
{
    auto a = arrayOf({1, 2, 3});
    // The module receives the path and the array itself, and a true answer counts as success.
    Fake::pushResult("vel_byte_array_overwrite_file", kiln::Dynamic(true));
    EXPECT_EQ(raisedBy([&] { a->writeFile("out.bin"); }), "");
    ASSERT_EQ(Fake::callsOf("vel_byte_array_overwrite_file").size(), 1u);
    EXPECT_EQ(Fake::arg(0, 0).toString(), "out.bin");
    EXPECT_EQ(Fake::arg(0, 1).as<ByteArray>(), a.get());

    // Both false and null count as failure. The raised payload is an `errors::Error` whose text
    // quotes the path.
    for (const kiln::Dynamic& failure : {kiln::Dynamic(false), kiln::Dynamic()}) {
        Fake::pushResult("vel_byte_array_overwrite_file", failure);
        try {
            a->writeFile("/no/such/dir/out.bin");
            ADD_FAILURE() << "expected a raise for " << failure.toString();
        } catch (const kiln::Exception& e) {
            auto* error = e.payload().as<velum::errors::Error>();
            ASSERT_NE(error, nullptr);
            EXPECT_NE(e.text().find("\"/no/such/dir/out.bin\""), std::string::npos) << e.text();
        }
    }
}

} // namespace
