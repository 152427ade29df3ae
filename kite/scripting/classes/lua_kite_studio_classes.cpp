// The armature classes of "kts": kts.ArmatureDataManager, kts.DisplayManager,
// kts.ArmatureAnimation and kts.Armature.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/actions/InstantActions.h"
#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/DisplayManager.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaClassBinding.h"

#include <string>
#include <vector>

namespace kite {

using kitestudio::Armature;
using kitestudio::ArmatureAnimation;
using kitestudio::ArmatureDataManager;
using kitestudio::DisplayManager;

namespace {

// The strings of an array, in order; other values are skipped.
std::vector<std::string> stringsOf(LuaTableArg table)
{
    // The result can be shorter than the table, because skipped values leave no gap: {"walk", 5,
    // "run"} has length 3 but gives "walk" and "run", with "run" at index 1 of the vector. An
    // empty table gives an empty vector. playWithNames hands the result on as it stands, so a
    // position in it need not match the position in the script's array.
    std::vector<std::string> names;
    // lua_objlen runs no metamethod. For an array with nil holes Lua may report the position
    // before a hole as the length, so names after the hole may not be reached.
    const int length = static_cast<int>(lua_objlen(table.L, table.index));
    // Lua arrays start at 1, so the bound is inclusive.
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(table.L, table.index, i);
        // The exact type is tested because lua_isstring also accepts numbers, which lua_tolstring
        // would then turn into strings: 5 would become the name "5" instead of being skipped.
        if (lua_type(table.L, -1) == LUA_TSTRING) {
            size_t n = 0;
            const char* chars = lua_tolstring(table.L, -1, &n);
            // The characters belong to Lua and may be collected once the value has left the stack,
            // so the copy has to be made before the pop. Passing the length keeps names that hold
            // zero bytes whole.
            names.emplace_back(chars, n);
        }
        // Runs for skipped values too. Without it the stack would grow by one slot per element,
        // and an index counted from the top would stop pointing at the table.
        lua_pop(table.L, 1);
    }
    return names;
}

using ManagerS = LuaBind<ArmatureDataManager, "kts.ArmatureDataManager">;
using AnimationS = LuaBind<ArmatureAnimation, "kts.ArmatureAnimation">;
using ArmatureS = LuaBind<Armature, "kts.Armature">;

// Armature data have no script class: the table is always empty.
int managerGetArmatureDatas(lua_State* L)
{
    // The count includes the receiver, so 1 means a call without arguments. A wrong receiver or an
    // extra argument returns no value, which a script's assignment reads as nil, not as an empty
    // table.
    if (ManagerS::self(L) == nullptr || lua_gettop(L) != 1) {
        return 0;
    }
    // A new table is made for each call, so a script that fills it changes neither the manager nor
    // the result of a later call.
    lua_newtable(L);
    return 1;
}

// The armature by name, carrying the table "class" whose "__cname" is
// "Armature"; nil when there is none.
int armatureCreate(lua_State* L)
{
    // Slot 1 holds whatever the function was called on, as in kts.Armature:create("hero"), and is
    // not examined; slot 2 is the name. lua_isstring lets a number through as well, so 7 is looked
    // up as "7". A call of another shape returns no value.
    if (lua_gettop(L) != 2 || !lua_isstring(L, 2)) {
        return 0;
    }
    Armature* armature = Armature::create(lua_tostring(L, 2));
    luaPushObject(L, armature);
    // Setting a field on nil would raise a Lua error, so the "class" table is attached to a real
    // armature alone.
    if (armature != nullptr) {
        // The stack now holds the armature with the new table above it. The first lua_setfield
        // pops the string into the table, the second pops the table into the armature's "class"
        // field, and the armature is left on top as the single result.
        lua_newtable(L);
        lua_pushstring(L, "Armature");
        lua_setfield(L, -2, "__cname");
        lua_setfield(L, -2, "class");
    }
    return 1;
}

// One string argument drops that name's creations; any other count all.
int armatureClearAsync(lua_State* L)
{
    // Slot 1 is again the receiver, so a count of 2 means one argument. Unlike armatureCreate,
    // this function turns no call away: one argument that is neither string nor number, nil
    // included, takes the else branch, as does a call with two or more arguments.
    if (lua_gettop(L) == 2 && lua_isstring(L, 2)) {
        Armature::clearAsync(lua_tostring(L, 2));
    } else {
        Armature::clearAsync("");
    }
    return 0;
}

// {a, b, g, r}, set in that order.
int armatureGetColor4B(lua_State* L)
{
    Armature* armature = ArmatureS::self(L);
    // The receiver and both coordinates make 3. lua_isnumber also accepts strings that read as
    // numbers, so "12" passes as 12. When a check fails nothing is returned and the engine is not
    // asked.
    if (armature == nullptr || lua_gettop(L) != 3 || !lua_isnumber(L, 2) || !lua_isnumber(L, 3)) {
        return 0;
    }
    // Both coordinates reach the engine as integers, so a fraction given by the script is lost.
    // The colour is held by value here, and the table built from it is a separate copy: changing
    // its fields in a script does not touch the armature.
    const Color4B color = armature->getColor4B(static_cast<int>(lua_tointeger(L, 2)),
                                               static_cast<int>(lua_tointeger(L, 3)));
    lua_newtable(L);
    // Each pushed number sits above the table, hence -2 in the lua_setfield that follows. That
    // call pops the number, so the table is back on top for the next component and is the one
    // value returned.
    lua_pushinteger(L, color.a);
    lua_setfield(L, -2, "a");
    lua_pushinteger(L, color.b);
    lua_setfield(L, -2, "b");
    lua_pushinteger(L, color.g);
    lua_setfield(L, -2, "g");
    lua_pushinteger(L, color.r);
    lua_setfield(L, -2, "r");
    return 1;
}

} // namespace

