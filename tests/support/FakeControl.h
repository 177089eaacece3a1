// Test-side access to the recording fake module: the calls it saw and the answers it gives.
// The fake must already be loaded (the framework loads it as the "velum" module at start-up;
// see TestFramework.h).
#pragma once

#include "kiln/Dynamic.h"

#include <string>
#include <vector>

namespace velum::test {

class Fake {
public:
    // Forgets the recorded calls and every scripted answer.
    static void reset();
    // Every recorded call as text: name(arg, arg, ...), handles as #n, strings quoted,
    // objects as {field: value, ...}.
    static std::vector<std::string> calls();
    // The recorded calls whose name starts with `prefix`.
    static std::vector<std::string> callsOf(const std::string& prefix);
    static std::vector<std::string> names();
    // Argument j of recorded call i, as the framework sees it.
    static kiln::Dynamic arg(int call, int j);
    // Every later call of the primitive answers `v`.
    static void setResult(const std::string& primitive, const kiln::Dynamic& v);
    // The next call of the primitive answers `v`.
    static void pushResult(const std::string& primitive, const kiln::Dynamic& v);
    // The scripted clock: vel_time_stamp answers `seconds`.
    static void setTime(double seconds) { setResult("vel_time_stamp", seconds); }
    static void setRecording(bool on);
    // A fresh native handle as the fake makes them; `id` receives its number.
    static kiln::Dynamic newHandle(int* id = nullptr);
};

} // namespace velum::test
