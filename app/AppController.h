#pragma once
// The application controller: it starts the engine application and the
// vendor services, forwards the application's life-cycle events and turns
// the messaging service's share results into script callbacks. Main thread.

#include "app/CommandLine.h"
#include "client/platform/FakePlatformServices.h"
#include "client/platform/PlatformServices.h"

#include <string>

class AppDelegate;

namespace kite {
class EGLView;
}

// The text of a share result code: 0 "成功", -1 "失败", -2 "取消", -3 "发送失败",
// -4 "拒绝", -5 "不支持", any other "失败".
std::string share_result_text(int code);

class AppController : public inf::MessagingDelegate {
public:
    // The registration ids come from the services' settings; the view's
    // mode, size and scale from the command line.
    AppController(AppDelegate& app, const inf::FakeServiceSettings& settings, const inf::ClientOptions& options);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Makes the view (headless or a window, the frame size in pixels at the
    // content scale) and gives it to the director, runs the engine
    // application (the launch handler, then the frame driver is linked when
    // it succeeds), then initialises the speech service (usage
    // collector: debug off, uncaught exceptions captured, the speech id,
    // automatic location on; utility "appid=<id>"), the game-platform service
    // (the bridge observes it, then it is initialised with its id) and the
    // messaging service (registered with its id), whether or not the launch
    // succeeded. This controller is the messaging service's delegate from the
    // start, so that a share made by the entry script gets its result. True when the launch
    // handler succeeded. False when no view could be made (logged; nothing
    // is launched then).
    bool didFinishLaunching();

    // The platform view, once made.
    kite::EGLView* view() const { return view_; }

    // Life-cycle events: background and foreground go to the engine application.
    void didEnterBackground();
    void willEnterForeground();

    // A request from the messaging app: logs "请求".
    void onReq() override;
    // A send-message response posts the job "task_callback" with (code, text);
    // every response logs "回调".
    void onResp(const inf::MessagingResponse& response) override;

private:
    AppDelegate& app_;
    inf::FakeServiceSettings settings_;
    inf::ClientOptions options_;
    kite::EGLView* view_ = nullptr;
};
