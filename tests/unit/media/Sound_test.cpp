// Sound channels against the recording fake: the primitive traffic of playing, polling and
// generated sound, the events and when they come, and the stage's wake-up while sound plays.
#include "velum/media/Sound.h"
#include "velum/media/SoundChannel.h"
#include "velum/media/SoundTransform.h"

#include "velum/events/Event.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/SampleDataEvent.h"
#include "kiln/Exception.h"
#include "velum/stage/ManagedStage.h"
#include "tests/support/FakeControl.h"
#include "tests/support/TestFramework.h"
#include "velum/utils/CallbackTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using velum::events::Event;
using velum::events::SampleDataEvent;
using velum::media::Sound;
using velum::media::SoundChannel;
using velum::media::SoundTransform;
using velum::test::Fake;
using Log = std::vector<std::string>;

// Channels share static state: the list of channels still to complete and the count of generated
// channels. SetUp and TearDown both clear them, so no channel or count carries over from one case
// into the next.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velum::test::startFrameworkOnce();
        // Clears the fake's recorded calls, so each case sees only its own primitive traffic.
        Fake::reset();
        SoundChannel::velIncompleteList.clear();
        SoundChannel::velDynamicSoundCount = 0;
    }
    void TearDown() override
    {
        SoundChannel::velIncompleteList.clear();
        SoundChannel::velDynamicSoundCount = 0;
    }

    // A channel playing a sound of the fake; its handle prints as "#" + *id, the sound's as
    // "#" + (*id + 1).
    kiln::Ref<SoundChannel> playing(int* id = nullptr, const kiln::Ref<SoundTransform>& transform = nullptr)
    {
        // The channel's handle is made before the sound's, which is why the two ids differ by one.
        Fake::pushResult("vel_sound_channel_create", Fake::newHandle(id));
        // The 0 and 1 given here appear as the second and third arguments of the recorded create
        // call.
        return kiln::make<SoundChannel>(Fake::newHandle(), 0, 1, transform);
    }
    // Logs the channel's SOUND_COMPLETE as "name complete".
    void listen(SoundChannel& channel, const std::string& name)
    {
        channel.addEventListener(Event::SOUND_COMPLETE, kiln::Function::fromLambda([this, name](kiln::Args) {
            log.push_back(name + " complete");
        }));
    }
    // The next is_complete answers, in order.
    static void completes(std::initializer_list<bool> answers)
    {
        for (bool b : answers)
            Fake::pushResult("vel_sound_channel_is_complete", b);
    }
    void poll()
    {
        log.push_back("poll");
        // The "poll" entry is logged before polling, so the log shows which poll each completion
        // came from.
        SoundChannel::velPollComplete();
    }
    // Returns the text of a raised kiln::Exception, or an empty string if nothing was raised. Any
    // other exception type passes through.
    static std::string raisedBy(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const kiln::Exception& e) {
            return e.text();
        }
        return "";
    }

    // Poll markers and completion events, in the order they happened.
    Log log;
};

TEST_F(SoundTest, TransformsAreValuesThatChannelsCopy)
{
    auto t = kiln::make<SoundTransform>();
    EXPECT_EQ(t->volume, 1);
    EXPECT_EQ(t->pan, 0);

    int id = 0;
    auto given = kiln::make<SoundTransform>(0.5, -0.25);
    auto channel = playing(&id, given);
    // The recorded create call shows the values the module received: those of the channel's own
    // copy.
    EXPECT_EQ(Fake::callsOf("vel_sound_channel_create").back(),
        "vel_sound_channel_create(#" + std::to_string(id + 1) + ", 0, 1, {volume: 0.5, pan: -0.25})")
        << "the channel's own copy goes to the module";
    given->volume = 0.1;
    EXPECT_EQ(channel->soundTransform()->volume, 0.5) << "changing the caller's object changes nothing";

    auto copy = channel->soundTransform();
    copy->pan = 1;
    EXPECT_EQ(channel->soundTransform()->pan, -0.25) << "the getter hands out a copy";

    Fake::reset();
    auto assigned = kiln::make<SoundTransform>(0.25, 1);
    // The setter answers with its argument but stores a copy. The later change of assigned's
    // volume to 1 reaches neither the module call nor the getter.
    EXPECT_EQ(channel->setSoundTransform(assigned).get(), assigned.get()) << "the setter answers what it was given";
    assigned->volume = 1;
    EXPECT_EQ(Fake::calls(), Log{"vel_sound_channel_set_transform(#" + std::to_string(id) + ", {volume: 0.25, pan: 1})"});
    EXPECT_EQ(channel->soundTransform()->volume, 0.25);
    // A null transform raises rather than being stored.
    EXPECT_NE(raisedBy([&] { channel->setSoundTransform(nullptr); }), "");
}

