// The compatibility tables of older scripts. Unlike the class bindings these
// functions check every argument and raise a Lua error when a check fails.

#include "kite/scripting/handwritten/lua_kite_deprecated.h"

#include "kite/scripting/handwritten/lua_kite_arg_checks.h"

#include "kite/actions/CompositeActions.h"
#include "kite/foundation/KTArray.h"
#include "kite/foundation/KTScalars.h"
#include "kite/foundation/KTString.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Value.h"
#include "kite/menus/Menu.h"
#include "kite/menus/MenuItem.h"
#include "kite/scene/Animation.h"
#include "kite/scene/Layer.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scripting/host/LuaBasicConversions.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaRefMap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace kite {

namespace {

// ---- helpers ----------------------------------------------------------------------

void raiseInvalidSelf(lua_State* L, const char* function)
{
    lua_pushfstring(L, "invalid 'self' in function '%s'", function);
    lua_error(L);
}

// Raises the binding error of `function` unless `ok`.
void require(lua_State* L, bool ok, const char* function, lbind_Error* err)
{
    if (!ok) {
        luaRaiseBindingError(L, function, err);
    }
}

// The engine object of class T held at lo (null for nil, a destroyed object
// or another class).
template <class T>
T* objectAt(lua_State* L, int lo)
{
    void* pointer = lbind_tousertype(L, lo, nullptr);
    return pointer != nullptr ? dynamic_cast<T*>(static_cast<Ref*>(pointer)) : nullptr;
}

void pushRef(lua_State* L, Ref* object)
{
    luaPushObject(L, object);
}

void pushKtObject(lua_State* L, Ref* object, const char* type)
{
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    lbindfix_pushusertype_ktobject(L, static_cast<int>(object->objectID), &object->luaID, static_cast<void*>(object),
                                   type);
}

// An index or capacity: unsigned, fraction cut off.
ssize_t indexAt(lua_State* L, int lo)
{
    return static_cast<ssize_t>(luaArgUint32(L, lo));
}

// ---- KTPoint, KTRect, KTSize -------------------------------------------------------------

// One constructor for the three: the form with numbers, then the form
// without; a plain table either way.
template <int Numbers>
int valueNew(lua_State* L, const char* type, void (*push)(lua_State*, const float*))
{
    lbind_Error err{0, 0, ""};
    bool withNumbers = lbind_isusertable(L, 1, type, 0, &err) != 0;
    for (int k = 0; withNumbers && k < Numbers; ++k) {
        withNumbers = lbind_isnumber(L, 2 + k, 0, &err) != 0;
    }
    withNumbers = withNumbers && lbind_isnoobj(L, 2 + Numbers, &err);
    float values[4] = {0, 0, 0, 0};
    if (withNumbers) {
        for (int k = 0; k < Numbers; ++k) {
            values[k] = static_cast<float>(lua_tonumber(L, 2 + k));
        }
    } else if (!lbind_isusertable(L, 1, type, 0, &err) || !lbind_isnoobj(L, 2, &err)) {
        luaRaiseBindingError(L, "new", &err);
    }
    push(L, values);
    return 1;
}

int pointNew(lua_State* L)
{
    return valueNew<2>(L, "KTPoint", [](lua_State* S, const float* v) { vec2_to_luaval(S, Vec2(v[0], v[1])); });
}
int rectNew(lua_State* L)
{
    return valueNew<4>(L, "KTRect",
                       [](lua_State* S, const float* v) { rect_to_luaval(S, Rect(v[0], v[1], v[2], v[3])); });
}
int sizeNew(lua_State* L)
{
    return valueNew<2>(L, "KTSize", [](lua_State* S, const float* v) { size_to_luaval(S, Size(v[0], v[1])); });
}

// ---- KTArray ----------------------------------------------------------------------

constexpr ssize_t kMaxArrayCapacity = ssize_t(1) << 20;

// A class function: index 1 the class table, then `kinds` (with 'o' for a
// kt.Ref object and 'a' for a KTArray, nil passing both), nothing after.
void checkClassCall(lua_State* L, const char* type, const char* kinds, const char* function)
{
    lbind_Error err{0, 0, ""};
    require(L, lbind_isusertable(L, 1, type, 0, &err), function, &err);
    int lo = 2;
    for (const char* kind = kinds; *kind != '\0'; ++kind, ++lo) {
        bool ok = false;
        switch (*kind) {
        case 'o':
            ok = lbind_isusertype(L, lo, "kt.Ref", 0, &err);
            break;
        case 'a':
            ok = lbind_isusertype(L, lo, "KTArray", 0, &err);
            break;
        case 'n':
            ok = lbind_isnumber(L, lo, 0, &err);
            break;
        case 's':
            ok = lbind_isstring(L, lo, 0, &err);
            break;
        default:
            break;
        }
        require(L, ok, function, &err);
    }
    require(L, lbind_isnoobj(L, lo, &err), function, &err);
}

// A method: index 1 an object of `type`, then `kinds` as above plus 'B' for
// an optional boolean; returns the receiver (raises for one without object).
template <class T>
T* checkMethod(lua_State* L, const char* type, const char* kinds, const char* function)
{
    lbind_Error err{0, 0, ""};
    require(L, lbind_isusertype(L, 1, type, 0, &err), function, &err);
    int lo = 2;
    for (const char* kind = kinds; *kind != '\0'; ++kind, ++lo) {
        bool ok = false;
        switch (*kind) {
        case 'o':
            ok = lbind_isusertype(L, lo, "kt.Ref", 0, &err);
            break;
        case 'a':
            ok = lbind_isusertype(L, lo, "KTArray", 0, &err);
            break;
        case 'n':
            ok = lbind_isnumber(L, lo, 0, &err);
            break;
        case 's':
            ok = lbind_isstring(L, lo, 0, &err);
            break;
        case 'B':
            ok = lbind_isboolean(L, lo, 1, &err);
            break;
        case 'K':
            // Every engine object: the old root class has no registration.
            ok = lbind_isusertype(L, lo, "kt.Ref", 0, &err);
            break;
        default:
            break;
        }
        require(L, ok, function, &err);
    }
    require(L, lbind_isnoobj(L, lo, &err), function, &err);
    T* self = objectAt<T>(L, 1);
    if (self == nullptr) {
        raiseInvalidSelf(L, function);
    }
    return self;
}

// The optional release flag at lo: true when absent.
bool releaseFlag(lua_State* L, int lo)
{
    return lua_isnone(L, lo) ? true : lua_toboolean(L, lo) != 0;
}

int arrayCreate(lua_State* L)
{
    checkClassCall(L, "KTArray", "", "create");
    pushKtObject(L, __Array::create(), "KTArray");
    return 1;
}
int arrayCreateWithObject(lua_State* L)
{
    checkClassCall(L, "KTArray", "o", "createWithObject");
    pushKtObject(L, __Array::createWithObject(objectAt<Ref>(L, 2)), "KTArray");
    return 1;
}
int arrayCreateWithArray(lua_State* L)
{
    checkClassCall(L, "KTArray", "a", "createWithArray");
    __Array* other = objectAt<__Array>(L, 2);
    pushKtObject(L, other != nullptr ? __Array::createWithArray(other) : nullptr, "KTArray");
    return 1;
}
int arrayCreateWithCapacity(lua_State* L)
{
    checkClassCall(L, "KTArray", "n", "createWithCapacity");
    pushKtObject(L, __Array::createWithCapacity(std::min(indexAt(L, 2), kMaxArrayCapacity)), "KTArray");
    return 1;
}
int arrayCreateWithContentsOfFile(lua_State* L)
{
    checkClassCall(L, "KTArray", "s", "createWithContentsOfFile");
    const char* path = lua_tostring(L, 2);
    pushKtObject(L, __Array::createWithContentsOfFile(path != nullptr ? path : ""), "KTArray");
    return 1;
}

__Array* arraySelf(lua_State* L, const char* kinds, const char* function)
{
    return checkMethod<__Array>(L, "KTArray", kinds, function);
}

int arrayCount(lua_State* L)
{
    lua_pushnumber(L, static_cast<double>(arraySelf(L, "", "count")->count()));
    return 1;
}
int arrayCapacity(lua_State* L)
{
    lua_pushnumber(L, static_cast<double>(arraySelf(L, "", "capacity")->capacity()));
    return 1;
}
int arrayIndexOfObject(lua_State* L)
{
    __Array* self = arraySelf(L, "o", "indexOfObject");
    lua_pushnumber(L, static_cast<double>(self->indexOfObject(objectAt<Ref>(L, 2))));
    return 1;
}
int arrayObjectAtIndex(lua_State* L)
{
    __Array* self = arraySelf(L, "n", "objectAtIndex");
    pushRef(L, self->objectAtIndex(indexAt(L, 2)));
    return 1;
}
int arrayLastObject(lua_State* L)
{
    pushRef(L, arraySelf(L, "", "lastObject")->lastObject());
    return 1;
}
int arrayRandomObject(lua_State* L)
{
    pushRef(L, arraySelf(L, "", "randomObject")->randomObject());
    return 1;
}
int arrayIsEqualToArray(lua_State* L)
{
    __Array* self = arraySelf(L, "a", "isEqualToArray");
    __Array* other = objectAt<__Array>(L, 2);
    lua_pushboolean(L, other != nullptr && self->isEqualToArray(other));
    return 1;
}
int arrayContainsObject(lua_State* L)
{
    __Array* self = arraySelf(L, "o", "containsObject");
    lua_pushboolean(L, self->containsObject(objectAt<Ref>(L, 2)));
    return 1;
}
int arrayAddObject(lua_State* L)
{
    __Array* self = arraySelf(L, "o", "addObject");
    self->addObject(objectAt<Ref>(L, 2));
    return 0;
}
int arrayAddObjectsFromArray(lua_State* L)
{
    __Array* self = arraySelf(L, "a", "addObjectsFromArray");
    if (__Array* other = objectAt<__Array>(L, 2)) {
        self->addObjectsFromArray(other);
    }
    return 0;
}
int arrayInsertObject(lua_State* L)
{
    __Array* self = arraySelf(L, "on", "insertObject");
    self->insertObject(objectAt<Ref>(L, 2), indexAt(L, 3));
    return 0;
}
int arrayRemoveLastObject(lua_State* L)
{
    __Array* self = arraySelf(L, "B", "removeLastObject");
    self->removeLastObject(releaseFlag(L, 2));
    return 0;
}
int arrayRemoveObject(lua_State* L)
{
    __Array* self = arraySelf(L, "oB", "removeObject");
    self->removeObject(objectAt<Ref>(L, 2), releaseFlag(L, 3));
    return 0;
}
int arrayRemoveObjectAtIndex(lua_State* L)
{
    __Array* self = arraySelf(L, "nB", "removeObjectAtIndex");
    self->removeObjectAtIndex(indexAt(L, 2), releaseFlag(L, 3));
    return 0;
}
int arrayRemoveObjectsInArray(lua_State* L)
{
    __Array* self = arraySelf(L, "a", "removeObjectsInArray");
    if (__Array* other = objectAt<__Array>(L, 2)) {
        self->removeObjectsInArray(other);
    }
    return 0;
}
int arrayRemoveAllObjects(lua_State* L)
{
    arraySelf(L, "", "removeAllObjects")->removeAllObjects();
    return 0;
}
int arrayFastRemoveObject(lua_State* L)
{
    __Array* self = arraySelf(L, "o", "fastRemoveObject");
    self->fastRemoveObject(objectAt<Ref>(L, 2));
    return 0;
}
int arrayFastRemoveObjectAtIndex(lua_State* L)
{
    __Array* self = arraySelf(L, "n", "fastRemoveObjectAtIndex");
    self->fastRemoveObjectAtIndex(indexAt(L, 2));
    return 0;
}
int arrayExchangeObject(lua_State* L)
{
    __Array* self = arraySelf(L, "oo", "exchangeObject");
    self->exchangeObject(objectAt<Ref>(L, 2), objectAt<Ref>(L, 3));
    return 0;
}
int arrayExchangeObjectAtIndex(lua_State* L)
{
    __Array* self = arraySelf(L, "nn", "exchangeObjectAtIndex");
    self->exchangeObjectAtIndex(indexAt(L, 2), indexAt(L, 3));
    return 0;
}
int arrayReverseObjects(lua_State* L)
{
    arraySelf(L, "", "reverseObjects")->reverseObjects();
    return 0;
}
int arrayReduceMemoryFootprint(lua_State* L)
{
    arraySelf(L, "", "reduceMemoryFootprint")->reduceMemoryFootprint();
    return 0;
}
int arrayReplaceObjectAtIndex(lua_State* L)
{
    __Array* self = arraySelf(L, "noB", "replaceObjectAtIndex");
    if (Ref* object = objectAt<Ref>(L, 3)) {
        self->replaceObjectAtIndex(indexAt(L, 2), object, releaseFlag(L, 4));
    }
    return 0;
}

const luaL_Reg kArrayFunctions[] = {
    {"create", arrayCreate},
    {"createWithObject", arrayCreateWithObject},
    {"createWithArray", arrayCreateWithArray},
    {"createWithCapacity", arrayCreateWithCapacity},
    {"createWithContentsOfFile", arrayCreateWithContentsOfFile},
    {"count", arrayCount},
    {"capacity", arrayCapacity},
    {"indexOfObject", arrayIndexOfObject},
    {"objectAtIndex", arrayObjectAtIndex},
    {"lastObject", arrayLastObject},
    {"randomObject", arrayRandomObject},
    {"isEqualToArray", arrayIsEqualToArray},
    {"containsObject", arrayContainsObject},
    {"addObject", arrayAddObject},
    {"addObjectsFromArray", arrayAddObjectsFromArray},
    {"insertObject", arrayInsertObject},
    {"removeLastObject", arrayRemoveLastObject},
    {"removeObject", arrayRemoveObject},
    {"removeObjectAtIndex", arrayRemoveObjectAtIndex},
    {"removeObjectsInArray", arrayRemoveObjectsInArray},
    {"removeAllObjects", arrayRemoveAllObjects},
    {"fastRemoveObject", arrayFastRemoveObject},
    {"fastRemoveObjectAtIndex", arrayFastRemoveObjectAtIndex},
    {"exchangeObject", arrayExchangeObject},
    {"exchangeObjectAtIndex", arrayExchangeObjectAtIndex},
    {"reverseObjects", arrayReverseObjects},
    {"reduceMemoryFootprint", arrayReduceMemoryFootprint},
    {"replaceObjectAtIndex", arrayReplaceObjectAtIndex},
};

// ---- KTString ---------------------------------------------------------------------

__String* stringSelf(lua_State* L, const char* kinds, const char* function)
{
    return checkMethod<__String>(L, "const KTString", kinds, function);
}

int stringIntValue(lua_State* L)
{
    lua_pushnumber(L, stringSelf(L, "", "intValue")->intValue());
    return 1;
}
int stringUintValue(lua_State* L)
{
    lua_pushnumber(L, stringSelf(L, "", "uintValue")->uintValue());
    return 1;
}
int stringFloatValue(lua_State* L)
{
    lua_pushnumber(L, stringSelf(L, "", "floatValue")->floatValue());
    return 1;
}
int stringDoubleValue(lua_State* L)
{
    lua_pushnumber(L, stringSelf(L, "", "doubleValue")->doubleValue());
    return 1;
}
int stringBoolValue(lua_State* L)
{
    lua_pushboolean(L, stringSelf(L, "", "boolValue")->boolValue());
    return 1;
}
int stringGetCString(lua_State* L)
{
    const std::string& text = stringSelf(L, "", "getCString")->getString();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}
int stringLength(lua_State* L)
{
    lua_pushnumber(L, static_cast<double>(stringSelf(L, "", "length")->length()));
    return 1;
}
int stringCompare(lua_State* L)
{
    __String* self = stringSelf(L, "s", "compare");
    const char* text = lua_tostring(L, 2);
    lua_pushnumber(L, self->compare(text != nullptr ? text : ""));
    return 1;
}
int stringIsEqual(lua_State* L)
{
    __String* self = stringSelf(L, "K", "isEqual");
    lua_pushboolean(L, self->isEqual(objectAt<Ref>(L, 2)));
    return 1;
}
int stringCreate(lua_State* L)
{
    checkClassCall(L, "KTString", "s", "create");
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    pushKtObject(L, __String::create(text != nullptr ? std::string(text, length) : std::string()), "KTString");
    return 1;
}
// At most the string's own bytes.
int stringCreateWithData(lua_State* L)
{
    checkClassCall(L, "KTString", "sn", "createWithData");
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    const double wanted = lua_tonumber(L, 3);
    const size_t take = wanted > 0 ? std::min(length, static_cast<size_t>(std::min(wanted, 9.0e15))) : 0;
    static const unsigned char kEmpty = 0;
    const auto* bytes = text != nullptr ? reinterpret_cast<const unsigned char*>(text) : &kEmpty;
    pushKtObject(L, __String::createWithData(bytes, static_cast<ssize_t>(take)), "KTString");
    return 1;
}
int stringCreateWithContentsOfFile(lua_State* L)
{
    checkClassCall(L, "KTString", "s", "createWithContentsOfFile");
    const char* path = lua_tostring(L, 2);
    pushKtObject(L, __String::createWithContentsOfFile(path != nullptr ? path : ""), "KTString");
    return 1;
}

const luaL_Reg kStringFunctions[] = {
    {"intValue", stringIntValue},
    {"uintValue", stringUintValue},
    {"floatValue", stringFloatValue},
    {"doubleValue", stringDoubleValue},
    {"boolValue", stringBoolValue},
    {"getCString", stringGetCString},
    {"length", stringLength},
    {"compare", stringCompare},
    {"isEqual", stringIsEqual},
    {"create", stringCreate},
    {"createWithData", stringCreateWithData},
    {"createWithContentsOfFile", stringCreateWithContentsOfFile},
};

// ---- the matrix-stack functions -----------------------------------------------------------

// On the running loop's model-view stack (the director's while one runs);
// nothing without one. The stack's last matrix is never popped.
MatrixStack* modelViewStack()
{
    return RunningLoop::current().matrixStack;
}

int kmPushMatrix(lua_State* L)
{
    luaCheckArguments(L, 1, "", "kmGLPushMatrix");
    if (MatrixStack* stack = modelViewStack()) {
        stack->pushMatrix(MatrixStackType::MODELVIEW);
    }
    return 0;
}

int kmTranslatef(lua_State* L)
{
    luaCheckArguments(L, 1, "nnn", "kmGLTranslatef");
    if (MatrixStack* stack = modelViewStack()) {
        Mat4 translation;
        Mat4::createTranslation(luaArgFloat(L, 1), luaArgFloat(L, 2), luaArgFloat(L, 3), &translation);
        stack->multiplyMatrix(MatrixStackType::MODELVIEW, translation);
    }
    return 0;
}

int kmPopMatrix(lua_State* L)
{
    luaCheckArguments(L, 1, "", "kmGLPopMatrix");
    MatrixStack* stack = modelViewStack();
    if (stack != nullptr && stack->getDepth(MatrixStackType::MODELVIEW) > 1) {
        stack->popMatrix(MatrixStackType::MODELVIEW);
    }
    return 0;
}

// Elements 1 to 16 of the table over an identity; every element read must be
// a number, or nothing is loaded.
int kmLoadMatrix(lua_State* L)
{
    const char* function = "kmGLLoadMatrix";
    luaCheckArguments(L, 1, "t", function);
    Mat4 matrix;
    const int count = static_cast<int>(std::min<size_t>(lua_objlen(L, 1), 16));
    for (int k = 0; k < count; ++k) {
        lua_rawgeti(L, 1, k + 1);
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            lbind_Error err{1, 1, "number"};
            luaRaiseBindingError(L, function, &err);
        }
        matrix.m[k] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    if (MatrixStack* stack = modelViewStack()) {
        stack->loadMatrix(MatrixStackType::MODELVIEW, matrix);
    }
    return 0;
}

// ---- registration of the globals ------------------------------------------------------

void registerClass(lua_State* L, const char* name, const char* base, const luaL_Reg* functions, size_t count)
{
    lbind_usertype(L, name);
    lbind_cclass(L, name, name, base, nullptr);
    lbind_beginmodule(L, name);
    for (size_t k = 0; k < count; ++k) {
        lbind_function(L, functions[k].name, functions[k].func);
    }
    lbind_endmodule(L);
}

void registerValueClass(lua_State* L, const char* name, lua_CFunction constructor)
{
    const luaL_Reg functions[] = {{"new", constructor}, {"new_local", constructor}, {".call", constructor}};
    registerClass(L, name, "", functions, 3);
}

// ---- the creators that take a KTArray --------------------------------------------------

// Every element of the array that is a T, in order.
template <class T>
Vector<T*> elementsOf(__Array* array)
{
    Vector<T*> out;
    const ssize_t count = array != nullptr ? array->count() : 0;
    for (ssize_t k = 0; k < count; ++k) {
        if (T* element = dynamic_cast<T*>(array->objectAtIndex(k))) {
            out.pushBack(element);
        }
    }
    return out;
}

// The scalar elements of the array as values, in order.
ValueVector valuesOf(__Array* array)
{
    ValueVector out;
    const ssize_t count = array != nullptr ? array->count() : 0;
    for (ssize_t k = 0; k < count; ++k) {
        Ref* element = array->objectAtIndex(k);
        if (auto* text = dynamic_cast<__String*>(element)) {
            out.emplace_back(text->getString());
        } else if (auto* d = dynamic_cast<__Double*>(element)) {
            out.emplace_back(d->getValue());
        } else if (auto* f = dynamic_cast<__Float*>(element)) {
            out.emplace_back(f->getValue());
        } else if (auto* n = dynamic_cast<__Integer*>(element)) {
            out.emplace_back(n->getValue());
        } else if (auto* b = dynamic_cast<__Bool*>(element)) {
            out.emplace_back(b->getValue());
        }
    }
    return out;
}

// Calls the binding this one replaced (upvalue 1) with every argument and
// returns its results; nothing when there was none.
int fallBack(lua_State* L)
{
    if (!lua_isfunction(L, lua_upvalueindex(1))) {
        return 0;
    }
    const int argc = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, argc, LUA_MULTRET);
    return lua_gettop(L);
}

