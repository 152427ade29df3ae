// Rich text on the headless view: lines wrapped by exact widths (a monospaced
// TrueType face whose advance is a whole number of points: 10 at size 16, 15
// at size 25), line heights and the vertical space from nodes of known size,
// the one-line mode, colours read back as pixels, and the lazy layout.

#include "kite/text/Label.h"
#include "kite/text/LineMeasure.h"
#include "kite/scene/Sprite.h"
#include "kite/widgets/RichText.h"
#include "support/FontFiles.h"
#include "widgets/leaf_widget_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

const char* const kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const Color3B kWhite3(255, 255, 255);
// A system font: a name, not a file.
const char* const kSystemMono = "DejaVu Sans Mono";

std::string str(const Size& s) { return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)); }
std::string str(const Vec2& v) { return std::to_string(v.x) + "," + std::to_string(v.y); }

class RichTextTest : public test::LeafWidgetTest {
public:
    // A plain node of that size, named for the layout description.
    Node* box(const std::string& name, float w, float h)
    {
        Node* node = Node::create();
        names[node] = name;
        node->setContentSize(Size(w, h));
        return node;
    }

    static RichElementText* text(const std::string& s, float size = 16.0f, const Color3B& c = kWhite3)
    {
        return RichElementText::create(0, c, 255, s, kMono, size);
    }

    static RichElementCustomNode* custom(Node* node) { return RichElementCustomNode::create(0, kWhite3, 255, node); }

    // A wrapping rich text of that custom size.
    static RichText* wrapping(float w, float h)
    {
        RichText* rt = RichText::create();
        rt->ignoreContentAdaptWithSize(false);
        rt->setSize(Size(w, h));
        return rt;
    }

    // Every renderer in the order it was placed: the label's text (in
    // quotes), the node's name, or "node" and the size of a node the
    // layout made; its position and its tag.
    std::vector<std::string> layout(RichText* rt)
    {
        std::vector<std::string> out;
        for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
            std::string what;
            if (auto* label = dynamic_cast<Label*>(child)) {
                what = "'" + label->getString() + "'";
            } else if (dynamic_cast<Sprite*>(child) != nullptr) {
                what = "sprite";
            } else if (auto named = names.find(child); named != names.end()) {
                what = named->second;
            } else {
                what = "node " + str(child->getContentSize());
            }
            char where[64];
            snprintf(where, sizeof where, " %g,%g #%d", child->getPositionX(), child->getPositionY(), child->getTag());
            out.push_back(what + where);
        }
        return out;
    }

    std::map<Node*, std::string> names;
};

using Lines = std::vector<std::string>;

