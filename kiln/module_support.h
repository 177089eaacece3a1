// Helpers for writing a native module against the value interface: the resolved function
// table, exporting primitives, and small conversions. Each module has its own copy (modules are
// built with hidden visibility; only the primitives and the entry points are exported).
#pragma once

#include "kiln/module_api.h"

#include <string>

#define KILN_EXPORT extern "C" __attribute__((visibility("default")))

// Signatures of primitives by their count suffix.
#define KILN_SIG_0 (void)
#define KILN_SIG_1 (value)
#define KILN_SIG_2 (value, value)
#define KILN_SIG_3 (value, value, value)
#define KILN_SIG_4 (value, value, value, value)
#define KILN_SIG_5 (value, value, value, value, value)
#define KILN_SIG_MULT (value*, int)

namespace kiln::module {

struct Api {
    kiln_val_throw_fn val_throw = nullptr;
    kiln_error_fn kiln_error = nullptr;
    kiln_val_type_fn val_type = nullptr;
    kiln_val_kind_fn val_kind = nullptr;
    kiln_val_to_kind_fn val_to_kind = nullptr;
    kiln_val_data_fn val_data = nullptr;
    kiln_val_int_fn val_int = nullptr;
    kiln_val_float_fn val_float = nullptr;
    kiln_val_bool_fn val_bool = nullptr;
    kiln_alloc_empty_object_fn alloc_empty_object = nullptr;
    kiln_alloc_abstract_fn alloc_abstract = nullptr;
    kiln_val_strlen_fn val_strlen = nullptr;
    kiln_val_string_fn val_string = nullptr;
    kiln_alloc_string_len_fn alloc_string_len = nullptr;
    kiln_alloc_array_fn alloc_array = nullptr;
    kiln_val_array_size_fn val_array_size = nullptr;
    kiln_val_array_set_size_fn val_array_set_size = nullptr;
    kiln_val_array_i_fn val_array_i = nullptr;
    kiln_val_array_set_i_fn val_array_set_i = nullptr;
    kiln_val_array_push_fn val_array_push = nullptr;
    kiln_val_call0_fn val_call0 = nullptr;
    kiln_val_call1_fn val_call1 = nullptr;
    kiln_val_call2_fn val_call2 = nullptr;
    kiln_val_call3_fn val_call3 = nullptr;
    kiln_val_id_fn val_id = nullptr;
    kiln_alloc_field_fn alloc_field = nullptr;
    kiln_val_field_fn val_field = nullptr;
    kiln_val_field_name_fn val_field_name = nullptr;
    kiln_val_iter_fields_fn val_iter_fields = nullptr;
    kiln_alloc_kind_fn alloc_kind = nullptr;
    kiln_kind_share_fn kind_share = nullptr;
    kiln_val_gc_fn val_gc = nullptr;
    kiln_create_root_fn create_root = nullptr;
    kiln_query_root_fn query_root = nullptr;
    kiln_destroy_root_fn destroy_root = nullptr;
    kiln_gc_safe_point_fn gc_safe_point = nullptr;
    kiln_register_prim_fn kiln_register_prim = nullptr;

    [[nodiscard]] bool ready() const { return val_string != nullptr; }

    void resolve(kiln_resolver r)
    {
#define KILN_RESOLVE(n) n = reinterpret_cast<decltype(n)>(r(#n))
        KILN_RESOLVE(val_throw);
        KILN_RESOLVE(kiln_error);
        KILN_RESOLVE(val_type);
        KILN_RESOLVE(val_kind);
        KILN_RESOLVE(val_to_kind);
        KILN_RESOLVE(val_data);
        KILN_RESOLVE(val_int);
        KILN_RESOLVE(val_float);
        KILN_RESOLVE(val_bool);
        KILN_RESOLVE(alloc_empty_object);
        KILN_RESOLVE(alloc_abstract);
        KILN_RESOLVE(val_strlen);
        KILN_RESOLVE(val_string);
        KILN_RESOLVE(alloc_string_len);
        KILN_RESOLVE(alloc_array);
        KILN_RESOLVE(val_array_size);
        KILN_RESOLVE(val_array_set_size);
        KILN_RESOLVE(val_array_i);
        KILN_RESOLVE(val_array_set_i);
        KILN_RESOLVE(val_array_push);
        KILN_RESOLVE(val_call0);
        KILN_RESOLVE(val_call1);
        KILN_RESOLVE(val_call2);
        KILN_RESOLVE(val_call3);
        KILN_RESOLVE(val_id);
        KILN_RESOLVE(alloc_field);
        KILN_RESOLVE(val_field);
        KILN_RESOLVE(val_field_name);
        KILN_RESOLVE(val_iter_fields);
        KILN_RESOLVE(alloc_kind);
        KILN_RESOLVE(kind_share);
        KILN_RESOLVE(val_gc);
        KILN_RESOLVE(create_root);
        KILN_RESOLVE(query_root);
        KILN_RESOLVE(destroy_root);
        KILN_RESOLVE(gc_safe_point);
        KILN_RESOLVE(kiln_register_prim);
#undef KILN_RESOLVE
    }
};

// The module's table, filled by kiln_set_loader.
inline Api api;

inline value string(const std::string& s) { return api.alloc_string_len(s.data(), int(s.size())); }
inline bool isString(value v) { return kiln_is_object(v) && api.val_type(v) == valtString; }
// The text of a string value; nullptr when the value is not a string.
inline const char* text(value v) { return isString(v) ? api.val_string(v) : nullptr; }
inline int toInt(value v)
{
    if (kiln_is_int(v))
        return kiln_get_int(v);
    if (kiln_is_float(v)) {
        double d = kiln_get_float(v);
        return d == d && d > -2147483649.0 && d < 2147483648.0 ? int(d) : 0;
    }
    if (kiln_is_bool(v))
        return kiln_get_bool(v);
    return 0;
}
inline double toDouble(value v)
{
    if (kiln_is_float(v))
        return kiln_get_float(v);
    if (kiln_is_int(v))
        return kiln_get_int(v);
    if (kiln_is_bool(v))
        return kiln_get_bool(v);
    return 0;
}
inline bool toBool(value v)
{
    if (kiln_is_bool(v))
        return kiln_get_bool(v);
    if (kiln_is_number(v))
        return toDouble(v) != 0;
    return kiln_is_object(v);
}
// A named field of an object value, by name (ids are looked up once per call site by caching
// the field id in a static).
inline value getField(value obj, const char* name) { return kiln_is_object(obj) ? api.val_field(obj, api.val_id(name)) : kiln_null(); }
inline void setField(value obj, const char* name, value v)
{
    if (kiln_is_object(obj))
        api.alloc_field(obj, api.val_id(name), v);
}

} // namespace kiln::module

// Defines kiln_set_loader for a module: resolves the value interface into kiln::module::api.
#define KILN_DEFINE_SET_LOADER()                                                                   \
    KILN_EXPORT void kiln_set_loader(kiln_resolver r) { kiln::module::api.resolve(r); }
