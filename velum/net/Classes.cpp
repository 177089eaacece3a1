/*
 * Registers the net classes by name with the runtime class registry, each entry giving its static
 * methods and a factory for default instances.
 */
#include "velum/net/Classes.h"

#include "velum/net/URLLoader.h"
#include "velum/net/URLRequest.h"
#include "velum/net/URLVariables.h"
#include "kiln/ClassRegistry.h"

namespace velum::net {

void registerClasses()
{
    using kiln::Args;
    using kiln::Dynamic;
    using kiln::Function;
    auto& registry = kiln::ClassRegistry::instance();

    registry.add({"velum.net.URLLoader",
                  {{"initialize", Function::fromLambda([](Args a) {
                        // A call without arguments passes the empty string to the native set-up.
                        URLLoader::initialize(a.empty() ? std::string() : a[0].toString());
                    })},
                   {"hasActive", Function::fromLambda([](Args) { return URLLoader::hasActive(); })},
                   {"velLoadPending", Function::fromLambda([](Args) { return URLLoader::velLoadPending(); })},
                   {"velPollData", Function::fromLambda([](Args) { URLLoader::velPollData(); })}},
                  [] { return kiln::Ref<kiln::Object>(kiln::make<URLLoader>()); }});
    // Runs the static initialiser that loads the loader's native primitives, registered apart from
    // the class entry.
    registry.addStaticInit("velum.net.URLLoader", &URLLoader::velStaticInit);

    registry.add({"velum.net.URLRequest", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<URLRequest>()); }});
    registry.add({"velum.net.URLRequestHeader", {},
                  [] { return kiln::Ref<kiln::Object>(kiln::make<URLRequestHeader>()); }});
    // Classes holding only constants are added with no factory.
    registry.add({"velum.net.URLRequestMethod", {}, nullptr});
    registry.add({"velum.net.URLLoaderDataFormat", {}, nullptr});
    registry.add({"velum.net.URLVariables", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<URLVariables>()); }});
}

} // namespace velum::net
