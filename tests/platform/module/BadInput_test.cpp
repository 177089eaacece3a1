// Bad input never harms the real velum module. Every primitive of velum/native/primitives.def is called
// with null arguments, handles whose owner is gone, handles of another kind, values of the wrong
// type, non-finite and huge numbers, and, beside real handles, negative sizes and coordinates far
// outside a surface (as plain numbers, as every field of an object, as every item of an array).
// Each call must answer null or a neutral value, and the real objects it was given must still take
// events, render and answer geometry queries afterwards. The sanitizer build runs the same table.
#include "velum/native/Loader.h"
#include "kiln/Exception.h"
#include "kiln/Function.h"
#include "kiln/Values.h"
#include "tests/platform/module/ModuleFixture.h"
#include "velum/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using kiln::Dynamic;
using velum::utils::ByteArray;

class BadInput : public RealModule { };

struct Declared {
    std::string name;
    int count;
};

const std::vector<Declared>& declared()
{
    static const std::vector<Declared> all = {
#define VEL_PRIM(name, count) {#name, count},
#include "velum/native/primitives.def"
#undef VEL_PRIM
    };
    return all;
}

// A primitive of the array form is given as many arguments as the longest of them reads.
constexpr int kArrayFormArgs = 9;

// What an argument position takes: a plain value, or a handle of one kind.
enum class Slot { Value, Node, Container, Gfx, Surface, Stage, TileSheet, Bytes, WeakRef, Sound, Channel, Count };

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The handles a primitive expects: by the family its name gives, and by name for those that take
// more than one handle, or none although their family does.
std::vector<Slot> slotsOf(const Declared& p)
{
    using enum Slot;
    static const std::map<std::string, std::vector<Slot>> byName = {
        {"vel_weak_ref_get", {WeakRef}},
        {"vel_display_object_draw_to_surface", {Node, Surface}},
        {"vel_display_object_set_mask", {Node, Node}},
        {"vel_display_object_get_bounds", {Node, Node}},
        {"vel_doc_add_child", {Container, Node}},
        {"vel_doc_set_child_index", {Container, Node}},
        {"vel_gfx_begin_bitmap_fill", {Gfx, Surface}},
        {"vel_gfx_line_bitmap_fill", {Gfx, Surface}},
        {"vel_gfx_draw_tiles", {Gfx, TileSheet}},
        {"vel_tilesheet_create", {Surface}},
        // Drawing data take values only (a bitmap fill's bitmap data first).
        {"vel_gfx_data_solid_fill", {}},
        {"vel_gfx_data_gradient_fill", {}},
        {"vel_gfx_data_bitmap_fill", {Surface}},
        {"vel_gfx_data_stroke", {}},
        {"vel_gfx_data_path", {}},
        {"vel_gfx_data_triangle_path", {}},
        {"vel_gfx_data_end_fill", {}},
        {"vel_tilesheet_add_rect", {TileSheet}},
        {"vel_bitmap_data_create", {}},
        {"vel_bitmap_data_load", {}},
        {"vel_bitmap_data_from_bytes", {Bytes, Bytes}},
        {"vel_bitmap_data_generate_filter_rect", {}},
        {"vel_bitmap_data_copy", {Surface, Value, Surface}},
        {"vel_bitmap_data_copy_channel", {Surface, Value, Surface}},
        {"vel_bitmap_data_apply_filter", {Surface, Surface}},
        {"vel_bitmap_data_set_bytes", {Surface, Value, Bytes}},
        {"vel_render_surface_to_surface", {Surface, Surface}},
        {"vel_stage_set_focus", {Stage, Node}},
        {"vel_managed_stage_create", {}},
        {"vel_byte_array_overwrite_file", {Value, Bytes}},
        {"vel_sound_get_error", {Sound}},
        {"vel_sound_get_length", {Sound}},
        {"vel_sound_channel_create", {Sound}},
        {"vel_sound_channel_create_dynamic", {}},
        {"vel_sound_channel_add_data", {Channel, Bytes}},
    };
    std::vector<Slot> slots;
    if (auto it = byName.find(p.name); it != byName.end())
        slots = it->second;
    else if (startsWith(p.name, "vel_display_object_"))
        slots = {Node};
    else if (startsWith(p.name, "vel_doc_"))
        slots = {Container};
    else if (startsWith(p.name, "vel_gfx_"))
        slots = {Gfx};
    else if (startsWith(p.name, "vel_bitmap_data_"))
        slots = {Surface};
    else if (startsWith(p.name, "vel_sound_channel_"))
        slots = {Channel};
    else if (startsWith(p.name, "vel_stage_") || startsWith(p.name, "vel_managed_stage_")
        || p.name == "vel_set_stage_handler" || p.name == "vel_render_stage" || p.name == "vel_get_frame_stage")
        slots = {Stage};
    slots.resize(size_t(p.count < 0 ? kArrayFormArgs : p.count), Value);
    return slots;
}

