/*
 * Stands in for the game platform, speech and messaging services, with answers taken from a JSON
 * settings file. Settings are read into a copy and take effect only when the whole document is
 * valid. The game platform queues its notifications and delivers them on a thread of its own,
 * holding them until an observer is set. Messaging answers on the caller's thread, inside the
 * call, and speech only records what it was asked. Each service guards its call record with its
 * own mutex, which is released before an observer or delegate is called.
 */
#include "client/platform/FakePlatformServices.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"
#include "kite/foundation/StringUtils.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <filesystem>

namespace inf {

// ---- settings --------------------------------------------------------------

namespace {

// Logs one settings error, naming the file the settings came from when there
// is one.
void settingsError(const std::string& source, const std::string& what)
{
    if (source.empty()) {
        cpp_log("error", "[platform] settings: %s\n", what.c_str());
    } else {
        cpp_log("error", "[platform] settings %s: %s\n", source.c_str(), what.c_str());
    }
}

// The dotted name used in messages, such as "speech.app_id".
std::string member(const char* section, const char* name)
{
    return std::string(section) + "." + name;
}

// Reads member `name` of obj into out when present; false (logged) when it
// has the wrong type.
bool readString(const std::string& source, const rapidjson::Value& obj, const char* section, const char* name,
                std::string& out)
{
    auto it = obj.FindMember(name);
    // An absent member is no error: out keeps the value it came with, which is how defaults
    // survive.
    if (it == obj.MemberEnd()) {
        return true;
    }
    if (!it->value.IsString()) {
        settingsError(source, member(section, name) + " is not a string");
        return false;
    }
    // Assigning by length keeps a NUL character written as an escape inside the JSON string.
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool readInteger(const std::string& source, const rapidjson::Value& obj, const char* section, const char* name,
                 long long& out)
{
    auto it = obj.FindMember(name);
    if (it == obj.MemberEnd()) {
        return true;
    }
    // Refuses a number written as 1.0, which is parsed as a double, and one beyond the signed
    // 64-bit range, such as 9223372036854775808.
    if (!it->value.IsInt64()) {
        settingsError(source, member(section, name) + " is not an integer");
        return false;
    }
    out = it->value.GetInt64();
    return true;
}

bool readBool(const std::string& source, const rapidjson::Value& obj, const char* section, const char* name, bool& out)
{
    auto it = obj.FindMember(name);
    if (it == obj.MemberEnd()) {
        return true;
    }
    if (!it->value.IsBool()) {
        settingsError(source, member(section, name) + " is not a boolean");
        return false;
    }
    out = it->value.GetBool();
    return true;
}

// The section object, null when absent; false (logged) when not an object.
bool section(const std::string& source, const rapidjson::Value& root, const char* name,
             const rapidjson::Value*& out)
{
    out = nullptr;
    auto it = root.FindMember(name);
    if (it == root.MemberEnd()) {
        return true;
    }
    if (!it->value.IsObject()) {
        settingsError(source, std::string(name) + " is not an object");
        return false;
    }
    // Points into the parsed document, so it may be used only while that document lives.
    out = &it->value;
    return true;
}

} // namespace

// All or nothing: on false, out is unchanged and the first problem found has been logged. Members
// that the text doesn't mention keep the values out had on entry.
bool parse_service_settings(const std::string& text, FakeServiceSettings& out, const std::string& source)
{
    if (text.size() > kMaxServiceSettingsBytes) {
        settingsError(source, "larger than " + std::to_string(kMaxServiceSettingsBytes) + " bytes");
        return false;
    }
    rapidjson::Document doc;
    // The iterative parser keeps its nesting state on the heap, so deeply nested input can't
    // exhaust the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError()) {
        settingsError(source, std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " (at byte " +
                                  std::to_string(doc.GetErrorOffset()) + ", " +
                                  kite::StringUtils::textPosition(text, doc.GetErrorOffset()) + ")");
        return false;
    }
    if (!doc.IsObject()) {
        settingsError(source, "not a JSON object");
        return false;
    }
    // The working copy starts from the caller's values and replaces them only after the last
    // check.
    FakeServiceSettings s = out;
    const rapidjson::Value* speech = nullptr;
    const rapidjson::Value* platform = nullptr;
    const rapidjson::Value* messaging = nullptr;
    // The && chain stops at the first section of the wrong type, so one error is logged rather
    // than several.
    bool ok = section(source, doc, "speech", speech) && section(source, doc, "game_platform", platform) &&
              section(source, doc, "messaging", messaging);
    if (ok && speech != nullptr) {
        ok = readString(source, *speech, "speech", "app_id", s.speechAppId) &&
             readString(source, *speech, "speech", "audio_file", s.speechAudioFile);
        auto it = speech->FindMember("results");
        if (ok && it != speech->MemberEnd()) {
            // A list that is present replaces the earlier one instead of adding to it; an empty
            // array leaves no results.
            s.speechResults.clear();
            ok = it->value.IsArray();
            // ok is tested before Size(), which rapidjson permits only on an array. For ["a", 3],
            // "a" is appended, the number clears ok at index 1 and the loop ends; the partial list
            // is dropped with the copy.
            for (rapidjson::SizeType i = 0; ok && i < it->value.Size(); ++i) {
                ok = it->value[i].IsString();
                if (ok) {
                    s.speechResults.emplace_back(it->value[i].GetString(), it->value[i].GetStringLength());
                }
            }
            if (!ok) {
                settingsError(source, "speech.results is not an array of strings");
            }
        }
    }
    if (ok && platform != nullptr) {
        ok = readInteger(source, *platform, "game_platform", "app_id", s.gamePlatformAppId) &&
             readString(source, *platform, "game_platform", "login", s.loginOutcome) &&
             readString(source, *platform, "game_platform", "user_id", s.userId) &&
             readString(source, *platform, "game_platform", "session_id", s.sessionId) &&
             readBool(source, *platform, "game_platform", "logged_in", s.loggedIn);
        // Also checks a value carried over from the caller when the member is absent. The
        // comparison is exact, so "Succeed" is refused.
        if (ok && s.loginOutcome != "succeed" && s.loginOutcome != "leave" && s.loginOutcome != "none") {
            settingsError(source, "game_platform.login must be \"succeed\", \"leave\" or \"none\"");
            ok = false;
        }
    }
    if (ok && messaging != nullptr) {
        ok = readString(source, *messaging, "messaging", "app_id", s.messagingAppId) &&
             readBool(source, *messaging, "messaging", "installed", s.messagingInstalled) &&
             readInteger(source, *messaging, "messaging", "share_result", s.shareResult);
    }
    if (ok) {
        out = s;
    }
    return ok;
}

bool load_service_settings(const std::string& path, FakeServiceSettings& out)
{
    std::error_code ec;
    // A missing file is a success that leaves out as it was. When the existence test itself fails,
    // ec is set and the read below is tried, so that its reason gets logged.
    if (!std::filesystem::exists(path, ec) && !ec) {
        return true;
    }
    // A regular file only, never waiting on a FIFO, and no larger than the limit.
    std::string text;
    std::string why;
    bool overLimit = false;
    if (!kite::readRegularFile(path, kMaxServiceSettingsBytes, text, why, &overLimit)) {
        if (overLimit) {
            cpp_log("error", "[platform] settings: %s is larger than %zu bytes\n", kite::logQuote(path).c_str(),
                    kMaxServiceSettingsBytes);
        } else {
            cpp_log("error", "[platform] settings: cannot open %s: %s\n", kite::logQuote(path).c_str(), why.c_str());
        }
        return false;
    }
    return parse_service_settings(text, out, path);
}

// ---- game platform ---------------------------------------------------------

FakeGamePlatform::FakeGamePlatform(const FakeServiceSettings& settings)
    : settings_(settings), loggedIn_(settings.loggedIn), user_{settings.userId, settings.sessionId}
{
}

FakeGamePlatform::~FakeGamePlatform()
{
    // The delivery thread uses the members, so it must be joined before they are destroyed.
    stop();
}

// Must not be called from inside a notification: the delivery thread holds observerMutex_ during
// the callback, and locking it again there would deadlock.
void FakeGamePlatform::setObserver(GamePlatformObserver* observer)
{
    // Waits for a delivery in progress, so an observer removed here is never
    // called afterwards.
    {
        std::lock_guard<std::mutex> guard(observerMutex_);
        observer_ = observer;
    }
    // Notifications held while nobody observed go out now.
    std::lock_guard<std::mutex> guard(mutex_);
    // observed_ is a second record of the same fact, kept under mutex_ because the delivery
    // thread's wait condition reads it under that lock. The two mutexes are taken one after the
    // other here, not nested.
    observed_ = observer != nullptr;
    wake_.notify_all();
}

void FakeGamePlatform::record(const std::string& call)
{
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(call);
}

void FakeGamePlatform::initialise(long long appId, int orientation, bool continueWhenUpdateCheckFails)
{
    record("initialise " + std::to_string(appId) + " " + std::to_string(orientation) + " " +
           (continueWhenUpdateCheckFails ? "1" : "0"));
    // Only queues the answer, so the caller returns before the observer hears of it.
    sendInitFinished();
}

// The configured outcome decides the answer: "succeed" reports a login with the configured user,
// "leave" reports leaving with type 1, and "none" records the call and sends nothing. The login
// state doesn't change here but when the notification is delivered.
void FakeGamePlatform::login(int option)
{
    record("login " + std::to_string(option));
    if (settings_.loginOutcome == "succeed") {
        sendLoginFinished(PlatformUser{settings_.userId, settings_.sessionId});
    } else if (settings_.loginOutcome == "leave") {
        sendLeft(1);
    }
}

bool FakeGamePlatform::isLoggedIn()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Appended directly because record() would lock mutex_ a second time; one lock also covers the
    // record and the state read.
    calls_.push_back("isLoggedIn");
    return loggedIn_;
}

