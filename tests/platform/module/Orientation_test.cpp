// Fixing the orientation goes to SDL's orientation hint, by the names SDL uses; anything that is
// not one of the four orientations lifts the request.
#include "tests/platform/module/ModuleFixture.h"

#include <SDL.h>

#include <string>

namespace {

using kiln::Dynamic;

class Orientation : public RealModule { };

TEST_F(Orientation, FixingAnOrientationSetsSdlsHintAndAnythingElseLiftsIt)
{
    velum::Primitive fix = prim("vel_stage_set_fixed_orientation", 1);
    const struct {
        Dynamic orientation;
        const char* hint;
    } cases[] = {
        {1, "Portrait"}, {2, "PortraitUpsideDown"}, {3, "LandscapeRight"}, {4, "LandscapeLeft"},
        {5, nullptr}, {0, nullptr}, {-3, nullptr}, {Dynamic(), nullptr}, {Dynamic(3.0), "LandscapeRight"},
    };
    for (const auto& c : cases) {
        fix(c.orientation);
        const char* hint = SDL_GetHint(SDL_HINT_ORIENTATIONS);
        if (c.hint)
            EXPECT_STREQ(hint, c.hint) << c.orientation.toString();
        else
            EXPECT_EQ(hint, nullptr) << c.orientation.toString() << " left " << hint;
    }
}

} // namespace
