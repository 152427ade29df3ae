// Parallax nodes (children placed from the node's absolute position, the
// plain addChild forms doing nothing, children refused before anything is
// recorded, offsets read back from the view) and tile maps (atlas order and
// keys, item texture coordinates, maps of every depth, bounded and released
// cells, refused tile textures and maps, tile colours read back).

#include "kite/renderer/TGAReader.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/Layer.h"
#include "kite/scene/ParallaxNode.h"
#include "kite/scene/TileMapAtlas.h"
#include "text/text_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::test;

namespace {

// ---- ParallaxNode ---------------------------------------------------------------

class ParallaxNodeTest : public SceneGLTest {};

TEST_F(ParallaxNodeTest, ChildrenFollowTheAbsolutePositionByTheirRatio)
{
    Node* root = Node::create();
    Node* holder = Node::create();
    ParallaxNode* parallax = ParallaxNode::create();
    root->addChild(holder);
    holder->addChild(parallax);
    // The recorded position starts at (-100, -100), which is not where the node stands, (0, 0).
    // The two already differ before the first visit, although nothing has been moved.
    EXPECT_EQ(parallax->getLastPosition(), Vec2(-100, -100));

    Node* half = Node::create();
    Node* offset = Node::create();
    // The arguments are the child, its z order, its ratio and its offset. A ratio of 0.5 across
    // and 1 up means half moves at half the node's speed horizontally and at full speed
    // vertically.
    parallax->addChild(half, 1, Vec2(0.5f, 1), Vec2(0, 0));
    parallax->addChild(offset, 2, Vec2(2, 0), Vec2(10, 20));
    ASSERT_EQ(parallax->getParallaxArray().size(), 2);
    EXPECT_EQ(half->getParent(), parallax);
    EXPECT_EQ(offset->getLocalZOrder(), 2);

    // The first visit places the children even though nothing moved.
    half->setPosition(Vec2(7, 7));
    drawFrame(root);
    // The (7, 7) set just above is gone: the visit computes a child's position from its ratio and
    // offset and overwrites whatever was set on the child itself.
    EXPECT_EQ(half->getPosition(), Vec2(0, 0));

    parallax->setPosition(Vec2(100, 0));
    drawFrame(root);
    EXPECT_EQ(half->getPosition(), Vec2(-50, 0)) << "on screen it moved half as far";
    // A child is placed at -absolute + absolute x ratio + offset. Across, half gets -100 + 100 x
    // 0.5 + 0 = -50 and offset gets -100 + 100 x 2 + 10 = 110.
    EXPECT_EQ(offset->getPosition(), Vec2(110, 20));

    // An ancestor's move counts as the node's own.
    holder->setPosition(Vec2(0, 40));
    drawFrame(root);
    EXPECT_EQ(half->getPosition(), Vec2(-50, 0));
    // The absolute position is now (100, 40) though the node's own is still (100, 0). Vertically,
    // a ratio of 0 cancels the move, -40 + 0 + 20 = -20, while half's ratio of 1 keeps it at -40 +
    // 40 = 0.
    EXPECT_EQ(offset->getPosition(), Vec2(110, -20));
    EXPECT_EQ(parallax->getLastPosition(), Vec2(100, 40));
}

TEST_F(ParallaxNodeTest, PlainAddChildFormsAndRefusedChildrenRecordNothing)
{
    ParallaxNode* parallax = ParallaxNode::create();
    Node* child = Node::create();
    // These calls must also leave the child without a parent, because the same child is added with
    // a ratio further down and would be refused if it had one.
    parallax->addChild(child);
    parallax->addChild(child, 3);
    parallax->addChild(child, 3, 9);
    EXPECT_TRUE(parallax->getChildren().empty());
    EXPECT_TRUE(parallax->getParallaxArray().empty());

    // The result is dropped so that the searches below look at messages from the refused calls
    // only.
    takeLog();
    Node* owner = Node::create();
    Node* owned = Node::create();
    owner->addChild(owned);
    parallax->addChild(owned, 0, Vec2(1, 1), Vec2());
    parallax->addChild(nullptr, 0, Vec2(1, 1), Vec2());
    // At this point parallax has no parent yet, so the refusal comes from its being its own child
    // and not from the parent check.
    parallax->addChild(parallax, 0, Vec2(1, 1), Vec2());
    Node* top = Node::create();
    // This makes parallax a descendant of top, so adding top to parallax would close a loop in the
    // tree. top has no parent of its own, so only the descendant check can refuse it.
    top->addChild(parallax);
    parallax->addChild(top, 0, Vec2(1, 1), Vec2());
    EXPECT_TRUE(parallax->getParallaxArray().empty()) << "no point left without its child";
    EXPECT_TRUE(parallax->getChildren().empty());
    EXPECT_EQ(owned->getParent(), owner);
    const std::string log = takeLog();
    EXPECT_NE(log.find("ParallaxNode::addChild: the child already has a parent"), std::string::npos);
    EXPECT_NE(log.find("ParallaxNode::addChild: the child is null"), std::string::npos);
    EXPECT_NE(log.find("itself or of its descendant"), std::string::npos);

    // A refused child leaves the node usable; removal takes the point away.
    parallax->addChild(child, 0, Vec2(1, 1), Vec2(5, 5));
    Node* other = Node::create();
    parallax->addChild(other, 0, Vec2(1, 1), Vec2());
    ASSERT_EQ(parallax->getParallaxArray().size(), 2);
    // The removal is started from the child, so it has to reach the parallax node's own removal
    // code for the point to disappear along with the child.
    child->removeFromParent();
    ASSERT_EQ(parallax->getParallaxArray().size(), 1);
    EXPECT_EQ(parallax->getParallaxArray().at(0)->getChild(), other);
    parallax->removeAllChildrenWithCleanup(true);
    EXPECT_TRUE(parallax->getParallaxArray().empty());
    EXPECT_TRUE(parallax->getChildren().empty());
}

TEST_F(ParallaxNodeTest, LayersDrawAtTheirParallaxOffsets)
{
    Node* root = Node::create();
    ParallaxNode* parallax = ParallaxNode::create();
    root->addChild(parallax);
    LayerColor* slow = LayerColor::create(Color4B(255, 0, 0, 255), 20, 20);
    LayerColor* fast = LayerColor::create(Color4B(0, 0, 255, 255), 20, 20);
    parallax->addChild(slow, 0, Vec2(0.5f, 0.5f), Vec2(10, 10));
    parallax->addChild(fast, 1, Vec2(1, 1), Vec2(10, 60));

    parallax->setPosition(Vec2(100, 100));
    drawFrame(root);
    // slow: 10 + 100 x 0.5 = 60 on screen; fast: 110 across, 160 up.
    EXPECT_TRUE(ctx().regionIs(62, 62, 16, 16, RGBA{255, 0, 0, 255}));
    // The probes start 2 pixels inside each 20 x 20 square and cover 16, which keeps them off the
    // edges: the square at (110, 160) is read from (112, 162) to (128, 178).
    EXPECT_TRUE(ctx().regionIs(112, 162, 16, 16, RGBA{0, 0, 255, 255}));
    // With a ratio of 1, slow would stand at 10 + 100 = 110 both ways, so this spot has to be
    // empty.
    EXPECT_TRUE(ctx().regionIs(112, 112, 16, 16, RGBA{0, 0, 0, 0})) << "slow did not move with the node";
}

// ---- TileMapAtlas --------------------------------------------------------------

// A TGA of w x h pixels, rows from the bottom up; `cell(x, y)` gives the
// pixel's bytes in the file's order (blue, green, red[, alpha]; one grey
// byte; or a 16-bit word, low byte first).
std::string tga(int type, int depth, int w, int h, const std::function<std::vector<uint8_t>(int, int)>& cell)
{
    // The 18 bytes are the fixed TGA header. Those left at zero say that there is no image ID, no
    // colour map and a bottom-left origin, so the pixels follow directly.
    std::string bytes(18, '\0');
    bytes[2] = static_cast<char>(type);
    // Width and height are 16-bit values with the low byte first: a width of 130 is stored as 130,
    // 0.
    bytes[12] = static_cast<char>(w & 0xFF);
    bytes[13] = static_cast<char>(w >> 8);
    bytes[14] = static_cast<char>(h & 0xFF);
    bytes[15] = static_cast<char>(h >> 8);
    bytes[16] = static_cast<char>(depth);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (uint8_t b : cell(x, y)) {
                bytes.push_back(static_cast<char>(b));
            }
        }
    }
    return bytes;
}

