// The base event record: a type name, the bubbling and cancelable flags fixed at creation, and
// the target, current target, phase and stop flags that dispatchers set on the way.
#pragma once

#include "velum/events/EventPhase.h"
#include "kiln/Dynamic.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace velum::events {

class Event : public kiln::Object {
public:
    static constexpr const char* ACTIVATE = "activate";
    static constexpr const char* ADDED = "added";
    static constexpr const char* ADDED_TO_STAGE = "addedToStage";
    static constexpr const char* CANCEL = "cancel";
    static constexpr const char* CHANGE = "change";
    static constexpr const char* CLOSE = "close";
    static constexpr const char* COMPLETE = "complete";
    static constexpr const char* CONNECT = "connect";
    static constexpr const char* DEACTIVATE = "deactivate";
    static constexpr const char* ENTER_FRAME = "enterFrame";
    static constexpr const char* ID3 = "id3";
    static constexpr const char* INIT = "init";
    static constexpr const char* MOUSE_LEAVE = "mouseLeave";
    static constexpr const char* OPEN = "open";
    static constexpr const char* REMOVED = "removed";
    static constexpr const char* REMOVED_FROM_STAGE = "removedFromStage";
    static constexpr const char* RENDER = "render";
    static constexpr const char* RESIZE = "resize";
    static constexpr const char* SCROLL = "scroll";
    static constexpr const char* SELECT = "select";
    static constexpr const char* SOUND_COMPLETE = "soundComplete";
    static constexpr const char* TAB_CHILDREN_CHANGE = "tabChildrenChange";
    static constexpr const char* TAB_ENABLED_CHANGE = "tabEnabledChange";
    static constexpr const char* TAB_INDEX_CHANGE = "tabIndexChange";
    static constexpr const char* UNLOAD = "unload";

    explicit Event(std::string type, bool bubbles = false, bool cancelable = false);
    [[nodiscard]] std::string className() const override { return "velum.events.Event"; }

    // Both act only on cancelable events; on others they do nothing.
    virtual void stopPropagation();
    virtual void stopImmediatePropagation();
    // A fresh event of the same class and type: target, current target, phase and stop flags
    // are never copied.
    [[nodiscard]] virtual kiln::Ref<Event> clone() const;
    [[nodiscard]] std::string toString() const override;

    [[nodiscard]] const std::string& type() const { return velGetType(); }
    [[nodiscard]] kiln::Dynamic target() const { return velGetTarget(); }
    [[nodiscard]] int eventPhase() const { return velGetEventPhase(); }
    [[nodiscard]] kiln::Dynamic currentTarget() const { return velGetCurrentTarget(); }
    [[nodiscard]] bool cancelable() const { return velGetCancelable(); }
    [[nodiscard]] bool bubbles() const { return velGetBubbles(); }

    // ---- framework internals: set and read by the dispatch path (dispatchers, the display list,
    // the stage): the target, the current target, the phase and the stop flags.
    // @cond INTERNAL
    virtual kiln::Dynamic velSetTarget(const kiln::Dynamic& value);
    virtual kiln::Dynamic velSetCurrentTarget(const kiln::Dynamic& value);
    virtual void velSetPhase(int phase) { _eventPhase = phase; }
    virtual bool velGetIsCancelledNow() const { return velIsCancelledNow; }
    virtual bool velGetIsCancelled() const { return velIsCancelled; }
    // @endcond

protected:
    // What the public properties above read, as overridable steps for subclasses.
    virtual const std::string& velGetType() const { return _type; }
    virtual kiln::Dynamic velGetTarget() const { return _target; }
    virtual int velGetEventPhase() const { return _eventPhase; }
    virtual kiln::Dynamic velGetCurrentTarget() const { return _currentTarget; }
    virtual bool velGetCancelable() const { return _cancelable; }
    virtual bool velGetBubbles() const { return _bubbles; }

    // The common string form: "[" + name + " type=... bubbles=... cancelable=...", then each
    // extra field as " field=value" in number text, then "]".
    [[nodiscard]] std::string velDescribe(const char* name,
                                          std::initializer_list<std::pair<const char*, kiln::Dynamic>> extras = {}) const;

    std::string _type;
    kiln::Dynamic _target;
    int _eventPhase = EventPhase::AT_TARGET;
    kiln::Dynamic _currentTarget;
    bool _cancelable;
    bool _bubbles;
    bool velIsCancelled = false;
    bool velIsCancelledNow = false;
};

} // namespace velum::events
