// The HTTP status code a transfer received.
#pragma once

#include "velum/events/Event.h"

namespace velum::events {

// Carries one status code and does not bubble unless the caller asks.
class HTTPStatusEvent : public Event {
public:
    static constexpr const char* HTTP_STATUS = "httpStatus";

    explicit HTTPStatusEvent(std::string type, bool bubbles = false, bool cancelable = false, int status = 0);
    [[nodiscard]] std::string className() const override { return "velum.events.HTTPStatusEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    // The status as received; 0 when none was given.
    int status;
};

} // namespace velum::events
