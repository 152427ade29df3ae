// The `inf` module and the platform-service bridge over the fake
// game-platform service: the script functions, the callbacks that reach the
// scripts through the job queue on the next tick, the service's notifications
// sent from its own thread, and the fakes' settings file.

#include "native_modules_fixture.h"

#include "client/InfBridge.h"
#include "client/InfScheduler.h"
#include "client/platform/FakePlatformServices.h"
#include "kite/foundation/Scheduler.h"
#include "support/TestFiles.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// An upper limit for waits on the service's thread, generous so that a slow machine does not fail
// a test.
constexpr std::chrono::seconds kWait{10};

} // namespace

// An answer travels in two steps. The fake service notifies the bridge on its own thread, which
// posts a job, and the job calls Lua when frame() runs the queue on the test's thread. Tests
// therefore wait for delivery first and step a frame second; either one alone leaves the calls
// table unchanged.
class InfBridgeTest : public NativeModulesTest {
protected:
    void SetUp() override
    {
        NativeModulesTest::SetUp();
        // The bridge's state and the job queue outlive a single test, so both are cleared before
        // anything new is set up.
        inf::reset_bridge_state();
        inf::InfScheduler::getInstance()->update(0);
        scheduler = new kite::Scheduler();
        inf::construct_with_cpp(scheduler);
        frame();  // a new timer starts counting on its first update
        // settings() is virtual and is called here rather than in a constructor, so an override in
        // a derived fixture takes effect.
        platform = std::make_unique<inf::FakeGamePlatform>(settings());
        // The service must be installed before the start call, which works on whatever service is
        // set at that moment.
        inf::setGamePlatformService(platform.get());
        inf::start_game_platform(100001);
        // Start-up notifications must be over before the test body runs, or they could mix with
        // the ones a test waits for.
        ASSERT_TRUE(platform->waitDelivered(kWait));
        // record() counts its arguments with select('#'), so a nil in the middle or at the end is
        // still written down.
        run(R"(
            calls = {}
            function record(...)
                local parts = {}
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                calls[#calls + 1] = table.concat(parts, "|")
            end
            Command = { run = function(...) record("Command.run", ...) end }
        )");
        // Start-up lines are thrown away because the tests compare the log exactly.
        cpp_log_take();
    }

    void TearDown() override
    {
        // The order matters: the bridge stops first, then the service's thread, and the global
        // pointer is cleared before the object it refers to is destroyed.
        inf::stop_game_platform();
        platform->stop();
        inf::setGamePlatformService(nullptr);
        platform.reset();
        // The queue's timer has to go before this test's reference to the scheduler is given up.
        scheduler->unscheduleAll();
        scheduler->release();
        // Jobs still queued are run while this Lua state exists, after the service's thread has
        // stopped and can post no more. Otherwise they would run in the next test.
        inf::InfScheduler::getInstance()->update(0);
        NativeModulesTest::TearDown();
    }

    virtual inf::FakeServiceSettings settings() { return inf::FakeServiceSettings(); }

    // One frame of the scheduler: the job queue's tick runs.
    void frame() { scheduler->update(1.0f / 30.0f); }
    std::string calls() { return eval("table.concat(calls, ',')"); }
    // The platform calls made after start-up (initialise).
    std::vector<std::string> platformCalls()
    {
        std::vector<std::string> all = platform->calls();
        // Skipping the first entry relies on SetUp having started the platform, which records one
        // call; an empty list would make this range invalid.
        return std::vector<std::string>(all.begin() + 1, all.end());
    }

    kite::Scheduler* scheduler = nullptr;
    std::unique_ptr<inf::FakeGamePlatform> platform;
};

TEST_F(InfBridgeTest, ConstructionMakesTheTablesAndSchedulesTheQueue)
{
    EXPECT_EQ(platform->calls().front(), "initialise 100001 4 0");
    run("__inf_callback = { old = 1 }  inf = 'not a table'");
    // Without a scheduler the tables are still made but no new timer is added, so the one from
    // SetUp remains the only one.
    inf::construct_with_cpp(nullptr);
    EXPECT_EQ(logs(), "inf|inf::construct_with_cpp\n");
    // The old callback table is replaced by an empty one, so callbacks stored before this call are
    // gone.
    EXPECT_EQ(eval("next(__inf_callback)"), "nil");
    EXPECT_EQ(eval("inf.f_login_custom"), "1");
    EXPECT_EQ(eval("inf.f_login_multi"), "2");
    // An existing inf table is kept.
    run("inf = { mine = 'kept' }");
    inf::construct_with_cpp(nullptr);
    // The script's own member survives and the constants are added to the same table, giving
    // "kept" followed by 2.
    EXPECT_EQ(eval("inf.mine .. inf.f_login_multi"), "kept2");

    // The tick was scheduled on the scheduler in SetUp: a job runs on its next update.
    run("__inf_callback.ping = function(...) record('ping', ...) end");
    // This only posts the job. The callback is looked up by name in __inf_callback when the job
    // runs.
    inf::execute_lua("ping", 7, true);
    EXPECT_EQ(calls(), "");
    frame();
    EXPECT_EQ(calls(), "ping|7|true");
}

TEST_F(InfBridgeTest, InitAnswersOnceOnTheNextTick)
{
    EXPECT_EQ(eval("inf.valid()"), "false");
    EXPECT_EQ(eval("inf.platform_flags()"), "1");
    run("inf.init(function(...) record('init', ...) end)");
    // The module counts as valid as soon as init returns, one tick before the callback hears about
    // it.
    EXPECT_EQ(eval("inf.valid()"), "true");
    EXPECT_EQ(calls(), "");
    frame();
    EXPECT_EQ(calls(), "init|succeed");
    run("inf.init(function(...) record('again', ...) end)");
    frame();
    // The list is unchanged, so the second callback was not called.
    EXPECT_EQ(calls(), "init|succeed");
    std::string log = logs();
    EXPECT_NE(log.find("inf|inf::init_with_lua\n"), std::string::npos);
    EXPECT_NE(log.find("inf|_inf_scheduler: inf::init_with_lua()\n"), std::string::npos);

    run("inf.init()  inf.init('x')");
    // A missing argument and an argument that is not a function are told apart in the log.
    EXPECT_EQ(logs(), "error|info.init param count[0] error!\nerror|info.init param error\n");
}

TEST_F(InfBridgeTest, LoginAndRegisterAnswerOnTheNextTickWithoutLoggingThePassword)
{
    run("inf.login('ann', 's3cret', function(...) record('login', ...) end)");
    // register takes its callback first while login takes it last, so the two argument checks
    // cannot be shared as they are.
    run("inf.register(function(...) record('register', ...) end, 'a', 'b')");
    EXPECT_EQ(calls(), "");
    frame();
    // Both answers come from one tick, in the order they were asked. login returns name and
    // password, and register passes its first text twice: a, a, b.
    EXPECT_EQ(calls(), "login|succeed|ann|s3cret,register|succeed|a|a|b");
    std::string log = logs();
    EXPECT_NE(log.find("inf|inf::login: user[ann]\n"), std::string::npos);
    // The whole log is searched, including the line the queue writes when it runs the job.
    EXPECT_EQ(log.find("s3cret"), std::string::npos);

    // Numbers are taken as their text; register stores its first argument whatever it is.
    run("inf.login(42, 7, function(...) record('login', ...) end)  inf.register(1, 'x', 'y')");
    EXPECT_EQ(eval("__inf_callback.register"), "1");
    frame();
    // Only the login adds an entry. The register job finds the number 1 where its callback should
    // be, so it calls nothing, and the tick goes on.
    EXPECT_EQ(calls(), "login|succeed|ann|s3cret,register|succeed|a|a|b,login|succeed|42|7");

    cpp_log_take();
    run("inf.login('a', 'b')  inf.login('a', 'b', 'c')  inf.register(print, 'a')");
    EXPECT_EQ(logs(),
              "error|info.login param count[2] error!\nerror|info.login param error\n"
              "error|info.register param count[2] error!\n");
}

TEST_F(InfBridgeTest, PlatformLoginComesBackFromTheServiceThreadOnTheNextTick)
{
    run("inf.login_custom(function(...) record('custom', ...) end, 'extra')");
    EXPECT_EQ(logs(), "inf|inf::login_custom: extra\n");
    ASSERT_TRUE(platform->waitDelivered(kWait));
    // The notification was handled on the service's thread; the scripts hear
    // it only when the queue runs.
    EXPECT_EQ(calls(), "");
    frame();
    EXPECT_EQ(calls(), "custom|succeed|kite-user|kite-session");
    // The session is read from the service after the login notification, and the toolbar is shown
    // after that. All of this happens before the scripts are told.
    EXPECT_EQ(platformCalls(), (std::vector<std::string>{"login 0", "currentUser", "showToolbar 3 1"}));

    // A login notification the service sends on its own uses the stored callback.
    platform->sendLoginFinished({"u2", "s2"});
    ASSERT_TRUE(platform->waitDelivered(kWait));
    frame();
    // The callback stays stored after its first use, so a later notification reaches the same
    // function with the new user.
    EXPECT_EQ(calls(), "custom|succeed|kite-user|kite-session,custom|succeed|u2|s2");
}

TEST_F(InfBridgeTest, ALoginAskedBeforeTheObserverIsSetWaitsForIt)
{
    // The client's launch runs the scripts before it registers the observer;
    // the fake service answers a login at once, and the answer must not be
    // lost in between.
    inf::stop_game_platform();
    run("inf.login_custom(function(...) record('custom', ...) end)");
    // The wait is expected to run out, since nothing can be delivered without an observer. It is
    // kept short because its full length is spent on every run.
    EXPECT_FALSE(platform->waitDelivered(std::chrono::milliseconds(50)));
    frame();
    // The frame shows that no answer was queued early either; the service is still holding it.
    EXPECT_EQ(calls(), "");
    inf::start_game_platform(100001);
    ASSERT_TRUE(platform->waitDelivered(kWait));
    frame();
    EXPECT_EQ(calls(), "custom|succeed|kite-user|kite-session");
}

TEST_F(InfBridgeTest, LeavingThePlatformAnswersOnlyForLeavingTypeOne)
{
    run("inf.login_custom(function(...) record('custom', ...) end)");
    ASSERT_TRUE(platform->waitDelivered(kWait));
    frame();
    run("calls = {}");
    platform->sendLeft(2);
    platform->sendLeft(1);
    ASSERT_TRUE(platform->waitDelivered(kWait));
    frame();
    // Two notifications were sent but one entry appears: type 2 is ignored, and type 1 calls the
    // login callback with three empty strings.
    EXPECT_EQ(calls(), "custom|||");
}

TEST_F(InfBridgeTest, LoginCustomChecksItsArguments)
{
    struct Case {
        const char* call;
        const char* log;
        bool logsIn;
    };
    // A wrong second argument logs an error, yet the login goes ahead with an empty text. A wrong
    // first argument stops it. With no arguments the error is logged twice.
    const Case cases[] = {
        {"inf.login_custom(cb)", "inf|inf::login_custom: \n", true},
        {"inf.login_custom(cb, 12)", "inf|inf::login_custom: 12\n", true},
        {"inf.login_custom(cb, {})", "error|info.login_custom param error\ninf|inf::login_custom: \n", true},
        {"inf.login_custom('x')", "error|info.login_custom param error\n", false},
        {"inf.login_custom()", "error|info.login_custom param error\nerror|info.login_custom param error\n", false},
    };
    run("cb = function() end");
    for (const Case& c : cases) {
        // The count taken before the call is the index of the first platform call this case makes,
        // if it makes one.
        size_t before = platform->calls().size();
        run(c.call);
        EXPECT_EQ(logs(), c.log) << c.call;
        ASSERT_TRUE(platform->waitDelivered(kWait));
        std::vector<std::string> after = platform->calls();
        // The size is compared first so that the index is not read past the end when the case
        // makes no call.
        EXPECT_EQ(after.size() > before && after[before] == "login 0", c.logsIn) << c.call;
        // Lines logged while the service answered are dropped, so the next case starts with an
        // empty log.
        cpp_log_take();
    }
}

TEST_F(InfBridgeTest, LogoutReachesTheScriptsOnTheMainThreadThroughTheQueue)
{
    // Not logged in: only the log line.
    run("inf.logout()");
    EXPECT_EQ(logs(), "inf|inf::logout\n");
    // The platform is asked whether someone is logged in, and the logout request is left out when
    // nobody is.
    EXPECT_EQ(platformCalls(), (std::vector<std::string>{"isLoggedIn"}));

    run("inf.login_custom(function() end)");
    ASSERT_TRUE(platform->waitDelivered(kWait));
    frame();
    run("inf.logout()");
    ASSERT_TRUE(platform->waitDelivered(kWait));
    EXPECT_EQ(platformCalls().back(), "logout 0");
    // The service's thread only posted the call; it runs with the next tick.
    EXPECT_EQ(calls(), "");
    // The job waiting here was posted from the service's thread, which must not touch the Lua
    // state itself.
    EXPECT_EQ(inf::InfScheduler::getInstance()->pending(), 1u);
    frame();
    EXPECT_EQ(calls(), "Command.run|loading logout");
}

TEST_F(InfBridgeTest, SetupLogsWhatItReads)
{
    run(R"(inf.setup('{"sid":1,"sname":"s","aid":"a","rid":2,"rname":"r","level":3,"vip_level":4,"host":"h","platform":"p"}'))");
    EXPECT_EQ(logs(), "inf|inf::setup: platform[p] host[h] sid[1] sname[s] aid[a] rid[2] rname[r] level[3], "
                      "vip_level[4]\n");
    // Missing members and members of another type read as 0 and "".
    run(R"(inf.setup('{"sid":"1","host":5,"level":2.5}'))");
    // Nothing is converted: the string "1" does not become the number 1, and 2.5 is not cut to 2
    // but reads as 0.
    EXPECT_EQ(logs(), "inf|inf::setup: platform[] host[] sid[0] sname[] aid[] rid[0] rname[] level[0], "
                      "vip_level[0]\n");
    run("inf.setup('{\"sid\":')");
    EXPECT_EQ(logs(), "inf|inf::setup: Invalid value.\n");
    // The text is kept even though it could not be parsed.
    EXPECT_EQ(inf::last_setup_text(), "{\"sid\":");
}

TEST_F(InfBridgeTest, FixedAnswersAndLogLines)
{
    EXPECT_EQ(eval("inf.get_login_multi_info()"),
              R"({"data":[{"channel":"weixin","image":"inf/weixin.png"},{"channel":"qq","image":"inf/qq.png"}]})");
    run("inf.open('shop', 1.9, -2.5, 0/0, 1e300)  inf.close('shop')  inf.doSetExtData('x')");
    // Numbers are cut toward zero (1.9 gives 1, -2.5 gives -2), NaN becomes 0, and a value beyond
    // the int range is held at 2147483647.
    EXPECT_EQ(logs(), "inf|inf::open: x[1] y[-2] z[0] w[2147483647]\ninf|inf::close: name[shop]\n");
    run("inf.user_center()");
    EXPECT_EQ(platformCalls(), (std::vector<std::string>{"enterUserCenter 0"}));
}

// ---- without a service --------------------------------------------------------

TEST_F(NativeModulesTest, InfFunctionsWithoutAServiceOnlyLog)
{
    // This is a precondition: bridge tests that ran earlier in the same process must have cleared
    // the pointer in their TearDown.
    ASSERT_EQ(inf::gamePlatformService(), nullptr);
    run("inf.login_custom(function() end)  inf.logout()  inf.user_center()");
    EXPECT_EQ(logs(), "inf|inf::login_custom: \ninf|inf::logout\n");
    // Starting and stopping must also do nothing harmful when there is no service to call.
    inf::start_game_platform(1);
    inf::stop_game_platform();
}

// ---- the fakes' settings --------------------------------------------------------

TEST(ServiceSettings, FileAndTextCases)
{
    inf::FakeServiceSettings s;
    // The unknown member "other" is ignored, so a settings file may carry more than is read here.
    ASSERT_TRUE(inf::parse_service_settings(
        R"({"speech":{"app_id":"12345678"},"game_platform":{"app_id":654321,"login":"leave","user_id":"u",
            "session_id":"s","logged_in":true},"messaging":{"app_id":"wx0123456789abcdef"},"other":1})",
        s));
    EXPECT_EQ(s.speechAppId, "12345678");
    EXPECT_EQ(s.gamePlatformAppId, 654321);
    EXPECT_EQ(s.loginOutcome, "leave");
    EXPECT_EQ(s.userId, "u");
    EXPECT_EQ(s.sessionId, "s");
    EXPECT_TRUE(s.loggedIn);
    EXPECT_EQ(s.messagingAppId, "wx0123456789abcdef");

    struct Bad {
        std::string text;
        const char* log;
    };
    // The text with the long string exceeds the size limit because the braces and the name come on
    // top of the maximum. The row of 100000 brackets must end in a logged error instead of
    // exhausting the stack.
    const Bad bad[] = {
        {"[1]", "not a JSON object"},
        {"{\"speech\":", "Invalid value"},
        {R"({"speech":[]})", "speech is not an object"},
        {R"({"game_platform":{"app_id":"1"}})", "game_platform.app_id is not an integer"},
        {R"({"game_platform":{"logged_in":1}})", "game_platform.logged_in is not a boolean"},
        {R"({"game_platform":{"login":"maybe"}})", "game_platform.login must be"},
        {R"({"messaging":{"app_id":7}})", "messaging.app_id is not a string"},
        {"{\"x\":\"" + std::string(inf::kMaxServiceSettingsBytes, 'a') + "\"}", "larger than"},
        {std::string(100000, '['), "[platform] settings:"},
    };
    for (const Bad& b : bad) {
        inf::FakeServiceSettings kept;
        // A value other than the default, so that a failed parse that reset or partly filled the
        // settings would be noticed.
        kept.userId = "kept";
        cpp_log_take();
        EXPECT_FALSE(inf::parse_service_settings(b.text, kept)) << b.text.substr(0, 40);
        EXPECT_EQ(kept.userId, "kept");
        std::string log;
        for (const auto& [category, text] : cpp_log_take()) {
            log += category + "|" + text;
        }
        EXPECT_NE(log.find(b.log), std::string::npos) << log;
    }

    inf::FakeServiceSettings fromFile;
    // A file that does not exist counts as success and leaves the defaults in place.
    EXPECT_TRUE(inf::load_service_settings("/nonexistent/kite/platform.json", fromFile));
    EXPECT_EQ(fromFile.userId, "kite-user");
}

