// Module-wide services: diagnostics, the byte-array callbacks and weak references.
#include "module/values/Module.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace velum::platform {

void warn(const std::string& message) { std::fprintf(stderr, "velum: %s\n", message.c_str()); }

ByteArrayCallbacks& byteArrayCallbacks()
{
    static ByteArrayCallbacks callbacks;
    return callbacks;
}

value allocateByteArray(size_t n, uint8_t** storage)
{
    auto& cb = byteArrayCallbacks();
    *storage = nullptr;
    if (!cb.create || !cb.data || n > 0x7FFFFFFF)
        return kiln_null();
    value array = api.val_call1(cb.create.get(), kiln_int(int(n)));
    if (n == 0)
        return array;
    value data = api.val_call1(cb.data.get(), array);
    *storage = static_cast<uint8_t*>(kiln_is_object(data) ? api.val_data(data) : nullptr);
    return *storage ? array : kiln_null();
}

value makeByteArray(const uint8_t* bytes, size_t n)
{
    uint8_t* dest = nullptr;
    value array = allocateByteArray(n, &dest);
    if (dest)
        std::memcpy(dest, bytes, n);
    return array;
}

bool byteArrayData(value v, const uint8_t** data, size_t* length)
{
    auto& cb = byteArrayCallbacks();
    if (!kiln_is_object(v) || !cb.length || !cb.data)
        return false;
    // Only a byte array has storage; the length callback answers 0 for anything else, which
    // would pass any object off as an empty byte array.
    value storage = api.val_call1(cb.data.get(), v);
    if (!kiln_is_object(storage))
        return false;
    int n = kiln::module::toInt(api.val_call1(cb.length.get(), v));
    if (n <= 0) {
        *data = nullptr;
        *length = 0;
        return true;
    }
    auto* bytes = static_cast<const uint8_t*>(api.val_data(storage));
    if (!bytes)
        return false;
    *data = bytes;
    *length = size_t(n);
    return true;
}

namespace {

// Weak references: integer handles naming an object until it dies. The runtime tells the module
// of each death through a finaliser registered once per object.
struct WeakTable {
    std::vector<void*> slots {nullptr}; // index = handle; slot 0 is never used
    std::map<void*, std::vector<int>> byObject;
};

WeakTable& weakTable()
{
    static WeakTable t;
    return t;
}

void objectDied(value v)
{
    auto& t = weakTable();
    auto it = t.byObject.find(kiln_get_ptr(v));
    if (it == t.byObject.end())
        return;
    for (int h : it->second)
        t.slots[size_t(h)] = nullptr;
    t.byObject.erase(it);
}

} // namespace

} // namespace velum::platform

using namespace velum::platform;

extern "C" value vel_byte_array_init(value create, value length, value resize, value data)
{
    // The module calls these back whenever it makes or reads a byte array: anything but four
    // functions would break every later byte array, so it is refused and the old ones kept.
    for (value f : {create, length, resize, data})
        if (!kiln_is_object(f) || api.val_type(f) != valtFunction)
            return kiln_null();
    auto& cb = byteArrayCallbacks();
    cb.create = Rooted(create);
    cb.length = Rooted(length);
    cb.resize = Rooted(resize);
    cb.data = Rooted(data);
    return kiln_null();
}

// (weak reference object, referenced object) -> handle. The first argument is the framework's
// holder; only the referenced object is tracked.
extern "C" value vel_weak_ref_create(value, value object)
{
    if (!kiln_is_object(object))
        return kiln_null();
    auto& t = weakTable();
    void* p = kiln_get_ptr(object);
    int handle = int(t.slots.size());
    t.slots.push_back(p);
    auto [it, inserted] = t.byObject.try_emplace(p);
    if (inserted)
        api.val_gc(object, &objectDied);
    it->second.push_back(handle);
    return kiln_int(handle);
}

extern "C" value vel_weak_ref_get(value handle)
{
    if (!kiln_is_int(handle))
        return kiln_null();
    auto& t = weakTable();
    int h = kiln_get_int(handle);
    if (h <= 0 || size_t(h) >= t.slots.size() || !t.slots[size_t(h)])
        return kiln_null();
    return kiln_ptr(t.slots[size_t(h)]);
}