int animationCreateWithSpriteFrames(lua_State* L)
{
    lbind_Error err{0, 0, ""};
    const bool isClass = lbind_isusertable(L, 1, "kt.Animation", 0, &err) != 0;
    const bool isArray = isClass && lbind_isusertype(L, 2, "KTArray", 0, &err);
    const bool withoutDelay = isArray && lbind_isnoobj(L, 3, &err);
    const bool withDelay = !withoutDelay && isArray && lbind_isnumber(L, 3, 0, &err) && lbind_isnoobj(L, 4, &err);
    if (!withoutDelay && !withDelay) {
        return fallBack(L);
    }
    const float delay = withDelay ? luaArgFloat(L, 3) : 0.0f;
    Animation* animation = Animation::createWithSpriteFrames(elementsOf<SpriteFrame>(objectAt<__Array>(L, 2)), delay, 1);
    pushKtObject(L, animation, "kt.Animation");
    return 1;
}

int sequenceCreateWithTwoActions(lua_State* L)
{
    const char* function = "createWithTwoActions";
    lbind_Error err{0, 0, ""};
    const bool ok = lbind_isusertable(L, 1, "kt.Sequence", 0, &err) &&
                    lbind_isusertype(L, 2, "kt.FiniteTimeAction", 0, &err) &&
                    lbind_isusertype(L, 3, "kt.FiniteTimeAction", 0, &err) && lbind_isnoobj(L, 4, &err);
    require(L, ok, function, &err);
    Sequence* sequence =
        Sequence::createWithTwoActions(objectAt<FiniteTimeAction>(L, 2), objectAt<FiniteTimeAction>(L, 3));
    pushKtObject(L, sequence, "kt.Sequence");
    return 1;
}

