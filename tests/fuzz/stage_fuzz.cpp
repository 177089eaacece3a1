// Feeds a managed stage the event records of the fuzzer's input, as the native module calls its
// stage handler: any code, fields as int or float, out of range, NaN or missing, on a clock that
// moves forward. The stage holds stage > a > a1 and stage > b, all listening to every event the
// stage sends; each listener call reads a byte from the back of the input, which may make it
// change the tree, drag, stop the event, move focus, change the frame rate or raise. Runs against
// the recording fake (not recording), so only the framework is exercised. Beyond the sanitizers'
// checks, after every record the tree's back links agree with its child lists and the record's
// answer is 0, 1 or 2.
#include "velum/display/Sprite.h"
#include "velum/events/Event.h"
#include "velum/geom/Rectangle.h"
#include "kiln/Exception.h"
#include "kiln/Values.h"
#include "velum/stage/ManagedStage.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "velum/utils/CallbackTimer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using kiln::Ref;
using velum::display::DisplayObject;
using velum::display::DisplayObjectContainer;
using velum::display::ManagedStage;
using velum::display::Sprite;

// The fuzzer's bytes: records are read from the front, listeners' choices from the back, so that
// what one listener does never shifts the records that follow. Exhausted input reads as zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_end(size)
    {
    }
    [[nodiscard]] bool done() const { return m_at >= m_end; }
    uint64_t take(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | (m_at < m_end ? m_data[m_at++] : 0);
        return v;
    }
    uint8_t u8() { return uint8_t(take(1)); }
    uint8_t fromBack() { return m_at < m_end ? m_data[--m_end] : 0; }

private:
    const uint8_t* m_data;
    size_t m_at = 0;
    size_t m_end;
};

// Every event type the stage sends to display objects.
const char* const kEventTypes[] = {"mouseMove", "mouseDown", "mouseUp", "click", "doubleClick", "middleMouseDown",
    "middleMouseUp", "middleClick", "rightMouseDown", "rightMouseUp", "rightClick", "mouseWheel", "mouseOver",
    "mouseOut", "rollOver", "rollOut", "keyDown", "keyUp", "focusIn", "focusOut", "mouseFocusChange",
    "keyFocusChange", "touchBegin", "touchMove", "touchEnd", "touchOver", "touchOut", "touchRollOver", "touchRollOut",
    "enterFrame", "render", "resize", "activate", "deactivate", "change", "axisMove", "ballMove", "hatMove",
    "buttonDown", "buttonUp"};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "stage invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

struct Scene {
    Ref<ManagedStage> stage;
    Ref<Sprite> a, a1, b;

    [[nodiscard]] std::vector<Sprite*> sprites() const { return {a.get(), a1.get(), b.get()}; }
    [[nodiscard]] std::vector<DisplayObjectContainer*> containers() const { return {stage.get(), a.get(), a1.get(), b.get()}; }
};

// A field as the native module may send it: an int, a float, a value outside every range, or
// nothing at all.
void setNumber(kiln::Object& record, const char* name, Input& in)
{
    switch (in.u8() % 6) {
    case 0:
        record.setField(name, int(int8_t(in.u8())));
        break;
    case 1:
        record.setField(name, int(int16_t(in.take(2))));
        break;
    case 2:
        record.setField(name, int(int32_t(in.take(4))));
        break;
    case 3:
        record.setField(name, double(int16_t(in.take(2))) / 8.0);
        break;
    case 4: {
        uint64_t bits = in.take(8);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        record.setField(name, v);
        break;
    }
    default:
        break; // absent: the stage reads null
    }
}

// The id of an object of the scene, none, or an id no object has.
Dynamic objectId(const Scene& s, Input& in)
{
    switch (in.u8() % 6) {
    case 0:
        return 0;
    case 1:
        return s.stage->velID;
    case 2:
        return s.a->velID;
    case 3:
        return s.a1->velID;
    case 4:
        return s.b->velID;
    default:
        return int(int32_t(in.take(4)));
    }
}

