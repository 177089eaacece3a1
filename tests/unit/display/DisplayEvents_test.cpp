// The event path through the display list: public bubbling dispatch, the three-phase path of
// input events, the added/removed notifications and broadcast.
#include "velum/display/DisplayObject.h"
#include "velum/display/Sprite.h"
#include "velum/events/Event.h"
#include "velum/events/EventPhase.h"
#include "tests/unit/display/DisplaySupport.h"

#include <string>
#include <vector>

namespace {

using kiln::Ref;
using velum::display::DisplayObject;
using velum::display::Sprite;
using velum::events::Event;
using velum::test::DisplayTest;
using velum::test::Fake;
using velum::test::Heard;
using velum::test::makeLeaf;
using velum::test::StageDouble;
using Lines = std::vector<std::string>;

// velID as text, the form in which Heard's lines name the target and the current object.
std::string id(const Ref<DisplayObject>& o) { return std::to_string(o->velID); }

// Input events arrive with their target already set.
void aimAt(Event& event, DisplayObject& target) { event.velSetTarget(kiln::Dynamic(static_cast<kiln::Object*>(&target))); }

// root > parent > child, all sprites.
struct Tree {
    // Each test builds its own tree, so the listeners and parents of one case never reach another.
    Ref<Sprite> root = kiln::make<Sprite>();
    Ref<Sprite> parent = kiln::make<Sprite>();
    Ref<Sprite> child = kiln::make<Sprite>();
    Tree()
    {
        root->addChild(parent);
        parent->addChild(child);
    }
};

class DisplayEventsTest : public DisplayTest { };

// heard.listener lines give the type, phase, target and current object, while heard.label lines
// give the label only. Under dispatchEvent the capture listeners (third argument true) never run,
// and the bubbling ones run child, parent, root, all at phase 1 with target child.
TEST_F(DisplayEventsTest, DispatchEventBubblesThroughNonCaptureListenersAtTargetPhase)
{
    Tree t;
    Heard heard;
    for (auto* node : {t.child.get(), t.parent.get(), t.root.get()}) {
        std::string name = node == t.child.get() ? "child" : node == t.parent.get() ? "parent" : "root";
        node->addEventListener("ping", heard.label("capture " + name), true);
        node->addEventListener("ping", heard.listener(name));
    }
    // The arguments are type, bubbles and cancelable, as the other tests use them.
    auto event = kiln::make<Event>("ping", true, false);
    EXPECT_TRUE(t.child->dispatchEvent(event));
    const std::string at = " ping phase=1 target=" + id(t.child);
    EXPECT_EQ(heard.lines, (Lines {"child" + at + " current=" + id(t.child), "parent" + at + " current=" + id(t.parent),
                                   "root" + at + " current=" + id(t.root)}));
}

TEST_F(DisplayEventsTest, ANonBubblingEventStaysAtItsObject)
{
    Tree t;
    Heard heard;
    t.child->addEventListener("ping", heard.label("child"));
    t.parent->addEventListener("ping", heard.label("parent"));
    // With bubbles false, the parent's listener is never reached.
    t.child->dispatchEvent(kiln::make<Event>("ping", false, false));
    EXPECT_EQ(heard.lines, Lines {"child"});
}

TEST_F(DisplayEventsTest, StopFlagsEndTheBubblingWalk)
{
    struct Case {
        const char* name;
        bool cancelable;
        void (Event::*stop)();
        Lines expected;
    };
    // stopPropagation lets the object's other listener finish but goes no further;
    // stopImmediatePropagation skips even that listener. On a non-cancelable event neither has any
    // effect, and all four listeners run.
    const std::vector<Case> cases = {
        {"stopPropagation", true, &Event::stopPropagation, {"child 1", "child 2"}},
        {"stopImmediatePropagation", true, &Event::stopImmediatePropagation, {"child 1"}},
        // Stopping acts only on cancelable events.
        {"stopPropagation on a plain event", false, &Event::stopPropagation, {"child 1", "child 2", "parent", "root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        Heard heard;
        auto stop = c.stop;
        // The stop function is called through a member pointer on the event that the listener
        // receives.
        t.child->addEventListener("ping", heard.label("child 1", [stop](Event& e) { (e.*stop)(); }));
        t.child->addEventListener("ping", heard.label("child 2"));
        t.parent->addEventListener("ping", heard.label("parent"));
        t.root->addEventListener("ping", heard.label("root"));
        t.child->dispatchEvent(kiln::make<Event>("ping", true, c.cancelable));
        EXPECT_EQ(heard.lines, c.expected);
    }
}

// velFireEvent runs capture from the root down at phase 0, skipping the target's own capture
// listener, then the target at phase 1, then bubbling upward at phase 2.
TEST_F(DisplayEventsTest, FireEventRunsCaptureTargetAndBubblePhases)
{
    Tree t;
    Heard heard;
    for (auto* node : {t.root.get(), t.parent.get(), t.child.get()}) {
        std::string name = node == t.child.get() ? "child" : node == t.parent.get() ? "parent" : "root";
        node->addEventListener("press", heard.listener("capture " + name), true);
        node->addEventListener("press", heard.listener(name));
    }
    auto event = kiln::make<Event>("press", true, false);
    // velFireEvent reads the target already set on the event, so it is aimed first.
    aimAt(*event, *t.child);
    t.child->velFireEvent(event);
    const std::string target = " target=" + id(t.child);
    EXPECT_EQ(heard.lines, (Lines {
                               "capture root press phase=0" + target + " current=" + id(t.root),
                               "capture parent press phase=0" + target + " current=" + id(t.parent),
                               "child press phase=1" + target + " current=" + id(t.child),
                               "parent press phase=2" + target + " current=" + id(t.parent),
                               "root press phase=2" + target + " current=" + id(t.root),
                           }));
}

TEST_F(DisplayEventsTest, FireEventStopsWhereAListenerStopsIt)
{
    struct Case {
        const char* name;
        bool bubbles;
        const char* stopper;
        Lines expected;
    };
    // A non-bubbling event ends at the target. A stop takes effect after the listener that called
    // it, in whichever phase that listener runs.
    const std::vector<Case> cases = {
        {"no bubbling", false, "", {"capture root", "capture parent", "child"}},
        {"stopped in capture at the root", true, "capture root", {"capture root"}},
        {"stopped at the target", true, "child", {"capture root", "capture parent", "child"}},
        {"stopped while bubbling", true, "parent", {"capture root", "capture parent", "child", "parent"}},
        {"not stopped", true, "", {"capture root", "capture parent", "child", "parent", "root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        Heard heard;
        std::string stopper = c.stopper;
        auto label = [&](const std::string& name) {
            return heard.label(name, [name, stopper](Event& e) {
                if (name == stopper)
                    e.stopPropagation();
            });
        };
        t.root->addEventListener("press", label("capture root"), true);
        t.parent->addEventListener("press", label("capture parent"), true);
        t.child->addEventListener("press", label("child"));
        t.parent->addEventListener("press", label("parent"));
        t.root->addEventListener("press", label("root"));
        // Cancelable, since stopping acts only on cancelable events.
        auto event = kiln::make<Event>("press", c.bubbles, true);
        aimAt(*event, *t.child);
        t.child->velFireEvent(event);
        EXPECT_EQ(heard.lines, c.expected);
    }
}

TEST_F(DisplayEventsTest, FireEventKeepsItsPathWhenAListenerRearrangesTheTree)
{
    Tree t;
    Heard heard;
    Sprite* root = t.root.get();
    Sprite* parent = t.parent.get();
    // The root's capture listener detaches parent mid-dispatch. The path was taken before any
    // listener ran, so parent and root are still visited, and parent ends detached.
    t.root->addEventListener("press", heard.label("capture root", [root, parent](Event&) { root->removeChild(parent); }), true);
    t.parent->addEventListener("press", heard.label("capture parent"), true);
    t.child->addEventListener("press", heard.label("child"));
    t.parent->addEventListener("press", heard.label("parent"));
    t.root->addEventListener("press", heard.label("root"));
    auto event = kiln::make<Event>("press", true, false);
    aimAt(*event, *t.child);
    t.child->velFireEvent(event);
    EXPECT_EQ(heard.lines, (Lines {"capture root", "capture parent", "child", "parent", "root"}));
    EXPECT_EQ(t.parent->parent(), nullptr);
}

// The added event reaches the child and then bubbles to the container, both reported at phase 1
// with target child; the container is off stage, so no addedToStage follows.
TEST_F(DisplayEventsTest, AddingFromNowhereOffStageSendsOnlyAdded)
{
    auto container = kiln::make<Sprite>();
    auto child = kiln::make<Sprite>();
    Heard heard;
    for (const char* type : {Event::ADDED, Event::ADDED_TO_STAGE}) {
        container->addEventListener(type, heard.listener("container"));
        child->addEventListener(type, heard.listener("child"));
    }
    container->addChild(child);
    const std::string target = " target=" + id(child);
    EXPECT_EQ(heard.lines, (Lines {"child added phase=1" + target + " current=" + id(child),
                                   "container added phase=1" + target + " current=" + id(container)}));
}

// added bubbles from branch to the stage first. Then addedToStage goes to every node of the new
// subtree in pre-order (branch, first, firstLeaf, second), each with target branch, and the stage
// itself hears none of it.
TEST_F(DisplayEventsTest, AddingASubtreeToTheStageNotifiesEveryNodeInPreOrder)
{
    auto stage = kiln::make<StageDouble>();
    auto branch = kiln::make<Sprite>();
    auto first = kiln::make<Sprite>();
    auto firstLeaf = makeLeaf();
    auto second = makeLeaf();
    first->addChild(firstLeaf);
    branch->addChild(first);
    branch->addChild(second);
    Heard heard;
    const std::vector<std::pair<std::string, Ref<DisplayObject>>> nodes = {
        {"stage", stage}, {"branch", branch}, {"first", first}, {"firstLeaf", firstLeaf}, {"second", second}};
    for (const auto& [name, node] : nodes) {
        node->addEventListener(Event::ADDED, heard.label(name + " added"));
        node->addEventListener(Event::ADDED_TO_STAGE, heard.listener(name));
    }
    stage->addChild(branch);
    const std::string at = " addedToStage phase=1 target=" + id(branch);
    EXPECT_EQ(heard.lines, (Lines {
                               "branch added",
                               "stage added",
                               "branch" + at + " current=" + id(branch),
                               "first" + at + " current=" + id(first),
                               "firstLeaf" + at + " current=" + id(firstLeaf),
                               "second" + at + " current=" + id(second),
                           }));
}

// Unlike added, removed does not reach the stage. removedFromStage goes to branch and then leaf,
// with target branch.
TEST_F(DisplayEventsTest, RemovingFromTheStageIsHeardOnlyInTheRemovedSubtree)
{
    auto stage = kiln::make<StageDouble>();
    auto branch = kiln::make<Sprite>();
    auto leaf = makeLeaf();
    branch->addChild(leaf);
    stage->addChild(branch);
    Heard heard;
    for (const char* type : {Event::REMOVED, Event::REMOVED_FROM_STAGE}) {
        stage->addEventListener(type, heard.label("stage"));
        branch->addEventListener(type, heard.listener("branch"));
        leaf->addEventListener(type, heard.listener("leaf"));
    }
    // removeChild returns the child it removed.
    EXPECT_EQ(stage->removeChild(branch), branch);
    const std::string target = " phase=1 target=" + id(branch);
    EXPECT_EQ(heard.lines, (Lines {"branch removed" + target + " current=" + id(branch),
                                   "branch removedFromStage" + target + " current=" + id(branch),
                                   "leaf removedFromStage" + target + " current=" + id(leaf)}));
}

// Off stage only removed is sent, and only the child hears it.
TEST_F(DisplayEventsTest, RemovingOffStageSendsOnlyRemoved)
{
    auto container = kiln::make<Sprite>();
    auto child = kiln::make<Sprite>();
    container->addChild(child);
    Heard heard;
    for (const char* type : {Event::REMOVED, Event::REMOVED_FROM_STAGE}) {
        container->addEventListener(type, heard.label("container " + std::string(type)));
        child->addEventListener(type, heard.label("child " + std::string(type)));
    }
    container->removeChildAt(0);
    EXPECT_EQ(heard.lines, Lines {"child removed"});
}

// Both containers are on the stage, so moving the child sends no added, removed or stage events at
// all.
TEST_F(DisplayEventsTest, MovingBetweenContainersSendsNothing)
{
    auto stage = kiln::make<StageDouble>();
    auto from = kiln::make<Sprite>();
    auto to = kiln::make<Sprite>();
    auto child = kiln::make<Sprite>();
    stage->addChild(from);
    stage->addChild(to);
    from->addChild(child);
    Heard heard;
    for (const auto& node : std::vector<Ref<DisplayObject>> {stage, from, to, child}) {
        for (const char* type : {Event::ADDED, Event::ADDED_TO_STAGE, Event::REMOVED, Event::REMOVED_FROM_STAGE})
            node->addEventListener(type, heard.label(type));
    }
    to->addChild(child);
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_EQ(child->parent(), to.get());
}

TEST_F(DisplayEventsTest, AnAddedListenerSeesTheParentBeforeTheChildIsCounted)
{
    auto container = kiln::make<Sprite>();
    container->addChild(makeLeaf());
    auto child = makeLeaf();
    std::vector<std::string> seen;
    DisplayObject* c = child.get();
    // Inside added the parent is already set, but its child count still shows only the earlier
    // leaf: 1 here, then 2 after addChild returns.
    child->addEventListener(Event::ADDED, kiln::Function::fromLambda([&seen, c](kiln::Args) {
                                seen.push_back("parent " + std::to_string(c->parent()->velID) + " has "
                                               + std::to_string(c->parent()->numChildren()));
                            }));
    Fake::reset();
    container->addChild(child);
    EXPECT_EQ(seen, (Lines {"parent " + id(container) + " has 1"}));
    EXPECT_EQ(container->numChildren(), 2);
}

// Broadcast goes in post-order: each child in order and its subtree before the parent, so the root
// hears last.
TEST_F(DisplayEventsTest, BroadcastReachesChildrenBeforeTheirParent)
{
    Tree t;
    auto sibling = makeLeaf();
    t.parent->addChild(sibling);
    Heard heard;
    t.root->addEventListener(Event::ENTER_FRAME, heard.label("root"));
    t.parent->addEventListener(Event::ENTER_FRAME, heard.label("parent"));
    t.child->addEventListener(Event::ENTER_FRAME, heard.label("child"));
    sibling->addEventListener(Event::ENTER_FRAME, heard.label("sibling"));
    t.root->velBroadcast(kiln::make<Event>(Event::ENTER_FRAME));
    EXPECT_EQ(heard.lines, (Lines {"child", "sibling", "parent", "root"}));
}

// leaving removes itself in its own listener, yet next and last still hear the event, and the
// container ends with 2 children.
TEST_F(DisplayEventsTest, AChildRemovingItselfDuringBroadcastDoesNotMakeItsSiblingSkip)
{
    auto container = kiln::make<Sprite>();
    auto leaving = makeLeaf();
    auto next = makeLeaf();
    auto last = makeLeaf();
    container->addChild(leaving);
    container->addChild(next);
    container->addChild(last);
    Heard heard;
    DisplayObject* self = leaving.get();
    leaving->addEventListener(Event::ENTER_FRAME, heard.label("leaving", [self](Event&) { self->parent()->removeChild(self); }));
    next->addEventListener(Event::ENTER_FRAME, heard.label("next"));
    last->addEventListener(Event::ENTER_FRAME, heard.label("last"));
    container->addEventListener(Event::ENTER_FRAME, heard.label("container"));
    container->velBroadcast(kiln::make<Event>(Event::ENTER_FRAME));
    EXPECT_EQ(heard.lines, (Lines {"leaving", "next", "last", "container"}));
    EXPECT_EQ(container->numChildren(), 2);
}

// The stack starts at the nearest interactive object: the leaf's stack begins with child, and
// child's own stack begins with child itself.
TEST_F(DisplayEventsTest, InteractiveStackListsTheObjectAndItsInteractiveAncestorsNearestFirst)
{
    Tree t;
    auto leaf = makeLeaf();
    t.child->addChild(leaf);
    std::vector<Ref<velum::display::InteractiveObject>> fromLeaf;
    leaf->velGetInteractiveObjectStack(fromLeaf);
    std::vector<Ref<velum::display::InteractiveObject>> fromChild;
    t.child->velGetInteractiveObjectStack(fromChild);
    using Stack = std::vector<Ref<velum::display::InteractiveObject>>;
    EXPECT_EQ(fromLeaf, (Stack {t.child, t.parent, t.root}));
    EXPECT_EQ(fromChild, (Stack {t.child, t.parent, t.root}));
}

// Two listeners bound to the sprite itself; once the last Ref leaves the scope, the weak pointer
// has expired, so these listeners do not keep their own object alive.
TEST_F(DisplayEventsTest, AnObjectListeningToItselfIsFreed)
{
    kiln::Weak<Sprite> watch;
    {
        auto sprite = kiln::make<Sprite>();
        sprite->addEventListener(Event::ENTER_FRAME, kiln::bind(sprite.get(), &Sprite::stopDrag));
        sprite->addEventListener(Event::ADDED, kiln::bind(sprite.get(), &Sprite::stopDrag));
        watch.reset(sprite.get());
    }
    EXPECT_TRUE(watch.expired());
}

} // namespace
