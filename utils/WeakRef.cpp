#include "utils/WeakRef.h"

#include "native/Loader.h"

namespace velum::utils {

WeakRef::WeakRef(const kiln::Dynamic& object, bool weak)
{
    if (!weak) {
        hardRef = object;
        return;
    }
    weakRef = vel_weak_ref_create.callInt(static_cast<kiln::Object*>(this), object);
    if (auto* lifeline = dynamic_cast<const Lifeline*>(object.asObject())) {
        m_kept = object.asObject();
        m_lifeline = lifeline;
    }
}

kiln::Dynamic WeakRef::get()
{
    if (!hardRef.isNull())
        return hardRef;
    if (weakRef < 0)
        return {};
    // Letting go of a record that is no longer wanted is what makes the native handle report it
    // gone (unless a caller still holds it for the moment, e.g. while it runs).
    if (m_lifeline && !m_lifeline->velIsLive()) {
        m_lifeline = nullptr;
        m_kept = nullptr;
    }
    kiln::Dynamic object = vel_weak_ref_get(weakRef);
    if (object.isNull()) {
        weakRef = -1;
        m_lifeline = nullptr;
        m_kept = nullptr;
    }
    return object;
}

void WeakRef::velStaticInit()
{
    vel_weak_ref_create = Loader::load("vel_weak_ref_create", 2);
    vel_weak_ref_get = Loader::load("vel_weak_ref_get", 1);
}

} // namespace velum::utils
