// The armature data manager: background loads completed on the main thread
// over fixed frames of a scheduler of the test's own, the synchronous wait
// on a file being read, purges of the reader, unloading against the use
// counts of armature names.
#include "armature_test_support.h"

#include "kite/actions/InstantActions.h"
#include "kite/foundation/Scheduler.h"
#include "support/TestLoop.h"

#include <chrono>
#include <thread>

using namespace kitestudio;
using kitestudio::test::ArmatureFilesTest;

namespace {

class ArmatureDataManagerTest : public ArmatureFilesTest {
protected:
    void SetUp() override
    {
        ArmatureFilesTest::SetUp();
        scheduler = new kite::Scheduler();
        loop.scheduler = scheduler;
        mainThread = std::this_thread::get_id();
    }

    void TearDown() override
    {
        ArmatureFilesTest::TearDown();  // ends the manager and joins the loading thread
        loop.scheduler = nullptr;
        scheduler->release();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // One fixed frame of the scheduler.
    void frame() { scheduler->update(1.0f / 60.0f); }

    // Frames until the condition holds, giving the loading thread a moment
    // between them; false when it still does not hold after many.
    bool framesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        return done();
    }

    // Waits (without frames) until the loading thread has read the file.
    bool parsed(const std::string& path)
    {
        for (int i = 0; i < 5000; ++i) {
            const ArmatureFileInfo* info = ArmatureDataManager::getInstance()->findArmatureFileInfo(path);
            if (info != nullptr && info->state.load() == ArmatureFileInfo::PARSED) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // A handler that notes its tag, and whether it ran on the main thread.
    kite::CallFunc* handler(int tag)
    {
        return kite::CallFunc::create([this, tag] {
            ran.push_back(tag);
            onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        });
    }

    kite::test::TestLoop loop;
    kite::Scheduler* scheduler = nullptr;
    std::thread::id mainThread;
    std::vector<int> ran;
    bool onMainThread = true;
};

// The background read gives what the synchronous one gives; the handler runs
// on the main thread during a frame and adopts the results, as scripts do.
TEST_F(ArmatureDataManagerTest, BackgroundLoadGivesTheSameDataOnTheMainThread)
{
    const std::string path = write("anim/hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    bool adopted = false;
    manager->addArmatureFileInfoAsync(path, kite::CallFunc::create([&] {
        EXPECT_EQ(manager->findArmatureFileInfo(path)->state.load(), ArmatureFileInfo::PARSED);
        EXPECT_EQ(manager->getArmatureData("hero"), nullptr);  // not adopted before
        ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
        adopted = std::this_thread::get_id() == mainThread;
    }));
    // Being read, or read already on a fast loading thread; never adopted
    // before a frame.
    const int state = manager->findArmatureFileInfo(path)->state.load();
    EXPECT_TRUE(state == ArmatureFileInfo::LOADING || state == ArmatureFileInfo::PARSED) << state;
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
    ASSERT_TRUE(framesUntil([&] { return adopted; }));
    test::expectHeroData(manager, dir + "anim/");
    const ArmatureFileInfo* info = manager->findArmatureFileInfo(path);
    EXPECT_EQ(info->state.load(), ArmatureFileInfo::LOADED);
    EXPECT_EQ(info->armatureNames, (std::vector<std::string>{"hero", "sword"}));
    EXPECT_EQ(info->animationNames, (std::vector<std::string>{"hero", "sword"}));
    EXPECT_EQ(info->textureNames, (std::vector<std::string>{"hero_body"}));
    // The background reader records the sheet whatever autoLoadSpriteFile says.
    EXPECT_EQ(info->plistFiles, (std::vector<std::string>{dir + "anim/hero0.plist"}));
    EXPECT_EQ(info->imageFiles, (std::vector<std::string>{dir + "anim/hero0.png"}));
    EXPECT_TRUE(info->pendingArmatures.empty());

    // Loaded already: a later request runs its handler before returning.
    manager->addArmatureFileInfoAsync(path, handler(7));
    EXPECT_EQ(ran, (std::vector<int>{7}));
}

TEST_F(ArmatureDataManagerTest, SynchronousLoadRecordsWhatTheFileAdded)
{
    const std::string path = write("hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    EXPECT_FALSE(manager->isAutoLoadSpriteFile());
    manager->addArmatureFileInfo(path);
    EXPECT_TRUE(manager->isAutoLoadSpriteFile());
    test::expectHeroData(manager, dir);
    const ArmatureFileInfo* info = manager->findArmatureFileInfo(path);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->state.load(), ArmatureFileInfo::LOADED);
    EXPECT_EQ(info->armatureNames.size(), 2u);
    EXPECT_EQ(info->plistFiles, (std::vector<std::string>{dir + "hero0.plist"}));
}

// Two requests for one path: one read, both handlers on the first frame
// after it, in request order.
TEST_F(ArmatureDataManagerTest, HandlersOfOnePathRunTogetherInRequestOrder)
{
    const std::string path = write("hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(path, handler(1));
    manager->addArmatureFileInfoAsync(path, handler(2));
    manager->addArmatureFileInfoAsync(path, nullptr);
    ASSERT_TRUE(parsed(path));
    EXPECT_TRUE(ran.empty());  // only frames run handlers
    ASSERT_TRUE(framesUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));  // both in the same frame
    EXPECT_TRUE(onMainThread);
    frame();
    EXPECT_EQ(ran.size(), 2u);
    // Parsed, not adopted: a request now runs its handler at once.
    manager->addArmatureFileInfoAsync(path, handler(3));
    EXPECT_EQ(ran.back(), 3);
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
    EXPECT_EQ(manager->findArmatureFileInfo(path)->pendingArmatures.size(), 2u);
}

// A request made after the read ended but before the frame that runs the
// first handler waits for that frame rather than overtaking it.
TEST_F(ArmatureDataManagerTest, ALateRequestDoesNotOvertakeAWaitingHandler)
{
    const std::string path = write("hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(path, handler(1));
    ASSERT_TRUE(parsed(path));
    manager->addArmatureFileInfoAsync(path, handler(2));
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(framesUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// Files of every data version read the same in the background as at once:
// the frames of bone "b" in movement "m" of animation "a", field by field.
TEST_F(ArmatureDataManagerTest, EveryVersionReadsTheSameInTheBackground)
{
    const char* const versions[] = {"0.2", "0.5", "1.0", "1.1", "2.0"};
    auto frameText = [](const char* version) {
        return std::string(R"({"content_scale": 1.5, "armature_data": [{"name": "a", "version": )") + version +
               R"(, "bone_data": [{"name": "b", "x": 2, "color": {"r": 9}}]}], "animation_data": [{"name": "a",
               "mov_data": [{"name": "m", "mov_bone_data": [{"name": "b", "frame_data": [
               {"dr": 3, "fi": 1, "kX": 0, "x": 1, "color": {"g": 7}}, {"dr": 4, "fi": 5, "kX": 4, "twEP": [1]}]}]}]}]})";
    };
    using Summary = std::vector<std::vector<float>>;
    auto summary = [](ArmatureDataManager* manager) {
        Summary rows;
        BoneData* bone = manager->getArmatureData("a")->getBoneData("b");
        rows.push_back({bone->x, float(bone->hasColor), float(bone->r)});
        for (FrameData* f : manager->getAnimationData("a")->getMovement("m")->getMovementBoneData("b")->frameList) {
            rows.push_back({float(f->frameIndex), float(f->duration), f->x, f->skewX, float(f->hasColor),
                            float(f->g), float(f->easingParamCount)});
        }
        return rows;
    };
    for (const char* version : versions) {
        SCOPED_TRACE(version);
        const std::string now = write(std::string("now") + version + ".json", frameText(version));
        const std::string later = write(std::string("later") + version + ".json", frameText(version));
        ArmatureDataManager* manager = ArmatureDataManager::getInstance();
        manager->addArmatureFileInfo(now);
        const Summary expected = summary(manager);
        ArmatureDataManager::destroyInstance();

        manager = ArmatureDataManager::getInstance();
        manager->addArmatureFileInfoAsync(later, handler(1));
        ASSERT_TRUE(framesUntil([&] { return !ran.empty(); }));
        ran.clear();
        manager->addArmatureFileInfo(later);
        EXPECT_EQ(summary(manager), expected);
        ArmatureDataManager::destroyInstance();
    }
}

// A synchronous load of a file being read waits for it, adopts the results
// and runs the queued handlers.
TEST_F(ArmatureDataManagerTest, SynchronousLoadWaitsForTheBackgroundRead)
{
    const std::string path = write("hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(path, handler(1));
    manager->addArmatureFileInfo(path);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    test::expectHeroData(manager, dir);
    EXPECT_EQ(manager->findArmatureFileInfo(path)->state.load(), ArmatureFileInfo::LOADED);
    frame();
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(ArmatureDataManagerTest, BackgroundParseErrorEndsParsedWithNothing)
{
    const std::string path = write("broken.json", R"({"armature_data": [)");
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(path, handler(1));
    ASSERT_TRUE(framesUntil([&] { return !ran.empty(); }));
    const ArmatureFileInfo* info = manager->findArmatureFileInfo(path);
    EXPECT_EQ(info->state.load(), ArmatureFileInfo::PARSED);
    EXPECT_TRUE(info->pendingArmatures.empty());
    EXPECT_TRUE(info->pendingAnimations.empty());
    EXPECT_TRUE(info->pendingSpriteFrames.empty());
    const std::vector<std::string> logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("broken.json: "), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(" (at byte 19, line 1, column 20)"), std::string::npos) << logged[0];
}

// A non-string sheet entry ends the list; the sheets before it stay.
TEST_F(ArmatureDataManagerTest, BadSheetEntryEndsTheSheetList)
{
    const std::string path = write("sheets.json", R"({"config_file_path": ["a.png", "b", 3, "c.png"]})");
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(path, nullptr);
    ASSERT_TRUE(parsed(path));
    const ArmatureFileInfo* info = manager->findArmatureFileInfo(path);
    ASSERT_EQ(info->pendingSpriteFrames.size(), 2u);
    EXPECT_EQ(info->pendingSpriteFrames.front().first, dir + "a.plist");
    EXPECT_EQ(info->pendingSpriteFrames.back().second, dir + "b.png");
    EXPECT_EQ(errors(), (std::vector<std::string>{"load CONFIG_FILE_PATH error.\n"}));
}

// Dropped parsed results release their data and their handlers unrun.
TEST_F(ArmatureDataManagerTest, ClearDataAsyncDropsParsedRecords)
{
    const std::string path = write("hero.json", test::kHeroJson);
    const std::string other = write("other.json", "{}");
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    kite::CallFunc* call = handler(1);
    manager->addArmatureFileInfoAsync(path, call);
    EXPECT_EQ(call->getReferenceCount(), 2u);
    manager->addArmatureFileInfo(other);
    ASSERT_TRUE(parsed(path));
    manager->clearDataAsync();
    EXPECT_EQ(manager->findArmatureFileInfo(path), nullptr);
    EXPECT_NE(manager->findArmatureFileInfo(other), nullptr);  // loaded: stays
    EXPECT_EQ(call->getReferenceCount(), 1u);
    frame();
    EXPECT_TRUE(ran.empty());
    // The path starts again from the beginning.
    manager->addArmatureFileInfo(path);
    EXPECT_NE(manager->getArmatureData("hero"), nullptr);
}

// A file whose armatures are alive is not unloaded by a request; it goes
// with the last of them.
TEST_F(ArmatureDataManagerTest, UnloadingWaitsForTheLastArmatureOfTheName)
{
    const std::string path = write("anim/hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfo(path);
    errors();  // the sheet the file names is not there
    ArmatureData* hero = manager->getArmatureData("hero");
    ASSERT_NE(hero, nullptr);
    hero->retain();  // an armature's hold on its data
    manager->retainArmatureFileInfo("hero");
    manager->retainArmatureFileInfo("hero");
    EXPECT_EQ(manager->getArmatureFileRefCount("hero"), 2);

    manager->removeArmatureFileInfo(path);
    EXPECT_EQ(errors(), (std::vector<std::string>{"ArmatureDataManager::removeArmatureFileInfo ref count[2]:\n" +
                                                  path + "\n"}));
    EXPECT_EQ(manager->getArmatureData("hero"), hero);
    EXPECT_NE(manager->findArmatureFileInfo(path), nullptr);

    manager->releaseArmatureFileInfo("hero");
    EXPECT_EQ(manager->getArmatureData("hero"), hero);
    manager->releaseArmatureFileInfo("hero");
    EXPECT_EQ(manager->getArmatureFileRefCount("hero"), 0);
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
    EXPECT_EQ(manager->getArmatureData("sword"), nullptr);
    EXPECT_EQ(manager->getAnimationData("hero"), nullptr);
    EXPECT_EQ(manager->getTextureData("hero_body"), nullptr);
    EXPECT_EQ(manager->findArmatureFileInfo(path), nullptr);
    EXPECT_EQ(hero->getReferenceCount(), 1u);  // still whole for whoever holds it
    EXPECT_EQ(hero->getBoneData("body")->name, "body");
    hero->release();

    manager->releaseArmatureFileInfo("hero");  // no count: nothing
    // Without a count the request unloads at once, and a later load starts over.
    manager->addArmatureFileInfo(path);
    errors();
    manager->removeArmatureFileInfo(path);
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
    for (const std::string& line : errors()) {
        EXPECT_EQ(line.find("ref count"), std::string::npos) << line;
    }
    manager->addArmatureFileInfo(path);
    EXPECT_NE(manager->getArmatureData("hero"), nullptr);
}

// A record being read is never unloaded.
TEST_F(ArmatureDataManagerTest, RecordsBeingReadAreNotUnloaded)
{
    const std::string path = write("hero.json", test::kHeroJson);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    DataReaderHelper::purge();
    manager->addArmatureFileInfoAsync(path, nullptr);
    DataReaderHelper::purge();  // the file may stay queued, LOADING
    if (manager->findArmatureFileInfo(path)->state.load() == ArmatureFileInfo::LOADING) {
        manager->removeArmatureFileInfo(path);
        EXPECT_NE(manager->findArmatureFileInfo(path), nullptr);
    }
    manager->addArmatureFileInfo(path);
    EXPECT_NE(manager->getArmatureData("hero"), nullptr);
}

// A purge ends the loading thread; files still queued are read by the next
// one, and a synchronous wait on one of them starts it.
TEST_F(ArmatureDataManagerTest, SynchronousWaitAfterAPurgeDoesNotHang)
{
    const std::string text = R"({"armature_data": [{"name": "a"}]})";
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    for (int i = 0; i < 20; ++i) {
        const std::string path = write("f" + std::to_string(i) + ".json", text);
        manager->addArmatureFileInfoAsync(path, handler(i));
        DataReaderHelper::purge();
        manager->addArmatureFileInfo(path);
        EXPECT_EQ(manager->findArmatureFileInfo(path)->state.load(), ArmatureFileInfo::LOADED);
        EXPECT_EQ(ran.back(), i);
        manager->removeArmatureFileInfo(path);
    }
    // After a purge a new background request is read by a new thread.
    const std::string last = write("last.json", text);
    manager->addArmatureFileInfoAsync(last, handler(99));
    ASSERT_TRUE(framesUntil([&] { return ran.back() == 99; }));
}

// Ending the manager while files are queued or being read: the loading
// thread is joined and never writes into the freed records.
TEST_F(ArmatureDataManagerTest, DestroyInstanceWithReadsInFlight)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(write("f" + std::to_string(i) + ".json", test::kHeroJson));
    }
    for (int round = 0; round < 5; ++round) {
        ArmatureDataManager* manager = ArmatureDataManager::getInstance();
        for (const std::string& path : paths) {
            manager->addArmatureFileInfoAsync(path, handler(round));
        }
        ArmatureDataManager::destroyInstance();
        frame();
    }
    EXPECT_TRUE(ran.empty());
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(paths[0], handler(1));
    ASSERT_TRUE(framesUntil([&] { return !ran.empty(); }));
    manager->addArmatureFileInfo(paths[0]);
    test::expectHeroData(manager, dir);
}

} // namespace
