// The recording fake of the velum module, made from the primitive table: every primitive
// records its name and arguments (as text, in call order) and answers what the test scripted
// for it, or null. A few primitives behave as the framework needs to run at all: creating a
// native object gives a fresh handle ("#n", whose id is n), the main frame and the managed stage
// call the framework back at once, weak references are real, and a transfer's update writes the
// fields the test scripted as its answer into the loader.
//
// Tests drive it through the exported fake_* functions (see FakeControl.h).
#include "kiln/module_support.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <map>
#include <string>
#include <vector>

using namespace kiln::module;

KILN_DEFINE_SET_LOADER()

namespace {

struct Root {
    vroot root = nullptr;
    explicit Root(value v)
        : root(api.create_root(v))
    {
    }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    ~Root() { api.destroy_root(root); }
    [[nodiscard]] value get() const { return api.query_root(root); }
};

struct Call {
    std::string name;
    std::string text;
    std::vector<std::unique_ptr<Root>> args;
};

struct Handle {
    int id;
};

struct State {
    std::vector<Call> calls;
    std::map<std::string, std::deque<std::unique_ptr<Root>>> queued;
    std::map<std::string, std::unique_ptr<Root>> fixed;
    int nextHandle = 1;
    std::unique_ptr<Root> stageHandler;
    std::unique_ptr<Root> byteArrayCallbacks[4];
    std::vector<void*> weakSlots {nullptr};
    std::map<void*, std::vector<int>> weakByObject;
    bool recording = true;
};

State& state()
{
    static State s;
    return s;
}

vkind handleKind()
{
    static vkind k = nullptr;
    if (!k)
        api.kind_share(&k, "velum.fake.handle");
    return k;
}

void freeHandle(value v) { delete static_cast<Handle*>(api.val_data(v)); }

value newHandle()
{
    auto* h = new Handle {state().nextHandle++};
    value v = api.alloc_abstract(handleKind(), h);
    api.val_gc(v, &freeHandle);
    return v;
}

Handle* asHandle(value v) { return kiln_is_object(v) ? static_cast<Handle*>(api.val_to_kind(v, handleKind())) : nullptr; }

std::string render(value v, int depth = 0);

void renderField(value v, ::field id, void* cookie)
{
    auto* out = static_cast<std::string*>(cookie);
    if (out->size() > 1)
        *out += ", ";
    *out += api.val_field_name(id);
    *out += ": ";
    *out += render(v, 1);
}

std::string render(value v, int depth)
{
    char buf[64];
    if (kiln_is_null(v))
        return "null";
    if (kiln_is_bool(v))
        return kiln_get_bool(v) ? "true" : "false";
    if (kiln_is_int(v))
        return std::to_string(kiln_get_int(v));
    if (kiln_is_float(v)) {
        std::snprintf(buf, sizeof buf, "%.10g", kiln_get_float(v));
        return buf;
    }
    if (Handle* h = asHandle(v))
        return "#" + std::to_string(h->id);
    switch (api.val_type(v)) {
    case valtString:
        return "\"" + std::string(api.val_string(v)) + "\"";
    case valtFunction:
        return "fn";
    case valtAbstract:
        return "abstract";
    case valtArray: {
        std::string s = "[";
        int n = api.val_array_size(v);
        for (int i = 0; i < n; ++i)
            s += (i ? ", " : "") + render(api.val_array_i(v, i), depth + 1);
        return s + "]";
    }
    default: {
        if (depth > 1)
            return "{...}";
        std::string s = "{";
        api.val_iter_fields(v, &renderField, &s);
        return s + "}";
    }
    }
}

value answer(const std::string& name)
{
    State& s = state();
    auto q = s.queued.find(name);
    if (q != s.queued.end() && !q->second.empty()) {
        value v = q->second.front()->get();
        // The root goes at the end of the call; the value must outlive it, so keep it pooled by
        // copying it into the current call's pool through an array.
        value keep = api.alloc_array(1);
        api.val_array_set_i(keep, 0, v);
        q->second.pop_front();
        return api.val_array_i(keep, 0);
    }
    auto f = s.fixed.find(name);
    if (f != s.fixed.end())
        return f->second->get();
    return kiln_null();
}

void record(const char* name, const value* args, int n)
{
    State& s = state();
    if (!s.recording)
        return;
    Call c;
    c.name = name;
    c.text = std::string(name) + "(";
    for (int i = 0; i < n; ++i) {
        c.text += (i ? ", " : "") + render(args[i]);
        c.args.push_back(std::make_unique<Root>(args[i]));
    }
    c.text += ")";
    s.calls.push_back(std::move(c));
}

bool isCreator(const std::string& name)
{
    return name == "vel_create_display_object" || name == "vel_create_display_object_container"
        || name == "vel_display_object_get_graphics" || name == "vel_get_frame_stage" || name == "vel_managed_stage_create"
        || name == "vel_tilesheet_create" || name == "vel_curl_create" || name == "vel_sound_channel_create"
        || name == "vel_sound_channel_create_dynamic" || name == "vel_sound_load_file" || name == "vel_sound_load_bytes"
        || name.rfind("vel_bitmap_data_create", 0) == 0 || name == "vel_bitmap_data_load" || name == "vel_bitmap_data_from_bytes"
        || name == "vel_bitmap_data_clone";
}

// What a primitive answers when the test scripted nothing for it.
value defaultAnswer(const std::string& name, const value* args, int n)
{
    State& s = state();
    if (s.queued.count(name) && !s.queued[name].empty())
        return answer(name);
    if (s.fixed.count(name))
        return answer(name);
    if (isCreator(name))
        return newHandle();
    if (name == "vel_display_object_get_id" && n >= 1) {
        Handle* h = asHandle(args[0]);
        return h ? kiln_int(h->id) : kiln_null();
    }
    return kiln_null();
}

value dispatch(const char* name, const value* args, int n)
{
    record(name, args, n);
    std::string nm = name;
    State& s = state();

    if (nm == "vel_set_stage_handler" && n >= 2) {
        s.stageHandler = std::make_unique<Root>(args[1]);
        return defaultAnswer(nm, args, n);
    }
    if (nm == "vel_managed_stage_pump_event" && n >= 2) {
        if (s.stageHandler)
            api.val_call1(s.stageHandler->get(), args[1]);
        return kiln_null();
    }
    if (nm == "vel_create_main_frame" && n >= 1) {
        api.val_call1(args[0], newHandle());
        return kiln_null();
    }
    if (nm == "vel_byte_array_init" && n == 4) {
        for (int i = 0; i < 4; ++i)
            s.byteArrayCallbacks[i] = std::make_unique<Root>(args[i]);
        return kiln_null();
    }
    if (nm == "vel_weak_ref_create" && n == 2 && kiln_is_object(args[1])) {
        void* p = kiln_get_ptr(args[1]);
        int h = int(s.weakSlots.size());
        s.weakSlots.push_back(p);
        auto [it, inserted] = s.weakByObject.try_emplace(p);
        if (inserted)
            api.val_gc(args[1], [](value v) {
                auto& st = state();
                auto found = st.weakByObject.find(kiln_get_ptr(v));
                if (found == st.weakByObject.end())
                    return;
                for (int slot : found->second)
                    st.weakSlots[size_t(slot)] = nullptr;
                st.weakByObject.erase(found);
            });
        it->second.push_back(h);
        return kiln_int(h);
    }
    if (nm == "vel_curl_update_loader" && n == 2) {
        // The real module writes the loader's state and byte counts here; the fake copies the
        // fields of the object the test scripted as the answer into the loader.
        value fields = answer(nm);
        if (kiln_is_object(fields) && kiln_is_object(args[1]))
            api.val_iter_fields(
                fields, [](value v, ::field id, void* loader) { api.alloc_field(*static_cast<value*>(loader), id, v); },
                const_cast<value*>(&args[1]));
        return kiln_null();
    }
    if (nm == "vel_weak_ref_get" && n == 1 && kiln_is_int(args[0])) {
        int h = kiln_get_int(args[0]);
        if (h > 0 && size_t(h) < s.weakSlots.size() && s.weakSlots[size_t(h)])
            return kiln_ptr(s.weakSlots[size_t(h)]);
        return kiln_null();
    }
    return defaultAnswer(nm, args, n);
}

} // namespace

