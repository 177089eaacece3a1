// A growable byte buffer with a read/write cursor and a byte order; the carrier of raw data
// between the application, the native module and files.
#pragma once

#include "velum/native/Primitive.h"
#include "kiln/Function.h"
#include "kiln/Object.h"
#include "velum/utils/IDataInput.h"
#include "velum/utils/IMemoryRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velum::utils {

class ByteArray : public kiln::Object, public IDataInput, public IMemoryRange {
public:
    // A size of 0 or more makes storage of exactly that size with `length` = size; a negative
    // size makes no storage. A size above MAX_LENGTH raises the out-of-bounds error.
    explicit ByteArray(int size = 0);
    [[nodiscard]] std::string className() const override { return "velum.utils.ByteArray"; }

    // A byte array that takes over `bytes` as its storage without copying them.
    static kiln::Ref<ByteArray> fromBytes(std::vector<uint8_t> bytes);
    // The whole file at `path`, read by the native module; null when it cannot be read.
    static kiln::Ref<ByteArray> readFile(const std::string& path);

    // The storage: its size can exceed `length`; growth follows `ensureElem`.
    std::vector<uint8_t> b;
    int length = 0;
    int position = 0;
    bool bigEndian = true;

    // ---- the byte buffer: plain access to the first `length` bytes ----

    // The storage itself (what the native module reads and fills).
    [[nodiscard]] virtual std::vector<uint8_t>& getData() { return b; }
    // The `length` bytes as lower-case hexadecimal digits, two per byte.
    [[nodiscard]] virtual std::string toHex() const;
    // `len` bytes from `pos` as a UTF-8 string; the out-of-bounds error outside 0..length.
    [[nodiscard]] virtual std::string readString(int pos, int len) const;
    // Byte-wise order of the two contents, then the shorter first: negative, 0 or positive.
    [[nodiscard]] virtual int compare(const ByteArray& other) const;
    // A new big-endian byte array holding bytes pos..pos+len-1; the out-of-bounds error when the
    // range is not inside 0..length.
    [[nodiscard]] virtual kiln::Ref<ByteArray> sub(int pos, int len) const;
    // Copies `count` bytes of `source` from `sourcePos` to `pos` (overlap within one storage is
    // safe). Raises the out-of-bounds error unless both ranges lie inside their `length`.
    virtual void blit(int pos, const ByteArray& source, int sourcePos, int count);
    // Checked single-byte access within `length`.
    virtual void set(int pos, int v);
    [[nodiscard]] virtual int get(int pos) const;

    // ---- properties ----

    std::string velSetEndian(const std::string& value) override;
    [[nodiscard]] std::string velGetEndian() const override;
    [[nodiscard]] int velGetBytesAvailable() const override { return length - position; }
    [[nodiscard]] int byteLength() const { return getLength(); }

    // ---- writes: each grows the array with ensureElem, stores at `position` and advances it ----

    virtual void writeUTFBytes(const std::string& s);
    // A 16-bit byte count (its low 16 bits when the string is longer), then the UTF-8 bytes.
    virtual void writeUTF(const std::string& s);
    virtual void writeUnsignedInt(uint32_t v);
    virtual void writeShort(int v);
    virtual void writeInt(int v);
    virtual void writeFloat(double v);
    // Replaces the file at `path` with the `length` bytes of this array. Raises
    // velum::errors::Error naming the path when the native module could not write it; the old
    // file is left as it was then.
    virtual void writeFile(const std::string& path);
    virtual void writeDouble(double v);
    // Copies bytes offset..offset+count-1 of `bytes` (count 0: to its end). A range outside the
    // source raises the out-of-bounds error before anything changes.
    virtual void writeBytes(const ByteArray& bytes, int offset = 0, int count = 0);
    // Stores one byte at `position` and advances it, growing nothing and leaving `length`: the
    // caller has grown the array beforehand (the out-of-bounds error when it has not).
    virtual void write_uncheck(int v);
    virtual void writeByte(int v);
    virtual void writeBoolean(bool v);

    // ---- compression: always a zlib stream, whatever the algorithm name says ----

    virtual void inflate();
    // Replaces the content by its inflated form, `position` 0. Data that is not a complete zlib
    // stream raises and leaves the array as it was; so does a stream that inflates to more than
    // MAX_LENGTH bytes, with the out-of-bounds error.
    virtual void uncompress(const std::string& algorithm = "");

