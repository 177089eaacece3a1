// A byte array seen as a range of memory (storage, start offset, byte count), for code that
// accepts such a range.
#pragma once

namespace velum::utils {

class ByteArray;

class IMemoryRange {
public:
    virtual ~IMemoryRange() = default;

    // The byte array that holds the range; borrowed from the range itself.
    [[nodiscard]] virtual ByteArray* getByteBuffer() = 0;
    [[nodiscard]] virtual int getStart() const = 0;
    [[nodiscard]] virtual int getLength() const = 0;
};

} // namespace velum::utils