// The state changes at once, while the notification follows on the delivery thread. A second
// logout in a row finds the flag already false and notifies nobody.
void FakeGamePlatform::logout(int option)
{
    bool was = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back("logout " + std::to_string(option));
        was = loggedIn_;
        loggedIn_ = false;
    }
    // Done after the block above because queue() locks mutex_ itself.
    if (was) {
        queue([](GamePlatformObserver& o) { o.didLogout(); });
    }
}

void FakeGamePlatform::enterUserCenter(int option)
{
    record("enterUserCenter " + std::to_string(option));
}

PlatformUser FakeGamePlatform::currentUser()
{
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back("currentUser");
    return user_;
}

void FakeGamePlatform::showToolbar(int place, bool useOldPlace)
{
    record("showToolbar " + std::to_string(place) + " " + (useOldPlace ? "1" : "0"));
}

void FakeGamePlatform::sendInitFinished()
{
    queue([](GamePlatformObserver& o) { o.sdkInitFinished(); });
}

void FakeGamePlatform::sendLoginFinished(const PlatformUser& user)
{
    // The user and the flag are set on the delivery thread just before the callback, so
    // isLoggedIn() stays false while the notification waits. The inner block releases mutex_
    // first, which lets the observer call currentUser() or isLoggedIn() from loginFinished().
    queue([this, user](GamePlatformObserver& o) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            loggedIn_ = true;
            user_ = user;
        }
        o.loginFinished();
    });
}

