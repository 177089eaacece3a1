/*
 * Keeps a container's children in two lists that must stay in step: the owned references in
 * velChildren and the native list under velHandle. Changes go through a few steps that update
 * both. Adding a new child sets its parent link first and then appends it. Removing only clears
 * the parent link, and the child's velSetParent calls back velRemoveChildFromArray to drop it from
 * both lists. setChildIndex moves the native list before the local one, while swaps go local
 * first. The tree walks either copy the list or re-check it, because listeners run during them and
 * may change it.
 */
#include "velum/display/DisplayObjectContainer.h"

#include "velum/errors/ArgumentError.h"
#include "velum/errors/RangeError.h"
#include "velum/events/Event.h"
#include "velum/geom/Point.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"

namespace velum::display {

using kiln::Ref;

namespace {

// Error objects travel as the exception's payload.
template<class E>
[[noreturn]] void raiseError(const std::string& message)
{
    // Wraps a new E built from the message in a Dynamic and raises that; the places that raise
    // plain strings call kiln::raise directly instead.
    kiln::raise(kiln::Dynamic(kiln::make<E>(message)));
}

} // namespace

// Only passes the native handle and type name on; the children list starts empty.
DisplayObjectContainer::DisplayObjectContainer(kiln::Dynamic handle, const std::string& type)
    : InteractiveObject(std::move(handle), type)
{
}

// The children's parent links are weak: they read null from the moment this container dies.
DisplayObjectContainer::~DisplayObjectContainer() = default;

bool DisplayObjectContainer::velSetTabChildren(bool) { return false; }

bool DisplayObjectContainer::velSetMouseChildren(bool value)
{
    // Writes the flag to the native object and returns the argument as given, without reading it
    // back.
    vel_doc_set_mouse_children.call(velHandle, value);
    return value;
}

bool DisplayObjectContainer::velGetMouseChildren() const { return vel_doc_get_mouse_children.callBool(velHandle); }

// ---- adding

Ref<DisplayObject> DisplayObjectContainer::addChild(const Ref<DisplayObject>& child)
{
    // Returns the same reference, so the call can be assigned or chained.
    velAddChild(child);
    return child;
}

Ref<DisplayObject> DisplayObjectContainer::addChildAt(const Ref<DisplayObject>& child, int index)
{
    // The add runs first, so numChildren already counts the child when velSetChildIndex checks the
    // index. With 3 children and index 3, the child sits at 3 after the add and the move shifts
    // nothing.
    velAddChild(child);
    velSetChildIndex(child, index);
    return child;
}

bool DisplayObjectContainer::hasAncestor(const DisplayObject* object) const
{
    // Starts at this container's parent, not at itself, because velAddChild refuses the self case
    // separately; the walk stops at the first null parent.
    for (const DisplayObjectContainer* p = velGetParent(); p; p = p->velGetParent()) {
        if (p == object)
            return true;
    }
    return false;
}

void DisplayObjectContainer::velAddChild(const Ref<DisplayObject>& child)
{
    if (!child)
        raiseError<errors::ArgumentError>("The supplied DisplayObject must not be null.");
    if (child == this)
        kiln::raise(std::string("Adding to self"));
    // Adopting an ancestor would close the tree into a cycle, and every walk over it would
    // never end.
    if (hasAncestor(child.get()))
        raiseError<errors::ArgumentError>("The supplied DisplayObject is an ancestor of the container.");
    // Re-adding a present child only restacks it on top: for children [a, b, c], adding a calls
    // setChildIndex(a, 2) and gives [b, c, a], with no events.
    if (child->velGetParent() == this) {
        setChildIndex(child, numChildren() - 1);
        return;
    }
    // The parent link comes first: "added" listeners see the new parent before the child is
    // counted in it. A listener that throws does not undo the add: the listeners before it
    // have heard "added", so the add is completed (both lists take the child) and only then
    // does the exception go on to the caller.
    try {
        child->velSetParent(this);
    } catch (...) {
        velAppendChild(child);
        throw;
    }
    velAppendChild(child);
}

void DisplayObjectContainer::velAppendChild(const Ref<DisplayObject>& child)
{
    // A listener of "added" may already have moved the child on, or removed it: the lists
    // then follow the parent link, never the other way round.
    if (child->velGetParent() != this || velGetChildIndex(child) >= 0)
        return;
    // The local append comes before the native one, and the child takes the last index on both
    // sides.
    velChildren.push_back(child);
    vel_doc_add_child.call(velHandle, child->velHandle);
}

// ---- removing

Ref<DisplayObject> DisplayObjectContainer::removeChild(const Ref<DisplayObject>& child)
{
    // A null or foreign child finds no index and yields null before any parent link is touched.
    if (velGetChildIndex(child) < 0)
        return nullptr;
    // Clearing the parent link is what removes the child: its velSetParent calls back
    // velRemoveChildFromArray, which updates both lists.
    child->velSetParent(nullptr);
    return child;
}

Ref<DisplayObject> DisplayObjectContainer::removeChildAt(int index)
{
    if (index < 0 || index >= numChildren())
        raiseError<errors::ArgumentError>("The supplied DisplayObject must be a child of the caller.");
    // The reference is copied before the parent is cleared, because the callback erases this slot
    // and the copy keeps the child for the return.
    Ref<DisplayObject> child = velChildren[size_t(index)];
    child->velSetParent(nullptr);
    return child;
}

void DisplayObjectContainer::velRemoveChildFromArray(DisplayObject* child)
{
    // The index is read before either list changes, because the native removal is by position and
    // must use the same one as the local erase.
    int i = velGetChildIndex(child);
    if (i < 0)
        return;
    vel_doc_remove_child.call(velHandle, i);
    velChildren.erase(velChildren.begin() + i);
}

// ---- order

int DisplayObjectContainer::velGetChildIndex(const Ref<DisplayObject>& child) const
{
    // Linear scan comparing references, so the cost grows with the number of children.
    for (size_t i = 0; i < velChildren.size(); ++i) {
        if (velChildren[i] == child)
            return int(i);
    }
    return -1;
}

int DisplayObjectContainer::getChildIndex(const Ref<DisplayObject>& child) const { return velGetChildIndex(child); }

void DisplayObjectContainer::setChildIndex(const Ref<DisplayObject>& child, int index) { velSetChildIndex(child, index); }

void DisplayObjectContainer::velSetChildIndex(const Ref<DisplayObject>& child, int index)
{
    // The range check runs first, so a non-child with a bad index gets the index message, not the
    // not-found one.
    if (index < 0 || index >= numChildren())
        kiln::raise("Invalid index position " + std::to_string(index));
    int orig = velGetChildIndex(child);
    if (orig < 0) {
        std::string message = "setChildIndex : object " + child->toString() + " not found.";
        if (child->velGetParent() == this)
            message += "Internal error: Child was not in velChildren array!";
        kiln::raise(message);
    }
    // The native list moves first, then this one, so both agree again afterwards.
    vel_doc_set_child_index.call(velHandle, child->velHandle, index);
    // Shifts the children between the two positions by one and drops the child into the gap. For
    // [a, b, c, d], moving d from 3 to 1 copies c to 3 and b to 2, giving [a, d, b, c]. Moving a
    // from 0 to 2 gives [b, c, a, d], and equal indices leave the list as it is.
    if (index < orig) {
        for (int i = orig; i > index; --i)
            velChildren[size_t(i)] = velChildren[size_t(i - 1)];
        velChildren[size_t(index)] = child;
    } else if (index > orig) {
        for (int i = orig; i < index; ++i)
            velChildren[size_t(i)] = velChildren[size_t(i + 1)];
        velChildren[size_t(index)] = child;
    }
}

void DisplayObjectContainer::swapChildren(const Ref<DisplayObject>& child1, const Ref<DisplayObject>& child2)
{
    int index1 = velGetChildIndex(child1);
    int index2 = velGetChildIndex(child2);
    // Both lookups finish before anything changes, so a failed one leaves the order untouched.
    if (index1 < 0 || index2 < 0)
        kiln::raise(std::string("swapChildren:Could not find children"));
    velSwapChildrenAt(index1, index2);
}

void DisplayObjectContainer::swapChildrenAt(int index1, int index2) { velSwapChildrenAt(index1, index2); }

void DisplayObjectContainer::velSwapChildrenAt(int index1, int index2)
{
    int n = numChildren();
    if (index1 < 0 || index2 < 0 || index1 >= n || index2 >= n)
        raiseError<errors::RangeError>("swapChildrenAt : index out of bounds");
    // Equal indices return before the native call is made.
    if (index1 == index2)
        return;
    // Unlike velSetChildIndex, the local list swaps before the native one.
    std::swap(velChildren[size_t(index1)], velChildren[size_t(index2)]);
    vel_doc_swap_children.call(velHandle, index1, index2);
}

// ---- queries

Ref<DisplayObject> DisplayObjectContainer::getChildAt(int index) const
{
    // For index 5 with 3 children, the message ends in "5/3".
    if (index < 0 || index >= numChildren())
        raiseError<errors::RangeError>("getChildAt : index out of bounds " + std::to_string(index) + "/"
                                       + std::to_string(numChildren()));
    return velChildren[size_t(index)];
}

Ref<DisplayObject> DisplayObjectContainer::getChildByName(const std::string& name) const
{
    for (const Ref<DisplayObject>& child : velChildren) {
        if (child->name() == name)
            return child;
    }
    return nullptr;
}

bool DisplayObjectContainer::contains(const Ref<DisplayObject>& child) const
{
    if (!child)
        return false;
    if (child == this)
        return true;
    return velGetChildIndex(child) >= 0;
}

std::vector<Ref<DisplayObject>> DisplayObjectContainer::getObjectsUnderPoint(const Ref<geom::Point>& point)
{
    std::vector<Ref<DisplayObject>> result;
    // The walk appends into this one vector, which the recursion shares.
    velGetObjectsUnderPoint(point, result);
    return result;
}

bool DisplayObjectContainer::areInaccessibleObjectsUnderPoint(const Ref<geom::Point>&) const { return false; }

// ---- tree walks

void DisplayObjectContainer::velGetObjectsUnderPoint(const Ref<geom::Point>& point, std::vector<Ref<DisplayObject>>& result)
{
    DisplayObject::velGetObjectsUnderPoint(point, result);
    for (const Ref<DisplayObject>& child : velChildren)
        child->velGetObjectsUnderPoint(point, result);
}

DisplayObject* DisplayObjectContainer::velFindByID(int id)
{
    // The search is depth first in pre-order, so the first match wins; the pointer returned is not
    // an owning reference.
    if (id == velID)
        return this;
    for (const Ref<DisplayObject>& child : velChildren) {
        if (DisplayObject* found = child->velFindByID(id))
            return found;
    }
    return nullptr;
}

void DisplayObjectContainer::velOnAdded(DisplayObject* object, bool onStage)
{
    // The base notification runs for this container before any child hears it.
    DisplayObject::velOnAdded(object, onStage);
    // Listeners may rearrange the children; the notification goes to those there now.
    std::vector<Ref<DisplayObject>> children = velChildren;
    for (const Ref<DisplayObject>& child : children)
        child->velOnAdded(object, onStage);
}

void DisplayObjectContainer::velOnRemoved(DisplayObject* object, bool wasOnStage)
{
    DisplayObject::velOnRemoved(object, wasOnStage);
    std::vector<Ref<DisplayObject>> children = velChildren;
    for (const Ref<DisplayObject>& child : children)
        child->velOnRemoved(object, wasOnStage);
}

void DisplayObjectContainer::velBroadcast(const Ref<events::Event>& event)
{
    // Holds a reference to this container, so a listener that drops its other references cannot
    // destroy it while the loop still reads velChildren.
    Ref<DisplayObject> keepAlive(this);
    size_t i = 0;
    while (i < velChildren.size()) {
        Ref<DisplayObject> child = velChildren[i];
        child->velBroadcast(event);
        // When the child left or moved during its delivery, another object now holds index i
        // and is visited next.
        if (i < velChildren.size() && velChildren[i] == child)
            ++i;
    }
    DisplayObject::velBroadcast(event);
}

void DisplayObjectContainer::velStaticInit()
{
    // Each primitive is looked up by name with the number of arguments it takes, the handle
    // included; add_child, for instance, takes the container and child handles.
    vel_create_display_object_container = Loader::load("vel_create_display_object_container", 0);
    vel_doc_add_child = Loader::load("vel_doc_add_child", 2);
    vel_doc_remove_child = Loader::load("vel_doc_remove_child", 2);
    vel_doc_set_child_index = Loader::load("vel_doc_set_child_index", 3);
    vel_doc_get_mouse_children = Loader::load("vel_doc_get_mouse_children", 1);
    vel_doc_set_mouse_children = Loader::load("vel_doc_set_mouse_children", 2);
    vel_doc_swap_children = Loader::load("vel_doc_swap_children", 3);
}

} // namespace velum::display
