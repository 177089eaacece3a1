#include "velum/display/Sprite.h"

namespace velum::display {

namespace {

// The class name cut after its last ".", or the whole name when it has none.
std::string typeOf(std::string_view className)
{
    size_t dot = className.rfind('.');
    return std::string(dot == std::string_view::npos ? className : className.substr(dot + 1));
}

} // namespace

Sprite::Sprite()
    : Sprite("velum.display.Sprite")
{
}

Sprite::Sprite(std::string_view runtimeClassName)
    : DisplayObjectContainer(vel_create_display_object_container(), typeOf(runtimeClassName))
{
}

std::string Sprite::velGetType() const { return typeOf(className()); }

void Sprite::startDrag(bool lockCenter, const kiln::Ref<geom::Rectangle>& bounds)
{
    if (auto* host = dynamic_cast<DragHost*>(velGetStage()))
        host->velStartDrag(this, lockCenter, bounds);
}

void Sprite::stopDrag()
{
    if (auto* host = dynamic_cast<DragHost*>(velGetStage()))
        host->velStopDrag(this);
}

} // namespace velum::display