Dynamic call(const std::string& name, int count, const std::vector<Dynamic>& args)
{
    return prim(name, count).callList(args);
}

Dynamic rectangle(Dynamic x, Dynamic y, Dynamic w, Dynamic h)
{
    auto r = kiln::make<kiln::AnonObject>();
    r->setField("x", x);
    r->setField("y", y);
    r->setField("width", w);
    r->setField("height", h);
    return Dynamic(r);
}

// An object whose every field a primitive reads (rectangle, point, matrix, colour transform,
// event record) holds `v`.
Dynamic objectOf(const Dynamic& v)
{
    auto o = kiln::make<kiln::AnonObject>();
    for (const char* f : {"x", "y", "width", "height", "a", "b", "c", "d", "tx", "ty", "redMultiplier",
             "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset", "greenOffset", "blueOffset",
             "alphaOffset", "type", "value", "id", "flags", "code"})
        o->setField(f, v);
    return Dynamic(o);
}

Dynamic arrayOf(const Dynamic& v, int n = 12)
{
    return Dynamic(kiln::make<kiln::Array>(std::vector<Dynamic>(size_t(n), v)));
}

// A mono 16-bit WAV file of 100 frames of a ramp at 8000 Hz.
std::vector<uint8_t> tinyWav()
{
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    const int frames = 100;
    tag("RIFF");
    put(36 + 2 * frames, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // channels
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(2 * frames, 4);
    for (int i = 0; i < frames; ++i)
        put(uint32_t(i * 300), 2);
    return b;
}

// Real objects, made afresh for every call: a managed stage holding a container holding a display
// object drawn with a solid fill, a bitmap fill and tiles; a second display object; two surfaces;
// a tile sheet; a byte array; a sound and a generated sound channel. Beside them, handles whose owner is gone. The module has no dispose
// operation: a display object, surface, tile sheet, stage or byte array dies with its last
// handle, and the framework disposes of one by dropping its handle, so a primitive is then given
// null.
struct Scene {
    Dynamic stage, container, node, other, gfx, surface, surface2, sheet, bytes, sound, channel;
    Dynamic goneGfx, goneWeak;

    Scene()
    {
        stage = call("vel_managed_stage_create", 3, {8, 8, Dynamic()});
        container = call("vel_create_display_object_container", 0, {});
        node = call("vel_create_display_object", 0, {});
        other = call("vel_create_display_object", 0, {});
        call("vel_doc_add_child", 2, {stage, container});
        call("vel_doc_add_child", 2, {container, node});
        surface = call("vel_bitmap_data_create", -1, {4, 4, 0, 0x336699, 255, false});
        surface2 = call("vel_bitmap_data_create", -1, {3, 5, 1, 0x80FF00, 128, false});
        sheet = call("vel_tilesheet_create", 1, {surface});
        call("vel_tilesheet_add_rect", 3, {sheet, rectangle(0, 0, 2, 2), Dynamic()});
        gfx = call("vel_display_object_get_graphics", 1, {node});
        call("vel_gfx_begin_fill", 3, {gfx, 0xFF0000, 1.0});
        call("vel_gfx_draw_rect", 5, {gfx, 0, 0, 4, 4});
        call("vel_gfx_begin_bitmap_fill", 5, {gfx, surface2, Dynamic(), true, false});
        call("vel_gfx_draw_rect", 5, {gfx, 2, 2, 3, 3});
        call("vel_gfx_draw_tiles", 4, {gfx, sheet, arrayOf(1, 3), 0});
        bytes = Dynamic(kiln::make<ByteArray>(16));
        // A sound decoded from a small WAV file, and a generated channel, which plays until stopped.
        sound = call("vel_sound_load_bytes", 1, {Dynamic(ByteArray::fromBytes(tinyWav()))});
        channel = call("vel_sound_channel_create_dynamic", 1, {Dynamic()});

        // The graphics of a dropped display object, and a weak reference to an object that died.
        goneGfx = call("vel_display_object_get_graphics", 1, {call("vel_create_display_object", 0, {})});
        goneWeak = call("vel_weak_ref_create", 2, {Dynamic(), Dynamic(kiln::make<kiln::AnonObject>())});
    }

    [[nodiscard]] bool made() const
    {
        return stage.isObject() && container.isObject() && node.isObject() && gfx.isObject() && surface.isObject()
            && surface2.isObject() && sheet.isObject() && goneGfx.isObject() && goneWeak.isInt() && sound.isObject()
            && channel.isObject();
    }

    // The real handle of the nth slot of its kind.
    [[nodiscard]] Dynamic real(Slot s, int nth) const
    {
        switch (s) {
        case Slot::Node:
            return nth == 0 ? node : other;
        case Slot::Container:
            return container;
        case Slot::Gfx:
            return gfx;
        case Slot::Surface:
            return nth == 0 ? surface : surface2;
        case Slot::Stage:
            return stage;
        case Slot::TileSheet:
            return sheet;
        case Slot::Bytes:
            return bytes;
        case Slot::Sound:
            return sound;
        case Slot::Channel:
            return channel;
        case Slot::WeakRef:
        case Slot::Value:
        case Slot::Count:
            break;
        }
        return {};
    }

    [[nodiscard]] Dynamic gone(Slot s) const
    {
        switch (s) {
        case Slot::Gfx:
            return goneGfx;
        case Slot::WeakRef:
            return goneWeak;
        default:
            return {};
        }
    }

    // A handle of another kind than the slot takes: a display object for a surface, a surface
    // for everything else (a number, a string, a display object, a stage).
    [[nodiscard]] Dynamic foreign(Slot s) const { return s == Slot::Surface ? node : surface; }
};

// One way of filling a primitive's arguments.
struct ArgSet {
    std::string name;
    std::function<std::vector<Dynamic>(const std::vector<Slot>&, const Scene&)> make;
    bool needsRealHandle = false; // only for primitives that take a handle and a value besides
    bool holdsString = false;
};

// A bad value, made afresh for every call: primitives write into the objects and arrays they are
// given.
using Value = std::function<Dynamic()>;

std::vector<ArgSet> argumentSets()
{
    std::vector<ArgSet> sets;
    auto uniform = [&](const std::string& name, Value v, bool holdsString = false) {
        sets.push_back({name,
            [v](const std::vector<Slot>& slots, const Scene&) {
                std::vector<Dynamic> args;
                for (size_t i = 0; i < slots.size(); ++i)
                    args.push_back(v());
                return args;
            },
            false, holdsString});
    };
    auto perSlot = [&](const std::string& name, std::function<Dynamic(Slot, const Scene&)> pick) {
        sets.push_back({name, [pick](const std::vector<Slot>& slots, const Scene& scene) {
                            std::vector<Dynamic> args;
                            for (Slot s : slots)
                                args.push_back(pick(s, scene));
                            return args;
                        }});
    };
    // The path of a file that cannot exist or be created, so no call can read or write one.
    const Value text = [] { return Dynamic("/proc/velum-no-such-folder/bad input"); };
    auto number = [](Dynamic d) -> Value { return [d] { return d; }; };
    const std::vector<std::pair<std::string, Value>> numbers = {
        {"NaN", number(NAN)},
        {"+Infinity", number(INFINITY)},
        {"-Infinity", number(-INFINITY)},
        {"1e300", number(1e300)},
        {"-1e300", number(-1e300)},
        {"1e9", number(1e9)},
        {"-1e9", number(-1e9)},
        {"-5", number(-5)},
        {"INT_MAX", number(INT_MAX)},
        {"INT_MIN", number(INT_MIN)},
    };

    uniform("all null", number(Dynamic()));
    perSlot("handles whose owner is gone", [](Slot s, const Scene& scene) { return scene.gone(s); });
    perSlot("handles of another kind", [](Slot s, const Scene& scene) { return scene.foreign(s); });
    uniform("strings", text, true);
    uniform("arrays", [] { return arrayOf(1, 3); });
    uniform("objects", [] { return rectangle(1, 1, 2, 2); });
    uniform("booleans", number(true));
    for (const auto& [name, v] : numbers)
        uniform("every argument " + name, v);

    // Real handles, and in every other argument a bad value: plain, as every field of an object,
    // as every item of an array; then rectangles reaching far outside a surface.
    std::vector<std::pair<std::string, Value>> values
        = {{"null", number(Dynamic())}, {"a string", text}, {"true", number(true)}};
    values.insert(values.end(), numbers.begin(), numbers.end());
    auto beside = [&](const std::string& name, Value v, bool holdsString) {
        sets.push_back({"real handles, the rest " + name,
            [v](const std::vector<Slot>& slots, const Scene& scene) {
                std::vector<Dynamic> args;
                int seen[int(Slot::Count)] = {};
                for (Slot s : slots)
                    args.push_back(s == Slot::Value ? v() : scene.real(s, seen[int(s)]++));
                return args;
            },
            true, holdsString});
    };
    for (const auto& [name, v] : values) {
        bool isText = v().isString();
        beside(name, v, isText);
        beside(
            "objects with every field " + name, [v] { return objectOf(v()); }, isText);
        beside(
            "arrays of " + name, [v] { return arrayOf(v()); }, isText);
    }
    beside(
        "rectangle (-5, -5, 1e9, 1e9)", [] { return rectangle(-5, -5, 1e9, 1e9); }, false);
    beside(
        "rectangle (-1e9, -1e9, 2e9, 2e9)", [] { return rectangle(-1e9, -1e9, 2e9, 2e9); }, false);
    beside(
        "rectangle (2, 2, -5, -5)", [] { return rectangle(2, 2, -5, -5); }, false);
    beside(
        "rectangle (INT_MIN, INT_MIN, INT_MAX, INT_MAX)", [] { return rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
        false);
    return sets;
}

// Why a call is not made; empty when it is.
std::string skipReason(const Declared& p, const ArgSet& set)
{
    if (p.name == "vel_create_main_frame")
        return "it opens the main window and runs its loop until the window closes; a process opens "
               "it once, so the platform tests run it in child processes";
    if (p.name == "vel_terminate")
        return "it ends the process";
    if (p.name == "vel_get_url" && set.holdsString)
        return "it hands the string to the desktop's URL opener, an outside program";
    return {};
}

bool neutral(const Dynamic& a)
{
    return a.isNull() || (a.isBool() && !a.toBool()) || (a.isNumber() && a.toDouble() == 0);
}

bool isByteArrayOfAtMost(const Dynamic& a, int bytes)
{
    auto* b = a.as<ByteArray>();
    return b && b->length >= 0 && b->length <= bytes;
}

struct Answer {
    const char* what;
    std::function<bool(const Dynamic&)> ok;
};

// What a call may answer. By default null or a neutral value (false, 0); these answer something
// else by their nature, whatever they are given.
const Answer& expectedAnswer(const std::string& name)
{
    static const Answer byDefault {"null, false or 0", neutral};
    static const std::map<std::string, Answer> byName = {
        {"vel_create_display_object", {"a new display object", [](const Dynamic& a) { return a.isObject(); }}},
        {"vel_create_display_object_container", {"a new container", [](const Dynamic& a) { return a.isObject(); }}},
        {"vel_time_stamp",
            {"the clock",
                [](const Dynamic& a) { return a.isNumber() && std::isfinite(a.toDouble()) && a.toDouble() >= 0; }}},
        // Any object can be held weakly; the answer is then its weak handle.
        {"vel_weak_ref_create",
            {"null or a weak handle", [](const Dynamic& a) { return a.isNull() || (a.isInt() && a.toInt() > 0); }}},
        // A rectangle reaching outside a tile sheet's surface still cuts the part inside.
        {"vel_tilesheet_add_rect",
            {"null or a tile index", [](const Dynamic& a) { return a.isNull() || (a.isInt() && a.toInt() >= 0); }}},
        // The pixels of the rectangle clipped to the surface: none, or at most the whole 4 x 4.
        {"vel_bitmap_data_get_pixels",
            {"null or at most 64 bytes", [](const Dynamic& a) { return a.isNull() || isByteArrayOfAtMost(a, 64); }}},
        // Fills the array it is given in place and answers it.
        {"vel_bitmap_data_get_array",
            {"null or the array given", [](const Dynamic& a) { return a.isNull() || a.as<kiln::Array>(); }}},
        // Any string names a file; one that cannot be decoded still gives a sound, with its error.
        {"vel_sound_load_file",
            {"null or a sound handle", [](const Dynamic& a) { return a.isNull() || a.isObject(); }}},
        // A real sound plays whatever start time, loop count and transform come with it.
        {"vel_sound_channel_create",
            {"null or a channel handle", [](const Dynamic& a) { return a.isNull() || a.isObject(); }}},
        // Anything but a transform plays at volume 1, pan 0.
        {"vel_sound_channel_create_dynamic", {"a new channel", [](const Dynamic& a) { return a.isObject(); }}},
    };
    // A datum is made from whatever values it is given, read as the drawing primitives read them
    // (a bad value draws as their neutral value), as display objects are made from nothing.
    static const Answer datum {"null or a new datum", [](const Dynamic& a) { return a.isNull() || a.isObject(); }};
    if (name.rfind("vel_gfx_data_", 0) == 0)
        return datum;
    auto it = byName.find(name);
    return it == byName.end() ? byDefault : it->second;
}

// What the call left must still be safe to use: the stage takes an event and renders, again after
// the bitmaps it shows changed, the scene draws into a surface and answers geometry queries, byte
// arrays are still made. Returns what went wrong, or an empty string.
std::string useScene(const Scene& s)
{
    try {
        call("vel_managed_stage_pump_event", 2, {s.stage, objectOf(9)});
        call("vel_render_stage", 1, {s.stage});
        call("vel_display_object_draw_to_surface", -1,
            {s.container, s.surface2, Dynamic(), Dynamic(), Dynamic(), Dynamic()});
        call("vel_bitmap_data_set_pixel32", 4, {s.surface, 1, 1, 0x7F00FF00});
        call("vel_render_stage", 1, {s.stage});
        call("vel_display_object_get_bounds", 4, {s.container, Dynamic(), rectangle(0, 0, 0, 0), true});
        call("vel_display_object_hit_test_point", 5, {s.stage, 2, 2, true, true});
        call("vel_display_object_get_mouse_x", 1, {s.node});
    } catch (const std::exception& e) {
        return std::string("using the scene afterwards raised \"") + e.what() + "\"";
    }
    std::string wrong;
    if (!(call("vel_sound_get_length", 1, {s.sound}).toDouble() > 0))
        wrong = "the sound no longer answers its length";
    if (!call("vel_sound_channel_needs_data", 1, {s.channel}).isBool())
        wrong = "the generated channel no longer answers";
    try {
        Dynamic pixels = call("vel_bitmap_data_get_pixels", 2, {s.surface, rectangle(0, 0, 1, 1)});
        auto* b = pixels.as<ByteArray>();
        if (!b || b->length != 4)
            wrong = "the module no longer makes byte arrays";
    } catch (const std::exception& e) {
        wrong = std::string("making a byte array afterwards raised \"") + e.what() + "\"";
    }
    // The next calls start from the framework's own byte-array callbacks again.
    if (!wrong.empty())
        ByteArray::velStartupHook();
    return wrong;
}

TEST_F(BadInput, EveryPrimitiveAnswersBadArgumentsNeutrallyAndLeavesItsObjectsUsable)
{
    const std::vector<ArgSet> sets = argumentSets();
    for (const Declared& p : declared()) {
        const std::vector<Slot> slots = slotsOf(p);
        bool takesHandle = false, takesValue = false;
        for (Slot s : slots)
            (s == Slot::Value ? takesValue : takesHandle) = true;
        const Answer& expected = expectedAnswer(p.name);
        std::vector<const ArgSet*> chosen;
        for (const ArgSet& set : sets)
            if (!set.needsRealHandle || (takesHandle && takesValue))
                chosen.push_back(&set);
        // A primitive without arguments has one way of being called; one of the array form is
        // also called with none.
        static const ArgSet none {
            "no arguments", [](const std::vector<Slot>&, const Scene&) { return std::vector<Dynamic>(); }};
        if (p.count == 0)
            chosen = {&none};
        else if (p.count < 0)
            chosen.push_back(&none);

        int failures = 0;
        for (const ArgSet* set : chosen) {
            if (std::string why = skipReason(p, *set); !why.empty())
                continue;
            SCOPED_TRACE(p.name + " with " + set->name);
            Scene scene;
            ASSERT_TRUE(scene.made());
            std::vector<Dynamic> args = set->make(slots, scene);
            try {
                Dynamic answer = call(p.name, p.count, args);
                if (!expected.ok(answer)) {
                    ADD_FAILURE() << "answered " << answer.toString() << ", expected " << expected.what;
                    ++failures;
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << "raised \"" << e.what() << "\", expected to answer " << expected.what;
                ++failures;
            }
            if (std::string wrong = useScene(scene); !wrong.empty()) {
                ADD_FAILURE() << wrong;
                ++failures;
            }
            // One primitive's fault is told a few times, not once per argument set.
            if (failures >= 3)
                break;
        }
    }
}

} // namespace
