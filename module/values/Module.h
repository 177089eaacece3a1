// Shared pieces of the velum module's primitives: the primitive declarations, native handles
// (abstract values that own a shared_ptr to a native object and free it when the framework
// drops the last reference), and the framework callbacks the module keeps.
#pragma once

#include "kiln/module_support.h"

#include <memory>
#include <string>

// Every primitive of the table, declared with its signature.
#define VEL_PRIM_D(name, count, sfx) extern "C" value name KILN_SIG_##sfx;
#include "primitives_decorated.def"
#undef VEL_PRIM_D

namespace velum::platform {

using kiln::module::api;

// One abstract kind per native type, shared by name so every translation unit agrees.
template<class T>
struct HandleKind {
    static vkind get(const char* name)
    {
        static vkind kind = nullptr;
        if (!kind)
            api.kind_share(&kind, name);
        return kind;
    }
};

template<class T>
void deleteHandle(value v)
{
    delete static_cast<std::shared_ptr<T>*>(api.val_data(v));
}

// Wraps a native object as a handle value of kind `kindName`.
template<class T>
value makeHandle(std::shared_ptr<T> object, const char* kindName)
{
    if (!object)
        return kiln_null();
    auto* holder = new std::shared_ptr<T>(std::move(object));
    value v = api.alloc_abstract(HandleKind<T>::get(kindName), holder);
    api.val_gc(v, &deleteHandle<T>);
    return v;
}

// The native object of a handle; null for null, for another kind or for a non-handle value.
template<class T>
std::shared_ptr<T>* handleSlot(value v, const char* kindName)
{
    if (!kiln_is_object(v))
        return nullptr;
    return static_cast<std::shared_ptr<T>*>(api.val_to_kind(v, HandleKind<T>::get(kindName)));
}

template<class T>
T* fromHandle(value v, const char* kindName)
{
    auto* slot = handleSlot<T>(v, kindName);
    return slot ? slot->get() : nullptr;
}

// A value kept alive by the module (a callback, an object it calls back later).
class Rooted {
public:
    Rooted() = default;
    explicit Rooted(value v)
        : m_root(api.create_root(v))
    {
    }
    Rooted(const Rooted&) = delete;
    Rooted& operator=(const Rooted&) = delete;
    Rooted(Rooted&& o) noexcept
        : m_root(o.m_root)
    {
        o.m_root = nullptr;
    }
    Rooted& operator=(Rooted&& o) noexcept
    {
        std::swap(m_root, o.m_root);
        return *this;
    }
    ~Rooted()
    {
        if (m_root)
            api.destroy_root(m_root);
    }
    [[nodiscard]] value get() const { return m_root ? api.query_root(m_root) : kiln_null(); }
    explicit operator bool() const { return m_root != nullptr && !kiln_is_null(get()); }

private:
    vroot m_root = nullptr;
};

// The four byte-array callbacks the framework registers at start-up.
struct ByteArrayCallbacks {
    Rooted create, length, resize, data;
};
ByteArrayCallbacks& byteArrayCallbacks();

// Builds a framework byte array holding `n` bytes copied from `bytes`; null when the callbacks
// are missing.
value makeByteArray(const uint8_t* bytes, size_t n);
// Builds a framework byte array of `n` zero bytes and sets `storage` to its bytes, which stay
// where they are until the array is resized; null (and `storage` null) when the callbacks are
// missing. For n = 0, `storage` stays null.
value allocateByteArray(size_t n, uint8_t** storage);
// The bytes of a framework byte array (its `length` bytes); false when `v` is not one.
bool byteArrayData(value v, const uint8_t** data, size_t* length);

// One line on standard error with the module's tag: "velum: PNG: truncated file".
void warn(const std::string& message);

} // namespace velum::platform
