// Test access to the painter's private state: tests fix the random parameters and read the
// counters.
#pragma once

#include "ondrevel/Ondrevel.h"
#include "velum/display/BitmapData.h"
#include "velum/utils/Timer.h"

namespace kestrum::lyapunov {

// Static helpers that read or assign the painter's underscore fields directly, with no checks.
// Values set here take effect as given, and the painter's own code may overwrite them later.
struct OndrevelTestAccess {
    struct Params {
        double p1, p2, dx, dy, zoom;
    };
    // Replaces all five picture parameters at once; a field left out of Params keeps no old value,
    // since each one is assigned.
    static void setParams(Ondrevel& o, const Params& p)
    {
        o._p1 = p.p1;
        o._p2 = p.p2;
        o._dx = p.dx;
        o._dy = p.dy;
        o._zoom = p.zoom;
    }
    static void setIterations(Ondrevel& o, int preIter, int iter)
    {
        o._pre_iter = preIter;
        o._iter = iter;
    }
    static int passes(const Ondrevel& o) { return o._passes; }
    static int row(const Ondrevel& o) { return o._y; }
    static int iter(const Ondrevel& o) { return o._iter; }
    static int preIter(const Ondrevel& o) { return o._pre_iter; }
    static double zoom(const Ondrevel& o) { return o._zoom; }
    // Returns the painter's bitmap data and timer by Ref, so a test shares them with the painter.
    static kiln::Ref<velum::display::BitmapData> bitmapData(const Ondrevel& o) { return o._bmd; }
    static kiln::Ref<velum::utils::Timer> timer(const Ondrevel& o) { return o._timer; }
};

} // namespace kestrum::lyapunov
