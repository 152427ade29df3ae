// The application object and the frame driver: run with a launch that fails
// or succeeds, frame intervals from animation intervals, refreshes stepped by
// hand and driven on an injected clock, the director's intervals reaching the
// driver, intervals outside their bounds refused, the frame driver going away
// during a frame, and language codes.

#include "kite/director/Application.h"
#include "kite/director/Director.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kite;

namespace {

class TestApp : public Application {
public:
    explicit TestApp(bool launches) : _launches(launches) {}
    bool applicationDidFinishLaunching() override
    {
        ++launchCalls;
        return _launches;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    int launchCalls = 0;

private:
    bool _launches;
};

int64_t g_clockNs = 0;
std::vector<int64_t> g_sleeps;
int64_t g_directorUs = 0;

class FrameDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_clockNs = 5000000000LL;
        g_sleeps.clear();
        KTDirectorCaller::setClock([] { return g_clockNs; },
                                   [](int64_t ns) {
                                       g_sleeps.push_back(ns);
                                       g_clockNs += ns;
                                   });
        g_directorUs = 1000000;
        Director::setClock([](int64_t& us) {
            us = g_directorUs;
            return true;
        });
    }
    void TearDown() override
    {
        if (Director* director = Director::peekInstance()) {
            director->endToLua();
            director->mainLoop();
        }
        KTDirectorCaller::destroy();
        KTDirectorCaller::setFixedStep(false);
        KTDirectorCaller::setClock(nullptr, nullptr);
        Director::setClock(nullptr);
    }

    // Fixed step on, the director at 1/30 s, then the application runs.
    static Director* runAtFixedStep(TestApp& app)
    {
        KTDirectorCaller::setFixedStep(true);
        Director* director = Director::getInstance();
        director->setAnimationInterval(1.0 / 30);
        app.run();
        return director;
    }
};

TEST_F(FrameDriverTest, RunStartsTheDriverOnlyWhenTheLaunchSucceeds)
{
    {
        TestApp app(false);
        EXPECT_EQ(Application::getInstance(), &app);
        EXPECT_EQ(app.run(), 0);
        EXPECT_EQ(app.launchCalls, 1);
        EXPECT_EQ(KTDirectorCaller::peek(), nullptr) << "no display link";
    }
    EXPECT_EQ(Application::getInstance(), nullptr);

    TestApp app(true);
    EXPECT_EQ(app.run(), 0);
    ASSERT_NE(KTDirectorCaller::peek(), nullptr);
    EXPECT_TRUE(KTDirectorCaller::peek()->isLinked());
}

TEST_F(FrameDriverTest, FrameIntervalIsTheWholeNumberOfRefreshes)
{
    const struct {
        double seconds;
        int interval;
    } cases[] = {
        {1.0 / 60, 1}, {1.0 / 30, 2}, {0.25, 15}, {0.02, 1}, {0.1, 6},
        {0.0, 1},      {-1.0, 1},     {0.01, 1},  {1e12, INT_MAX},
    };
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
    for (const auto& c : cases) {
        caller->setAnimationInterval(c.seconds);
        EXPECT_EQ(caller->getInterval(), c.interval) << c.seconds;
        EXPECT_TRUE(caller->isLinked());
    }
}

TEST_F(FrameDriverTest, TheDirectorsIntervalsReachTheDriverThroughTheApplication)
{
    TestApp app(true);
    Director* director = Director::getInstance();
    director->setAnimationInterval(1.0 / 30);
    EXPECT_EQ(KTDirectorCaller::sharedDirectorCaller()->getInterval(), 2);
    director->pause();
    EXPECT_EQ(KTDirectorCaller::sharedDirectorCaller()->getInterval(), 15);
    director->resume();
    EXPECT_EQ(KTDirectorCaller::sharedDirectorCaller()->getInterval(), 2);
}

TEST_F(FrameDriverTest, SteppedRefreshesCallTheMainLoopEveryIntervalRefreshes)
{
    TestApp app(true);
    Director* director = Director::getInstance();
    director->setAnimationInterval(1.0 / 30);
    app.run();
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
    // The link calls at its first refresh, then every second one.
    for (int i = 0; i < 7; ++i) {
        caller->refresh();
    }
    EXPECT_EQ(caller->getRefreshCount(), 7u);
    EXPECT_EQ(caller->getCallCount(), 4u);

    // Replacing the link starts the count again: a call at the next
    // refresh, then every third.
    caller->setAnimationInterval(0.05);
    caller->refresh();
    EXPECT_EQ(caller->getCallCount(), 5u);
    caller->refresh();
    caller->refresh();
    EXPECT_EQ(caller->getCallCount(), 5u);
    caller->refresh();
    EXPECT_EQ(caller->getCallCount(), 6u);
}

