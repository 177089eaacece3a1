/*
 * Checks that a sprite container keeps its own child list and the native display tree in step.
 * Each test builds a small tree and clears the recorded native calls with Fake::reset. It then
 * runs one operation and compares the exact native call strings with the order reported by
 * childrenOf. Parent links, silent in-place moves, failed operations that leave both sides
 * unchanged, ancestor checks, lookups by name, point and id, and ownership of children are
 * covered. Expected call strings use handleText, so they can only be built once the objects exist.
 */
#include "velum/display/DisplayObjectContainer.h"

#include "velum/display/Sprite.h"
#include "velum/geom/Point.h"
#include "tests/unit/display/DisplaySupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using kiln::Ref;
using velum::display::DisplayObject;
using velum::display::DisplayObjectContainer;
using velum::display::Sprite;
using velum::test::childrenOf;
using velum::test::DisplayTest;
using velum::test::Fake;
using velum::test::handleText;
using velum::test::makeLeaf;
using velum::test::raisedBy;
using Calls = std::vector<std::string>;
using Children = std::vector<Ref<DisplayObject>>;

// A container holding three leaves, a, b and c, from the bottom up.
struct Three {
    Ref<Sprite> box = kiln::make<Sprite>();
    Ref<DisplayObject> a = makeLeaf();
    Ref<DisplayObject> b = makeLeaf();
    Ref<DisplayObject> c = makeLeaf();
    // Adds a, b and c in that order, so they sit at indices 0, 1 and 2. Tests that call
    // Fake::reset after building a Three do not see these three vel_doc_add_child calls.
    Three()
    {
        box->addChild(a);
        box->addChild(b);
        box->addChild(c);
    }
    // Gives the container's handle as it appears in recorded calls, for building expected call
    // strings.
    std::string h() const { return handleText(*box); }
};

class ContainerTest : public DisplayTest { };

TEST_F(ContainerTest, AddChildSetsTheParentThenAppendsOnBothSides)
{
    auto box = kiln::make<Sprite>();
    auto child = makeLeaf();
    // Reset only after both objects exist, so the add is the only call recorded.
    Fake::reset();
    // addChild returns the child it was given.
    EXPECT_EQ(box->addChild(child), child);
    EXPECT_EQ(child->parent(), box.get());
    EXPECT_EQ(childrenOf(*box), Children {child});
    // Appending a new child sends exactly one native add, with no index argument.
    EXPECT_EQ(Fake::calls(), Calls {"vel_doc_add_child(" + handleText(*box) + ", " + handleText(*child) + ")"});
}

TEST_F(ContainerTest, AddingTheTopChildAgainMovesItInPlaceWithoutEvents)
{
    Three t;
    velum::test::Heard heard;
    // Listeners on both the child and the container would log any "added" event, so an empty log
    // shows that the re-add dispatched none.
    t.c->addEventListener("added", heard.label("added"));
    t.box->addEventListener("added", heard.label("added"));
    Fake::reset();
    t.box->addChild(t.c);
    // Re-adding a child that is already present becomes a single set-index call to the top
    // position. That position is 2 with three children; no remove and add pair is sent.
    EXPECT_EQ(Fake::calls(), Calls {"vel_doc_set_child_index(" + t.h() + ", " + handleText(*t.c) + ", 2)"});
    EXPECT_EQ(childrenOf(*t.box), (Children {t.a, t.b, t.c}));
    EXPECT_TRUE(heard.lines.empty());
}

TEST_F(ContainerTest, AddingALowerChildAgainBringsItToTheTop)
{
    Three t;
    Fake::reset();
    // a moves from index 0 to the top index 2, and b and c each shift down by one.
    t.box->addChild(t.a);
    EXPECT_EQ(Fake::calls(), Calls {"vel_doc_set_child_index(" + t.h() + ", " + handleText(*t.a) + ", 2)"});
    EXPECT_EQ(childrenOf(*t.box), (Children {t.b, t.c, t.a}));
}

