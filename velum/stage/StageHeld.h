// An interactive object kept in the stage's input state (the objects under the pointer, the focus
// chain, the last press per button, each touch's objects). Every such chain ends at the stage
// itself, and holding that entry would make the stage keep itself alive for good: a stage is only
// observed (weakly), every other object is held.
#pragma once

#include "velum/display/InteractiveObject.h"

#include <vector>

namespace velum::display {

class StageHeld {
public:
    StageHeld() = default;
    StageHeld(std::nullptr_t) { }
    StageHeld(const kiln::Ref<InteractiveObject>& object);

    [[nodiscard]] InteractiveObject* get() const { return m_hold ? m_hold.get() : m_stage.peek(); }
    InteractiveObject* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    [[nodiscard]] kiln::Ref<InteractiveObject> ref() const { return kiln::Ref<InteractiveObject>(get()); }
    bool operator==(const StageHeld& o) const { return get() == o.get(); }
    bool operator==(const kiln::Ref<InteractiveObject>& o) const { return get() == o.get(); }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

    static std::vector<StageHeld> fromRefs(const std::vector<kiln::Ref<InteractiveObject>>& objects);
    static std::vector<kiln::Ref<InteractiveObject>> toRefs(const std::vector<StageHeld>& objects);

private:
    kiln::Ref<InteractiveObject> m_hold;   // every object but a stage
    kiln::Weak<InteractiveObject> m_stage; // a stage
};

} // namespace velum::display
