/*
 * Keeps one process-wide table of classes keyed by name and answers lookups of classes and their
 * static functions, giving null when either is absent. It also queues static initialisers in two
 * parallel lists and runs each of them at most once.
 */
#include "kiln/ClassRegistry.h"

namespace kiln {

ClassRegistry& ClassRegistry::instance()
{
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::add(ClassInfo info)
{
    // The name is copied before info is moved into the map; adding a name twice replaces the
    // earlier entry.
    std::string name = info.name;
    m_classes[name] = std::move(info);
}

const ClassInfo* ClassRegistry::find(const std::string& name) const
{
    auto it = m_classes.find(name);
    return it == m_classes.end() ? nullptr : &it->second;
}

Function ClassRegistry::staticFunction(const std::string& className, const std::string& name) const
{
    const ClassInfo* c = find(className);
    if (!c)
        return {};
    auto it = c->statics.find(name);
    return it == c->statics.end() ? Function() : it->second;
}

void ClassRegistry::addStaticInit(std::string className, std::function<void()> init)
{
    m_initNames.push_back(std::move(className));
    m_inits.push_back(std::move(init));
}

void ClassRegistry::runStaticInits()
{
    // An initialiser that raises stops the sequence; the ones before it stay done.
    while (m_initsRun < m_inits.size())
        m_inits[m_initsRun++]();
}

} // namespace kiln