// Builds the script class from a table of names and bound functions. S::method entries take the
// object as their first parameter, S::function entries have none. The alias ManagerS is shared
// with managerGetArmatureDatas, so the hand-written function checks its receiver against the same
// class name as the generated ones.
int lua_register_kite_ArmatureDataManager(lua_State* L)
{
    using S = ManagerS;
    using T = ArmatureDataManager;
    // The lambdas are template arguments, so they cannot capture anything; what they need has to
    // arrive as a parameter. Where an entry lists several, they differ in their number of
    // parameters. addArmatureFileInfoAsync without a handler passes nullptr on, so the engine gets
    // the same call in both forms. A hand-written function carries a text of its signature, since
    // it has no typed parameters to take one from.
    static const LuaMethod methods[] = {
        {"addArmatureFileInfo", S::method<[](T* m, const std::string& path) { m->addArmatureFileInfo(path); }>},
        {"addArmatureFileInfoAsync",
         S::method<[](T* m, const std::string& path) { m->addArmatureFileInfoAsync(path, nullptr); },
                   [](T* m, const std::string& path, CallFunc* handler) { m->addArmatureFileInfoAsync(path, handler); }>},
        {"clearDataAsync", S::method<&T::clearDataAsync>},
        {"removeArmatureFileInfo", S::method<[](T* m, const std::string& path) { m->removeArmatureFileInfo(path); }>},
        {"init", S::method<[](T* m) { return m->init(); }>},
        {"removeArmatureData", S::method<[](T* m, const std::string& id) { m->removeArmatureData(id); }>},
        {"getArmatureDatas", managerGetArmatureDatas, {"() -> table"}},
        {"isAutoLoadSpriteFile", S::method<&T::isAutoLoadSpriteFile>},
        {"addSpriteFrameFromFile",
         S::method<[](T* m, const std::string& plist, const std::string& image) {
                       // The two-argument form ends in the same three-argument engine call as the
                       // form below.
                       m->addSpriteFrameFromFile(plist, image, "");
                   },
                   [](T* m, const std::string& plist, const std::string& image, const std::string& config) {
                       m->addSpriteFrameFromFile(plist, image, config);
                   }>},
        {"destroyInstance", S::function<[] { T::destroyInstance(); }>},
        {"getInstance", S::function<[] { return T::getInstance(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Registers the display class. Its methods are wrapped in lambdas with fixed parameter types,
// which settles which engine overload is meant: containPoint takes either one point or two
// numbers, and the two forms differ in argument count.
int lua_register_kite_DisplayManager(lua_State* L)
{
    using S = LuaBind<DisplayManager, "kts.DisplayManager">;
    using T = DisplayManager;
    static const LuaMethod methods[] = {
        {"getDisplayRenderNode", S::method<[](T* d) { return d->getDisplayRenderNode(); }>},
        {"getAnchorPointInPoints", S::method<[](T* d) { return d->getAnchorPointInPoints(); }>},
        {"getDisplayRenderNodeType", S::method<[](T* d) { return d->getDisplayRenderNodeType(); }>},
        {"removeDisplay", S::method<[](T* d, int index) { d->removeDisplay(index); }>},
        {"setForceChangeDisplay", S::method<[](T* d, bool force) { d->setForceChangeDisplay(force); }>},
        {"getContentSize", S::method<[](T* d) { return d->getContentSize(); }>},
        {"getBoundingBox", S::method<[](T* d) { return d->getBoundingBox(); }>},
        {"addDisplay", S::method<[](T* d, Node* node, int index) { d->addDisplay(node, index); }>},
        {"containPoint", S::method<[](T* d, const Vec2& point) {
                                       // The parameter is const, so the engine is given a
                                       // modifiable copy. Anything it wrote to that copy would end
                                       // here; the script sees the returned result alone.
                                       Vec2 p = point;
                                       return d->containPoint(p);
                                   },
                                   [](T* d, float x, float y) { return d->containPoint(x, y); }>},
        {"changeDisplayWithIndex", S::method<[](T* d, int index, bool force) { d->changeDisplayWithIndex(index, force); }>},
        {"changeDisplayWithName",
         S::method<[](T* d, const std::string& name, bool force) { d->changeDisplayWithName(name, force); }>},
        {"isForceChangeDisplay", S::method<[](T* d) { return d->isForceChangeDisplay(); }>},
        {"getCurrentDisplayIndex", S::method<[](T* d) { return d->getCurrentDisplayIndex(); }>},
        {"getAnchorPoint", S::method<[](T* d) { return d->getAnchorPoint(); }>},
        {"getDecorativeDisplayList", S::method<[](T* d) { return d->getDecorativeDisplayList(); }>},
        {"isVisible", S::method<[](T* d) { return d->isVisible(); }>},
        {"setVisible", S::method<[](T* d, bool visible) { d->setVisible(visible); }>},
        {"new", S::function<[] { return luaNew<T>(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Registers the animation class. The play functions come in one-, two- and three-argument forms
// that fill in what the script leaves out. The fill-in for the last argument depends on its type:
// playWithIndexes and playWithNames take a boolean and use true, while play and playWithIndex take
// an integer and use -1. A change to one of these values has to be made in both shorter forms.
int lua_register_kite_ArmatureAnimation(lua_State* L)
{
    using S = AnimationS;
    using T = ArmatureAnimation;
    static const LuaMethod methods[] = {
        {"getSpeedScale", S::method<[](T* a) { return a->getSpeedScale(); }>},
        {"getTotalFrames", S::method<[](T* a) { return a->getTotalFrames(); }>},
        {"getCurrentFrame", S::method<[](T* a) { return a->getCurrentFrame(); }>},
        {"getFrameRate", S::method<[](T* a) { return a->getFrameRate(); }>},
        {"pause", S::method<[](T* a) { a->pause(); }>},
        {"setSpeedScale", S::method<[](T* a, float scale) { a->setSpeedScale(scale); }>},
        {"init", S::method<[](T* a, Armature* armature) { return a->init(armature); }>},
        {"playWithIndexes",
         S::method<[](T* a, const std::vector<int>& indexes) { a->playWithIndexes(indexes, -1, true); },
                   [](T* a, const std::vector<int>& indexes, int durationTo) { a->playWithIndexes(indexes, durationTo, true); },
                   [](T* a, const std::vector<int>& indexes, int durationTo, bool loop) {
                       // Full form. With indexes {0, 2} the shorter calls become ({0, 2}, -1,
                       // true) and, with a duration of 10, ({0, 2}, 10, true).
                       a->playWithIndexes(indexes, durationTo, loop);
                   }>},
        {"play", S::method<[](T* a, const std::string& name) { a->play(name, -1, -1); },
                           [](T* a, const std::string& name, int durationTo) { a->play(name, durationTo, -1); },
                           [](T* a, const std::string& name, int durationTo, int loop) {
                               // Here the last argument is a number, not a boolean: play("walk")
                               // becomes ("walk", -1, -1) and play("walk", 10) becomes ("walk",
                               // 10, -1).
                               a->play(name, durationTo, loop);
                           }>},
        {"gotoAndPause", S::method<[](T* a, int frame) { a->gotoAndPause(frame); }>},
        {"resume", S::method<[](T* a) { a->resume(); }>},
        {"stop", S::method<[](T* a) { a->stop(); }>},
        {"update", S::method<[](T* a, float dt) { a->update(dt); }>},
        {"playWithIndex", S::method<[](T* a, int index) { a->playWithIndex(index, -1, -1); },
                                    [](T* a, int index, int durationTo) { a->playWithIndex(index, durationTo, -1); },
                                    [](T* a, int index, int durationTo, int loop) {
                                        // Fills in like play: playWithIndex(2) becomes (2, -1,
                                        // -1).
                                        a->playWithIndex(index, durationTo, loop);
                                    }>},
        {"getCurrentMovementID", S::method<[](T* a) { return a->getCurrentMovementID(); }>},
        {"gotoAndPlay", S::method<[](T* a, int frame) { a->gotoAndPlay(frame); }>},
        {"playWithNames",
         S::method<[](T* a, LuaTableArg names) { a->playWithNames(stringsOf(names), -1, true); },
                   [](T* a, LuaTableArg names, int durationTo) { a->playWithNames(stringsOf(names), durationTo, true); },
                   [](T* a, LuaTableArg names, int durationTo, bool loop) {
                       // The names come as a raw table argument and go through stringsOf, so
                       // values that are not strings drop out before the engine sees the list.
                       a->playWithNames(stringsOf(names), durationTo, loop);
                   }>},
        {"getMovementCount", S::method<[](T* a) { return static_cast<long>(a->getMovementCount()); }>},
        {"new", S::function<[] { return luaNew<T>(); }>},
        {"create", S::function<[](Armature* armature) { return T::create(armature); }>},
    };
    // Its base has no script class: the class inherits no methods.
    return S::registerClass(L, "kts.ProcessBase", methods);
}

// Registers the armature class, mixing generated entries with three hand-written ones. init has a
// form with a name and one without, and createAsync passes nullptr when no callback is given.
int lua_register_kite_Armature(lua_State* L)
{
    using S = ArmatureS;
    using T = Armature;
    // Of the hand-written entries, create and clearAsync carry true after their signature text;
    // these are the two that never fetch a receiver. getColor4B does fetch one through
    // ArmatureS::self and leaves the flag out. Keep flag and function body in step. A signature
    // text with several forms has one per line, as for clearAsync.
    static const LuaMethod methods[] = {
        {"setAnimation", S::method<[](T* a, ArmatureAnimation* animation) { a->setAnimation(animation); }>},
        {"getArmatureTransformDirty", S::method<[](T* a) { return a->getArmatureTransformDirty(); }>},
        {"setVersion", S::method<[](T* a, float version) { a->setVersion(version); }>},
        {"updateOffsetPoint", S::method<[](T* a) { a->updateOffsetPoint(); }>},
        {"getName", S::method<[](T* a) { return a->getName(); }>},
        {"init", S::method<[](T* a) { return a->init(); }, [](T* a, const std::string& name) { return a->init(name); }>},
        {"setName", S::method<[](T* a, const std::string& name) { a->setName(name); }>},
        {"setGLProgramStateChildren", S::method<[](T* a, GLProgramState* state) { a->setGLProgramStateChildren(state); }>},
        {"getVersion", S::method<[](T* a) { return a->getVersion(); }>},
        {"getAnimation", S::method<[](T* a) { return a->getAnimation(); }>},
        {"new", S::function<[] { return luaNew<T>(); }>},
        {"create", armatureCreate, {"(name: string) -> kts.Armature", true}},
        {"prior", S::function<[](const std::string& name) { T::prior(name); }>},
        {"clearAsync", armatureClearAsync, {"()\n(name: string)", true}},
        {"createAsync", S::function<[](const std::string& name) { T::createAsync(name, nullptr); },
                                    [](const std::string& name, CallFunc* callback) { T::createAsync(name, callback); }>},
        {"getGLProgramState", S::method<[](T* a) { return a->getGLProgramState(); }>},
        {"setGLProgramState", S::method<[](T* a, GLProgramState* state) { a->setGLProgramState(state); }>},
        {"getDoubleRender", S::method<[](T* a) { return a->getDoubleRender(); }>},
        {"setDoubleRender", S::method<[](T* a, bool doubleRender) { a->setDoubleRender(doubleRender); }>},
        {"getDoubleRenderBroderWidth", S::method<[](T* a) { return a->getDoubleRenderBroderWidth(); }>},
        {"setDoubleRenderBroderWidth", S::method<[](T* a, float width) { a->setDoubleRenderBroderWidth(width); }>},
        {"getCurrentBoundingBox", S::method<[](T* a) { return a->getCurrentBoundingBox(); }>},
        {"getColor4B", armatureGetColor4B, {"(x: integer, y: integer) -> Color4B"}},
    };
    // The base is given by its script name, not by its C++ type, so the compiler does not notice a
    // misspelt name.
    return S::registerClass(L, "kt.Node", methods);
}

} // namespace kite
