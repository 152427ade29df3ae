/*
 * Puts armature texts on disk in a temporary directory, collects the errors logged while they are
 * read, and compares the loaded data with one fixed JSON text. A test built on the fixture passes
 * a text such as kHeroJson to write(), has the returned path read, and then gives the data manager
 * to expectHeroData() with the directory that holds the file. The log and the data manager are
 * shared by the whole process, so the fixture clears both around a test.
 */
#pragma once
// Shared by the armature tests: armature files written by the tests into a
// directory of their own, the tagged log read back, and the checks of the
// version 2.0 file "hero.json" (two armatures, three movements, one texture
// part, one sprite sheet) that the synchronous and the background reads
// both pass.

#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/DataReaderHelper.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kitestudio::test {

// Version 2.0: colours are read, frames are placed by "fi", skews are kept
// as written.
inline const char* const kHeroJson = R"({
  "content_scale": 1.0,
  "armature_data": [
    {"name": "hero", "version": 2.0, "bone_data": [
      {"name": "body", "parent": "", "x": 10.5, "y": -4, "z": 2, "kX": 0.25, "kY": -0.25, "cX": 1.5, "cY": 0.75,
       "color": {"a": 200, "r": 10, "g": 20, "b": 30},
       "display_data": [
         {"displayType": 0, "name": "hero_body.png",
          "skin_data": [{"x": 3, "y": 4, "cX": 2, "cY": 0.5, "kX": 0.1, "kY": 0.2}]},
         {"displayType": 1, "name": "sword"},
         {"displayType": 2, "plist": "fx/spark.plist"}
       ]},
      {"name": "arm", "parent": "body", "x": 1, "y": 2,
       "display_data": [{"displayType": 0, "name": "arm.png", "skin_data": [{}]}]}
    ]},
    {"name": "sword", "version": 2.0, "bone_data": [{"name": "blade"}]}
  ],
  "animation_data": [
    {"name": "hero", "mov_data": [
      {"name": "walk", "dr": 30, "to": 4, "drTW": 24, "lp": false, "twE": 2, "sc": 0.5, "mov_bone_data": [
        {"name": "body", "dl": 0.25, "frame_data": [
          {"fi": 0, "x": 1, "y": 2, "z": 3, "kX": 0.5, "kY": 0.6, "cX": 1.1, "cY": 1.2, "twE": 3, "dI": 1,
           "bd_src": 1, "bd_dst": 771, "tweenFrame": false, "color": {"a": 128, "r": 1, "g": 2},
           "twEP": [0.1, 0.2, "x", 0.4]},
          {"fi": 15, "kX": 6.0},
          {"fi": 30, "bd_src": 1, "bd_dst": 1}
        ]},
        {"name": "arm", "frame_data": [{"fi": 0}]}
      ]},
      {"name": "idle", "mov_bone_data": [{"name": "body", "frame_data": [{"fi": 0}]}]},
      {"name": "attack", "dr": 10}
    ]},
    {"name": "sword", "mov_data": []}
  ],
  "texture_data": [
    {"name": "hero_body", "width": 64, "height": 32, "pX": 0.25, "pY": 0.75, "contour_data": [
      {"vertex": [{"x": 1, "y": 2}, {"x": 3, "y": 4}, {"x": 5, "y": 6}]}]}
  ],
  "config_file_path": ["hero0.plist"]
})";

// A directory of the test's own for armature files; the file utilities are
// the platform's, fresh for each test; the data manager and the reader end
// with the test.
class ArmatureFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kite::FileUtilsLinux::registerFactory();
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char tmpl[] = "/tmp/kite-armature-test-XXXXXX";
        // A fatal failure here returns from SetUp; gtest then skips the test body but still runs
        // TearDown.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The slash at the end lets write() join names by plain concatenation, and
        // expectHeroData() needs it in the same way when this is passed as baseDir.
        dir = std::string(tmpl) + "/";
        // Drops entries left by earlier tests, so that the first errors() call reports this test's
        // only.
        cpp_log_take();
    }

    void TearDown() override
    {
        ArmatureDataManager::destroyInstance();
        // Whatever is still in the log is dropped unchecked; a test that cares about errors has to
        // call errors() before it ends.
        cpp_log_take();
        // With an error_code, a failed removal is reported there instead of thrown, so leftover
        // files do not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Writes the file under the test's directory; its absolute path.
    std::string write(const std::string& name, const std::string& text)
    {
        kite_test::spit(dir + name, text);
        return dir + name;
    }

    // The texts logged under "error" since the last call.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> texts;
        // Taking the log empties it of all tags, so entries under other tags are lost here too,
        // and a second call straight after gives an empty list.
        for (const auto& entry : cpp_log_take()) {
            if (entry.first == "error") {
                texts.push_back(entry.second);
            }
        }
        return texts;
    }

    // Absolute path ending in a slash; set by SetUp() and removed with its contents by TearDown().
    std::string dir;
};

