// Exports every primitive of the table under its decorated name ("vel_get_url__1"): the
// exported function returns the primitive's address. A primitive that no source file of the
// module defines falls back to a weak definition that answers null, so the module always
// offers the whole table.
#include "module/values/Module.h"

KILN_DEFINE_SET_LOADER()

#define VEL_PRIM_D(name, count, sfx)                                                              \
    extern "C" __attribute__((weak)) value name KILN_SIG_##sfx { return kiln_null(); }           \
    KILN_EXPORT void* name##__##sfx() { return reinterpret_cast<void*>(&name); }
#include "primitives_decorated.def"
#undef VEL_PRIM_D
