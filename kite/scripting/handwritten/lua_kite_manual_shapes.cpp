#include "kite/scripting/handwritten/lua_kite_manual_shapes.h"

#include "kite/scene/DrawNode.h"
#include "kite/scene/MotionStreak.h"

#include <vector>

namespace kite {

namespace {

using DrawNodeS = LuaBind<DrawNode, "kt.DrawNode">;

// drawPolygon(points, count, fillColor, borderWidth, borderColor): points 1 to
// count of the array, each a Vec2 table. A missing or malformed point, or a
// colour that does not convert, draws nothing. The points are read one by one,
// so a count larger than the array costs no memory.
int drawNodeDrawPolygon(lua_State* L)
{
    DrawNode* node = DrawNodeS::self(L);
    if (node == nullptr || lua_gettop(L) != 6) {
        return 0;
    }
    const double wanted = lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0.0;
    if (!(wanted >= 1.0)) {
        return 0;
    }
    const double limit = 2147483647.0;
    const auto count = static_cast<int>(wanted < limit ? wanted : limit);

    std::vector<Vec2> points;
    for (int i = 1; i <= count; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, 2);  // a value that cannot be indexed raises a Lua error
        Vec2 point;
        const bool ok = lua_istable(L, -1) && luaval_to_vec2(L, lua_gettop(L), &point);
        lua_pop(L, 1);
        if (!ok) {
            return 0;
        }
        points.push_back(point);
    }

    Color4F fill;
    Color4F border;
    if (!luaval_to_color4f(L, 4, &fill) || !luaval_to_color4f(L, 6, &border)) {
        return 0;
    }
    const auto borderWidth = static_cast<float>(lua_isnumber(L, 5) ? lua_tonumber(L, 5) : 0.0);
    node->drawPolygon(points.data(), count, fill, borderWidth, border);
    return 0;
}

template <class T, LuaTypeName Name>
constexpr LuaBinding setBlendFunc = LuaBind<T, Name>::template method<[](T* object, int src, int dst) {
    object->setBlendFunc(BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
}>;

const LuaMethod kDrawNodeMethods[] = {
    {"drawPolygon", drawNodeDrawPolygon, {"(points: Vec2[], count: integer, fillColor: Color4F, borderWidth: number, borderColor: Color4F)"}},
    {"setBlendFunc", setBlendFunc<DrawNode, "kt.DrawNode">},
};

const LuaMethod kMotionStreakMethods[] = {
    {"setBlendFunc", setBlendFunc<MotionStreak, "kt.MotionStreak">},
};

} // namespace

std::span<const LuaMethod> drawNodeManualMethods()
{
    return kDrawNodeMethods;
}

std::span<const LuaMethod> motionStreakManualMethods()
{
    return kMotionStreakMethods;
}

} // namespace kite
