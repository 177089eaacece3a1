// SDL input to stage event records: mouse motion, buttons and wheel (codes 4, 5, 7), keys and
// text (1, 3, 2), focus (11), touch (15 to 17) and joysticks (24 to 28). Pointer records carry
// the id of the top-most visible, mouse-enabled object under the pointer; the stage makes clicks
// from presses and releases, so the module never sends code 6.
#include "module/scene/Node.h"
#include "module/stage/NativeStage.h"
#include "module/window/MainFrame.h"
#include "velum/ui/Keyboard.h"

#include <map>

namespace velum::platform {

namespace {

// Record flag bits.
constexpr int efLeftDown = 1, efShiftDown = 2, efCtrlDown = 4, efAltDown = 8, efCommandDown = 16, efMiddleDown = 32,
              efRightDown = 64, efLocationRight = 0x4000, efPrimaryTouch = 0x8000;

int modifierBits(Uint16 mod)
{
    int f = 0;
    if (mod & KMOD_SHIFT)
        f |= efShiftDown;
    if (mod & KMOD_CTRL)
        f |= efCtrlDown;
    if (mod & KMOD_ALT)
        f |= efAltDown;
    if (mod & KMOD_GUI)
        f |= efCommandDown;
    return f;
}

int buttonBits(Uint32 state)
{
    int f = 0;
    if (state & SDL_BUTTON(SDL_BUTTON_LEFT))
        f |= efLeftDown;
    if (state & SDL_BUTTON(SDL_BUTTON_MIDDLE))
        f |= efMiddleDown;
    if (state & SDL_BUTTON(SDL_BUTTON_RIGHT))
        f |= efRightDown;
    return f;
}

int hitId(NativeStage& stage, double x, double y)
{
    Node* n = stage.root()->hitTest(x, y);
    return n && n != stage.root().get() ? n->id() : 0;
}

// Fills the record's position (stage coordinates) from a window position and names the object
// under it.
void placePointer(NativeStage& stage, StageEvent& r, double windowX, double windowY)
{
    Point p = stage.toStage(windowX, windowY);
    r.x = p.x;
    r.y = p.y;
    r.id = hitId(stage, p.x, p.y);
}

// The key codes KeyboardEvent carries (velum/ui/Keyboard.h): letters as upper-case ASCII, digits
// as ASCII, the browser-style codes for everything else; 0 for keys without one.
int keyCode(SDL_Keycode k)
{
    using ui::Keyboard;
    if (k >= SDLK_a && k <= SDLK_z)
        return Keyboard::A + int(k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9)
        return Keyboard::NUMBER_0 + int(k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return Keyboard::F1 + int(k - SDLK_F1);
    if (k >= SDLK_F13 && k <= SDLK_F15)
        return Keyboard::F13 + int(k - SDLK_F13);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return Keyboard::NUMPAD_1 + int(k - SDLK_KP_1);
    static const std::map<SDL_Keycode, int> codes = {
        {SDLK_BACKSPACE, Keyboard::BACKSPACE}, {SDLK_TAB, Keyboard::TAB}, {SDLK_RETURN, Keyboard::ENTER},
        {SDLK_KP_ENTER, Keyboard::ENTER}, {SDLK_LSHIFT, Keyboard::SHIFT}, {SDLK_RSHIFT, Keyboard::SHIFT},
        {SDLK_LCTRL, Keyboard::CONTROL}, {SDLK_RCTRL, Keyboard::CONTROL}, {SDLK_LALT, Keyboard::ALTERNATE},
        {SDLK_RALT, Keyboard::ALTERNATE}, {SDLK_PAUSE, Keyboard::PAUSE}, {SDLK_CAPSLOCK, Keyboard::CAPS_LOCK},
        {SDLK_ESCAPE, Keyboard::ESCAPE}, {SDLK_SPACE, Keyboard::SPACE}, {SDLK_PAGEUP, Keyboard::PAGE_UP},
        {SDLK_PAGEDOWN, Keyboard::PAGE_DOWN}, {SDLK_END, Keyboard::END}, {SDLK_HOME, Keyboard::HOME},
        {SDLK_LEFT, Keyboard::LEFT}, {SDLK_UP, Keyboard::UP}, {SDLK_RIGHT, Keyboard::RIGHT},
        {SDLK_DOWN, Keyboard::DOWN}, {SDLK_INSERT, Keyboard::INSERT}, {SDLK_DELETE, Keyboard::DELETE},
        {SDLK_KP_0, Keyboard::NUMPAD_0}, {SDLK_KP_MULTIPLY, Keyboard::NUMPAD_MULTIPLY},
        {SDLK_KP_PLUS, Keyboard::NUMPAD_ADD}, {SDLK_KP_MINUS, Keyboard::NUMPAD_SUBTRACT},
        {SDLK_KP_PERIOD, Keyboard::NUMPAD_DECIMAL}, {SDLK_KP_DIVIDE, Keyboard::NUMPAD_DIVIDE},
        {SDLK_NUMLOCKCLEAR, Keyboard::NUMPAD_LOCK}, {SDLK_SCROLLLOCK, Keyboard::SCROLL_LOCK},
        {SDLK_SEMICOLON, Keyboard::SEMICOLON}, {SDLK_EQUALS, Keyboard::EQUAL}, {SDLK_COMMA, Keyboard::COMMA},
        {SDLK_MINUS, Keyboard::MINUS}, {SDLK_PERIOD, Keyboard::PERIOD}, {SDLK_SLASH, Keyboard::SLASH},
        {SDLK_BACKQUOTE, Keyboard::BACKQUOTE}, {SDLK_LEFTBRACKET, Keyboard::LEFTBRACKET},
        {SDLK_BACKSLASH, Keyboard::BACKSLASH}, {SDLK_RIGHTBRACKET, Keyboard::RIGHTBRACKET},
        {SDLK_QUOTE, Keyboard::QUOTE}, {SDLK_LGUI, Keyboard::COMMAND}, {SDLK_RGUI, Keyboard::COMMAND},
    };
    auto it = codes.find(k);
    return it == codes.end() ? 0 : it->second;
}

// The character a key types without text input: printable ASCII, shifted letters upper-case.
int charCode(SDL_Keycode k, Uint16 mod)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return (mod & (KMOD_SHIFT | KMOD_CAPS)) ? int(k - SDLK_a) + 'A' : int(k);
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER)
        return 13;
    if (k >= 32 && k < 127)
        return int(k);
    if (k == SDLK_BACKSPACE || k == SDLK_TAB || k == SDLK_ESCAPE)
        return int(k);
    return 0;
}

bool isRightHand(SDL_Keycode k) { return k == SDLK_RSHIFT || k == SDLK_RCTRL || k == SDLK_RALT || k == SDLK_RGUI; }

// The container after `current` in tree order that can hold focus (wrapping around); the stage
// itself never does.
Node* nextFocusable(Node& root, int currentId)
{
    std::vector<Node*> order;
    std::vector<Node*> stack {&root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n != &root && n->isContainer() && n->visible() && n->mouseEnabled())
            order.push_back(n);
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            stack.push_back(it->get());
    }
    if (order.empty())
        return nullptr;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i]->id() == currentId)
            return order[(i + 1) % order.size()];
    return order.front();
}

