// The system module's platform doors: sharing through the fake messaging
// service (the result reaching the script callback through the job queue),
// the clipboard, opening URLs, and local notifications on the in-process
// schedule with an injected clock.

#include "native_modules_fixture.h"

#include "client/InfScheduler.h"
#include "client/SystemServices.h"
#include "app/AppController.h"
#include "client/platform/FakePlatformServices.h"
#include "client/platform/LocalNotifications.h"
#include "client/platform/UrlOpener.h"
#include "kite/platform/Clipboard.h"

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// 2023-11-14 22:13:20 UTC.
constexpr int64_t kNow = 1700000000;
// What the schedule's clock returns. The clock lambda reads it at each call, so a test moves time
// on by assigning to it.
int64_t g_now = kNow;

// The messaging delegate as the application controller is: a send-message
// response posts task_callback(code, text).
class ShareResults : public inf::MessagingDelegate {
public:
    void onReq() override {}
    void onResp(const inf::MessagingResponse& response) override
    {
        inf::execute_lua("task_callback", response.code, share_result_text(response.code));
    }
};

// Builds expected fire dates. tm counts years from 1900 and months from 0, and timegm reads the
// fields as UTC whatever the time zone is.
int64_t utc(int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<int64_t>(timegm(&tm));
}

} // namespace

class SystemServicesTest : public NativeModulesTest {
protected:
    void SetUp() override
    {
        // Daily notifications are set by time of day, so the local zone must be UTC for their
        // dates to equal those from utc(). tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        NativeModulesTest::SetUp();
        // Ends in a slash because the tests append file names to it directly.
        bundle = base + "/bundle/";
        std::filesystem::create_directories(bundle);
        kite::FileUtilsLinux::setBundleRoot(bundle);
        g_now = kNow;
        // The schedule, the opened URLs, the clipboard and the job queue are shared by the whole
        // process, so each test starts by emptying them.
        inf::NotificationSchedule::getInstance()->reset();
        inf::NotificationSchedule::getInstance()->setClock([] { return g_now; });
        inf::clear_opened_urls();
        kite::Clipboard::getInstance()->clear();
        // Jobs still waiting run now, before the calls table is made and the log emptied, so they
        // can't add to what a test sees.
        inf::InfScheduler::getInstance()->update(0);
        // record() joins its arguments with "|", so record('share', -2, 'x') adds "share|-2|x".
        // select('#') counts nil arguments too, and the extra parentheses around select keep only
        // the first of the values it returns.
        run(R"(
            calls = {}
            function record(...)
                local parts = {}
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                calls[#calls + 1] = table.concat(parts, "|")
            end
        )");
        cpp_log_take();
    }

    void TearDown() override
    {
        // The service is unregistered before the object is destroyed, since the registration is a
        // plain pointer that would otherwise dangle.
        inf::setMessagingService(nullptr);
        messaging.reset();
        inf::NotificationSchedule::getInstance()->reset();
        // Runs the jobs still waiting before the base fixture is torn down.
        inf::InfScheduler::getInstance()->update(0);
        NativeModulesTest::TearDown();
    }

    // The fixture keeps ownership of the service; only a raw pointer is registered. results is
    // declared before messaging and so outlives it, which keeps the delegate pointer valid.
    void installMessaging(const inf::FakeServiceSettings& settings)
    {
        messaging = std::make_unique<inf::FakeMessagingService>(settings);
        messaging->setDelegate(&results);
        inf::setMessagingService(messaging.get());
    }

    // Stays empty until the scheduler's update has run the queued callbacks.
    std::string calls() { return eval("table.concat(calls, ',')"); }

    std::string bundle;
    ShareResults results;
    std::unique_ptr<inf::FakeMessagingService> messaging;
};

TEST_F(SystemServicesTest, ShareSendsTheWebPageAndTheResultReachesTheCallbackOnTheNextTick)
{
    // These bytes must come back as the thumbnail, which shows that the image is read from the
    // bundle root.
    spit(bundle + "wechat_coin.png", "PNGBYTES");
    inf::FakeServiceSettings settings;
    settings.messagingInstalled = false;
    settings.shareResult = -2;
    installMessaging(settings);
    // Not installed: still sent; the service's answer decides the text.
    EXPECT_EQ(eval("system.havewechat()"), "false");

    // With nil for the text, the title falls back to kShareTitle and the description is empty.
    run("system.sendwechat('http://game.example/p?a=1', nil, function(...) record('share', ...) end)");
    auto requests = messaging->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].textOnly);
    EXPECT_EQ(requests[0].scene, 1);
    EXPECT_EQ(requests[0].message.url, "http://game.example/p?a=1");
    EXPECT_EQ(requests[0].message.title, inf::kShareTitle);
    EXPECT_EQ(requests[0].message.description, "");
    EXPECT_EQ(requests[0].message.thumbnail, "PNGBYTES");
    // The service has already answered, but the result waits in the job queue until update() runs.
    EXPECT_EQ(calls(), "");
    inf::InfScheduler::getInstance()->update(0);
    EXPECT_EQ(calls(), "share|-2|取消");

    // A text (a string or a number) is both title and description.
    run("system.sendwechat('u', 'look', function(...) record('share2', ...) end)");
    run("system.sendwechat('u', 12, function(...) record('share3', ...) end)");
    requests = messaging->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].message.title, "look");
    EXPECT_EQ(requests[1].message.description, "look");
    EXPECT_EQ(requests[2].message.title, "12");
    inf::InfScheduler::getInstance()->update(0);
    // The callback stored last answers both results.
    EXPECT_EQ(calls(), "share|-2|取消,share3|-2|取消,share3|-2|取消");
}

