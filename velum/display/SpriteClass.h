// The base of a user's own sprite class, without naming the class by hand:
//
//     class Ball : public velum::display::SpriteClass<Ball> {
//     public:
//         Ball() { graphics()->beginFill(0xCC3333); graphics()->drawCircle(0, 0, 10); }
//     };
//
// A Ball answers className() "Ball" (a class in namespace game: "game.Ball"; an unnamed
// namespace does not count) and is named "Ball <id>", as a Sprite subclass that passes its name
// to Sprite's constructor would be.
#pragma once

#include "velum/display/Sprite.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace velum::display {

namespace detail {
    // The C++ name of T as a run-time class name: "game::Ball" becomes "game.Ball".
    template<class T>
    std::string runtimeClassName()
    {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                                    std::free);
        std::string name = status == 0 && plain ? plain.get() : typeid(T).name();
        // A class in an unnamed namespace is named as if it were outside it.
        const std::string unnamed = "(anonymous namespace)::";
        for (size_t at = name.find(unnamed); at != std::string::npos; at = name.find(unnamed))
            name.erase(at, unnamed.size());
        for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at))
            name.replace(at, 2, ".");
        return name;
    }
} // namespace detail

template<class Self>
class SpriteClass : public Sprite {
public:
    SpriteClass()
        : Sprite(detail::runtimeClassName<Self>())
    {
    }
    [[nodiscard]] std::string className() const override
    {
        static const std::string name = detail::runtimeClassName<Self>();
        return name;
    }
};

} // namespace velum::display
