// kt.GLNode, kt.DrawPrimitives and the registration of the GL module.
//
// A GL node's drawing is its script's draw handler (handler kind 20), called
// while the renderer executes the node's command with the node's model-view
// transform (16 numbers, column by column) and the transform-updated flag.
// Around the call the node is kept alive, and afterwards the engine's GL
// state cache is invalidated and the model-view matrix stack is put back as
// it was, so what the handler did to GL and to the stack cannot spoil the
// engine's next draw.

#include "kite/scripting/handwritten/lua_kite_opengl.h"

#include "kite/scripting/handwritten/lua_kite_arg_checks.h"
#include "kite/scripting/handwritten/lua_kite_gl_table.h"
#include "kite/scripting/handwritten/lua_kite_handler_call.h"

#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/DrawPrimitives.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/scene/GLNode.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

namespace kite {

namespace {

// Lets Lua scripts draw with GL in two ways: a node whose Lua handler runs in the middle of the
// engine's frame, and plain functions that turn tables and numbers into DrawPrimitives calls.
// registerOpenGLModule builds the Lua side first and then installs drawWithScript as the draw
// route of GLNode. From then on a drawn node leads to its handler, which is looked up in the
// handler registry by node and kind. The script's register and unregister entries touch only that
// registry. registerOpenGLManualMethods extends the class by name, so it belongs after
// registerOpenGLModule.
constexpr const char* kGLNodeType = "kt.GLNode";

// ---- the draw route -------------------------------------------------------------------

// The drawing target: the engine keeps drawing the frame into it after the
// handler, whatever framebuffer, viewport or scissor the handler left.
struct DrawTarget {
    // Signed because GetIntegerv writes GLint values; restore() casts it back to the unsigned name
    // that BindFramebuffer takes.
    GLint framebuffer = 0;
    GLint viewport[4] = {};
    // Kept apart from the test flag below: GL holds the box even while the scissor test is off, so
    // each can change without the other.
    GLint scissor[4] = {};
    GLboolean scissorTest = GL_FALSE;

    // Asks GL itself for the values, so it also sees what a handler changed by direct GL calls.
    // The snapshot to return to must be taken before the handler runs.
    static DrawTarget current()
    {
        DrawTarget target;
        gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &target.framebuffer);
        gl.GetIntegerv(GL_VIEWPORT, target.viewport);
        gl.GetIntegerv(GL_SCISSOR_BOX, target.scissor);
        target.scissorTest = gl.IsEnabled(GL_SCISSOR_TEST);
        return target;
    }

    // Sets back what differs from now.
    void restore() const
    {
        // A second snapshot, so that only real changes cost a GL call. If the handler moved just
        // the viewport, say from {0, 0, 960, 640} to {0, 0, 100, 100}, the other three comparisons
        // find no difference and a single Viewport call is made.
        const DrawTarget now = current();
        if (now.framebuffer != framebuffer) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
        }
        // Comparing bytes is the same as comparing values here, since an array of four integers
        // has no padding.
        if (std::memcmp(now.viewport, viewport, sizeof(viewport)) != 0) {
            gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        }
        if (std::memcmp(now.scissor, scissor, sizeof(scissor)) != 0) {
            gl.Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        }
        if (now.scissorTest != scissorTest) {
            if (scissorTest != GL_FALSE) {
                gl.Enable(GL_SCISSOR_TEST);
            } else {
                gl.Disable(GL_SCISSOR_TEST);
            }
        }
    }
};

