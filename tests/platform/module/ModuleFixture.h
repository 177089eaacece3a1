// Platform tests run in the build folder, where the module search finds the real velum.dso as
// "./velum"; the framework is started once per process, as the program does.
#pragma once

#include "app/ApplicationMain.h"

#include <gtest/gtest.h>

class RealModule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            velum::startFramework();
            return true;
        }();
        (void)started;
    }
};
