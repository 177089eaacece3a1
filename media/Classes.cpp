/*
 * Registers the media classes with the runtime's class registry under their qualified names.
 * SoundTransform and Sound get factories that make a new instance. SoundChannel gets no factory
 * but two static functions wrapping its completion polling, and SoundChannel and Sound also get
 * static initialisers.
 */
#include "media/Classes.h"

#include "media/Sound.h"
#include "media/SoundChannel.h"
#include "media/SoundTransform.h"
#include "runtime/ClassRegistry.h"

namespace velum::media {

void registerClasses()
{
    using kiln::Args;
    using kiln::Function;
    auto& registry = kiln::ClassRegistry::instance();

    registry.add({"velum.media.SoundTransform", {},
                  [] { return kiln::Ref<kiln::Object>(kiln::make<SoundTransform>()); }});
    registry.add({"velum.media.SoundChannel",
                  {{"velPollComplete", Function::fromLambda([](Args) { SoundChannel::velPollComplete(); })},
                   {"velCompletePending", Function::fromLambda([](Args) { return SoundChannel::velCompletePending(); })}},
                  nullptr});
    registry.addStaticInit("velum.media.SoundChannel", &SoundChannel::velStaticInit);
    registry.add({"velum.media.Sound", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<Sound>()); }});
    registry.addStaticInit("velum.media.Sound", &Sound::velStaticInit);
}

} // namespace velum::media
