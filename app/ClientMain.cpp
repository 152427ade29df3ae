#include "app/ClientMain.h"

#include "client/DeviceInfo.h"
#include "client/NativeModules.h"
#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "client/platform/FakePlatformServices.h"
#include "kite/audio/CDSoundEngine.h"
#include "kite/audio/SimpleAudioEngine.h"
#include "kite/director/Application.h"
#include "kite/director/Console.h"
#include "kite/director/Director.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/http/HttpClient.h"
#include "kite/platform/DeviceText.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/ImageSaveQueue.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scripting/host/LuaStack.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLView.h"

#include <chrono>
#include <clocale>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <string>
#include <vector>

namespace inf {

namespace {

// --log: every entry reached standard error as it was logged.
bool g_logEchoed = false;

// Every tagged-log entry no script collected goes to standard error, as
// "[category] text", unless the echo has already written it there.
void writeTaggedLogToStderr()
{
    // The echo's open run of repeated entries ends here, with its count, and
    // so does the buffer's open fold.
    cpp_log_flush_echo();
    cpp_log_end_fold();
    std::vector<CppLogEntry> entries = cpp_log_take();
    if (!g_logEchoed) {
        cpp_log_write_unseen(entries);
    }
}

// Life-cycle requests from the signal handlers, taken by the frame loop.
volatile std::sig_atomic_t g_backgroundRequested = 0;
volatile std::sig_atomic_t g_foregroundRequested = 0;

void onBackgroundSignal(int)
{
    g_backgroundRequested = 1;
}

void onForegroundSignal(int)
{
    g_foregroundRequested = 1;
}

// SIGINT, SIGTERM or SIGHUP: the frames stop and the client ends as after its
// last frame, so the tagged log still reaches standard error. The handler is
// one-shot: a second signal (a game stuck in a script) ends the process at once.
volatile std::sig_atomic_t g_endSignal = 0;

void onEndSignal(int signal)
{
    g_endSignal = signal;
}

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void installLifeCycleSignals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onBackgroundSignal;
    sigaction(SIGUSR1, &action, nullptr);
    action.sa_handler = onForegroundSignal;
    sigaction(SIGUSR2, &action, nullptr);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    action.sa_handler = onEndSignal;
    for (int signal : kEndSignals) {
        sigaction(signal, &action, nullptr);
    }
}

void restoreEndSignals()
{
    for (int signal : kEndSignals) {
        std::signal(signal, SIG_DFL);
    }
}

// The frames: the frame driver runs until `frames` frames are drawn (-1: until
// the game ends), handing life-cycle requests (signals, the window being
// minimised or shown again) to the controller between refreshes. A script
// that ends the director (endToLua) ends the frames there: the purge it asked
// for is left to the end of the run, as after the last frame, so the view
// and the director stay until the screenshot is written. `view` is held by
// the caller across the run.
void runFrames(AppController& controller, kite::EGLView* view, long long frames)
{
    int visibility = 0;  // -1 hidden, 1 shown again, 0 nothing new
    if (view != nullptr) {
        view->setVisibilityListener([&visibility](bool visible) { visibility = visible ? 1 : -1; });
    }
    kite::KTDirectorCaller::runLoop([&] {
        cpp_log_tick();
        if (g_backgroundRequested != 0 || visibility < 0) {
            g_backgroundRequested = 0;
            visibility = 0;
            controller.didEnterBackground();
        }
        if (g_foregroundRequested != 0 || visibility > 0) {
            g_foregroundRequested = 0;
            visibility = 0;
            controller.willEnterForeground();
        }
        if (g_endSignal != 0 || (view != nullptr && view->isCloseRequested())) {
            return true;
        }
        kite::Director* director = kite::Director::peekInstance();
        return director == nullptr || director->isPurgeRequested() ||
               (frames >= 0 && director->getTotalFrames() >= frames);
    });
    if (view != nullptr) {
        view->setVisibilityListener(nullptr);
    }
}

// Ends the director: its purge ends the view and the frame driver.
void endDirector()
{
    if (kite::Director* director = kite::Director::peekInstance()) {
        director->endToLua();
        director->mainLoop();
    }
}

// ---- the work a run said yes to, done however the run ends ------------------

// How long the saves still being written may hold a run a signal ended; what
// is not written by then is dropped whole.
constexpr std::chrono::milliseconds kSavesAfterSignal{1000};

// Waits until every render texture save answered true is written. A signal
// (now or while waiting) cuts the wait short: the saves get kSavesAfterSignal
// more, and those not written by then are dropped, none left half-written.
void waitForSaves()
{
    using Clock = std::chrono::steady_clock;
    kite::ImageSaveQueue& saves = kite::ImageSaveQueue::instance();
    Clock::time_point cutAt = Clock::time_point::max();
    for (;;) {
        if (g_endSignal != 0 && cutAt == Clock::time_point::max()) {
            cutAt = Clock::now() + kSavesAfterSignal;
        }
        if (saves.waitUntilWritten(std::min(cutAt, Clock::now() + std::chrono::milliseconds(20)))) {
            return;
        }
        if (Clock::now() >= cutAt) {
            saves.cut();
            return;
        }
    }
}

// The --screenshot (none when `path` is empty) of the last frame drawn
// through `view`; false, said on stderr, when it cannot be written.
bool writeScreenshot(kite::EGLView* view, const std::string& path)
{
    if (path.empty() || (view != nullptr && view->saveLastFrameToPNG(path))) {
        return true;
    }
    std::fprintf(stderr, "kite-client: cannot write the last frame to %s\n", path.c_str());
    return false;
}

// A run ended by system.exit inside a script call: the screenshot of the last
// drawn frame, read through the director's view (none when a script has ended
// it), then the commands this frame has queued so far are drawn, so that the
// saves among them read their pixels, and the saves are written. 1 when the
// screenshot cannot be written.
int finishRunAtExit(const ClientOptions& options)
{
    kite::Director* director = kite::Director::peekInstance();
    kite::GLView* glView = director != nullptr ? director->getOpenGLView() : nullptr;
    kite::EGLView* view = glView != nullptr ? glView->getEGLView() : nullptr;
    const int status = writeScreenshot(view, options.screenshot) ? 0 : 1;
    kite::Renderer* renderer = director != nullptr ? director->getRenderer() : nullptr;
    if (renderer != nullptr && !renderer->isRendering()) {
        renderer->render();
    }
    waitForSaves();
    return status;
}

} // namespace

