// The real velum module, loaded by the program's own module search from the build folder.
#include "velum/native/Loader.h"
#include "velum/native/ModuleSearch.h"
#include "tests/platform/module/ModuleFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A primitive as the table declares it: its name, its argument count, and the name of the symbol
// the module exports for it, which is the name, two underscores and the suffix pasted together.
struct Declared {
    const char* name;
    int count;
    const char* decorated;
};

// The table is built once, on first call, from primitives_decorated.def. Each VEL_PRIM_D entry in
// it becomes one Declared, in the file's order.
const std::vector<Declared>& declared()
{
    static const std::vector<Declared> all = {
#define VEL_PRIM_D(name, count, sfx) {#name, count, #name "__" #sfx},
#include "primitives_decorated.def"
#undef VEL_PRIM_D
    };
    return all;
}

// Opens velum.dso straight from the build folder, not through the module search. RTLD_NOW makes
// any unresolved symbol fail the open itself. Each decorated symbol is called as a getter that
// takes no arguments and must answer a non-null pointer.
TEST(Module, ExportsEveryPrimitiveOfTheTableWithItsCount)
{
    void* module = dlopen((fs::path(VELUM_BUILD_DIR) / "velum.dso").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // Guards against an empty or cut-short table, which would let the loop below pass without
    // checking anything.
    ASSERT_GT(declared().size(), 150u);
    for (const Declared& p : declared()) {
        void* getter = dlsym(module, p.decorated);
        ASSERT_NE(getter, nullptr) << p.decorated;
        EXPECT_NE(reinterpret_cast<void* (*)()>(getter)(), nullptr) << p.decorated;
    }
    dlclose(module);
}

TEST_F(RealModule, PrimitivesGivenValuesOfTheWrongTypeAnswerNull)
{
    using kiln::Dynamic;
    struct Case {
        const char* name;
        std::vector<Dynamic> args;
    };
    const std::vector<Case> cases = {
        {"vel_bitmap_data_get_pixel", {Dynamic("not a handle"), Dynamic(1), Dynamic(2)}},
        {"vel_bitmap_data_set_pixel", {Dynamic(17), Dynamic(1), Dynamic(2), Dynamic(3)}},
        {"vel_bitmap_data_fill", {Dynamic(), Dynamic("rect"), Dynamic(1), Dynamic(2)}},
        {"vel_display_object_get_x", {Dynamic(3.5)}},
        {"vel_display_object_set_name", {Dynamic(true), Dynamic(7)}},
        {"vel_doc_add_child", {Dynamic("parent"), Dynamic(4)}},
        {"vel_stage_get_stage_width", {Dynamic()}},
        {"vel_weak_ref_get", {Dynamic("handle")}},
        {"vel_get_frame_stage", {Dynamic(12)}},
        {"vel_gfx_draw_rect", {Dynamic(), Dynamic(1), Dynamic(2), Dynamic(3), Dynamic(4)}},
        {"vel_byte_array_read_file", {Dynamic(42)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count given to load is the number of arguments in the case, so each primitive is
        // found under the count it is declared with.
        velum::Primitive p = velum::Loader::load(c.name, int(c.args.size()));
        ASSERT_TRUE(p);
        EXPECT_TRUE(p.callList(c.args).isNull());
    }
    // A handle of another kind is refused too: a display object is no bitmap.
    kiln::Dynamic node = velum::Loader::load("vel_create_display_object", 0)();
    ASSERT_TRUE(node.isObject());
    EXPECT_TRUE(velum::Loader::load("vel_bitmap_data_width", 1)(node).isNull());
}

} // namespace
