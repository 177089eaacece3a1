// A listener that throws in the middle of a display-list operation: the exception reaches the
// caller, and the tree it leaves is whole (both child lists agree with every parent link), so
// that dropping any object afterwards leaves nothing pointing at freed memory.
#include "velum/display/DisplayObjectContainer.h"

#include "velum/display/Sprite.h"
#include "tests/unit/display/DisplaySupport.h"

#include <algorithm>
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
using velum::test::StageDouble;
using Children = std::vector<Ref<DisplayObject>>;

kiln::Function thrower(const std::string& text)
{
    return kiln::Function::fromLambda([text](kiln::Args) { kiln::raise(text); });
}

size_t count(const std::vector<std::string>& calls, const std::string& call)
{
    return size_t(std::count(calls.begin(), calls.end(), call));
}

class ExceptionSafety : public DisplayTest { };

// The add completes before the exception goes on: the listeners before the thrower have been
// told that the child was added, so the child is in both lists, at the top.
TEST_F(ExceptionSafety, AListenerThatThrowsDuringAnAddLeavesTheChildWhollyAdded)
{
    struct Case {
        const char* type;
        bool atIndexZero;
    };
    for (Case c : {Case {"added", false}, Case {"addedToStage", false}, Case {"added", true}, Case {"addedToStage", true}}) {
        SCOPED_TRACE(std::string(c.type) + (c.atIndexZero ? " through addChildAt(child, 0)" : " through addChild"));
        auto stage = kiln::make<StageDouble>();
        auto box = kiln::make<Sprite>();
        stage->addChild(box);
        auto first = makeLeaf();
        box->addChild(first);
        auto child = makeLeaf();
        child->addEventListener(c.type, thrower("listener failed"));
        Fake::reset();

        std::string raised = raisedBy([&] {
            if (c.atIndexZero)
                box->addChildAt(child, 0);
            else
                box->addChild(child);
        });

        EXPECT_EQ(raised, "string: listener failed");
        EXPECT_EQ(child->parent(), box.get());
        EXPECT_EQ(child->stage<DisplayObjectContainer>(), static_cast<DisplayObjectContainer*>(stage.get()));
        // Added at the top; addChildAt's move to index 0 never ran.
        EXPECT_EQ(childrenOf(*box), (Children {first, child}));
        EXPECT_EQ(count(Fake::calls(), "vel_doc_add_child(" + handleText(*box) + ", " + handleText(*child) + ")"), 1u);

        // Releasing the whole tree cuts the child's links instead of leaving them dangling.
        box = nullptr;
        first = nullptr;
        stage = nullptr;
        EXPECT_EQ(child->parent(), nullptr);
        EXPECT_EQ(child->stage<DisplayObjectContainer>(), nullptr);
    }
}

TEST_F(ExceptionSafety, AListenerThatThrowsDuringARemoveLeavesTheChildWhollyRemoved)
{
    for (const char* type : {"removed", "removedFromStage"}) {
        SCOPED_TRACE(type);
        auto stage = kiln::make<StageDouble>();
        auto box = kiln::make<Sprite>();
        stage->addChild(box);
        auto child = makeLeaf();
        box->addChild(child);
        child->addEventListener(type, thrower("listener failed"));
        Fake::reset();

        EXPECT_EQ(raisedBy([&] { box->removeChild(child); }), "string: listener failed");
        EXPECT_EQ(child->parent(), nullptr);
        EXPECT_EQ(child->stage<DisplayObjectContainer>(), nullptr);
        EXPECT_EQ(box->numChildren(), 0);
        EXPECT_EQ(Fake::calls(), std::vector<std::string> {"vel_doc_remove_child(" + handleText(*box) + ", 0)"});
    }
}

// An "added" listener may take the child on elsewhere before the add finishes: the child then
// belongs to that container alone, never to two at once.
TEST_F(ExceptionSafety, AChildMovedOnByItsAddedListenerIsInOneContainerOnly)
{
    auto box = kiln::make<Sprite>();
    auto other = kiln::make<Sprite>();
    auto child = makeLeaf();
    child->addEventListener("added", kiln::Function::fromLambda([&](kiln::Args) { other->addChild(child); }));
    Fake::reset();

    box->addChild(child);

    EXPECT_EQ(child->parent(), other.get());
    EXPECT_EQ(childrenOf(*other), Children {child});
    EXPECT_EQ(box->numChildren(), 0);
    EXPECT_EQ(count(Fake::calls(), "vel_doc_add_child(" + handleText(*box) + ", " + handleText(*child) + ")"), 0u);
}

// The parent link observes: a container dropped by everyone dies even while its children live
// on elsewhere, and they then have no parent.
TEST_F(ExceptionSafety, AChildOutlivingItsContainerHasNoParent)
{
    auto child = makeLeaf();
    kiln::Weak<Sprite> seen;
    {
        auto box = kiln::make<Sprite>();
        box->addChild(child);
        seen = kiln::Weak<Sprite>(box);
    }
    EXPECT_TRUE(seen.expired());
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->stage<DisplayObjectContainer>(), nullptr);
}

} // namespace