TEST_F(SoundTest, AChannelWithoutATransformMakesADefaultOneOnlyWhenAsked)
{
    auto channel = playing();
    // Without a transform the create call carries null, and velTransform stays unset until the
    // getter makes a default with volume 1.
    EXPECT_EQ(Fake::callsOf("vel_sound_channel_create").back().substr(0, 25), "vel_sound_channel_create(");
    EXPECT_NE(Fake::callsOf("vel_sound_channel_create").back().find(", 0, 1, null)"), std::string::npos);
    EXPECT_FALSE(channel->velTransform);
    EXPECT_EQ(channel->soundTransform()->volume, 1);
    EXPECT_TRUE(channel->velTransform);
}

TEST_F(SoundTest, ReadingsComeFromTheModuleAndAreZeroWhenItAnswersNothing)
{
    int id = 0;
    auto channel = playing(&id);
    // Answers are queued per primitive name. Position gets 1234.5 once; the right peak has nothing
    // queued and reads 0; a second position read finds its queue empty and also reads 0.
    Fake::pushResult("vel_sound_channel_get_position", 1234.5);
    Fake::pushResult("vel_sound_channel_get_left", 0.25);
    EXPECT_EQ(channel->position(), 1234.5);
    EXPECT_EQ(channel->leftPeak(), 0.25);
    EXPECT_EQ(channel->rightPeak(), 0);
    EXPECT_EQ(channel->position(), 0);
}

TEST_F(SoundTest, AChannelTheModuleCouldNotStartIsNeverPolled)
{
    // The module answers the create call with null. A channel with no handle never joins the list
    // of incomplete channels, so nothing is pending and a poll makes no module calls.
    Fake::pushResult("vel_sound_channel_create", kiln::Dynamic());
    auto channel = kiln::make<SoundChannel>(Fake::newHandle(), 0, 1, nullptr);
    auto silent = kiln::make<SoundChannel>(kiln::Dynamic(), 0, 1, nullptr);
    EXPECT_FALSE(SoundChannel::velCompletePending());
    Fake::reset();
    SoundChannel::velPollComplete();
    EXPECT_EQ(Fake::calls(), Log{});
    EXPECT_EQ(Fake::callsOf("vel_sound_channel_create").size(), 0u) << "no sound handle, no channel asked for";
}

TEST_F(SoundTest, CompletionIsReportedOnceAndTheChannelLeavesTheList)
{
    int a = 0, b = 0;
    auto first = playing(&a);
    auto second = playing(&b);
    listen(*first, "first");
    listen(*second, "second");
    EXPECT_TRUE(SoundChannel::velCompletePending());

    // Channels are asked in list order. On the first poll, first answers false and second answers
    // true. On the second poll, only first is asked and answers true. On the third poll the list
    // is empty, which makes three is_complete calls in all.
    completes({false, true});
    poll();
    completes({true});
    poll();
    poll();
    EXPECT_EQ(log, (Log{"poll", "second complete", "poll", "first complete", "poll"}));
    EXPECT_FALSE(SoundChannel::velCompletePending());
    // A completed channel drops its handle, so a later stop sends null to the module.
    EXPECT_TRUE(first->velHandle.isNull());
    EXPECT_EQ(Fake::callsOf("vel_sound_channel_is_complete").size(), 3u) << "a completed channel is not asked again";

    Fake::reset();
    first->stop();
    EXPECT_EQ(Fake::calls(), Log{"vel_sound_channel_stop(null)"});
}

TEST_F(SoundTest, AChannelItsCallerLetGoOfStillPlaysToTheEndAndReportsIt)
{
    {
        // The caller's reference ends with this block, but the list of incomplete channels still
        // holds the channel, so it is polled and its listener still fires.
        auto channel = playing();
        listen(*channel, "dropped");
    }
    completes({false, true});
    poll();
    poll();
    EXPECT_EQ(log, (Log{"poll", "poll", "dropped complete"}));
    EXPECT_FALSE(SoundChannel::velCompletePending());
}

