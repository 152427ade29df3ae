/*
 * Builds what the scripts run on, in a fixed order: the resource root, the view and frame rate,
 * the network tick, the search paths, then the Lua engine with its native functions. The entry
 * script comes last because it may use all of these as soon as it runs. Afterwards the life-cycle
 * handlers reach the scripts through EventMgr.dispatch, and the destructor takes things down with
 * the Lua engine near the end.
 */
#include "app/AppDelegate.h"

#include "client/DeviceInfo.h"
#include "client/InfBridge.h"
#include "client/LuaCall.h"
#include "client/NativeModules.h"
#include "client/NetDispatch.h"
#include "client/Socket.h"
#include "client/Trans.h"
#include "kite/audio/SimpleAudioEngine.h"
#include "kite/director/Director.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/http/HttpClient.h"
#include "kite/view/GLView.h"
#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaStack.h"

namespace {

std::string g_resourceRoot;

// EventMgr.dispatch(name), protected; nothing when the path leads nowhere.
void dispatchEvent(const char* name)
{
    kite::LuaStack* stack = luaseq::script_stack();
    // Without a script stack the event is dropped, not kept for later.
    if (stack == nullptr) {
        return;
    }
    lua_State* L = stack->getLuaState();
    stack->callScope([L, name] {
        luaseq::TCall call(L, "EventMgr.dispatch");
        call(std::string(name));
        return 0;
    });
}

} // namespace

namespace inf {

std::string normalise_resource_root(const std::string& path)
{
    std::string root = path;
    // Backslashes go first so that doubled ones collapse below as well: "a\b//c" becomes "a/b//c",
    // then "a/b/c", and ends as "a/b/c/".
    for (char& c : root) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Each pass removes one slash and searches again from the start, so "a///b" takes two passes.
    // The string shrinks every time, which ends the loop.
    for (size_t at = root.find("//"); at != std::string::npos; at = root.find("//")) {
        root.erase(at, 1);
    }
    // An empty path would become "/", the file system's root; launch passes the writable path
    // instead when its first entry is empty.
    if (root.empty() || root.back() != '/') {
        root += '/';
    }
    return root;
}

void put_search_paths(const std::string& writable)
{
    kite::FileUtils* files = kite::FileUtils::getInstance();
    std::vector<std::string> paths = files->getSearchPaths();
    // With "/w/" as the writable path and "/w/" alone in the list, the result is "/w/res/", "/w/",
    // "/w/res/lua/kite", "lua/kite". The parts are joined without a separator, and every call
    // inserts them again, so launch calls this once.
    paths.insert(paths.begin(), writable + "res/");
    files->setSearchPaths(paths);
    files->addSearchPath(writable + "res/lua/kite");
    files->addSearchPath("lua/kite");
}

} // namespace inf

bool AppDelegate::applicationDidFinishLaunching()
{
    // Stored as well as returned, since AppController asks launched() after run().
    launched_ = launch();
    return launched_;
}

bool AppDelegate::launch()
{
    kite::FileUtils* files = kite::FileUtils::getInstance();
    const std::string writable = files->getWritablePath();

    // The resource root: the first search path, the writable path while that is empty.
    std::vector<std::string> paths = files->getSearchPaths();
    if (paths.empty()) {
        // An empty entry makes front() valid below and then counts as "no root given".
        paths.emplace_back();
    }
    std::string root = paths.front().empty() ? writable : paths.front();
    g_resourceRoot = inf::normalise_resource_root(root);
    // Only the first entry is replaced. This has to happen before put_search_paths, which reads
    // the list back and puts "res/" ahead of this root.
    paths.front() = g_resourceRoot;
    files->setSearchPaths(paths);
    kite::log("resource: %s", g_resourceRoot.c_str());

    // The view (the application controller has made one already) and its
    // design resolution, the statistics overlay and the frame rate.
    kite::Director* director = kite::Director::getInstance();
    kite::GLView* view = director->getOpenGLView();
    if (view == nullptr) {
        view = kite::GLView::createWithRect("DemoZorvan", kite::Rect(0, 0, 1136, 640), 1.0f);
        if (view != nullptr) {
            director->setOpenGLView(view);
        }
    }
    // When no view can be made the launch still goes on, only without a design resolution.
    if (view != nullptr) {
        view->setDesignResolutionSize(1136, 640, kite::ResolutionPolicy::SHOW_ALL);
    }
    director->setDisplayStats(true);
    // 30 frames a second, about 33.3 ms each.
    director->setAnimationInterval(1.0 / 30);
    director->getScheduler()->schedule(KT_SCHEDULE_SELECTOR(NetScheduler::update), NetScheduler::getInstance(), 0.0f,
                                       kite::kRepeatForever, 0.0f, false);

    inf::put_search_paths(writable);

    // The Lua engine, with every script module registered, as the engine's script engine.
    kite::LuaStack::setModuleRegistrations(kite::luaModuleRegistrations());
    kite::LuaEngine* engine = kite::LuaEngine::getInstance();
    kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getLuaStack()->getLuaState();

    // Everything from here to the script call must be in place before "lua/main.lua" runs, as the
    // script can call these functions from its first line.
    net::install_connection_functions();
    trans_base_register(L);
    register_lua_cjson_preload(L);
    register_lua_api(L);
    inf::construct_with_cpp(director->getScheduler());
    inf::Info::shareInfo()->listenConnectEvent();

    // Zero is the engine's success value; any other result makes the launch fail.
    return engine->executeScriptFile("lua/main.lua") == 0;
}

void AppDelegate::applicationDidEnterBackground()
{
    kite::Director::getInstance()->stopAnimation();
    // A direct call into Lua that does not wait for a frame, so it arrives although the animation
    // has just stopped.
    dispatchEvent("enterBackground");
}

void AppDelegate::applicationWillEnterForeground()
{
    kite::Director::getInstance()->startAnimation();
    dispatchEvent("enterForeground");
}

AppDelegate::~AppDelegate()
{
    cpp_log("inf", "inf::destory_with_cpp\n");
    inf::Info::shareInfo()->stopListening();
    net::shutdown();
    kite::network::HttpClient::destroyInstance();
    KiteAudio::SimpleAudioEngine::destroyInstance();
    // Last, with every thread that could post work to the scripts joined:
    // the Lua engine, and with it the Lua state.
    kite::ScriptEngineManager::getInstance()->removeScriptEngine();
    // Cleared after the engine's removal, so that anything the removal leaves in the pool is let
    // go too.
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
}
