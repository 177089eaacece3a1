// A growable byte buffer with a read/write cursor and a byte order; the carrier of raw data
// between the application, the native module and files.
#pragma once

#include "runtime/Function.h"
#include "runtime/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velum::utils {

class ByteArray : public kiln::Object {
public:
    // A size of 0 or more makes storage of exactly that size with `length` = size; a negative
    // size makes no storage.
    explicit ByteArray(int size = 0);
    [[nodiscard]] std::string className() const override { return "velum.utils.ByteArray"; }

    // The storage: its size can exceed `length`; growth follows `ensureElem`.
    std::vector<uint8_t> b;
    int length = 0;
    int position = 0;
    bool bigEndian = true;

    // Grows the storage so that `index` exists (capacity floor(3n/2) + 10) and, with
    // `updateLength`, raises `length` to index + 1.
    void ensureElem(int index, bool updateLength);

    // The four callbacks the native module uses to make and fill byte arrays, in the order
    // create, length, resize, data. The data callback answers an abstract value of kind
    // "kiln.bytes" whose data pointer is the storage (valid until the array next grows).
    static std::vector<kiln::Function> nativeCallbacks();
    // The byte-array start-up hook: hands the callbacks to the native module through
    // vel_byte_array_init. This is the program's first native load.
    static void velStartupHook();
};

} // namespace velum::utils