TEST_F(SoundTest, StopDoesNotCompleteByItself)
{
    int id = 0;
    auto channel = playing(&id);
    listen(*channel, "channel");
    // stop only forwards to the module. The event still waits until is_complete answers true, and
    // then comes once.
    channel->stop();
    completes({false});
    poll();
    completes({true});
    poll();
    EXPECT_EQ(log, (Log{"poll", "poll", "channel complete"}));
    EXPECT_EQ(Fake::callsOf("vel_sound_channel_stop"), Log{"vel_sound_channel_stop(#" + std::to_string(id) + ")"});
}

TEST_F(SoundTest, AChannelStartedDuringAPollIsPolledInTheSamePoll)
{
    auto first = playing();
    kiln::Ref<SoundChannel> started;
    first->addEventListener(Event::SOUND_COMPLETE, kiln::Function::fromLambda([&](kiln::Args) {
        log.push_back("first complete");
        started = playing();
        listen(*started, "started");
    }));
    // first answers true, and its listener starts a new channel. The same poll reaches that
    // channel, which answers false, so there are two calls and the list holds only the new
    // channel.
    completes({true, false});
    poll();
    EXPECT_EQ(Fake::callsOf("vel_sound_channel_is_complete").size(), 2u);
    ASSERT_EQ(SoundChannel::velIncompleteList.size(), 1u);
    EXPECT_EQ(SoundChannel::velIncompleteList[0].get(), started.get());

    // One that completes at once, started during a poll, completes in that poll.
    Fake::reset();
    started->addEventListener(Event::SOUND_COMPLETE, kiln::Function::fromLambda([&](kiln::Args) {
        auto quick = playing();
        listen(*quick, "quick");
    }));
    // started answers true. quick, started by its listener, is polled in that same pass and
    // answers true.
    completes({true, true});
    poll();
    EXPECT_EQ(log, (Log{"poll", "first complete", "poll", "started complete", "quick complete"}));
    EXPECT_FALSE(SoundChannel::velCompletePending());
}

TEST_F(SoundTest, AListenerThatRaisesLeavesEveryCompletedChannelOutOfTheList)
{
    auto first = playing();
    auto second = playing();
    auto third = playing();
    // The raising listener is added before the logging one, so "first" is never logged. first
    // still leaves the list because the poll removed it before dispatching. The raise ends the
    // pass before second and third are asked.
    first->addEventListener(Event::SOUND_COMPLETE, kiln::Function::fromLambda([](kiln::Args) {
        kiln::raise(std::string("listener failed"));
    }));
    listen(*first, "first");
    listen(*second, "second");
    listen(*third, "third");
    completes({true});
    EXPECT_EQ(raisedBy([&] { poll(); }), "listener failed");
    EXPECT_EQ(SoundChannel::velIncompleteList.size(), 2u) << "the first left; the others were not polled yet";
    completes({true, true});
    poll();
    EXPECT_EQ(log, (Log{"poll", "poll", "second complete", "third complete"})) << "the first completed once";
    EXPECT_FALSE(SoundChannel::velCompletePending());
}

