// Sound primitives: sounds decoded into memory (module/audio/Sound.h) and channels playing
// them, or generated samples, through the process's one output (module/audio/Output.h).
//
// Units: times and positions are milliseconds (doubles); peaks are 0..1; volume is clamped to
// [0, 16] and pan to [-1, 1], NaN meaning the default (1 and 0). Generated samples are
// little-endian 32-bit float stereo frames at 44100 Hz; their positions count sample frames.
//
// Every call first brings the output up to date (Output::pump): without an audio device that is
// what moves the channels on. A channel handle owns its channel: when the framework drops the
// last handle to a channel, the channel stops (the framework keeps the handle of every channel
// until it reports completion). A sound handle only shares the decoded samples, which the
// channels playing them keep alive.
#include "module/audio/Output.h"
#include "module/audio/Sound.h"
#include "module/values/Module.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace velum::platform {

namespace {

    constexpr const char* kSoundKind = "velum.sound";
    constexpr const char* kChannelKind = "velum.soundchannel";

    // What a channel handle holds: the voice, stopped when the handle dies.
    struct Channel {
        Channel(std::shared_ptr<audio::Voice> v, audio::StreamVoice* s)
            : voice(std::move(v))
            , stream(s)
        {
        }
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;
        ~Channel() { voice->stop(); }

        const std::shared_ptr<audio::Voice> voice;
        audio::StreamVoice* const stream; // the same voice, for a generated channel
    };

    const audio::Sound* soundOf(value v)
    {
        auto* slot = handleSlot<const audio::Sound>(v, kSoundKind);
        return slot ? slot->get() : nullptr;
    }

    // The channel of a handle, with the output brought up to date first.
    Channel* channelOf(value v, bool now = false)
    {
        Channel* c = fromHandle<Channel>(v, kChannelKind);
        if (c)
            audio::Output::instance().pump(now);
        return c;
    }

    double numberOr(value v, double fallback)
    {
        if (!kiln_is_number(v))
            return fallback;
        double d = kiln::module::toDouble(v);
        return std::isnan(d) ? fallback : d;
    }

    // Volume and pan of a transform object; null or anything else gives volume 1, pan 0.
    audio::Gains gainsOf(value transform)
    {
        if (!kiln_is_object(transform) || api.val_type(transform) != valtObject)
            return audio::gainsFor(1.0, 0.0);
        return audio::gainsFor(numberOr(kiln::module::getField(transform, "volume"), 1.0),
            numberOr(kiln::module::getField(transform, "pan"), 0.0));
    }

    value startChannel(std::shared_ptr<audio::Voice> voice, audio::StreamVoice* stream)
    {
        if (!audio::Output::instance().start(voice))
            return kiln_null();
        return makeHandle(std::make_shared<Channel>(std::move(voice), stream), kChannelKind);
    }

} // namespace

} // namespace velum::platform

using namespace velum::platform;
namespace audio = velum::platform::audio;

// (path) -> a sound handle, also when the file cannot be decoded (its error says why); null when
// the path is not a string.
extern "C" value vel_sound_load_file(value path)
{
    const char* p = kiln::module::text(path);
    if (!p)
        return kiln_null();
    return makeHandle(audio::Sound::fromFile(std::string(p, size_t(api.val_strlen(path)))), kSoundKind);
}

// (byteArray) -> a sound handle decoded from the bytes; null when not given a byte array.
extern "C" value vel_sound_load_bytes(value bytes)
{
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!byteArrayData(bytes, &data, &length))
        return kiln_null();
    return makeHandle(audio::Sound::fromBytes(data, length), kSoundKind);
}

// (sound) -> null when it decoded, else why not.
extern "C" value vel_sound_get_error(value sound)
{
    const audio::Sound* s = soundOf(sound);
    return s && !s->ok() ? kiln::module::string(s->error()) : kiln_null();
}

// (sound) -> its length in milliseconds; 0 for a failed sound.
extern "C" value vel_sound_get_length(value sound)
{
    const audio::Sound* s = soundOf(sound);
    return kiln_float(s ? s->lengthMs() : 0.0);
}

