// The runtime's standard native module "std": the environment, the system name and the byte
// images of floats and doubles.
#include "kiln/module_support.h"

#include <cstdlib>
#include <cstring>

using namespace kiln::module;

KILN_DEFINE_SET_LOADER()

namespace {

// The bytes of a 4- or 8-byte value in the requested order (the host is little-endian).
value bytesOf(const void* p, size_t n, bool bigEndian)
{
    char out[8];
    std::memcpy(out, p, n);
    if (bigEndian)
        for (size_t i = 0; i < n / 2; ++i)
            std::swap(out[i], out[n - 1 - i]);
    return api.alloc_string_len(out, int(n));
}

bool readBytes(value s, void* out, size_t n, bool bigEndian)
{
    if (!isString(s) || size_t(api.val_strlen(s)) < n)
        return false;
    char tmp[8];
    std::memcpy(tmp, api.val_string(s), n);
    if (bigEndian)
        for (size_t i = 0; i < n / 2; ++i)
            std::swap(tmp[i], tmp[n - 1 - i]);
    std::memcpy(out, tmp, n);
    return true;
}

value get_env(value name)
{
    const char* n = text(name);
    const char* v = n ? std::getenv(n) : nullptr;
    return v ? string(v) : kiln_null();
}

value sys_string() { return string("Linux"); }

value float_bytes(value v, value bigEndian)
{
    float f = float(toDouble(v));
    return bytesOf(&f, 4, toBool(bigEndian));
}

value double_bytes(value v, value bigEndian)
{
    double d = toDouble(v);
    return bytesOf(&d, 8, toBool(bigEndian));
}

value float_of_bytes(value s, value bigEndian)
{
    float f = 0;
    return readBytes(s, &f, 4, toBool(bigEndian)) ? kiln_float(f) : kiln_null();
}

value double_of_bytes(value s, value bigEndian)
{
    double d = 0;
    return readBytes(s, &d, 8, toBool(bigEndian)) ? kiln_float(d) : kiln_null();
}

} // namespace

#define STD_PRIM(name, n) KILN_EXPORT void* name##__##n() { return reinterpret_cast<void*>(&name); }
#include "velum/native/std_primitives.def"
