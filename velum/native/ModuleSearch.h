// The general loader: finds native modules on disk by a fixed search, hands each new module the
// value interface, and looks primitives up by name and argument count.
#pragma once

#include "velum/native/Primitive.h"

#include <string>

namespace velum {

// The primitive name with its count suffix: "__0" to "__5", or "__MULT" for any other count.
[[nodiscard]] std::string decoratePrimitiveName(const std::string& name, int argCount);

// Loads a primitive; null when the module was found but the primitive was not. Raises
// "Could not load module M@P" when the module cannot be found.
[[nodiscard]] Primitive loadPrimitive(const std::string& module, const std::string& name, int argCount);

// The library directory of a kiln library (see the .kilnlib / .dev / .current files); the empty
// string when there is none.
[[nodiscard]] std::string findLibraryDir(const std::string& library);

// The contents of a small file: at most 2048 bytes, up to the first zero byte; "" when missing.
[[nodiscard]] std::string readSmallFile(const std::string& path);

// What went wrong in loading, for a user to act on: for every module name that was searched for
// and never found, each place looked at and why it failed there (no such file, not a shared
// object of this machine, a library or symbol it needs is missing); then every primitive found
// missing from a loaded module. Empty when nothing failed.
[[nodiscard]] std::string loadFailureReport();

// Forgets every loaded module, the module files already reported as unusable and the debug
// flag (tests start each case afresh).
void resetModuleSearchForTests();

} // namespace velum