TEST_F(RichTextTest, RunsSplitWhereTheyOverflowTheLine)
{
    struct Case {
        const char* name;
        float width;
        std::vector<RichElement*> elements;
        Lines expected;
    };
    // Every case has a custom height of 100: a line of size-16 text is 19
    // high, of size-25 text 29.
    const Case cases[] = {
        // 100 points left, ten characters of 15: 10 x (1 - 50/150) = 6.67,
        // so six stay and four go to the next line.
        {"proportional head", 100, {text("abcdefghij", 25)}, {"'abcdef' 0,71 #0", "'ghij' 0,42 #10"}},
        // Two-byte characters are split between characters.
        {"multi-byte", 100, {text("\xc3\xa9\xc3\xa0\xc3\xa9\xc3\xa0\xc3\xa9\xc3\xa0\xc3\xa9\xc3\xa0\xc3\xa9\xc3\xa0", 25)},
         {"'\xc3\xa9\xc3\xa0\xc3\xa9\xc3\xa0\xc3\xa9\xc3\xa0' 0,71 #0", "'\xc3\xa9\xc3\xa0\xc3\xa9\xc3\xa0' 0,42 #10"}},
        // A run after a node uses what the node left: 10 x (1 - 60/100) is
        // 3.9999998 in single precision, so three characters.
        {"after a node", 100, {custom(box("n60", 60, 10)), text("abcdefghij")},
         {"n60 0,81 #0", "'abc' 60,81 #1", "'defghij' 0,62 #10"}},
        // Runs that fit share the line.
        {"fits", 100, {text("abcde"), text("fghij")}, {"'abcde' 0,81 #0", "'fghij' 50,81 #1"}},
        // A first character wider than a whole line goes alone on each line
        // (the layout ends); the empty rest is the last, empty line.
        {"character wider than the line", 10, {text("abc", 25)},
         {"'a' 0,71 #0", "'b' 0,42 #10", "'c' 0,13 #20", "'' 0,13 #30"}},
        // An empty run after a node wider than the line starts a line of
        // its own (0 high).
        {"empty run after an overflow", 100, {custom(box("wide", 150, 10)), text("")},
         {"wide 0,90 #10", "'' 0,90 #20"}},
        // A line feed ends the line; on an empty line it leaves a blank one
        // of the font's height (with nothing in it); after the last one the
        // next element starts.
        {"line feeds", 100, {text("ab\n\ncd\n"), custom(box("n", 30, 10))},
         {"'ab' 0,81 #0", "'cd' 0,43 #20", "n 0,33 #30"}},
        // A line feed after a node ends the node's line; each text line
        // wraps on its own.
        {"line feeds wrap each line", 100, {custom(box("n", 30, 10)), text("\nabcdefghijkl\nmn", 25)},
         {"n 0,90 #0", "'abcdef' 0,61 #10", "'ghijkl' 0,32 #20", "'mn' 0,3 #30"}},
    };
    for (const Case& c : cases) {
        RichText* rt = wrapping(c.width, 100);
        for (RichElement* e : c.elements) {
            rt->pushBackElement(e);
        }
        rt->formatText();
        EXPECT_EQ(layout(rt), c.expected) << c.name;
        EXPECT_EQ(rt->getContentSize().width, c.width) << c.name;
    }
    EXPECT_TRUE(errors().empty());
}