TEST_F(FrameDriverTest, RunLoopSleepsToEachRefreshOfTheClock)
{
    TestApp app(true);
    Director* director = Director::getInstance();
    director->setAnimationInterval(1.0 / 30);
    app.run();
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();

    // Every main-loop call moves the director's clock by the refreshes between calls.
    int turns = 0;
    const uint64_t refreshes = KTDirectorCaller::runLoop([&] {
        g_directorUs = g_clockNs / 1000;
        return ++turns > 60;
    });
    EXPECT_EQ(refreshes, 60u);
    EXPECT_EQ(caller->getCallCount(), 30u);
    ASSERT_EQ(g_sleeps.size(), 60u);
    for (int64_t ns : g_sleeps) {
        EXPECT_NEAR(ns, 1000000000 / 60, 1);
    }
    EXPECT_EQ(director->getTotalFrames(), 29u) << "the first frame after the start has a zero step";
    EXPECT_NEAR(director->getDeltaTime(), 1.0 / 30, 1e-6);

    // A stall of ten refreshes: the missed ones are skipped, not caught up.
    g_sleeps.clear();
    turns = 0;
    const uint64_t before = caller->getRefreshCount();
    KTDirectorCaller::runLoop([&] {
        if (turns == 1) {
            g_clockNs += 10 * (1000000000LL / 60);
        }
        return ++turns > 3;
    });
    EXPECT_EQ(caller->getRefreshCount() - before, 3u);
}

TEST_F(FrameDriverTest, AnIntervalSetInEveryFrameLeavesOneIntervalBetweenFrames)
{
    // On the clock, a quarter of a second: 15 refreshes. Each frame's update
    // sets the interval again, which restarts the driver; the next frame
    // still comes one interval (and the restart's refresh of zero step)
    // after it, and its step is the time that passed since that refresh.
    TestApp app(true);
    Director* director = Director::getInstance();
    director->setAnimationInterval(0.25);
    app.run();
    const int64_t start = g_clockNs;
    std::vector<int64_t> frameAt;
    std::vector<float> steps;
    int marker = 0;
    director->getScheduler()->schedulePerFrame(
        [&](float dt) {
            frameAt.push_back(g_clockNs);
            steps.push_back(dt);
            director->setAnimationInterval(0.25);
        },
        &marker, 0, false);
    KTDirectorCaller::runLoop([&] {
        g_directorUs = g_clockNs / 1000;
        return frameAt.size() >= 5;
    });
    director->getScheduler()->unscheduleUpdate(&marker);
    constexpr int64_t kRefresh = 1000000000LL / 60;
    ASSERT_EQ(frameAt.size(), 5u);
    // The first frame after the start, too, comes one interval after it.
    EXPECT_LE(frameAt[0] - start, 16 * kRefresh + 1);
    for (size_t i = 1; i < frameAt.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(frameAt[i] - frameAt[i - 1]), 16.0 * kRefresh, 2.0) << i;
        EXPECT_NEAR(steps[i], 0.25f, 1e-4f) << i;
    }
}

TEST_F(FrameDriverTest, TheApplicationsIntervalIsTheDirectorsToo)
{
    // A script's call on the application: the director reports the interval
    // and, at the fixed step, steps its clock by it.
    TestApp app(true);
    Director* director = runAtFixedStep(app);
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
    app.setAnimationInterval(0.5);
    EXPECT_EQ(director->getAnimationInterval(), 0.5);
    EXPECT_EQ(caller->getInterval(), 30);
    int turns = 0;
    KTDirectorCaller::runLoop([&] { return ++turns > 62; });
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.5f);
    KTDirectorCaller::setFixedStep(false);
}

TEST_F(FrameDriverTest, FixedStepRunsWithoutWaitingAndStepsTheDirectorByTheInterval)
{
    TestApp app(true);
    Director* director = runAtFixedStep(app);
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();

    int turns = 0;
    std::vector<float> steps;
    uint64_t lastCalls = 0;
    const uint64_t refreshes = KTDirectorCaller::runLoop([&] {
        if (caller->getCallCount() != lastCalls) {
            lastCalls = caller->getCallCount();
            steps.push_back(director->getDeltaTime());
        }
        return ++turns > 60;
    });
    KTDirectorCaller::setFixedStep(false);
    EXPECT_EQ(refreshes, 60u);
    EXPECT_EQ(caller->getCallCount(), 30u);
    EXPECT_TRUE(g_sleeps.empty()) << "the clock is not waited on";
    EXPECT_EQ(g_clockNs, 5000000000LL) << "nor read";
    // After the start's zero step every frame is exactly 33333 microseconds.
    ASSERT_EQ(steps.size(), 30u);
    EXPECT_EQ(steps[0], 0.0f);
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i], 33333 / 1000000.0f) << i;
    }
    EXPECT_EQ(director->getTotalFrames(), 29u);
    EXPECT_FALSE(KTDirectorCaller::isFixedStep());
}

