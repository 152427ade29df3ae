// The armature file reader, synchronously: the version 2.0 file field by
// field, the rules of the older data versions, content scale, and hostile
// files (every one yields defaults or nothing, never a crash).
#include "armature_test_support.h"

#include "kite/editor-content/EditorJson.h"

#include <climits>
#include <cmath>

using namespace kitestudio;
using kitestudio::test::ArmatureFilesTest;

namespace {

class ArmatureReaderTest : public ArmatureFilesTest {
protected:
    // Reads the text as an armature file through the synchronous reader.
    ArmatureDataManager* read(const std::string& text, const std::string& name = "file.json")
    {
        const std::string path = write(name, text);
        ArmatureDataManager* manager = ArmatureDataManager::getInstance();
        EXPECT_TRUE(DataReaderHelper::getInstance()->addDataFromFile(path));
        return manager;
    }

    // The frames of bone "b" in movement "m" of animation "a".
    static kite::Vector<FrameData*>* frames(ArmatureDataManager* manager)
    {
        AnimationData* animation = manager->getAnimationData("a");
        MovementData* movement = animation != nullptr ? animation->getMovement("m") : nullptr;
        MovementBoneData* bone = movement != nullptr ? movement->getMovementBoneData("b") : nullptr;
        return bone != nullptr ? &bone->frameList : nullptr;
    }
    static MovementBoneData* movementBone(ArmatureDataManager* manager)
    {
        return manager->getAnimationData("a")->getMovement("m")->getMovementBoneData("b");
    }
};

// An armature of the version and one animation "a" with movement "m" whose
// bone "b" has the frames given (JSON objects).
std::string versionFile(const std::string& version, const std::string& frameObjects,
                        const std::string& extraTop = "")
{
    std::string armature = version.empty() ? "" : R"({"name": "a", "version": )" + version + "}";
    return R"({)" + extraTop + R"("armature_data": [)" + armature +
           R"(], "animation_data": [{"name": "a", "mov_data": [{"name": "m", "mov_bone_data": [{"name": "b", "frame_data": [)" +
           frameObjects + "]}]}]}]}";
}

TEST_F(ArmatureReaderTest, Version2FileGivesEveryField)
{
    const std::string path = write("anim/hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    EXPECT_TRUE(DataReaderHelper::getInstance()->addDataFromFile(path));
    test::expectHeroData(manager, dir + "anim/");
    EXPECT_TRUE(errors().empty());
}

// Below 0.3 key frames are placed by their durations and a closing frame
// copied from the last one is added.
TEST_F(ArmatureReaderTest, BelowVersion03FramesArePlacedByDuration)
{
    ArmatureDataManager* manager = read(versionFile("0.2", R"({"dr": 3, "fi": 9, "x": 1}, {"dr": 4, "x": 2, "twEP": [0.5]})"));
    kite::Vector<FrameData*>* list = frames(manager);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0)->frameIndex, 0);  // "fi" is not read below 0.3
    EXPECT_EQ(list->at(0)->duration, 3);
    EXPECT_EQ(list->at(1)->frameIndex, 3);
    EXPECT_FLOAT_EQ(movementBone(manager)->duration, 7.0f);
    FrameData* closing = list->at(2);
    EXPECT_EQ(closing->frameIndex, 7);
    EXPECT_EQ(closing->duration, 4);
    EXPECT_FLOAT_EQ(closing->x, 2.0f);
    ASSERT_EQ(closing->easingParamCount, 1);
    EXPECT_NE(closing->easingParams, list->at(1)->easingParams);
}

TEST_F(ArmatureReaderTest, FromVersion03FramesArePlacedByIndex)
{
    ArmatureDataManager* manager = read(versionFile("0.3", R"({"dr": 3, "fi": 9})"));
    kite::Vector<FrameData*>* list = frames(manager);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0)->frameIndex, 9);
    EXPECT_EQ(list->at(0)->duration, 1);
    EXPECT_FLOAT_EQ(movementBone(manager)->duration, 0.0f);
}