// (sound, startTimeMs, loops, transformOrNull) -> a channel handle playing the sound from the
// start time (NaN or negative: 0; at or beyond the end: the channel completes at once), `loops`
// times in all (0 and 1 play once), each play from the start time; null for a failed sound.
extern "C" value vel_sound_channel_create(value sound, value startTime, value loops, value transform)
{
    auto* slot = handleSlot<const audio::Sound>(sound, kSoundKind);
    if (!slot || !(*slot)->ok())
        return kiln_null();
    auto voice = std::make_shared<audio::FileVoice>(
        *slot, numberOr(startTime, 0.0), kiln::module::toInt(loops), gainsOf(transform));
    return startChannel(std::move(voice), nullptr);
}

// (transformOrNull) -> a channel playing generated samples handed in by add_data.
extern "C" value vel_sound_channel_create_dynamic(value transform)
{
    auto voice = std::make_shared<audio::StreamVoice>(gainsOf(transform));
    audio::StreamVoice* stream = voice.get();
    return startChannel(std::move(voice), stream);
}

// (channel) -> ends playback. The channel reports completion once the mixer has let it go: at
// once without a device, within one device buffer with one.
extern "C" value vel_sound_channel_stop(value channel)
{
    if (Channel* c = fromHandle<Channel>(channel, kChannelKind)) {
        c->voice->stop();
        audio::Output::instance().pump(true);
    }
    return kiln_null();
}

// (channel) -> the playhead in milliseconds from the sound's beginning, within the current play
// of a looping channel; for a generated channel, the milliseconds played.
extern "C" value vel_sound_channel_get_position(value channel)
{
    Channel* c = channelOf(channel);
    return kiln_float(c ? c->voice->positionMs() : 0.0);
}

// (channel) -> the largest left (right) sample of the last mix, after volume and pan, 0..1.
extern "C" value vel_sound_channel_get_left(value channel)
{
    Channel* c = channelOf(channel);
    return kiln_float(c ? c->voice->leftPeak() : 0.0);
}

extern "C" value vel_sound_channel_get_right(value channel)
{
    Channel* c = channelOf(channel);
    return kiln_float(c ? c->voice->rightPeak() : 0.0);
}

// (channel, transform) -> applies the transform's volume and pan from the next mix on.
extern "C" value vel_sound_channel_set_transform(value channel, value transform)
{
    if (Channel* c = channelOf(channel))
        c->voice->setGains(gainsOf(transform));
    return kiln_null();
}

extern "C" value vel_sound_channel_is_complete(value channel)
{
    Channel* c = channelOf(channel);
    return kiln_bool(c && c->voice->finished());
}

// (channel) -> true while a generated channel has less than one block (2048 frames) queued.
extern "C" value vel_sound_channel_needs_data(value channel)
{
    Channel* c = channelOf(channel);
    return kiln_bool(c && c->stream && c->stream->needsData());
}

// (channel) -> the frames queued so far: the sample position of the next block asked for.
extern "C" value vel_sound_channel_get_data_position(value channel)
{
    Channel* c = channelOf(channel);
    return kiln_float(c && c->stream ? double(c->stream->dataPosition()) : 0.0);
}

// (channel, byteArray) -> queues the whole 8-byte frames of the bytes; a trailing partial frame is
// dropped. Nothing for a file channel or a stopped one.
extern "C" value vel_sound_channel_add_data(value channel, value bytes)
{
    Channel* c = channelOf(channel);
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!c || !c->stream || c->voice->finished() || !byteArrayData(bytes, &data, &length))
        return kiln_null();
    const size_t frames = length / 8;
    if (frames == 0)
        return kiln_null();
    static_assert(std::endian::native == std::endian::little, "generated samples are read as little-endian floats");
    c->stream->addData(data, frames);
    return kiln_null();
}

// (channel) -> underruns of a generated channel so far; 0 for a file channel.
extern "C" value vel_sound_channel_get_underruns(value channel)
{
    Channel* c = channelOf(channel);
    return kiln_int(c && c->stream ? c->stream->underruns() : 0);
}