// A settings file that does not parse, or holds a value of the wrong type,
// is named in the error, with the parser's reason and where it stopped.
TEST(ServiceSettings, ErrorsNameTheFile)
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal behind a
    // pointer.
    char tmpl[] = "/tmp/kite-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/platform.json";
    // The reported byte is counted from 0 and the column from 1. The first line is 26 bytes plus a
    // newline, the space on the second is byte 27, and the quote where parsing stops is byte 28,
    // column 2.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"speech\": {\"app_id\": \"1\"}\n \"messaging\": {}}",
         "Missing a comma or '}' after an object member. (at byte 28, line 2, column 2)"},
        {"{\"messaging\": {\"app_id\": 7}}", "messaging.app_id is not a string"},
    };
    for (const auto& [text, reason] : cases) {
        kite_test::spit(path, text);
        inf::FakeServiceSettings s;
        cpp_log_take();
        EXPECT_FALSE(inf::load_service_settings(path, s)) << text;
        const auto logged = cpp_log_take();
        // Exactly one line is expected, so the loader must not add a message of its own on top of
        // the parser's.
        ASSERT_EQ(logged.size(), 1u) << text;
        EXPECT_EQ(logged[0].second, "[platform] settings " + path + ": " + reason + "\n");
    }
    std::filesystem::remove_all(tmpl);
}
