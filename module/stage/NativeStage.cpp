// The native stage: event records for the framework's handler, rendering into the window or
// into memory, and the stage's own primitives.
#include "module/stage/NativeStage.h"

#include "module/scene/Node.h"
#include "module/scene/Renderer.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velum::platform {

constexpr const char* kStageKind = "velum.stage";

NativeStage::NativeStage(int w, int h, StageWindow* frame)
    : width(w)
    , height(h)
    , designWidth(w)
    , designHeight(h)
    , m_root(Node::create(true))
    , m_renderer(std::make_unique<Renderer>())
    , m_frame(frame)
{
    m_root->setName("Stage");
    // VELUM_DIRECT_BLITS=0 draws every bitmap through cairo: the same pixels, at a higher cost;
    // for comparing the two paths.
    if (const char* v = std::getenv("VELUM_DIRECT_BLITS"); v && std::string_view(v) == "0")
        m_renderer->setDirectBlits(false);
}

NativeStage::~NativeStage()
{
    if (m_offscreen)
        cairo_surface_destroy(m_offscreen);
}

namespace {

struct RecordFields {
    field type, x, y, value, id, flags, code, charCode, down, sx, sy, result;
    RecordFields()
        : type(api.val_id("type"))
        , x(api.val_id("x"))
        , y(api.val_id("y"))
        , value(api.val_id("value"))
        , id(api.val_id("id"))
        , flags(api.val_id("flags"))
        , code(api.val_id("code"))
        , charCode(api.val_id("char"))
        , down(api.val_id("down"))
        , sx(api.val_id("sx"))
        , sy(api.val_id("sy"))
        , result(api.val_id("result"))
    {
    }
};

const RecordFields& recordFields()
{
    static RecordFields f;
    return f;
}

} // namespace

int NativeStage::dispatch(const StageEvent& e)
{
    if (!m_handler)
        return 0;
    const RecordFields& f = recordFields();
    value r = api.alloc_empty_object();
    api.alloc_field(r, f.type, kiln_int(e.type));
    api.alloc_field(r, f.x, kiln_float(e.x));
    api.alloc_field(r, f.y, kiln_float(e.y));
    api.alloc_field(r, f.value, kiln_int(e.value));
    api.alloc_field(r, f.id, kiln_int(e.id));
    api.alloc_field(r, f.flags, kiln_int(e.flags));
    api.alloc_field(r, f.code, kiln_int(e.code));
    api.alloc_field(r, f.charCode, kiln_int(e.charCode));
    api.alloc_field(r, f.down, kiln_bool(e.down));
    api.alloc_field(r, f.sx, kiln_float(e.sx));
    api.alloc_field(r, f.sy, kiln_float(e.sy));
    api.alloc_field(r, f.result, kiln_int(0));
    api.val_call1(m_handler.get(), r);
    return kiln::module::toInt(api.val_field(r, f.result));
}

void NativeStage::dispatchRecord(value record)
{
    if (m_handler)
        api.val_call1(m_handler.get(), record);
}

uint32_t NativeStage::backgroundRgb() const
{
    return m_root->hasOpaqueBackground() ? uint32_t(m_root->bg()) & 0xFFFFFFu : 0xFFFFFFu;
}

void NativeStage::invalidateTarget() { m_renderer->invalidate(); }

Matrix NativeStage::viewMatrix() const
{
    return stageViewMatrix(scaleMode, align, stageWidth(), stageHeight(), width, height);
}

Point NativeStage::toStage(double windowX, double windowY) const
{
    return viewMatrix().inverted().apply(windowX, windowY);
}

cairo_surface_t* NativeStage::offscreen()
{
    if (m_offscreen && (cairo_image_surface_get_width(m_offscreen) != width || cairo_image_surface_get_height(m_offscreen) != height)) {
        cairo_surface_destroy(m_offscreen);
        m_offscreen = nullptr;
    }
    if (!m_offscreen) {
        m_offscreen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
        m_renderer->invalidate();
    }
    return m_offscreen;
}