// A focus record: `how` 1 by the mouse, 2 by a key (`keyCode`). The stage reads any flag of a
// focus record as the shift key, so only that one is passed on.
void moveFocus(NativeStage& stage, int id, int how, int flags, int keyCode)
{
    if (id == stage.focusId)
        return;
    StageEvent f;
    f.type = 11;
    f.id = id;
    f.value = how;
    f.flags = flags & efShiftDown;
    f.code = keyCode;
    // A cancelled focus change keeps the old focus.
    if (stage.dispatch(f) != 1) {
        stage.focusId = id;
        stage.focusShown = how == 2;
    }
}

// The primary finger of each touch device that has a finger down.
std::map<SDL_TouchID, SDL_FingerID>& primaryFingers()
{
    static std::map<SDL_TouchID, SDL_FingerID> fingers;
    return fingers;
}

struct Joysticks {
    std::map<SDL_JoystickID, SDL_Joystick*> open;
};

Joysticks& joysticks()
{
    static Joysticks j;
    return j;
}

} // namespace

// Where the pointer was last seen by a managed stage (there is no window to ask).
static Point g_managedPointer;

Point mouseStagePoint(Node&)
{
    MainFrame* frame = currentFrame();
    if (frame && frame->window) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        return frame->stage ? frame->stage->toStage(x, y) : Point {double(x), double(y)};
    }
    return g_managedPointer;
}

void rememberManagedPointer(NativeStage& stage, value record)
{
    int type = kiln::module::toInt(kiln::module::getField(record, "type"));
    if (type >= 4 && type <= 7) {
        stage.lastPointer = {kiln::module::toDouble(kiln::module::getField(record, "x")), kiln::module::toDouble(kiln::module::getField(record, "y"))};
        g_managedPointer = stage.lastPointer;
    }
}

