// An interactive object kept in the stage's input state (the objects under the pointer, the focus
// chain, the last press per button, each touch's objects). Every such chain ends at the stage
// itself, and holding that entry would make the stage keep itself alive for good: a stage is only
// pointed to, every other object is held.
#pragma once

#include "display/InteractiveObject.h"

#include <vector>

namespace velum::display {

class StageHeld {
public:
    StageHeld() = default;
    StageHeld(std::nullptr_t) { }
    StageHeld(const kiln::Ref<InteractiveObject>& object);

    [[nodiscard]] InteractiveObject* get() const { return m_object; }
    InteractiveObject* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    [[nodiscard]] kiln::Ref<InteractiveObject> ref() const { return kiln::Ref<InteractiveObject>(m_object); }
    bool operator==(const StageHeld& o) const { return m_object == o.m_object; }
    bool operator==(const kiln::Ref<InteractiveObject>& o) const { return m_object == o.get(); }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

    static std::vector<StageHeld> fromRefs(const std::vector<kiln::Ref<InteractiveObject>>& objects);
    static std::vector<kiln::Ref<InteractiveObject>> toRefs(const std::vector<StageHeld>& objects);

private:
    InteractiveObject* m_object = nullptr;
    kiln::Ref<InteractiveObject> m_hold; // empty when the object is a stage
};

} // namespace velum::display
