/*
 * Adds the media classes to the runtime registry. Each entry gives a class name, its static
 * functions and a factory. SoundChannel and Sound also get a static initialiser that loads their
 * native primitives.
 */
#include "velum/media/Classes.h"

#include "velum/media/Sound.h"
#include "velum/media/SoundChannel.h"
#include "velum/media/SoundTransform.h"
#include "kiln/ClassRegistry.h"

namespace velum::media {

void registerClasses()
{
    using kiln::Args;
    using kiln::Function;
    auto& registry = kiln::ClassRegistry::instance();

    registry.add({"velum.media.SoundTransform", {},
                  [] { return kiln::Ref<kiln::Object>(kiln::make<SoundTransform>()); }});
    // SoundChannel gets no factory (nullptr). It exposes only its two static poll functions; its
    // instances are made by Sound::play.
    registry.add({"velum.media.SoundChannel",
                  {{"velPollComplete", Function::fromLambda([](Args) { SoundChannel::velPollComplete(); })},
                   {"velCompletePending", Function::fromLambda([](Args) { return SoundChannel::velCompletePending(); })}},
                  nullptr});
    registry.addStaticInit("velum.media.SoundChannel", &SoundChannel::velStaticInit);
    registry.add({"velum.media.Sound", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<Sound>()); }});
    registry.addStaticInit("velum.media.Sound", &Sound::velStaticInit);
}

} // namespace velum::media