// A blank line (a line feed on an empty line) takes its run's font height
// and holds no label: a label each made a text of many line feeds cost a
// whole label per line. The lines below sit where they did, and the height
// the text takes, found as the class index shows (the size's height less
// the lowest child's y), counts blank lines at the end too: the lowest of
// them, when below every piece, holds a plain node of its height.
TEST_F(RichTextTest, BlankLinesTakeTheirHeightWithoutALabel)
{
    struct Case {
        const char* name;
        float space;
        std::vector<RichElement*> elements;
        Lines expected;
        float height;
    };
    const std::string feeds(128, '\n');
    // Custom size 100 x 100; a line of size-16 text is 19 high, of size-25
    // text 29.
    const Case cases[] = {
        {"between runs", 0, {text("ab\n\n\ncd")}, {"'ab' 0,81 #0", "'cd' 0,24 #30"}, 76},
        {"leading", 0, {text("\n\nab")}, {"'ab' 0,43 #20"}, 57},
        // The empty line after the last line feed is 0 high and has nothing.
        {"trailing", 0, {text("ab\n\n\n")}, {"'ab' 0,81 #0", "node 0x19 0,43 #20"}, 57},
        {"only blank lines", 0, {text("\n\n")}, {"node 0x19 0,62 #10"}, 38},
        {"each of its run's font", 0, {text("\n", 25), text("\n"), text("ab")}, {"'ab' 0,33 #20"}, 67},
        {"after a node", 0, {custom(box("n", 30, 10)), text("\n\n")}, {"n 0,90 #0", "node 0x19 0,71 #10"}, 29},
        {"with the vertical space", 5, {text("ab\n\n")}, {"'ab' 0,76 #0", "node 0x19 0,52 #10"}, 48},
        // A vertical space that moves lines up leaves the first line lowest
        // (all above the top: the text takes no height below it).
        {"lines moving up", -25, {text("\n\nab")}, {"node 0x19 0,106 #0", "'ab' 0,118 #20"}, 0},
        // 256 blank lines, then a word: one label.
        {"many", 0, {text(feeds), text(feeds), text("end")}, {"'end' 0,-4783 #2560"}, 4883},
    };
    for (const Case& c : cases) {
        RichText* rt = wrapping(100, 100);
        rt->setVerticalSpace(c.space);
        for (RichElement* e : c.elements) {
            rt->pushBackElement(e);
        }
        rt->formatText();
        EXPECT_EQ(layout(rt), c.expected) << c.name;
        float bottom = rt->getSize().height;
        for (Node* piece : rt->getProtectedChildByTag(-1)->getChildren()) {
            bottom = std::min(bottom, piece->getPositionY());
        }
        EXPECT_EQ(rt->getSize().height - bottom, c.height) << c.name;
        EXPECT_EQ(str(rt->getContentSize()), "100x100") << c.name;
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(RichTextTest, LinesStackDownFromTheTopWithTheVerticalSpace)
{
    RichText* rt = wrapping(100, 100);
    rt->setVerticalSpace(5);
    // A node wider than a line leaves the line before it as it was (here
    // empty, 0 high) and sits alone; the next node that does not fit starts
    // another line.
    rt->pushBackElement(custom(box("wide", 150, 10)));
    rt->pushBackElement(custom(box("a", 80, 20)));
    rt->pushBackElement(custom(box("b", 50, 30)));
    rt->pushBackElement(custom(box("c", 40, 5)));
    rt->formatText();
    // Heights 0, 10, 20, 30: y = 100 - 5, 95 - 15, 80 - 25, 55 - 35.
    EXPECT_EQ(layout(rt), (Lines{"wide 0,80 #10", "a 0,55 #20", "b 0,20 #30", "c 50,20 #31"}));
    EXPECT_EQ(rt->getElementRenderersContainer()->getContentSize().height, 100);

    // The vertical space alone does not lay out again; the next element
    // change does.
    rt->setVerticalSpace(0);
    rt->formatText();
    EXPECT_EQ(layout(rt)[0], "wide 0,80 #10");
    rt->removeElement(3);
    rt->formatText();
    EXPECT_EQ(layout(rt), (Lines{"wide 0,90 #10", "a 0,70 #20", "b 0,40 #30"}));
}

TEST_F(RichTextTest, OneLineModeTakesTheNaturalSize)
{
    RichText* rt = RichText::create();
    rt->pushBackElement(text("abc"));
    rt->pushBackElement(custom(box("n", 7, 40)));
    rt->pushBackElement(RichElementImage::create(0, kWhite3, 255, "ball.png"));
    rt->pushBackElement(text("de"));
    rt->formatText();
    EXPECT_EQ(layout(rt), (Lines{"'abc' 0,0 #0", "n 30,0 #1", "sprite 37,0 #2", "'de' 47,0 #3"}));
    EXPECT_EQ(str(rt->getContentSize()), "67x40");
    EXPECT_EQ(str(rt->getVirtualRendererSize()), "67x40");
    // The container covers the widget's area under the shared anchor point.
    EXPECT_EQ(str(rt->getElementRenderersContainer()->getPosition()), str(Vec2(33.5f, 20)));
    rt->setAnchorPoint(Vec2(0, 0));
    EXPECT_EQ(str(rt->getElementRenderersContainer()->getAnchorPoint()), str(Vec2(0, 0)));
}

TEST_F(RichTextTest, ColoursOfImagesAndRuns)
{
    // A white image under a red element: red on one line, white when wrapping.
    auto make = [&](bool wrap, float x) {
        RichText* rt = wrap ? wrapping(100, 30) : RichText::create();
        rt->pushBackElement(RichElementImage::create(0, Color3B(255, 0, 0), 255, "white.png"));
        rt->setAnchorPoint(Vec2(0, 0));
        rt->setPosition(Vec2(x, 100));
        scene->addChild(rt);
        return rt;
    };
    make(false, 100);
    make(true, 300);
    // A text run takes its colour in both modes (two full blocks, 30 x 29).
    RichText* rt = wrapping(100, 40);
    rt->pushBackElement(text("\xe2\x96\x88\xe2\x96\x88", 25, Color3B(0, 255, 0)));
    rt->setAnchorPoint(Vec2(0, 0));
    rt->setPosition(Vec2(500, 100));
    scene->addChild(rt);
    frame();
    EXPECT_EQ(at(115, 115), test::kRed);
    EXPECT_EQ(at(315, 115), (std::vector<uint8_t>{255, 255, 255}));
    // The one line sits at the top of the 40-point area: y 111 to 140.
    EXPECT_EQ(at(515, 125), test::kGreen);
    EXPECT_EQ(at(515, 105), test::kBlack);
}

TEST_F(RichTextTest, ADisabledRichTextIsNeitherLaidOutNorDrawn)
{
    RichText* rt = RichText::create();
    rt->setAnchorPoint(Vec2(0, 0));
    rt->setPosition(Vec2(100, 100));
    scene->addChild(rt);
    rt->setEnabled(false);
    rt->pushBackElement(RichElementImage::create(0, kWhite3, 255, "red.png"));
    frame();
    EXPECT_TRUE(rt->getElementRenderersContainer()->getChildren().empty());
    EXPECT_EQ(at(110, 110), test::kBlack);
    rt->setEnabled(true);
    frame();
    EXPECT_EQ(rt->getElementRenderersContainer()->getChildrenCount(), 1);
    EXPECT_EQ(at(110, 110), test::kRed);
}

TEST_F(RichTextTest, ElementsAreKeptInOrderAndBadIndicesRefused)
{
    RichText* rt = RichText::create();
    RichElementText* a = text("a");
    RichElementText* b = text("b");
    RichElementText* c = text("c");
    rt->pushBackElement(a);
    rt->pushBackElement(c);
    rt->insertElement(b, 1);
    rt->insertElement(text("x"), 4);
    rt->insertElement(text("x"), -1);
    rt->removeElement(3);
    rt->pushBackElement(nullptr);
    EXPECT_EQ(errors().size(), 4u);
    EXPECT_EQ(rt->getElements().size(), 3);
    rt->formatText();
    EXPECT_EQ(layout(rt), (Lines{"'a' 0,0 #0", "'b' 10,0 #1", "'c' 20,0 #2"}));
    rt->removeElement(a);
    rt->removeElement(0);
    rt->formatText();
    EXPECT_EQ(layout(rt), (Lines{"'c' 0,0 #0"}));

    // A bare element, of no kind of its own, lays out nothing, wrapping or
    // not.
    for (bool wrap : {false, true}) {
        RichText* mixed = wrap ? wrapping(300, 100) : RichText::create();
        auto* bare = new RichElement();
        bare->autorelease();
        mixed->pushBackElement(text("a"));
        mixed->pushBackElement(bare);
        mixed->pushBackElement(text("b"));
        mixed->formatText();
        const Lines placed = layout(mixed);
        ASSERT_EQ(placed.size(), 2u) << wrap;
        EXPECT_EQ(placed[0].substr(0, 4), "'a' ") << wrap;
        EXPECT_EQ(placed[1].substr(0, 4), "'b' ") << wrap;
    }
}

// The element count is checked before any renderer is made: past the cap
// the rich text shows nothing and says so once per formatting.
TEST_F(RichTextTest, TooManyElementsAreRefusedBeforeLayout)
{
    RichText* rt = RichText::create();
    for (ssize_t i = 0; i < RichText::kMaxElements; ++i) {
        rt->pushBackElement(text("a"));
    }
    errors();
    rt->formatText();
    EXPECT_EQ(rt->getElementRenderersContainer()->getChildrenCount(), RichText::kMaxElements);
    rt->pushBackElement(text("a"));
    rt->formatText();
    EXPECT_EQ(rt->getElementRenderersContainer()->getChildrenCount(), 0);
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("above 2048"), std::string::npos) << logged[0];
}

// A run far longer than a line is cut into lines that each fit, its letters
// kept in order with none lost; measuring it no longer costs the square of
// its length (20,000 letters took seconds).
TEST_F(RichTextTest, ALongRunIsCutIntoLinesThatFitWithNothingLost)
{
    RichText* rt = wrapping(200, 100);
    std::string s;
    for (size_t i = 0; i < 20000; ++i) {
        s += static_cast<char>('a' + i % 23);
    }
    rt->pushBackElement(text(s));
    rt->formatText();
    std::string joined;
    ssize_t lines = 0;
    for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
        auto* label = dynamic_cast<Label*>(child);
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->getContentSize().width, 200.0f) << lines;
        joined += label->getString();
        ++lines;
    }
    EXPECT_EQ(joined, s);
    EXPECT_GT(lines, 20000 / 40);
}