void FakeGamePlatform::sendLogout()
{
    // Unlike logout(), this changes the flag at delivery and notifies even when nobody was logged
    // in.
    queue([this](GamePlatformObserver& o) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            loggedIn_ = false;
        }
        o.didLogout();
    });
}

void FakeGamePlatform::sendLeft(int leavingType)
{
    queue([leavingType](GamePlatformObserver& o) { o.leavedSDKPlatform(leavingType); });
}

// Adds a notification in order of arrival and starts the delivery thread for the first one, so a
// platform that never sends anything has no thread.
void FakeGamePlatform::queue(Notification notification)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // After stop() notifications are dropped, which also keeps a new thread from being started
    // that nobody would join.
    if (stopping_) {
        return;
    }
    pending_.push_back(std::move(notification));
    // Tested under mutex_, so two callers can't both start a thread.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void FakeGamePlatform::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A real service answers a login only after its own screens, long
        // after the client has registered its observers; this one answers at
        // once, so what it sends before anyone observes waits for the
        // observer instead of being lost.
        wake_.wait(lock, [this] { return stopping_ || (observed_ && !pending_.empty()); });
        // Stopping alone doesn't end the loop. With two notifications pending at stop(), both are
        // taken in turn, and the next pass finds the queue empty and returns.
        if (pending_.empty()) {
            return;  // stopping, and everything delivered
        }
        Notification next = std::move(pending_.front());
        pending_.pop_front();
        // The queue may be empty while its last notification is still running; this flag keeps
        // waitDelivered() from returning too early.
        delivering_ = true;
        // mutex_ is released before observerMutex_ is taken, so a callback can use the platform's
        // other methods and queue further notifications.
        lock.unlock();
        {
            std::lock_guard<std::mutex> guard(observerMutex_);
            // The observer may have been removed since the wait ended, or there may be none while
            // stopping. The notification is then discarded, along with any login state change it
            // carries.
            if (observer_ != nullptr) {
                next(*observer_);
            }
        }
        lock.lock();
        delivering_ = false;
        // A callback may have queued more work, so waiters are woken only once nothing is left.
        if (pending_.empty()) {
            idle_.notify_all();
        }
    }
}