// The red byte of each cell of the 4 x 2 map: (0,1) 1, (2,0) 2, (3,1) 5.
int mapRed(int x, int y)
{
    if (x == 0 && y == 1) {
        return 1;
    }
    if (x == 2 && y == 0) {
        return 2;
    }
    if (x == 3 && y == 1) {
        return 5;
    }
    // A red of 0 marks an empty cell, which gets no quad. That is why this map of 8 cells yields 3
    // items.
    return 0;
}

class TileMapAtlasTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function. The macro stops this
        // one too, before it uses a fixture that was not set up.
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        // 4 x 2 items of 16 x 16: item 1 red, 2 green, 3 blue, 5 white, others grey.
        ASSERT_TRUE(writePng(bundle + "tiles.png", 64, 32, [](int x, int y) {
            // Items are numbered along the rows from the top left: the pixel (20, 18) is in row 1,
            // column 1, which gives 1 x 4 + 1 = 5.
            switch ((y / 16) * 4 + x / 16) {
            case 1: return Pixel{255, 0, 0, 255};
            case 2: return Pixel{0, 255, 0, 255};
            case 3: return Pixel{0, 0, 255, 255};
            case 5: return Pixel{255, 255, 255, 255};
            default: return Pixel{60, 60, 60, 255};
            }
        }));
        ASSERT_TRUE(writePng(bundle + "narrow.png", 8, 32, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        // Green and blue are fixed at different values, 9 and 7, so a swapped channel order shows
        // up when a tile colour is read back.
        ASSERT_TRUE(writeFile(bundle + "map24.tga", tga(2, 24, 4, 2, [](int x, int y) {
            return std::vector<uint8_t>{7, 9, static_cast<uint8_t>(mapRed(x, y))};
        })));
    }
};

