// Frame animations: building, cloning and timing animations; the animation
// cache filled from property lists of both formats made by the test (with
// their sprite sheets found beside them), hostile dictionaries, sprites shown
// through setDisplayFrameWithAnimationName and read back, and the director's
// purge dropping the cache.

#include "kite/scene/Animation.h"
#include "kite/scene/AnimationCache.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "sheet_test_support.h"
#include "support/HeadlessDirector.h"
#include "text/text_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

using namespace kite;
using namespace kite::test;

namespace {

std::string plistArray(const std::string& body)
{
    return "<array>" + body + "</array>";
}

// The sheet "sheet.plist" (format 2, image sheet.png): "blue" and "white" are
// the 8 x 8 squares of the sheet image, "pair" its 16 x 8 picture.
std::string sheetPlist()
{
    // The rectangles must agree with the picture that writeSheetImage makes, since the drawing
    // test reads the colours back. The image is named without a folder and is therefore looked for
    // beside the list.
    return sheetDocument(format2Frame("blue", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false) +
                             format2Frame("white", "{{16,32},{8,8}}", "{0,0}", "{8,8}", false) +
                             format2Frame("pair", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false),
                         2, "sheet.png");
}

// One entry of a format 2 "frames" array. The extra text goes inside the same dictionary, for
// optional keys such as "notification".
std::string v2Frame(const std::string& name, double units, const std::string& extra = "")
{
    return plistDict(plistKey("spriteframe") + plistString(name) + plistKey("delayUnits") + plistReal(units) + extra);
}

class AnimationTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        // The lists and their sheet share a folder below the bundle, so the tests show that names
        // inside a list are resolved from the list's own place. Only files are made here; no sheet
        // is loaded yet.
        std::filesystem::create_directories(bundle + "anims");
        ASSERT_TRUE(writeSheetImage(bundle + "anims/sheet.png"));
        ASSERT_TRUE(writeFile(bundle + "anims/sheet.plist", sheetPlist()));
    }

    void TearDown() override
    {
        // The cache is shared by the whole program. Dropping it here keeps one test's animations
        // out of the next, and is done before the base class takes down what it set up.
        AnimationCache::destroyInstance();
        SceneGLTest::TearDown();
    }

    // x picks a square in the row at y = 32: 0 is the one called "blue" in the sheet and 16 the
    // one called "white".
    SpriteFrame* frame(float x)
    {
        return SpriteFrame::create("anims/sheet.png", Rect(x, 32, 8, 8));
    }
};

