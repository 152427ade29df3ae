// The forms docs/classes.md gives for a sample of methods (generated and
// hand-written, on objects and on class tables, with one and several
// results) are what the bindings take: each documented form, called with
// values of the documented kinds, is taken (no "takes no form" line with the
// script diagnostics on) and gives as many results of the documented kinds.

#include "scripting/classes/script_scene_fixture.h"

#include "kite/scripting/host/LuaStack.h"
#include "support/ClassIndex.h"
#include "text/text_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::test;

namespace {

using Form = kite_test::IndexForm;
using kite_test::readIndex;

std::string valueOf(const std::string& kind)
{
    return kite_test::indexValueOf(kind);
}

// The Lua type a result of the kind has (objects may be nil).
std::string luaTypeOf(const std::string& kind)
{
    if (kind == "number" || kind == "integer") {
        return "number";
    }
    if (kind == "string" || kind == "boolean") {
        return kind;
    }
    if (kind.size() > 2 && kind.compare(kind.size() - 2, 2, "[]") == 0) {
        return "table";
    }
    if (kind.find('.') != std::string::npos || kind == "object") {
        return "userdata";
    }
    return "table";
}

class ClassIndexFormsTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "a.png", 8, 8, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        startScripts();
        setScriptDiagnostics(true);
        // The objects the sampled forms take and are called on.
        run(R"(
            local makers = {
                ['kt.Node'] = function() return kt.Node:create() end,
                ['kt.Layer'] = function()  -- its getters answer once a setting was made
                    local layer = kt.Layer:create()
                    layer:setTouchEnabled(false)
                    return layer
                end,
                ['kt.Sprite'] = function() return kt.Sprite:create('a.png') end,
                ['kt.LayerColor'] = function() return kt.LayerColor:create() end,
                ['kt.DrawNode'] = function() return kt.DrawNode:create() end,
                ['kt.Action'] = function() return kt.DelayTime:create(1) end,
                ['kt.FiniteTimeAction'] = function() return kt.DelayTime:create(1) end,
                ['kt.MenuItem'] = function() return kt.MenuItemFont:create('a') end,
                ['kt.SpriteFrame'] = function()
                    return kt.SpriteFrame:create('a.png', {x = 0, y = 0, width = 4, height = 4})
                end,
                ['ktui.Widget'] = function() return ktui.Widget:create() end,
                ['ktui.LayoutParameter'] = function() return ktui.LinearLayoutParameter:create() end,
            }
            function make(type) return assert(makers[type], type)() end
        )");
    }

    void TearDown() override
    {
        setScriptDiagnostics(false);
        ScriptSceneGLTest::TearDown();
    }

    // Calls the form on a new receiver (or the class table); "" when it was
    // taken and its results match, else what went wrong. `effect`, when
    // given, must be true of the receiver afterwards (for methods that
    // return nothing and are not generated, so give no diagnostics line).
    std::string callForm(const std::string& type, const std::string& method, const Form& form,
                         const std::string& effect = "")
    {
        std::string args;
        for (size_t i = 0; i < form.args.size(); ++i) {
            const std::string& kind = form.args[i] == "..." ? form.args[i - 1] : form.args[i];
            const std::string value = valueOf(kind);
            if (value.empty()) {
                return "no value of kind " + kind;
            }
            args += (i == 0 ? "" : ", ") + value;
        }
        const std::string code =
            "local function pack(...) return {n = select('#', ...), ...} end\n"
            "local recv = " + (form.onClass ? type : "make('" + type + "')") + "\n" +
            "local r = pack(recv:" + method + "(" + args + "))\n" +
            "local got = {tostring(r.n)}\n"
            "for i = 1, r.n do got[#got + 1] = type(r[i]) end\n" +
            (effect.empty() ? "" : "if not (" + effect + ") then return 'no effect' end\n") +
            "return table.concat(got, ' ')";
        luahosttest::takeErrors();
        const int top = lua_gettop(L);
        const std::string chunk = "=form " + std::to_string(++calls_);  // one call site per form
        std::string outcome;
        if (luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            outcome = std::string("error: ") + lua_tostring(L, -1);
        } else {
            outcome = lua_tostring(L, -1);
        }
        lua_settop(L, top);
        if (outcome == "no effect" || outcome.rfind("error: ", 0) == 0) {
            return outcome;
        }
        for (const std::string& line : luahosttest::takeErrors()) {
            if (line.find("takes no form") != std::string::npos || line.find("not a live") != std::string::npos) {
                return line;
            }
        }
        std::string expected = std::to_string(form.results.size());
        for (const std::string& kind : form.results) {
            expected += " " + luaTypeOf(kind);
        }
        if (outcome == expected) {
            return "";
        }
        // An object result may be nil (a file the call could not load).
        std::istringstream want(expected);
        std::istringstream got(outcome);
        for (std::string w, g; want >> w;) {
            if (!(got >> g) || (g != w && !(w == "userdata" && g == "nil"))) {
                return "gave " + outcome + ", documented " + expected;
            }
        }
        return "";
    }

    int calls_ = 0;
};