TEST_F(TileMapAtlasTest, CellsFillTheAtlasColumnByColumn)
{
    TileMapAtlas* map = TileMapAtlas::create("tiles.png", "map24.tga", 16, 16);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getItemsToRender(), 3);
    EXPECT_EQ(map->getContentSize(), Size(64, 32));
    const ValueMap& keys = map->getPosToAtlasIndex();
    ASSERT_EQ(keys.size(), 3u);
    // The index is the quad's place in the atlas. Going up each column in turn meets (0,1), (2,0),
    // (3,1); going along the rows would have put (2,0) first.
    EXPECT_EQ(keys.at("0,1").asInt(), 0);
    EXPECT_EQ(keys.at("2,0").asInt(), 1);
    EXPECT_EQ(keys.at("3,1").asInt(), 2);
    EXPECT_EQ(map->getTextureAtlas()->getTotalQuads(), 3);

    const V3F_C4B_T2F_Quad* quads = map->getTextureAtlas()->getQuads();
    EXPECT_EQ(quads[1].bl.vertices, Vec3(32, 0, 0)) << "cell (2, 0)";
    EXPECT_EQ(quads[1].tr.vertices, Vec3(48, 16, 0));
    // Item 5: one across, one down.
    EXPECT_FLOAT_EQ(quads[2].tl.texCoords.u, 0.25f);
    EXPECT_FLOAT_EQ(quads[2].tl.texCoords.v, 0.5f);
    EXPECT_FLOAT_EQ(quads[2].br.texCoords.u, 0.5f);
    EXPECT_FLOAT_EQ(quads[2].br.texCoords.v, 1.0f);

    EXPECT_EQ(map->getTileAt(Vec2(3, 1)), Color3B(5, 9, 7));
    // An empty cell still returns its pixel's green and blue; only its red is 0.
    EXPECT_EQ(map->getTileAt(Vec2(1, 0)), Color3B(0, 9, 7));
}

TEST_F(TileMapAtlasTest, ItemsCountAcrossTheTileTextureRows)
{
    // 8 items per row: red 10 is the item 2 across and 1 down.
    ASSERT_TRUE(writePng(bundle + "wide.png", 128, 32, [](int, int) { return Pixel{255, 255, 255, 255}; }));
    // Only the cell (0, 0) is filled, so its quad is the first one. The map is 10 x 5 while the
    // texture holds 8 x 2 items, so using the map's width in place of the texture's would give
    // another item here.
    ASSERT_TRUE(writeFile(bundle + "ten.tga", tga(2, 24, 10, 5, [](int x, int y) {
        return std::vector<uint8_t>{0, 0, static_cast<uint8_t>(x == 0 && y == 0 ? 10 : 0)};
    })));
    TileMapAtlas* map = TileMapAtlas::create("wide.png", "ten.tga", 16, 16);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getItemsPerRow(), 8);
    EXPECT_EQ(map->getContentSize(), Size(160, 80));
    const V3F_C4B_T2F_Quad& quad = map->getTextureAtlas()->getQuads()[0];
    // 10 = 1 x 8 + 2, so u is 2 x 16 / 128 = 0.25 and v is 1 x 16 / 32 = 0.5.
    EXPECT_FLOAT_EQ(quad.tl.texCoords.u, 0.25f);
    EXPECT_FLOAT_EQ(quad.tl.texCoords.v, 0.5f);
}