int sequenceCreate(lua_State* L)
{
    lbind_Error err{0, 0, ""};
    if (!lbind_isusertable(L, 1, "kt.Sequence", 0, &err) || !lbind_isusertype(L, 2, "KTArray", 0, &err) ||
        !lbind_isnoobj(L, 3, &err) || lua_isnil(L, 2)) {
        return fallBack(L);
    }
    pushKtObject(L, Sequence::create(elementsOf<FiniteTimeAction>(objectAt<__Array>(L, 2))), "kt.Sequence");
    return 1;
}

int menuCreateWithArray(lua_State* L)
{
    checkClassCall(L, "kt.Menu", "a", "createWithArray");
    pushKtObject(L, Menu::createWithArray(elementsOf<MenuItem>(objectAt<__Array>(L, 2))), "kt.Menu");
    return 1;
}

template <bool Columns>
int menuAlignWithArray(lua_State* L)
{
    const char* function = Columns ? "alignItemsInColumnsWithArray" : "alignItemsInRowsWithArray";
    Menu* menu = checkMethod<Menu>(L, "kt.Menu", "a", function);
    const ValueVector values = valuesOf(objectAt<__Array>(L, 2));
    if (Columns) {
        menu->alignItemsInColumnsWithArray(values);
    } else {
        menu->alignItemsInRowsWithArray(values);
    }
    return 0;
}