TEST_F(AnimationTest, AnimationsSumTheirFramesAndCloneOverTheSameFrames)
{
    Vector<SpriteFrame*> frames;
    frames.pushBack(frame(0));
    frames.pushBack(frame(16));
    frames.pushBack(frame(0));
    // Each sprite frame gets one delay unit, so three frames at 0.1 seconds per unit last 0.3
    // seconds. The last argument is the number of loops.
    Animation* a = Animation::createWithSpriteFrames(frames, 0.1f, 2);
    EXPECT_FLOAT_EQ(a->getTotalDelayUnits(), 3.0f);
    EXPECT_FLOAT_EQ(a->getDuration(), 0.3f);
    EXPECT_EQ(a->getLoops(), 2u);
    EXPECT_FLOAT_EQ(a->getFrames().at(1)->getDelayUnits(), 1.0f);

    Vector<AnimationFrame*> units;
    for (float u : {1.0f, 2.0f, 0.5f}) {
        // Stores twice the units under "n", so the three frames carry 2, 4 and 1. The clone of the
        // middle frame is later recognised by its 4.
        units.pushBack(AnimationFrame::create(frame(0), u, ValueMap{{"n", Value(static_cast<int>(u * 2))}}));
    }
    Animation* b = Animation::create(units, 0.5f);
    // The total is the sum 1 + 2 + 0.5, not the number of frames. Without a loop count the
    // animation plays once.
    EXPECT_FLOAT_EQ(b->getTotalDelayUnits(), 3.5f);
    EXPECT_EQ(b->getLoops(), 1u);
    EXPECT_EQ(b->getFrames().at(0), units.at(0)) << "taken over, not copied";

    b->setRestoreOriginalFrame(true);
    Animation* copy = b->clone();
    EXPECT_NE(copy, b);
    // Cloning an animation goes only one level deep: both hold the same frame objects, so a change
    // to a frame made through the copy shows in the original too. Cloning a single frame, below,
    // does copy its sprite frame.
    EXPECT_EQ(copy->getFrames().at(2), b->getFrames().at(2)) << "the frames are shared";
    EXPECT_TRUE(copy->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(copy->getTotalDelayUnits(), 3.5f);

    AnimationFrame* frameCopy = units.at(1)->clone();
    EXPECT_NE(frameCopy->getSpriteFrame(), units.at(1)->getSpriteFrame()) << "the sprite frame is copied";
    EXPECT_EQ(frameCopy->getSpriteFrame()->getRect(), units.at(1)->getSpriteFrame()->getRect());
    EXPECT_FLOAT_EQ(frameCopy->getDelayUnits(), 2.0f);
    EXPECT_EQ(frameCopy->getUserInfo().at("n").asInt(), 4);

    // setFrames leaves the total as it was.
    Vector<AnimationFrame*> one;
    one.pushBack(units.at(0));
    b->setFrames(one);
    EXPECT_EQ(b->getFrames().size(), 1);
    EXPECT_FLOAT_EQ(b->getTotalDelayUnits(), 3.5f);

    Animation* empty = Animation::create();
    EXPECT_FLOAT_EQ(empty->getDuration(), 0.0f);
    EXPECT_EQ(empty->getLoops(), 1u);
    empty->addSpriteFrameWithFile("anims/sheet.png");
    empty->addSpriteFrameWithTexture(frame(0)->getTexture(), Rect(0, 0, 4, 4));
    EXPECT_EQ(empty->getFrames().size(), 2);
    // Each frame added this way counts as one unit. The file form shows the whole image, here 64 x
    // 64, while the texture form shows the given rectangle.
    EXPECT_FLOAT_EQ(empty->getTotalDelayUnits(), 2.0f);
    EXPECT_EQ(empty->getFrames().at(0)->getSpriteFrame()->getRect(), Rect(0, 0, 64, 64));
}

TEST_F(AnimationTest, PropertyListsOfBothFormatsFillTheCache)
{
    // This list has no "properties" and is therefore read as format 1: frames are plain names and
    // "delay" is the time for each. "gone" is in no sheet.
    const std::string v1 =
        plistKey("walk") + plistDict(plistKey("frames") + plistArray(plistString("blue") + plistString("gone") +
                                                                     plistString("white")) +
                                     plistKey("delay") + plistReal(0.2)) +
        plistKey("lost") + plistDict(plistKey("frames") + plistArray(plistString("gone")) + plistKey("delay") +
                                     plistReal(0.2));
    // In format 2 each frame is a dictionary with its own delay units. "jump" leaves out the loop
    // count and "idle" sets it to 0, so that a missing value and a zero can be told apart.
    const std::string v2 =
        plistKey("jump") +
        plistDict(plistKey("frames") +
                      plistArray(v2Frame("blue", 2) + v2Frame("gone", 1) +
                                 v2Frame("white", 0.5, plistKey("notification") + plistDict(plistKey("hit") + plistInt(1)))) +
                  plistKey("delayPerUnit") + plistReal(0.1) + plistKey("restoreOriginalFrame") + plistBool(true)) +
        plistKey("idle") + plistDict(plistKey("frames") + plistArray(v2Frame("gone", 1)) + plistKey("loops") +
                                     plistInt(0));
    // Builds the block that names the format and the sprite sheets to load before the animations
    // are read.
    auto properties = [](int format) {
        return plistKey("properties") + plistDict(plistKey("format") + plistInt(format) + plistKey("spritesheets") +
                                                  plistArray(plistString("sheet.plist")));
    };
    ASSERT_TRUE(writeFile(bundle + "anims/v1.plist", plistDocument(plistKey("animations") + plistDict(v1))));
    ASSERT_TRUE(writeFile(bundle + "anims/v2.plist",
                          plistDocument(plistKey("animations") + plistDict(v2) + properties(2))));
    ASSERT_TRUE(writeFile(bundle + "anims/v3.plist",
                          plistDocument(plistKey("animations") + plistDict(v2) + properties(3))));

    AnimationCache* cache = AnimationCache::getInstance();
    // Format 3: the sheets load, no animation does.
    cache->addAnimations("anims/v3.plist");
    // This list has to come first. Although its animations are refused, it loads the sheet, and
    // the format 1 list after it names no sheet and relies on those frames being there.
    EXPECT_EQ(cache->getAnimationCount(), 0);
    ASSERT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("blue"), nullptr) << "found beside the plist";

    cache->addAnimations("anims/v1.plist");
    Animation* walk = cache->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->getFrames().size(), 2) << "the missing frame is skipped";
    EXPECT_FLOAT_EQ(walk->getDelayPerUnit(), 0.2f);
    EXPECT_EQ(walk->getLoops(), 1u);
    EXPECT_EQ(cache->getAnimation("lost"), nullptr) << "format 1 with no frame found adds nothing";

    cache->addAnimations("anims/v2.plist");
    Animation* jump = cache->getAnimation("jump");
    ASSERT_NE(jump, nullptr);
    ASSERT_EQ(jump->getFrames().size(), 2);
    // 2 + 0.5: the unit of the frame that was not found is left out along with the frame.
    EXPECT_FLOAT_EQ(jump->getTotalDelayUnits(), 2.5f);
    EXPECT_TRUE(jump->getRestoreOriginalFrame());
    EXPECT_EQ(jump->getLoops(), 1u) << "no \"loops\": once";
    EXPECT_EQ(jump->getFrames().at(1)->getUserInfo().at("hit").asInt(), 1);
    EXPECT_TRUE(jump->getFrames().at(0)->getUserInfo().empty());
    Animation* idle = cache->getAnimation("idle");
    ASSERT_NE(idle, nullptr) << "format 2 keeps an animation with no frames";
    EXPECT_TRUE(idle->getFrames().empty());
    // A zero from the list is kept as it is and not replaced by the default of 1.
    EXPECT_EQ(idle->getLoops(), 0u);

    // Replacing and removing.
    Animation* mine = Animation::create();
    cache->addAnimation(mine, "jump");
    EXPECT_EQ(cache->getAnimation("jump"), mine);
    // An empty name is accepted and removes nothing; the line after it does the removal that is
    // checked.
    cache->removeAnimation("");
    cache->removeAnimation("jump");
    EXPECT_EQ(cache->getAnimation("jump"), nullptr);
}