TEST_F(TileMapAtlasTest, TilesAreDrawnInTheirCellsAndChangedBySetTile)
{
    Node* root = Node::create();
    TileMapAtlas* map = TileMapAtlas::create("tiles.png", "map24.tga", 16, 16);
    ASSERT_NE(map, nullptr);
    root->addChild(map);
    map->setPosition(Vec2(16, 16));
    drawFrame(root);
    // The node stands at (16, 16), so the cell (0,1) begins at (16, 32) and is probed 2 pixels
    // inside its edges.
    EXPECT_TRUE(ctx().regionIs(18, 34, 12, 12, RGBA{255, 0, 0, 255})) << "(0,1): item 1";
    EXPECT_TRUE(ctx().regionIs(50, 18, 12, 12, RGBA{0, 255, 0, 255})) << "(2,0): item 2";
    EXPECT_TRUE(ctx().regionIs(66, 34, 12, 12, RGBA{255, 255, 255, 255})) << "(3,1): item 5";
    EXPECT_TRUE(ctx().regionIs(34, 18, 12, 12, RGBA{0, 0, 0, 0})) << "(1,0) is empty";

    map->setTile(Color3B(3, 0, 0), Vec2(2, 0));
    // An empty cell has no quad that could be changed, so setTile leaves its red at 0.
    map->setTile(Color3B(3, 0, 0), Vec2(1, 0));  // empty: stays empty
    EXPECT_EQ(map->getTileAt(Vec2(2, 0)), Color3B(3, 0, 0));
    EXPECT_EQ(map->getTileAt(Vec2(1, 0)).r, 0);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(50, 18, 12, 12, RGBA{0, 0, 255, 255})) << "(2,0) now item 3";
    EXPECT_TRUE(ctx().regionIs(34, 18, 12, 12, RGBA{0, 0, 0, 0}));
}

