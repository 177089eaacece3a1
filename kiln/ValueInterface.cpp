/*
 * Serves the C value interface that native modules look up by name through resolveValueInterface,
 * translating between value handles and framework objects or Dynamic values. An object handed to a
 * module goes through pooled, which puts one owned reference into g_pool: a new object gives its
 * birth reference, and an existing one is retained first. That reference lasts until drainPoolTo
 * or gc_safe_point pops the entry, so a value returned to a module stays valid at least until
 * then. Field names are interned as integer ids shared by val_id, val_field and val_iter_fields,
 * and roots let a module hold objects beyond the pool.
 */
#include "kiln/ValueInterface.h"

#include "kiln/Exception.h"
#include "kiln/Values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace kiln {

namespace detail {
// Each entry owns one reference, released when the entry is popped; an object pooled twice appears
// twice.
std::vector<Object*> g_pool;
// gc_safe_point drains the pool down to this length and leaves the entries below it in place.
size_t g_frameMark = 0;

// Releases entries from the top until mark entries remain; a mark at or above the current size
// does nothing.
void drainPoolTo(size_t mark)
{
    // Releasing can run destructors that allocate into the pool again, so pop one at a time.
    while (g_pool.size() > mark) {
        Object* o = g_pool.back();
        g_pool.pop_back();
        o->release();
    }
}
} // namespace detail

using detail::g_pool;

// Hands the caller's reference to the pool, so the caller must already own one: a fresh object's
// birth reference or an added retain.
value pooled(Object* o)
{
    g_pool.push_back(o);
    return kiln_ptr(o);
}

value toValue(const std::string& s) { return pooled(new StringObject(s)); }

// A null C string becomes the null value rather than an empty string.
value toValue(const char* s) { return s ? toValue(std::string(s)) : kiln_null(); }

value toValue(const Function& f) { return toValue(static_cast<Object*>(f.closure())); }

// Null, booleans and numbers are encoded directly; a string is copied into a new pooled object.
value toValueSlow(const Dynamic& d)
{
    switch (d.type()) {
    case Dynamic::Type::Null:
        return kiln_null();
    case Dynamic::Type::Bool:
        return kiln_bool(d.toBool());
    case Dynamic::Type::Int:
        return kiln_int(d.toInt());
    case Dynamic::Type::Float:
        return kiln_float(d.toDouble());
    case Dynamic::Type::String:
        return toValue(d.asString());
    case Dynamic::Type::Object:
        return kiln_ptr(d.asObject());
    }
    return kiln_null();
}

static Object* objectOf(value v) { return kiln_is_object(v) ? static_cast<Object*>(kiln_get_ptr(v)) : nullptr; }

// Int is tested before float and bool; a string object is copied out as Dynamic text, any other
// object is wrapped as itself, and everything else reads as null.
Dynamic fromValue(value v)
{
    if (kiln_is_int(v))
        return Dynamic(kiln_get_int(v));
    if (kiln_is_float(v))
        return Dynamic(kiln_get_float(v));
    if (kiln_is_bool(v))
        return Dynamic(bool(kiln_get_bool(v)));
    if (Object* o = objectOf(v)) {
        if (auto* s = dynamic_cast<StringObject*>(o))
            return Dynamic(s->text);
        return Dynamic(o);
    }
    return {};
}

// A float converts through Dynamic::toInt, a bool gives 0 or 1, and every other value, objects
// included, gives 0.
int valueToIntSlow(value v)
{
    if (kiln_is_float(v))
        return Dynamic(kiln_get_float(v)).toInt();
    if (kiln_is_bool(v))
        return kiln_get_bool(v);
    return 0;
}

// Zero numbers, false and null are false; any object, even an empty string or array, is true.
bool valueToBool(value v)
{
    if (kiln_is_bool(v))
        return kiln_get_bool(v);
    if (kiln_is_int(v))
        return kiln_get_int(v) != 0;
    if (kiln_is_float(v))
        return kiln_get_float(v) != 0;
    return objectOf(v) != nullptr;
}

// ---- field ids ----

namespace {
// ids maps a name to its index in names, so lookups in either direction are direct.
struct FieldTable {
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
};
FieldTable& fields()
{
    static FieldTable t;
    return t;
}
} // namespace