TEST_F(SystemServicesTest, ShareResultCodesGiveTheirTexts)
{
    // Codes without a text of their own, here -6 and 7, get the same text as -1.
    const std::pair<int, const char*> cases[] = {{0, "成功"},     {-1, "失败"}, {-2, "取消"}, {-3, "发送失败"},
                                                 {-4, "拒绝"},   {-5, "不支持"}, {-6, "失败"}, {7, "失败"}};
    installMessaging(inf::FakeServiceSettings());
    EXPECT_EQ(eval("system.havewechat()"), "true");
    // Needed only to store the callback. The result of this send is delivered and then dropped by
    // emptying calls, so the list below holds just the responses made by hand.
    run("system.sendwechat('u', 't', function(...) record(...) end)");
    inf::InfScheduler::getInstance()->update(0);
    run("calls = {}");
    std::string expected;
    for (const auto& [code, text] : cases) {
        inf::MessagingResponse response;
        response.code = code;
        messaging->sendResponse(response);
        expected += (expected.empty() ? "" : ",") + std::to_string(code) + "|" + text;
    }
    // All eight results are waiting by now; one update delivers them in the order they were
    // posted.
    inf::InfScheduler::getInstance()->update(0);
    EXPECT_EQ(calls(), expected);
}

TEST_F(SystemServicesTest, ShareChecksItsArguments)
{
    installMessaging(inf::FakeServiceSettings());
    // The first call fails on the number of arguments, the second on the type of the third.
    // Neither reaches the service.
    run("system.sendwechat('u', 't')  system.sendwechat('u', 't', 'not a function')");
    EXPECT_EQ(logs(), "error|system.sendwechat param count[2] error!\nerror|system.sendwechat param error\n");
    EXPECT_TRUE(messaging->requests().empty());
    // Without a messaging service nothing is sent and nothing breaks.
    inf::setMessagingService(nullptr);
    run("system.sendwechat('u', 't', print)");
    EXPECT_EQ(eval("system.havewechat()"), "false");
}

TEST_F(SystemServicesTest, PasteStringGivesTheClipboardTextOnly)
{
    EXPECT_EQ(eval("system.PasteString()"), "");
    kite::Clipboard::getInstance()->setString("复制 text");
    EXPECT_EQ(eval("system.PasteString()"), "复制 text");
    // An image replaces the text. The brackets show that the answer is an empty string, since
    // joining nil would raise a Lua error.
    kite::Clipboard::getInstance()->setImage("\x89PNG");
    EXPECT_EQ(eval("'[' .. system.PasteString() .. ']'"), "[]");
}

TEST_F(SystemServicesTest, OpenUrlTakesOnlyValidUrls)
{
    run("system.open_url('https://game.example/a%20b?x=1#top')");
    run("system.open_url('not a url')  system.open_url('http://a b')  system.open_url('')");
    // %zz is not a valid escape and 42 is not a string, so both are dropped, while mailto passes
    // without "//" after the scheme.
    run("system.open_url('http://x/%zz')  system.open_url(42)  system.open_url('mailto:a@b.c')");
    EXPECT_EQ(inf::opened_urls(), (std::vector<std::string>{"https://game.example/a%20b?x=1#top", "mailto:a@b.c"}));
}