TEST_F(TileMapAtlasTest, MapsAreReadAtTheDepthTheirFileDeclares)
{
    struct Case {
        const char* what;
        std::string file;
        Color3B at31;  // the cell (3, 1)
    };
    const Case cases[] = {
        {"32-bit", tga(2, 32, 4, 2, [](int x, int y) {
             return std::vector<uint8_t>{7, 9, static_cast<uint8_t>(mapRed(x, y)), 255};
         }), Color3B(5, 9, 7)},
        {"8-bit grey", tga(3, 8, 4, 2, [](int x, int y) {
             // The single grey byte is returned as red, green and blue alike, and so also serves
             // as the item number.
             return std::vector<uint8_t>{static_cast<uint8_t>(mapRed(x, y))};
         }), Color3B(5, 5, 5)},
        {"16-bit", tga(2, 16, 4, 2, [](int x, int y) {
             // The word holds five bits each of red, green and blue below the top bit. For (3, 1)
             // it is 0x9461, stored as 0x61, 0x94. The channels must come back unscaled, since red
             // is an item number.
             const unsigned word = 0x8000u | (static_cast<unsigned>(mapRed(x, y)) << 10) | (3u << 5) | 1u;
             return std::vector<uint8_t>{static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
         }), Color3B(5, 3, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each round overwrites the same file, and the expected colours differ, so the checks hold
        // only if the map is read afresh.
        ASSERT_TRUE(writeFile(bundle + "depth.tga", k.file));
        TileMapAtlas* map = TileMapAtlas::create("tiles.png", "depth.tga", 16, 16);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getItemsToRender(), 3);
        EXPECT_EQ(map->getPosToAtlasIndex().at("3,1").asInt(), 2);
        EXPECT_EQ(map->getTileAt(Vec2(3, 1)), k.at31);
        map->setTile(Color3B(2, 0, 0), Vec2(3, 1));
        EXPECT_EQ(map->getTileAt(Vec2(3, 1)).r, 2);
        // A write must use the file's own pixel size; a wrong one would land on other cells or
        // spill into them.
        EXPECT_EQ(map->getTileAt(Vec2(0, 1)).r, 1) << "the neighbours are untouched";
        EXPECT_EQ(map->getTileAt(Vec2(2, 0)).r, 2);
    }
}

TEST_F(TileMapAtlasTest, CellsOutsideTheMapOrAfterItsReleaseAreRefused)
{
    TileMapAtlas* map = TileMapAtlas::create("tiles.png", "map24.tga", 16, 16);
    ASSERT_NE(map, nullptr);
    takeLog();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Valid cells are 0 to 3 across and 0 to 1 up. -0.5 would turn into cell 0 if truncated before
    // the check, and NaN compares false with everything, so tests for too small or too large alone
    // would let it through.
    for (const Vec2& p : {Vec2(4, 0), Vec2(0, 2), Vec2(-1, 0), Vec2(0, -0.5f), Vec2(1e9f, 1e9f), Vec2(nan, 0)}) {
        EXPECT_EQ(map->getTileAt(p), Color3B(0, 0, 0));
        map->setTile(Color3B(9, 9, 9), p);
    }
    EXPECT_NE(takeLog().find("outside the 4 x 2 map"), std::string::npos);

    map->releaseMap();
    EXPECT_EQ(map->getTGAInfo(), nullptr);
    // This cell held red 5 until the release, so black here comes from the missing map.
    EXPECT_EQ(map->getTileAt(Vec2(3, 1)), Color3B(0, 0, 0));
    map->setTile(Color3B(1, 0, 0), Vec2(3, 1));
    EXPECT_NE(takeLog().find("TileMapAtlas::setTile: no map is loaded"), std::string::npos);
    map->releaseMap();  // twice is harmless

    // Drawing goes on with the quads made while the map was there.
    EXPECT_EQ(map->getTextureAtlas()->getTotalQuads(), 3);

    // A node made without a map refuses as well.
    TileMapAtlas* bare = new TileMapAtlas();
    EXPECT_EQ(bare->getTileAt(Vec2(0, 0)), Color3B(0, 0, 0));
    bare->setTile(Color3B(1, 1, 1), Vec2(0, 0));
    bare->release();
}

TEST_F(TileMapAtlasTest, UnreadableMapsAndTooNarrowTileTexturesAreRefused)
{
    // The header still declares 4 x 2 pixels, 24 bytes, but cutting at 30 leaves only 12 after the
    // 18 of the header.
    ASSERT_TRUE(writeFile(bundle + "short.tga", tga(2, 24, 4, 2, [](int, int) {
        return std::vector<uint8_t>{1, 1, 1};
    }).substr(0, 30)));
    // Type 1 is a colour-mapped image, whose pixels are palette indices and not colours.
    ASSERT_TRUE(writeFile(bundle + "indexed.tga", tga(1, 8, 2, 2, [](int, int) { return std::vector<uint8_t>{1}; })));
    // 130 x 130 non-empty cells: more quads than an atlas holds.
    ASSERT_TRUE(writeFile(bundle + "huge.tga", tga(2, 24, 130, 130, [](int, int) {
        return std::vector<uint8_t>{0, 0, 1};
    })));
    takeLog();
    EXPECT_EQ(TileMapAtlas::create("tiles.png", "absent.tga", 16, 16), nullptr);
    EXPECT_EQ(TileMapAtlas::create("tiles.png", "short.tga", 16, 16), nullptr);
    EXPECT_EQ(TileMapAtlas::create("tiles.png", "indexed.tga", 16, 16), nullptr);
    // 130 x 130 makes 16900 quads, above the limit of 16384.
    EXPECT_EQ(TileMapAtlas::create("tiles.png", "huge.tga", 16, 16), nullptr);
    EXPECT_EQ(TileMapAtlas::create("absent.png", "map24.tga", 16, 16), nullptr);
    // An item width of 0 would otherwise be a divisor when the items per row are counted.
    EXPECT_EQ(TileMapAtlas::create("tiles.png", "map24.tga", 0, 16), nullptr);
    std::string log = takeLog();
    EXPECT_NE(log.find("the map absent.tga could not be read"), std::string::npos);
    EXPECT_NE(log.find("more than the 16384 an atlas holds"), std::string::npos);

    // An 8-pixel-wide texture holds no 16-point item across.
    EXPECT_EQ(TileMapAtlas::create("narrow.png", "map24.tga", 16, 16), nullptr);
    EXPECT_NE(takeLog().find("narrower than one 16-point item"), std::string::npos);

    // A failed initialisation of a live node leaves it without a map.
    TileMapAtlas* node = new TileMapAtlas();
    // The map file itself is good here and only the texture is refused, so the null check that
    // follows shows that no map stays behind on the node.
    EXPECT_FALSE(node->initWithTileFile("narrow.png", "map24.tga", 16, 16));
    EXPECT_EQ(node->getTGAInfo(), nullptr);
    // The same node can be initialised again after the failure.
    EXPECT_TRUE(node->initWithTileFile("tiles.png", "map24.tga", 16, 16));
    EXPECT_EQ(node->getTileAt(Vec2(3, 1)).r, 5);
    node->release();
}

} // namespace
