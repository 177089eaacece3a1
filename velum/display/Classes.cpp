/*
 * Enters the display classes into the runtime's class registry and attaches static initialisers,
 * which load native primitives, to the three base classes. Only Sprite and MovieClip get a
 * factory; the other entries have none.
 */
#include "velum/display/Classes.h"

#include "velum/display/DisplayObject.h"
#include "velum/display/DisplayObjectContainer.h"
#include "velum/display/InteractiveObject.h"
#include "velum/display/MovieClip.h"
#include "velum/display/Sprite.h"
#include "kiln/ClassRegistry.h"

namespace velum::display {

void registerClasses()
{
    auto& registry = kiln::ClassRegistry::instance();

    // Base classes first: every display object needs the DisplayObject primitives.
    registry.add({"velum.display.DisplayObject", {}, nullptr});
    registry.addStaticInit("velum.display.DisplayObject", &DisplayObject::velStaticInit);
    registry.add({"velum.display.InteractiveObject", {}, nullptr});
    registry.addStaticInit("velum.display.InteractiveObject", &InteractiveObject::velStaticInit);
    registry.add({"velum.display.DisplayObjectContainer", {}, nullptr});
    registry.addStaticInit("velum.display.DisplayObjectContainer", &DisplayObjectContainer::velStaticInit);

    // Each factory wraps a fresh instance as a plain object reference, so the registry can build
    // the class by name.
    registry.add({"velum.display.Sprite", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<Sprite>()); }});
    registry.add({"velum.display.MovieClip", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<MovieClip>()); }});
    registry.add({"velum.display.BlendMode", {}, nullptr});
    registry.add({"velum.display.PixelSnapping", {}, nullptr});
}

} // namespace velum::display