// A generated sound: requests go to the data provider with the module's position, what the
// listener wrote goes to the module, an empty answer is not passed on, and the count of
// generated channels falls back to 0 when the last one completes.
TEST_F(SoundTest, GeneratedSoundAsksItsProviderAndPassesOnWhatWasWritten)
{
    auto sound = kiln::make<Sound>();
    // How many floats the listener writes per request. It is set to 0 later to produce an empty
    // answer.
    int writes = 1;
    std::vector<double> positions;
    sound->addEventListener(SampleDataEvent::SAMPLE_DATA, kiln::Function::fromLambda([&](kiln::Args a) {
        auto* request = a[0].as<SampleDataEvent>();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->target().asObject(), sound.get());
        // Every request arrives with an empty data array.
        EXPECT_EQ(request->data->length, 0);
        positions.push_back(request->position);
        for (int i = 0; i < writes; ++i)
            request->data->writeFloat(0.5);
    }));
    int id = 0;
    Fake::pushResult("vel_sound_channel_create_dynamic", Fake::newHandle(&id));
    // The sound has a SAMPLE_DATA listener and nothing loaded, so play creates a generated channel
    // that gets only the transform. The count of generated channels rises to 1, and the sound
    // becomes the channel's data provider.
    auto channel = sound->play(0, 0, kiln::make<SoundTransform>(0.5, 0));
    const std::string h = "#" + std::to_string(id);
    EXPECT_EQ(Fake::callsOf("vel_sound_channel_create_dynamic"), Log{"vel_sound_channel_create_dynamic({volume: 0.5, pan: 0})"});
    EXPECT_EQ(SoundChannel::velDynamicSoundCount, 1);
    EXPECT_EQ(channel->velDataProvider.get(), sound.get());

    Fake::reset();
    // A poll asks needs_data. On true it reads get_data_position, which becomes the request's
    // position: 2048, then 4096.
    Fake::pushResult("vel_sound_channel_needs_data", true);
    Fake::pushResult("vel_sound_channel_get_data_position", 2048);
    SoundChannel::velPollComplete();
    writes = 0;
    Fake::pushResult("vel_sound_channel_needs_data", true);
    Fake::pushResult("vel_sound_channel_get_data_position", 4096);
    SoundChannel::velPollComplete();
    SoundChannel::velPollComplete(); // no request: nothing dispatched
    EXPECT_EQ(positions, (std::vector<double>{2048, 4096}));
    Log adds = Fake::callsOf("vel_sound_channel_add_data");
    ASSERT_EQ(adds.size(), 1u) << "an empty answer is not passed on";
    EXPECT_EQ(adds[0].substr(0, 27 + h.size()), "vel_sound_channel_add_data(" + h);
    Log names = Fake::names();
    // The position of add_data among all recorded call names picks the call whose second argument,
    // the written bytes, is read.
    auto at = std::find(names.begin(), names.end(), "vel_sound_channel_add_data") - names.begin();
    auto* written = Fake::arg(int(at), 1).as<velum::utils::ByteArray>();
    ASSERT_NE(written, nullptr);
    // One float takes 4 bytes.
    EXPECT_EQ(written->length, 4) << "the one float the listener wrote";

    completes({true});
    SoundChannel::velPollComplete();
    // The generated channel's completion brings the count back to 0.
    EXPECT_EQ(SoundChannel::velDynamicSoundCount, 0);
    EXPECT_FALSE(SoundChannel::velCompletePending());
}

TEST_F(SoundTest, LoadingAFileReportsCompleteOrTheModulesReason)
{
    // A null error gives the complete event. A message gives ioError carrying that message as its
    // text.
    struct Case {
        kiln::Dynamic error;
        std::string event;
    } cases[] = {
        {kiln::Dynamic(), "complete"},
        {kiln::Dynamic(std::string("cannot open sound file x.wav: No such file or directory")),
         "ioError cannot open sound file x.wav: No such file or directory"},
    };
    for (const Case& c : cases) {
        Fake::reset();
        auto sound = kiln::make<Sound>();
        Log events;
        for (const char* type : {Event::COMPLETE, velum::events::IOErrorEvent::IO_ERROR})
            sound->addEventListener(type, kiln::Function::fromLambda([&events](kiln::Args a) {
                auto* e = a[0].as<Event>();
                auto* io = dynamic_cast<velum::events::IOErrorEvent*>(e);
                events.push_back(e->type() + (io ? " " + io->text : std::string()));
            }));
        int id = 0;
        Fake::pushResult("vel_sound_load_file", Fake::newHandle(&id));
        // Queued for the load in order: the sound handle, the error answer, and the length.
        Fake::pushResult("vel_sound_get_error", c.error);
        Fake::pushResult("vel_sound_get_length", 1500.0);
        sound->load("x.wav");
        EXPECT_EQ(events, Log{c.event});
        EXPECT_EQ(Fake::callsOf("vel_sound_load_file"), Log{"vel_sound_load_file(\"x.wav\")"});
        EXPECT_EQ(sound->url, "x.wav");
        if (c.error.isNull()) {
            EXPECT_EQ(sound->length(), 1500.0);
            Fake::pushResult("vel_sound_channel_create", Fake::newHandle());
            // The start position and loop count, 250 and 2, are forwarded with a null transform,
            // and the channel joins the pending list.
            auto channel = sound->play(250, 2);
            EXPECT_EQ(Fake::callsOf("vel_sound_channel_create").back(),
                "vel_sound_channel_create(#" + std::to_string(id) + ", 250, 2, null)");
            EXPECT_TRUE(SoundChannel::velCompletePending());
        } else {
            EXPECT_EQ(sound->length(), 0);
            // Playing a sound whose load failed raises the module's reason with a "Sound: cannot
            // play: " prefix.
            EXPECT_EQ(raisedBy([&] { sound->play(); }),
                "Sound: cannot play: cannot open sound file x.wav: No such file or directory");
        }
        // A second load raises whether the first one succeeded or failed.
        EXPECT_NE(raisedBy([&] { sound->load("y.wav"); }), "") << "a sound loads once";
        // The fixture clears the list only around the whole test, so each loop pass clears the
        // channel it started.
        SoundChannel::velIncompleteList.clear();
    }
}

