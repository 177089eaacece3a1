// The holder of one object, strongly or through a weak handle of the native module. Every
// registered event listener sits in one.
#pragma once

#include "velum/native/Primitive.h"
#include "kiln/Dynamic.h"

namespace velum::utils {

class WeakRef : public kiln::Object {
public:
    // An object that nothing but its weak holder references (a listener record) implements
    // this, so that the holder can keep it for as long as it is still wanted. Without it such
    // an object would die the moment it was wrapped.
    class Lifeline {
    public:
        // False once the object has lost what it exists for (the object its function is bound
        // to has died); the holder then lets it go.
        [[nodiscard]] virtual bool velIsLive() const = 0;

    protected:
        ~Lifeline() = default;
    };

    // Weak (the default): asks the native module for a weak handle to `object`. Strong: keeps
    // `object` in `hardRef`.
    explicit WeakRef(const kiln::Dynamic& object, bool weak = true);
    [[nodiscard]] std::string className() const override { return "velum.utils.WeakRef"; }

    // The object, or null once a weak handle reports it gone (or a Lifeline object is no longer
    // wanted); from then on the native module is not asked again.
    virtual kiln::Dynamic get();

    // The native weak handle, or -1 for none.
    int weakRef = -1;
    // The strongly held object, or null.
    kiln::Dynamic hardRef;

    static void velStaticInit();

private:
    // In the weak case, an object that lives only through this holder (see Lifeline), kept here
    // until it says it is no longer wanted; from then on `get` answers null.
    kiln::Ref<kiln::Object> m_kept;
    const Lifeline* m_lifeline = nullptr;

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_weak_ref_create;
    static inline velum::Primitive vel_weak_ref_get;
};

} // namespace velum::utils
