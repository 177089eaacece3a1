// One playing sound inside the native module, which decodes, mixes and outputs it. The channel
// reads back position and peaks, takes volume and pan as copies, and turns the module's state
// into events: SOUND_COMPLETE when playback ends and, for generated sound, SAMPLE_DATA requests
// to its data provider. Every channel still playing sits in one list that the stage polls.
#pragma once

#include "velum/events/EventDispatcher.h"
#include "velum/media/SoundTransform.h"
#include "velum/native/Primitive.h"
#include "kiln/Values.h"

#include <vector>

namespace velum::media {

class SoundChannel : public events::EventDispatcher {
public:
    // Starts `soundHandle` (a sound of the module) at `startTime` ms, playing it `loops` times;
    // `transform` (copied) may be null. Without a sound handle, or when the module cannot play
    // it, the channel has no handle: it is never polled and never completes.
    SoundChannel(const kiln::Dynamic& soundHandle, double startTime, int loops, const kiln::Ref<SoundTransform>& transform);
    [[nodiscard]] std::string className() const override { return "velum.media.SoundChannel"; }

    // A channel over `channelHandle`, a generated-sound channel the module already made, whose
    // sample requests go to `dataProvider`.
    static kiln::Ref<SoundChannel> createDynamic(const kiln::Dynamic& channelHandle,
        const kiln::Ref<SoundTransform>& transform, const kiln::Ref<events::EventDispatcher>& dataProvider);

    // Stops playback; the channel still completes (and reports it) on a later poll.
    virtual void stop();
    // Polls this channel: answers one sample request of a generated sound, then reports
    // completion. True once it has completed.
    virtual bool velCheckComplete();

    // The properties: playback position (ms), peaks (0..1) and a copy of volume and pan.
    [[nodiscard]] double position() const { return velGetPosition(); }
    [[nodiscard]] double leftPeak() const { return velGetLeft(); }
    [[nodiscard]] double rightPeak() const { return velGetRight(); }
    [[nodiscard]] kiln::Ref<SoundTransform> soundTransform() { return velGetTransform(); }
    // For a generated sound, how many times the module ran out of samples and played silence
    // instead (the channel carries on); 0 for a loaded sound.
    [[nodiscard]] int underruns() const;
    kiln::Ref<SoundTransform> setSoundTransform(const kiln::Ref<SoundTransform>& t) { return velSetTransform(t); }

    // Polls every channel of the list in order; those that completed leave it.
    static void velPollComplete();
    [[nodiscard]] static bool velCompletePending() { return !velIncompleteList.empty(); }

    // The module's channel; null once the channel has completed.
    kiln::Dynamic velHandle;
    // This channel's own volume and pan; null until first needed.
    kiln::Ref<SoundTransform> velTransform;
    // Where a generated sound's sample requests go; null for a sound that was loaded.
    kiln::Ref<events::EventDispatcher> velDataProvider;

    // Channels with a handle that have not completed, in creation order. The list owns them, so
    // a channel its caller let go of still plays to the end and reports it.
    static inline std::vector<kiln::Ref<SoundChannel>> velIncompleteList;
    // Generated-sound channels that have not completed.
    static inline int velDynamicSoundCount = 0;

    static void velStaticInit();

protected:
    // What the public properties do, as overridable steps for subclasses.
    virtual kiln::Ref<SoundTransform> velSetTransform(const kiln::Ref<SoundTransform>& transform);
    [[nodiscard]] virtual kiln::Ref<SoundTransform> velGetTransform();
    [[nodiscard]] virtual double velGetPosition() const;
    [[nodiscard]] virtual double velGetRight() const;
    [[nodiscard]] virtual double velGetLeft() const;

    // The native primitives this class calls, loaded by its static initialisation.
    static inline velum::Primitive vel_sound_channel_create;
    static inline velum::Primitive vel_sound_channel_stop;
    static inline velum::Primitive vel_sound_channel_get_position;
    static inline velum::Primitive vel_sound_channel_get_left;
    static inline velum::Primitive vel_sound_channel_get_right;
    static inline velum::Primitive vel_sound_channel_set_transform;
    static inline velum::Primitive vel_sound_channel_is_complete;
    static inline velum::Primitive vel_sound_channel_needs_data;
    static inline velum::Primitive vel_sound_channel_get_data_position;
    static inline velum::Primitive vel_sound_channel_add_data;
    static inline velum::Primitive vel_sound_channel_get_underruns;
};

} // namespace velum::media