// A list that gives no dictionary adds nothing and says why, naming itself.
TEST_F(AnimationTest, AListThatGivesNoDictionarySaysWhy)
{
    const std::string list =
        plistDocument(plistKey("animations") +
                      plistDict(plistKey("walk") + plistDict(plistKey("frames") + plistArray(plistString("blue")))));
    // Cutting 20 characters off the end takes away closing tags, so the text is no longer
    // well-formed XML although the animation in it is complete.
    ASSERT_TRUE(writeFile(bundle + "anims/cut.plist", list.substr(0, list.size() - 20)));
    AnimationCache* cache = AnimationCache::getInstance();
    // Empties the log first, because the comparisons below are with the whole text and not a
    // search in it.
    takeLog();
    cache->addAnimations("anims/cut.plist");
    EXPECT_EQ(takeLog(), "AnimationCache::addAnimations: anims/cut.plist: does not parse as an XML property list\n");
    cache->addAnimations("anims/absent.plist");
    EXPECT_EQ(takeLog(), "AnimationCache::addAnimations: anims/absent.plist: not found\n");
    EXPECT_EQ(cache->getAnimationCount(), 0);
}

TEST_F(AnimationTest, DictionariesOfTheWrongShapeAddNothingAndBreakNothing)
{
    AnimationCache* cache = AnimationCache::getInstance();
    // Loads the frames so that "blue" does exist. An animation missing below is then missing
    // because of its shape and not because its frame could not be found.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("anims/sheet.plist");
    const ValueMap framesAsText{{"frames", Value("blue")}, {"delay", Value(1)}};
    const ValueMap entriesNotDicts{{"frames", Value(ValueVector{Value(3), Value("blue")})}};
    const ValueMap cases[] = {
        {},
        {{"animations", Value("walk")}},
        {{"animations", Value(ValueMap{{"a", Value(5)}, {"b", Value(framesAsText)}})}},
        {{"animations", Value(ValueMap{{"c", Value(entriesNotDicts)}})},
         {"properties", Value(ValueMap{{"format", Value(2)}, {"spritesheets", Value("sheet.plist")}})}},
        {{"animations", Value(ValueMap{{"d", Value(framesAsText)}})}, {"properties", Value(7)}},
    };
    for (const ValueMap& dict : cases) {
        // The path only says which folder sheet names belong to; no file of that name is made, as
        // the content comes from the dictionary.
        cache->addAnimationsWithDictionary(dict, "anims/x.plist");
    }
    // Only "c" gets in, because its properties say format 2, which keeps an animation without
    // frames. "a", "b" and "d" have no usable frames and no format 2 to keep them.
    ASSERT_EQ(cache->getAnimationCount(), 1);
    Animation* c = cache->getAnimation("c");
    ASSERT_NE(c, nullptr) << "format 2 keeps it, with no frame from entries that are not dictionaries";
    EXPECT_TRUE(c->getFrames().empty());
}

