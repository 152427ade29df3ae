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

#include <string>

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

class SpeechService {
public:
    virtual ~SpeechService() = default;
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
