/*
 * Runs the client from command line to exit status: 0 for a normal end, 1 for a failed launch, 2
 * for unusable arguments. File locations and screen bounds are set first, then the settings are
 * loaded and the service objects registered, because the controller looks the services up while
 * launching. The services are locals of this function, so the global pointers and the exit hook
 * that refer to them are cleared before it returns.
 */
#include "client/app/ClientMain.h"

#include "client/DeviceInfo.h"
#include "client/NativeModules.h"
#include "client/app/AppController.h"
#include "client/app/AppDelegate.h"
#include "client/app/CommandLine.h"
#include "client/platform/FakePlatformServices.h"
#include "kite/audio/SimpleAudioEngine.h"
#include "kite/foundation/Log.h"
#include "kite/http/HttpClient.h"
#include "kite/platform/linux/FileUtilsLinux.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace inf {

namespace {

// Every pending tagged log line to standard error, as "[category] text".
void writeTaggedLogToStderr()
{
    for (const auto& [category, text] : cpp_log_take()) {
        std::string line = "[" + category + "] " + text;
        if (line.empty() || line.back() != '\n') {
            line += '\n';
        }
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stderr);
}

} // namespace

int client_main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    // A write to a closed connection then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    ClientOptions options;
    std::string error;
    // With argc 0 both iterators equal argv and the list is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!parse_command_line(args, options, error)) {
        std::fprintf(stderr, "kite-client: %s\n%s", error.c_str(), usage_text());
        return 2;
    }

    kite::FileUtilsLinux::registerFactory();
    kite::FileUtilsLinux::setBundleRoot(options.bundle);
    kite::FileUtilsLinux::setWritableDirectory(options.writable);
    // The device facts' screen bounds, in points.
    Info::setScreenBounds(options.frameWidth / options.scale, options.frameHeight / options.scale);

    FakeServiceSettings settings;
    // The result is not needed: a failed load is logged and leaves the defaults in place.
    load_service_settings(kite::FileUtilsLinux::getBundleRoot() + kServiceSettingsFile, settings);
    FakeGamePlatform platform(settings);
    FakeSpeechService speech;
    FakeMessagingService messaging;
    setGamePlatformService(&platform);
    setSpeechService(&speech);
    setMessagingService(&messaging);

    // system.exit ends the process from inside a script call: every thread of
    // the client is stopped and joined first.
    system_set_exit_hook([&platform] {
        Info::shareInfo()->stopListening();
        platform.stop();
        kite::network::HttpClient::destroyInstance();
        KiteAudio::SimpleAudioEngine::destroyInstance();
    });

    int status = 0;
    {
        AppDelegate app;
        AppController controller(app, settings);
        if (!controller.didFinishLaunching()) {
            writeTaggedLogToStderr();
            status = 1;
        }
        // Joins the delivery thread while the application and controller still exist, since the
        // block's end destroys them.
        platform.stop();
    }

    system_set_exit_hook(nullptr);
    setGamePlatformService(nullptr);
    setSpeechService(nullptr);
    setMessagingService(nullptr);
    return status;
}

} // namespace inf
