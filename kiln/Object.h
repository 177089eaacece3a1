// The base of every framework object: an intrusive reference count, weak references and
// reflection by field name. `Ref<T>` owns, `Weak<T>` observes, a raw pointer borrows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiln {

class Object;
class Dynamic;

// Shared between an object and its weak references. It outlives the object while weak
// references remain; `object` is cut to null when the last strong reference drops, before the
// destructor runs, so nothing can lock a half-destroyed object.
struct WeakControl {
    Object* object = nullptr;
    int weakCount = 0;
    // Called once when the object dies, with the object as it was (used by native modules to
    // learn that a referenced object is gone).
    std::vector<std::pair<void (*)(Object*, void*), void*>> finalizers;
};

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    void retain() const { ++m_refCount; }
    void release() const
    {
        if (--m_refCount == 0)
            const_cast<Object*>(this)->die();
    }
    [[nodiscard]] int refCount() const { return m_refCount; }

    // Fully qualified class name, e.g. "velum.utils.Timer".
    [[nodiscard]] virtual std::string className() const { return "Object"; }
    [[nodiscard]] virtual std::string toString() const;
    // The kind a native module sees (valtObject, valtString, valtArray, valtFunction or
    // valtAbstract of module_api.h); a virtual call, so handle checks stay cheap.
    [[nodiscard]] virtual int valueType() const { return 4; }

    // Reflection by field name for the fields a native module reads or writes. An unknown name
    // reads as null and ignores writes.
    [[nodiscard]] virtual Dynamic getField(const std::string& name) const;
    virtual void setField(const std::string& name, const Dynamic& value);
    [[nodiscard]] virtual std::vector<std::string> fieldNames() const { return {}; }

    WeakControl* weakControl();
    // Registers a function called when the object dies (before its destructor runs).
    void addFinalizer(void (*fn)(Object*, void*), void* cookie);

private:
    void die();

    mutable int m_refCount = 1;
    WeakControl* m_weak = nullptr;
};

// Owning reference. `Ref<T>::adopt` takes over a reference the caller already holds (objects are
// born with one); constructing from a raw pointer adds one.
template<class T>
class Ref {
public:
    using element_type = T;

    Ref() = default;
    Ref(std::nullptr_t) { }
    Ref(T* p)
        : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->retain();
    }
    Ref(const Ref& o)
        : Ref(o.m_ptr)
    {
    }
    Ref(Ref&& o) noexcept
        : m_ptr(std::exchange(o.m_ptr, nullptr))
    {
    }
    template<class U>
    Ref(const Ref<U>& o)
        : Ref(static_cast<T*>(o.get()))
    {
    }
    template<class U>
    Ref(Ref<U>&& o) noexcept
        : m_ptr(static_cast<T*>(o.leak()))
    {
    }
    ~Ref()
    {
        if (m_ptr)
            m_ptr->release();
    }
    Ref& operator=(Ref o) noexcept
    {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }

    static Ref adopt(T* p)
    {
        Ref r;
        r.m_ptr = p;
        return r;
    }
    [[nodiscard]] T* leak() { return std::exchange(m_ptr, nullptr); }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator==(const Ref& o) const { return m_ptr == o.m_ptr; }
    bool operator==(const T* p) const { return m_ptr == p; }
    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

// Creates an object with `new` and takes over its birth reference.
template<class T, class... Args>
Ref<T> make(Args&&... args)
{
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// Non-owning observer that answers null once the object has died.
template<class T>
class Weak {
public:
    Weak() = default;
    Weak(T* p) { reset(p); }
    Weak(const Ref<T>& r) { reset(r.get()); }
    Weak(const Weak& o) { assign(o.m_control); }
    Weak& operator=(const Weak& o)
    {
        if (this != &o) {
            WeakControl* c = o.m_control;
            if (c)
                ++c->weakCount;
            drop();
            m_control = c;
        }
        return *this;
    }
    ~Weak() { drop(); }

    void reset(T* p)
    {
        drop();
        if (p) {
            m_control = static_cast<Object*>(p)->weakControl();
            ++m_control->weakCount;
        }
    }
    [[nodiscard]] Ref<T> lock() const
    {
        if (!m_control || !m_control->object)
            return nullptr;
        return Ref<T>(static_cast<T*>(m_control->object));
    }
    // The object without taking a reference; null once it has died.
    [[nodiscard]] T* peek() const { return m_control ? static_cast<T*>(m_control->object) : nullptr; }
    [[nodiscard]] bool expired() const { return peek() == nullptr; }

private:
    void assign(WeakControl* c)
    {
        m_control = c;
        if (c)
            ++c->weakCount;
    }
    void drop()
    {
        if (m_control && --m_control->weakCount == 0 && !m_control->object)
            delete m_control;
        m_control = nullptr;
    }

    WeakControl* m_control = nullptr;
};

// A checked downcast for framework objects; null when the object is not a T.
template<class T, class U>
Ref<T> cast(const Ref<U>& r)
{
    return Ref<T>(dynamic_cast<T*>(r.get()));
}

} // namespace kiln
