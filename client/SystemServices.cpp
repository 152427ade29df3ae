/*
 * Carries script requests to the platform: sharing a page, reading the clipboard, opening URLs and
 * scheduling notifications. The raw Lua functions check and convert their arguments, then pass
 * them to share_web_page() or send_local_notification(), which build the request or schedule
 * entry. Both raw functions return no values, so a script learns of a refused call only through
 * the log.
 */
#include "client/SystemServices.h"

#include "client/NativeModules.h"
#include "client/platform/LocalNotifications.h"
#include "client/platform/PlatformServices.h"
#include "client/platform/UrlOpener.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RegularFile.h"
#include "kite/platform/Clipboard.h"
#include "kite/platform/FileUtilsLinux.h"

#include <cstdio>
#include <iterator>

namespace inf {

const char* const kShareTitle =
    "首款回合制MOBA手游《远岚纪》火爆来袭！独创图腾对战玩法，逆天翻盘秒杀敌方！来玩就送软萌黑女王，脚男们不容错过哦！";
const char* const kShareThumbnail = "wechat_coin.png";

namespace {

// A thumbnail file larger than this is not sent.
constexpr size_t kMaxThumbnailBytes = 4 * 1024 * 1024;

// Returns an empty string when the file cannot be read, and the share then goes on without a
// thumbnail. Only a file over the limit is logged; the reason in why is dropped.
std::string readThumbnail()
{
    // A regular file only, never waiting on a FIFO.
    std::string bytes;
    std::string why;
    bool overLimit = false;
    if (!kite::readRegularFile(kite::FileUtilsLinux::getBundleRoot() + kShareThumbnail, kMaxThumbnailBytes, bytes,
                               why, &overLimit)) {
        if (overLimit) {
            cpp_log("error", "[share] %s is larger than %zu bytes\n", kShareThumbnail, kMaxThumbnailBytes);
        }
        return std::string();
    }
    return bytes;
}

} // namespace

void share_web_page(const std::string& url, const std::optional<std::string>& text)
{
    SendMessageRequest request;
    request.textOnly = false;
    request.scene = 1;
    request.message.url = url;
    request.message.title = kShareTitle;
    request.message.thumbnail = readThumbnail();
    // Even an empty text replaces the default title. With no text, the title stays kShareTitle and
    // the description is not set.
    if (text) {
        request.message.title = *text;
        request.message.description = *text;
    }
    // With no messaging service the request is dropped, and the caller is not told.
    if (MessagingService* service = messagingService()) {
        service->sendRequest(request);
    }
}

bool send_local_notification(long long seconds, const std::string& text, long long kind)
{
    NotificationSchedule* schedule = NotificationSchedule::getInstance();
    LocalNotification n;
    if (kind == kNotifyOnce) {
        long long fire = 0;
        // The addition is checked because signed overflow is undefined; a sum out of range is
        // logged and nothing is scheduled.
        if (__builtin_add_overflow(static_cast<long long>(schedule->now()), seconds, &fire)) {
            cpp_log("notification", "[notification] not scheduled: %lld seconds from now is out of range\n", seconds);
            return false;
        }
        n.fireDate = fire;
    } else if (kind == kNotifyDaily) {
        // Seconds since midnight become a clock time: 34200 gives 9:30. Longer values wrap around
        // the day, so 90000 gives 1:00, and odd seconds are dropped.
        long long hour = (seconds / 3600) % 24;
        long long minute = (seconds / 60) % 60;
        // Division and remainder keep the sign in C++, so -3600 gives hour -1 and is refused here.
        if (hour < 0 || minute < 0) {
            cpp_log("notification", "[notification] not scheduled: %lld:%lld:00 is not a time of day\n", hour,
                    minute);
            return false;
        }
        n.hour = static_cast<int>(hour);
        n.minute = static_cast<int>(minute);
        n.repeatsDaily = true;
        n.fireDate = NotificationSchedule::nextLocalTime(schedule->now(), n.hour, n.minute);
    } else {
        cpp_log("notification", "[notification] not scheduled: unknown kind %lld\n", kind);
        return false;
    }
    n.alertBody = text;
    n.alertAction = text;
    n.soundName = "default";
    // Counted before this one is added: with two already scheduled, the badge is 3.
    n.badgeNumber = static_cast<int>(schedule->count()) + 1;
    schedule->schedule(n);
    return true;
}

// ---- script functions -------------------------------------------------------

int lua_system_sendwechat(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc != 3) {
        cpp_log("error", "system.sendwechat param count[%d] error!\n", argc);
        return 0;
    }
    if (!lua_isfunction(L, 3)) {
        cpp_log("error", "system.sendwechat param error\n");
        return 0;
    }
    std::string url = argument_text(L, 1);
    std::optional<std::string> text;
    // A number is accepted as text too. Another type, such as nil, leaves text unset, so the share
    // keeps its default title.
    if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER) {
        text = argument_text(L, 2);
    }
    // Stored before the request goes out, so the callback is in place when a result arrives.
    store_inf_callback(L, "task_callback", 3);
    share_web_page(url, text);
    return 0;
}

bool system_havewechat()
{
    MessagingService* service = messagingService();
    return service != nullptr && service->isAppInstalled();
}

std::string system_paste_string()
{
    return kite::Clipboard::getInstance()->getString().value_or(std::string());
}

void system_open_url(const std::string& url)
{
    open_url_with_system(url);
}

int lua_system_send_notification(lua_State* L)
{
    int argc = lua_gettop(L);
    if (argc != 3) {
        cpp_log("error", "system.sendNotificaction param count[%d] error!\n", argc);
        return 0;
    }
    // lua_tointeger gives 0 for a value that is not a number. A kind of 0 is then refused as
    // unknown by send_local_notification().
    long long seconds = static_cast<long long>(lua_tointeger(L, 1));
    std::string text = argument_text(L, 2);
    long long kind = static_cast<long long>(lua_tointeger(L, 3));
    send_local_notification(seconds, text, kind);
    return 0;
}

void system_cancel_all_notifications()
{
    NotificationSchedule::getInstance()->cancelAll();
}

} // namespace inf