// The draw route given to GLNode::setDrawRoute. It works as a bracket: matrix depth, top matrix
// and drawing target are recorded, the handler runs, and then the three are put back. Anything
// else a handler may change and the engine relies on has to be added on both sides of the call.
void drawWithScript(GLNode* node, const Mat4& transform, bool transformUpdated)
{
    const int handler = scriptHandlerOf(node, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    // Zero stands for no handler. Leaving here, before the snapshot, spares a node without a
    // handler the GL queries.
    if (handler == 0) {
        return;
    }
    MatrixStack* stack = RunningLoop::current().matrixStack;
    // Depth and top matrix are both needed: a handler can load another matrix without changing the
    // depth, which the depth alone would not show. Without a stack the two values are mere
    // fillers, as the restoring block below is skipped.
    const size_t depth = stack != nullptr ? stack->getDepth(MatrixStackType::MODELVIEW) : 0;
    const Mat4 top = stack != nullptr ? stack->getMatrix(MatrixStackType::MODELVIEW) : Mat4();
    const DrawTarget target = DrawTarget::current();

    callScriptHandler(handler, [&](LuaStack& s) {
        lua_State* L = s.getLuaState();
        // The first handler argument, with its array part sized for all 16 numbers at once.
        lua_createtable(L, 16, 0);
        for (int k = 0; k < 16; ++k) {
            lua_pushnumber(L, transform.m[k]);
            // Lua arrays start at 1, so m[0] lands at index 1 and m[12], the start of the fourth
            // column, at index 13. The table is at -2 because the number lies above it;
            // lua_rawseti pops the number.
            lua_rawseti(L, -2, k + 1);
        }
        lua_pushboolean(L, transformUpdated ? 1 : 0);
        // The number of arguments pushed: the matrix table and the flag.
        return 2;
    });

    target.restore();
    // Comes after target.restore(), which calls GL directly, so the cache forgets what it knew
    // before those calls as well as before the handler's.
    GL::invalidateStateCacheKeepingMatrices();
    if (stack != nullptr) {
        // At most one of the two loops runs. With a recorded depth of 3, a handler that leaves 5
        // causes two pops and one that leaves 1 causes two pushes.
        while (stack->getDepth(MatrixStackType::MODELVIEW) > depth) {
            stack->popMatrix(MatrixStackType::MODELVIEW);
        }
        while (stack->getDepth(MatrixStackType::MODELVIEW) < depth) {
            stack->pushMatrix(MatrixStackType::MODELVIEW);
        }
        // Done even when the depth already matched, and only after the loops, because it writes to
        // whichever level is then on top.
        stack->loadMatrix(MatrixStackType::MODELVIEW, top);
    }
}

// ---- kt.GLNode ----------------------------------------------------------------------

void raiseInvalidSelf(lua_State* L, const char* function)
{
    lua_pushfstring(L, "invalid 'self' in function '%s'", function);
    // Does not return: lua_error jumps out with the message just pushed. The callers rely on this
    // and use the node right after their null test.
    lua_error(L);
}

// Called on the class itself, so index 1 must be the class table and not an instance, and no
// further argument is accepted.
int glNodeCreate(lua_State* L)
{
    lbind_Error err{0, 0, ""};
    if (!lbind_isusertable(L, 1, kGLNodeType, 0, &err) || !lbind_isnoobj(L, 2, &err)) {
        luaRaiseBindingError(L, "create", &err);
    }
    GLNode* node = GLNode::create();
    // A failed creation reaches the script as nil, so the call still gives exactly one result.
    if (node == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lbindfix_pushusertype_ktobject(L, static_cast<int>(node->objectID), &node->luaID, static_cast<void*>(node),
                                   kGLNodeType);
    return 1;
}

int glNodeSetShaderProgram(lua_State* L)
{
    const char* function = "setShaderProgram";
    lbind_Error err{0, 0, ""};
    if (!lbind_isusertype(L, 1, kGLNodeType, 0, &err) || !lbind_isusertype(L, 2, "kt.GLProgram", 0, &err) ||
        !lbind_isnoobj(L, 3, &err)) {
        luaRaiseBindingError(L, function, &err);
    }
    GLNode* node = luaCheckedObject<GLNode>(L, 1, kGLNodeType);
    // A separate step from the type check above: a value can pass as the right type and still
    // yield no object.
    if (node == nullptr) {
        raiseInvalidSelf(L, function);
    }
    // A nil program skips the object lookup and reaches the node as a null pointer.
    GLProgram* program = lua_isnil(L, 2) ? nullptr : luaCheckedObject<GLProgram>(L, 2, "kt.GLProgram");
    node->setGLProgram(program);
    return 0;
}

// Files the function under the node and the kind GL_NODE_DRAW, the same pair that drawWithScript
// looks up. Nothing is drawn here; the function is called when the node's command is executed.
int glNodeRegisterScriptDrawHandler(lua_State* L)
{
    const char* function = "registerScriptDrawHandler";
    lbind_Error err{0, 0, ""};
    if (!lbind_isusertype(L, 1, kGLNodeType, 0, &err) || !lbindfix_isfunction(L, 2, "LUA_FUNCTION", 0, &err) ||
        !lbind_isnoobj(L, 3, &err)) {
        luaRaiseBindingError(L, function, &err);
    }
    GLNode* node = luaCheckedObject<GLNode>(L, 1, kGLNodeType);
    if (node == nullptr) {
        raiseInvalidSelf(L, function);
    }
    // The reference is made only after every check has passed, so a rejected call leaves no
    // function referenced without an owner.
    const int handler = lbindfix_ref_function(L, 2, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(node, handler, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

int glNodeUnregisterScriptDrawHandler(lua_State* L)
{
    const char* function = "unregisterScriptDrawHandler";
    lbind_Error err{0, 0, ""};
    if (!lbind_isusertype(L, 1, kGLNodeType, 0, &err) || !lbind_isnoobj(L, 2, &err)) {
        luaRaiseBindingError(L, function, &err);
    }
    GLNode* node = luaCheckedObject<GLNode>(L, 1, kGLNodeType);
    if (node == nullptr) {
        raiseInvalidSelf(L, function);
    }
    // With the entry gone, drawWithScript finds no handler for the node and returns early.
    ScriptHandlerMgr::getInstance()->removeObjectHandler(node, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

// The class collector. GL nodes are reference counted and live by their
// counts like every engine object: the binding core never hands one to Lua's
// ownership, and should a collection reach one anyway, a node that a parent
// (or anything else) holds must survive it, so the collector frees nothing.
int glNodeCollect(lua_State*)
{
    return 0;
}

// ---- kt.DrawPrimitives ------------------------------------------------------------

// A count or segment number: negative gives 0, beyond 32 bits the largest.
unsigned int toUnsigned(lua_State* L, int lo)
{
    const double value = lua_tonumber(L, lo);
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0)) {
        return 0;
    }
    // The limit is tested before the cast, because converting a double outside the target's range
    // is undefined in C++. So 2.9 gives 2 and 5000000000 gives 4294967295.
    return value >= 4294967295.0 ? 4294967295u : static_cast<unsigned int>(value);
}

// Caps the number so that a huge value from a script cannot demand endless curve pieces; 0 stays
// 0.
unsigned int segments(lua_State* L, int lo)
{
    return std::min(toUnsigned(L, lo), kMaxDrawSegments);
}

Vec2 point(lua_State* L, int lo)
{
    Vec2 value;
    luaval_to_vec2(L, lo, &value);
    return value;
}

Color4F colour(lua_State* L, int lo)
{
    Color4F value;
    luaval_to_color4f(L, lo, &value);
    return value;
}

// Points 1 to count of the array at index 1; raises the binding error of
// `function` at the first element that is not a table. Read one by one, so a
// count beyond the array costs no memory.
std::vector<Vec2> countedPoints(lua_State* L, unsigned int count, const char* function)
{
    std::vector<Vec2> points;
    for (unsigned int k = 1; k <= count; ++k) {
        // lua_rawgeti takes an int while count can reach 4294967295, so the index is held at the
        // largest int. The test below raises as soon as k passes that value, which also ends the
        // loop before k could wrap. With a count of 5 and three points, k = 4 reads nil and
        // raises.
        lua_rawgeti(L, 1, static_cast<int>(std::min<unsigned int>(k, 2147483647u)));
        if (!lua_istable(L, -1) || k > 2147483647u) {
            lua_pop(L, 1);
            luaRaiseArgumentError(L, function, 1, "array of point tables as long as the count");
        }
        // An absolute index, which stays right if the conversion pushes values of its own; -1
        // would then point at something else.
        points.push_back(point(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    return points;
}

// The whole array at index 1 as points; false when an element is not a table.
bool allPoints(lua_State* L, std::vector<Vec2>* out)
{
    // Receives an array that this function owns once the conversion succeeds: it is copied into
    // the vector and then released with delete[]. On failure `out` is left as it was.
    Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, 1, &points, &count)) {
        return false;
    }
    out->assign(points, points + count);
    delete[] points;
    return true;
}

// Like its neighbours, a plain function without a self, so the arguments start at index 1. The
// check string has one letter per argument, t for a table and n for a number.
int drawPoint(lua_State* L)
{
    luaCheckArguments(L, 1, "t", "drawPoint");
    DrawPrimitives::drawPoint(point(L, 1));
    return 0;
}

int drawPoints(lua_State* L)
{
    luaCheckArguments(L, 1, "tn", "drawPoints");
    const unsigned int count = toUnsigned(L, 2);
    // Covers negative counts too, which toUnsigned turns into 0. The array is then not read at
    // all.
    if (count == 0) {
        return 0;
    }
    const std::vector<Vec2> points = countedPoints(L, count, "drawPoints");
    DrawPrimitives::drawPoints(points.data(), count);
    return 0;
}

int drawLine(lua_State* L)
{
    luaCheckArguments(L, 1, "tt", "drawLine");
    DrawPrimitives::drawLine(point(L, 1), point(L, 2));
    return 0;
}

int drawRect(lua_State* L)
{
    luaCheckArguments(L, 1, "tt", "drawRect");
    DrawPrimitives::drawRect(point(L, 1), point(L, 2));
    return 0;
}

int drawSolidRect(lua_State* L)
{
    luaCheckArguments(L, 1, "ttt", "drawSolidRect");
    DrawPrimitives::drawSolidRect(point(L, 1), point(L, 2), colour(L, 3));
    return 0;
}

int drawPoly(lua_State* L)
{
    // Errors name this function ktDrawPoly, although scripts call it as drawPoly; countedPoints is
    // given the same name.
    luaCheckArguments(L, 1, "tnb", "ktDrawPoly");
    const unsigned int count = toUnsigned(L, 2);
    if (count == 0) {
        return 0;
    }
    const std::vector<Vec2> points = countedPoints(L, count, "ktDrawPoly");
    DrawPrimitives::drawPoly(points.data(), count, lua_toboolean(L, 3) != 0);
    return 0;
}

int drawSolidPoly(lua_State* L)
{
    luaCheckArguments(L, 1, "tnt", "drawSolidPoly");
    const unsigned int count = toUnsigned(L, 2);
    if (count == 0) {
        return 0;
    }
    const std::vector<Vec2> points = countedPoints(L, count, "drawSolidPoly");
    DrawPrimitives::drawSolidPoly(points.data(), count, colour(L, 3));
    return 0;
}

float optionalScale(lua_State* L, int lo)
{
    // Decided by the number of arguments, not by the value: a missing scale means 1, while a given
    // 0 stays 0.
    return lua_gettop(L) >= lo ? static_cast<float>(lua_tonumber(L, lo)) : 1.0f;
}

int drawCircle(lua_State* L)
{
    // Capital letters mark arguments that may be left out. With six arguments the first scale is
    // read from index 6 and the second becomes 1. drawSolidCircle has no boolean, so its scales
    // sit one index lower.
    luaCheckArguments(L, 1, "tnnnbNN", "drawCircle");
    DrawPrimitives::drawCircle(point(L, 1), static_cast<float>(lua_tonumber(L, 2)),
                               static_cast<float>(lua_tonumber(L, 3)), segments(L, 4), lua_toboolean(L, 5) != 0,
                               optionalScale(L, 6), optionalScale(L, 7));
    return 0;
}

int drawSolidCircle(lua_State* L)
{
    luaCheckArguments(L, 1, "tnnnNN", "drawSolidCircle");
    DrawPrimitives::drawSolidCircle(point(L, 1), static_cast<float>(lua_tonumber(L, 2)),
                                    static_cast<float>(lua_tonumber(L, 3)), segments(L, 4), optionalScale(L, 5),
                                    optionalScale(L, 6));
    return 0;
}

int drawQuadBezier(lua_State* L)
{
    luaCheckArguments(L, 1, "tttn", "drawQuadBezier");
    DrawPrimitives::drawQuadBezier(point(L, 1), point(L, 2), point(L, 3), segments(L, 4));
    return 0;
}

int drawCubicBezier(lua_State* L)
{
    luaCheckArguments(L, 1, "ttttn", "drawCubicBezier");
    DrawPrimitives::drawCubicBezier(point(L, 1), point(L, 2), point(L, 3), point(L, 4), segments(L, 5));
    return 0;
}

// Takes no count: the length comes from the array itself. Unlike drawPoints, an element that is
// not a table raises no error; nothing is drawn, as with an empty array.
int drawCatmullRom(lua_State* L)
{
    luaCheckArguments(L, 1, "tn", "drawCatmullRom");
    std::vector<Vec2> points;
    if (!allPoints(L, &points) || points.empty()) {
        return 0;
    }
    DrawPrimitives::drawCatmullRom(points, segments(L, 2));
    return 0;
}

int drawCardinalSpline(lua_State* L)
{
    luaCheckArguments(L, 1, "tnn", "drawCardinalSpline");
    std::vector<Vec2> points;
    if (!allPoints(L, &points) || points.empty()) {
        return 0;
    }
    DrawPrimitives::drawCardinalSpline(points, static_cast<float>(lua_tonumber(L, 2)), segments(L, 3));
    return 0;
}

// Wraps instead of clamping: 300 gives 44, 256 gives 0 and -1 gives 255.
unsigned char lowByte(lua_State* L, int lo)
{
    const double value = lua_tonumber(L, lo);
    // The bounds lie just inside the 64-bit range, so the cast is defined. Values beyond them and
    // NaN give 0.
    const int64_t whole = (value > -9.2e18 && value < 9.2e18) ? static_cast<int64_t>(value) : 0;
    return static_cast<unsigned char>(whole & 0xff);
}

int drawColor4B(lua_State* L)
{
    luaCheckArguments(L, 1, "nnnn", "drawColor4B");
    DrawPrimitives::drawColor4B(lowByte(L, 1), lowByte(L, 2), lowByte(L, 3), lowByte(L, 4));
    return 0;
}

// Passes the components on as they are, with neither the wrapping of drawColor4B nor a limit.
int drawColor4F(lua_State* L)
{
    luaCheckArguments(L, 1, "nnnn", "drawColor4F");
    DrawPrimitives::drawColor4F(static_cast<float>(lua_tonumber(L, 1)), static_cast<float>(lua_tonumber(L, 2)),
                                static_cast<float>(lua_tonumber(L, 3)), static_cast<float>(lua_tonumber(L, 4)));
    return 0;
}

int setPointSize(lua_State* L)
{
    luaCheckArguments(L, 1, "n", "setPointSize");
    DrawPrimitives::setPointSize(static_cast<float>(lua_tonumber(L, 1)));
    return 0;
}

// The drawing functions reach GL through the engine's cache; a script's own
// GL calls in between are covered by the gl table.
const luaL_Reg kDrawPrimitives[] = {
    {"drawPoint", drawPoint},
    {"drawPoints", drawPoints},
    {"drawLine", drawLine},
    {"drawRect", drawRect},
    {"drawSolidRect", drawSolidRect},
    {"drawPoly", drawPoly},
    {"drawSolidPoly", drawSolidPoly},
    {"drawCircle", drawCircle},
    {"drawSolidCircle", drawSolidCircle},
    {"drawQuadBezier", drawQuadBezier},
    {"drawCubicBezier", drawCubicBezier},
    {"drawCatmullRom", drawCatmullRom},
    {"drawCardinalSpline", drawCardinalSpline},
    {"drawColor4B", drawColor4B},
    {"drawColor4F", drawColor4F},
    {"setPointSize", setPointSize},
};

// Entries handed over while the class is being registered.
const LuaMethod kGLNodeMethods[] = {
    {"create", glNodeCreate, {"() -> kt.GLNode", true}},
    {"setShaderProgram", glNodeSetShaderProgram, {"(program: kt.GLProgram)"}},
};

// Entries added by a separate call, once the class exists.
const LuaMethod kGLNodeManualMethods[] = {
    {"registerScriptDrawHandler", glNodeRegisterScriptDrawHandler, {"(handler: function)"}},
    {"unregisterScriptDrawHandler", glNodeUnregisterScriptDrawHandler, {"()"}},
};

} // namespace

void registerOpenGLModule(lua_State* L)
{
    // Remembered so that the function leaves the Lua stack at the height it found.
    const int top = lua_gettop(L);
    lbind_module(L, nullptr, 0);
    // Each beginmodule is matched by an endmodule below, the inner one closed first; the class
    // must be registered while "kt" is open.
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "kt", 0);
    lbind_beginmodule(L, "kt");
    luaRegisterClass(L, kGLNodeType, "kt.Node", typeid(GLNode).name(), kGLNodeMethods);
    // GL nodes keep the type of their base where the engine hands them out.
    g_luaType.erase(typeid(GLNode).name());
    // Both metatables, plain and const, get the collector that frees nothing. One that does not
    // exist is skipped, and the pop removes the looked-up value in either case.
    for (const char* name : {kGLNodeType, "const kt.GLNode"}) {
        luaL_getmetatable(L, name);
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, glNodeCollect);
            lua_setfield(L, -2, ".collector");
        }
        lua_pop(L, 1);
    }
    lbind_endmodule(L);
    lbind_endmodule(L);

    lua_getfield(L, LUA_GLOBALSINDEX, "kt");
    if (lua_istable(L, -1)) {
        // A fresh table, so registering again replaces the former set of functions. If "kt" is not
        // a table, the drawing functions are left out.
        lua_newtable(L);
        for (const luaL_Reg& entry : kDrawPrimitives) {
            lua_pushcfunction(L, entry.func);
            lua_setfield(L, -2, entry.name);
        }
        // Pops the filled table and stores it in "kt", which lies just beneath it.
        lua_setfield(L, -2, "DrawPrimitives");
    }
    lua_settop(L, top);

    registerGLTable(L);
    // Set last, when the Lua tables are in place. The route is static, so it serves GL nodes in
    // general and not one node.
    GLNode::setDrawRoute(drawWithScript);
}

void registerOpenGLManualMethods(lua_State* L)
{
    luaAddMethods(L, kGLNodeType, kGLNodeManualMethods);
}

} // namespace kite
