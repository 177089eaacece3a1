#include "velum/utils/WeakRef.h"

#include "velum/native/Loader.h"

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
    if (m_lifeline && !m_lifeline->velIsLive()) {
        // Let the record go. The native handle is still asked, as for any weak reference, but
        // its answer no longer matters: someone may hold the record for a moment longer (a
        // dispatch that is running it), and it is gone for this holder either way.
        m_lifeline = nullptr;
        m_kept = nullptr;
        vel_weak_ref_get.call(weakRef);
        weakRef = -1;
        return {};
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