cairo_antialias_t antialiasFor(int quality)
{
    switch (quality) {
    case 0:
        return CAIRO_ANTIALIAS_NONE;
    case 1:
        return CAIRO_ANTIALIAS_FAST;
    case 3:
        return CAIRO_ANTIALIAS_BEST;
    default:
        return CAIRO_ANTIALIAS_GOOD;
    }
}

void NativeStage::render(std::vector<IRect>* damage)
{
    if (m_frame && m_frame->presentingPaused())
        return;
    if (m_frame && m_frame->hasWindow()) {
        m_frame->renderToWindow();
        return;
    }
    renderInto(offscreen(), damage);
}

void NativeStage::renderInto(cairo_surface_t* target, std::vector<IRect>* damage)
{
    cairo_t* cr = cairo_create(target);
    Matrix v = viewMatrix();
    cairo_matrix_t m;
    cairo_matrix_init(&m, v.a, v.b, v.c, v.d, v.tx, v.ty);
    cairo_set_matrix(cr, &m);
    m_renderer->setAntialias(antialiasFor(quality));
    std::optional<Rect> focusBox;
    if (focusRect && focusShown && focusId != 0 && focusId != m_root->id())
        if (Node* n = m_root->findById(focusId); n && n->visible())
            focusBox = n->getBounds(m_root.get(), true);
    m_renderer->setFocusRect(focusBox);
    m_renderer->render(*m_root, cr, backgroundRgb(), damage);
    cairo_destroy(cr);
    cairo_surface_flush(target);
}


} // namespace velum::platform

using namespace velum::platform;
using kiln::module::toBool;
using kiln::module::toDouble;
using kiln::module::toInt;

static NativeStage* stageOf(value h) { return fromHandle<NativeStage>(h, kStageKind); }

// The side of a managed stage: a number in 0..16384; -1 for anything else.
static int managedSide(value v)
{
    double d = kiln_is_number(v) ? toDouble(v) : -1;
    return d >= 0 && d <= 16384 ? int(d) : -1;
}

extern "C" value vel_set_stage_handler(value h, value handler, value width, value height)
{
    NativeStage* s = stageOf(h);
    // The handler is called for every event: anything but a function would raise at each one.
    if (!s || !kiln_is_object(handler) || api.val_type(handler) != valtFunction)
        return kiln_null();
    s->setHandler(handler);
    // A managed stage takes the size the framework gives, within the bounds it is made with; a
    // window's stage follows the window.
    if (!s->frame()) {
        if (int w = managedSide(width); w >= 0)
            s->width = s->designWidth = w;
        if (int hh = managedSide(height); hh >= 0)
            s->height = s->designHeight = hh;
    }
    return kiln_null();
}

extern "C" value vel_render_stage(value h)
{
    if (NativeStage* s = stageOf(h))
        s->render(nullptr);
    return kiln_null();
}

// The handler is called with a poll record once `delay` seconds have passed; 0 or less means at
// once.
extern "C" value vel_stage_set_next_wake(value h, value delay)
{
    NativeStage* s = stageOf(h);
    if (!s)
        return kiln_null();
    double d = toDouble(delay);
    if (std::isnan(d))
        d = 0;
    // The stage asks to be woken a fixed margin before its next frame is due, for a host whose
    // wait may oversleep, and answers a negative delay while the frame is inside that margin
    // but not yet due. Taken as "at once", that answer made the loop poll the stage again and
    // again for the whole margin of every frame. Timer and sound delays are never negative, so
    // a negative answer always speaks of the frame clock: this loop, whose wait is precise,
    // sleeps until the frame is due instead (or polls at once for an overdue frame).
    if (d < 0)
        d = std::max(d + kStageEarlyWakeup, 0.0);
    s->wakeAt = clockSeconds() + d;
    s->wakeRequested = true;
    return kiln_null();
}

#define STAGE_GETTER(prim, expr)                                                                  \
    extern "C" value prim(value h)                                                                \
    {                                                                                             \
        NativeStage* s = stageOf(h);                                                              \
        return s ? (expr) : kiln_null();                                                          \
    }
