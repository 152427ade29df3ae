// The compatibility tables that older game scripts use: KTPoint, KTRect and
// KTSize as plain tables, KTArray and KTString over the engine's old
// containers, the matrix-stack functions, the creators that take a KTArray
// (falling back to the bindings they replace) and the lbind.cast that knows
// the old "KT" names, checks is-a and never changes a shared object's type.

#include "scripting/classes/script_scene_fixture.h"

#include "kite/foundation/KTArray.h"
#include "kite/foundation/KTScalars.h"
#include "kite/foundation/KTString.h"
#include "kite/menus/Menu.h"
#include "kite/menus/MenuItem.h"
#include "kite/scene/Animation.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaRefMap.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;
using namespace kite::test;

namespace {

// Old-style script calls are made against the compatibility tables and checked for their values,
// their error texts and their effect on reference counts. Objects come from Lua code or are built
// in C++ and handed over by setGlobal and setArray, after which both kinds are used in the same
// way. Failures are checked through errorOf and raises, which return the outcome instead of
// failing the test as run does.
class CompatScriptTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "white.png", 8, 8, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        startScripts();
    }

    void setGlobal(const char* name, Ref* object)
    {
        luaPushObject(L, object);
        lua_setglobal(L, name);
    }
    // Old containers go through the older push function, which takes the object's id and the
    // address of its luaID besides the pointer and the type name. The array is dereferenced here,
    // so it must not be null.
    void setArray(const char* name, __Array* array)
    {
        lbindfix_pushusertype_ktobject(L, static_cast<int>(array->objectID), &array->luaID, static_cast<void*>(array),
                                       "KTArray");
        lua_setglobal(L, name);
    }
    std::string errorOf(const std::string& code) { return luahosttest::run(L, code); }
    // Code that runs without an error gives an empty text, in which no message is found, so raises
    // is false for it.
    bool raises(const std::string& code, const std::string& message)
    {
        return errorOf(code).find(message) != std::string::npos;
    }
};

TEST_F(CompatScriptTest, PointRectAndSizeArePlainTables)
{
    // eval takes an expression, so code that needs a local variable is wrapped in a function that
    // is called at once.
    EXPECT_EQ(eval("(function() local p = KTPoint(3, 4) return type(p) .. p.x .. ',' .. p.y end)()"), "table3,4");
    EXPECT_EQ(eval("(function() local p = KTPoint('3', 4) return p.x + p.y end)()"), "7");
    EXPECT_EQ(eval("(function() local p = KTPoint:new() return p.x .. ',' .. p.y end)()"), "0,0");
    EXPECT_EQ(eval("(function() local r = KTRect:new_local(1, 2, 3, 4) return r.x .. r.y .. r.width .. r.height end)()"),
              "1234");
    EXPECT_EQ(eval("(function() local s = KTSize(5, 6) return s.width .. ',' .. s.height end)()"), "5,6");
    EXPECT_EQ(eval("KTSize:new().height"), "0");
    // In the first call the dot makes 1 stand in the place of the class, which leaves one number
    // where two are needed. The other two lack a coordinate or have one that is not a number.
    // Calling the table directly reports the same function name 'new'.
    for (const char* code : {"KTSize.new(1, 2)", "KTPoint(1)", "KTRect(1, 2, 3, 'x')"}) {
        EXPECT_TRUE(raises(code, "error in function 'new'.")) << code;
    }
}

