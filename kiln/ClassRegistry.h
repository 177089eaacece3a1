// The runtime's class table: every class is registered by its fully qualified name with its
// static functions (found by name, e.g. an application's "main") and, where it can be built
// without arguments, a factory. Static initialisers run once each, in registration order.
#pragma once

#include "kiln/Function.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiln {

struct ClassInfo {
    std::string name;
    std::map<std::string, Function> statics;
    std::function<Ref<Object>()> create; // empty when the class has no argument-free constructor
};

class ClassRegistry {
public:
    static ClassRegistry& instance();

    void add(ClassInfo info);
    [[nodiscard]] const ClassInfo* find(const std::string& name) const;
    // A static function of a class by name; null when either is unknown.
    [[nodiscard]] Function staticFunction(const std::string& className, const std::string& name) const;

    // Adds a static initialiser; `runStaticInits` runs each once, in the order added.
    void addStaticInit(std::string className, std::function<void()> init);
    void runStaticInits();
    [[nodiscard]] const std::vector<std::string>& initOrder() const { return m_initNames; }

private:
    std::map<std::string, ClassInfo> m_classes;
    std::vector<std::string> m_initNames;
    std::vector<std::function<void()>> m_inits;
    size_t m_initsRun = 0;
};

} // namespace kiln
