/*
 * Implements the growable byte buffer and the bridge through which the native module creates,
 * sizes and reaches into byte arrays. ensureElem grows the storage with headroom. nativeCallbacks
 * wraps the buffer in four callbacks, and velStartupHook loads vel_byte_array_init and hands them
 * over in the fixed order create, length, resize, data.
 */
#include "utils/ByteArray.h"

#include "native/Loader.h"
#include "runtime/ValueInterface.h"
#include "runtime/Values.h"

namespace velum::utils {

ByteArray::ByteArray(int size)
{
    // A negative size leaves the storage empty and length at its default 0.
    if (size >= 0) {
        b.resize(size_t(size));
        length = size;
    }
}

void ByteArray::ensureElem(int index, bool updateLength)
{
    // n is the element count that makes index valid. For example, index 9 gives n = 10; if
    // capacity is below 10, the reserve is 10*3/2+10 = 25, so the next few small growths need no
    // reallocation.
    size_t n = size_t(index) + 1;
    if (b.size() < n) {
        if (n > b.capacity())
            b.reserve(n * 3 / 2 + 10);
        b.resize(n);
    }
    // length is only ever raised here, so touching an index below it keeps the current length.
    if (updateLength && length < int(n))
        length = int(n);
}

namespace {

// The kind tag of the storage handles given to native modules.
void* bytesKind()
{
    // The kind tag is obtained once, on the first call, through the value interface's kind_share
    // entry; later calls return the cached tag.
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
        // With no argument the new array is empty.
        int n = a.empty() ? 0 : a[0].toInt();
        return Dynamic(kiln::make<ByteArray>(n));
    });
    auto length = kiln::Function::fromLambda([](Args a) -> Dynamic {
        auto* ba = a.empty() ? nullptr : a[0].as<ByteArray>();
        // Answers length, not the storage size, which can be larger.
        return ba ? ba->length : 0;
    });
    auto resize = kiln::Function::fromLambda([](Args a) -> Dynamic {
        auto* ba = a.empty() ? nullptr : a[0].as<ByteArray>();
        if (!ba)
            kiln::badCast();
        // With n > 0, the storage is grown so that index n-1 exists, and length is then set to n.
        // For example, resize(ba, 5) guarantees five bytes. Storage is never shrunk, and n <= 0
        // grows nothing.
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
        // The pointer is into the vector itself, so any later growth through ensureElem can leave
        // it dangling.
        return Dynamic(kiln::make<kiln::Abstract>(bytesKind(), ba->b.data()));
    });
    return {create, length, resize, data};
}

void ByteArray::velStartupHook()
{
    // The callbacks are passed by position, so their order in nativeCallbacks must match the order
    // vel_byte_array_init takes.
    Primitive init = Loader::load("vel_byte_array_init", 4);
    auto cb = nativeCallbacks();
    init(cb[0], cb[1], cb[2], cb[3]);
}

} // namespace velum::utils