TEST_F(AnimationTest, ASpriteShowsAFrameOfANamedAnimation)
{
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    frames->addSpriteFramesWithFile("anims/sheet.plist");
    Vector<SpriteFrame*> list;
    list.pushBack(frames->getSpriteFrameByName("blue"));
    list.pushBack(frames->getSpriteFrameByName("white"));
    AnimationCache::getInstance()->addAnimation(Animation::createWithSpriteFrames(list, 0.1f), "flash");

    Node* root = Node::create();
    // Starts on a picture that is neither of the animation's frames and has another size, so the
    // first switch has to change the visible area too.
    Sprite* sprite = Sprite::createWithSpriteFrameName("pair");
    ASSERT_NE(sprite, nullptr);
    root->addChild(sprite);
    sprite->setScale(4);
    sprite->setPosition(Vec2(64, 64));  // 32 x 32 around (64, 64)

    sprite->setDisplayFrameWithAnimationName("flash", 1);
    EXPECT_TRUE(sprite->isFrameDisplayed(frames->getSpriteFrameByName("white")));
    drawFrame(root);
    // The scaled square covers 48 to 80 on both axes. The region from 52 to 76 stays 4 pixels
    // inside it, so its edges do not matter.
    EXPECT_TRUE(ctx().regionIs(52, 52, 24, 24, RGBA{255, 255, 255, 255}));
    sprite->setDisplayFrameWithAnimationName("flash", 0);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(52, 52, 24, 24, RGBA{0, 0, 255, 255}));

    // Refusals leave the blue frame.
    takeLog();
    sprite->setDisplayFrameWithAnimationName("", 0);
    sprite->setDisplayFrameWithAnimationName("absent", 0);
    // The first index past the end, a negative one and the largest possible one. The index must be
    // checked at full width: cut to 32 bits, the largest 64-bit value would turn into -1.
    for (ssize_t index : {ssize_t(2), ssize_t(-1), std::numeric_limits<ssize_t>::max()}) {
        sprite->setDisplayFrameWithAnimationName("flash", index);
    }
    const std::string log = takeLog();
    EXPECT_NE(log.find("Sprite::setDisplayFrameWithAnimationName: Frame[absent] not found!"), std::string::npos);
    EXPECT_NE(log.find("Sprite::setDisplayFrameWithAnimationName: Invalid frame[flash : 2]!"), std::string::npos);
    EXPECT_NE(log.find("Invalid frame[flash : -1]!"), std::string::npos);
    // Blue was set by the last valid call, so this shows that none of the five refused calls
    // touched the sprite.
    EXPECT_TRUE(sprite->isFrameDisplayed(frames->getSpriteFrameByName("blue")));
}

// The director's purge releases the shared animation cache.
class AnimationPurgeTest : public HeadlessDirectorTest {};

TEST_F(AnimationPurgeTest, ThePurgeDropsTheSharedCache)
{
    AnimationCache::getInstance()->addAnimation(Animation::create(), "kept");
    ASSERT_NE(AnimationCache::getInstance()->getAnimation("kept"), nullptr);
    // The purge is driven the way a program would do it: the end is requested, then one pass of
    // the main loop follows.
    director->endToLua();
    director->mainLoop();
    // getInstance makes a new, empty cache if the old one is gone, so the missing entry is the
    // sign that the purge dropped it. That new cache is destroyed on the next line to leave none
    // behind.
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("kept"), nullptr);
    AnimationCache::destroyInstance();
}

} // namespace