// Below 1.0 each frame's skew is brought within half a turn of the next
// frame's, walking from the last frame down.
TEST_F(ArmatureReaderTest, BelowVersion10SkewsAreMadeContinuous)
{
    const std::string frameText = R"({"fi": 0, "kX": 0, "kY": 0}, {"fi": 1, "kX": 3, "kY": -4}, {"fi": 2, "kX": 6.5, "kY": 0})";
    ArmatureDataManager* manager = read(versionFile("0.5", frameText));
    kite::Vector<FrameData*>* list = frames(manager);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3);
    const double twoPi = 6.283185307179586;
    EXPECT_FLOAT_EQ(list->at(1)->skewX, static_cast<float>(3.0 + twoPi));
    EXPECT_FLOAT_EQ(list->at(0)->skewX, static_cast<float>(twoPi));  // against the corrected frame 1
    EXPECT_FLOAT_EQ(list->at(2)->skewX, 6.5f);
    EXPECT_FLOAT_EQ(list->at(1)->skewY, static_cast<float>(-4.0 + twoPi));
    EXPECT_FLOAT_EQ(list->at(0)->skewY, 0.0f);

    ArmatureDataManager::destroyInstance();
    manager = read(versionFile("1.0", frameText), "v10.json");
    EXPECT_FLOAT_EQ(frames(manager)->at(0)->skewX, 0.0f);
    EXPECT_FLOAT_EQ(frames(manager)->at(1)->skewX, 3.0f);
}

TEST_F(ArmatureReaderTest, ColoursAreReadFromVersion11)
{
    const std::string frameText = R"({"fi": 0, "color": {"a": 10, "r": 20}})";
    ArmatureDataManager* manager = read(versionFile("1.0", frameText));
    FrameData* frame = frames(manager)->at(0);
    EXPECT_FALSE(frame->hasColor);
    EXPECT_EQ(frame->a, 255);

    ArmatureDataManager::destroyInstance();
    manager = read(versionFile("1.1", frameText), "v11.json");
    frame = frames(manager)->at(0);
    EXPECT_TRUE(frame->hasColor);
    EXPECT_EQ(frame->a, 10);
    EXPECT_EQ(frame->r, 20);
    EXPECT_EQ(frame->g, 255);
    EXPECT_EQ(frame->b, 255);
}

// Without armatures the animations are read under version 0; otherwise
// under the last armature's version.
TEST_F(ArmatureReaderTest, AnimationsObeyTheLastArmaturesVersion)
{
    ArmatureDataManager* manager = read(versionFile("", R"({"dr": 2, "fi": 5})"));
    ASSERT_NE(frames(manager), nullptr);
    EXPECT_EQ(frames(manager)->size(), 2);  // closing frame added
    EXPECT_EQ(frames(manager)->at(1)->frameIndex, 2);
    EXPECT_EQ(manager->getArmatureDatas().size(), 0);

    ArmatureDataManager::destroyInstance();
    manager = read(R"({"armature_data": [{"name": "x", "version": 2.0}, {"name": "y", "version": 0.2}],
                       "animation_data": [{"name": "a", "mov_data": [{"name": "m", "mov_bone_data": [
                         {"name": "b", "frame_data": [{"dr": 2, "fi": 5}]}]}]}]})",
                   "two.json");
    EXPECT_EQ(frames(manager)->size(), 2);
    EXPECT_FLOAT_EQ(manager->getArmatureData("x")->dataVersion, 2.0f);
    EXPECT_FLOAT_EQ(manager->getArmatureData("y")->dataVersion, 0.2f);
}

