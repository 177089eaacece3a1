// What the input-routing tests share: a managed stage on the recording fake holding the tree
// stage > A > A1 and stage > B, records pumped into it as the native module builds them, and a
// log of every listener call as text.
#pragma once

#include "velum/display/Sprite.h"
#include "velum/events/Event.h"
#include "kiln/Values.h"
#include "velum/stage/ManagedStage.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace velum::test {

class StageInputTest : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;
    // What a log line says about an event after "<listener> <type>".
    using Detail = std::function<std::string(events::Event&)>;
    struct Field {
        const char* name;
        kiln::Dynamic value;
    };

    void SetUp() override
    {
        startFrameworkOnce();
        Fake::reset();
        lines.clear();
        Fake::setTime(100.0);
        stage = kiln::make<display::ManagedStage>(200, 100);
        a = kiln::make<display::Sprite>();
        a1 = kiln::make<display::Sprite>();
        b = kiln::make<display::Sprite>();
        stage->addChild(a);
        a->addChild(a1);
        stage->addChild(b);
        names = { { stage->velID, "stage" }, { a->velID, "A" }, { a1->velID, "A1" }, { b->velID, "B" } };
    }

    // Every event of `types` that reaches `object` (at its target or bubbling) becomes the line
    // "<name of object> <type><detail>".
    void listen(display::DisplayObject& object, std::initializer_list<const char*> types, Detail detail = {})
    {
        std::string who = nameOf(kiln::Dynamic(static_cast<kiln::Object*>(&object)));
        for (const char* type : types)
            object.addEventListener(type, kiln::Function::fromLambda([this, who, detail](kiln::Args args) {
                auto* event = args[0].as<events::Event>();
                lines.push_back(who + " " + event->type() + (detail ? detail(*event) : ""));
            }));
    }

    // The stage and the three sprites.
    std::vector<display::DisplayObject*> everyone() { return { stage.get(), a.get(), a1.get(), b.get() }; }

    // A record as the native module sends it: every field present, then the given ones.
    kiln::Ref<kiln::AnonObject> record(int type, std::initializer_list<Field> fields = {})
    {
        auto r = kiln::make<kiln::AnonObject>();
        r->setField("type", type);
        for (const char* name : { "x", "y" })
            r->setField(name, 0.0);
        for (const char* name : { "value", "id", "flags", "code", "result" })
            r->setField(name, 0);
        for (const char* name : { "sx", "sy" })
            r->setField(name, 1.0);
        for (const Field& f : fields)
            r->setField(f.name, f.value);
        return r;
    }

    // Hands the record to the native stage, which calls the stage handler with it at once.
    kiln::Ref<kiln::AnonObject> pump(int type, std::initializer_list<Field> fields = {})
    {
        auto r = record(type, fields);
        stage->pumpEvent(r);
        return r;
    }

    // The pointer moves onto `object` (null: onto no object).
    void moveTo(display::DisplayObject* object, double x = 0, double y = 0)
    {
        pump(display::ManagedStage::etMouseMove, { { "id", object ? object->velID : 0 }, { "x", x }, { "y", y } });
    }

    // "A", "A1", "B", "stage", "none" for null, "?" for anything else.
    std::string nameOf(const kiln::Dynamic& v) const
    {
        auto* object = v.as<display::DisplayObject>();
        if (!object)
            return v.isNull() ? "none" : "?";
        auto it = names.find(object->velID);
        return it == names.end() ? "?" : it->second;
    }

    kiln::Ref<display::ManagedStage> stage;
    kiln::Ref<display::Sprite> a;
    kiln::Ref<display::Sprite> a1;
    kiln::Ref<display::Sprite> b;
    std::map<int, std::string> names;
    Lines lines;
};

} // namespace velum::test
