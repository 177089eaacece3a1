// Progress of a transfer: bytes loaded so far out of the total.
#pragma once

#include "velum/events/Event.h"

namespace velum::events {

class ProgressEvent : public Event {
public:
    static constexpr const char* PROGRESS = "progress";
    static constexpr const char* SOCKET_DATA = "socketData";

    explicit ProgressEvent(std::string type, bool bubbles = false, bool cancelable = false, int bytesLoaded = 0,
                           int bytesTotal = 0);
    [[nodiscard]] std::string className() const override { return "velum.events.ProgressEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    int bytesLoaded;
    int bytesTotal;
};

} // namespace velum::events
