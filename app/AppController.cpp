/*
 * Carries the start of the client, its background and foreground changes and its share results to
 * the engine application, the vendor services and the scripts. The view has to exist before the
 * engine application runs, because launch reads it from the director, and the messaging delegate
 * is set before both. Later events only pass through: life-cycle calls go on to the application,
 * share responses to a script callback. The destructor undoes the service side.
 */
#include "app/AppController.h"

#include "client/InfBridge.h"
#include "client/InfScheduler.h"
#include "app/AppDelegate.h"
#include "client/platform/LocalNotifications.h"
#include "kite/director/Application.h"
#include "kite/director/Director.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Scheduler.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLView.h"

// -1 has no case of its own and shares the default with unknown codes: -1 and 7 both give "失败".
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

namespace {

// Fires the local notifications that have come due, every frame on the main
// thread.
class NotificationTicker : public kite::Ref {
public:
    static NotificationTicker* getInstance()
    {
        // Made on the first call and held by a plain pointer, so no destructor runs for it at
        // process exit.
        static NotificationTicker* ticker = new NotificationTicker();
        return ticker;
    }
    void update(float) { inf::NotificationSchedule::getInstance()->fireDue(); }
};

} // namespace

AppController::AppController(AppDelegate& app, const inf::FakeServiceSettings& settings,
                             const inf::ClientOptions& options)
    : app_(app), settings_(settings), options_(options)
{
}

AppController::~AppController()
{
    inf::stop_game_platform();
    if (inf::MessagingService* messaging = inf::messagingService()) {
        // The service holds this object's address and outlives it in client_main, so the address
        // is taken back before it dangles.
        messaging->setDelegate(nullptr);
    }
}

bool AppController::didFinishLaunching()
{
    // The badge notifications set is cleared at every start.
    inf::NotificationSchedule::getInstance()->setBadgeNumber(0);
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
        // Returns before run(), so the scripts do not start and none of the service registrations
        // below happen.
        return false;
    }
    // Kept without a retain here; client_main takes its own for as long as the frames need the
    // view.
    view_ = view->getEGLView();
    kite::Director::getInstance()->setOpenGLView(view);

    kite::Director::getInstance()->getScheduler()->schedule(
        KT_SCHEDULE_SELECTOR(NotificationTicker::update), NotificationTicker::getInstance(), 0.0f,
        kite::kRepeatForever, 0.0f, false);

    // The launch handler, then the frame driver when it succeeds.
    app_.run();
    // The outcome is read from the flag that applicationDidFinishLaunching stores, not from run().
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
    // Cleared before the scripts hear "enterForeground", so a badge number set by their handler
    // stays.
    inf::NotificationSchedule::getInstance()->setBadgeNumber(0);
    app_.applicationWillEnterForeground();
}

void AppController::onReq()
{
    kite::writeOutput("请求\n");
}

void AppController::onResp(const inf::MessagingResponse& response)
{
    if (response.isSendMessageResponse) {
        // A cancelled share, for example, arrives as (-2, "取消"). Other kinds of response are only
        // logged.
        inf::execute_lua("task_callback", response.code, share_result_text(response.code));
    }
    kite::writeOutput("回调\n");
}