TEST_F(SystemServicesTest, NotificationsAreScheduledWithTheirFireDatesAndBadges)
{
    auto* schedule = inf::NotificationSchedule::getInstance();
    // The first argument is a delay in seconds and the last the kind: 2 fires once, 1 repeats
    // daily at the time of day the seconds give.
    run("system.sendNotificaction(3600, 'a', 2)");
    run("system.sendNotificaction(3600, 'a2', 2)");
    run("system.sendNotificaction(45000, 'b', 1)");
    run("system.sendNotificaction(90000, 'c', 1)");
    auto all = schedule->scheduled();
    ASSERT_EQ(all.size(), 4u);
    // The list keeps the order of the calls, and the badge numbers count up from 1 across both
    // kinds.
    EXPECT_EQ(all[0].fireDate, kNow + 3600);
    EXPECT_FALSE(all[0].repeatsDaily);
    EXPECT_EQ(all[0].badgeNumber, 1);
    EXPECT_EQ(all[0].alertBody, "a");
    EXPECT_EQ(all[0].alertAction, "a");
    EXPECT_EQ(all[0].soundName, "default");
    EXPECT_EQ(all[1].badgeNumber, 2);
    // 45000 s: 12:30 every day; 90000 s: 25 h, so 1:00.
    EXPECT_TRUE(all[2].repeatsDaily);
    // The clock stands at 22:13:20 on the 14th, already past 12:30 and 1:00, so both daily ones
    // fire first on the 15th.
    EXPECT_EQ(all[2].fireDate, utc(2023, 11, 15, 12, 30));
    EXPECT_EQ(all[2].badgeNumber, 3);
    EXPECT_EQ(all[3].fireDate, utc(2023, 11, 15, 1, 0));
    // Hour 1 and minute 0 give 1 * 100 + 0 = 100.
    EXPECT_EQ(all[3].hour * 100 + all[3].minute, 100);

    // Firing: the once-only one leaves, the daily one moves on a day; the badge follows.
    g_now = utc(2023, 11, 15, 12, 30);
    // By now all four are due: the two single ones since 23:13:20 on the 14th, one daily since
    // 1:00, and the other at exactly this moment, so a fire date equal to the clock counts as due.
    schedule->fireDue();
    all = schedule->scheduled();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].fireDate, utc(2023, 11, 16, 12, 30));
    EXPECT_EQ(all[1].fireDate, utc(2023, 11, 16, 1, 0));
    EXPECT_EQ(schedule->badgeNumber(), 4);
    // Searched for rather than compared whole, because the other firings are logged as well.
    EXPECT_NE(logs().find("notification|[notification] fired: badge[1] body[a]\n"), std::string::npos);

    run("system.cancleAllNotificaction()");
    EXPECT_EQ(schedule->count(), 0u);
    run("system.sendNotificaction(60, 'd', 2)");
    // Cancelling also starts the numbering again: four badges had been given out, yet the next one
    // is 1.
    EXPECT_EQ(schedule->scheduled().at(0).badgeNumber, 1);
}

TEST_F(SystemServicesTest, NotificationsThatCannotBeScheduledAreLoggedNotScheduled)
{
    // The negative delays split toward zero: -3600 gives hour -1 and minute 0, while -60 gives
    // hour 0 and minute -1. Either part below zero is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"system.sendNotificaction(60, 'x', 3)", "notification|[notification] not scheduled: unknown kind 3\n"},
        {"system.sendNotificaction(60, 'x', 0)", "notification|[notification] not scheduled: unknown kind 0\n"},
        {"system.sendNotificaction(-3600, 'x', 1)",
         "notification|[notification] not scheduled: -1:0:00 is not a time of day\n"},
        {"system.sendNotificaction(-60, 'x', 1)",
         "notification|[notification] not scheduled: 0:-1:00 is not a time of day\n"},
        {"system.sendNotificaction(60, 'x')", "error|system.sendNotificaction param count[2] error!\n"},
    };
    for (const auto& [call, log] : cases) {
        run(call);
        // Reading the log empties it, so each case is compared with its own lines only.
        EXPECT_EQ(logs(), log) << call;
    }
    EXPECT_EQ(inf::NotificationSchedule::getInstance()->count(), 0u);
    // Adding this delay to the clock's time would overflow a 64-bit integer; the call must answer
    // false and leave the schedule as it is.
    EXPECT_FALSE(inf::send_local_notification(std::numeric_limits<long long>::max(), "x", inf::kNotifyOnce));
    EXPECT_EQ(inf::NotificationSchedule::getInstance()->count(), 0u);
}
