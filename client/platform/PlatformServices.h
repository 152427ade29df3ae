#pragma once
// The three vendor services the client talks to, each told only by the calls
// it gets and the notifications it sends back: the game-platform service
// (accounts: login, logout, the account centre), the speech service (its
// usage collector and its utility object) and the messaging service (app
// registration and share results).
//
// The client reaches each through the service installed here (none by
// default: calls then do nothing). On Linux the installed services are the
// fakes of FakePlatformServices.h, configured from a settings file.
//
// A service may send its notifications on any thread; the observers the
// client registers hand everything that must reach the scripts to the main
// thread through the client's job queue.

#include <memory>
#include <string>
#include <vector>

namespace inf {

// ---- game-platform service -----------------------------------------------

// The user the service has logged in.
struct PlatformUser {
    std::string userId;
    std::string sessionId;
};

// The service's notifications. Called on the thread that posts them.
class GamePlatformObserver {
public:
    virtual ~GamePlatformObserver() = default;
    virtual void sdkInitFinished() = 0;
    virtual void loginFinished() = 0;
    virtual void didLogout() = 0;
    // leavingType: why the user left the service's own screens (1: the
    // login screen was closed without logging in).
    virtual void leavedSDKPlatform(int leavingType) = 0;
};

class GamePlatformService {
public:
    virtual ~GamePlatformService() = default;

    // The observer gets every notification from now on (one observer; null
    // removes it). Registered before initialise.
    virtual void setObserver(GamePlatformObserver* observer) = 0;

    // Initialisation with the app's numeric id; sdkInitFinished follows.
    virtual void initialise(long long appId, int orientation, bool continueWhenUpdateCheckFails) = 0;
    // Opens the service's login; loginFinished once the user has logged in.
    virtual void login(int option) = 0;
    virtual bool isLoggedIn() = 0;
    // didLogout follows.
    virtual void logout(int option) = 0;
    virtual void enterUserCenter(int option) = 0;
    virtual PlatformUser currentUser() = 0;
    virtual void showToolbar(int place, bool useOldPlace) = 0;
};

// ---- speech service ------------------------------------------------------

// The delegate of one recogniser. The service calls it on threads of its own.
class SpeechRecognizerDelegate {
public:
    virtual ~SpeechRecognizerDelegate() = default;
    virtual void onVolumeChanged(int volume) = 0;
    virtual void onBeginOfSpeech() = 0;
    virtual void onEndOfSpeech() = 0;
    // results: the result array; each dictionary is given by its keys (JSON
    // texts of the service's result format) in the service's order.
    virtual void onResults(const std::vector<std::vector<std::string>>& results, bool isLast) = 0;
    // code 0 is the service's normal end of a recognition.
    virtual void onError(int code, const std::string& description) = 0;
    virtual void onCancel() = 0;
};

// The key under which the recogniser takes the file its recording goes to
// (an empty value: no file).
extern const char* const kSpeechAudioPathKey;

// One recogniser: records (from the microphone, "audio_source" "1", or from
// the audio written to it, "audio_source" "-1") and recognises. Main thread.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // The recogniser keeps the delegate until its recognition has delivered
    // its last call (null drops it at once).
    virtual void setDelegate(std::shared_ptr<SpeechRecognizerDelegate> delegate) = 0;
    virtual void setParameter(const std::string& value, const std::string& key) = 0;
    // True when recording and recognition started.
    virtual bool startListening() = 0;
    // Ends the recording; what was heard is still recognised and ends in
    // onResults (last) or onError. When this returns, the recording file is
    // complete and closed.
    virtual void stopListening() = 0;
    // onCancel follows when a recognition was running.
    virtual void cancel() = 0;
    // 16-bit PCM samples for a recogniser listening to written audio.
    virtual void writeAudio(const void* bytes, size_t size) = 0;
};

class SpeechService {
public:
    virtual ~SpeechService() = default;
    // A new recogniser object.
    virtual std::shared_ptr<SpeechRecognizer> createRecognizer() = 0;
    // The usage collector's settings.
    virtual void configureUsageCollector(bool debugMode, bool captureUncaughtExceptions, const std::string& appId,
                                         bool automaticLocation) = 0;
    // Creates the service's utility object from its parameter text ("appid=<id>").
    virtual void createUtility(const std::string& parameters) = 0;
};

// ---- messaging service ---------------------------------------------------

// A response of the messaging app; only send-message responses carry a
// share result.
struct MessagingResponse {
    bool isSendMessageResponse = true;
    int code = 0;
};

// A web page shared through the messaging app.
struct WebPageMessage {
    std::string url;
    std::string title;
    std::string description;  // empty: none set
    std::string thumbnail;    // the thumbnail image's file bytes (may be empty)
};

struct SendMessageRequest {
    bool textOnly = false;
    WebPageMessage message;
    int scene = 0;
};

class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    // A request from the messaging app.
    virtual void onReq() = 0;
    virtual void onResp(const MessagingResponse& response) = 0;
};

class MessagingService {
public:
    virtual ~MessagingService() = default;
    virtual void registerApp(const std::string& appId) = 0;
    // Requests and responses of the messaging app go to the delegate (null
    // removes it).
    virtual void setDelegate(MessagingDelegate* delegate) = 0;
    // Whether the messaging app is installed.
    virtual bool isAppInstalled() = 0;
    // Sends the request; the result comes later to the delegate's onResp.
    virtual void sendRequest(const SendMessageRequest& request) = 0;
};

// ---- the installed services ----------------------------------------------
//
// Installed by the program entry before the launch (main thread); the caller
// keeps ownership and uninstalls (null) before destroying one.

void setGamePlatformService(GamePlatformService* service);
GamePlatformService* gamePlatformService();
void setSpeechService(SpeechService* service);
SpeechService* speechService();
void setMessagingService(MessagingService* service);
MessagingService* messagingService();

} // namespace inf
