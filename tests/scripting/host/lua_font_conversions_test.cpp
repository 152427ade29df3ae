// The font records between Lua tables and native values, through a real LuaJIT state.

#include "lbind_fixture.h"

#include "kite/scripting/host/LuaFontConversions.h"

#include <cstring>

using namespace lbindtest;
using kite::Color3B;
using kite::FontDefinition;
using kite::GlyphCollection;
using kite::TextHAlignment;
using kite::TextVAlignment;
using kite::TTFConfig;

namespace {

// The tests share one Lua stack: push leaves its value there and read empties the stack again. A
// test that calls push directly has to clear the stack itself, because later steps rely on fixed
// indexes such as 1.
class FontConversionsTest : public LuaFixture {
protected:
    // Compiles the expression as the body of a return statement and runs it for exactly one
    // result. The returned index is absolute, so it stays valid while more values are pushed above
    // it.
    int push(const std::string& expr)
    {
        std::string code = "return " + expr;
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0) << expr;
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << expr;
        return lua_gettop(L);
    }

    FontDefinition read(const std::string& expr)
    {
        FontDefinition def;
        // A marker that no conversion produces, so a reader that skipped an absent fontName would
        // show up instead of passing as the default.
        def.fontName = "untouched";
        EXPECT_TRUE(luaval_to_fontdefinition(L, push(expr), &def)) << expr;
        lua_settop(L, 0);
        return def;
    }
};