// The content scale multiplies positions of bones, frames and skins only.
TEST_F(ArmatureReaderTest, ContentScaleMultipliesPositionsOnly)
{
    ArmatureDataManager* manager = read(R"({"content_scale": 2,
      "armature_data": [{"name": "a", "version": 2.0, "bone_data": [{"name": "b", "x": 1.5, "y": -2, "cX": 3,
        "display_data": [{"displayType": 0, "skin_data": [{"x": 4, "y": 5, "cX": 0.5}]}]}]}],
      "animation_data": [{"name": "a", "mov_data": [{"name": "m", "mov_bone_data": [{"name": "b",
        "frame_data": [{"x": 3, "y": 1, "cY": 2}]}]}]}],
      "texture_data": [{"name": "t", "width": 10, "height": 20,
        "contour_data": [{"vertex": [{"x": 7, "y": 8}]}]}]})");
    BoneData* bone = manager->getArmatureData("a")->getBoneData("b");
    EXPECT_FLOAT_EQ(bone->x, 3.0f);
    EXPECT_FLOAT_EQ(bone->y, -4.0f);
    EXPECT_FLOAT_EQ(bone->scaleX, 3.0f);
    auto* skin = dynamic_cast<SpriteDisplayData*>(bone->getDisplayData(0));
    ASSERT_NE(skin, nullptr);
    EXPECT_FLOAT_EQ(skin->skinData.x, 8.0f);
    EXPECT_FLOAT_EQ(skin->skinData.y, 10.0f);
    EXPECT_FLOAT_EQ(skin->skinData.scaleX, 0.5f);
    EXPECT_FLOAT_EQ(frames(manager)->at(0)->x, 6.0f);
    EXPECT_FLOAT_EQ(frames(manager)->at(0)->scaleY, 2.0f);
    TextureData* texture = manager->getTextureData("t");
    EXPECT_FLOAT_EQ(texture->width, 10.0f);
    EXPECT_FLOAT_EQ(texture->contourDataList.at(0)->vertexList.at(0).x, 7.0f);
}

TEST_F(ArmatureReaderTest, KeysOutsideTheirTypeTakeDefaults)
{
    ArmatureDataManager* manager = read(R"({"armature_data": [{"name": "a", "version": 2.0, "bone_data": [
        {"name": "b", "z": 1.0, "x": "3", "display_data": [{"displayType": 7, "name": "n"}, {"displayType": "1"},
          {"displayType": 0, "skin_data": []}, {"displayType": 0, "skin_data": {"x": 5}}, {"displayType": 2}]}]}],
      "animation_data": [{"name": "a", "mov_data": [{"name": "m", "sc": 2, "lp": 0, "mov_bone_data": [{"name": "b",
        "frame_data": [{"tweenFrame": 0, "dI": 2.5, "twEP": {"0": 1}, "bd_src": "1"}]}]}]}]})");
    BoneData* bone = manager->getArmatureData("a")->getBoneData("b");
    EXPECT_EQ(bone->zOrder, 0);
    EXPECT_FLOAT_EQ(bone->x, 0.0f);
    ASSERT_EQ(bone->displayDataList.size(), 5);
    // An unknown display type is a sprite display keeping the type, nothing read.
    auto* unknown = dynamic_cast<SpriteDisplayData*>(bone->getDisplayData(0));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->displayType, 7);
    EXPECT_EQ(unknown->displayName, "");
    EXPECT_EQ(bone->getDisplayData(1)->displayType, 0);
    for (int i : {2, 3}) {
        auto* sprite = dynamic_cast<SpriteDisplayData*>(bone->getDisplayData(i));
        ASSERT_NE(sprite, nullptr);
        EXPECT_FLOAT_EQ(sprite->skinData.x, 0.0f);
        EXPECT_FLOAT_EQ(sprite->skinData.scaleX, 1.0f);
    }
    EXPECT_EQ(bone->getDisplayData(4)->displayName, "");
    MovementData* movement = manager->getAnimationData("a")->getMovement("m");
    EXPECT_FLOAT_EQ(movement->scale, 1.0f);  // "sc" needs "dr"
    EXPECT_TRUE(movement->loop);
    FrameData* frame = frames(manager)->at(0);
    EXPECT_TRUE(frame->isTween);
    EXPECT_EQ(frame->displayIndex, 0);
    EXPECT_EQ(frame->easingParamCount, 0);
    EXPECT_EQ(frame->blendFunc.src, 770u);
    EXPECT_TRUE(errors().empty());
}

