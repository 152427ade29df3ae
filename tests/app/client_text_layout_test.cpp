// Text layout through the kite-client program, as a game script meets it:
// a rich text element with a font size that is not a number beside others
// of its font, blank lines of a system-font run, wrapped pieces against
// their line's end, and a label that grows past three quarters of a page of
// letters. TrueType faces are found through fontconfig; the test skips
// where the DejaVu faces are missing.

#include "client_runner.h"

#include "support/FontFiles.h"

#include <string>

namespace {

// The script's helpers: out() writes a line, pieces() describes a rich
// text's laid-out labels (text, place, width), skipping one text.
const char* kPrelude = R"(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end
white = {r = 255, g = 255, b = 255}
function wrapped(width, elements)
    local rt = ktui.RichText:create()
    rt:ignoreContentAdaptWithSize(false)
    rt:setSize({width = width, height = 100})
    for _, e in ipairs(elements) do rt:pushBackElement(e) end
    rt:formatText()
    return rt
end
function pieces(rt, skip)
    local out = {}
    for _, piece in ipairs(rt:getProtectedChildByTag(-1):getChildren()) do
        if piece.getString and piece:getString() ~= skip then
            out[#out + 1] = string.format("'%s' %g,%g w%g", piece:getString(), piece:getPositionX(),
                                          piece:getPositionY(), piece:getContentSize().width)
        end
    end
    return out
end
function textHeight(rt)
    local bottom = rt:getSize().height
    for _, piece in ipairs(rt:getProtectedChildByTag(-1):getChildren()) do
        bottom = math.min(bottom, piece:getPositionY())
    end
    return rt:getSize().height - bottom
end
)";

class ClientTextLayoutTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        sans = kite::test::fontFile("DejaVu Sans");
        serifBold = kite::test::fontFile("DejaVu Serif", "bold");
        if (sans.empty() || serifBold.empty() || kite::test::fontFile("DejaVu Serif").empty()) {
            GTEST_SKIP() << "fontconfig has no DejaVu Sans or Serif";
        }
    }

    // Runs `script` after the prelude, with `sans` and `serifBold` naming
    // the font files, for two frames; the client's run.
    ClientRun runScript(const std::string& script)
    {
        bundleFile("lua/main.lua", std::string(kPrelude) + "sans = '" + sans + "'\nserifBold = '" + serifBold +
                                       "'\n" + script + "\nsystem.exit()\n");
        return run({"--frames", "2"});
    }

    std::string sans;
    std::string serifBold;
};

TEST_F(ClientTextLayoutTest, ANaNFontSizeLeavesTheNextElementOfItsFontAlone)
{
    const ClientRun r = runScript(R"(
        local text = 'The quick brown fox jumps over the lazy dog, twice over.'
        for _, font in ipairs({sans, 'DejaVu Sans'}) do
            local alone = pieces(wrapped(300, {ktui.RichElementText:create(0, white, 255, text, font, 24)}), 'nan')
            local after = pieces(wrapped(300, {ktui.RichElementText:create(0, white, 255, 'nan', font, 0 / 0),
                                               ktui.RichElementText:create(0, white, 255, text, font, 24)}), 'nan')
            out(font == sans and 'TrueType' or 'system font', #alone > 1 and 'pieces' or 'no pieces',
                table.concat(alone, '|') == table.concat(after, '|') and 'as alone' or
                    ('alone ' .. table.concat(alone, '|') .. ' after NaN ' .. table.concat(after, '|')))
        end
    )");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesWith(r.out, {"TrueType", "system font"}),
              (std::vector<std::string>{"TrueType pieces as alone", "system font pieces as alone"}))
        << r.out;
}

TEST_F(ClientTextLayoutTest, BlankLinesOfASystemFontTakeItsLineHeight)
{
    const ClientRun r = runScript(R"(
        local line = kt.Label:createWithSystemFont('a', 'DejaVu Sans', 24):getContentSize().height
        local function lines(text)
            return textHeight(wrapped(300, {ktui.RichElementText:create(0, white, 255, text, 'DejaVu Sans', 24)})) / line
        end
        out('line', line > 0 and 'high' or 'flat')
        out('blank lines', lines('a\n\nb\n\n'), lines(string.rep('\n', 128)))
    )");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesWith(r.out, {"line"}), (std::vector<std::string>{"line high", "blank lines 4 128"})) << r.out;
}

TEST_F(ClientTextLayoutTest, WrappedPiecesStayWithinTheirLine)
{
    const ClientRun r = runScript(R"(
        local prose = string.rep('Mmm, WWW were wide; iii and lll were not. ', 6)
        for _, case in ipairs({{serifBold, 26, 260}, {'DejaVu Serif', 26, 260}}) do
            local rt = wrapped(case[3], {ktui.RichElementText:create(0, white, 255, prose, case[1], case[2])})
            local right, joined = 0, {}
            for _, piece in ipairs(rt:getProtectedChildByTag(-1):getChildren()) do
                right = math.max(right, piece:getPositionX() + piece:getContentSize().width)
                joined[#joined + 1] = piece:getString()
            end
            out('right edge', right <= case[3] and 'within' or right, table.concat(joined) == prose and 'whole' or 'lost')
        end
    )");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesWith(r.out, {"right edge"}),
              (std::vector<std::string>{"right edge within whole", "right edge within whole"}))
        << r.out;
}

TEST_F(ClientTextLayoutTest, ALabelGrowsPastThreeQuartersOfAPage)
{
    const ClientRun r = runScript(R"(
        local label = kt.Label:createWithTTF(string.rep('a', 12300), sans, 12)
        local scene = kt.Scene:create()
        scene:addChild(label)
        kt.Director:getInstance():runWithScene(scene)
        label:getContentSize()
        label:setString(string.rep('a', 13100))
        out('letters', label:getStringLength(), label:getContentSize().width > 0 and 'laid out' or 'empty')
    )");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesWith(r.out, {"letters"}), (std::vector<std::string>{"letters 13100 laid out"})) << r.out;
    EXPECT_EQ(r.err.find("no room"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[error]"), std::string::npos) << r.err;
}

} // namespace
