// Armature files under the real director: sprite sheets go into the engine's
// caches and leave them with the file, background loads complete on the
// director's frames, and the director's purge ends the loading thread
// without losing a queued file.
#include "armature_test_support.h"

#include "kite/actions/InstantActions.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/SpriteFrameCache.h"
#include "scene/sheet_test_support.h"
#include "support/HeadlessDirector.h"

#include <chrono>
#include <thread>

using namespace kitestudio;

namespace {

class ArmatureDirectorTest : public kite::test::HeadlessDirectorTest {
protected:
    void SetUp() override
    {
        HeadlessDirectorTest::SetUp();
        char tmpl[] = "/tmp/kite-armature-director-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
    }

    void TearDown() override
    {
        ArmatureDataManager::destroyInstance();
        HeadlessDirectorTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The armature file "anim/hero.json" naming the sheet "hero0" beside it:
    // a 64 x 64 image with one 16 x 8 frame "hero_body.png".
    std::string writeHeroWithSheet()
    {
        std::filesystem::create_directories(dir + "anim");
        EXPECT_TRUE(kite::test::writeSheetImage(dir + "anim/hero0.png"));
        kite_test::spit(dir + "anim/hero0.plist",
                        kite::test::sheetDocument(kite::test::format2Frame("hero_body.png", "{{0,0},{16,8}}",
                                                                           "{0,0}", "{16,8}", false),
                                                  2, "hero0.png"));
        kite_test::spit(dir + "anim/hero.json", test::kHeroJson);
        return dir + "anim/hero.json";
    }

    bool framesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        return done();
    }

    std::string dir;
};

TEST_F(ArmatureDirectorTest, SheetsLoadWithTheFileAndLeaveWithIt)
{
    const std::string path = writeHeroWithSheet();
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfo(path);
    test::expectHeroData(manager, dir + "anim/");
    kite::SpriteFrameCache* frames = kite::SpriteFrameCache::getInstance();
    ASSERT_NE(frames->getSpriteFrameByName("hero_body.png"), nullptr);
    kite::TextureCache* textures = kite::TextureCache::getInstance();
    ASSERT_NE(textures->getTextureForKey(dir + "anim/hero0.png"), nullptr);

    manager->removeArmatureFileInfo(path);
    EXPECT_EQ(frames->getSpriteFrameByName("hero_body.png"), nullptr);
    EXPECT_EQ(textures->getTextureForKey(dir + "anim/hero0.png"), nullptr);
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
}

// The handler runs during one of the director's frames; adopting the results
// there loads the sheet. The file's first sheet image is asked of the
// texture cache's loading thread as soon as the request is made.
TEST_F(ArmatureDirectorTest, BackgroundLoadCompletesOnTheDirectorsFrames)
{
    const std::string path = writeHeroWithSheet();
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    bool done = false;
    manager->addArmatureFileInfoAsync(path, kite::CallFunc::create([&] {
        ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
        done = true;
    }));
    ASSERT_TRUE(framesUntil([&] { return done; }));
    test::expectHeroData(manager, dir + "anim/");
    EXPECT_NE(kite::SpriteFrameCache::getInstance()->getSpriteFrameByName("hero_body.png"), nullptr);
    EXPECT_NE(kite::TextureCache::getInstance()->getTextureForKey(dir + "anim/hero0.png"), nullptr);
}

// The director's purge ends the reader (joining its thread); a file still
// queued is read when a synchronous load waits for it.
TEST_F(ArmatureDirectorTest, DirectorPurgeKeepsQueuedFiles)
{
    kite_test::spit(dir + "a.json", R"({"armature_data": [{"name": "a"}]})");
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(dir + "a.json", nullptr);
    director->endToLua();
    director->mainLoop();  // purges and destroys the director
    EXPECT_EQ(kite::Director::peekInstance(), nullptr);
    manager->addArmatureFileInfo(dir + "a.json");
    EXPECT_NE(manager->getArmatureData("a"), nullptr);
}

} // namespace
