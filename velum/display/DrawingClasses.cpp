/*
 * Registers the drawing classes by name with the shared class registry, using three kinds of
 * entry. Enumeration and interface names go in with no static functions and no factory. BitmapData
 * and Graphics get static functions that turn the loose argument list into typed calls. The
 * drawing data, OptimizedPerlin and Bitmap get factories that build a default instance. Classes
 * with native primitives also get their velStaticInit attached under the same name, so the
 * registry can load those primitives.
 */
#include "velum/display/DrawingClasses.h"

#include "velum/display/Bitmap.h"
#include "velum/display/BitmapData.h"
#include "velum/display/Graphics.h"
#include "velum/display/GraphicsBitmapFill.h"
#include "velum/display/GraphicsEndFill.h"
#include "velum/display/GraphicsGradientFill.h"
#include "velum/display/GraphicsPath.h"
#include "velum/display/GraphicsSolidFill.h"
#include "velum/display/GraphicsStroke.h"
#include "velum/display/GraphicsTrianglePath.h"
#include "velum/display/OptimizedPerlin.h"
#include "velum/display/Tilesheet.h"
#include "kiln/ClassRegistry.h"
#include "velum/utils/ByteArray.h"

namespace velum::display {

void registerDrawingClasses()
{
    using kiln::Args;
    using kiln::Dynamic;
    using kiln::Function;
    auto& registry = kiln::ClassRegistry::instance();

    // Each of these names gets an empty static table and a null factory, so it can be named
    // through the registry but neither created nor called.
    for (const char* name : {"velum.display.CapsStyle", "velum.display.JointStyle", "velum.display.LineScaleMode",
                             "velum.display.GradientType", "velum.display.SpreadMethod", "velum.display.InterpolationMethod",
                             "velum.display.TriangleCulling", "velum.display.GraphicsPathWinding",
                             "velum.display.IGraphicsData"})
        registry.add({name, {}, nullptr});

    // Optional arguments absent or null take their defaults, as for every framework call.
    auto optionalInt = [](Args a, size_t i) -> std::optional<int> {
        if (a.size() <= i || a[i].isNull())
            return std::nullopt;
        return a[i].toInt();
    };
    registry.add({"velum.display.BitmapData",
                  {{"createColor", Function::fromLambda([optionalInt](Args a) -> Dynamic {
                        // A missing first argument becomes 0; a present but null one still goes
                        // through toInt.
                        return BitmapData::createColor(a.empty() ? 0 : a[0].toInt(), optionalInt(a, 1));
                    })},
                   {"extractAlpha", Function::fromLambda([](Args a) -> Dynamic {
                        return BitmapData::extractAlpha(a.empty() ? 0 : a[0].toInt());
                    })},
                   {"extractColor", Function::fromLambda([](Args a) -> Dynamic {
                        return BitmapData::extractColor(a.empty() ? 0 : a[0].toInt());
                    })},
                   {"load", Function::fromLambda([optionalInt](Args a) -> Dynamic {
                        // A missing path becomes the empty string, and a missing or null second
                        // argument becomes 0 through value_or.
                        return BitmapData::load(a.empty() ? std::string() : a[0].toString(), optionalInt(a, 1).value_or(0));
                    })},
                   {"loadFromBytes", Function::fromLambda([](Args a) -> Dynamic {
                        // Missing arguments become null references; present ones are converted
                        // with asRef.
                        return BitmapData::loadFromBytes(a.size() > 0 ? a[0].asRef<utils::ByteArray>() : nullptr,
                                                         a.size() > 1 ? a[1].asRef<utils::ByteArray>() : nullptr);
                    })}},
                  nullptr});
    // Attached under the same name as the entry above, so both refer to the one class.
    registry.addStaticInit("velum.display.BitmapData", &BitmapData::velStaticInit);

    registry.add({"velum.display.Graphics",
                  {{"RGBA", Function::fromLambda([optionalInt](Args a) -> Dynamic {
                        // Same defaults as createColor: colour 0 when absent, and alpha nullopt
                        // when absent or null.
                        return Graphics::RGBA(a.empty() ? 0 : a[0].toInt(), optionalInt(a, 1));
                    })}},
                  nullptr});
    registry.addStaticInit("velum.display.Graphics", &Graphics::velStaticInit);

    // The drawing data: each made with its defaults when created by name.
    registry.add({"velum.display.GraphicsSolidFill", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<GraphicsSolidFill>()); }});
    registry.addStaticInit("velum.display.GraphicsSolidFill", &GraphicsSolidFill::velStaticInit);
    registry.add({"velum.display.GraphicsGradientFill", {},
                  [] { return kiln::Ref<kiln::Object>(kiln::make<GraphicsGradientFill>()); }});
    registry.addStaticInit("velum.display.GraphicsGradientFill", &GraphicsGradientFill::velStaticInit);
    registry.add({"velum.display.GraphicsBitmapFill", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<GraphicsBitmapFill>()); }});
    registry.addStaticInit("velum.display.GraphicsBitmapFill", &GraphicsBitmapFill::velStaticInit);
    registry.add({"velum.display.GraphicsStroke", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<GraphicsStroke>()); }});
    registry.addStaticInit("velum.display.GraphicsStroke", &GraphicsStroke::velStaticInit);
    registry.add({"velum.display.GraphicsPath", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<GraphicsPath>()); }});
    registry.addStaticInit("velum.display.GraphicsPath", &GraphicsPath::velStaticInit);
    registry.add({"velum.display.GraphicsTrianglePath", {},
                  [] { return kiln::Ref<kiln::Object>(kiln::make<GraphicsTrianglePath>()); }});
    registry.addStaticInit("velum.display.GraphicsTrianglePath", &GraphicsTrianglePath::velStaticInit);
    registry.add({"velum.display.GraphicsEndFill", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<GraphicsEndFill>()); }});
    registry.addStaticInit("velum.display.GraphicsEndFill", &GraphicsEndFill::velStaticInit);

    // No factory, so a Tilesheet cannot be made by name, yet its primitives are still loaded.
    registry.add({"velum.display.Tilesheet", {}, nullptr});
    registry.addStaticInit("velum.display.Tilesheet", &Tilesheet::velStaticInit);

    // No static initialiser is attached for OptimizedPerlin in this function.
    registry.add({"velum.display.OptimizedPerlin", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<OptimizedPerlin>()); }});

    // Bitmap gets a factory but no static initialiser here.
    registry.add({"velum.display.Bitmap", {}, [] { return kiln::Ref<kiln::Object>(kiln::make<Bitmap>()); }});
}

} // namespace velum::display
