/*
 * Registers the utils classes with the runtime's class registry, one entry per class: its name,
 * its static functions as lambdas over the runtime's argument list, and a factory or null.
 * ByteArray, CallbackTimer and WeakRef each get their static initialiser right after their entry.
 * Missing arguments fall back to defaults instead of failing.
 */
#include "velum/utils/Classes.h"

#include "kiln/ClassRegistry.h"
#include "velum/utils/ByteArray.h"
#include "velum/utils/CallbackTimer.h"
#include "velum/utils/Timer.h"
#include "velum/utils/WeakRef.h"

namespace velum::utils {

void registerClasses()
{
    using kiln::Args;
    using kiln::Dynamic;
    using kiln::Function;
    auto& registry = kiln::ClassRegistry::instance();

    registry.add({"velum.utils.Endian", {}, nullptr});
    registry.add({"velum.utils.CompressionAlgorithm", {}, nullptr});

    registry.add({"velum.utils.ByteArray",
                  {{"readFile", Function::fromLambda([](Args a) -> Dynamic {
                        return Dynamic(ByteArray::readFile(a.empty() ? std::string() : a[0].toString()));
                    })}},
                  [] { return kiln::Ref<kiln::Object>(kiln::make<ByteArray>()); }});
    registry.addStaticInit("velum.utils.ByteArray", &ByteArray::velStaticInit);

    registry.add({"velum.utils.CallbackTimer",
                  {{"stamp", Function::fromLambda([](Args) { return CallbackTimer::stamp(); })},
                   {"GetMS", Function::fromLambda([](Args) { return CallbackTimer::GetMS(); })},
                   {"delay", Function::fromLambda([](Args a) -> Dynamic {
                        Function f = a.size() > 0 ? Function(a[0].asRef<kiln::Closure>()) : Function();
                        // A missing delay is 0 ms, which makes the timer due at the first poll
                        // after creation.
                        return Dynamic(CallbackTimer::delay(f, a.size() > 1 ? a[1].toInt() : 0));
                    })},
                   {"measure", Function::fromLambda([](Args a) {
                        CallbackTimer::measure(a.empty() ? Function() : Function(a[0].asRef<kiln::Closure>()));
                    })},
                   {"velCheckTimers", Function::fromLambda([](Args) { CallbackTimer::velCheckTimers(); })},
                   {"velNextWake", Function::fromLambda([](Args a) {
                        // With no limit the answer is always 0 seconds: a limit of 0 is never
                        // lowered by a timer that is not overdue.
                        return CallbackTimer::velNextWake(a.empty() ? 0.0 : a[0].toDouble());
                    })}},
                  nullptr});
    registry.addStaticInit("velum.utils.CallbackTimer", &CallbackTimer::velStaticInit);

    // A null factory registers no way to construct the class here.
    registry.add({"velum.utils.Timer", {}, nullptr});

    registry.add({"velum.utils.WeakRef", {}, nullptr});
    registry.addStaticInit("velum.utils.WeakRef", &WeakRef::velStaticInit);
}

} // namespace velum::utils