// True once the queue is empty and no callback is running, false on timeout. Without an observer,
// held notifications stay pending, so the call waits out the full timeout unless the platform is
// stopped.
bool FakeGamePlatform::waitDelivered(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return pending_.empty() && !delivering_; });
}

std::vector<std::string> FakeGamePlatform::calls()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

// Delivers what is pending, then ends the thread for good. It may be called again: later calls
// find no thread to join. It must not be called from a notification, because the delivery thread
// can't join itself.
void FakeGamePlatform::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        // Taking the thread out under the lock gives it to exactly one caller. The join comes
        // after the lock is released, because run() needs mutex_ to finish.
        thread.swap(thread_);
        wake_.notify_all();
    }
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    idle_.notify_all();
}

// ---- speech ----------------------------------------------------------------

void FakeSpeechService::configureUsageCollector(bool debugMode, bool captureUncaughtExceptions,
                                                const std::string& appId, bool automaticLocation)
{
    // Nothing is configured; the arguments are kept as one line of text with flags as 1 or 0,
    // which calls() can return later.
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::string("usageCollector debug=") + (debugMode ? "1" : "0") +
                     " crashes=" + (captureUncaughtExceptions ? "1" : "0") + " appid=" + appId +
                     " location=" + (automaticLocation ? "1" : "0"));
}

void FakeSpeechService::createUtility(const std::string& parameters)
{
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back("createUtility " + parameters);
}

std::vector<std::string> FakeSpeechService::calls()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

// ---- messaging -------------------------------------------------------------

FakeMessagingService::FakeMessagingService(const FakeServiceSettings& settings) : settings_(settings)
{
}

bool FakeMessagingService::isAppInstalled()
{
    return settings_.messagingInstalled;
}

// The configured result is answered before this returns, on the caller's thread. The request is
// stored first, so a delegate that asks for requests() in its callback already finds it there.
void FakeMessagingService::sendRequest(const SendMessageRequest& request)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back("sendRequest scene=" + std::to_string(request.scene) +
                         " text=" + (request.textOnly ? "1" : "0"));
        requests_.push_back(request);
    }
    // Outside the block because sendResponse() locks mutex_ again.
    MessagingResponse response;
    response.code = static_cast<int>(settings_.shareResult);
    sendResponse(response);
}

std::vector<SendMessageRequest> FakeMessagingService::requests()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void FakeMessagingService::registerApp(const std::string& appId)
{
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back("registerApp " + appId);
}

// Replaces the earlier delegate; null turns callbacks off. It doesn't wait for a callback already
// under way, so a delegate has to stay alive until such a call has returned.
void FakeMessagingService::setDelegate(MessagingDelegate* delegate)
{
    std::lock_guard<std::mutex> guard(mutex_);
    delegate_ = delegate;
}

void FakeMessagingService::sendResponse(const MessagingResponse& response)
{
    MessagingDelegate* delegate = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Only the pointer is copied under the lock. Calling the delegate without it lets onResp()
        // send another request or change the delegate.
        delegate = delegate_;
    }
    if (delegate != nullptr) {
        delegate->onResp(response);
    }
}

// The opposite direction to the overload with an argument: here the service asks the client for
// something through onReq(). Nothing is recorded, and without a delegate nothing happens.
void FakeMessagingService::sendRequest()
{
    MessagingDelegate* delegate = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        delegate = delegate_;
    }
    if (delegate != nullptr) {
        delegate->onReq();
    }
}

std::vector<std::string> FakeMessagingService::calls()
{
    // The copy is made under the lock, so the caller can read it while other threads add calls.
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

} // namespace inf