bool sameColor(const Color3B& a, const Color3B& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST_F(FontConversionsTest, FontDefinitionDefaults)
{
    FontDefinition def = read("{}");
    EXPECT_EQ(def.fontName, "Arial");
    EXPECT_EQ(def.fontSize, 32);
    EXPECT_EQ(def.fontAlignmentH, TextHAlignment::LEFT);
    EXPECT_EQ(def.fontAlignmentV, TextVAlignment::TOP);
    EXPECT_TRUE(sameColor(def.fontFillColor, Color3B(255, 255, 255)));
    EXPECT_FALSE(def.shadowEnabled);
    EXPECT_FALSE(def.strokeEnabled);
    EXPECT_EQ(def.shadowBlur, 0.0f);
    EXPECT_EQ(def.strokeSize, 0.0f);

    // A field that is present but of an odd type differs from a missing one: the number 12 is
    // taken as the string "12", while the non-numeric 'x' gives size 0 and not the default 32. The
    // alignment 2.7 loses its fraction and selects RIGHT.
    def = read("{fontName = 12, fontSize = 'x', fontAlignmentH = 2.7, fontAlignmentV = 1}");
    EXPECT_EQ(def.fontName, "12");
    EXPECT_EQ(def.fontSize, 0);
    EXPECT_EQ(def.fontAlignmentH, TextHAlignment::RIGHT);
    EXPECT_EQ(def.fontAlignmentV, TextVAlignment::CENTER);

    // A table cannot become a string, so fontName falls back to "Arial". Colour channels wrap to
    // eight bits, 300 - 256 = 44, and a dimension left out of a given size is 0.
    def = read("{fontName = {}, fontSize = 20.9, fontFillColor = {r = 1, g = 2, b = 300},"
               " fontDimensions = {width = 40}}");
    EXPECT_EQ(def.fontName, "Arial");
    EXPECT_EQ(def.fontSize, 20);
    EXPECT_TRUE(sameColor(def.fontFillColor, Color3B(1, 2, 44)));
    EXPECT_EQ(def.fontDimensions.width, 40.0f);
    EXPECT_EQ(def.fontDimensions.height, 0.0f);
}

TEST_F(FontConversionsTest, ShadowAndStrokeSwitches)
{
    FontDefinition def = read("{shadowEnabled = true}");
    EXPECT_TRUE(def.shadowEnabled);
    EXPECT_EQ(def.shadowOffset.width, 5.0f);
    EXPECT_EQ(def.shadowOffset.height, 5.0f);
    EXPECT_EQ(def.shadowBlur, 1.0f);
    EXPECT_EQ(def.shadowOpacity, 1.0f);

    // The presence of the shadowEnabled key, not its value, decides whether the other shadow
    // fields are read: with false the blur of 3 still arrives.
    def = read("{shadowEnabled = false, shadowBlur = 3}");
    EXPECT_FALSE(def.shadowEnabled);
    EXPECT_EQ(def.shadowBlur, 3.0f);

    // Without the key the shadow fields are ignored, so blur and offset stay 0 although the table
    // supplies them.
    def = read("{shadowBlur = 3, shadowOffset = {width = 2, height = 2}}");
    EXPECT_EQ(def.shadowBlur, 0.0f);
    EXPECT_EQ(def.shadowOffset.width, 0.0f);

    // The 5 by 5 default applies only when shadowOffset is missing altogether. A partial offset
    // gets 0 for its missing height, while the absent blur still defaults to 1.
    def = read("{shadowEnabled = true, shadowOffset = {width = -2}, shadowOpacity = 0.5}");
    EXPECT_EQ(def.shadowOffset.width, -2.0f);
    EXPECT_EQ(def.shadowOffset.height, 0.0f);
    EXPECT_EQ(def.shadowBlur, 1.0f);
    EXPECT_EQ(def.shadowOpacity, 0.5f);

    // Stroke follows a stricter rule than shadow: a false strokeEnabled also discards the size, so
    // 4 becomes 0.
    def = read("{strokeEnabled = false, strokeSize = 4}");
    EXPECT_FALSE(def.strokeEnabled);
    EXPECT_EQ(def.strokeSize, 0.0f);

    def = read("{strokeEnabled = true}");
    EXPECT_TRUE(def.strokeEnabled);
    EXPECT_EQ(def.strokeSize, 1.0f);
    EXPECT_TRUE(sameColor(def.strokeColor, Color3B(0, 0, 255)));

    // A partial colour does not merge with the default blue (0, 0, 255); the missing channels
    // become 0, giving (9, 0, 0).
    def = read("{strokeEnabled = true, strokeSize = 2.5, strokeColor = {r = 9}}");
    EXPECT_EQ(def.strokeSize, 2.5f);
    EXPECT_TRUE(sameColor(def.strokeColor, Color3B(9, 0, 0)));
}

TEST_F(FontConversionsTest, FontDefinitionRefusals)
{
    FontDefinition def;
    // One record passes through every refused conversion, so finding this name afterwards shows
    // that none of them wrote to it.
    def.fontName = "kept";
    for (const char* expr : {"'x'", "3", "nil", "true"}) {
        EXPECT_FALSE(luaval_to_fontdefinition(L, push(expr), &def)) << expr;
        lua_settop(L, 0);
    }
    EXPECT_EQ(def.fontName, "kept");
    EXPECT_FALSE(luaval_to_fontdefinition(L, push("{}"), nullptr));
    EXPECT_FALSE(luaval_to_fontdefinition(nullptr, 1, &def));
    lua_settop(L, 0);
}

TEST_F(FontConversionsTest, FontDefinitionRoundTrip)
{
    FontDefinition def;
    def.fontName = "fonts/Title.ttf";
    def.fontSize = 27;
    def.fontAlignmentH = TextHAlignment::RIGHT;
    def.fontAlignmentV = TextVAlignment::BOTTOM;
    def.fontDimensions = kite::Size(120, 48);
    def.fontFillColor = Color3B(10, 20, 30);
    def.shadowEnabled = true;
    def.shadowOffset = kite::Size(-3, 4);
    def.shadowBlur = 0.5f;
    def.shadowOpacity = 0.25f;
    def.strokeEnabled = true;
    def.strokeColor = Color3B(40, 50, 60);
    def.strokeSize = 1.5f;

    fontdefinition_to_luaval(L, def);
    ASSERT_EQ(lua_gettop(L), 1);
    // The type is checked as well as the value, since a number would also count as true in a Lua
    // condition.
    lua_getfield(L, 1, "strokeEnabled");
    EXPECT_TRUE(lua_isboolean(L, -1));
    lua_pop(L, 1);
    int keys = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        ++keys;
        // Only the value is popped, as lua_next needs the key left on the stack to find the next
        // entry.
        lua_pop(L, 1);
    }
    // Nested tables count as one key each: six font fields, four for the shadow and three for the
    // stroke.
    EXPECT_EQ(keys, 13);

    FontDefinition back;
    ASSERT_TRUE(luaval_to_fontdefinition(L, 1, &back));
    EXPECT_EQ(back.fontName, def.fontName);
    EXPECT_EQ(back.fontSize, def.fontSize);
    EXPECT_EQ(back.fontAlignmentH, def.fontAlignmentH);
    EXPECT_EQ(back.fontAlignmentV, def.fontAlignmentV);
    EXPECT_EQ(back.fontDimensions.width, 120.0f);
    EXPECT_EQ(back.fontDimensions.height, 48.0f);
    EXPECT_TRUE(sameColor(back.fontFillColor, def.fontFillColor));
    EXPECT_TRUE(back.shadowEnabled);
    EXPECT_EQ(back.shadowOffset.width, -3.0f);
    EXPECT_EQ(back.shadowOffset.height, 4.0f);
    EXPECT_EQ(back.shadowBlur, 0.5f);
    EXPECT_EQ(back.shadowOpacity, 0.25f);
    EXPECT_TRUE(back.strokeEnabled);
    EXPECT_TRUE(sameColor(back.strokeColor, def.strokeColor));
    EXPECT_EQ(back.strokeSize, 1.5f);
    lua_settop(L, 0);
}