TEST_F(CompatScriptTest, ArraysHoldEngineObjects)
{
    run(R"(
        a = KTArray:create()
        n1, n2 = kt.Node:create(), kt.Node:create()
        a:addObject(n1) a:addObject(n2)
        s = KTString:create('12')
        a:insertObject(s, 0)
    )");
    EXPECT_EQ(eval("a:count()"), "3");
    // The string was inserted at index 0 and moved both nodes up by one, so n1 is at 1 and n2 at
    // 2.
    EXPECT_EQ(eval("a:indexOfObject(n2)"), "2");
    EXPECT_EQ(eval("a:indexOfObject(kt.Node:create())"), "-1");
    EXPECT_EQ(eval("rawequal(a:objectAtIndex(1), n1)"), "true") << "elements come back as their own userdata";
    EXPECT_EQ(eval("a:objectAtIndex(9)"), "nil");
    EXPECT_EQ(eval("a:containsObject(s)"), "true");
    EXPECT_EQ(eval("KTArray:create():lastObject()"), "nil");
    EXPECT_EQ(eval("a:isEqualToArray(a) and not a:isEqualToArray(KTArray:create())"), "true");
    // Of the three elements just the string can be copied; the two nodes are left out without an
    // error.
    EXPECT_EQ(eval("KTArray:createWithArray(a):count()"), "1") << "a copy of the elements that can be copied";

    // removeObject releases the object unless told not to.
    const std::string before = eval("n1:getReferenceCount()");
    run("a:removeObject(n1)");
    EXPECT_EQ(eval("n1:getReferenceCount()"), std::to_string(std::stoi(before) - 1));
    // Adding n1 again takes a reference, and removing it with false does not give that one back.
    // The count, one lower after the first removal, is therefore back at its starting value.
    run("a:addObject(n1) a:removeObject(n1, false)");
    EXPECT_EQ(eval("n1:getReferenceCount()"), before);
    // Gives back the reference that the removal above left behind, which would otherwise keep the
    // node alive.
    run("n1:release()");

    EXPECT_EQ(eval("s:intValue() + KTString:create('2.5'):floatValue()"), "14.5");
    // The length is an upper limit: 99 stops at the end of the five characters, and 2 in the next
    // check cuts the text short.
    EXPECT_EQ(eval("KTString:createWithData('hello', 99):getCString()"), "hello");
    EXPECT_EQ(eval("KTString:createWithData('hello', 2):length()"), "2");
    EXPECT_EQ(eval("s:compare('12')"), "0");
    EXPECT_EQ(eval("s:isEqual(KTString:create('12'))"), "true");

    // Argument numbers include the object before the colon as #1, so the first surplus argument is
    // #2. An object of the wrong class is reported as #1, but nil passes the type check and gets
    // the separate 'self' message.
    EXPECT_TRUE(raises("a:count(1)", "error in function 'count'.\n     argument #2"));
    EXPECT_TRUE(raises("KTArray.count(kt.Node:create())", "error in function 'count'.\n     argument #1"));
    EXPECT_TRUE(raises("KTArray.count(nil)", "invalid 'self' in function 'count'"));
    EXPECT_TRUE(raises("a:addObject(1)", "error in function 'addObject'."));
    // Class tables in an object's place hold no object.
    for (const char* code : {"KTArray.count(KTArray)", "a:addObject(KTArray)", "KTString.getCString(KTString)",
                             "kt.Menu.alignItemsInColumnsWithArray(kt.Menu, a)", "kt.GLNode.setShaderProgram(kt.GLNode, nil)"}) {
        EXPECT_NE(errorOf(code), "") << code;
    }
    // The string and n2 are left, so the refused addObject calls have added nothing.
    EXPECT_EQ(eval("a:count()"), "2");
    EXPECT_TRUE(raises("KTString.create(KTArray, 'x')", "error in function 'create'."));
}