int layerMultiplexCreateWithArray(lua_State* L)
{
    checkClassCall(L, "kt.LayerMultiplex", "a", "createWithArray");
    pushKtObject(L, LayerMultiplex::createWithArray(elementsOf<Layer>(objectAt<__Array>(L, 2))),
                 "kt.LayerMultiplex");
    return 1;
}

// ---- lbind.cast ------------------------------------------------------------------------

// Names that begin with "KT" but are names of their own.
bool keepsPrefix(const char* name)
{
    for (const char* own : {"KTBAnimationManager", "KTString", "KTPoint", "KTRect", "KTSize", "KTArray"}) {
        if (std::strstr(name, own) != nullptr) {
            return true;
        }
    }
    return false;
}

// (object, type name): the old names map through the short-name table to
// script types; the cast itself is the binding core's (upvalue 1), which
// gives the object only as a type it is and never changes the type of the
// userdata that others share.
int compatibleCast(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TSTRING || !lua_isfunction(L, lua_upvalueindex(1))) {
        lua_pushnil(L);
        return 1;
    }
    const std::string name = lua_tostring(L, 2);
    std::string type;
    if (name.compare(0, 2, "KT") == 0 && !keepsPrefix(name.c_str())) {
        const auto it = g_typeCast.find(name.substr(2));
        if (name.size() == 2 || it == g_typeCast.end()) {
            lua_pushnil(L);
            return 1;
        }
        type = it->second;
    } else {
        const auto it = g_typeCast.find(name);
        type = it != g_typeCast.end() ? it->second : name;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushlstring(L, type.data(), type.size());
    lua_call(L, 2, 1);
    return 1;
}