    [[noreturn]] virtual void ThrowEOFi();
    // Grows the storage to n bytes when needed and sets `length` = n; a negative n raises the
    // out-of-bounds error.
    virtual void setLength(int n);

    // ---- reads: per-byte reads consume the bytes before the missing one; up-front reads check
    // the whole size first and leave `position` alone on failure ----

    std::string readUTFBytes(int n) override;
    std::string readUTF() override;
    int readUnsignedShort() override;
    double readUnsignedInt() override;
    int readUnsignedByte() override;
    int readShort() override;
    int readInt() override;
    double readFloat() override;
    double readDouble() override;
    void readBytes(ByteArray& dest, int offset = 0, int count = 0) override;
    // `readUTFBytes(n)`; the character set is not looked at.
    virtual std::string readMultiByte(int n, const std::string& charSet);
    // The byte as a signed value, -128 to 127.
    int readByte() override;
    bool readBoolean() override;

    // Grows the storage so that `index` exists (capacity floor(3n/2) + 10, at most MAX_LENGTH)
    // and, with `updateLength`, raises `length` to index + 1. A negative index grows nothing;
    // an index at or beyond MAX_LENGTH raises the out-of-bounds error.
    virtual void ensureElem(int index, bool updateLength);
    virtual void deflate();
    // Replaces the content by its zlib stream (level 8), `position` at the new end. Raises
    // "Compression failed" and leaves the array as it was when zlib does not finish in one pass.
    virtual void compress(const std::string& algorithm = "");
    // `position` = `length` = 0; the storage stays.
    virtual void clear();
    // The end-of-file error unless `n` bytes are left.
    virtual void checkData(int n);
    // `readUTFBytes(length)`: the whole content when `position` is 0.
    virtual std::string asString();
    // Index set: the low 8 bits of v at i, growing the storage (not `length`) as needed;
    // a negative i is ignored.
    virtual void setAt(int i, int v);
    [[nodiscard]] int getStart() const override { return 0; }
    [[nodiscard]] ByteArray* getByteBuffer() override { return this; }
    [[nodiscard]] int getLength() const override { return length; }
    // A new big-endian byte array with bytes begin..end-1; negative bounds count from `length`,
    // an empty array when the range is empty, the out-of-bounds error when it runs past
    // `length`.
    [[nodiscard]] virtual kiln::Ref<ByteArray> slice(int begin = 0, std::optional<int> end = {}) const;
    // Index get: the storage byte at i, 0 outside the storage; `length` is not consulted.
    [[nodiscard]] virtual int getAt(int i) const;
    int operator[](int i) const { return getAt(i); }

    // The message of the byte buffer's out-of-bounds error (a plain string).
    static constexpr const char* OUT_OF_BOUNDS = "Out Of Bounds";
    // The most bytes a byte array holds: room for the pixels of the largest surface, 16384 x
    // 16384 x 4 bytes. A length beyond it, whether a caller asks for it or data (a stream to
    // inflate, a file) claims it, raises the out-of-bounds error before memory is taken for it.
    static constexpr int MAX_LENGTH = 1 << 30;

    // The four callbacks the native module uses to make and fill byte arrays, in the order
    // create, length, resize, data. The data callback answers an abstract value of kind
    // "kiln.bytes" whose data pointer is the storage (valid until the array next grows).
    static std::vector<kiln::Function> nativeCallbacks();
    // The byte-array start-up hook: hands the callbacks to the native module through
    // vel_byte_array_init. This is the program's first native load.
    static void velStartupHook();

    static void velStaticInit();

private:
    // Checks that a write of `size` bytes can start at `position`, grows the array for it and
    // returns the storage index it starts at.
    size_t beginWrite(int64_t size);
    // The next byte of a per-byte read, or the end-of-file error.
    int takeByte();
    // Up-front check of a read of n bytes.
    void requireBytes(int64_t n);
    // n storage bytes from `from` into `out`, 0 for indices outside the storage.
    void copyOut(int64_t from, size_t n, uint8_t* out) const;
    // The n-byte value at `position` in the current byte order, least significant byte first.
    void readOrdered(uint8_t* out, int n);
    void writeOrdered(const uint8_t* leastFirst, int n);

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    // (path) -> the file as a new byte array, or null.
    static inline velum::Primitive vel_byte_array_read_file;
    // (path, byte array) -> true when the file was replaced, false or null when not.
    static inline velum::Primitive vel_byte_array_overwrite_file;
};

} // namespace velum::utils
