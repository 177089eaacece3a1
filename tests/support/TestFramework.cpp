/*
 * Runs startFramework exactly once per process through a function-local static.
 */
#include "tests/support/TestFramework.h"

#include "velum/app/ApplicationMain.h"

namespace velum::test {

void startFrameworkOnce()
{
    static bool started = [] {
        startFramework();
        return true;
    }();
    (void)started;
}

} // namespace velum::test
