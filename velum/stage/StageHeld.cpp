/*
 * Wraps interactive objects for the stage's input state: a stage goes to the weak slot, any other
 * object is held, and whole stacks convert both ways.
 */
#include "velum/stage/StageHeld.h"

#include "velum/stage/Stage.h"

namespace velum::display {

StageHeld::StageHeld(const kiln::Ref<InteractiveObject>& object)
{
    // Decided by dynamic type, so any stage is only observed; a null object fails the cast and
    // lands in m_hold.
    if (dynamic_cast<Stage*>(object.get()))
        m_stage.reset(object.get());
    else
        m_hold = object;
}

std::vector<StageHeld> StageHeld::fromRefs(const std::vector<kiln::Ref<InteractiveObject>>& objects)
{
    return std::vector<StageHeld>(objects.begin(), objects.end());
}

std::vector<kiln::Ref<InteractiveObject>> StageHeld::toRefs(const std::vector<StageHeld>& objects)
{
    std::vector<kiln::Ref<InteractiveObject>> refs;
    refs.reserve(objects.size());
    for (const StageHeld& o : objects)
        refs.push_back(o.ref());
    return refs;
}

} // namespace velum::display
