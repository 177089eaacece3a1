/*
 * Registers the events and error classes with the class registry, in a fixed order. Each entry is
 * a name, an empty second field, and either a factory or none. Only EventDispatcher and the four
 * error classes get a factory, and Listener is the only class given a static initialiser.
 */
#include "velum/events/Classes.h"

#include "velum/errors/ArgumentError.h"
#include "velum/errors/EOFError.h"
#include "velum/errors/Error.h"
#include "velum/errors/RangeError.h"
#include "velum/events/EventDispatcher.h"
#include "velum/events/Listener.h"
#include "kiln/ClassRegistry.h"

namespace velum::events {

namespace {

template<class T>
kiln::ClassInfo creatable(const char* name)
{
    // The factory default-constructs T, so T needs a default constructor; each error class has one
    // through defaulted arguments.
    return {name, {}, [] { return kiln::Ref<kiln::Object>(kiln::make<T>()); }};
}

// No factory, so the registry cannot create these classes by name.
kiln::ClassInfo plain(const char* name) { return {name, {}, nullptr}; }

} // namespace

void registerClasses()
{
    auto& registry = kiln::ClassRegistry::instance();

    registry.add(plain("velum.events.Event"));
    registry.add(plain("velum.events.EventPhase"));
    registry.add(plain("velum.events.Listener"));
    // Attached right after Listener's own entry, so the name is already registered.
    registry.addStaticInit("velum.events.Listener", &Listener::velStaticInit);
    registry.add(plain("velum.events.IEventDispatcher"));
    registry.add(creatable<EventDispatcher>("velum.events.EventDispatcher"));

    registry.add(plain("velum.events.MouseEvent"));
    registry.add(plain("velum.events.TouchEvent"));
    registry.add(plain("velum.events.KeyboardEvent"));
    registry.add(plain("velum.events.FocusEvent"));
    registry.add(plain("velum.events.JoystickEvent"));
    registry.add(plain("velum.events.ProgressEvent"));
    registry.add(plain("velum.events.HTTPStatusEvent"));
    registry.add(plain("velum.events.TextEvent"));
    registry.add(plain("velum.events.ErrorEvent"));
    registry.add(plain("velum.events.IOErrorEvent"));
    registry.add(plain("velum.events.SampleDataEvent"));
    registry.add(plain("velum.events.TimerEvent"));

    // The error classes are registered under their velum.errors names even though this is the
    // events registration.
    registry.add(creatable<errors::Error>("velum.errors.Error"));
    registry.add(creatable<errors::ArgumentError>("velum.errors.ArgumentError"));
    registry.add(creatable<errors::RangeError>("velum.errors.RangeError"));
    registry.add(creatable<errors::EOFError>("velum.errors.EOFError"));
}

} // namespace velum::events