// A font size that is not a number is held as a label holds it (as 0, at
// which no TrueType font loads), apart from every other size: an element
// of the same font after it lays out as it does alone.
TEST_F(RichTextTest, ANaNFontSizeLeavesTheNextElementOfItsFontAlone)
{
    const std::string file = test::fontFile("DejaVu Sans");
    if (file.empty()) {
        GTEST_SKIP() << "fontconfig has no DejaVu Sans";
    }
    for (const std::string& font : {file, std::string("DejaVu Sans")}) {
        // The labels of the text's pieces: text, place and width.
        auto laidOut = [&](bool afterNaN) {
            RichText* rt = wrapping(300, 100);
            if (afterNaN) {
                rt->pushBackElement(RichElementText::create(0, kWhite3, 255, "nan", font, std::nanf("")));
            }
            rt->pushBackElement(RichElementText::create(
                0, kWhite3, 255, "The quick brown fox jumps over the lazy dog, twice over.", font, 24));
            rt->formatText();
            Lines out;
            for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
                auto* label = dynamic_cast<Label*>(child);
                if (label != nullptr && label->getString() != "nan") {
                    char where[64];
                    snprintf(where, sizeof where, " %g,%g w%g", child->getPositionX(), child->getPositionY(),
                             label->getContentSize().width);
                    out.push_back("'" + label->getString() + "'" + where);
                }
            }
            return out;
        };
        const Lines alone = laidOut(false);
        ASSERT_GT(alone.size(), 1u) << font;
        EXPECT_EQ(laidOut(true), alone) << font;
    }
    cpp_log_take();
}