#define STAGE_SETTER(prim, stmt)                                                                  \
    extern "C" value prim(value h, value v)                                                       \
    {                                                                                             \
        if (NativeStage* s = stageOf(h))                                                          \
            stmt;                                                                                 \
        return kiln_null();                                                                       \
    }

STAGE_GETTER(vel_stage_get_stage_width, kiln_int(s->stageWidth()))
STAGE_GETTER(vel_stage_get_stage_height, kiln_int(s->stageHeight()))
STAGE_GETTER(vel_stage_get_dpi_scale, kiln_float(s->dpiScale))
// Rendering is done by cairo on the CPU, never through OpenGL.
STAGE_GETTER(vel_stage_is_opengl, kiln_bool(false))
STAGE_GETTER(vel_stage_get_focus_rect, kiln_bool(s->focusRect))
STAGE_SETTER(vel_stage_set_focus_rect, s->focusRect = toBool(v))
STAGE_GETTER(vel_stage_get_scale_mode, kiln_int(s->scaleMode))
STAGE_SETTER(vel_stage_set_scale_mode, s->scaleMode = std::clamp(toInt(v), 0, 3))
STAGE_GETTER(vel_stage_get_align, kiln_int(s->align))
STAGE_SETTER(vel_stage_set_align, s->align = std::clamp(toInt(v), 0, 7))
STAGE_GETTER(vel_stage_get_quality, kiln_int(s->quality))
STAGE_SETTER(vel_stage_set_quality, s->quality = std::clamp(toInt(v), 0, 3))
STAGE_GETTER(vel_stage_get_display_state, kiln_int(s->displayState))
STAGE_GETTER(vel_stage_get_focus_id, kiln_int(s->focusId))

extern "C" value vel_stage_set_display_state(value h, value state)
{
    NativeStage* s = stageOf(h);
    if (!s)
        return kiln_null();
    s->displayState = std::clamp(toInt(state), 0, 2);
    if (s->frame())
        s->frame()->setFullscreen(s->displayState != 0);
    return kiln_null();
}

// (stage, display object or null, direction): moves keyboard focus to the object.
extern "C" value vel_stage_set_focus(value h, value object, value)
{
    NativeStage* s = stageOf(h);
    if (!s)
        return kiln_null();
    Node* n = rawNodeOf(object);
    s->focusId = n ? n->id() : 0;
    s->focusShown = true;
    return kiln_null();
}

extern "C" value vel_stage_show_cursor(value h, value show)
{
    if (NativeStage* s = stageOf(h)) {
        s->cursorVisible = toBool(show);
        if (s->frame())
            SDL_ShowCursor(s->cursorVisible ? SDL_ENABLE : SDL_DISABLE);
    }
    return kiln_null();
}

// A stage that renders into memory and is driven by its host's pump.
extern "C" value vel_managed_stage_create(value width, value height, value)
{
    // A size that is no number, or beyond what a stage renders into, makes no stage.
    int w = managedSide(width);
    int h = managedSide(height);
    if (w < 0 || h < 0)
        return kiln_null();
    return makeHandle(std::make_shared<NativeStage>(w, h, nullptr), kStageKind);
}

extern "C" value vel_managed_stage_pump_event(value h, value record)
{
    NativeStage* s = stageOf(h);
    if (!s || !kiln_is_object(record))
        return kiln_null();
    rememberManagedPointer(*s, record);
    // A resize record gives the managed stage its new size before the handler runs, as a
    // window's size change does for a window's stage; a non-number side keeps the old value.
    if (toInt(kiln::module::getField(record, "type")) == 8) {
        value w = kiln::module::getField(record, "x");
        value hh = kiln::module::getField(record, "y");
        if (kiln_is_number(w))
            s->width = std::clamp(toInt(w), 0, 16384);
        if (kiln_is_number(hh))
            s->height = std::clamp(toInt(hh), 0, 16384);
        s->invalidateTarget();
    }
    s->dispatchRecord(record);
    return kiln_null();
}
