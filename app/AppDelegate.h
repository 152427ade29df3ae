#pragma once
// The client's engine application: its launch operation puts the engine and
// the scripts together and runs "lua/main.lua"; its background and foreground
// operations tell the scripts. One instance, owned by the program entry for
// the life of the process (so that nothing of it runs during static
// destruction). Main thread only.

#include "kite/director/Application.h"

#include <string>
#include <vector>

class AppDelegate : public kite::Application {
public:
    AppDelegate() = default;
    // Logs "inf::destory_with_cpp" (category "inf"), stops and joins the
    // reachability listener and the socket threads, and destroys the HTTP
    // client and the simple audio engine, then removes the Lua engine.
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch handler; true when "lua/main.lua" ran without error.
    bool applicationDidFinishLaunching() override;
    // Stops the animation and calls EventMgr.dispatch("enterBackground").
    void applicationDidEnterBackground() override;
    // Starts the animation and calls EventMgr.dispatch("enterForeground").
    void applicationWillEnterForeground() override;

    // Whether the launch handler ran and succeeded.
    bool launched() const { return launched_; }

private:
    bool launch();

    bool launched_ = false;
};

namespace inf {

// The resource root made from a first search path: every "\" becomes "/",
// runs of "/" collapse to one, and a "/" ends it.
std::string normalise_resource_root(const std::string& path);

// The launch's search paths, in order, for the writable path W (ending in
// "/") and the list the file utilities hold before (normally the empty
// default root alone): W + "res/" in front, then the list, then
// W + "res/lua/kite" and "lua/kite".
void put_search_paths(const std::string& writable);

} // namespace inf