// What a listener on `self` does, chosen by a byte from the back of the input. Most calls, and
// every call once the input is used up, do nothing.
void react(Scene& s, Sprite& self, velum::events::Event& event, Input& in)
{
    switch (in.fromBack() % 24) {
    case 1:
        if (DisplayObjectContainer* parent = self.parent())
            parent->removeChild(Ref<DisplayObject>(&self));
        break;
    case 2: {
        // Adding a container into its own descendant raises; the stage must stay whole anyway.
        DisplayObjectContainer* into = s.containers()[in.fromBack() % 4];
        into->addChild(Ref<DisplayObject>(&self));
        break;
    }
    case 3: {
        const bool lockCenter = in.fromBack() & 1;
        self.startDrag(lockCenter, in.fromBack() & 1 ? kiln::make<velum::geom::Rectangle>(-5, -5, 10, 10) : nullptr);
        break;
    }
    case 4:
        self.stopDrag();
        break;
    case 5:
        event.stopPropagation();
        break;
    case 6:
        event.stopImmediatePropagation();
        break;
    case 7:
        s.stage->setFocus(in.fromBack() & 1 ? Ref<velum::display::InteractiveObject>(&self) : nullptr);
        break;
    case 8:
        self.setMouseEnabled(!self.mouseEnabled());
        break;
    case 9:
        self.setMouseChildren(!self.mouseChildren());
        break;
    case 10: {
        const double rates[] = {0, -1, 1e-9, 30, 1000, std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity()};
        s.stage->velSetFrameRate(rates[in.fromBack() % 7]);
        break;
    }
    case 11:
        kiln::raise(std::string("a listener failed"));
    default:
        break;
    }
}

void build(Scene& s, Input& in)
{
    s.stage = kiln::make<ManagedStage>(200, 100);
    s.a = kiln::make<Sprite>();
    s.a1 = kiln::make<Sprite>();
    s.b = kiln::make<Sprite>();
    s.stage->addChild(s.a);
    s.a->addChild(s.a1);
    s.stage->addChild(s.b);
    for (Sprite* sprite : s.sprites()) {
        // A listener lives in its sprite's dispatcher, so the sprite outlives every call of it;
        // holding it strongly would make the two keep each other alive.
        auto listener = kiln::Function::fromLambda([&s, &in, sprite](kiln::Args args) {
            react(s, *sprite, *args[0].as<velum::events::Event>(), in);
        });
        for (const char* type : kEventTypes)
            sprite->addEventListener(type, listener);
    }
}

// Every child's parent is the container that lists it, and an object is on the stage exactly
// when its chain of parents leads there.
void checkTree(const Scene& s)
{
    for (DisplayObjectContainer* container : s.containers()) {
        for (int i = 0; i < container->numChildren(); ++i)
            check(container->getChildAt(i)->parent() == container, "a child's parent is not the container listing it");
    }
    for (Sprite* sprite : s.sprites()) {
        DisplayObjectContainer* top = sprite;
        int depth = 0;
        while (top->parent() && ++depth < 8)
            top = top->parent();
        check(depth < 8, "the parents form a cycle");
        const bool onStage = top == s.stage.get();
        check(onStage == (sprite->stage() == s.stage.get()), "an object's stage does not match its parents");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velum::test::startFrameworkOnce();
    velum::test::Fake::setRecording(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using velum::test::Fake;
    Input in(data, size);
    double now = 100;
    Fake::reset();
    Fake::setTime(now);
    Scene scene;
    build(scene, in);
    while (!in.done()) {
        now += in.u8() / 64.0;
        Fake::setTime(now);
        // Codes 0 to 28 mean something; the ones above must change nothing.
        auto record = kiln::make<kiln::AnonObject>();
        record->setField("type", int(in.u8() % 32));
        setNumber(*record, "x", in);
        setNumber(*record, "y", in);
        setNumber(*record, "value", in);
        record->setField("id", objectId(scene, in));
        setNumber(*record, "flags", in);
        setNumber(*record, "code", in);
        setNumber(*record, "sx", in);
        setNumber(*record, "sy", in);
        record->setField("result", 0);
        try {
            scene.stage->pumpEvent(record);
        } catch (const kiln::Exception&) {
            // A listener raised; the event stops there and the stage carries on.
        }
        const int result = record->getField("result").toInt();
        check(result >= 0 && result <= 2, "the record's answer is not 0, 1 or 2");
        checkTree(scene);
    }
    while (!velum::utils::CallbackTimer::sRunningTimers.empty())
        velum::utils::CallbackTimer::sRunningTimers.front()->stop();
    return 0;
}
