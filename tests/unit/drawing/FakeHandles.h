// Handles as the recording fake prints them, for the drawing tests.
#pragma once

#include "velum/native/Loader.h"
#include "kiln/Dynamic.h"
#include "kiln/Values.h"

#include <string>
#include <vector>

namespace velum::test {

// "#n" for a fake handle. Asking the fake for the id is itself a recorded call, so take the
// text before resetting the fake.
inline std::string handleText(const kiln::Dynamic& handle)
{
    static velum::Primitive getId = velum::Loader::load("vel_display_object_get_id", 1);
    return "#" + std::to_string(getId.callInt(handle));
}

// An array value of `items`, as the drawing calls take colours, alphas and ratios.
inline kiln::Ref<kiln::Array> array(std::vector<kiln::Dynamic> items) { return kiln::make<kiln::Array>(std::move(items)); }

} // namespace velum::test