// ---- the primitives ----

#define FAKE_ARGS_0
#define FAKE_ARGS_1 value a0
#define FAKE_ARGS_2 value a0, value a1
#define FAKE_ARGS_3 value a0, value a1, value a2
#define FAKE_ARGS_4 value a0, value a1, value a2, value a3
#define FAKE_ARGS_5 value a0, value a1, value a2, value a3, value a4
#define FAKE_ARGS_MULT value *args, int n
#define FAKE_LIST_0 value args[1] = {kiln_null()}; int n = 0;
#define FAKE_LIST_1 value args[] = {a0}; int n = 1;
#define FAKE_LIST_2 value args[] = {a0, a1}; int n = 2;
#define FAKE_LIST_3 value args[] = {a0, a1, a2}; int n = 3;
#define FAKE_LIST_4 value args[] = {a0, a1, a2, a3}; int n = 4;
#define FAKE_LIST_5 value args[] = {a0, a1, a2, a3, a4}; int n = 5;
#define FAKE_LIST_MULT

#define VEL_PRIM_D(name, count, sfx)                                                              \
    static value fake_##name(FAKE_ARGS_##sfx)                                                      \
    {                                                                                              \
        FAKE_LIST_##sfx return dispatch(#name, args, n);                                           \
    }                                                                                              \
    KILN_EXPORT void* name##__##sfx() { return reinterpret_cast<void*>(&fake_##name); }
#include "primitives_decorated.def"
#undef VEL_PRIM_D

// ---- control interface for tests ----

KILN_EXPORT void fake_reset()
{
    State& s = state();
    s.calls.clear();
    s.queued.clear();
    s.fixed.clear();
}

KILN_EXPORT void fake_set_recording(int on) { state().recording = on != 0; }

KILN_EXPORT int fake_call_count() { return int(state().calls.size()); }

KILN_EXPORT const char* fake_call_text(int i)
{
    auto& c = state().calls;
    return i >= 0 && size_t(i) < c.size() ? c[size_t(i)].text.c_str() : "";
}

KILN_EXPORT const char* fake_call_name(int i)
{
    auto& c = state().calls;
    return i >= 0 && size_t(i) < c.size() ? c[size_t(i)].name.c_str() : "";
}

KILN_EXPORT value fake_call_arg(int i, int j)
{
    auto& c = state().calls;
    if (i < 0 || size_t(i) >= c.size() || j < 0 || size_t(j) >= c[size_t(i)].args.size())
        return kiln_null();
    return c[size_t(i)].args[size_t(j)]->get();
}

// Every later call of `name` answers `v`.
KILN_EXPORT void fake_set_result(const char* name, value v) { state().fixed[name] = std::make_unique<Root>(v); }

// The next call of `name` answers `v` (queued answers come before the fixed one).
KILN_EXPORT void fake_push_result(const char* name, value v) { state().queued[name].push_back(std::make_unique<Root>(v)); }

// A new handle as the fake makes them ("#n"); its number is `*id`.
KILN_EXPORT value fake_new_handle(int* id)
{
    if (id)
        *id = state().nextHandle;
    return newHandle();
}