TEST_F(FontConversionsTest, TTFConfigBothWays)
{
    TTFConfig config;
    int idx = push("{fontFilePath = 'fonts/a.ttf', fontSize = 18.8, glyphs = 3, customGlyphs = 'abc',"
                   " distanceFieldEnabled = true, outlineSize = 2}");
    ASSERT_TRUE(luaval_to_ttfconfig(L, idx, &config));
    EXPECT_EQ(config.fontFilePath, "fonts/a.ttf");
    EXPECT_EQ(config.fontSize, 18);
    EXPECT_EQ(config.glyphs, GlyphCollection::CUSTOM);
    ASSERT_NE(config.customGlyphs, nullptr);
    EXPECT_STREQ(config.customGlyphs, "abc");
    EXPECT_TRUE(config.distanceFieldEnabled);
    EXPECT_EQ(config.outlineSize, 2);
    lua_settop(L, 0);

    // The record filled above is reused on purpose: outlineSize must drop from 2 to 0 and the flag
    // from true to false, so absent or mistyped fields overwrite old values. Here the number 5 is
    // not accepted as a string, and 1 is not accepted as a boolean.
    idx = push("{fontFilePath = true, fontSize = 'big', customGlyphs = 5, distanceFieldEnabled = 1}");
    ASSERT_TRUE(luaval_to_ttfconfig(L, idx, &config));
    EXPECT_EQ(config.fontFilePath, "");
    EXPECT_EQ(config.fontSize, 0);
    EXPECT_EQ(config.glyphs, GlyphCollection::NEHE);
    ASSERT_NE(config.customGlyphs, nullptr);
    EXPECT_STREQ(config.customGlyphs, "");
    EXPECT_FALSE(config.distanceFieldEnabled);
    EXPECT_EQ(config.outlineSize, 0);
    lua_settop(L, 0);

    EXPECT_FALSE(luaval_to_ttfconfig(L, push("'x'"), &config));
    lua_settop(L, 0);

    // A null customGlyphs is written as an empty string, so the key exists in the table and
    // scripts never see nil for it.
    TTFConfig out("fonts/b.ttf", 22, GlyphCollection::ASCII, nullptr, false, 1);
    ttfconfig_to_luaval(L, out);
    lua_getfield(L, 1, "customGlyphs");
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 1);
    TTFConfig back;
    ASSERT_TRUE(luaval_to_ttfconfig(L, 1, &back));
    EXPECT_EQ(back.fontFilePath, "fonts/b.ttf");
    EXPECT_EQ(back.fontSize, 22);
    EXPECT_EQ(back.glyphs, GlyphCollection::ASCII);
    EXPECT_FALSE(back.distanceFieldEnabled);
    EXPECT_EQ(back.outlineSize, 1);
    lua_settop(L, 0);
}

} // namespace
