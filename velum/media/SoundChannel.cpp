/*
 * Wraps the module's playing channels and reports when each finishes. A channel with a handle
 * joins the static velIncompleteList. velPollComplete walks that list and calls velCheckComplete
 * on each channel. velCheckComplete first feeds a generated channel from its data provider, then
 * clears the handle and dispatches SOUND_COMPLETE once the module reports the channel done. A null
 * handle marks a channel that never started or has finished, and velDynamicSoundCount counts
 * generated channels still playing.
 */
#include "velum/media/SoundChannel.h"

#include "velum/errors/ArgumentError.h"
#include "velum/events/Event.h"
#include "velum/events/SampleDataEvent.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"
#include "velum/utils/ByteArray.h"

#include <algorithm>

namespace velum::media {

void SoundChannel::velStaticInit()
{
    // create takes the sound, start time, loops and transform, matching its count of 4.
    vel_sound_channel_create = Loader::load("vel_sound_channel_create", 4);
    vel_sound_channel_stop = Loader::load("vel_sound_channel_stop", 1);
    vel_sound_channel_get_position = Loader::load("vel_sound_channel_get_position", 1);
    vel_sound_channel_get_left = Loader::load("vel_sound_channel_get_left", 1);
    vel_sound_channel_get_right = Loader::load("vel_sound_channel_get_right", 1);
    vel_sound_channel_set_transform = Loader::load("vel_sound_channel_set_transform", 2);
    vel_sound_channel_is_complete = Loader::load("vel_sound_channel_is_complete", 1);
    vel_sound_channel_needs_data = Loader::load("vel_sound_channel_needs_data", 1);
    vel_sound_channel_get_data_position = Loader::load("vel_sound_channel_get_data_position", 1);
    vel_sound_channel_add_data = Loader::load("vel_sound_channel_add_data", 2);
    vel_sound_channel_get_underruns = Loader::load("vel_sound_channel_get_underruns", 1);
}

SoundChannel::SoundChannel(const kiln::Dynamic& soundHandle, double startTime, int loops,
    const kiln::Ref<SoundTransform>& transform)
{
    // The channel keeps its own copy, so later changes to the caller's transform do not reach it.
    if (transform)
        velTransform = transform->clone();
    // A null sound gives a channel with no handle, which never joins the poll list and so never
    // completes.
    if (soundHandle.isNull())
        return;
    kiln::Dynamic transformValue = velTransform ? kiln::Dynamic(velTransform) : kiln::Dynamic();
    velHandle = vel_sound_channel_create(soundHandle, startTime, loops, transformValue);
    if (!velHandle.isNull())
        velIncompleteList.push_back(kiln::Ref<SoundChannel>(this));
}

kiln::Ref<SoundChannel> SoundChannel::createDynamic(const kiln::Dynamic& channelHandle,
    const kiln::Ref<SoundTransform>& transform, const kiln::Ref<events::EventDispatcher>& dataProvider)
{
    // Built with a null sound so that the constructor neither creates a module channel nor lists
    // it; the handle is set after, and the channel is listed here once.
    auto channel = kiln::make<SoundChannel>(kiln::Dynamic(), 0, 0, transform);
    channel->velDataProvider = dataProvider;
    channel->velHandle = channelHandle;
    velIncompleteList.push_back(channel);
    // Decremented in velCheckComplete when a channel with a data provider completes.
    ++velDynamicSoundCount;
    return channel;
}

kiln::Ref<SoundTransform> SoundChannel::velSetTransform(const kiln::Ref<SoundTransform>& transform)
{
    if (!transform)
        kiln::raise(kiln::Dynamic(kiln::make<errors::ArgumentError>("soundTransform must not be null")));
    velTransform = transform->clone();
    // The stored copy is what goes to the module; the caller's object is returned unchanged.
    vel_sound_channel_set_transform.call(velHandle, kiln::Dynamic(velTransform));
    return transform;
}

kiln::Ref<SoundTransform> SoundChannel::velGetTransform()
{
    // A channel made without a transform creates a default one on first read.
    if (!velTransform)
        velTransform = kiln::make<SoundTransform>();
    return velTransform->clone();
}

double SoundChannel::velGetPosition() const { return vel_sound_channel_get_position.callDouble(velHandle); }

double SoundChannel::velGetRight() const { return vel_sound_channel_get_right.callDouble(velHandle); }

double SoundChannel::velGetLeft() const { return vel_sound_channel_get_left.callDouble(velHandle); }

int SoundChannel::underruns() const { return vel_sound_channel_get_underruns.callInt(velHandle); }

void SoundChannel::stop() { vel_sound_channel_stop.call(velHandle); }

bool SoundChannel::velCheckComplete()
{
    if (velHandle.isNull())
        return false;
    // Listeners may drop this channel's last outside reference, or start a new sound on it.
    kiln::Ref<SoundChannel> self(this);
    // Only generated channels are fed, and only when the module reports that it needs more data.
    if (velDataProvider && vel_sound_channel_needs_data.callBool(velHandle)) {
        auto request = kiln::make<events::SampleDataEvent>(events::SampleDataEvent::SAMPLE_DATA);
        request->position = vel_sound_channel_get_data_position.callDouble(velHandle);
        velDataProvider->dispatchEvent(request);
        // A request may have been answered after the channel completed (a listener that
        // stopped it and polled again); the samples then have nowhere to go.
        if (request->data && request->data->length > 0 && !velHandle.isNull())
            vel_sound_channel_add_data.call(velHandle, kiln::Dynamic(request->data));
    }
    // Checked again because a listener may have completed the channel during dispatch.
    if (velHandle.isNull() || !vel_sound_channel_is_complete.callBool(velHandle))
        return false;
    // Clearing the handle before dispatching means a listener that polls again sees this channel
    // as done, so it is not reported twice.
    velHandle = nullptr;
    if (velDataProvider)
        --velDynamicSoundCount;
    dispatchEvent(kiln::make<events::Event>(events::Event::SOUND_COMPLETE));
    return true;
}

void SoundChannel::velPollComplete()
{
    if (velIncompleteList.empty())
        return;
    // Channels that have not completed are collected here and replace the list at the end.
    std::vector<kiln::Ref<SoundChannel>> stillPlaying;
    try {
        // By index, reading the length at every step: listeners may start channels, which join
        // this walk and are polled in the same poll.
        for (size_t i = 0; i < velIncompleteList.size(); ++i) {
            kiln::Ref<SoundChannel> channel = velIncompleteList[i];
            if (!channel->velCheckComplete())
                stillPlaying.push_back(channel);
        }
    } catch (...) {
        // A listener raised: the channels not yet polled stay, those that completed leave, so
        // that none is reported twice and none stays in the list for ever.
        std::erase_if(velIncompleteList, [](const kiln::Ref<SoundChannel>& c) { return c->velHandle.isNull(); });
        throw;
    }
    // Channels added during the walk were polled too, so the rebuilt list keeps them if they are
    // still playing.
    velIncompleteList = std::move(stillPlaying);
}

} // namespace velum::media