// Installs `function` as `name` in the registered class table of `type`,
// with the entry it replaces as its upvalue; nothing for a class that is not
// registered.
void installCreator(lua_State* L, const char* type, const char* name, lua_CFunction function)
{
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);  // the replaced entry
    if (lua_isnil(L, -1)) {
        const LuaMethod entry[] = {{name, function}};
        luaAddMethods(L, type, entry);  // a new name: announced to the class index
    }
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_pushcclosure(L, function, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void installCast(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "lbind");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "cast");
        lua_pushcclosure(L, compatibleCast, 1);
        lua_setfield(L, -2, "cast");
    }
    lua_pop(L, 1);
}

} // namespace

void registerDeprecatedGlobals(lua_State* L)
{
    const int top = lua_gettop(L);
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    registerValueClass(L, "KTPoint", pointNew);
    registerValueClass(L, "KTRect", rectNew);
    registerValueClass(L, "KTSize", sizeNew);
    registerClass(L, "KTArray", "KTObject", kArrayFunctions, std::size(kArrayFunctions));
    registerClass(L, "KTString", "kt.Ref", kStringFunctions, std::size(kStringFunctions));
    lua_register(L, "kmGLPushMatrix", kmPushMatrix);
    lua_register(L, "kmGLTranslatef", kmTranslatef);
    lua_register(L, "kmGLPopMatrix", kmPopMatrix);
    lua_register(L, "kmGLLoadMatrix", kmLoadMatrix);
    lbind_endmodule(L);
    lua_settop(L, top);
}

void registerDeprecatedCreators(lua_State* L)
{
    const int top = lua_gettop(L);
    installCreator(L, "kt.Animation", "createWithSpriteFrames", animationCreateWithSpriteFrames);
    installCreator(L, "kt.Sequence", "createWithTwoActions", sequenceCreateWithTwoActions);
    installCreator(L, "kt.Sequence", "create", sequenceCreate);
    installCast(L);
    installCreator(L, "kt.Menu", "createWithArray", menuCreateWithArray);
    installCreator(L, "kt.Menu", "alignItemsInColumnsWithArray", menuAlignWithArray<true>);
    installCreator(L, "kt.Menu", "alignItemsInRowsWithArray", menuAlignWithArray<false>);
    installCreator(L, "kt.LayerMultiplex", "createWithArray", layerMultiplexCreateWithArray);
    lua_settop(L, top);
}

} // namespace kite
