// A display object with an ordered list of children, kept twice in step: here, as owned
// references that every framework operation reads, and in the native module under this
// container's handle, for rendering and hit testing. Index i is the same child on both sides.
// It also carries the walks that need the children: broadcast, the added/removed
// notifications, lookup by native id and the objects under a point.
#pragma once

#include "velum/display/InteractiveObject.h"

#include <vector>

namespace velum::display {

class DisplayObjectContainer : public InteractiveObject {
public:
    // `handle` is a native container made by the subclass (a sprite makes its own, the stage
    // wraps the one it is given).
    DisplayObjectContainer(kiln::Dynamic handle, const std::string& type);
    // Children that outlive the container lose their parent link.
    ~DisplayObjectContainer() override;
    [[nodiscard]] std::string className() const override { return "velum.display.DisplayObjectContainer"; }

    // Raises RangeError "swapChildrenAt : index out of bounds"; equal indices change nothing.
    virtual void swapChildrenAt(int index1, int index2);
    // Raises the string "swapChildren:Could not find children" unless both are children.
    virtual void swapChildren(const kiln::Ref<DisplayObject>& child1, const kiln::Ref<DisplayObject>& child2);
    // Raises the string "Invalid index position <index>" for an index outside the children,
    // and "setChildIndex : object <name> not found." for an object that is not a child.
    virtual void setChildIndex(const kiln::Ref<DisplayObject>& child, int index);
    // Raises ArgumentError "The supplied DisplayObject must be a child of the caller." for an
    // index outside the children.
    virtual kiln::Ref<DisplayObject> removeChildAt(int index);
    // Null (and no change) when `child` is not a child of this container.
    virtual kiln::Ref<DisplayObject> removeChild(const kiln::Ref<DisplayObject>& child);
    // This container and its descendants whose own content holds `point`, pre-order, bottom
    // to top.
    [[nodiscard]] virtual std::vector<kiln::Ref<DisplayObject>> getObjectsUnderPoint(const kiln::Ref<geom::Point>& point);
    [[nodiscard]] virtual int getChildIndex(const kiln::Ref<DisplayObject>& child) const;
    // The first child in index order with that name, or null.
    [[nodiscard]] virtual kiln::Ref<DisplayObject> getChildByName(const std::string& name) const;
    // Raises RangeError "getChildAt : index out of bounds <index>/<numChildren>".
    [[nodiscard]] virtual kiln::Ref<DisplayObject> getChildAt(int index) const;
    // True for this container and its direct children; grandchildren are not searched.
    [[nodiscard]] virtual bool contains(const kiln::Ref<DisplayObject>& child) const;
    [[nodiscard]] virtual bool areInaccessibleObjectsUnderPoint(const kiln::Ref<geom::Point>& point) const;
    // Adds, then moves the child to `index`. When the index is refused the child stays added,
    // at the top.
    virtual kiln::Ref<DisplayObject> addChildAt(const kiln::Ref<DisplayObject>& child, int index);
    virtual kiln::Ref<DisplayObject> addChild(const kiln::Ref<DisplayObject>& child);

    [[nodiscard]] int numChildren() const { return velGetNumChildren(); }
    // Whether the children take part in hit testing; tabChildren is always false.
    [[nodiscard]] bool mouseChildren() const { return velGetMouseChildren(); }
    bool setMouseChildren(bool v) { return velSetMouseChildren(v); }
    [[nodiscard]] bool tabChildren() const { return velGetTabChildren(); }
    bool setTabChildren(bool v) { return velSetTabChildren(v); }

    // ---- framework internals (see DisplayObject)
    // @cond INTERNAL
    // Pre-order: this container, then each child's whole subtree in index order.
    void velOnRemoved(DisplayObject* object, bool wasOnStage) override;
    void velOnAdded(DisplayObject* object, bool onStage) override;
    void velGetObjectsUnderPoint(const kiln::Ref<geom::Point>& point,
                                 std::vector<kiln::Ref<DisplayObject>>& result) override;
    [[nodiscard]] DisplayObject* velFindByID(int id) override;
    // Children first, then this container: depth first. A child that leaves or moves during
    // its own delivery does not make the walk skip the object that takes its index.
    void velBroadcast(const kiln::Ref<events::Event>& event) override;

    static void velStaticInit();
    // @endcond

protected:
    // What the public operations and properties do, as overridable steps for subclasses.
    // Always false; the setter ignores its argument.
    virtual bool velSetTabChildren(bool value);
    [[nodiscard]] virtual bool velGetTabChildren() const { return false; }
    [[nodiscard]] virtual int velGetNumChildren() const { return int(velChildren.size()); }
    // Whether the children take part in native hit testing; kept in the native object only.
    virtual bool velSetMouseChildren(bool value);
    [[nodiscard]] virtual bool velGetMouseChildren() const;
    virtual void velSwapChildrenAt(int index1, int index2);
    virtual void velSetChildIndex(const kiln::Ref<DisplayObject>& child, int index);
    // Called by the child's velSetParent when it leaves: takes it out of both lists.
    virtual void velRemoveChildFromArray(DisplayObject* child);
    // The index of `child`, or -1.
    [[nodiscard]] virtual int velGetChildIndex(const kiln::Ref<DisplayObject>& child) const;
    // The common add step. Raises the string "Adding to self" for the container itself, and
    // ArgumentError when the child is an ancestor of this container (the tree would become a
    // cycle); neither changes anything. A child of this container moves to the top without
    // any event; a child of another container moves here without any event; a child from
    // nowhere hears "added" (and "addedToStage") before it is in the lists. When one of those
    // listeners throws, the add is completed first and the exception then reaches the caller.
    virtual void velAddChild(const kiln::Ref<DisplayObject>& child);

    // The children in stacking order, index 0 at the bottom; never null, never twice.
    std::vector<kiln::Ref<DisplayObject>> velChildren;

private:
    friend class DisplayObject;
    friend class Stage;

    [[nodiscard]] bool hasAncestor(const DisplayObject* object) const;
    // The second half of an add: appends `child` to both lists when its parent link names this
    // container and it is not in them yet.
    void velAppendChild(const kiln::Ref<DisplayObject>& child);

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_create_display_object_container;
    static inline velum::Primitive vel_doc_add_child;
    static inline velum::Primitive vel_doc_remove_child;
    static inline velum::Primitive vel_doc_set_child_index;
    static inline velum::Primitive vel_doc_get_mouse_children;
    static inline velum::Primitive vel_doc_set_mouse_children;
    static inline velum::Primitive vel_doc_swap_children;
};

} // namespace velum::display