void handleInputEvent(MainFrame& frame, const SDL_Event& e)
{
    if (!frame.stage)
        return;
    NativeStage& stage = *frame.stage;
    StageEvent r;
    switch (e.type) {
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID)
            return;
        r.type = 4;
        placePointer(stage, r, e.motion.x, e.motion.y);
        r.flags = buttonBits(e.motion.state) | modifierBits(SDL_GetModState());
        stage.dispatch(r);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID)
            return;
        int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_MIDDLE ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : -1;
        if (button < 0)
            return;
        r.type = e.type == SDL_MOUSEBUTTONDOWN ? 5 : 7;
        placePointer(stage, r, e.button.x, e.button.y);
        r.value = button;
        r.flags = buttonBits(SDL_GetMouseState(nullptr, nullptr)) | modifierBits(SDL_GetModState());
        stage.dispatch(r);
        if (r.type == 5 && r.id != 0)
            moveFocus(stage, r.id, 1, r.flags, 0);
        return;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its turns negated; the record names the turn the user made.
        const int turn = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (turn == 0)
            return;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        r.type = 7;
        placePointer(stage, r, x, y);
        r.value = turn > 0 ? 3 : 4;
        r.flags = modifierBits(SDL_GetModState());
        stage.dispatch(r);
        return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        SDL_Keycode k = e.key.keysym.sym;
        r.type = e.type == SDL_KEYDOWN ? 1 : 3;
        r.value = keyCode(k);
        r.code = charCode(k, e.key.keysym.mod);
        r.flags = modifierBits(e.key.keysym.mod) | (isRightHand(k) ? efLocationRight : 0);
        // Keys go to the object holding focus, or to the stage itself while none on the stage
        // does.
        r.id = stage.focusId != 0 && stage.root()->findById(stage.focusId) ? stage.focusId : stage.root()->id();
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        Point p = stage.toStage(x, y);
        r.x = p.x;
        r.y = p.y;
        int answer = stage.dispatch(r);
        if (r.type == 1 && k == SDLK_TAB && answer != 1) {
            if (Node* next = nextFocusable(*stage.root(), stage.focusId))
                moveFocus(stage, next->id(), 2, r.flags, keyCode(k));
        }
        return;
    }
    case SDL_TEXTINPUT: {
        // One record per character of the typed text, for the raw keyboard hook.
        const unsigned char* s = reinterpret_cast<const unsigned char*>(e.text.text);
        while (*s) {
            uint32_t c = *s++;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
            for (; extra > 0 && (*s & 0xC0) == 0x80; --extra)
                c = (c << 6) | (*s++ & 0x3F);
            StageEvent t;
            t.type = 2;
            t.code = int(c);
            t.charCode = int(c);
            t.down = true;
            t.flags = modifierBits(SDL_GetModState());
            stage.dispatch(t);
        }
        return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        r.type = e.type == SDL_FINGERDOWN ? 15 : e.type == SDL_FINGERMOTION ? 16 : 17;
        Point p = stage.toStage(double(e.tfinger.x) * stage.width, double(e.tfinger.y) * stage.height);
        r.x = p.x;
        r.y = p.y;
        r.value = int(e.tfinger.fingerId);
        r.sx = 1;
        r.sy = 1;
        // A finger that comes down on a device with no finger down is the primary touch until it
        // lifts. SDL's own finger list is no help here: it already holds the state after the
        // queued events, without the lifted fingers.
        auto& primary = primaryFingers();
        if (e.type == SDL_FINGERDOWN && !primary.count(e.tfinger.touchId))
            primary[e.tfinger.touchId] = e.tfinger.fingerId;
        auto it = primary.find(e.tfinger.touchId);
        if (it != primary.end() && it->second == e.tfinger.fingerId) {
            r.flags |= efPrimaryTouch;
            if (e.type == SDL_FINGERUP)
                primary.erase(it);
        }
        r.id = hitId(stage, r.x, r.y);
        stage.dispatch(r);
        return;
    }
    case SDL_JOYDEVICEADDED:
        // SDL drops joystick input while no window of the application has the keyboard focus;
        // a headless window never gets it, so there is no focus to wait for.
        if (frame.headless)
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_Joystick* j = SDL_JoystickOpen(e.jdevice.which))
            joysticks().open[SDL_JoystickInstanceID(j)] = j;
        return;
    case SDL_JOYDEVICEREMOVED: {
        auto& open = joysticks().open;
        if (auto it = open.find(e.jdevice.which); it != open.end()) {
            SDL_JoystickClose(it->second);
            open.erase(it);
        }
        return;
    }
    case SDL_JOYAXISMOTION:
        r.type = 24;
        r.id = int(e.jaxis.which);
        r.code = e.jaxis.axis;
        r.value = e.jaxis.value;
        stage.dispatch(r);
        return;
    case SDL_JOYBALLMOTION:
        r.type = 25;
        r.id = int(e.jball.which);
        r.code = e.jball.ball;
        r.x = e.jball.xrel;
        r.y = e.jball.yrel;
        stage.dispatch(r);
        return;
    case SDL_JOYHATMOTION:
        r.type = 26;
        r.id = int(e.jhat.which);
        r.code = e.jhat.hat;
        r.value = e.jhat.value;
        stage.dispatch(r);
        return;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        r.type = e.type == SDL_JOYBUTTONDOWN ? 27 : 28;
        r.id = int(e.jbutton.which);
        r.code = e.jbutton.button;
        stage.dispatch(r);
        return;
    default:
        return;
    }
}

void closeJoysticks()
{
    for (auto& [id, j] : joysticks().open)
        SDL_JoystickClose(j);
    joysticks().open.clear();
}

} // namespace velum::platform
