#pragma once
// The scripts' small doors to the platform in the `system` module: sharing a
// web page through the messaging service, whether its app is installed, the
// clipboard's text, opening a URL, and local notifications on the in-process
// schedule (client/platform/LocalNotifications.h). Main thread. Argument
// errors of the raw bindings are logged under "error", notifications that
// cannot be scheduled under "notification".

#include <optional>
#include <string>

#include <lua.hpp>

namespace inf {

// The title every share carries unless the script gives a text.
extern const char* const kShareTitle;
// The thumbnail: this file of the bundle's root.
extern const char* const kShareThumbnail;

// Shares the web page at url through the installed messaging service: a
// web-page message titled kShareTitle with the thumbnail, or, with a text,
// titled and described by the text; scene 1. The result comes back through
// the application controller as __inf_callback.task_callback(code, text).
void share_web_page(const std::string& url, const std::optional<std::string>& text);

// Kinds of local notification.
constexpr long long kNotifyDaily = 1;  // every day at the hour and minute of `seconds` since midnight
constexpr long long kNotifyOnce = 2;   // once, `seconds` from now
// Schedules a local notification; the badge is the number already scheduled
// plus one. False (logged) when nothing was scheduled: an unknown kind, a
// daily time that is not a time of day (a negative hour or minute), or a
// fire date beyond the clock's range.
bool send_local_notification(long long seconds, const std::string& text, long long kind);

// ---- script functions -------------------------------------------------------

int lua_system_sendwechat(lua_State* L);           // system.sendwechat(url, text, callback), raw
bool system_havewechat();
// The clipboard's text; "" when it holds no text.
std::string system_paste_string();
void system_open_url(const std::string& url);
int lua_system_send_notification(lua_State* L);    // system.sendNotificaction(seconds, text, kind), raw
void system_cancel_all_notifications();

} // namespace inf
