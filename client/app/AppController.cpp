/*
 * Ties the process-wide services to the life of the application. Launching claims the messaging
 * delegate slot, builds the view, hands it to the director and runs the application; speech, the
 * game platform and the messaging registration are set up after that. Background and foreground
 * events pass straight to the application delegate, while share answers go to the script function
 * task_callback as a code with its text. Destruction stops the game platform and gives the
 * delegate slot back.
 */
#include "client/app/AppController.h"

#include "client/InfBridge.h"
#include "client/InfScheduler.h"
#include "client/app/AppDelegate.h"
#include "kite/foundation/Director.h"
#include "kite/foundation/Log.h"
#include "kite/platform/view/Application.h"
#include "kite/platform/view/EGLView.h"
#include "kite/platform/view/GLView.h"

// A code without its own case, such as -1 or a positive one, gets the general failure text, so the
// script always receives a non-empty string.
std::string share_result_text(int code)
{
    switch (code) {
    case 0:
        return "成功";
    case -2:
        return "取消";
    case -3:
        return "发送失败";
    case -4:
        return "拒绝";
    case -5:
        return "不支持";
    default:
        return "失败";
    }
}

AppController::AppController(AppDelegate& app, const inf::FakeServiceSettings& settings,
                             const inf::ClientOptions& options)
    : app_(app), settings_(settings), options_(options)
{
}

AppController::~AppController()
{
    // The platform is stopped while this object is still whole; clearing the delegate then keeps
    // messaging from holding a dangling pointer.
    inf::stop_game_platform();
    if (inf::MessagingService* messaging = inf::messagingService()) {
        messaging->setDelegate(nullptr);
    }
}

bool AppController::didFinishLaunching()
{
    // Share results can come back as soon as the scripts run.
    if (inf::MessagingService* messaging = inf::messagingService()) {
        messaging->setDelegate(this);
    }

    kite::EGLView::Config config;
    config.mode = options_.window ? kite::EGLView::Mode::WINDOW : kite::EGLView::Mode::HEADLESS;
    config.width = options_.frameWidth;
    config.height = options_.frameHeight;
    config.contentScaleFactor = static_cast<float>(options_.scale);
    config.title = "Kite";
    kite::GLView::setScreenConfig(config);
    kite::GLView* view = kite::GLView::createWithFullScreen("Kite");
    if (view == nullptr) {
        cpp_log("error", "kite-client: the view cannot be made\n");
        return false;
    }
    view_ = view->getEGLView();
    kite::Director::getInstance()->setOpenGLView(view);

    // The launch handler, then the frame driver when it succeeds.
    app_.run();
    // Kept until the end because the services below are set up even when the launch failed; only a
    // missing view skips them.
    bool launched = app_.launched();

    if (inf::SpeechService* speech = inf::speechService()) {
        speech->configureUsageCollector(false, true, settings_.speechAppId, true);
        speech->createUtility("appid=" + settings_.speechAppId);
    }
    inf::start_game_platform(settings_.gamePlatformAppId);
    if (inf::MessagingService* messaging = inf::messagingService()) {
        messaging->registerApp(settings_.messagingAppId);
    }
    return launched;
}

void AppController::didEnterBackground()
{
    app_.applicationDidEnterBackground();
}

void AppController::willEnterForeground()
{
    app_.applicationWillEnterForeground();
}

void AppController::onReq()
{
    kite::writeOutput("请求\n");
}

void AppController::onResp(const inf::MessagingResponse& response)
{
    if (response.isSendMessageResponse) {
        inf::execute_lua("task_callback", response.code, share_result_text(response.code));
    }
    kite::writeOutput("回调\n");
}