// Files a hostile or broken exporter could write: each gives defaults or
// nothing, a logged error where the text is refused, and no crash.
TEST_F(ArmatureReaderTest, HostileFilesGiveDefaultsOrNothing)
{
    struct Case {
        const char* name;
        std::string text;
        int armatures;        // armature data stored
        const char* logged;   // the one error line, or null for none
    };
    std::string longArray = R"({"armature_data": [)";
    for (size_t i = 0; i <= kEditorJsonMaxElements; ++i) {
        longArray += "{},";
    }
    longArray += "{}]}";
    const Case cases[] = {
        {"nesting", R"({"armature_data": [)" + std::string(5000, '[') + std::string(5000, ']') + "]}", 0,
         "hostile.json: nested deeper than 64 levels (at byte "},
        {"huge array", longArray, 0, "hostile.json: a container holds more than"},
        {"syntax", "{\"armature_data\": [\n  {\"name\": \"a\"}", 0,
         "hostile.json: Missing a comma or ']' after an array element. (at byte 35, line 2, column 16)"},
        {"top-level array", R"([{"armature_data": [{"name": "a"}]}])", 0, nullptr},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), 0,
         "hostile.json: Invalid value. (at byte 0, line 1, column 1)"},
        {"sections of the wrong type", R"({"armature_data": {"name": "a"}, "animation_data": "x", "texture_data": 3})",
         0, nullptr},
        {"elements of the wrong type", R"({"armature_data": [1, "a", null, [], {"bone_data": [7, null]}]})", 5,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmatureDataManager* manager = read(c.text, std::string("hostile") + ".json");
        // Elements that are not objects still become armatures (named ""),
        // stored under one name.
        EXPECT_EQ(manager->getArmatureDatas().size(), c.armatures == 0 ? 0 : 1);
        const std::vector<std::string> logged = errors();
        if (c.logged == nullptr) {
            EXPECT_TRUE(logged.empty()) << (logged.empty() ? "" : logged[0]);
        } else {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].rfind("DataReaderHelper: armature file ", 0), 0u) << logged[0];
            EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
            EXPECT_EQ(logged[0].back(), '\n');
        }
        ArmatureDataManager::destroyInstance();
    }
}

// A missing, empty or oversized file adds nothing and says so once, naming
// the file; the size is checked before the file is read.
TEST_F(ArmatureReaderTest, MissingEmptyOrOversizedFilesAddNothingAndSayWhy)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    const std::string oversized = write("oversized.json", "{}");
    std::filesystem::resize_file(oversized, kMaxArmatureFileBytes + 1);  // sparse: nothing is written
    const std::pair<std::string, const char*> files[] = {
        {dir + "missing.json", "missing.json: not found"},
        {write("empty.json", ""), "empty.json: empty"},
        {oversized, "oversized.json: 33554433 bytes, more than the 33554432 allowed"},
    };
    for (const auto& [path, said] : files) {
        errors();
        EXPECT_TRUE(DataReaderHelper::getInstance()->addDataFromFile(path));
        const std::vector<std::string> logged = errors();
        ASSERT_EQ(logged.size(), 1u) << path;
        EXPECT_NE(logged[0].find(said), std::string::npos) << logged[0];
    }
    EXPECT_EQ(manager->getArmatureDatas().size(), 0);
    EXPECT_EQ(manager->getAnimationDatas().size(), 0);
}

// Numbers at the edges of their types: an unreadable version, a version
// beyond float, durations and frame indexes held within +-2^24 frames (so
// the tweens' sums and differences of them stay inside int), display indices
// outside any display list (kept as written; the bone checks them when it
// shows one).
TEST_F(ArmatureReaderTest, NumbersAtTheEdgesStayDefined)
{
    ArmatureDataManager* manager = read(versionFile(R"("2.0")", R"({"dr": 2147483647, "dI": -5}, {"dr": 2147483647, "dI": 99999})"));
    EXPECT_FLOAT_EQ(manager->getArmatureData("a")->dataVersion, 0.1f);  // a string is no number
    kite::Vector<FrameData*>* list = frames(manager);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(1)->frameIndex, 1 << 24);  // the duration held to the cap
    EXPECT_EQ(list->at(2)->frameIndex, 1 << 24);  // and so is the sum
    EXPECT_EQ(list->at(0)->displayIndex, -5);
    EXPECT_EQ(list->at(1)->displayIndex, 99999);

    ArmatureDataManager::destroyInstance();
    manager = read(versionFile("1e39", R"({"fi": 4, "color": {"r": 1}})"), "big.json");
    EXPECT_TRUE(std::isinf(manager->getArmatureData("a")->dataVersion));
    EXPECT_EQ(frames(manager)->at(0)->frameIndex, 4);
    EXPECT_TRUE(frames(manager)->at(0)->hasColor);

    ArmatureDataManager::destroyInstance();
    manager = read(versionFile("1e400", "{}"), "huge.json");  // beyond double: a parse error
    EXPECT_EQ(manager->getArmatureDatas().size(), 0);
    EXPECT_EQ(errors().size(), 1u);
}

} // namespace