int client_main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts: no sound device gives one line, not the
    // sound libraries' own messages.
    KiteAudio::CDSoundEngine::quietDeviceProbe();

    ClientOptions options;
    std::string text;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (parse_command_line(args, options, text)) {
    case CommandLineResult::RUN:
        break;
    case CommandLineResult::HELP:
    case CommandLineResult::VERSION:
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    case CommandLineResult::ERROR:
        std::fprintf(stderr, "kite-client: %s (kite-client --help lists the options)\n", text.c_str());
        return 2;
    }
    // A --writable that passed the check but cannot be made or used after all
    // is a bad value too: the run never goes on without its directory.
    if (!options.writable.empty() && !make_writable_directory(options.writable, text)) {
        std::fprintf(stderr, "kite-client: %s (kite-client --help lists the options)\n", text.c_str());
        return 2;
    }

    // The fonts load on a helper thread while the display and the script host
    // start; the first text waits for them.
    kite::devicetext::FontPreload fonts;

    g_logEchoed = options.log;
    cpp_log_set_echo(options.log);
    // print to standard error, and a line for each binding call no form takes.
    kite::setScriptDiagnostics(options.log);
    // Frames back to back on a clock that moves by the animation interval.
    kite::KTDirectorCaller::setFixedStep(options.fixedStep);

    kite::FileUtilsLinux::registerFactory();
    kite::FileUtilsLinux::setBundleRoot(options.bundle);
    kite::FileUtilsLinux::setWritableDirectory(options.writable);
    // Which directory the game writes to, and which is searched first.
    kite::log("writable directory: %s", kite::FileUtils::getInstance()->getWritablePath().c_str());
    // The device facts' screen bounds, in points.
    Info::setScreenBounds(options.frameWidth / options.scale, options.frameHeight / options.scale);

    FakeServiceSettings settings;
    load_service_settings(kite::FileUtilsLinux::getBundleRoot() + kServiceSettingsFile, settings);
    FakeGamePlatform platform(settings);
    FakeSpeechService speech(settings);
    FakeMessagingService messaging(settings);
    setGamePlatformService(&platform);
    setSpeechService(&speech);
    setMessagingService(&messaging);

    // system.exit ends the process from inside a script call: the run's work
    // is finished (as when the frames end) and every thread of the client is
    // stopped and joined first.
    system_set_exit_hook([&platform, &speech, &fonts, &options] {
        const int status = finishRunAtExit(options);
        if (kite::Director* director = kite::Director::peekInstance()) {
            if (kite::Console* console = director->getConsole()) {
                console->stop();
            }
            if (kite::TextureCache* textures = director->getTextureCache()) {
                textures->waitForQuit();
            }
            director->endToLua();
        }
        Info::shareInfo()->stopListening();
        platform.stop();
        speech.stop();
        kite::network::HttpClient::destroyInstance();
        KiteAudio::SimpleAudioEngine::destroyInstance();
        fonts.wait();
        writeTaggedLogToStderr();
        return status;
    });

    g_endSignal = 0;
    installLifeCycleSignals();

    int status = 0;
    {
        AppDelegate app;
        AppController controller(app, settings, options);
        if (!controller.didFinishLaunching()) {
            writeTaggedLogToStderr();
            status = 1;
        } else {
            // Held until the run ends: a script may end the GL view, which
            // lets go of the platform view, while the frames still read it.
            kite::EGLView* view = controller.view();
            if (view != nullptr) {
                view->retain();
            }
            // A window's frame is gone once presented: keep a copy for the screenshot.
            if (options.window && !options.screenshot.empty() && view != nullptr) {
                view->setKeepLastFrame(true);
            }
            runFrames(controller, view, options.frames);
            if (!writeScreenshot(view, options.screenshot)) {
                status = 1;
            }
            endDirector();
            if (view != nullptr) {
                view->release();
            }
        }
        endDirector();
        platform.stop();
        speech.stop();
    }

    system_set_exit_hook(nullptr);
    // The saves the last frames read are written before the run ends.
    waitForSaves();
    setGamePlatformService(nullptr);
    setSpeechService(nullptr);
    setMessagingService(nullptr);
    // What was logged up to the end and never collected.
    writeTaggedLogToStderr();
    cpp_log_set_echo(false);
    kite::setScriptDiagnostics(false);
    kite::KTDirectorCaller::setFixedStep(false);
    restoreEndSignals();
    if (g_endSignal != 0) {
        // Ended by a signal: the shell's status for it.
        status = 128 + g_endSignal;
    }
    return status;
}

} // namespace inf
