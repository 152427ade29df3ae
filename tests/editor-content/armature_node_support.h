#pragma once
// The armature "knight" for the armature node tests, with its sprite sheet:
// a torso showing the 16 x 8 picture "hero_body.png" (left half red, right
// half green) or the blue square, and an arm (child of the torso, 10 to the
// right) showing the white square. Movements: "walk" (10 frames, looping:
// the torso moves 0 -> 10 over frames 0..5 and 10 -> 18 over 5..9, switching
// to the blue square at frame 5; the arm rises 0 -> 9), "jump" (5 frames, not
// looping, torso only) and "idle" (a single frame). Loaded into the data
// manager on the headless director.

#include "kite/editor-content/ArmatureDataManager.h"
#include "scene/sheet_test_support.h"
#include "support/HeadlessDirector.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <string>

namespace kitestudio::test {

inline const char* const kKnightJson = R"({
  "armature_data": [{"name": "knight", "version": 2.0, "bone_data": [
    {"name": "torso", "parent": "", "display_data": [
      {"displayType": 0, "name": "hero_body.png", "skin_data": [{}]},
      {"displayType": 0, "name": "blue.png", "skin_data": [{}]}]},
    {"name": "arm", "parent": "torso", "x": 10, "z": 1, "display_data": [
      {"displayType": 0, "name": "white.png", "skin_data": [{}]}]}
  ]}],
  "animation_data": [{"name": "knight", "mov_data": [
    {"name": "walk", "dr": 10, "to": 0, "drTW": 10, "lp": true, "mov_bone_data": [
      {"name": "torso", "frame_data": [{"fi": 0, "x": 0, "dI": 0}, {"fi": 5, "x": 10, "dI": 1},
                                       {"fi": 9, "x": 18, "dI": 1}]},
      {"name": "arm", "frame_data": [{"fi": 0, "y": 0}, {"fi": 9, "y": 9}]}]},
    {"name": "jump", "dr": 5, "to": 0, "drTW": 5, "lp": false, "mov_bone_data": [
      {"name": "torso", "frame_data": [{"fi": 0}, {"fi": 4, "y": 8}]}]},
    {"name": "idle", "dr": 0, "mov_bone_data": [{"name": "torso", "frame_data": [{"fi": 0}]}]}
  ]}],
  "config_file_path": ["knight0.plist"]
})";

class ArmatureNodeTest : public kite::test::HeadlessDirectorTest {
protected:
    void SetUp() override
    {
        HeadlessDirectorTest::SetUp();
        char tmpl[] = "/tmp/kite-armature-node-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        ASSERT_TRUE(kite::test::writeSheetImage(dir + "knight0.png"));
        using namespace kite::test;
        kite_test::spit(dir + "knight0.plist",
                        sheetDocument(format2Frame("hero_body.png", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false) +
                                          format2Frame("blue.png", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false) +
                                          format2Frame("white.png", "{{16,32},{8,8}}", "{0,0}", "{8,8}", false),
                                      2, "knight0.png"));
    }

    void TearDown() override
    {
        ArmatureDataManager::destroyInstance();
        HeadlessDirectorTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Writes the armature file and loads it; its path.
    std::string load(const std::string& name, const std::string& json)
    {
        kite_test::spit(dir + name, json);
        ArmatureDataManager::getInstance()->addArmatureFileInfo(dir + name);
        return dir + name;
    }

    std::string loadKnight() { return load("knight.json", kKnightJson); }

    // The texts logged under "error" since the last call.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> texts;
        for (const auto& entry : cpp_log_take()) {
            if (entry.first == "error") {
                texts.push_back(entry.second);
            }
        }
        return texts;
    }

    std::string dir;
};

} // namespace kitestudio::test