// A blank line of a system-font run is its font's line height, as one of a
// TrueType run is: the height of a label of one line of that font.
TEST_F(RichTextTest, BlankLinesOfASystemFontTakeItsLineHeight)
{
    if (test::fontFile("DejaVu Sans").empty()) {
        GTEST_SKIP() << "fontconfig has no DejaVu Sans";
    }
    auto sans = [](const std::string& s) { return RichElementText::create(0, kWhite3, 255, s, "DejaVu Sans", 24); };
    Label* line = Label::create("a", "DejaVu Sans", 24);
    ASSERT_NE(line, nullptr);
    const float h = line->getContentSize().height;
    ASSERT_GT(h, 0.0f);
    struct Case {
        const char* name;
        std::vector<RichElement*> elements;
        float height;  // in lines
        float bLine;   // the line 'b' is on, from the top; -1: none
    };
    const std::string feeds(128, '\n');
    const Case cases[] = {
        {"between and after", {sans("a\n\nb\n\n")}, 4, 2},
        {"leading", {sans("\n\nb")}, 3, 2},
        {"only blank lines", {sans(feeds), sans(feeds)}, 256, -1},
    };
    for (const Case& c : cases) {
        RichText* rt = wrapping(300, 100);
        for (RichElement* e : c.elements) {
            rt->pushBackElement(e);
        }
        rt->formatText();
        float bottom = rt->getSize().height;
        for (Node* piece : rt->getProtectedChildByTag(-1)->getChildren()) {
            bottom = std::min(bottom, piece->getPositionY());
            if (auto* label = dynamic_cast<Label*>(piece); label != nullptr && label->getString() == "b") {
                EXPECT_EQ(piece->getPositionY(), 100 - (c.bLine + 1) * h) << c.name;
            }
        }
        EXPECT_EQ(rt->getSize().height - bottom, c.height * h) << c.name;
    }
    EXPECT_TRUE(errors().empty());
}

