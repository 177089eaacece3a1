/* The value interface between the program and its native modules (C ABI).
 *
 * A `value` is an opaque 64-bit word. null, booleans, 32-bit ints and doubles are immediates
 * (NaN-boxed: a double is stored as its own bits, every NaN folded to one quiet NaN, and the
 * other kinds live in the negative quiet-NaN space), so numeric calls allocate nothing. Objects
 * (strings, arrays, functions, anonymous objects, abstract handles, framework objects) travel
 * as pointers.
 *
 * Ownership:
 * - Arguments are borrowed for the duration of the call.
 * - What alloc_* returns stays valid until the primitive that is running returns, or until the
 *   module calls gc_safe_point() (a main loop calls it between events). A value returned from a
 *   primitive is taken over by the caller.
 * - A module that keeps a value past the call takes a root (create_root) and later frees it
 *   (destroy_root).
 * - val_gc(v, f) registers f to be called with v when the object dies (handle finalisers,
 *   weak references).
 *
 * A module receives the functions through kiln_set_loader(resolver): resolver("val_int")
 * returns the address of that function, null for names it does not serve.
 */
#ifndef KILN_MODULE_API_H
#define KILN_MODULE_API_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t value;
typedef struct kiln_kind_* vkind;
typedef struct kiln_root_* vroot;
typedef struct kiln_buffer_* buffer;
typedef int field;

enum {
    valtNull = 0,
    valtFloat = 1,
    valtBool = 2,
    valtString = 3,
    valtObject = 4,
    valtArray = 5,
    valtFunction = 6,
    valtAbstract = 7,
    valtInt = 0xFF
};

/* Immediate encoding. */
#define KILN_TAG_SHIFT 48
#define KILN_TAG_NULL 0xFFF9ull
#define KILN_TAG_BOOL 0xFFFAull
#define KILN_TAG_INT 0xFFFBull
#define KILN_TAG_OBJECT 0xFFFCull
#define KILN_CANONICAL_NAN 0x7FF8000000000000ull

static inline value kiln_null(void) { return KILN_TAG_NULL << KILN_TAG_SHIFT; }
static inline value kiln_bool(int b) { return (KILN_TAG_BOOL << KILN_TAG_SHIFT) | (b ? 1u : 0u); }
static inline value kiln_int(int i) { return (KILN_TAG_INT << KILN_TAG_SHIFT) | (uint32_t)i; }
static inline value kiln_float(double d)
{
    value v;
    if (d != d)
        return KILN_CANONICAL_NAN;
    memcpy(&v, &d, sizeof v);
    return v;
}
static inline value kiln_ptr(const void* p) { return (KILN_TAG_OBJECT << KILN_TAG_SHIFT) | (uint64_t)(uintptr_t)p; }

static inline unsigned kiln_tag(value v) { return (unsigned)(v >> KILN_TAG_SHIFT); }
static inline int kiln_is_null(value v) { return v == (KILN_TAG_NULL << KILN_TAG_SHIFT); }
static inline int kiln_is_bool(value v) { return kiln_tag(v) == KILN_TAG_BOOL; }
static inline int kiln_is_int(value v) { return kiln_tag(v) == KILN_TAG_INT; }
static inline int kiln_is_object(value v) { return kiln_tag(v) == KILN_TAG_OBJECT; }
static inline int kiln_is_float(value v) { return kiln_tag(v) < 0xFFF9u; }
static inline int kiln_is_number(value v) { return kiln_is_int(v) || kiln_is_float(v); }
static inline int kiln_get_int(value v) { return (int)(uint32_t)v; }
static inline int kiln_get_bool(value v) { return (int)(v & 1u); }
static inline double kiln_get_float(value v)
{
    double d;
    memcpy(&d, &v, sizeof d);
    return d;
}
static inline void* kiln_get_ptr(value v) { return (void*)(uintptr_t)(v & 0x0000FFFFFFFFFFFFull); }

/* The resolver handed to kiln_set_loader. */
typedef void* (*kiln_resolver)(const char* name);

/* Signatures of the served functions (resolved by name; see the runtime's ValueInterface). */
typedef void (*kiln_val_throw_fn)(value);
typedef void (*kiln_error_fn)(const char* message);
typedef void (*kiln_fail_fn)(const char* message, const char* file, int line);
typedef int (*kiln_val_type_fn)(value);
typedef vkind (*kiln_val_kind_fn)(value);
typedef void* (*kiln_val_to_kind_fn)(value, vkind);
typedef void* (*kiln_val_data_fn)(value);
typedef int (*kiln_val_fun_nargs_fn)(value);
typedef int (*kiln_val_bool_fn)(value);
typedef int (*kiln_val_int_fn)(value);
typedef double (*kiln_val_float_fn)(value);
typedef double (*kiln_val_number_fn)(value);
typedef value (*kiln_alloc_null_fn)(void);
typedef value (*kiln_alloc_bool_fn)(int);
typedef value (*kiln_alloc_int_fn)(int);
typedef value (*kiln_alloc_float_fn)(double);
typedef value (*kiln_alloc_empty_object_fn)(void);
typedef value (*kiln_alloc_abstract_fn)(vkind, void*);
typedef int (*kiln_val_strlen_fn)(value);
typedef const char* (*kiln_val_string_fn)(value);
typedef value (*kiln_alloc_string_len_fn)(const char*, int);
typedef value (*kiln_alloc_array_fn)(int);
typedef int (*kiln_val_array_size_fn)(value);
typedef void (*kiln_val_array_set_size_fn)(value, int);
typedef value (*kiln_val_array_i_fn)(value, int);
typedef void (*kiln_val_array_set_i_fn)(value, int, value);
typedef void (*kiln_val_array_push_fn)(value, value);
typedef value (*kiln_val_call0_fn)(value);
typedef value (*kiln_val_call1_fn)(value, value);
typedef value (*kiln_val_call2_fn)(value, value, value);
typedef value (*kiln_val_call3_fn)(value, value, value, value);
typedef field (*kiln_val_id_fn)(const char*);
typedef void (*kiln_alloc_field_fn)(value, field, value);
typedef value (*kiln_val_field_fn)(value, field);
typedef const char* (*kiln_val_field_name_fn)(field);
typedef void (*kiln_val_iter_fields_fn)(value, void (*)(value, field, void*), void*);
typedef vkind (*kiln_alloc_kind_fn)(void);
typedef void (*kiln_kind_share_fn)(vkind*, const char*);
typedef void (*kiln_val_gc_fn)(value, void (*)(value));
typedef vroot (*kiln_create_root_fn)(value);
typedef value (*kiln_query_root_fn)(vroot);
typedef void (*kiln_destroy_root_fn)(vroot);
typedef void (*kiln_gc_safe_point_fn)(void);
typedef void (*kiln_register_prim_fn)(const char* name, void* address);

#ifdef __cplusplus
}
#endif

#endif
