/*
 * Drives the root display container from the native stage. velStaticInit loads the native
 * primitives, and the constructor gives the native module a handler. Every event record the module
 * sends passes through velProcessStageEvent to velDoProcessStageEvent, which switches on the
 * record's "type". Input records become mouse, keyboard, touch, focus and joystick events: the
 * record's "id" is hit-tested into a chain of interactive objects, and that chain is compared with
 * the one kept from the previous event. Timer, render and activation records pace frames through
 * velLastRender and velFramePeriod. Each record ends by computing how long the native module may
 * sleep before the stage next needs waking.
 */
#include "velum/stage/Stage.h"

#include "velum/display/Sprite.h"
#include "velum/events/Event.h"
#include "velum/events/FocusEvent.h"
#include "velum/events/JoystickEvent.h"
#include "velum/events/KeyboardEvent.h"
#include "velum/events/MouseEvent.h"
#include "velum/events/TouchEvent.h"
#include "velum/geom/Point.h"
#include "velum/geom/Rectangle.h"
#include "velum/media/SoundChannel.h"
#include "velum/native/Loader.h"
#include "velum/net/URLLoader.h"
#include "velum/utils/CallbackTimer.h"

#include <algorithm>
#include <cmath>

namespace velum::display {

namespace {

// Event records are objects whose fields the native side fills; these helpers read one field by
// name as a number.
int recordInt(kiln::Object* r, const char* name) { return r->getField(name).toInt(); }
double recordNumber(kiln::Object* r, const char* name) { return r->getField(name).toDouble(); }

kiln::Ref<geom::Point> point(double x, double y) { return kiln::make<geom::Point>(x, y); }

// Sound channels and URL loaders are polled with the timers.
void pollSoundChannels() { media::SoundChannel::velPollComplete(); }
void pollUrlLoaders() { net::URLLoader::velPollData(); }
// A positive count makes velUpdateNextWake ask for a wake within 0.001.
int dynamicSoundCount() { return media::SoundChannel::velDynamicSoundCount; }
bool soundCompletePending() { return media::SoundChannel::velCompletePending(); }
bool urlLoadPending() { return net::URLLoader::velLoadPending(); }

} // namespace

// This must have run before any Stage is built, because the constructor calls
// vel_set_stage_handler. The second argument to each load is the number of arguments that
// primitive takes.
void Stage::velStaticInit()
{
    vel_set_stage_handler = Loader::load("vel_set_stage_handler", 4);
    vel_render_stage = Loader::load("vel_render_stage", 1);
    vel_stage_get_focus_id = Loader::load("vel_stage_get_focus_id", 1);
    vel_stage_set_focus = Loader::load("vel_stage_set_focus", 3);
    vel_stage_get_focus_rect = Loader::load("vel_stage_get_focus_rect", 1);
    vel_stage_set_focus_rect = Loader::load("vel_stage_set_focus_rect", 2);
    vel_stage_is_opengl = Loader::load("vel_stage_is_opengl", 1);
    vel_stage_get_stage_width = Loader::load("vel_stage_get_stage_width", 1);
    vel_stage_get_stage_height = Loader::load("vel_stage_get_stage_height", 1);
    vel_stage_get_dpi_scale = Loader::load("vel_stage_get_dpi_scale", 1);
    vel_stage_get_scale_mode = Loader::load("vel_stage_get_scale_mode", 1);
    vel_stage_set_scale_mode = Loader::load("vel_stage_set_scale_mode", 2);
    vel_stage_get_align = Loader::load("vel_stage_get_align", 1);
    vel_stage_set_align = Loader::load("vel_stage_set_align", 2);
    vel_stage_get_quality = Loader::load("vel_stage_get_quality", 1);
    vel_stage_set_quality = Loader::load("vel_stage_set_quality", 2);
    vel_stage_get_display_state = Loader::load("vel_stage_get_display_state", 1);
    vel_stage_set_display_state = Loader::load("vel_stage_set_display_state", 2);
    vel_stage_set_next_wake = Loader::load("vel_stage_set_next_wake", 2);
    vel_stage_request_render = Loader::load("vel_stage_request_render", 0);
    vel_stage_show_cursor = Loader::load("vel_stage_show_cursor", 2);
    vel_stage_set_fixed_orientation = Loader::load("vel_stage_set_fixed_orientation", 1);
    vel_stage_get_orientation = Loader::load("vel_stage_get_orientation", 0);
    vel_stage_get_normal_orientation = Loader::load("vel_stage_get_normal_orientation", 0);

    getOrientation = kiln::Function::fromLambda([](kiln::Args) -> kiln::Dynamic { return vel_stage_get_orientation().toInt(); });
    getNormalOrientation
        = kiln::Function::fromLambda([](kiln::Args) -> kiln::Dynamic { return vel_stage_get_normal_orientation().toInt(); });
    // The default rotation hook agrees only when the requested orientation is portrait. Case 12
    // turns that answer into a result of 2 on the record.
    shouldRotateInterface = kiln::Function::fromLambda(
        [](kiln::Args a) -> kiln::Dynamic { return !a.empty() && a[0].toInt() == OrientationPortrait; });
}

Stage::Stage(const kiln::Dynamic& handle, int width, int height)
    : DisplayObjectContainer(handle, "Stage")
{
    velMouseOverObjects.clear();
    velFocusOverObjects.clear();
    active = true;
    pauseWhenDeactivated = true;
    // With no renderRequest hook, frame checks and resizes call velRender directly.
    renderRequest = nullptr;
    // The handler is bound weakly: the native module keeps it for as long as the stage lives,
    // and the stage must not keep itself alive through it.
    kiln::Function handler(kiln::bind(this, &Stage::velProcessStageEvent).closure()->weakened());
    vel_set_stage_handler(velHandle, handler, width, height);
    velInvalid = false;
    velLastRender = 0;
    velLastClickTime = 0;
    // One slot per mouse button 0 to 2. velOnMouse indexes these slots by button and rejects any
    // other button before doing so.
    velLastDown.assign(3, nullptr);
    // A rate of 100 gives a frame period of 0.01.
    velSetFrameRate(100);
    velTouchInfo.clear();
    velJoyAxisData.clear();
}

kiln::Dynamic Stage::velProcessStageEvent(const kiln::Dynamic& record)
{
    // A record that is not an object is ignored; the native module always gets null back.
    if (kiln::Object* r = record.asObject())
        velDoProcessStageEvent(r);
    return {};
}

double Stage::velDoProcessStageEvent(kiln::Object* r)
{
    // Keep the stage alive through listeners that drop the last other reference to it.
    kiln::Ref<Stage> keep(this);
    // Codes 1 to 19 have the same values as ManagedStage's et constants. Codes 20 to 28 cover
    // activation, window focus and joystick input.
    switch (recordInt(r, "type")) {
    case 1:
        velOnKey(r, events::KeyboardEvent::KEY_DOWN);
        break;
    case 2:
        // Character records reach only the onKey hook, with the raw fields; no KeyboardEvent is
        // dispatched for them.
        if (onKey)
            onKey(r->getField("code"), r->getField("down"), r->getField("char"), r->getField("flags"));
        break;
    case 3:
        velOnKey(r, events::KeyboardEvent::KEY_UP);
        break;
    case 4:
        velOnMouse(r, events::MouseEvent::MOUSE_MOVE, true);
        break;
    case 5:
        velOnMouse(r, events::MouseEvent::MOUSE_DOWN, true);
        break;
    case 6:
        velOnMouse(r, events::MouseEvent::CLICK, true);
        break;
    case 7:
        velOnMouse(r, events::MouseEvent::MOUSE_UP, true);
        break;
    case 8:
        velOnResize(recordNumber(r, "x"), recordNumber(r, "y"));
        if (!renderRequest)
            velRender(false);
        break;
    case 9:
        velPollTimers();
        break;
    case 10:
        if (onQuit)
            onQuit();
        break;
    case 11:
        velOnFocus(r);
        break;
    case 12:
        // The answer is written into the record itself, where whoever sent the record can read it.
        if (shouldRotateInterface && shouldRotateInterface(r->getField("value")).toBool())
            r->setField("result", 2);
        break;
    case 14:
        velRender(true);
        break;
    case 15: {
        // A begin always creates a fresh TouchInfo, replacing any entry left under the same id. A
        // primary touch also acts as a left-button press, because fromMouse false forces button 0.
        int id = recordInt(r, "value");
        auto info = kiln::make<TouchInfo>();
        velTouchInfo[id] = info;
        velOnTouch(r, events::TouchEvent::TOUCH_BEGIN, info.get());
        if (recordInt(r, "flags") & efPrimaryTouch)
            velOnMouse(r, events::MouseEvent::MOUSE_DOWN, false);
        break;
    }
    case 16: {
        // For an id that was never begun, info is null, and velCheckInOuts then compares against
        // the mouse's over-object chain.
        auto it = velTouchInfo.find(recordInt(r, "value"));
        kiln::Ref<TouchInfo> info = it == velTouchInfo.end() ? nullptr : it->second;
        velOnTouch(r, events::TouchEvent::TOUCH_MOVE, info.get());
        break;
    }
    case 17: {
        int id = recordInt(r, "value");
        // The info is looked up before it is erased, so the end event still updates that touch's
        // over-object chain.
        auto it = velTouchInfo.find(id);
        kiln::Ref<TouchInfo> info = it == velTouchInfo.end() ? nullptr : it->second;
        velOnTouch(r, events::TouchEvent::TOUCH_END, info.get());
        velTouchInfo.erase(id);
        if (recordInt(r, "flags") & efPrimaryTouch)
            velOnMouse(r, events::MouseEvent::MOUSE_UP, false);
        break;
    }
    case 19:
        velOnChange(r);
        break;
    case 20:
        velSetActive(true);
        break;
    case 21:
        velSetActive(false);
        break;
    case 22:
        velBroadcast(kiln::make<events::Event>(events::FocusEvent::FOCUS_IN));
        break;
    case 23:
        velBroadcast(kiln::make<events::Event>(events::FocusEvent::FOCUS_OUT));
        break;
    case 24:
        velOnJoystick(r, events::JoystickEvent::AXIS_MOVE);
        break;
    case 25:
        velOnJoystick(r, events::JoystickEvent::BALL_MOVE);
        break;
    case 26:
        velOnJoystick(r, events::JoystickEvent::HAT_MOVE);
        break;
    case 27:
        velOnJoystick(r, events::JoystickEvent::BUTTON_DOWN);
        break;
    case 28:
        velOnJoystick(r, events::JoystickEvent::BUTTON_UP);
        break;
    default:
        break; // 0, 13, 18 and unknown codes change nothing
    }
    // Every record, whatever its type, ends by recomputing the wake delay. ManagedStage passes the
    // returned value to its setNextWake hook.
    return velUpdateNextWake();
}

double Stage::velSetFrameRate(double rate)
{
    frameRate = rate;
    // A positive or NaN rate gives a period of 1/rate, so 60 gives about 0.0167 and NaN gives NaN.
    // Zero or a negative rate is stored as the period itself, and velCheckRender then never
    // renders.
    velFramePeriod = (rate > 0 || std::isnan(rate)) ? 1.0 / rate : rate;
    return rate;
}

void Stage::velRender(bool sendEnterFrame)
{
    if (!active)
        return;
    if (sendEnterFrame)
        velBroadcast(kiln::make<events::Event>(events::Event::ENTER_FRAME));
    if (velInvalid) {
        // The flag is cleared before the broadcast, so a RENDER listener that invalidates again
        // gets another RENDER on the next render.
        velInvalid = false;
        velBroadcast(kiln::make<events::Event>(events::Event::RENDER));
    }
    // Native drawing happens even when neither event was sent.
    vel_render_stage(velHandle);
}

void Stage::velCheckRender()
{
    // A rate of zero, a negative rate or NaN fails this test, which stops timed rendering.
    if (!(frameRate > 0))
        return;
    double now = utils::CallbackTimer::stamp();
    // With a period of 0.01 and the last render at 5.000, a stamp of 5.004 returns here. A stamp
    // of 5.012 renders and becomes the new velLastRender.
    if (now < velLastRender + velFramePeriod)
        return;
    velLastRender = now;
    if (renderRequest)
        renderRequest();
    else
        velRender(true);
}

void Stage::velPollTimers()
{
    // Timers run first so that a frame rendered by velCheckRender shows what their callbacks
    // changed.
    utils::CallbackTimer::velCheckTimers();
    pollSoundChannels();
    pollUrlLoaders();
    velCheckRender();
}

double Stage::velNextFrameDue(double limit)
{
    // Frames count toward the wake only while the stage runs, meaning active or not paused by
    // deactivation, and only at a positive rate.
    if ((active || !pauseWhenDeactivated) && frameRate > 0) {
        // With the last render at 5.0, a period of 0.01, a stamp of 5.004 and no early wakeup, due
        // is 0.006. It goes negative once a frame is overdue.
        double due = velLastRender + velFramePeriod - utils::CallbackTimer::stamp() - velEarlyWakeup;
        // A NaN period makes due NaN, and then frames do not shorten the wake.
        if (std::isnan(due))
            return limit;
        return std::min(due, limit);
    }
    return limit;
}

double Stage::velUpdateNextWake()
{
    // The timer wake is capped at 315000000, so with nothing scheduled the stage still gets a
    // finite delay.
    double w = utils::CallbackTimer::velNextWake(315000000.0);
    // Dynamic sound needs very frequent polling, so it takes precedence over the pending-work rule
    // below.
    if (w > 0.001 && dynamicSoundCount() > 0) {
        w = 0.001;
    } else if (w > 0.02) {
        // Example: the next timer is due in 1.0 and a URL load is pending, so an active stage
        // waits at most 0.02 while a paused one waits 0.5. A frame due in 0.006 then lowers that
        // to 0.006.
        if (soundCompletePending() || urlLoadPending())
            w = (active || !pauseWhenDeactivated) ? 0.02 : 0.5;
    }
    w = velNextFrameDue(w);
    vel_stage_set_next_wake(velHandle, w);
    return w;
}

void Stage::velSetActive(bool value)
{
    // Repeated activate or deactivate records change nothing and broadcast nothing.
    if (value == active)
        return;
    active = value;
    if (active) {
        velBroadcast(kiln::make<events::Event>(events::Event::ACTIVATE));
        // Polling at once lets a frame render right away when a period has passed since the
        // deactivation stamp.
        velPollTimers();
    } else {
        // Stamping here makes the frame schedule resume from the moment of deactivation.
        velLastRender = utils::CallbackTimer::stamp();
        velBroadcast(kiln::make<events::Event>(events::Event::DEACTIVATE));
    }
}

// The sizes are not used. RESIZE goes to the stage alone, while activation and focus events are
// broadcast.
void Stage::velOnResize(double, double) { velDispatchEvent(kiln::make<events::Event>(events::Event::RESIZE)); }

void Stage::showCursor(bool show) { vel_stage_show_cursor(velHandle, show); }

int Stage::stageWidth() const
{
    kiln::Dynamic w = vel_stage_get_stage_width(velHandle);
    // A non-numeric reply from the native module goes to kiln::badCast instead of being read as a
    // number.
    if (!w.isNumber())
        kiln::badCast();
    return w.toInt();
}

int Stage::stageHeight() const
{
    kiln::Dynamic h = vel_stage_get_stage_height(velHandle);
    if (!h.isNumber())
        kiln::badCast();
    return h.toInt();
}

double Stage::dpiScale() const { return vel_stage_get_dpi_scale.callDouble(velHandle); }
bool Stage::isOpenGL() const { return vel_stage_is_opengl.callBool(velHandle); }
bool Stage::stageFocusRect() const { return vel_stage_get_focus_rect.callBool(velHandle); }
// The setters here return their argument as given; they do not read the value back from the native
// module.
bool Stage::setStageFocusRect(bool v)
{
    vel_stage_set_focus_rect(velHandle, v);
    return v;
}
StageScaleMode Stage::scaleMode() const { return StageScaleMode(vel_stage_get_scale_mode.callInt(velHandle)); }
StageScaleMode Stage::setScaleMode(StageScaleMode m)
{
    vel_stage_set_scale_mode(velHandle, int(m));
    return m;
}
StageAlign Stage::align() const { return StageAlign(vel_stage_get_align.callInt(velHandle)); }
StageAlign Stage::setAlign(StageAlign a)
{
    vel_stage_set_align(velHandle, int(a));
    return a;
}
StageQuality Stage::quality() const { return StageQuality(vel_stage_get_quality.callInt(velHandle)); }
StageQuality Stage::setQuality(StageQuality q)
{
    vel_stage_set_quality(velHandle, int(q));
    return q;
}
StageDisplayState Stage::displayState() const { return StageDisplayState(vel_stage_get_display_state.callInt(velHandle)); }
StageDisplayState Stage::setDisplayState(StageDisplayState s)
{
    vel_stage_set_display_state(velHandle, int(s));
    return s;
}

kiln::Ref<InteractiveObject> Stage::focus()
{
    int id = vel_stage_get_focus_id.callInt(velHandle);
    // If the object found for the id is not an InteractiveObject, the dynamic_cast yields a null
    // reference.
    return kiln::Ref<InteractiveObject>(dynamic_cast<InteractiveObject*>(velFindByID(id)));
}

kiln::Ref<InteractiveObject> Stage::setFocus(const kiln::Ref<InteractiveObject>& object)
{
    // A null object sends a null handle to the native module, which is how focus is cleared.
    vel_stage_set_focus(velHandle, object ? object->velHandle : kiln::Dynamic(), 0);
    return object;
}

// The orientation primitive takes no stage handle, so the setting does not belong to this stage.
void Stage::setFixedOrientation(int orientation) { vel_stage_set_fixed_orientation(orientation); }

// ---- input routing ----

std::vector<kiln::Ref<InteractiveObject>> Stage::objectStack(kiln::Object* record)
{
    std::vector<kiln::Ref<InteractiveObject>> stack;
    // The chain holds the hit object first. Callers take stack[0] as the target and reverse the
    // chain to put it last.
    if (DisplayObject* o = velFindByID(recordInt(record, "id")))
        o->velGetInteractiveObjectStack(stack);
    return stack;
}

void Stage::velOnMouse(kiln::Object* r, const std::string& type, bool fromMouse)
{
    // Mouse events made from touches always count as button 0.
    int button = fromMouse ? recordInt(r, "value") : 0;
    std::string dispatchType = type;
    int wheel = 0;
    // A negative button names no button at all; it must not index the per-button tables.
    if (button < 0 && (type == events::MouseEvent::MOUSE_DOWN || type == events::MouseEvent::MOUSE_UP))
        return;
    if (type == events::MouseEvent::MOUSE_DOWN) {
        if (button > 2)
            return;
        // Buttons 0 to 2 select their own down event name from sDownEvents.
        dispatchType = sDownEvents[button];
    } else if (type == events::MouseEvent::MOUSE_UP) {
        if (button > 2) {
            dispatchType = events::MouseEvent::MOUSE_WHEEL;
            // Releases above button 2 are wheel steps: 3 gives a delta of +1, and 4 or more gives
            // -1.
            wheel = button == 3 ? 1 : -1;
        } else {
            dispatchType = sUpEvents[button];
        }
    }
    // The dragged sprite moves before any listener sees this mouse event.
    if (velDragObject)
        velDrag(point(recordNumber(r, "x"), recordNumber(r, "y")));

    auto stack = objectStack(r);
    kiln::Ref<geom::Point> local;
    kiln::Ref<InteractiveObject> clickTarget;
    // With nothing hit, the event only drives the over and out checks, and the stage itself stands
    // as the click target.
    if (stack.empty()) {
        local = point(recordNumber(r, "x"), recordNumber(r, "y"));
        auto event = events::MouseEvent::velCreate(dispatchType, r, local, nullptr);
        event->delta = wheel;
        if (fromMouse)
            velCheckInOuts(event.get(), stack, nullptr);
        clickTarget = kiln::Ref<InteractiveObject>(this);
    } else {
        kiln::Ref<InteractiveObject> target = stack[0];
        // After reversing, the outermost object comes first for the chain comparison, and back()
        // is the hit target again.
        std::reverse(stack.begin(), stack.end());
        local = target->globalToLocal(point(recordNumber(r, "x"), recordNumber(r, "y")));
        auto event = events::MouseEvent::velCreate(dispatchType, r, local, target);
        event->delta = wheel;
        if (fromMouse)
            velCheckInOuts(event.get(), stack, nullptr);
        target->velFireEvent(event);
        clickTarget = stack.back();
    }

    if (type == events::MouseEvent::MOUSE_DOWN) {
        // A press remembers its target per button so that the matching release can decide whether
        // a click happened.
        velLastDown[size_t(button)] = clickTarget;
    } else if (type == events::MouseEvent::MOUSE_UP && button <= 2) {
        // A click fires only when release and press hit the same target. Example: clicks at 10.00
        // and 10.20 fire DOUBLE_CLICK on the second. Every click updates the time, so a third at
        // 10.40 fires one as well.
        if (velLastDown[size_t(button)] == clickTarget) {
            auto click = events::MouseEvent::velCreate(sClickEvents[button], r, local, clickTarget);
            clickTarget->velFireEvent(click);
            if (button == 0 && clickTarget->doubleClickEnabled) {
                double now = utils::CallbackTimer::stamp();
                if (now - velLastClickTime < 0.25) {
                    auto dbl = events::MouseEvent::velCreate(events::MouseEvent::DOUBLE_CLICK, r, local, clickTarget);
                    clickTarget->velFireEvent(dbl);
                }
                velLastClickTime = now;
            }
        }
        // The slot is emptied after every release of buttons 0 to 2, whether or not a click fired.
        velLastDown[size_t(button)] = nullptr;
    }
}

void Stage::velCheckInOuts(events::MouseEvent* event, const std::vector<kiln::Ref<InteractiveObject>>& stack, TouchInfo* info)
{
    // Touches keep their over-object chain in their TouchInfo; the mouse keeps its chain on the
    // stage.
    std::vector<StageHeld>& previous = info ? info->touchOverObjects : velMouseOverObjects;
    const char* const* names = info ? velTouchChanges : velMouseChanges;
    kiln::Ref<InteractiveObject> newObj = stack.empty() ? nullptr : stack.back();
    kiln::Ref<InteractiveObject> oldObj = previous.empty() ? nullptr : previous.back().ref();
    if (newObj == oldObj)
        return;
    // The old stack is read while listeners run; work on a copy.
    std::vector<kiln::Ref<InteractiveObject>> old = StageHeld::toRefs(previous);
    // The first name goes to the object left and the second to the object entered. The third goes
    // to each object found only in the old chain, and the fourth to each found only in the new
    // one.
    if (oldObj)
        oldObj->velFireEvent(event->velCreateSimilar(names[0], newObj, oldObj));
    if (newObj)
        newObj->velFireEvent(event->velCreateSimilar(names[1], oldObj, nullptr));
    size_t common = 0;
    // Both chains run outermost first. With old [A,B,C] and new [A,B,D], common is 2, so C
    // receives the roll-out and D the roll-over, innermost first.
    while (common < old.size() && common < stack.size() && old[common] == stack[common])
        ++common;
    auto rollOut = event->velCreateSimilar(names[2], newObj, oldObj);
    for (size_t j = old.size(); j-- > common;)
        old[j]->velDispatchEvent(rollOut);
    auto rollOver = event->velCreateSimilar(names[3], oldObj, nullptr);
    for (size_t j = stack.size(); j-- > common;)
        stack[j]->velDispatchEvent(rollOver);
    (info ? info->touchOverObjects : velMouseOverObjects) = StageHeld::fromRefs(stack);
}

void Stage::velOnKey(kiln::Object* r, const std::string& type)
{
    auto stack = objectStack(r);
    if (stack.empty())
        return;
    // The flags set the key location and the Ctrl, Alt and Shift states of the event.
    int flags = recordInt(r, "flags");
    kiln::Dynamic code = r->getField("code");
    kiln::Dynamic value = r->getField("value");
    auto event = kiln::make<events::KeyboardEvent>(type, true, true, code.toInt(), value.toInt(),
                                                   (flags & efLocationRight) ? 0 : 1, (flags & efCtrlDown) != 0,
                                                   (flags & efAltDown) != 0, (flags & efShiftDown) != 0);
    stack[0]->velFireEvent(event);
    // A result of 1 tells the record's sender that a listener cancelled the key.
    if (event->velGetIsCancelled())
        r->setField("result", 1);
}

void Stage::velOnFocus(kiln::Object* r)
{
    auto stack = objectStack(r);
    int how = recordInt(r, "value");
    // Only values 1 (mouse-driven) and 2 (key-driven) give listeners a chance to cancel. A cancel
    // returns before the focus chain changes.
    if (!stack.empty() && (how == 1 || how == 2)) {
        kiln::Ref<InteractiveObject> related = velFocusOverObjects.empty() ? nullptr : velFocusOverObjects.front().ref();
        auto event = kiln::make<events::FocusEvent>(how == 1 ? events::FocusEvent::MOUSE_FOCUS_CHANGE : events::FocusEvent::KEY_FOCUS_CHANGE,
                                                    true, true, related, recordInt(r, "flags") > 0, recordInt(r, "code"));
        stack[0]->velFireEvent(event);
        if (event->velGetIsCancelled()) {
            r->setField("result", 1);
            return;
        }
    }
    // Other values, and an empty stack, still update the chain; an empty stack sends focus-out to
    // every object in the old chain.
    std::reverse(stack.begin(), stack.end());
    velCheckFocusInOuts(r, stack);
}

void Stage::velCheckFocusInOuts(kiln::Object* r, const std::vector<kiln::Ref<InteractiveObject>>& stack)
{
    kiln::Ref<InteractiveObject> newObj = stack.empty() ? nullptr : stack.back();
    kiln::Ref<InteractiveObject> oldObj = velFocusOverObjects.empty() ? nullptr : velFocusOverObjects.back().ref();
    if (newObj == oldObj)
        return;
    std::vector<kiln::Ref<InteractiveObject>> old = StageHeld::toRefs(velFocusOverObjects);
    size_t common = 0;
    // This is the same common-prefix rule as velCheckInOuts, but the events here are neither
    // bubbling nor cancelable.
    while (common < old.size() && common < stack.size() && old[common] == stack[common])
        ++common;
    bool shift = recordInt(r, "flags") > 0;
    int code = recordInt(r, "code");
    auto out = kiln::make<events::FocusEvent>(events::FocusEvent::FOCUS_OUT, false, false, newObj, shift, code);
    for (size_t j = old.size(); j-- > common;)
        old[j]->velDispatchEvent(out);
    auto in = kiln::make<events::FocusEvent>(events::FocusEvent::FOCUS_IN, false, false, oldObj, shift, code);
    for (size_t j = stack.size(); j-- > common;)
        stack[j]->velDispatchEvent(in);
    velFocusOverObjects = StageHeld::fromRefs(stack);
}

void Stage::velOnTouch(kiln::Object* r, const std::string& type, TouchInfo* info)
{
    auto stack = objectStack(r);
    const int flags = recordInt(r, "flags");
    const bool primary = (flags & efPrimaryTouch) != 0;
    const double sx = recordNumber(r, "sx"), sy = recordNumber(r, "sy");
    // An untargeted touch still updates the over and out state, but no touch event is fired.
    if (stack.empty()) {
        auto event = events::TouchEvent::velCreate(type, r, point(recordNumber(r, "x"), recordNumber(r, "y")), nullptr, sx, sy);
        event->touchPointID = recordInt(r, "value");
        event->isPrimaryTouchPoint = primary;
        velCheckInOuts(event.get(), stack, info);
        return;
    }
    kiln::Ref<InteractiveObject> target = stack[0];
    std::reverse(stack.begin(), stack.end());
    auto local = target->globalToLocal(point(recordNumber(r, "x"), recordNumber(r, "y")));
    auto event = events::TouchEvent::velCreate(type, r, local, target, sx, sy);
    event->touchPointID = recordInt(r, "value");
    event->isPrimaryTouchPoint = primary;
    // Over and out events go out before the touch event itself.
    velCheckInOuts(event.get(), stack, info);
    target->velFireEvent(event);
    // A primary move also drives any drag and fires MOUSE_MOVE at the target, without a second
    // over and out check.
    if (primary && type == events::TouchEvent::TOUCH_MOVE) {
        if (velDragObject)
            velDrag(point(recordNumber(r, "x"), recordNumber(r, "y")));
        target->velFireEvent(events::MouseEvent::velCreate(events::MouseEvent::MOUSE_MOVE, r, local, target));
    }
}

void Stage::velOnChange(kiln::Object* r)
{
    // Nothing happens when no object carries the record's id.
    if (kiln::Ref<DisplayObject> o = velFindByID(recordInt(r, "id")))
        o->velFireEvent(kiln::make<events::Event>(events::Event::CHANGE));
}

void Stage::velOnJoystick(kiln::Object* r, const std::string& type)
{
    const int device = recordInt(r, "id");
    const int code = recordInt(r, "code");
    kiln::Ref<events::JoystickEvent> event;
    if (type == events::JoystickEvent::AXIS_MOVE) {
        // Devices number their axes in one byte. A record naming a larger axis comes from no
        // device, and growing the axis array to it could take any amount of memory: it is ignored.
        if (code > 255)
            return;
        auto it = velJoyAxisData.find(device);
        // A device seen for the first time starts with four axes at 0. The stored copy is replaced
        // only after the event is built.
        std::vector<double> axes = it == velJoyAxisData.end() ? std::vector<double>(4, 0.0) : it->second;
        // Raw values are scaled by 32767 and clamped below at -1, so -32768 gives -1 and 32767
        // gives 1.
        double v = std::max(recordInt(r, "value") / 32767.0, -1.0);
        while (code >= 0 && size_t(code) >= axes.size())
            axes.push_back(0);
        // A negative axis code leaves the axes unchanged, but the event is still dispatched.
        if (code >= 0)
            axes[size_t(code)] = v;
        auto at = [&](size_t i) { return i < axes.size() ? axes[i] : 0.0; };
        event = kiln::make<events::JoystickEvent>(type, false, false, device, 0, at(0), at(1), at(2));
        event->axis = axes;
        velJoyAxisData[device] = axes;
    } else if (type == events::JoystickEvent::BALL_MOVE) {
        event = kiln::make<events::JoystickEvent>(type, false, false, device, code, recordNumber(r, "x"), recordNumber(r, "y"));
    } else if (type == events::JoystickEvent::HAT_MOVE) {
        int bits = recordInt(r, "value");
        // Bit 2 gives x 1, otherwise bit 8 gives x -1; bit 1 gives y -1, otherwise bit 4 gives y
        // 1. For example, bits 3 give (1, -1).
        double x = (bits & 2) ? 1 : (bits & 8) ? -1 : 0;
        double y = (bits & 1) ? -1 : (bits & 4) ? 1 : 0;
        event = kiln::make<events::JoystickEvent>(type, false, false, device, code, x, y);
    } else {
        event = kiln::make<events::JoystickEvent>(type, false, false, device, code);
    }
    // Joystick events go to the stage alone and are not routed to the focused object.
    velDispatchEvent(event);
}

void Stage::velStartDrag(Sprite* sprite, bool lockCenter, const kiln::Ref<geom::Rectangle>& bounds)
{
    // A clone of the bounds is kept, so later edits to the caller's rectangle do not affect the
    // drag.
    velDragBounds = bounds ? bounds->clone() : nullptr;
    velDragObject = kiln::Ref<Sprite>(sprite);
    if (!sprite)
        return;
    if (lockCenter) {
        // A sprite 40 wide gets an x offset of -20, which places its x 20 left of the pointer.
        velDragOffsetX = sprite->width() * -0.5;
        velDragOffsetY = sprite->height() * -0.5;
    } else {
        kiln::Ref<geom::Point> p = point(mouseX(), mouseY());
        if (sprite->parent())
            p = sprite->parent()->globalToLocal(p);
        // The offset keeps the gap between the sprite and the pointer in parent coordinates: x 100
        // with the pointer at 130 gives -30.
        velDragOffsetX = sprite->x() - p->x;
        velDragOffsetY = sprite->y() - p->y;
    }
}

// The sprite argument is ignored; any drag in progress stops.
void Stage::velStopDrag(Sprite*)
{
    velDragBounds = nullptr;
    velDragObject = nullptr;
}

void Stage::velDrag(const kiln::Ref<geom::Point>& at)
{
    // Callers call this only when velDragObject is set.
    kiln::Ref<Sprite> sprite = velDragObject;
    kiln::Ref<geom::Point> p = at;
    if (sprite->parent())
        p = sprite->parent()->globalToLocal(p);
    double x = p->x + velDragOffsetX;
    double y = p->y + velDragOffsetY;
    // Each axis is clamped on its own. With bounds x 0 and right 50, a computed x of 70 becomes
    // 50.
    if (velDragBounds) {
        if (x < velDragBounds->x)
            x = velDragBounds->x;
        else if (x > velDragBounds->right())
            x = velDragBounds->right();
        if (y < velDragBounds->y)
            y = velDragBounds->y;
        else if (y > velDragBounds->bottom())
            y = velDragBounds->bottom();
    }
    sprite->setX(x);
    sprite->setY(y);
}

} // namespace velum::display
