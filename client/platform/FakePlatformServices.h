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
//    "messaging":     {"app_id": "wxk1t3c11e0000000a", "installed": true,
//                      "share_result": 0}}
// The speech section may also name "audio_file": a sound file (any format
// libsndfile reads) that the fake microphone hears; without it there is no
// microphone and recordings are silence. "results": the texts the recogniser
// hears, one result piece each (default: none).
// "share_result" is the result code the messaging app answers every share
// with.
// "login" says what a login brings: "succeed" (the user logs in: a login
// notification), "leave" (the login screen is closed: the platform-left
// notification with leaving type 1) or "none" (nothing comes back).
struct FakeServiceSettings {
    std::string speechAppId = "10000001";
    std::string speechAudioFile;
    std::vector<std::string> speechResults;
    bool messagingInstalled = true;
    long long shareResult = 0;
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
// The same from JSON text; `source`, when given, is the file the text came
// from, named in the errors.
bool parse_service_settings(const std::string& text, FakeServiceSettings& out,
                            const std::string& source = std::string());

class FakeGamePlatform : public GamePlatformService {
public:
    explicit FakeGamePlatform(const FakeServiceSettings& settings = FakeServiceSettings());
    // Stops the notification thread (see stop).
    ~FakeGamePlatform() override;

    // Notifications sent while no observer is set are held and delivered to
    // the next observer set.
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
    // when that takes longer than timeout. Notifications wait while no
    // observer is set (see setObserver).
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
    bool observed_ = false;  // an observer is set; notifications wait for one
    bool loggedIn_ = false;
    PlatformUser user_;
    std::vector<std::string> calls_;
    std::thread thread_;

    std::mutex observerMutex_;  // held while a notification is delivered
    GamePlatformObserver* observer_ = nullptr;
};

class FakeSpeechRecognizer;

// Recognisers record from the settings' audio file (converted to 16 kHz mono)
// or, without one, silence as long as the recording lasted by the service's
// clock; a recording is cut at the "speech_timeout" parameter. The recording
// file is written as CAF (16-bit PCM) when listening stops. The recognition
// then delivers, from the service's own thread: the volume, end of speech,
// one result per text of the settings (the last flagged last) and the normal
// end (error code 0).
class FakeSpeechService : public SpeechService {
public:
    explicit FakeSpeechService(const FakeServiceSettings& settings = FakeServiceSettings());
    // Stops the service's thread and drops every recogniser's delegate. The
    // recognisers must not be used afterwards.
    ~FakeSpeechService() override;

    std::shared_ptr<SpeechRecognizer> createRecognizer() override;
    void configureUsageCollector(bool debugMode, bool captureUncaughtExceptions, const std::string& appId,
                                 bool automaticLocation) override;
    void createUtility(const std::string& parameters) override;

    std::vector<std::string> calls();

    // ---- test hooks ------------------------------------------------------
    // The last recognisers made (at most kKeptRecognizers), oldest first.
    std::vector<std::shared_ptr<FakeSpeechRecognizer>> recognizers();
    // The clock recording lengths are measured with, in milliseconds (a
    // monotonic clock by default).
    void setClock(std::function<long long()> nowMs);
    long long nowMs();
    // Queues a delegate call for the service's thread.
    void deliver(std::function<void()> call);
    // Waits until everything queued so far has been delivered.
    bool waitDelivered(std::chrono::milliseconds timeout);
    // Delivers what is queued, then ends the service's thread.
    void stop();

    const FakeServiceSettings& settings() const { return settings_; }

    static constexpr size_t kKeptRecognizers = 16;

private:
    void run();

    FakeServiceSettings settings_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::shared_ptr<FakeSpeechRecognizer>> recognizers_;
    std::vector<std::weak_ptr<FakeSpeechRecognizer>> made_;  // every one, to drop their delegates at the end
    std::function<long long()> clock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> pending_;
    bool delivering_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

class FakeMessagingService : public MessagingService {
public:
    explicit FakeMessagingService(const FakeServiceSettings& settings = FakeServiceSettings());
    void registerApp(const std::string& appId) override;
    void setDelegate(MessagingDelegate* delegate) override;
    // The settings' "installed".
    bool isAppInstalled() override;
    // Keeps the request; the messaging app answers at once with the settings'
    // share result (on the calling thread, as the app hands its answer back
    // on the main thread).
    void sendRequest(const SendMessageRequest& request) override;
    // The requests sent so far.
    std::vector<SendMessageRequest> requests();

    // ---- test hooks: the messaging app answers (on the calling thread, as
    // the platform hands incoming URLs to the app on its main thread).
    void sendResponse(const MessagingResponse& response);
    void sendRequest();

    std::vector<std::string> calls();

private:
    FakeServiceSettings settings_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<SendMessageRequest> requests_;
    MessagingDelegate* delegate_ = nullptr;
};

} // namespace inf