TEST_F(CompatScriptTest, CreatorsTakeArraysAndFallBackForOtherArguments)
{
    // The same create function meets a KTArray and a plain Lua table here, and the type of its
    // argument decides which creator handles it.
    run(R"(
        arr = KTArray:create()
        arr:addObject(kt.DelayTime:create(1))
        arr:addObject(KTString:create('not an action'))
        arr:addObject(kt.DelayTime:create(2))
        seq = kt.Sequence:create(arr)
        two = kt.Sequence:createWithTwoActions(kt.DelayTime:create(1), kt.DelayTime:create(0.5))
        plain = kt.Sequence:create({kt.DelayTime:create(3), kt.DelayTime:create(1)})
    )");
    EXPECT_EQ(eval("seq:getDuration()"), "3") << "the string was skipped";
    EXPECT_EQ(eval("two:getDuration()"), "1.5");
    EXPECT_EQ(eval("plain:getDuration()"), "4") << "a Lua table goes to the core creator";
    EXPECT_TRUE(raises("kt.Sequence:createWithTwoActions(kt.DelayTime:create(1))",
                       "error in function 'createWithTwoActions'."));

    // Frames from a KTArray, with and without a delay; a Lua table goes to
    // the class binding.
    SpriteFrame* frame = SpriteFrame::create("white.png", Rect(0, 0, 8, 8));
    ASSERT_NE(frame, nullptr);
    __Array* frames = __Array::create();
    frames->addObject(frame);
    // The integer between the two frames must be skipped, while the repeated frame is kept, so
    // three elements give two animation frames.
    frames->addObject(__Integer::create(1));
    frames->addObject(frame);
    setArray("frames", frames);
    setGlobal("frame", frame);
    run("an1 = kt.Animation:createWithSpriteFrames(frames, 0.5) an2 = kt.Animation:createWithSpriteFrames(frames)"
        "an3 = kt.Animation:createWithSpriteFrames({frame, frame, frame}, 0.25)");
    EXPECT_EQ(eval("#an1:getFrames() .. ',' .. an1:getDelayPerUnit()"), "2,0.5");
    EXPECT_EQ(eval("#an2:getFrames() .. ',' .. an2:getDelayPerUnit()"), "2,0");
    // The Lua table names the same frame three times, and the class binding keeps all three.
    EXPECT_EQ(eval("#an3:getFrames() .. ',' .. an3:getDelayPerUnit()"), "3,0.25");

    // Menus: items of the array; the alignment takes the array's scalars
    // (a string and an integer) and skips the rest.
    __Array* items = __Array::create();
    for (int k = 0; k < 5; ++k) {
        MenuItem* item = MenuItem::create();
        item->setContentSize(Size(10, 10));
        items->addObject(item);
    }
    items->addObject(Sprite::create("white.png"));
    setArray("items", items);
    // The usable numbers 2 and 3 ask for a first row of two items and a second of three, which
    // together place the five items of the menu.
    __Array* rows = __Array::create();
    rows->addObject(__String::create("2"));
    rows->addObject(__Integer::create(3));
    rows->addObject(Sprite::create("white.png"));
    setArray("rows", rows);
    run("menu = kt.Menu:createWithArray(items) menu:alignItemsInColumnsWithArray(rows)");
    auto* menu = global<Menu>("menu");
    ASSERT_NE(menu, nullptr);
    // This has to stop the test on failure, because the lines below index the children directly.
    ASSERT_EQ(menu->getChildrenCount(), 5) << "the sprite is no menu item";
    const float width = static_cast<float>(kSize);
    // Positions are measured from the middle of the view. A row of two splits the width into three
    // parts, so its first item sits at width / 3 less half the width. Child 2 starts the row of
    // three and uses width / 4 in the same way.
    EXPECT_FLOAT_EQ(menu->getChildren().at(0)->getPositionX(), width / 3 - width / 2);
    EXPECT_FLOAT_EQ(menu->getChildren().at(2)->getPositionX(), width / 4 - width / 2);
    EXPECT_NE(menu->getChildren().at(0)->getPositionY(), menu->getChildren().at(2)->getPositionY());
    EXPECT_TRUE(raises("kt.Menu.alignItemsInRowsWithArray(nil, rows)", "invalid 'self' in function 'alignItemsInRowsWithArray'"));
    // There is no fallback for this creator: unlike Sequence:create, it refuses a plain Lua table.
    EXPECT_TRUE(raises("kt.Menu:createWithArray({})", "error in function 'createWithArray'."));

    run("layers = KTArray:create() layers:addObject(kt.Layer:create()) layers:addObject(kt.Layer:create())"
        "mux = kt.LayerMultiplex:createWithArray(layers)");
    // Two layers were passed, but just the active one is attached as a child.
    EXPECT_EQ(eval("mux:getChildrenCount()"), "1") << "the first layer shows";
    EXPECT_TRUE(raises("kt.LayerMultiplex:createWithArray(layers, 1)", "error in function 'createWithArray'."));
}

TEST_F(CompatScriptTest, CastKnowsOldNamesAndNeverRetypesASharedObject)
{
    run("sp = kt.Sprite:create('white.png') node = kt.Node:create()");
    struct Case {
        const char* code;
        const char* result;
    };
    // The rows run in order on the same two objects, so the last two see node after the failed
    // cast: its type is unchanged and it has gained no sprite method. rawequal demands the very
    // same userdata, and sp still reports kt.Sprite after a cast to its base. Names that match no
    // class, a bare 'KT' and a number in place of a name all give nil without raising an error.
    const Case cases[] = {
        {"rawequal(lbind.cast(sp, 'KTSprite'), sp)", "true"},
        {"rawequal(lbind.cast(sp, 'Sprite'), sp)", "true"},
        {"rawequal(lbind.cast(sp, 'KTNode'), sp)", "true"},
        {"rawequal(lbind.cast(sp, 'kt.Node'), sp)", "true"},
        {"lbind.type(lbind.cast(sp, 'KTNode'))", "kt.Sprite"},
        {"lbind.cast(sp, 'KTArray')", "nil"},
        {"lbind.cast(sp, 'KTNoSuchClass')", "nil"},
        {"lbind.cast(sp, 'KT')", "nil"},
        {"lbind.cast(sp, 12)", "nil"},
        {"lbind.cast(nil, 'KTSprite')", "nil"},
        // A plain node is no sprite: no result, and its type stays.
        {"lbind.cast(node, 'KTSprite')", "nil"},
        {"lbind.type(node)", "kt.Node"},
        {"node.setTexture", "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.code), c.result) << c.code;
    }
}

} // namespace