// Every field of the "hero" armature, its "body" bone, the "walk" movement
// with the first key frame of "body", and the texture part, as the file gives
// them; the other objects by name and count.
inline void expectHeroData(ArmatureDataManager* manager, const std::string& baseDir)
{
    // The ASSERT checks return from this function only. The caller goes on after a failure, so it
    // must not rely on the objects being there without its own check.
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getArmatureDatas().size(), 2);
    ArmatureData* hero = manager->getArmatureData("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->name, "hero");
    EXPECT_FLOAT_EQ(hero->dataVersion, 2.0f);
    EXPECT_EQ(hero->boneDataByName.size(), 2);
    ASSERT_NE(manager->getArmatureData("sword"), nullptr);
    EXPECT_EQ(manager->getArmatureData("sword")->boneDataByName.size(), 1);

    BoneData* body = hero->getBoneData("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "body");
    EXPECT_EQ(body->parentName, "");
    EXPECT_FLOAT_EQ(body->x, 10.5f);
    EXPECT_FLOAT_EQ(body->y, -4.0f);
    EXPECT_EQ(body->zOrder, 2);
    EXPECT_FLOAT_EQ(body->skewX, 0.25f);
    EXPECT_FLOAT_EQ(body->skewY, -0.25f);
    EXPECT_FLOAT_EQ(body->scaleX, 1.5f);
    EXPECT_FLOAT_EQ(body->scaleY, 0.75f);
    // The file has no key for this on the bone, so the default is expected.
    EXPECT_FLOAT_EQ(body->rotationTurns, 0.0f);
    EXPECT_TRUE(body->hasColor);
    EXPECT_EQ(body->a, 200);
    EXPECT_EQ(body->r, 10);
    EXPECT_EQ(body->g, 20);
    EXPECT_EQ(body->b, 30);
    // Fatal, since the three entries are fetched by index below.
    ASSERT_EQ(body->displayDataList.size(), 3);
    // The cast proves which class the reader created for "displayType": 0 a sprite, 1 an armature,
    // 2 a particle system.
    auto* sprite = dynamic_cast<SpriteDisplayData*>(body->getDisplayData(0));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->displayType, 0);
    EXPECT_EQ(sprite->displayName, "hero_body.png");
    EXPECT_FLOAT_EQ(sprite->skinData.x, 3.0f);
    EXPECT_FLOAT_EQ(sprite->skinData.y, 4.0f);
    EXPECT_FLOAT_EQ(sprite->skinData.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(sprite->skinData.scaleY, 0.5f);
    EXPECT_FLOAT_EQ(sprite->skinData.skewX, 0.1f);
    EXPECT_FLOAT_EQ(sprite->skinData.skewY, 0.2f);
    auto* nested = dynamic_cast<ArmatureDisplayData*>(body->getDisplayData(1));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->displayType, 1);
    EXPECT_EQ(nested->displayName, "sword");
    auto* particle = dynamic_cast<ParticleDisplayData*>(body->getDisplayData(2));
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle->displayType, 2);
    // Particle entries carry "plist" instead of "name", and the path is put behind the file's
    // directory. With baseDir "/tmp/a/" the name is "/tmp/a/fx/spark.plist"; without the final
    // slash the comparison would fail.
    EXPECT_EQ(particle->displayName, baseDir + "fx/spark.plist");

    BoneData* arm = hero->getBoneData("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->parentName, "body");
    // "arm" has no "color": the flag stays false and alpha is opaque, unlike "body", where the
    // flag is set and 200 is read.
    EXPECT_FALSE(arm->hasColor);
    EXPECT_EQ(arm->a, 255);
    auto* armSkin = dynamic_cast<SpriteDisplayData*>(arm->getDisplayData(0));
    ASSERT_NE(armSkin, nullptr);
    // The skin object is empty, so the scale must fall back to 1; a zero would make the sprite
    // vanish.
    EXPECT_FLOAT_EQ(armSkin->skinData.scaleX, 1.0f);

    AnimationData* animation = manager->getAnimationData("hero");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->name, "hero");
    EXPECT_EQ(animation->getMovementCount(), 3);
    // File order, not sorted order, which would put "attack" first.
    EXPECT_EQ(animation->movementNames, (std::vector<std::string>{"walk", "idle", "attack"}));
    ASSERT_NE(manager->getAnimationData("sword"), nullptr);
    // An empty "mov_data" still gives an animation object, just one without movements.
    EXPECT_EQ(manager->getAnimationData("sword")->getMovementCount(), 0);

    MovementData* walk = animation->getMovement("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->name, "walk");
    EXPECT_EQ(walk->duration, 30);
    EXPECT_FLOAT_EQ(walk->scale, 0.5f);
    EXPECT_EQ(walk->durationTo, 4);
    EXPECT_EQ(walk->durationTween, 24);
    EXPECT_FALSE(walk->loop);
    EXPECT_EQ(walk->tweenEasing, 2);
    EXPECT_EQ(walk->movementBoneDataByName.size(), 2);
    MovementData* idle = animation->getMovement("idle");
    ASSERT_NE(idle, nullptr);
    // "idle" gives neither "lp", "sc" nor "dr", so these three are the defaults: looping, scale 1
    // and duration 0.
    EXPECT_TRUE(idle->loop);
    EXPECT_FLOAT_EQ(idle->scale, 1.0f);
    EXPECT_EQ(idle->duration, 0);

    MovementBoneData* walkBody = walk->getMovementBoneData("body");
    ASSERT_NE(walkBody, nullptr);
    EXPECT_EQ(walkBody->name, "body");
    EXPECT_FLOAT_EQ(walkBody->delay, 0.25f);
    EXPECT_FLOAT_EQ(walkBody->scale, 1.0f);
    // Stays 0 although the last key frame is at 30: the reader does not derive it from the frames.
    EXPECT_FLOAT_EQ(walkBody->duration, 0.0f);
    // Fatal because frames 1 and 2 are dereferenced below without a null check. The count also
    // shows that no frame is added to the three in the file.
    ASSERT_EQ(walkBody->frameList.size(), 3);

    FrameData* frame = walkBody->getFrameData(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameIndex, 0);
    EXPECT_FLOAT_EQ(frame->x, 1.0f);
    EXPECT_FLOAT_EQ(frame->y, 2.0f);
    EXPECT_EQ(frame->zOrder, 3);
    EXPECT_FLOAT_EQ(frame->skewX, 0.5f);
    EXPECT_FLOAT_EQ(frame->skewY, 0.6f);
    EXPECT_FLOAT_EQ(frame->scaleX, 1.1f);
    EXPECT_FLOAT_EQ(frame->scaleY, 1.2f);
    EXPECT_EQ(frame->tweenEasing, 3);
    EXPECT_EQ(frame->displayIndex, 1);
    EXPECT_EQ(frame->blendFunc.src, 770u);  // (1, 771) as read becomes (770, 771)
    EXPECT_EQ(frame->blendFunc.dst, 771u);
    EXPECT_FALSE(frame->isTween);
    // The frame gives no duration, and the gap of 15 to the next "fi" is not filled in: with
    // frames placed by "fi" the value stays 1.
    EXPECT_EQ(frame->duration, 1);
    EXPECT_TRUE(frame->hasColor);
    EXPECT_EQ(frame->a, 128);
    EXPECT_EQ(frame->r, 1);
    EXPECT_EQ(frame->g, 2);
    EXPECT_EQ(frame->b, 255);  // missing inside "color"
    // The count includes the entry that is no number. "x" keeps its slot as 0, so 0.4 stays at
    // index 3 instead of moving to 2. Checked before the array is indexed.
    ASSERT_EQ(frame->easingParamCount, 4);
    EXPECT_FLOAT_EQ(frame->easingParams[0], 0.1f);
    EXPECT_FLOAT_EQ(frame->easingParams[1], 0.2f);
    EXPECT_FLOAT_EQ(frame->easingParams[2], 0.0f);  // not a number
    EXPECT_FLOAT_EQ(frame->easingParams[3], 0.4f);
    EXPECT_EQ(walkBody->getFrameData(1)->frameIndex, 15);
    // 6.0 radians is more than half a turn, so any adjustment towards a neighbouring frame would
    // show here.
    EXPECT_FLOAT_EQ(walkBody->getFrameData(1)->skewX, 6.0f);  // version 1.0 on: no turn added
    // The pair (1, 1) is kept, so a source of 1 alone does not trigger the change seen on the
    // first frame; the destination counts too.
    EXPECT_EQ(walkBody->getFrameData(2)->blendFunc.src, 1u);
    EXPECT_EQ(walkBody->getFrameData(2)->blendFunc.dst, 1u);
    // Without "twEP" no array exists, so code that uses the parameters has to allow for a null
    // pointer.
    EXPECT_EQ(walkBody->getFrameData(2)->easingParams, nullptr);

    EXPECT_EQ(manager->getTextureDatas().size(), 1);
    TextureData* texture = manager->getTextureData("hero_body");
    ASSERT_NE(texture, nullptr);
    EXPECT_FLOAT_EQ(texture->width, 64.0f);
    EXPECT_FLOAT_EQ(texture->height, 32.0f);
    EXPECT_FLOAT_EQ(texture->pivotX, 0.25f);
    EXPECT_FLOAT_EQ(texture->pivotY, 0.75f);
    ASSERT_EQ(texture->contourDataList.size(), 1);
    // Refers into the manager's data, so it is valid only while the texture data lives. The middle
    // vertex (3, 4) is at index 1 in either order; the two ends are what show the reversal.
    const std::vector<kite::Vec2>& vertices = texture->getContourData(0)->vertexList;
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_FLOAT_EQ(vertices[0].x, 5.0f);  // last element first
    EXPECT_FLOAT_EQ(vertices[0].y, 6.0f);
    EXPECT_FLOAT_EQ(vertices[2].x, 1.0f);
    EXPECT_FLOAT_EQ(vertices[2].y, 2.0f);
}

} // namespace kitestudio::test