// A run is held to the label's text cap: a longer one is refused when the
// element is made (one error) and shows nothing.
TEST_F(RichTextTest, ARunOverTheTextCapIsRefused)
{
    EXPECT_EQ(text(std::string(Label::kMaxTextBytes, 'a'))->getText().size(), Label::kMaxTextBytes);
    EXPECT_TRUE(errors().empty());
    RichElementText* over = text(std::string(Label::kMaxTextBytes + 1, 'a'));
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("262145 bytes"), std::string::npos) << logged[0];
    EXPECT_EQ(over->getText(), "");
    RichText* rt = wrapping(200, 100);
    rt->pushBackElement(over);
    rt->formatText();
    EXPECT_EQ(layout(rt), (Lines{"'' 0,100 #0"}));
    EXPECT_TRUE(errors().empty());
}

// ---- measuring without labels ----

class RichTextMeasureTest : public RichTextTest {
public:
    // Every label of the layout: its text, position and width.
    static std::vector<std::string> pieces(RichText* rt)
    {
        std::vector<std::string> out;
        for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
            if (auto* label = dynamic_cast<Label*>(child)) {
                char where[96];
                snprintf(where, sizeof where, " %g,%g w%g", child->getPositionX(), child->getPositionY(),
                         label->getContentSize().width);
                out.push_back("'" + label->getString() + "'" + where);
            }
        }
        return out;
    }
};

// The wrapping measures its cuts from the font's metrics; each width is the
// one the label of that text lays out, to the bit, so the pieces sit where
// they sat when every cut was measured with a label: TrueType faces with and
// without kerning, system fonts, letters the face lacks, spaces and tabs.
TEST_F(RichTextMeasureTest, CutsAreMeasuredAsTheirLabelsLayThemOut)
{
    std::vector<std::string> fonts = {"Sans", "DejaVu Sans Mono"};
    for (const char* family : {"DejaVu Sans Mono", "DejaVu Sans", "DejaVu Serif"}) {
        const std::string file = test::fontFile(family);
        if (!file.empty()) {
            fonts.push_back(file);
        }
    }
    if (fonts.size() < 3) {
        GTEST_SKIP() << "fontconfig has no DejaVu face";
    }
    const char* const texts[] = {
        "", "a", " ", "abc defg ", "  leading and trailing  ", "AVAWAY To. Ta Wa yv",
        "\xc3\xa9t\xc3\xa9 \xc3\xa0 l'\xc5\x93il", "tab\there", "\xe6\xb1\x89\xe5\xad\x97 mixed \xe2\x96\x88",
        "\xee\x80\x80private\xee\x80\x81", "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
    };
    for (const std::string& font : fonts) {
        for (float size : {12.0f, 16.0f, 24.0f, 25.5f}) {
            const LineMeasure measure(font, size);
            ASSERT_TRUE(measure.ok()) << font;
            // A blank line is as high as a label of one line of the font.
            Label* line = Label::create("a", font, size);
            ASSERT_NE(line, nullptr) << font;
            EXPECT_EQ(measure.lineHeight(), line->getContentSize().height) << font << " at " << size;
            EXPECT_GT(measure.lineHeight(), 0.0f) << font << " at " << size;
            for (const char* text : texts) {
                Label* label = Label::create(text, font, size);
                ASSERT_NE(label, nullptr) << font;
                EXPECT_EQ(measure.width(text), label->getContentSize().width)
                    << font << " at " << size << ": '" << text << "'";
            }
        }
    }
    // A file that is not a font: no label, and nothing measured.
    const std::string notAFont = bundle + "ball.png";
    EXPECT_EQ(Label::create("a", notAFont, 16), nullptr);
    EXPECT_FALSE(LineMeasure(notAFont, 16).ok());
    cpp_log_take();
}

