// What the loader tests share: a clean active list around each test, scripted transfers on the
// recording fake, and one log of the events a loader dispatches, as text.
#pragma once

#include "velum/events/ErrorEvent.h"
#include "velum/events/Event.h"
#include "velum/events/HTTPStatusEvent.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/ProgressEvent.h"
#include "velum/net/URLLoader.h"
#include "velum/net/URLRequest.h"
#include "kiln/Values.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "velum/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velum::test {

using Log = std::vector<std::string>;

// An object as a dynamic value. Out of line: inlined, GCC 12 reports the variant inside
// kiln::Dynamic as maybe uninitialized (a false positive).
[[gnu::noinline]] inline kiln::Dynamic dynamicOf(kiln::Object* o) { return kiln::Dynamic(o); }

inline kiln::Ref<utils::ByteArray> bytesOf(const std::string& text)
{
    auto bytes = kiln::make<utils::ByteArray>();
    bytes->writeUTFBytes(text);
    bytes->position = 0;
    return bytes;
}

class LoaderTest : public ::testing::Test {
protected:
    static constexpr const char* kEventTypes[] = {events::Event::OPEN, events::ProgressEvent::PROGRESS,
                                                  events::HTTPStatusEvent::HTTP_STATUS, events::Event::COMPLETE,
                                                  events::IOErrorEvent::IO_ERROR};

    void SetUp() override
    {
        startFrameworkOnce();
        Fake::reset();
        net::URLLoader::activeLoaders.clear();
    }
    void TearDown() override { net::URLLoader::activeLoaders.clear(); }

    // What the module's next update of a transfer writes into its loader.
    static void scriptUpdate(int state, int loaded, int total)
    {
        auto fields = kiln::make<kiln::AnonObject>();
        fields->setField("state", state);
        fields->setField("bytesLoaded", loaded);
        fields->setField("bytesTotal", total);
        Fake::pushResult("vel_curl_update_loader", dynamicOf(fields.get()));
    }
    // The next transfer the module starts; its handle prints as "#" + the returned number.
    static int scriptTransfer()
    {
        int id = 0;
        Fake::pushResult("vel_curl_create", Fake::newHandle(&id));
        return id;
    }

    // Logs every loader event of `loader` under `name` as "name type [bubbles] details". The
    // listeners borrow `loader`: they must not outlive it.
    void listen(net::URLLoader& loader, const std::string& name = "loader")
    {
        for (const char* type : kEventTypes)
            loader.addEventListener(type, kiln::Function::fromLambda([this, name, &loader](kiln::Args a) {
                auto* e = a[0].as<events::Event>();
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->target().asObject(), &loader) << "the loader is the target of its events";
                log.push_back(name + " " + describe(*e));
            }));
    }

    // The event as text: its type, then what it carries.
    static std::string describe(const events::Event& e)
    {
        std::string s = e.type();
        if (e.bubbles())
            s += " bubbles";
        if (e.cancelable())
            s += " cancelable";
        if (auto* p = dynamic_cast<const events::ProgressEvent*>(&e))
            s += " " + std::to_string(p->bytesLoaded) + "/" + std::to_string(p->bytesTotal);
        if (auto* h = dynamic_cast<const events::HTTPStatusEvent*>(&e))
            s += " " + std::to_string(h->status);
        if (auto* err = dynamic_cast<const events::ErrorEvent*>(&e))
            s += " id " + std::to_string(err->errorID) + " \"" + err->text + "\"";
        return s;
    }

    static kiln::Ref<net::URLRequest> request(const std::string& url)
    {
        return kiln::make<net::URLRequest>(url);
    }

    Log take() { return std::exchange(log, {}); }

    Log log;
};

} // namespace velum::test
