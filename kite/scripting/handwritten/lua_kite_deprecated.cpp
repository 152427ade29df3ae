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
#include <type_traits>

namespace kite {

namespace {

// ---- helpers ----------------------------------------------------------------------

void raiseInvalidSelf(lua_State* L, const char* function)
{
    // lua_error does not return, and checkMethod relies on that: it gives back its receiver
    // without a further test.
    lua_pushfstring(L, "invalid 'self' in function '%s'", function);
    lua_error(L);
}

// Raises the binding error of `function` unless `ok`.
void require(lua_State* L, bool ok, const char* function, lbind_Error* err)
{
    // A failed check does not come back from here, so the code after a call to require can take
    // the condition as met.
    if (!ok) {
        luaRaiseBindingError(L, function, err);
    }
}

// The engine object of class T held at lo (null for nil, a destroyed object
// or another class).
template <class T>
T* objectAt(lua_State* L, int lo)
{
    // dynamic_cast cannot start from void*, so the pointer is read as a Ref first. An object of
    // another class then gives null rather than a wrongly typed pointer.
    void* pointer = lbind_tousertype(L, lo, nullptr);
    return pointer != nullptr ? dynamic_cast<T*>(static_cast<Ref*>(pointer)) : nullptr;
}

void pushRef(lua_State* L, Ref* object)
{
    luaPushObject(L, object);
}

void pushKtObject(lua_State* L, Ref* object, const char* type)
{
    // Tested first because the push below reads fields of the object. A creator that returns null
    // therefore gives the script nil.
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
    // 2.9 becomes 2. A negative number wraps instead of staying negative: with a 64-bit ssize_t,
    // -1 becomes 4294967295.
    return static_cast<ssize_t>(luaArgUint32(L, lo));
}

// ---- KTPoint, KTRect, KTSize -------------------------------------------------------------

// One constructor for the three: the form with numbers, then the form
// without; a plain table either way.
template <int Numbers>
int valueNew(lua_State* L, const char* type, void (*push)(lua_State*, const float*))
{
    // The class table is at index 1, so the numbers start at 2. KTPoint:new(3, 4) fits the form
    // with numbers; KTPoint:new() fails at its first number, fits the second form and gives (0,
    // 0); KTPoint:new(3) fits neither and raises an error.
    lbind_Error err{0, 0, ""};
    bool withNumbers = lbind_isusertable(L, 1, type, 0, &err) != 0;
    for (int k = 0; withNumbers && k < Numbers; ++k) {
        withNumbers = lbind_isnumber(L, 2 + k, 0, &err) != 0;
    }
    withNumbers = withNumbers && lbind_isnoobj(L, 2 + Numbers, &err);
    // Room for the four numbers of KTRect, the largest of the three; Numbers must not exceed 4.
    // The zeros are the result of the form without arguments.
    float values[4] = {0, 0, 0, 0};
    if (withNumbers) {
        for (int k = 0; k < Numbers; ++k) {
            values[k] = static_cast<float>(lua_tonumber(L, 2 + k));
        }
    } else if (!lbind_isusertable(L, 1, type, 0, &err) || !lbind_isnoobj(L, 2, &err)) {
        // err now describes what the second form rejected, as its checks were the last to write
        // it.
        luaRaiseBindingError(L, "new", &err);
    }
    push(L, values);
    return 1;
}

// The lambda captures nothing, so it converts to the plain function pointer that valueNew takes.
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

// Checks the arguments from index lo on against `kinds`: 'o' a kt.Ref object
// ('K' the same: every engine object, the old root class having no
// registration), 'a' a KTArray (nil passing these three), 'n' a number, 's' a
// string, 'B' an optional boolean; nothing may follow.
void checkKinds(lua_State* L, int lo, const char* kinds, const char* function, lbind_Error* err)
{
    // Letter and index advance together. For "noB" from index 2, index 2 must be a number and 3 an
    // object, 4 may be absent, and a value at 5 raises an error.
    for (const char* kind = kinds; *kind != '\0'; ++kind, ++lo) {
        bool ok = false;
        switch (*kind) {
        case 'o':
        case 'K':
            ok = lbind_isusertype(L, lo, "kt.Ref", 0, err);
            break;
        case 'a':
            ok = lbind_isusertype(L, lo, "KTArray", 0, err);
            break;
        case 'n':
            ok = lbind_isnumber(L, lo, 0, err);
            break;
        case 's':
            ok = lbind_isstring(L, lo, 0, err);
            break;
        case 'B':
            ok = lbind_isboolean(L, lo, 1, err);
            break;
        // ok stays false for an unknown letter, so a slip in kinds raises an error on the first
        // call.
        default:
            break;
        }
        require(L, ok, function, err);
    }
    require(L, lbind_isnoobj(L, lo, err), function, err);
}

// A class function: index 1 the class table, then `kinds`.
void checkClassCall(lua_State* L, const char* type, const char* kinds, const char* function)
{
    // Scripts call these with a colon, as in KTArray:create(), which puts the class table at index
    // 1 and the first real argument at 2.
    lbind_Error err{0, 0, ""};
    require(L, lbind_isusertable(L, 1, type, 0, &err), function, &err);
    checkKinds(L, 2, kinds, function, &err);
}

// A method: index 1 an object of `type`, then `kinds`; returns the receiver
// (raises for one without object).
template <class T>
T* checkMethod(lua_State* L, const char* type, const char* kinds, const char* function)
{
    lbind_Error err{0, 0, ""};
    require(L, lbind_isusertype(L, 1, type, 0, &err), function, &err);
    checkKinds(L, 2, kinds, function, &err);
    // Passing the type check does not prove that there is an object: the userdata may outlive the
    // engine object it stood for. The methods below use their receiver without a test and depend
    // on this one.
    T* self = objectAt<T>(L, 1);
    if (self == nullptr) {
        raiseInvalidSelf(L, function);
    }
    return self;
}

// A checked class function of Type that pushes the object Body makes (as a
// Type).
template <LuaEntryText Type, LuaEntryText Name, LuaEntryText Kinds, auto Body>
int classFunction(lua_State* L)
{
    // The checks run before Body, so Body can read its arguments by index without testing number
    // or kind. It must still deal with nil, which passes for objects and arrays.
    checkClassCall(L, Type.value, Kinds.value, Name.value);
    pushKtObject(L, Body(L), Type.value);
    return 1;
}

// A checked method of T (registered as Type): Body runs on the receiver and
// what it returns is pushed (nothing, a boolean, a number, a string or an
// object).
template <class T, LuaEntryText Type, LuaEntryText Name, LuaEntryText Kinds, auto Body>
int method(lua_State* L)
{
    T* self = checkMethod<T>(L, Type.value, Kinds.value, Name.value);
    using Result = decltype(Body(L, self));
    // The return type of Body picks the push at compile time. Pointers and std::string are handled
    // here because luaCallAndPush accepts only void and arithmetic results.
    if constexpr (std::is_pointer_v<Result>) {
        pushRef(L, Body(L, self));
        return 1;
    } else if constexpr (std::is_same_v<Result, std::string>) {
        const std::string text = Body(L, self);
        // Pushed with its length, so zero bytes inside the text survive.
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    } else {
        return luaCallAndPush(L, Body, L, self);
    }
}

// The optional release flag at lo: true when absent.
bool releaseFlag(lua_State* L, int lo)
{
    // Only a missing argument counts as absent: removeObject(x) gives true, while removeObject(x,
    // nil) gives false.
    return lua_isnone(L, lo) ? true : lua_toboolean(L, lo) != 0;
}

// Name, kinds and body are template arguments, so each entry is a function of its own and needs no
// upvalues. The class name is fixed here for the whole table.
template <LuaEntryText Name, LuaEntryText Kinds, auto Body>
constexpr lua_CFunction arrayCreator = classFunction<"KTArray", Name, Kinds, Body>;
template <LuaEntryText Name, LuaEntryText Kinds, auto Body>
constexpr lua_CFunction arrayMethod = method<__Array, "KTArray", Name, Kinds, Body>;

// The name stands twice in each entry: the first is what scripts call, the second is what error
// messages show, so a renaming must change both. Indices are handed to the array as given, without
// a shift from Lua's usual base of 1.
const luaL_Reg kArrayFunctions[] = {
    {"create", arrayCreator<"create", "", [](lua_State*) { return __Array::create(); }>},
    {"createWithObject", arrayCreator<"createWithObject", "o", [](lua_State* L) {
         return __Array::createWithObject(objectAt<Ref>(L, 2));
     }>},
    {"createWithArray", arrayCreator<"createWithArray", "a", [](lua_State* L) {
         __Array* other = objectAt<__Array>(L, 2);
         // nil passes the 'a' check, so createWithArray(nil) arrives here with null and gives the
         // script nil.
         return other != nullptr ? __Array::createWithArray(other) : nullptr;
     }>},
    {"createWithCapacity", arrayCreator<"createWithCapacity", "n", [](lua_State* L) {
         // Limits what a script can ask for to 1048576 slots: 5000000 becomes 1048576, while 10
         // stays 10.
         return __Array::createWithCapacity(std::min(indexAt(L, 2), kMaxArrayCapacity));
     }>},
    {"createWithContentsOfFile", arrayCreator<"createWithContentsOfFile", "s", [](lua_State* L) {
         const char* path = lua_tostring(L, 2);
         return __Array::createWithContentsOfFile(path != nullptr ? path : "");
     }>},
    {"count", arrayMethod<"count", "", [](lua_State*, __Array* self) { return self->count(); }>},
    {"capacity", arrayMethod<"capacity", "", [](lua_State*, __Array* self) { return self->capacity(); }>},
    {"indexOfObject", arrayMethod<"indexOfObject", "o", [](lua_State* L, __Array* self) {
         return self->indexOfObject(objectAt<Ref>(L, 2));
     }>},
    {"objectAtIndex", arrayMethod<"objectAtIndex", "n", [](lua_State* L, __Array* self) {
         return self->objectAtIndex(indexAt(L, 2));
     }>},
    {"lastObject", arrayMethod<"lastObject", "", [](lua_State*, __Array* self) { return self->lastObject(); }>},
    {"randomObject", arrayMethod<"randomObject", "", [](lua_State*, __Array* self) { return self->randomObject(); }>},
    {"isEqualToArray", arrayMethod<"isEqualToArray", "a", [](lua_State* L, __Array* self) {
         __Array* other = objectAt<__Array>(L, 2);
         // nil passes the check but equals no array.
         return other != nullptr && self->isEqualToArray(other);
     }>},
    {"containsObject", arrayMethod<"containsObject", "o", [](lua_State* L, __Array* self) {
         return self->containsObject(objectAt<Ref>(L, 2));
     }>},
    {"addObject",
     arrayMethod<"addObject", "o", [](lua_State* L, __Array* self) { self->addObject(objectAt<Ref>(L, 2)); }>},
    {"addObjectsFromArray", arrayMethod<"addObjectsFromArray", "a", [](lua_State* L, __Array* self) {
         // A nil array adds nothing and raises no error.
         if (__Array* other = objectAt<__Array>(L, 2)) {
             self->addObjectsFromArray(other);
         }
     }>},
    {"insertObject", arrayMethod<"insertObject", "on", [](lua_State* L, __Array* self) {
         self->insertObject(objectAt<Ref>(L, 2), indexAt(L, 3));
     }>},
    {"removeLastObject", arrayMethod<"removeLastObject", "B", [](lua_State* L, __Array* self) {
         self->removeLastObject(releaseFlag(L, 2));
     }>},
    {"removeObject", arrayMethod<"removeObject", "oB", [](lua_State* L, __Array* self) {
         self->removeObject(objectAt<Ref>(L, 2), releaseFlag(L, 3));
     }>},
    {"removeObjectAtIndex", arrayMethod<"removeObjectAtIndex", "nB", [](lua_State* L, __Array* self) {
         self->removeObjectAtIndex(indexAt(L, 2), releaseFlag(L, 3));
     }>},
    {"removeObjectsInArray", arrayMethod<"removeObjectsInArray", "a", [](lua_State* L, __Array* self) {
         // As when adding, nil is accepted and leaves the array unchanged.
         if (__Array* other = objectAt<__Array>(L, 2)) {
             self->removeObjectsInArray(other);
         }
     }>},
    {"removeAllObjects",
     arrayMethod<"removeAllObjects", "", [](lua_State*, __Array* self) { self->removeAllObjects(); }>},
    {"fastRemoveObject", arrayMethod<"fastRemoveObject", "o", [](lua_State* L, __Array* self) {
         self->fastRemoveObject(objectAt<Ref>(L, 2));
     }>},
    {"fastRemoveObjectAtIndex", arrayMethod<"fastRemoveObjectAtIndex", "n", [](lua_State* L, __Array* self) {
         self->fastRemoveObjectAtIndex(indexAt(L, 2));
     }>},
    {"exchangeObject", arrayMethod<"exchangeObject", "oo", [](lua_State* L, __Array* self) {
         self->exchangeObject(objectAt<Ref>(L, 2), objectAt<Ref>(L, 3));
     }>},
    {"exchangeObjectAtIndex", arrayMethod<"exchangeObjectAtIndex", "nn", [](lua_State* L, __Array* self) {
         self->exchangeObjectAtIndex(indexAt(L, 2), indexAt(L, 3));
     }>},
    {"reverseObjects", arrayMethod<"reverseObjects", "", [](lua_State*, __Array* self) { self->reverseObjects(); }>},
    {"reduceMemoryFootprint",
     arrayMethod<"reduceMemoryFootprint", "", [](lua_State*, __Array* self) { self->reduceMemoryFootprint(); }>},
    {"replaceObjectAtIndex", arrayMethod<"replaceObjectAtIndex", "noB", [](lua_State* L, __Array* self) {
         // A nil replacement passes the 'o' check; the array then keeps its old element.
         if (Ref* object = objectAt<Ref>(L, 3)) {
             self->replaceObjectAtIndex(indexAt(L, 2), object, releaseFlag(L, 4));
         }
     }>},
};

// ---- KTString ---------------------------------------------------------------------

template <LuaEntryText Name, LuaEntryText Kinds, auto Body>
constexpr lua_CFunction stringCreator = classFunction<"KTString", Name, Kinds, Body>;
template <LuaEntryText Name, LuaEntryText Kinds, auto Body>
constexpr lua_CFunction stringMethod = method<__String, "const KTString", Name, Kinds, Body>;

const luaL_Reg kStringFunctions[] = {
    {"intValue", stringMethod<"intValue", "", [](lua_State*, __String* self) { return self->intValue(); }>},
    {"uintValue", stringMethod<"uintValue", "", [](lua_State*, __String* self) { return self->uintValue(); }>},
    {"floatValue", stringMethod<"floatValue", "", [](lua_State*, __String* self) { return self->floatValue(); }>},
    {"doubleValue", stringMethod<"doubleValue", "", [](lua_State*, __String* self) { return self->doubleValue(); }>},
    {"boolValue", stringMethod<"boolValue", "", [](lua_State*, __String* self) { return self->boolValue(); }>},
    {"getCString", stringMethod<"getCString", "", [](lua_State*, __String* self) { return self->getString(); }>},
    {"length", stringMethod<"length", "", [](lua_State*, __String* self) { return self->length(); }>},
    {"compare", stringMethod<"compare", "s", [](lua_State* L, __String* self) {
         const char* text = lua_tostring(L, 2);
         // lua_tostring returns null for nil, which the 's' check lets through; it is compared as
         // an empty string.
         return self->compare(text != nullptr ? text : "");
     }>},
    {"isEqual",
     stringMethod<"isEqual", "K", [](lua_State* L, __String* self) { return self->isEqual(objectAt<Ref>(L, 2)); }>},
    {"create", stringCreator<"create", "s", [](lua_State* L) {
         size_t length = 0;
         const char* text = lua_tolstring(L, 2, &length);
         // The length from lua_tolstring keeps bytes after an embedded zero, where a plain
         // character pointer would end.
         return __String::create(text != nullptr ? std::string(text, length) : std::string());
     }>},
    // At most the string's own bytes.
    {"createWithData", stringCreator<"createWithData", "sn", [](lua_State* L) {
         size_t length = 0;
         const char* text = lua_tolstring(L, 2, &length);
         const double wanted = lua_tonumber(L, 3);
         // The wish is limited as a double first, since casting one too large for size_t is
         // undefined, and then by the text's length. For "hello", 3 takes three bytes, 100 takes
         // five, and -1 or NaN takes none.
         const size_t take = (wanted > 0) ? std::min(length, static_cast<size_t>(std::min(wanted, 9.0e15))) : 0;
         static const unsigned char kEmpty = 0;
         // A nil text has length 0, so take is 0 as well; kEmpty only gives the creator a valid
         // pointer to go with it.
         const auto* bytes = text != nullptr ? reinterpret_cast<const unsigned char*>(text) : &kEmpty;
         return __String::createWithData(bytes, static_cast<ssize_t>(take));
     }>},
    {"createWithContentsOfFile", stringCreator<"createWithContentsOfFile", "s", [](lua_State* L) {
         const char* path = lua_tostring(L, 2);
         return __String::createWithContentsOfFile(path != nullptr ? path : "");
     }>},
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
    // The name given here is the global scripts call, not that of the C++ function. The arguments
    // are checked even when no loop supplies a stack.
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
        // Changes the stack's top matrix in place, so the translation lasts until that matrix is
        // popped or another is loaded.
        stack->multiplyMatrix(MatrixStackType::MODELVIEW, translation);
    }
    return 0;
}

int kmPopMatrix(lua_State* L)
{
    luaCheckArguments(L, 1, "", "kmGLPopMatrix");
    MatrixStack* stack = modelViewStack();
    // Ignoring one pop too many from a script keeps a matrix on the stack for the pushes and
    // multiplications that follow.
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
    // A shorter table is allowed: with four elements only m[0] to m[3] change. Elements after the
    // sixteenth are not read.
    const int count = static_cast<int>(std::min<size_t>(lua_objlen(L, 1), 16));
    for (int k = 0; k < count; ++k) {
        lua_rawgeti(L, 1, k + 1);
        // lua_type rather than lua_isnumber, which would also accept a numeric string such as "1".
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            lbind_Error err{1, 1, "number"};
            luaRaiseBindingError(L, function, &err);
        }
        matrix.m[k] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    // Reached only after all the elements have been read, so an error halfway leaves the stack's
    // matrix as it was.
    if (MatrixStack* stack = modelViewStack()) {
        stack->loadMatrix(MatrixStackType::MODELVIEW, matrix);
    }
    return 0;
}

// ---- registration of the globals ------------------------------------------------------

void registerClass(lua_State* L, const char* name, const char* base, const luaL_Reg* functions, size_t count)
{
    // The type is declared first, then its class table is made and opened as the current module,
    // so that the functions land in it. The begin and end calls must stay paired, or later
    // registrations would go into this class.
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
    // All three names run the same constructor. The result is a plain table, so new_local brings
    // no other ownership than new. The count passed below must match this list.
    const luaL_Reg functions[] = {{"new", constructor}, {"new_local", constructor}, {".call", constructor}};
    registerClass(L, name, "", functions, 3);
}

// ---- the creators that take a KTArray --------------------------------------------------

// Every element of the array that is a T, in order.
template <class T>
Vector<T*> elementsOf(__Array* array)
{
    // Elements of other classes are left out rather than replaced by null, so positions can shift:
    // a frame, a string and a frame give a list of two. A null array gives an empty list.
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
        // Each scalar class keeps its own type in the value: a KTString "2" becomes the text "2",
        // not the number 2. Elements that match none of the classes are skipped, and a null array
        // gives an empty list.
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
    // The upvalue is what installCreator found under this name; it is nil when the class had no
    // such entry.
    if (!lua_isfunction(L, lua_upvalueindex(1))) {
        return 0;
    }
    const int argc = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    // Moves the function below its arguments, as lua_call expects. The call removes the function
    // and all argc arguments, so what is left on the stack is just the results, and lua_gettop
    // counts them.
    lua_insert(L, 1);
    lua_call(L, argc, LUA_MULTRET);
    return lua_gettop(L);
}

int animationCreateWithSpriteFrames(lua_State* L)
{
    lbind_Error err{0, 0, ""};
    // Each flag builds on the one before, so a check runs only when the earlier ones have passed.
    // (array) sets withoutDelay and (array, 0.1) sets withDelay; (array, 0.1, 2) sets neither and
    // goes to the replaced binding. A mismatch therefore raises no error here.
    const bool isClass = lbind_isusertable(L, 1, "kt.Animation", 0, &err) != 0;
    const bool isArray = isClass && lbind_isusertype(L, 2, "KTArray", 0, &err);
    const bool withoutDelay = isArray && lbind_isnoobj(L, 3, &err);
    const bool withDelay = !withoutDelay && isArray && lbind_isnumber(L, 3, 0, &err) && lbind_isnoobj(L, 4, &err);
    if (!withoutDelay && !withDelay) {
        return fallBack(L);
    }
    const float delay = withDelay ? luaArgFloat(L, 3) : 0.0f;
    // Elements that are not sprite frames are dropped before the animation is made.
    Animation* animation = Animation::createWithSpriteFrames(elementsOf<SpriteFrame>(objectAt<__Array>(L, 2)), delay, 1);
    pushKtObject(L, animation, "kt.Animation");
    return 1;
}

int sequenceCreateWithTwoActions(lua_State* L)
{
    const char* function = "createWithTwoActions";
    lbind_Error err{0, 0, ""};
    // Unlike the creators before and after it, this one does not try the replaced binding: a call
    // that does not fit raises an error.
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
    // nil needs a test of its own because it passes as a KTArray: Sequence:create(nil) goes to the
    // replaced binding, as does any other call that is not a single array.
    if (!lbind_isusertable(L, 1, "kt.Sequence", 0, &err) || !lbind_isusertype(L, 2, "KTArray", 0, &err) ||
        !lbind_isnoobj(L, 3, &err) || lua_isnil(L, 2)) {
        return fallBack(L);
    }
    pushKtObject(L, Sequence::create(elementsOf<FiniteTimeAction>(objectAt<__Array>(L, 2))), "kt.Sequence");
    return 1;
}

// For nil, elementsOf gives an empty list and Menu::createWithArray still runs.
constexpr lua_CFunction menuCreateWithArray = classFunction<"kt.Menu", "createWithArray", "a", [](lua_State* L) {
    return Menu::createWithArray(elementsOf<MenuItem>(objectAt<__Array>(L, 2)));
}>;

template <bool Columns>
int menuAlignWithArray(lua_State* L)
{
    // Both alignments share the checks and the conversion; Columns chooses only the name shown in
    // errors and the menu method called.
    const char* function = Columns ? "alignItemsInColumnsWithArray" : "alignItemsInRowsWithArray";
    Menu* menu = checkMethod<Menu>(L, "kt.Menu", "a", function);
    // Converted into a list of its own, so the menu gets values and does not see the script's
    // array.
    const ValueVector values = valuesOf(objectAt<__Array>(L, 2));
    if (Columns) {
        menu->alignItemsInColumnsWithArray(values);
    } else {
        menu->alignItemsInRowsWithArray(values);
    }
    return 0;
}

// Elements that are not layers are dropped, so a layer's position in the multiplex can be lower
// than in the script's array.
constexpr lua_CFunction layerMultiplexCreateWithArray =
    classFunction<"kt.LayerMultiplex", "createWithArray", "a", [](lua_State* L) {
        return LayerMultiplex::createWithArray(elementsOf<Layer>(objectAt<__Array>(L, 2)));
    }>;

// ---- lbind.cast ------------------------------------------------------------------------

// Names that begin with "KT" but are names of their own.
bool keepsPrefix(const char* name)
{
    for (const char* own : {"KTBAnimationManager", "KTString", "KTPoint", "KTRect", "KTSize", "KTArray"}) {
        // A match anywhere in the name counts, so a longer name such as KTArrayItem is kept whole
        // too.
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
    // lua_type rather than lua_isstring, so a number given as the type name yields nil. So does
    // every call when there was no cast to wrap at installation.
    if (lua_type(L, 2) != LUA_TSTRING || !lua_isfunction(L, lua_upvalueindex(1))) {
        lua_pushnil(L);
        return 1;
    }
    const std::string name = lua_tostring(L, 2);
    std::string type;
    // "KTSprite" is looked up as "Sprite" and gives nil when the table lacks it. "KTArray" keeps
    // its prefix and, like names without one, is used as it stands when the table has no entry for
    // it.
    if (name.compare(0, 2, "KT") == 0 && !keepsPrefix(name.c_str())) {
        const auto it = g_typeCast.find(name.substr(2));
        // The bare name "KT" leaves nothing to look up and is refused whatever the table holds.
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
    // Exactly one result is asked for, so Lua fills in nil if the wrapped cast returns nothing.
    lua_call(L, 2, 1);
    return 1;
}

// Installs `function` as `name` in the registered class table of `type`,
// with the entry it replaces as its upvalue; nothing for a class that is not
// registered. The forms are announced to the class index: for a replaced
// entry they begin with a "+" line, as forms taken before the old ones.
void installCreator(lua_State* L, const char* type, const char* name, lua_CFunction function, LuaForms forms)
{
    // The binding core keeps class tables in the registry under their type names; this is how one
    // is found again.
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // The old entry must be fetched before luaAddMethods writes under the same name. The read is
    // raw, so only an entry of the class itself is taken, not one reached through a metatable.
    lua_pushstring(L, name);
    lua_rawget(L, -2);  // the replaced entry
    const LuaMethod entry[] = {{name, function, forms}};
    luaAddMethods(L, type, entry);  // announced to the class index; the closure below replaces it
    lua_pushstring(L, name);
    // The stack holds the class table, the old entry and the name. The swap brings the old entry
    // to the top, where lua_pushcclosure takes it as the upvalue; name and closure then lie above
    // the table, as lua_rawset at -3 needs.
    lua_insert(L, -2);
    lua_pushcclosure(L, function, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void installCast(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "lbind");
    // Without an lbind table nothing is installed. Otherwise the present cast is read once and
    // becomes the upvalue, so it has to be in place before this runs.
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
    // Restored at the end, so that nothing the registration calls leave on the stack reaches the
    // caller.
    const int top = lua_gettop(L);
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    registerValueClass(L, "KTPoint", pointNew);
    registerValueClass(L, "KTRect", rectNew);
    registerValueClass(L, "KTSize", sizeNew);
    registerClass(L, "KTArray", "KTObject", kArrayFunctions, std::size(kArrayFunctions));
    registerClass(L, "KTString", "kt.Ref", kStringFunctions, std::size(kStringFunctions));
    // These four are plain globals called without a class table, which is why their argument
    // checks start at index 1 and not at 2.
    lua_register(L, "kmGLPushMatrix", kmPushMatrix);
    lua_register(L, "kmGLTranslatef", kmTranslatef);
    lua_register(L, "kmGLPopMatrix", kmPopMatrix);
    lua_register(L, "kmGLLoadMatrix", kmLoadMatrix);
    lbind_endmodule(L);
    lua_settop(L, top);
}

// Has to run after the classes named here are registered: installCreator skips a class whose table
// is missing, and an entry added later would not be captured for fallBack. The KTArray type that
// the creators check for comes from registerDeprecatedGlobals.
void registerDeprecatedCreators(lua_State* L)
{
    const int top = lua_gettop(L);
    installCreator(L, "kt.Animation", "createWithSpriteFrames", animationCreateWithSpriteFrames,
                   {"+\n(frames: KTArray) -> kt.Animation\n(frames: KTArray, delay: number) -> kt.Animation", true});
    // Forms without a "+" line belong to functions that never call fallBack; the entries for
    // createWithSpriteFrames and create have one because they still pass other calls to the old
    // binding.
    installCreator(L, "kt.Sequence", "createWithTwoActions", sequenceCreateWithTwoActions,
                   {"(first: kt.FiniteTimeAction, second: kt.FiniteTimeAction) -> kt.Sequence", true});
    installCreator(L, "kt.Sequence", "create", sequenceCreate, {"+\n(actions: KTArray) -> kt.Sequence", true});
    installCast(L);
    installCreator(L, "kt.Menu", "createWithArray", menuCreateWithArray, {"(items: KTArray) -> kt.Menu", true});
    installCreator(L, "kt.Menu", "alignItemsInColumnsWithArray", menuAlignWithArray<true>, {"(counts: KTArray)"});
    installCreator(L, "kt.Menu", "alignItemsInRowsWithArray", menuAlignWithArray<false>, {"(counts: KTArray)"});
    installCreator(L, "kt.LayerMultiplex", "createWithArray", layerMultiplexCreateWithArray,
                   {"(layers: KTArray) -> kt.LayerMultiplex", true});
    lua_settop(L, top);
}

} // namespace kite