// Interns a name: emplace inserts only a new name, giving it the next index. For example "x", "y",
// then "x" again yield 0, 1, 0.
int fieldId(const std::string& name)
{
    auto& t = fields();
    auto [it, inserted] = t.ids.emplace(name, int(t.names.size()));
    if (inserted)
        t.names.push_back(name);
    return it->second;
}

// Negative or unknown ids give a static empty string rather than failing.
const std::string& fieldName(int id)
{
    static const std::string none;
    auto& t = fields();
    return id >= 0 && size_t(id) < t.names.size() ? t.names[size_t(id)] : none;
}

// ---- registered primitives ----

static std::unique_ptr<std::map<std::string, void*>>& registeredTable()
{
    // Created on first registration, so lookups before any kiln_register_prim find nothing.
    static std::unique_ptr<std::map<std::string, void*>> table;
    return table;
}

void* registeredPrimitive(const std::string& decoratedName)
{
    auto& t = registeredTable();
    if (!t)
        return nullptr;
    auto it = t->find(decoratedName);
    return it == t->end() ? nullptr : it->second;
}

// ---- the served functions ----

namespace {

// The object behind a buffer handle: the handle is this pointer cast, and data grows as text is
// appended.
class Buffer final : public Object {
public:
    [[nodiscard]] std::string className() const override { return "Buffer"; }
    std::string data;
};

// Backs kiln_alloc; the block is freed with the object when its pool entry is released.
class Memory final : public Object {
public:
    explicit Memory(size_t n)
        : bytes(std::make_unique<char[]>(n))
    {
    }
    std::unique_ptr<char[]> bytes;
};

// Keeps the value as given for query_root and, for an object, a strong reference that holds it
// until destroy_root.
struct Root {
    value immediate;
    Ref<Object> object;
};

// Requires a handle made by alloc_buffer, alloc_buffer_len or a non-null val_to_buffer; there is
// no type check.
Buffer* asBuffer(buffer b) { return reinterpret_cast<Buffer*>(b); }

void val_throw(value v) { raise(fromValue(v)); }
void kiln_error(const char* message) { raise(std::string(message ? message : "")); }
void kiln_fail(const char* message, const char* file, int line)
{
    raise(std::string(message ? message : "") + " (" + (file ? file : "?") + ":" + std::to_string(line) + ")");
}

// Immediate kinds are tested first; an object reports its own valueType, and anything else gives
// valtNull.
int val_type(value v)
{
    if (kiln_is_null(v))
        return valtNull;
    if (kiln_is_int(v))
        return valtInt;
    if (kiln_is_float(v))
        return valtFloat;
    if (kiln_is_bool(v))
        return valtBool;
    Object* o = objectOf(v);
    return o ? o->valueType() : valtNull;
}

// The static_cast rests on valueType: only objects reporting valtString are treated as strings.
StringObject* asString(value v)
{
    Object* o = objectOf(v);
    return o && o->valueType() == valtString ? static_cast<StringObject*>(o) : nullptr;
}

Abstract* asAbstract(value v)
{
    Object* o = objectOf(v);
    return o && o->valueType() == valtAbstract ? static_cast<Abstract*>(o) : nullptr;
}

vkind val_kind(value v)
{
    Abstract* a = asAbstract(v);
    return a ? static_cast<vkind>(a->kind) : nullptr;
}

// Returns the data only when the abstract's kind equals k, so data of another kind reads as null.
void* val_to_kind(value v, vkind k)
{
    Abstract* a = asAbstract(v);
    return a && a->kind == k ? a->data : nullptr;
}

// For a string this points into the string object's own bytes, usable while that object lives and
// is unchanged.
void* val_data(value v)
{
    if (Abstract* a = asAbstract(v))
        return a->data;
    if (StringObject* s = asString(v))
        return s->text.data();
    return nullptr;
}

// Any closure gives -1 whatever its parameters; anything else gives -2.
int val_fun_nargs(value v) { return dynamic_cast<Closure*>(objectOf(v)) ? -1 : -2; }
int val_bool(value v) { return valueToBool(v); }
int val_int(value v) { return valueToInt(v); }
double val_float(value v) { return valueToDouble(v); }
double val_number(value v) { return valueToDouble(v); }
value alloc_null() { return kiln_null(); }
value alloc_bool(int b) { return kiln_bool(b); }
value alloc_int(int i) { return kiln_int(i); }
value alloc_float(double d) { return kiln_float(d); }
value alloc_empty_object() { return pooled(new AnonObject); }
value alloc_abstract(vkind k, void* data) { return pooled(new Abstract(k, data)); }
value alloc_best_int(int i) { return kiln_int(i); }
value alloc_int32(int i) { return kiln_int(i); }


int val_strlen(value v)
{
    StringObject* s = asString(v);
    return s ? int(s->text.size()) : 0;
}
const wchar_t* val_wstring(value) { return nullptr; }
const char* val_string(value v)
{
    StringObject* s = asString(v);
    return s ? s->text.c_str() : nullptr;
}
wchar_t* val_dup_wstring(value) { return nullptr; }
// strdup makes a malloc'd copy the caller releases with free; non-strings give null.
char* val_dup_string(value v)
{
    const char* s = val_string(v);
    return s ? strdup(s) : nullptr;
}
// Copies exactly len bytes, so embedded zero bytes are kept; a null pointer or negative length
// gives null.
value alloc_string_len(const char* s, int len)
{
    if (!s || len < 0)
        return kiln_null();
    return pooled(new StringObject(std::string(s, size_t(len))));
}
// Encodes each wchar_t unit as UTF-8 by its code: below 0x80 one byte, below 0x800 two, below
// 0x10000 three, otherwise four.
value alloc_wstring_len(const wchar_t* s, int len)
{
    if (!s || len < 0)
        return kiln_null();
    std::string out;
    for (int i = 0; i < len; ++i) {
        auto c = uint32_t(s[i]);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // For 0xE9 this gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return pooled(new StringObject(std::move(out)));
}

// Null for anything that is not an Array, which the array functions treat as empty or ignore.
Array* asArray(value v) { return dynamic_cast<Array*>(objectOf(v)); }

// A negative size makes an empty array; slots start as null Dynamic values.
value alloc_array(int n)
{
    auto* a = new Array;
    a->items.resize(size_t(std::max(n, 0)));
    return pooled(a);
}
int val_array_size(value v)
{
    Array* a = asArray(v);
    return a ? int(a->items.size()) : 0;
}
void val_array_set_size(value v, int n)
{
    if (Array* a = asArray(v); a && n >= 0)
        a->items.resize(size_t(n));
}
// Out-of-range indexes read as null rather than failing.
value val_array_i(value v, int i)
{
    Array* a = asArray(v);
    if (!a || i < 0 || size_t(i) >= a->items.size())
        return kiln_null();
    return toValue(a->items[size_t(i)]);
}
// Writing past the end grows the array: with 2 items, setting index 4 gives 5 items, indexes 2 and
// 3 null.
void val_array_set_i(value v, int i, value item)
{
    Array* a = asArray(v);
    if (!a || i < 0)
        return;
    if (size_t(i) >= a->items.size())
        a->items.resize(size_t(i) + 1);
    a->items[size_t(i)] = fromValue(item);
}
void val_array_push(value v, value item)
{
    if (Array* a = asArray(v))
        a->items.push_back(fromValue(item));
}
// Arrays hold dynamic values, never typed storage, so the typed views are always absent.
void* val_array_typed(value) { return nullptr; }

// Null unless the value is a Buffer; the handle is then the object pointer itself.
buffer val_to_buffer(value v)
{
    Object* o = objectOf(v);
    return reinterpret_cast<buffer>(o ? dynamic_cast<Buffer*>(o) : nullptr);
}
// The pool holds the only reference, so the buffer lives until its entry is released; a null init
// leaves it empty.
buffer alloc_buffer(const char* init)
{
    auto* b = new Buffer;
    if (init)
        b->data = init;
    pooled(b);
    return reinterpret_cast<buffer>(b);
}
// A negative length gives an empty buffer; the new bytes are zero.
buffer alloc_buffer_len(int len)
{
    auto* b = new Buffer;
    b->data.resize(size_t(std::max(len, 0)));
    pooled(b);
    return reinterpret_cast<buffer>(b);
}
// Copies the bytes into a new string, so later appends to the buffer leave it unchanged.
value buffer_val(buffer b) { return b ? pooled(new StringObject(asBuffer(b)->data)) : kiln_null(); }
value buffer_to_string(buffer b) { return buffer_val(b); }
void buffer_append(buffer b, const char* s)
{
    if (b && s)
        asBuffer(b)->data += s;
}
int buffer_size(buffer b) { return b ? int(asBuffer(b)->data.size()) : 0; }
void buffer_set_size(buffer b, int n)
{
    if (b && n >= 0)
        asBuffer(b)->data.resize(size_t(n));
}
// Appends exactly len bytes, zeros included; a len of 0 or less does nothing.
void buffer_append_sub(buffer b, const char* s, int len)
{
    if (b && s && len > 0)
        asBuffer(b)->data.append(s, size_t(len));
}
// Only the low byte of c is stored, through the char conversion.
void buffer_append_char(buffer b, int c)
{
    if (b)
        asBuffer(b)->data += char(c);
}
char* buffer_data(buffer b) { return b ? asBuffer(b)->data.data() : nullptr; }
void val_buffer(buffer b, value v)
{
    if (b)
        asBuffer(b)->data += fromValue(v).toString();
}

// Converts each argument to a Dynamic, calls the closure and converts the result back; a value
// that is not a closure raises "Null Function Pointer".
value callWith(value f, std::initializer_list<value> args)
{
    auto* c = dynamic_cast<Closure*>(objectOf(f));
    if (!c)
        raise(std::string("Null Function Pointer"));
    std::vector<Dynamic> dyn;
    dyn.reserve(args.size());
    for (value a : args)
        dyn.push_back(fromValue(a));
    // Holds the closure through the call, even if the callback drops its last other reference.
    Ref<Closure> keep(c);
    Dynamic r = keep->call(Args(dyn.data(), dyn.size()));
    // The result must outlive `r`: an object the callback made (a new byte array, say) may have
    // no other reference, so the pool of the running native call keeps it.
    if (Object* o = r.asObject()) {
        o->retain();
        return pooled(o);
    }
    return toValue(r);
}
value val_call0(value f) { return callWith(f, {}); }
value val_call1(value f, value a) { return callWith(f, {a}); }
value val_call2(value f, value a, value b) { return callWith(f, {a, b}); }
value val_call3(value f, value a, value b, value c) { return callWith(f, {a, b, c}); }
// Only Exception is caught, printed as "Error : text" with null returned; other exception types
// pass through.
value val_call0_traceexcept(value f)
{
    try {
        return callWith(f, {});
    } catch (const Exception& e) {
        std::printf("Error : %s\n", e.text().c_str());
        return kiln_null();
    }
}

value val_field(value v, field id);

// A missing field reads as null, so calling it raises like any non-function.
value ocall(value obj, field id, std::initializer_list<value> args) { return callWith(val_field(obj, id), args); }
value val_ocall0(value o, field id) { return ocall(o, id, {}); }
value val_ocall1(value o, field id, value a) { return ocall(o, id, {a}); }
value val_ocall2(value o, field id, value a, value b) { return ocall(o, id, {a, b}); }

field val_id(const char* name) { return fieldId(name ? name : ""); }
// Goes through setField by name, so a field the object does not reflect is ignored.
void alloc_field(value v, field id, value item)
{
    if (Object* o = objectOf(v))
        o->setField(fieldName(id), fromValue(item));
}
// A field read through reflection may be an object made for this read alone (an array built
// from a list, say), which nothing else holds: the call's pool keeps it until the native call
// returns, as it does for the other values handed to a module.
static value fieldValue(const Dynamic& d)
{
    if (Object* o = d.asObject()) {
        o->retain();
        return pooled(o);
    }
    return toValue(d);
}

value val_field(value v, field id)
{
    Object* o = objectOf(v);
    return o ? fieldValue(o->getField(fieldName(id))) : kiln_null();
}
double val_field_numeric(value v, field id) { return valueToDouble(val_field(v, id)); }
const char* val_field_name(field id) { return fieldName(id).c_str(); }
// Each reflected field reaches fn as a pooled value with its interned id; a null object or
// callback does nothing.
void val_iter_fields(value v, void (*fn)(value, field, void*), void* cookie)
{
    Object* o = objectOf(v);
    if (!o || !fn)
        return;
    for (const std::string& name : o->fieldNames())
        fn(fieldValue(o->getField(name)), fieldId(name), cookie);
}

// Each call steps 1 << 20 further from a static's address: the first kind is that address plus
// 0x100000, the second plus 0x200000. The functions here only compare kinds.
vkind alloc_kind()
{
    static char kinds[1];
    static uintptr_t next = 1;
    return reinterpret_cast<vkind>(reinterpret_cast<uintptr_t>(kinds) + (next++ << 20));
}
// The first call for a name records *k, allocating a kind if *k is null; later calls with that
// name overwrite *k with the recorded kind, so modules using one name share one kind.
void kind_share(vkind* k, const char* name)
{
    static std::map<std::string, vkind> shared;
    if (!k || !name)
        return;
    auto it = shared.find(name);
    if (it != shared.end()) {
        *k = it->second;
        return;
    }
    if (!*k)
        *k = alloc_kind();
    shared[name] = *k;
}
// At least one byte is allocated; the block belongs to the pool and is freed when its entry is
// released.
void* kiln_alloc(int size)
{
    auto* m = new Memory(size_t(std::max(size, 1)));
    pooled(m);
    return m->bytes.get();
}

// The cookie carries the module's finalizer, called with the dying object as a value before its
// destructor runs.
void runValueFinalizer(Object* o, void* cookie) { reinterpret_cast<void (*)(value)>(cookie)(kiln_ptr(o)); }

// A non-object or a null finalizer is ignored.
void val_gc(value v, void (*finalizer)(value))
{
    if (Object* o = objectOf(v); o && finalizer)
        o->addFinalizer(runValueFinalizer, reinterpret_cast<void*>(finalizer));
}
void val_gc_ptr(void*, void*) { }

// An object gets a strong reference here, so it outlives its pool entry until destroy_root.
vroot create_root(value v)
{
    auto* r = new Root {v, nullptr};
    if (Object* o = objectOf(v))
        r->object = Ref<Object>(o);
    return reinterpret_cast<vroot>(r);
}
value query_root(vroot r) { return r ? reinterpret_cast<Root*>(r)->immediate : kiln_null(); }
void destroy_root(vroot r) { delete reinterpret_cast<Root*>(r); }

// Slots of alloc_root hold values without keeping them: a module keeps objects alive with
// create_root. val_gc_add_root/val_gc_remove_root keep the object a slot holds at that moment.
value* alloc_root(int n)
{
    // At least one slot is made, even for n of 0 or less, and each starts as null.
    auto* slots = new value[size_t(std::max(n, 1))];
    for (int i = 0; i < std::max(n, 1); ++i)
        slots[i] = kiln_null();
    return slots;
}
void free_root(value* slots) { delete[] slots; }
// Retains whatever the slot holds now; val_gc_remove_root must later find the same object in the
// slot to release it, or the counts go out of step.
void val_gc_add_root(value* slot)
{
    if (Object* o = slot ? objectOf(*slot) : nullptr)
        o->retain();
}
void val_gc_remove_root(value* slot)
{
    if (Object* o = slot ? objectOf(*slot) : nullptr)
        o->release();
}

void gc_noop() { }
void gc_set_top_of_stack(int*, bool) { }
// Releases pool entries above g_frameMark, freeing objects the pool alone held.
void gc_safe_point()
{
    if (g_pool.size() > detail::g_frameMark)
        detail::drainPoolTo(detail::g_frameMark);
}

// Creates the table on first use; registering a name again replaces its address.
void kiln_register_prim(const char* name, void* address)
{
    if (!name)
        return;
    auto& t = registeredTable();
    if (!t)
        t = std::make_unique<std::map<std::string, void*>>();
    (*t)[name] = address;
}

struct Served {
    const char* name;
    void* address;
};

// Casts a function pointer to void* so functions of every signature fit one table.
template<class F>
void* addr(F* f)
{
    return reinterpret_cast<void*>(f);
}

const std::vector<Served>& servedTable()
{
    // Some names share one function: the typed array views all map to val_array_typed, and both
    // blocking calls map to gc_noop.
    static const std::vector<Served> table = {
        {"val_throw", addr(val_throw)},
        {"kiln_error", addr(kiln_error)},
        {"kiln_fail", addr(kiln_fail)},
        {"val_type", addr(val_type)},
        {"val_kind", addr(val_kind)},
        {"val_to_kind", addr(val_to_kind)},
        {"val_data", addr(val_data)},
        {"val_fun_nargs", addr(val_fun_nargs)},
        {"val_bool", addr(val_bool)},
        {"val_int", addr(val_int)},
        {"val_float", addr(val_float)},
        {"val_number", addr(val_number)},
        {"alloc_null", addr(alloc_null)},
        {"alloc_bool", addr(alloc_bool)},
        {"alloc_int", addr(alloc_int)},
        {"alloc_float", addr(alloc_float)},
        {"alloc_empty_object", addr(alloc_empty_object)},
        {"alloc_abstract", addr(alloc_abstract)},
        {"alloc_best_int", addr(alloc_best_int)},
        {"alloc_int32", addr(alloc_int32)},
        {"val_strlen", addr(val_strlen)},
        {"val_wstring", addr(val_wstring)},
        {"val_string", addr(val_string)},
        {"val_dup_wstring", addr(val_dup_wstring)},
        {"val_dup_string", addr(val_dup_string)},
        {"alloc_string_len", addr(alloc_string_len)},
        {"alloc_wstring_len", addr(alloc_wstring_len)},
        {"alloc_array", addr(alloc_array)},
        {"val_array_size", addr(val_array_size)},
        {"val_array_set_size", addr(val_array_set_size)},
        {"val_array_i", addr(val_array_i)},
        {"val_array_set_i", addr(val_array_set_i)},
        {"val_array_push", addr(val_array_push)},
        {"val_array_bool", addr(val_array_typed)},
        {"val_array_int", addr(val_array_typed)},
        {"val_array_double", addr(val_array_typed)},
        {"val_array_float", addr(val_array_typed)},
        {"val_array_value", addr(val_array_typed)},
        {"val_to_buffer", addr(val_to_buffer)},
        {"alloc_buffer", addr(alloc_buffer)},
        {"alloc_buffer_len", addr(alloc_buffer_len)},
        {"buffer_val", addr(buffer_val)},
        {"buffer_to_string", addr(buffer_to_string)},
        {"buffer_append", addr(buffer_append)},
        {"buffer_size", addr(buffer_size)},
        {"buffer_set_size", addr(buffer_set_size)},
        {"buffer_append_sub", addr(buffer_append_sub)},
        {"buffer_append_char", addr(buffer_append_char)},
        {"buffer_data", addr(buffer_data)},
        {"val_buffer", addr(val_buffer)},
        {"val_call0", addr(val_call0)},
        {"val_call1", addr(val_call1)},
        {"val_call2", addr(val_call2)},
        {"val_call3", addr(val_call3)},
        {"val_call0_traceexcept", addr(val_call0_traceexcept)},
        {"val_ocall0", addr(val_ocall0)},
        {"val_ocall1", addr(val_ocall1)},
        {"val_ocall2", addr(val_ocall2)},
        {"val_id", addr(val_id)},
        {"alloc_field", addr(alloc_field)},
        {"val_field", addr(val_field)},
        {"val_field_numeric", addr(val_field_numeric)},
        {"val_field_name", addr(val_field_name)},
        {"val_iter_fields", addr(val_iter_fields)},
        {"alloc_kind", addr(alloc_kind)},
        {"kind_share", addr(kind_share)},
        {"kiln_alloc", addr(kiln_alloc)},
        {"val_gc", addr(val_gc)},
        {"val_gc_ptr", addr(val_gc_ptr)},
        {"alloc_root", addr(alloc_root)},
        {"free_root", addr(free_root)},
        {"val_gc_add_root", addr(val_gc_add_root)},
        {"val_gc_remove_root", addr(val_gc_remove_root)},
        {"create_root", addr(create_root)},
        {"query_root", addr(query_root)},
        {"destroy_root", addr(destroy_root)},
        {"gc_enter_blocking", addr(gc_noop)},
        {"gc_exit_blocking", addr(gc_noop)},
        {"gc_safe_point", addr(gc_safe_point)},
        {"gc_set_top_of_stack", addr(gc_set_top_of_stack)},
        {"kiln_register_prim", addr(kiln_register_prim)},
    };
    return table;
}

} // namespace

// Linear search by exact name; a null or unknown name gives null.
void* resolveValueInterface(const char* name)
{
    if (!name)
        return nullptr;
    for (const Served& s : servedTable())
        if (std::strcmp(s.name, name) == 0)
            return s.address;
    return nullptr;
}

const std::vector<std::string>& valueInterfaceNames()
{
    // Built once on first use, in table order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Served& s : servedTable())
            n.emplace_back(s.name);
        return n;
    }();
    return names;
}

} // namespace kiln
