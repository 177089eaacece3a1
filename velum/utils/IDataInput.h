// The reading half of a byte array: a cursor over bytes in a selectable byte order.
#pragma once

#include <string>

namespace velum::utils {

class ByteArray;

class IDataInput {
public:
    virtual ~IDataInput() = default;

    // The byte order: "bigEndian", or "littleEndian" for any other word.
    [[nodiscard]] virtual std::string velGetEndian() const = 0;
    virtual std::string velSetEndian(const std::string& value) = 0;
    [[nodiscard]] virtual int velGetBytesAvailable() const = 0;

    virtual bool readBoolean() = 0;
    virtual int readByte() = 0;
    // Copies `count` bytes (0: all that are left) into `dest` from its index `offset`.
    virtual void readBytes(ByteArray& dest, int offset = 0, int count = 0) = 0;
    virtual double readDouble() = 0;
    virtual double readFloat() = 0;
    virtual int readInt() = 0;
    virtual int readShort() = 0;
    virtual int readUnsignedByte() = 0;
    // 0 to 4294967295, which an int cannot hold.
    virtual double readUnsignedInt() = 0;
    virtual int readUnsignedShort() = 0;
    virtual std::string readUTF() = 0;
    virtual std::string readUTFBytes(int length) = 0;

    [[nodiscard]] std::string endian() const { return velGetEndian(); }
    std::string setEndian(const std::string& value) { return velSetEndian(value); }
    [[nodiscard]] int bytesAvailable() const { return velGetBytesAvailable(); }
};

} // namespace velum::utils