TEST(ClassIndexNames, ArgumentsAreNamedForWhatTheyAre)
{
    // Placeholder names say nothing to a script author: every argument
    // carries the name of what it is.
    const auto index = readIndex(std::string(KITE_DOCS_DIR) + "/classes.md");
    ASSERT_FALSE(index.empty());
    const std::vector<std::string> meaningless = {"a", "b", "p0", "p1", "p2", "p3", "ignored", "ignored2"};
    for (const auto& [method, forms] : index) {
        for (const Form& form : forms) {
            for (const std::string& name : form.names) {
                EXPECT_EQ(std::find(meaningless.begin(), meaningless.end(), name), meaningless.end())
                    << method << ": " << form.text;
            }
        }
    }
    // kt.Sprite:create takes an image file, not a font.
    for (const Form& form : index.at("kt.Sprite.create")) {
        if (!form.names.empty()) {
            EXPECT_EQ(form.names.front(), "file") << form.text;
        }
    }
}

TEST_F(ClassIndexFormsTest, DocumentedFormsAreTakenAndGiveTheDocumentedResults)
{
    const auto index = readIndex(std::string(KITE_DOCS_DIR) + "/classes.md");
    ASSERT_FALSE(index.empty());
    struct Sample {
        const char* type;
        const char* method;
        const char* effect;
    };
    const Sample sample[] = {
        {"kt.Node", "create", ""},
        {"kt.Node", "addChild", "#recv:getChildren() == 1"},
        {"kt.Node", "setPosition", "recv:getPositionY() ~= 0"},
        {"kt.Node", "getPosition", ""},
        {"kt.Node", "setContentSize", "recv:getContentSize().height ~= 0"},
        {"kt.Node", "setAnchorPoint", "recv:getAnchorPoint().y ~= 0"},
        {"kt.Node", "setScale", ""},
        {"kt.Node", "getChildren", ""},
        {"kt.Node", "getBoundingBox", ""},
        {"kt.Node", "convertToWorldSpace", ""},
        {"kt.Node", "setColor", ""},
        {"kt.Node", "removeChild", ""},
        {"kt.Node", "runAction", ""},
        {"kt.Node", "registerScriptHandler", ""},
        {"kt.Sprite", "create", ""},
        {"kt.Sprite", "setBlendFunc", ""},
        {"kt.LayerColor", "create", ""},
        {"kt.Layer", "registerScriptTouchHandler", "recv:getTouchMode() ~= nil"},
        {"kt.Layer", "isTouchEnabled", ""},
        {"kt.Layer", "getTouchMode", ""},
        {"kt.DrawNode", "drawDot", ""},
        {"kt.DrawNode", "drawPolygon", ""},
        {"kt.Sequence", "create", ""},
        {"kt.Animation", "createWithSpriteFrames", ""},
        {"kt.CallFunc", "create", ""},
        {"kt.Menu", "create", ""},
        {"kt.MenuItemFont", "create", ""},
        {"kt.MenuItemImage", "create", ""},
        {"kt.TableView", "create", ""},
        {"ktui.Widget", "addTouchEventListener", ""},
        {"ktui.LayoutParameter", "setMargin", "recv:getMargin().bottom == 4"},
        {"ktui.LayoutParameter", "getMargin", ""},
    };
    for (const Sample& s : sample) {
        const auto it = index.find(std::string(s.type) + "." + s.method);
        ASSERT_NE(it, index.end()) << s.type << "." << s.method << " is not in the index";
        for (const Form& form : it->second) {
            EXPECT_EQ(callForm(s.type, s.method, form, s.effect), "") << form.text;
            for (size_t a = 0; a < form.args.size(); ++a) {
                EXPECT_TRUE(!form.names[a].empty() || form.args[a] == "...") << form.text << ": an unnamed argument";
            }
        }
    }
    // The forms were read as written: several forms, several results.
    EXPECT_EQ(index.at("kt.Node.setPosition").size(), 2u);
    EXPECT_EQ(index.at("kt.Node.getPosition").front().results, (std::vector<std::string>{"number", "number"}));
    EXPECT_TRUE(index.at("kt.Sprite.create").front().onClass);

    // A form the index does not give is refused, and the check sees it.
    Form undocumented;
    undocumented.text = "setPosition(number, number, number)";
    undocumented.args = {"number", "number", "number"};
    EXPECT_NE(callForm("kt.Node", "setPosition", undocumented).find("takes no form of 3 arguments"),
              std::string::npos);
}

} // namespace
