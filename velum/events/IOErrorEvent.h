// A failed input or output operation (a transfer, a file); bubbles by default.
#pragma once

#include "velum/events/ErrorEvent.h"

namespace velum::events {

class IOErrorEvent : public ErrorEvent {
public:
    static constexpr const char* IO_ERROR = "ioError";

    explicit IOErrorEvent(std::string type, bool bubbles = true, bool cancelable = false,
                          const kiln::Dynamic& text = std::string(), int id = 0);
    [[nodiscard]] std::string className() const override { return "velum.events.IOErrorEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;
};

} // namespace velum::events
