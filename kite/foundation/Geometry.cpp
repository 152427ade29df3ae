/*
 * Compares sizes and rectangles, tests points and overlaps, and parses the brace text forms into
 * values. The parsers share splitWithForm, which cuts one pair into two number strings;
 * RectFromString first separates its text into a point and a size and passes each to it. Text that
 * fails a structural check gives the zero value and not a partly filled one.
 */
#include "kite/foundation/Geometry.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace kite {

bool Size::equals(const Size& s) const
{
    return std::fabs(width - s.width) < FLT_EPSILON && std::fabs(height - s.height) < FLT_EPSILON;
}

bool Rect::equals(const Rect& r) const
{
    return origin.equals(r.origin) && size.equals(r.size);
}

bool Rect::containsPoint(const Vec2& p) const
{
    // A negative size puts the maximum below the minimum, so such a rectangle contains no point.
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& r) const
{
    return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() ||
             getMaxY() < r.getMinY() || r.getMaxY() < getMinY());
}

namespace {

// Accepts text of the form "{a,b}": the part between the first '{' and the
// first '}' must hold exactly two non-empty pieces separated by one comma and
// no further braces. Text outside the braces is ignored.
bool splitWithForm(const std::string& content, std::vector<std::string>& strs)
{
    strs.clear();
    if (content.empty()) {
        return false;
    }
    const size_t l = content.find('{');
    const size_t r = content.find('}');
    if (l == std::string::npos || r == std::string::npos || l > r) {
        return false;
    }
    const std::string inner = content.substr(l + 1, r - l - 1);
    if (inner.empty() || inner.find('{') != std::string::npos || inner.find('}') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // Empty pieces are kept for the check below: "{1,,2}" gives three pieces and "{1,}" an empty
    // second one, and both are refused.
    for (;;) {
        const size_t comma = inner.find(',', start);
        if (comma == std::string::npos) {
            strs.push_back(inner.substr(start));
            break;
        }
        strs.push_back(inner.substr(start, comma - start));
        start = comma + 1;
    }
    if (strs.size() != 2 || strs[0].empty() || strs[1].empty()) {
        strs.clear();
        return false;
    }
    return true;
}

float readFloat(const std::string& s)
{
    return static_cast<float>(std::atof(s.c_str()));
}

} // namespace

Vec2 PointFromString(const std::string& str)
{
    std::vector<std::string> strs;
    if (!splitWithForm(str, strs)) {
        return Vec2::ZERO;
    }
    return Vec2(readFloat(strs[0]), readFloat(strs[1]));
}

Size SizeFromString(const std::string& str)
{
    std::vector<std::string> strs;
    if (!splitWithForm(str, strs)) {
        return Size::ZERO;
    }
    return Size(readFloat(strs[0]), readFloat(strs[1]));
}

Rect RectFromString(const std::string& str)
{
    if (str.empty()) {
        return Rect::ZERO;
    }
    const size_t l = str.find('{');
    // The third '}' of the text closes the outer braces.
    size_t r = str.find('}');
    // With fewer than three closing braces r ends as npos, and the text is refused below.
    for (int i = 1; i < 3 && r != std::string::npos; ++i) {
        r = str.find('}', r + 1);
    }
    if (l == std::string::npos || r == std::string::npos || l >= r) {
        return Rect::ZERO;
    }
    const std::string content = str.substr(l + 1, r - l - 1);
    const size_t e = content.find('}');
    if (e == std::string::npos) {
        return Rect::ZERO;
    }
    // For "{{1,2},{3,4}}" the content is "{1,2},{3,4}". Searching from the first '}' skips the
    // comma inside the point and finds the one between the pairs, giving "{1,2}" and "{3,4}".
    const size_t c = content.find(',', e);
    if (c == std::string::npos) {
        return Rect::ZERO;
    }
    std::vector<std::string> point;
    std::vector<std::string> size;
    if (!splitWithForm(content.substr(0, c), point) || !splitWithForm(content.substr(c + 1), size)) {
        return Rect::ZERO;
    }
    return Rect(readFloat(point[0]), readFloat(point[1]), readFloat(size[0]), readFloat(size[1]));
}

} // namespace kite
