// A dynamic sound's request for samples: the listener writes them into `data`.
#pragma once

#include "velum/events/Event.h"
#include "velum/utils/ByteArray.h"

namespace velum::events {

class SampleDataEvent : public Event {
public:
    static constexpr const char* SAMPLE_DATA = "sampleData";

    // Comes with a fresh, empty, little-endian `data`.
    explicit SampleDataEvent(std::string type, bool bubbles = false, bool cancelable = false);
    [[nodiscard]] std::string className() const override { return "velum.events.SampleDataEvent"; }

    [[nodiscard]] kiln::Ref<Event> clone() const override;
    [[nodiscard]] std::string toString() const override;

    double position = 0;
    kiln::Ref<utils::ByteArray> data;
};

} // namespace velum::events