TEST_F(SoundTest, BytesThatAreNotASoundRaiseTheModulesReason)
{
    auto bytes = kiln::make<velum::utils::ByteArray>();
    bytes->writeUTFBytes("not a sound at all");
    auto sound = kiln::make<Sound>();
    Fake::pushResult("vel_sound_load_bytes", Fake::newHandle());
    Fake::pushResult("vel_sound_get_error", std::string("not a sound file libsndfile can read"));
    // Only 3 of the bytes written are handed over, and the module's reason is raised as it stands.
    EXPECT_EQ(raisedBy([&] { sound->loadCompressedDataFromByteArray(bytes, 3); }), "not a sound file libsndfile can read");
    // The first argument of the first recorded call: the bytes passed to vel_sound_load_bytes.
    auto* given = Fake::arg(0, 0).as<velum::utils::ByteArray>();
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->length, 3) << "only the given length is decoded";
}

TEST_F(SoundTest, ASoundWithNothingToPlayRaisesAndAGeneratedChannelTheModuleRefusedIsNeverPolled)
{
    auto sound = kiln::make<Sound>();
    // A sound with nothing loaded and no SAMPLE_DATA listener raises on play.
    EXPECT_NE(raisedBy([&] { sound->play(); }), "");
    sound->addEventListener(SampleDataEvent::SAMPLE_DATA, kiln::Function::fromLambda([](kiln::Args) { }));
    Fake::pushResult("vel_sound_channel_create_dynamic", kiln::Dynamic());
    // Even when the module refuses a generated channel, play still returns one. Its handle is
    // null, the count is not raised and nothing is pending.
    auto channel = sound->play();
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->velHandle.isNull());
    EXPECT_EQ(SoundChannel::velDynamicSoundCount, 0);
    EXPECT_FALSE(SoundChannel::velCompletePending());
}

// The stage wakes every millisecond while a generated sound plays, and every 20 ms while any
// channel has yet to complete.
TEST_F(SoundTest, PlayingSoundShortensTheStagesWakeUp)
{
    using velum::display::ManagedStage;
    // Timers left by other cases would shorten the wake. The loop depends on stop taking each
    // timer off sRunningTimers.
    while (!velum::utils::CallbackTimer::sRunningTimers.empty())
        velum::utils::CallbackTimer::sRunningTimers.front()->stop();
    Fake::setTime(0);
    auto stage = kiln::make<ManagedStage>(800, 600);
    // A frame rate of 0 keeps frame timing from setting the wake, so only sound affects it.
    stage->velSetFrameRate(0);
    auto wake = [&] {
        stage->velUpdateNextWake();
        std::string last = Fake::callsOf("vel_stage_set_next_wake").back();
        // The last argument of the last recorded set_next_wake call: the text between the final ",
        // " and the closing bracket.
        return last.substr(last.rfind(", ") + 2, last.size() - last.rfind(", ") - 3);
    };
    EXPECT_EQ(wake(), "315000");
    auto channel = playing();
    // One channel still to complete gives the 20 ms wake.
    EXPECT_EQ(wake(), "0.02");
    auto sound = kiln::make<Sound>();
    sound->addEventListener(SampleDataEvent::SAMPLE_DATA, kiln::Function::fromLambda([](kiln::Args) { }));
    Fake::pushResult("vel_sound_channel_create_dynamic", Fake::newHandle());
    auto generated = sound->play();
    EXPECT_EQ(wake(), "0.001");

    // The stage's poll is what completes them.
    completes({true, true});
    // A poll event record of type etPoll drives the same completion poll. Both channels answer
    // true, so the stage goes back to its idle wake.
    auto r = kiln::make<kiln::AnonObject>();
    r->setField("type", ManagedStage::etPoll);
    stage->pumpEvent(r);
    EXPECT_EQ(wake(), "315000");
}

} // namespace