TEST_F(ContainerTest, AddingAChildOfAnotherContainerRemovesItThereByIndex)
{
    Three from;
    auto to = kiln::make<Sprite>();
    Fake::reset();
    to->addChild(from.b);
    // The old parent removes b by its index there, which is 1, before the new parent appends it.
    // The test checks the order of these two calls as well as their text.
    EXPECT_EQ(Fake::calls(), (Calls {"vel_doc_remove_child(" + from.h() + ", 1)",
                                     "vel_doc_add_child(" + handleText(*to) + ", " + handleText(*from.b) + ")"}));
    EXPECT_EQ(childrenOf(*from.box), (Children {from.a, from.c}));
    EXPECT_EQ(childrenOf(*to), Children {from.b});
    EXPECT_EQ(from.b->parent(), to.get());
}

TEST_F(ContainerTest, AddChildAtPlacesTheChildOnBothSides)
{
    struct Case {
        int index;
        std::vector<int> order; // positions of a, b, c and the new child (3)
    };
    // Index 3 equals the child count, so the child goes on top; 0 puts it at the bottom; 1 places
    // it between a and b. Each order entry indexes into the list all, so {3, 0, 1, 2} reads as
    // added, a, b, c.
    const std::vector<Case> cases = {{3, {0, 1, 2, 3}}, {0, {3, 0, 1, 2}}, {1, {0, 3, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Three t;
        auto added = makeLeaf();
        Fake::reset();
        EXPECT_EQ(t.box->addChildAt(added, c.index), added);
        // In every case the native side first appends and then moves the child to the requested
        // index. This happens even for index 3, where the move leaves the order unchanged.
        EXPECT_EQ(Fake::calls(), (Calls {"vel_doc_add_child(" + t.h() + ", " + handleText(*added) + ")",
                                                    "vel_doc_set_child_index(" + t.h() + ", " + handleText(*added) + ", "
                                                        + std::to_string(c.index) + ")"}));
        Children all = {t.a, t.b, t.c, added};
        Children expected;
        for (int position : c.order)
            expected.push_back(all[size_t(position)]);
        EXPECT_EQ(childrenOf(*t.box), expected);
    }
}

TEST_F(ContainerTest, AddChildAtARefusedIndexLeavesTheChildOnTop)
{
    Three t;
    auto added = makeLeaf();
    // After the append there are four children, so index 5 is out of range. The error is raised
    // only after the append, so the child stays on top with its parent set.
    EXPECT_EQ(raisedBy([&] { t.box->addChildAt(added, 5); }), "string: Invalid index position 5");
    EXPECT_EQ(childrenOf(*t.box), (Children {t.a, t.b, t.c, added}));
    EXPECT_EQ(added->parent(), t.box.get());
}

TEST_F(ContainerTest, RemovingTakesTheChildOutOfBothListsByIndex)
{
    Three t;
    Fake::reset();
    EXPECT_EQ(t.box->removeChild(t.b), t.b);
    // Once b is gone the list is a, c, so index 1 now names c. Both removals therefore send index
    // 1 to the native side.
    EXPECT_EQ(t.box->removeChildAt(1), t.c);
    EXPECT_EQ(Fake::calls(), (Calls {"vel_doc_remove_child(" + t.h() + ", 1)", "vel_doc_remove_child(" + t.h() + ", 1)"}));
    EXPECT_EQ(childrenOf(*t.box), Children {t.a});
    // Removal clears the parent link of each removed child.
    EXPECT_EQ(t.b->parent(), nullptr);
    EXPECT_EQ(t.c->parent(), nullptr);
}

TEST_F(ContainerTest, RemovingANonChildChangesNothing)
{
    Three t;
    auto stranger = makeLeaf();
    Fake::reset();
    EXPECT_EQ(t.box->removeChild(stranger), nullptr);
    // getChildIndex answers -1 for an object that is not a child.
    EXPECT_EQ(t.box->getChildIndex(stranger), -1);
    // A failed removal sends nothing to the native side.
    EXPECT_TRUE(Fake::calls().empty());
    EXPECT_EQ(t.box->numChildren(), 3);
}

TEST_F(ContainerTest, SetChildIndexMovesTheNativeChildFirstThenShifts)
{
    struct Case {
        int from, to;
        std::vector<int> order;
    };
    // {2, 0} moves c to the bottom, giving c, a, b. {0, 2} moves a to the top, giving b, c, a. {1,
    // 1} keeps the order. {0, 1} exchanges a and b.
    const std::vector<Case> cases = {{2, 0, {2, 0, 1}}, {0, 2, {1, 2, 0}}, {1, 1, {0, 1, 2}}, {0, 1, {1, 0, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        Three t;
        Children before = {t.a, t.b, t.c};
        Ref<DisplayObject> moved = before[size_t(c.from)];
        Fake::reset();
        t.box->setChildIndex(moved, c.to);
        // Exactly one native call carrying the target index is sent, even when the source and
        // target indices are equal.
        EXPECT_EQ(Fake::calls(), Calls {"vel_doc_set_child_index(" + t.h() + ", " + handleText(*moved) + ", "
                                        + std::to_string(c.to) + ")"});
        Children expected;
        for (int i : c.order)
            expected.push_back(before[size_t(i)]);
        EXPECT_EQ(childrenOf(*t.box), expected);
    }
}

TEST_F(ContainerTest, SwapChildrenAtExchangesBothSidesAndEqualIndicesDoNothing)
{
    Three t;
    Fake::reset();
    // Swapping 0 and 2 gives c, b, a.
    t.box->swapChildrenAt(0, 2);
    // Swapping an index with itself sends nothing to the native side.
    t.box->swapChildrenAt(1, 1);
    // swapChildren looks up c at 0 and b at 1 and sends that index pair, giving the final b, c, a.
    t.box->swapChildren(t.c, t.b);
    EXPECT_EQ(Fake::calls(), (Calls {"vel_doc_swap_children(" + t.h() + ", 0, 2)", "vel_doc_swap_children(" + t.h() + ", 0, 1)"}));
    EXPECT_EQ(childrenOf(*t.box), (Children {t.b, t.c, t.a}));
}

TEST_F(ContainerTest, EveryFailureReportsItsOwnErrorAndChangesNothing)
{
    Three t;
    auto stranger = makeLeaf();
    // A fixed name answer lets the not-found message include a readable object name.
    Fake::setResult("vel_display_object_get_name", "stray");
    struct Case {
        std::function<void()> run;
        std::string raised;
    };
    // The prefix of each expected text shows how it was raised: "string:" for a plain string,
    // otherwise the error class name. getChildAt reports the index and the child count as i/3.
    // removeChildAt out of range reports that the object is not a child.
    const std::vector<Case> cases = {
        {[&] { t.box->addChild(t.box); }, "string: Adding to self"},
        {[&] { t.box->addChildAt(t.box, 0); }, "string: Adding to self"},
        {[&] { t.box->setChildIndex(t.a, 3); }, "string: Invalid index position 3"},
        {[&] { t.box->setChildIndex(t.a, -1); }, "string: Invalid index position -1"},
        {[&] { t.box->setChildIndex(stranger, 0); }, "string: setChildIndex : object stray not found."},
        {[&] { t.box->swapChildren(t.a, stranger); }, "string: swapChildren:Could not find children"},
        {[&] { t.box->swapChildren(stranger, t.a); }, "string: swapChildren:Could not find children"},
        {[&] { t.box->swapChildrenAt(0, 3); }, "RangeError: swapChildrenAt : index out of bounds"},
        {[&] { t.box->swapChildrenAt(-1, 0); }, "RangeError: swapChildrenAt : index out of bounds"},
        {[&] { (void)t.box->getChildAt(3); }, "RangeError: getChildAt : index out of bounds 3/3"},
        {[&] { (void)t.box->getChildAt(-1); }, "RangeError: getChildAt : index out of bounds -1/3"},
        {[&] { t.box->removeChildAt(3); }, "ArgumentError: The supplied DisplayObject must be a child of the caller."},
        {[&] { t.box->removeChildAt(-1); }, "ArgumentError: The supplied DisplayObject must be a child of the caller."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raised);
        Fake::reset();
        // Set again after reset, so every case sees the same name answer.
        Fake::setResult("vel_display_object_get_name", "stray");
        EXPECT_EQ(raisedBy(c.run), c.raised);
        // Only calls whose names start with vel_doc are checked, so the name read used in a
        // message does not count against the case.
        EXPECT_EQ(Fake::callsOf("vel_doc"), Calls {});
        EXPECT_EQ(childrenOf(*t.box), (Children {t.a, t.b, t.c}));
        // A refused self-add must not have linked the box to itself.
        EXPECT_EQ(t.box->parent(), nullptr);
    }
}

TEST_F(ContainerTest, SetChildIndexOfAnObjectLinkedButNotYetListedReportsTheInternalError)
{
    // Inside an "added" listener the new child already names its parent but is not yet in its
    // child list.
    Three t;
    auto child = makeLeaf();
    std::string raised;
    // Raw pointers are captured so the listener holds no Ref to the box or the child.
    Sprite* box = t.box.get();
    DisplayObject* c = child.get();
    // setChildIndex runs inside the "added" dispatch, while the child has a parent but no entry in
    // its list.
    child->addEventListener("added", kiln::Function::fromLambda([&raised, box, c](kiln::Args) {
                                raised = raisedBy([&] { box->setChildIndex(c, 0); });
                            }));
    Fake::setResult("vel_display_object_get_name", "late");
    t.box->addChild(child);
    // The not-found text is followed directly, with no separator, by a second internal-error text.
    // This is the form the message takes when the parent link exists but the list entry does not.
    EXPECT_EQ(raised, "string: setChildIndex : object late not found.Internal error: Child was not in velChildren array!");
}

TEST_F(ContainerTest, AddingAnAncestorIsRefusedAndChangesNothing)
{
    auto top = kiln::make<Sprite>();
    auto middle = kiln::make<Sprite>();
    auto bottom = kiln::make<Sprite>();
    // Builds the chain top, then middle, then bottom.
    top->addChild(middle);
    middle->addChild(bottom);
    const std::string refused = "ArgumentError: The supplied DisplayObject is an ancestor of the container.";
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // Each case tries to put an object under one of its own descendants. addChildAt is refused the
    // same way as addChild.
    const std::vector<Case> cases = {
        {"parent", [&] { bottom->addChild(middle); }},
        {"grandparent", [&] { bottom->addChild(top); }},
        {"grandparent at an index", [&] { bottom->addChildAt(top, 0); }},
        {"parent below its child", [&] { middle->addChild(top); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake::reset();
        EXPECT_EQ(raisedBy(c.run), refused);
        // The ancestor check fails before any native call is made.
        EXPECT_TRUE(Fake::calls().empty());
        EXPECT_EQ(top->parent(), nullptr);
        EXPECT_EQ(middle->parent(), top.get());
        EXPECT_EQ(bottom->parent(), middle.get());
        EXPECT_EQ(childrenOf(*top), Children {middle});
        EXPECT_EQ(childrenOf(*middle), Children {bottom});
        EXPECT_EQ(bottom->numChildren(), 0);
    }
    // A sibling's subtree is no ancestor: that add is still allowed.
    auto side = kiln::make<Sprite>();
    top->addChild(side);
    // side moves from top to bottom. top is an ancestor of bottom, but side is not, so the move is
    // allowed.
    bottom->addChild(side);
    EXPECT_EQ(side->parent(), bottom.get());
}

TEST_F(ContainerTest, ContainsSelfAndDirectChildrenOnly)
{
    Three t;
    auto inner = kiln::make<Sprite>();
    auto grandchild = makeLeaf();
    inner->addChild(grandchild);
    t.box->addChild(inner);
    // An object counts as containing itself.
    EXPECT_TRUE(t.box->contains(t.box));
    EXPECT_TRUE(t.box->contains(t.b));
    EXPECT_TRUE(t.box->contains(inner));
    // Only direct children count here: a grandchild under inner is not reported, and null gives
    // false.
    EXPECT_FALSE(t.box->contains(grandchild));
    EXPECT_FALSE(t.box->contains(nullptr));
}

TEST_F(ContainerTest, GetChildByNameAsksEachChildInOrder)
{
    Three t;
    Fake::reset();
    // Queued answers are used one per call, in child order. a answers first and b answers twin, so
    // c is never asked even though it too would answer twin.
    Fake::pushResult("vel_display_object_get_name", "first");
    Fake::pushResult("vel_display_object_get_name", "twin");
    Fake::pushResult("vel_display_object_get_name", "twin");
    EXPECT_EQ(t.box->getChildByName("twin"), t.b);
    EXPECT_EQ(Fake::calls(), (Calls {"vel_display_object_get_name(" + handleText(*t.a) + ")",
                                     "vel_display_object_get_name(" + handleText(*t.b) + ")"}));
    Fake::reset();
    EXPECT_EQ(t.box->getChildByName("nobody"), nullptr);
    // With no match, each of the three children is asked once.
    EXPECT_EQ(Fake::calls().size(), 3u);
}

TEST_F(ContainerTest, ObjectsUnderAPointArePreOrderBottomToTop)
{
    auto empty = kiln::make<Sprite>();
    auto point = kiln::make<velum::geom::Point>(1, 2);
    // When the hit test fails, even an empty container returns nothing; when it passes, the
    // container lists itself.
    Fake::setResult("vel_display_object_hit_test_point", false);
    EXPECT_TRUE(empty->getObjectsUnderPoint(point).empty());
    Fake::setResult("vel_display_object_hit_test_point", true);
    EXPECT_EQ(empty->getObjectsUnderPoint(point), Children {empty});

    Three t;
    auto inner = kiln::make<Sprite>();
    auto deep = makeLeaf();
    inner->addChild(deep);
    // inner goes in at index 1, so the order becomes a, inner, b, c.
    t.box->addChildAt(inner, 1);
    // The walk is pre-order: a container comes before its children, and a nested container's
    // children come right after it, bottom child first.
    EXPECT_EQ(t.box->getObjectsUnderPoint(point), (Children {t.box, t.a, inner, deep, t.b, t.c}));
    EXPECT_FALSE(t.box->areInaccessibleObjectsUnderPoint(point));
}

TEST_F(ContainerTest, FindByIdSearchesTheWholeSubtree)
{
    Three t;
    auto inner = kiln::make<Sprite>();
    auto deep = makeLeaf();
    inner->addChild(deep);
    t.box->addChild(inner);
    EXPECT_EQ(t.box->velFindByID(t.box->velID), t.box.get());
    EXPECT_EQ(t.box->velFindByID(t.c->velID), t.c.get());
    EXPECT_EQ(t.box->velFindByID(deep->velID), deep.get());
    // An id 1000 above a known one matches nothing in the subtree, so the search returns null.
    EXPECT_EQ(t.box->velFindByID(deep->velID + 1000), nullptr);
}

TEST_F(ContainerTest, MouseChildrenLivesNativelyAndTabChildrenIsAlwaysFalse)
{
    auto box = kiln::make<Sprite>();
    std::string h = handleText(*box);
    Fake::reset();
    // setMouseChildren returns the value it was given and sends it to the native side.
    EXPECT_FALSE(box->setMouseChildren(false));
    // One queued true answers the first read; the second read gets no queued answer and reads as
    // false.
    Fake::pushResult("vel_doc_get_mouse_children", true);
    EXPECT_TRUE(box->mouseChildren());
    EXPECT_FALSE(box->mouseChildren());
    // tabChildren ignores what is set, sends nothing and always reads false.
    EXPECT_FALSE(box->setTabChildren(true));
    EXPECT_FALSE(box->tabChildren());
    // Only the mouseChildren set and its two reads appear in the recorded calls.
    EXPECT_EQ(Fake::calls(), (Calls {"vel_doc_set_mouse_children(" + h + ", false)", "vel_doc_get_mouse_children(" + h + ")",
                                     "vel_doc_get_mouse_children(" + h + ")"}));
}

TEST_F(ContainerTest, OwnsItsChildrenAndLetsGoOfThemWhenItDies)
{
    kiln::Weak<DisplayObject> owned;
    auto survivor = makeLeaf();
    {
        auto box = kiln::make<Sprite>();
        auto child = makeLeaf();
        // The weak handle watches the child without owning it.
        owned.reset(child.get());
        box->addChild(child);
        box->addChild(survivor);
        // With the local Ref dropped, the container's list is the only owner left, so the child is
        // still alive.
        child = nullptr;
        EXPECT_FALSE(owned.expired());
    }
    // Destroying the box releases its children and clears the survivor's parent link.
    EXPECT_TRUE(owned.expired());
    EXPECT_EQ(survivor->parent(), nullptr);
}

} // namespace