TEST_F(FrameDriverTest, IntervalsOutsideTheBoundsAreRefusedAndTheFramesGoOn)
{
    TestApp app(true);
    Director* director = runAtFixedStep(app);
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
    int warm = 0;  // past the start's frame of zero step
    KTDirectorCaller::runLoop([&] { return ++warm > 4; });
    cpp_log_take();

    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* shown;
    } refused[] = {
        {0.0, "0"},       {-0.0, "-0"},       {-1.0, "-1"},         {std::nan(""), "nan"},
        {inf, "inf"},     {-inf, "-inf"},     {1e300, "1e+300"},    {1e-300, "1e-300"},
        {2147483648.0, "2147483648"},         {9007199254740992.0, "9007199254740992"},
        {1e6, "1e+06"},   {0.000999, "0.000999"}, {5.001, "5.001"},
        // Just past a bound: as many digits as show it.
        {5.0000001, "5.0000001"}, {0.00099999999, "0.00099999999"},
    };
    for (const auto& c : refused) {
        director->setAnimationInterval(c.seconds);
        app.setAnimationInterval(c.seconds);
        EXPECT_EQ(director->getAnimationInterval(), 1.0 / 30) << c.shown;
        EXPECT_EQ(caller->getInterval(), 2) << c.shown;
        const std::vector<CppLogEntry> log = cpp_log_take();
        ASSERT_EQ(log.size(), 2u) << c.shown;
        EXPECT_EQ(log[0].first, "error");
        EXPECT_EQ(log[0].second, std::string("Director::setAnimationInterval: interval ") + c.shown +
                                     " s refused (it must be 0.001 to 5 s)\n");
        EXPECT_EQ(log[1].second, std::string("Application::setAnimationInterval: interval ") + c.shown +
                                     " s refused (it must be 0.001 to 5 s)\n");

        // The frames still come, each a step of the kept interval.
        const unsigned int frames = director->getTotalFrames();
        int turns = 0;
        KTDirectorCaller::runLoop([&] { return ++turns > 4; });
        EXPECT_EQ(director->getTotalFrames(), frames + 2) << c.shown;
        EXPECT_FLOAT_EQ(director->getDeltaTime(), 33333 / 1000000.0f) << c.shown;
    }

    // The bounds themselves are taken.
    director->setAnimationInterval(0.001);
    EXPECT_EQ(director->getAnimationInterval(), 0.001);
    EXPECT_EQ(caller->getInterval(), 1);
    app.setAnimationInterval(5.0);
    EXPECT_EQ(caller->getInterval(), 300);
    director->setAnimationInterval(5.0);
    EXPECT_EQ(director->getAnimationInterval(), 5.0);
    EXPECT_TRUE(cpp_log_take().empty());
    KTDirectorCaller::setFixedStep(false);
}

TEST_F(FrameDriverTest, DriverGoingAwayDuringAFrameEndsTheLoop)
{
    TestApp app(true);
    Director* director = Director::getInstance();
    app.run();
    director->getScheduler()->performFunctionInKiteThread([] { KTDirectorCaller::destroy(); });
    const uint64_t refreshes = KTDirectorCaller::runLoop([] {
        g_directorUs += 16667;
        return false;
    });
    // The first turn has a zero step (the function waits); the second runs
    // the scheduler, which lets the driver go; the loop ends there.
    EXPECT_EQ(refreshes, 2u);
    EXPECT_EQ(KTDirectorCaller::peek(), nullptr);
}

TEST(ApplicationLanguage, CodesFromTheLocaleEnvironment)
{
    TestApp app(true);
    const char* saved[3];
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string copies[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = std::getenv(names[i]);
        if (saved[i] != nullptr) {
            copies[i] = saved[i];
        }
        unsetenv(names[i]);
    }
    const struct {
        const char* lang;
        Application::LanguageType type;
        const char* code;
    } cases[] = {
        {"de_DE.UTF-8", Application::LanguageType::GERMAN, "de"},
        {"sv_SE", Application::LanguageType::ENGLISH, "sv"},
        {"zh-Hans", Application::LanguageType::CHINESE, "zh"},
        {"zh_CN.UTF-8", Application::LanguageType::CHINESE, "zh"},
        {"pl", Application::LanguageType::POLISH, "pl"},
        {"nb_NO", Application::LanguageType::NORWEGIAN, "nb"},
        {"fil_PH", Application::LanguageType::ENGLISH, "fil"},
        {"C", Application::LanguageType::ENGLISH, "en"},
        {"POSIX", Application::LanguageType::ENGLISH, "en"},
        {"", Application::LanguageType::ENGLISH, "en"},
    };
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(app.getCurrentLanguage(), c.type) << c.lang;
        EXPECT_STREQ(app.getCurrentLanguageCode(), c.code) << c.lang;
    }
    setenv("LANG", "fr_FR", 1);
    setenv("LC_ALL", "ja_JP", 1);
    EXPECT_EQ(app.getCurrentLanguage(), Application::LanguageType::JAPANESE) << "LC_ALL first";
    EXPECT_EQ(app.getTargetPlatform(), Application::Platform::OS_IPHONE);

    for (int i = 0; i < 3; ++i) {
        if (saved[i] != nullptr) {
            setenv(names[i], copies[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}

} // namespace
