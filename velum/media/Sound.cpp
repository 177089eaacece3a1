/*
 * Loads a sound through the native module once, from a file or from bytes, and keeps either the
 * module's handle or the reason the load failed. take sorts each load result into velHandle or
 * m_error, and mustNotBeLoaded guards both loaders by checking those two fields. play then picks a
 * path: a channel over the decoded handle, a generated channel fed by SAMPLE_DATA listeners, or a
 * channel with no handle when the module cannot make one.
 */
#include "velum/media/Sound.h"

#include "velum/errors/Error.h"
#include "velum/events/Event.h"
#include "velum/events/IOErrorEvent.h"
#include "velum/events/SampleDataEvent.h"
#include "velum/native/Loader.h"
#include "kiln/Exception.h"

#include <algorithm>

namespace velum::media {

namespace {

[[noreturn]] void error(const std::string& message) { kiln::raise(kiln::Dynamic(kiln::make<errors::Error>(message))); }

} // namespace

void Sound::velStaticInit()
{
    // Each primitive is loaded by name with its argument count; this must run before any Sound
    // method calls them.
    vel_sound_load_file = Loader::load("vel_sound_load_file", 1);
    vel_sound_load_bytes = Loader::load("vel_sound_load_bytes", 1);
    vel_sound_get_error = Loader::load("vel_sound_get_error", 1);
    vel_sound_get_length = Loader::load("vel_sound_get_length", 1);
    vel_sound_channel_create_dynamic = Loader::load("vel_sound_channel_create_dynamic", 1);
}

void Sound::mustNotBeLoaded() const
{
    // Either field being set means a load was already tried, whether it succeeded or failed.
    if (!velHandle.isNull() || !m_error.empty())
        error("Sound: a sound loads once; make a new Sound for another");
}

void Sound::take(const kiln::Dynamic& handle, const std::string& what)
{
    // A null handle means the module returned nothing, so the error text is built here instead of
    // asked of the module.
    if (handle.isNull()) {
        m_error = "cannot read " + what;
        return;
    }
    kiln::Dynamic reason = vel_sound_get_error(handle);
    if (reason.isNull())
        velHandle = handle;
    else
        m_error = reason.toString();
}

void Sound::load(const std::string& path)
{
    mustNotBeLoaded();
    url = path;
    take(vel_sound_load_file(path), "sound file " + path);
    if (m_error.empty())
        dispatchEvent(kiln::make<events::Event>(events::Event::COMPLETE));
    else
        dispatchEvent(kiln::make<events::IOErrorEvent>(events::IOErrorEvent::IO_ERROR, false, false, m_error));
}

void Sound::loadCompressedDataFromByteArray(const kiln::Ref<utils::ByteArray>& bytes, int length)
{
    mustNotBeLoaded();
    if (!bytes)
        error("Sound: no bytes to decode");
    // The module decodes a whole byte array: a shorter length is decoded from a copy of it.
    kiln::Ref<utils::ByteArray> source = bytes;
    // 100 bytes with length 40 decode a 40-byte copy; a length of −1 or 200 decodes all 100.
    if (length >= 0 && length < bytes->length)
        source = bytes->sub(0, length);
    take(vel_sound_load_bytes(kiln::Dynamic(source)), "the sound data");
    if (!m_error.empty())
        error(m_error);
}

kiln::Ref<SoundChannel> Sound::play(double startTime, int loops, const kiln::Ref<SoundTransform>& transform)
{
    if (!m_error.empty())
        error("Sound: cannot play: " + m_error);
    if (!velHandle.isNull())
        return kiln::make<SoundChannel>(velHandle, startTime, loops, transform);
    if (!hasEventListener(events::SampleDataEvent::SAMPLE_DATA))
        error("Sound: nothing to play: load a sound or listen for sampleData first");
    // The module gets its own copy of the transform, made here, not the caller's object.
    kiln::Ref<SoundTransform> copy = transform ? transform->clone() : nullptr;
    kiln::Dynamic channel = vel_sound_channel_create_dynamic(copy ? kiln::Dynamic(copy) : kiln::Dynamic());
    // A generated channel the module could not make is never polled: it would keep the stage
    // waking every millisecond for a sound that never plays.
    if (channel.isNull())
        return kiln::make<SoundChannel>(kiln::Dynamic(), startTime, loops, transform);
    // The sound itself is the data provider, so its own SAMPLE_DATA listeners answer the channel's
    // requests.
    return SoundChannel::createDynamic(channel, transform, kiln::Ref<events::EventDispatcher>(this));
}

// The length is asked of the module on every call rather than stored.
double Sound::length() const { return velHandle.isNull() ? 0 : vel_sound_get_length.callDouble(velHandle); }

} // namespace velum::media
