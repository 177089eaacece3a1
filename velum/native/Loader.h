// The framework's loader: finds the multimedia module "velum" once, by trying several base
// names, and from then on loads every primitive from the module that was found.
#pragma once

#include "velum/native/Primitive.h"

#include <chrono>
#include <string>

namespace velum {

class Loader {
public:
    static inline bool moduleInit = false;
    static inline std::string moduleName;

    // A primitive of the multimedia module, or null. The first search never raises; later
    // loads from a module that is still missing raise "Could not load module ...".
    static Primitive load(const std::string& name, int argCount);
    static Primitive tryLoad(const std::string& baseName, const std::string& name, int argCount);
    // Runs "kilnlib path <library>" and returns its first output line that does not begin with
    // "-"; the empty string when there is none or the command cannot be run. A command that
    // has not answered within KILNLIB_DEADLINE is given up on; it never outlives the call.
    static std::string findLibraryPath(const std::string& library);
    static std::string findLibraryPath(const std::string& library, std::chrono::milliseconds deadline);
    static constexpr std::chrono::milliseconds KILNLIB_DEADLINE {5000};
    static std::string sysName();
    // Prints the message when the environment variable "VELUM_LOAD_DEBUG" is set.
    static void loaderTrace(const std::string& message);

    // Class initialisation: clears the found-module state.
    static void velStaticInit();
};

} // namespace velum
