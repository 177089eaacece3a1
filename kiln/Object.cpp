/*
 * Out-of-line Object members: default reflection, the lazily created weak control block, and the
 * death path that release() takes when the count reaches zero.
 */
#include "kiln/Object.h"

#include "kiln/Dynamic.h"

namespace kiln {

Object::~Object() = default;

std::string Object::toString() const { return "[object " + className() + "]"; }

Dynamic Object::getField(const std::string&) const { return {}; }

void Object::setField(const std::string&, const Dynamic&) { }

WeakControl* Object::weakControl()
{
    if (!m_weak) {
        m_weak = new WeakControl;
        m_weak->object = this;
    }
    return m_weak;
}

void Object::addFinalizer(void (*fn)(Object*, void*), void* cookie) { weakControl()->finalizers.emplace_back(fn, cookie); }

void Object::die()
{
    if (WeakControl* c = std::exchange(m_weak, nullptr)) {
        c->object = nullptr;
        auto finalizers = std::move(c->finalizers);
        // With weak references left, the last Weak::drop frees the block because object is now
        // null; the finalizers were moved out first so they survive this delete.
        if (c->weakCount == 0)
            delete c;
        for (auto& [fn, cookie] : finalizers)
            fn(this, cookie);
    }
    delete this;
}

} // namespace kiln
