#pragma once
// Stand-ins for the vendor services on Linux: they keep what they were told,
// answer from a settings file and send their notifications the way the real
// services do (the game-platform service from a thread of its own). Tests
// drive the notifications through the hooks below. Nothing is downloaded or
// loaded at run time.

#include "client/platform/PlatformServices.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inf {

// The services' settings: the registration ids and how the fakes answer.
//
// The settings file is a JSON object, every member optional:
//   {"speech":        {"app_id": "10000001"},
//    "game_platform": {"app_id": 100001, "login": "succeed",
//                      "user_id": "kite-user", "session_id": "kite-session",
//                      "logged_in": false},
//    "messaging":     {"app_id": "wxk1t3c11e0000000a"}}
// "login" says what a login brings: "succeed" (the user logs in: a login
// notification), "leave" (the login screen is closed: the platform-left
// notification with leaving type 1) or "none" (nothing comes back).
struct FakeServiceSettings {
    std::string speechAppId = "10000001";
    long long gamePlatformAppId = 100001;
    std::string messagingAppId = "wxk1t3c11e0000000a";
    std::string loginOutcome = "succeed";
    std::string userId = "kite-user";
    std::string sessionId = "kite-session";
    bool loggedIn = false;
};

// Settings files larger than this are refused.
constexpr size_t kMaxServiceSettingsBytes = 64 * 1024;

// Reads the settings file at path into out (members missing from the file keep
// their values in out). A missing file leaves out as it is and returns true; a
// file that cannot be read or parsed, is too large, or holds a member of the
// wrong type is logged under "error" and returns false, leaving out as it is.
bool load_service_settings(const std::string& path, FakeServiceSettings& out);
// The same from JSON text.
bool parse_service_settings(const std::string& text, FakeServiceSettings& out);

class FakeGamePlatform : public GamePlatformService {
public:
    explicit FakeGamePlatform(const FakeServiceSettings& settings = FakeServiceSettings());
    // Stops the notification thread (see stop).
    ~FakeGamePlatform() override;

    void setObserver(GamePlatformObserver* observer) override;
    // Sends sdkInitFinished.
    void initialise(long long appId, int orientation, bool continueWhenUpdateCheckFails) override;
    // Answers as the settings' "login" says.
    void login(int option) override;
    bool isLoggedIn() override;
    // When logged in: logs out and sends didLogout.
    void logout(int option) override;
    void enterUserCenter(int option) override;
    PlatformUser currentUser() override;
    void showToolbar(int place, bool useOldPlace) override;

    // ---- test hooks ------------------------------------------------------
    // Each queues one notification for the notification thread.
    void sendInitFinished();
    // Logs the user in (as the service's own login screen would), then sends
    // loginFinished.
    void sendLoginFinished(const PlatformUser& user);
    void sendLogout();
    void sendLeft(int leavingType);

    // Waits until every notification queued so far has been delivered; false
    // when that takes longer than timeout.
    bool waitDelivered(std::chrono::milliseconds timeout);
    // Every call the client made, in order, as text ("login 0", ...).
    std::vector<std::string> calls();
    // Delivers what is queued, then ends the notification thread; later
    // notifications are dropped. Safe to call more than once.
    void stop();

private:
    using Notification = std::function<void(GamePlatformObserver&)>;

    void record(const std::string& call);
    void queue(Notification notification);
    void run();

    FakeServiceSettings settings_;
    std::mutex mutex_;  // guards everything below but the observer
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Notification> pending_;
    bool delivering_ = false;
    bool stopping_ = false;
    bool loggedIn_ = false;
    PlatformUser user_;
    std::vector<std::string> calls_;
    std::thread thread_;

    std::mutex observerMutex_;  // held while a notification is delivered
    GamePlatformObserver* observer_ = nullptr;
};

class FakeSpeechService : public SpeechService {
public:
    void configureUsageCollector(bool debugMode, bool captureUncaughtExceptions, const std::string& appId,
                                 bool automaticLocation) override;
    void createUtility(const std::string& parameters) override;

    std::vector<std::string> calls();

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeMessagingService : public MessagingService {
public:
    void registerApp(const std::string& appId) override;
    void setDelegate(MessagingDelegate* delegate) override;

    // ---- test hooks: the messaging app answers (on the calling thread, as
    // the platform hands incoming URLs to the app on its main thread).
    void sendResponse(const MessagingResponse& response);
    void sendRequest();

    std::vector<std::string> calls();

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    MessagingDelegate* delegate_ = nullptr;
};

} // namespace inf