// Every piece of a wrapped run fits its line: where the head the proportion
// of letters gives still overflows (its letters wider than the rest), it is
// shortened until it fits. TrueType and system fonts, symbols, a line wider
// than one text bitmap; the pieces hold the text in order.
TEST_F(RichTextMeasureTest, EveryPieceFitsItsLine)
{
    const std::string serifBold = test::fontFile("DejaVu Serif", "bold");
    const std::string sans = test::fontFile("DejaVu Sans");
    if (serifBold.empty() || sans.empty() || test::fontFile("DejaVu Serif").empty()) {
        GTEST_SKIP() << "fontconfig has no DejaVu Sans or Serif";
    }
    std::string prose;
    std::string wideFirst;
    std::string longLine;
    for (int i = 0; i < 6; ++i) {
        prose += "Mmm, WWW were wide; iii and lll were not. ";
        wideFirst += "MMMMMMMMMMMMMMMMMMMMiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii";
    }
    for (int i = 0; i < 60; ++i) {
        longLine += "WAVE MW wide, then ill-fitting little lines; ";
    }
    struct Case {
        const char* what;
        std::string font;
        float size;
        float width;
        std::string text;
        std::string before = "";  // a run of narrow letters before it, in the same font
    };
    const Case cases[] = {
        {"TrueType bold", serifBold, 26, 260, prose},
        {"TrueType, wide letters first", sans, 24, 300, wideFirst},
        {"TrueType, after another run", sans, 24, 300, wideFirst, "iiiiiiiiii"},
        {"symbols", sans, 30, 250,
         "\xe2\x98\x80\xe2\x98\x81\xe2\x98\x82\xe2\x98\x83 \xe2\x98\x85\xe2\x98\x86 "
         "\xe2\x99\xa0\xe2\x99\xa3\xe2\x99\xa5\xe2\x99\xa6 iiii \xe2\x98\x80\xe2\x98\x81\xe2\x98\x82 .,.,.,"},
        {"system font", "DejaVu Serif", 26, 260, prose},
        {"system font, after another run", "DejaVu Serif", 26, 260, wideFirst, "iiiiiiiiiiiiiiiiiiiii"},
        {"system font, a long line", "DejaVu Sans", 20, 1100, longLine},
    };
    for (const Case& c : cases) {
        RichText* rt = wrapping(c.width, 100);
        if (!c.before.empty()) {
            rt->pushBackElement(RichElementText::create(0, kWhite3, 255, c.before, c.font, c.size));
        }
        rt->pushBackElement(RichElementText::create(0, kWhite3, 255, c.text, c.font, c.size));
        rt->formatText();
        std::string joined;
        for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
            auto* label = dynamic_cast<Label*>(child);
            ASSERT_NE(label, nullptr) << c.what;
            EXPECT_LE(child->getPositionX() + label->getContentSize().width, c.width)
                << c.what << ": '" << label->getString() << "'";
            joined += label->getString();
        }
        EXPECT_EQ(joined, c.before + c.text) << c.what;
    }
    EXPECT_TRUE(errors().empty());
}

