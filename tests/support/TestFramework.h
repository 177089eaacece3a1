// Starts the framework once per test process against the module the process finds as "velum"
// (the recording fake for unit tests), exactly as the program does at start-up: classes
// registered, the byte-array hook, every static initialiser.
#pragma once

namespace velum::test {

void startFrameworkOnce();

} // namespace velum::test
