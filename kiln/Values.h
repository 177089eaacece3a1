// The runtime's own object kinds: boxed strings, arrays of dynamic values, anonymous objects
// with named fields, and abstract values that wrap a native module's handle.
#pragma once

#include "kiln/Dynamic.h"

#include <string>
#include <utility>
#include <vector>

namespace kiln {

// A string travelling as an object (across the native interface).
class StringObject final : public Object {
public:
    explicit StringObject(std::string s)
        : text(std::move(s))
    {
    }
    [[nodiscard]] std::string className() const override { return "String"; }
    [[nodiscard]] int valueType() const override { return 3; }
    [[nodiscard]] std::string toString() const override { return text; }
    std::string text;
};

// A growable array of dynamic values.
class Array final : public Object {
public:
    Array() = default;
    explicit Array(std::vector<Dynamic> v)
        : items(std::move(v))
    {
    }
    [[nodiscard]] std::string className() const override { return "Array"; }
    [[nodiscard]] int valueType() const override { return 5; }
    [[nodiscard]] std::string toString() const override;
    std::vector<Dynamic> items;
};

// An object with named fields and no class, such as the stage event record.
class AnonObject final : public Object {
public:
    [[nodiscard]] std::string className() const override { return "Object"; }
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] Dynamic getField(const std::string& name) const override;
    void setField(const std::string& name, const Dynamic& value) override;
    [[nodiscard]] std::vector<std::string> fieldNames() const override;
    [[nodiscard]] bool hasField(const std::string& name) const;

private:
    std::vector<std::pair<std::string, Dynamic>> m_fields;
};

// A native module's opaque handle: a kind tag, a data pointer and an optional finaliser that
// the runtime calls when the last reference drops.
class Abstract final : public Object {
public:
    Abstract(void* kind, void* data)
        : kind(kind)
        , data(data)
    {
    }
    ~Abstract() override;
    [[nodiscard]] std::string className() const override { return "Abstract"; }
    [[nodiscard]] int valueType() const override { return 7; }
    [[nodiscard]] std::string toString() const override { return "#abstract"; }

    void* kind;
    void* data;
    void (*finalizer)(void* self) = nullptr; // receives the abstract value (as the ABI word)
};

} // namespace kiln