// Wrapped system-font text (its widths come from the device text renderer)
// keeps the pieces and places that measuring each cut with a label gave,
// recorded in the DejaVu faces, up to the one head that overflowed its line
// there ('Waves: AV To, Ta; 123 456 78', 302 wide in 300), now shortened
// to fit; the text after it starts a letter earlier, so its breaks follow
// from there. Each piece is as wide as a label of its text, and follows the
// one before it on its line.
TEST_F(RichTextMeasureTest, WrappedSystemFontPiecesKeepTheirPlaces)
{
    if (test::fontFile("DejaVu Sans").empty() || test::fontFile("DejaVu Sans Mono").empty()) {
        GTEST_SKIP() << "fontconfig has no DejaVu Sans or DejaVu Sans Mono";
    }
    RichText* rt = wrapping(300, 100);
    rt->pushBackElement(RichElementText::create(
        0, kWhite3, 255, "The quick brown fox jumps over the lazy dog.\nWaves: AV To, Ta; 123 456 789 0.", "DejaVu Sans",
        20));
    rt->pushBackElement(RichElementText::create(0, kWhite3, 255, " More after it, in a larger size.", kSystemMono, 28));
    rt->formatText();
    EXPECT_EQ(pieces(rt), (Lines{"'The quick brown fox jumps ov' 0,76 w300", "'er the lazy dog.' 0,52 w156",
                                 "'Waves: AV To, Ta; 123 456 7' 0,28 w289", "'89 0.' 0,-5 w51",
                                 "' More after it' 51,-5 w238", "', in a larger siz' 0,-38 w289", "'e.' 0,-71 w34"}));
    float lineY = 0.0f;
    float x = 0.0f;
    for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
        auto* label = dynamic_cast<Label*>(child);
        ASSERT_NE(label, nullptr);
        const bool systemMono = label->getSystemFontName() == kSystemMono;
        Label* alone = Label::create(label->getString(), systemMono ? kSystemMono : "DejaVu Sans", systemMono ? 28 : 20);
        EXPECT_EQ(label->getContentSize().width, alone->getContentSize().width) << label->getString();
        if (child->getPositionY() != lineY) {
            lineY = child->getPositionY();
            x = 0.0f;
        }
        EXPECT_EQ(child->getPositionX(), x) << label->getString();
        x += label->getContentSize().width;
    }
    EXPECT_TRUE(errors().empty());
}

// A line of system-font text wider than the largest text bitmap is wrapped
// before its bitmaps are made: each wrapped line gets its own and is drawn.
TEST_F(RichTextMeasureTest, ASystemFontLineWiderThanOneBitmapIsWrappedAndDrawn)
{
    std::string s;
    for (int i = 0; i < 113; ++i) {
        s += "abc defg ";
    }
    RichText* rt = wrapping(300, 100);
    rt->pushBackElement(RichElementText::create(0, kWhite3, 255, s, "Sans", 24));
    rt->setAnchorPoint(Vec2(0, 0));
    rt->setPosition(Vec2(100, 500));
    scene->addChild(rt);
    frame();
    for (const std::string& error : errors()) {
        ADD_FAILURE() << error;
    }
    // Every piece fits its line and has its bitmap; together they hold the
    // text.
    std::string joined;
    ssize_t lines = 0;
    for (Node* child : rt->getElementRenderersContainer()->getChildren()) {
        auto* label = dynamic_cast<Label*>(child);
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->getContentSize().width, 300.0f) << lines;
        EXPECT_GT(label->getContentSize().width, 0.0f) << lines;
        joined += label->getString();
        ++lines;
    }
    EXPECT_EQ(joined, s);
    EXPECT_GT(lines, 12648 / 300);
    // The first three lines, from the top of the 100-point area down (the
    // rest runs on below it), are drawn: white in each line's box.
    std::vector<uint8_t> rgba;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(view->getEGLView()->readLastFrame(rgba, w, h));
    for (int line = 0; line < 3; ++line) {
        // Line `line` spans GL y 600 - 29 (line + 1) to 600 - 29 line.
        int lit = 0;
        for (int y = 600 - 29 * (line + 1); y < 600 - 29 * line; ++y) {
            for (int x = 100; x < 400; ++x) {
                const size_t at = (static_cast<size_t>(639 - y) * w + x) * 4;
                lit += rgba[at] > 128 && rgba[at + 1] > 128 && rgba[at + 2] > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 300) << "line " << line;
    }
}

} // namespace
