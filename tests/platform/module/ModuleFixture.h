// Platform tests run in the build folder, where the module search finds the real velum.dso as
// "./velum"; the framework is started once per process, as the program does.
#pragma once

#include "velum/app/ApplicationMain.h"
#include "velum/native/Loader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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

// A primitive of the real module by name and argument count, loaded once per process.
inline velum::Primitive prim(const std::string& name, int count)
{
    static std::map<std::string, velum::Primitive> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end())
        it = loaded.emplace(name, velum::Loader::load(name, count)).first;
    return it->second;
}
