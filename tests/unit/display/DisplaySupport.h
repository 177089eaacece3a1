// What the display-list tests share: a fixture on the recording fake, a listener that writes
// what it hears into a list, a stand-in for the stage, and the text of what an operation raised.
#pragma once

#include "velum/display/DisplayObject.h"
#include "velum/display/DisplayObjectContainer.h"
#include "velum/display/Sprite.h"
#include "velum/errors/ArgumentError.h"
#include "velum/errors/RangeError.h"
#include "velum/events/Event.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velum::test {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startFrameworkOnce();
        Fake::reset();
    }
};

// A leaf display object on a fresh native handle, typed "Shape".
inline kiln::Ref<display::DisplayObject> makeLeaf()
{
    return kiln::make<display::DisplayObject>(Loader::load("vel_create_display_object", 0)(), "Shape");
}

// The framework's child list, bottom to top.
inline std::vector<kiln::Ref<display::DisplayObject>> childrenOf(const display::DisplayObjectContainer& c)
{
    std::vector<kiln::Ref<display::DisplayObject>> out;
    for (int i = 0; i < c.numChildren(); ++i)
        out.push_back(c.getChildAt(i));
    return out;
}

// The handle as the fake prints it ("#12").
inline std::string handleText(const display::DisplayObject& object) { return "#" + std::to_string(object.velID); }

// A container that is its own stage, as the real stage is, and records the drags handed to it.
class StageDouble : public display::DisplayObjectContainer, public display::Sprite::DragHost {
public:
    StageDouble()
        : DisplayObjectContainer(vel_create_display_object_container(), "Stage")
    {
    }
    DisplayObjectContainer* velGetStage() override { return this; }
    void velStartDrag(display::Sprite* sprite, bool lockCenter, const kiln::Ref<geom::Rectangle>& bounds) override
    {
        drags.push_back("start " + std::to_string(sprite->velID) + (lockCenter ? " centred" : " offset")
                        + (bounds ? " bounded" : " free"));
    }
    void velStopDrag(display::Sprite* sprite) override { drags.push_back("stop " + std::to_string(sprite->velID)); }

    std::vector<std::string> drags;
};

// Records every event it is given as "<label> <type> phase=<phase> target=<id> current=<id>",
// ids being the native ids of the display objects.
class Heard {
public:
    kiln::Function listener(const std::string& label, std::function<void(events::Event&)> also = {})
    {
        return kiln::Function::fromLambda([this, label, also](kiln::Args args) {
            auto* event = args[0].as<events::Event>();
            lines.push_back(label + " " + event->type() + " phase=" + std::to_string(event->eventPhase())
                            + " target=" + idOf(event->target()) + " current=" + idOf(event->currentTarget()));
            if (also)
                also(*event);
        });
    }
    // Only the labels, for tests about who hears an event and in what order.
    kiln::Function label(const std::string& text, std::function<void(events::Event&)> also = {})
    {
        return kiln::Function::fromLambda([this, text, also](kiln::Args args) {
            lines.push_back(text);
            if (also)
                also(*args[0].as<events::Event>());
        });
    }

    std::vector<std::string> lines;

private:
    static std::string idOf(const kiln::Dynamic& v)
    {
        auto* object = v.as<display::DisplayObject>();
        return object ? std::to_string(object->velID) : "none";
    }
};

// What `f` raised: "ArgumentError: <message>", "RangeError: <message>" or "string: <text>";
// "" when it raised nothing.
inline std::string raisedBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const kiln::Exception& e) {
        const kiln::Dynamic& payload = e.payload();
        if (payload.as<errors::ArgumentError>())
            return "ArgumentError: " + e.text();
        if (payload.as<errors::RangeError>())
            return "RangeError: " + e.text();
        if (payload.isString())
            return "string: " + e.text();
        return "other: " + e.text();
    }
    return "";
}

} // namespace velum::test
