// Property-list texts of points, sizes and rectangles come from resource files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kite/foundation/Geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const kite::Vec2 p = kite::PointFromString(text);
    const kite::Size s = kite::SizeFromString(text);
    const kite::Rect r = kite::RectFromString(text);
    // Keep the results observable.
    volatile float sink = p.x + p.y + s.width + s.height + r.origin.x + r.size.height;
    (void)sink;
    return 0;
}
