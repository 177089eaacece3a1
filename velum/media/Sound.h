// A sound to play: decoded by the native module from a file or from bytes (WAV, AIFF, FLAC,
// Ogg/Vorbis, Opus and what else the installed libsndfile reads), or generated while it plays
// by SAMPLE_DATA listeners. The decoded samples stay in the module; each play() makes a
// SoundChannel over them, and any number of channels can play one sound at once.
#pragma once

#include "velum/events/EventDispatcher.h"
#include "velum/media/SoundChannel.h"
#include "velum/media/SoundTransform.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"
#include "velum/utils/ByteArray.h"

#include <string>

namespace velum::media {

class Sound : public events::EventDispatcher {
public:
    Sound() = default;
    [[nodiscard]] std::string className() const override { return "velum.media.Sound"; }

    // Decodes the file at `path`, then dispatches COMPLETE, or IO_ERROR whose text is the
    // module's reason ("cannot open sound file ..."), before returning: listeners must be added
    // first. A sound loads once; another load raises.
    virtual void load(const std::string& path);
    // Decodes a sound file held in the first `length` bytes of `bytes` from position 0 (all of
    // them for a negative length); raises an Error with the module's reason when they are not a
    // sound it can play. No event is sent.
    virtual void loadCompressedDataFromByteArray(const kiln::Ref<utils::ByteArray>& bytes, int length = -1);
    // Plays the sound from `startTime` ms, `loops` times (0 and 1 play it once), with a copy of
    // `transform` (full volume, centred when null). A sound without a source but with SAMPLE_DATA
    // listeners plays what they write: little-endian 32-bit float stereo frames at 44 100 Hz,
    // asked for a block (2 048 frames) at a time, until the channel is stopped. Raises when the
    // sound failed to load or has neither a source nor a listener.
    virtual kiln::Ref<SoundChannel> play(double startTime = 0, int loops = 0,
        const kiln::Ref<SoundTransform>& transform = nullptr);

    // The decoded sound's length in milliseconds; 0 before a load and after a failed one.
    [[nodiscard]] double length() const;
    // The path given to load, empty for bytes and generated sound.
    std::string url;
    // The module's sound; null before a load.
    kiln::Dynamic velHandle;

    static void velStaticInit();

private:
    // The module's sound for what was decoded, or the reason it could not be; nothing when
    // `handle` is null.
    void take(const kiln::Dynamic& handle, const std::string& what);
    void mustNotBeLoaded() const;

    std::string m_error; // why the load failed; empty when it did not

protected:
    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_sound_load_file;
    static inline velum::Primitive vel_sound_load_bytes;
    static inline velum::Primitive vel_sound_get_error;
    static inline velum::Primitive vel_sound_get_length;
    static inline velum::Primitive vel_sound_channel_create_dynamic;
};

} // namespace velum::media
