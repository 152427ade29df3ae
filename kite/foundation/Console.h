#pragma once
// The debug console: a line-oriented TCP command console (telnet will do) for
// inspecting and steering the running game. One thread of its own owns the
// listening socket and every client socket; commands that read or change
// engine state run on the main thread through the console's host.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kite {

// What the console's commands reach in the engine. The director provides the
// real one; tests provide their own. performOnMainThread may be called from
// any thread; every other operation is called on the main thread only, from a
// function handed to performOnMainThread.
class ConsoleHost {
public:
    virtual ~ConsoleHost();

    // Runs the function on the main thread at the next frame, in call order.
    virtual void performOnMainThread(std::function<void()> function) = 0;

    // The director.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stopAnimation() = 0;
    virtual void startAnimation() = 0;
    virtual void endFromScript() = 0;
    virtual void setDisplayStats(bool on) = 0;
    virtual bool isDisplayStats() = 0;
    // 0 two-dimensional, 1 three-dimensional, 2 custom.
    virtual void setProjection(int projection) = 0;
    virtual int getProjection() = 0;

    // The window figures of the "resolution" report.
    struct WindowInfo {
        float winWidth = 0, winHeight = 0;        // director, points
        float pixelWidth = 0, pixelHeight = 0;    // director, pixels
        float designWidth = 0, designHeight = 0;  // GL view's design resolution
        int resolutionPolicy = 0;
        float visibleX = 0, visibleY = 0, visibleWidth = 0, visibleHeight = 0;
    };
    virtual WindowInfo getWindowInfo() = 0;
    virtual void setDesignResolutionSize(float width, float height, int resolutionPolicy) = 0;

    // The running scene's tree, depth first: (depth, node description) with
    // the scene itself at depth 0. Empty without a running scene.
    virtual std::vector<std::pair<int, std::string>> describeSceneGraph() = 0;

    // The texture cache.
    virtual void removeAllTextures() = 0;
    virtual std::string getCachedTextureInfo() = 0;

    // The GL view's touch entry points, one touch each, in view coordinates.
    virtual void touchBegan(intptr_t id, float x, float y) = 0;
    virtual void touchMoved(intptr_t id, float x, float y) = 0;
    virtual void touchEnded(intptr_t id, float x, float y) = 0;
};

struct ConsoleOutbox;

class Console {
public:
    // Clients are known by a number given once per connection and never
    // reused, so a reply built late never reaches a later connection.
    using ClientId = uint64_t;

    struct Command {
        std::string name;
        std::string help;
        // Runs on the console thread with the client and the argument text.
        std::function<void(ClientId client, const std::string& args)> callback;
    };

    // The address listenOnTCP binds unless setListenAddress widens it.
    static constexpr const char* kDefaultListenAddress = "127.0.0.1";

    Console();
    virtual ~Console();

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The host is not owned and must outlive the console (or be reset to
    // null first). Without one, commands that need the engine do nothing.
    void setHost(ConsoleHost* host);

    // The numeric IPv4 address listenOnTCP binds ("0.0.0.0" or "" for every
    // interface). Takes effect at the next listenOnTCP.
    void setListenAddress(const std::string& address);

    // Listens on the port (0: one the system picks) and starts the console
    // thread; false when already started or nothing could be bound.
    bool listenOnTCP(int port);
    // Serves an already listening socket, which the console then owns.
    bool listenOnFileDescriptor(int fd);
    // Ends the console thread, closing every client and the listening socket.
    void stop();

    bool isRunning() const { return _running.load(); }
    // The local port of the listening socket; 0 while not listening.
    int listeningPort() const { return _listenPort.load(); }
    // The clients connected at the moment (for diagnostics and tests).
    size_t clientCount() const { return _clientCount.load(); }

    // Adds the command or replaces the one of the same name.
    void addCommand(const Command& command);

    // Queues the function for the main thread through the host; false when
    // there is no host. Any thread.
    bool onMainThread(std::function<void(ConsoleHost&)> function);

    // Sends the bytes to the client if it is still connected; any thread.
    void send(ClientId client, const std::string& bytes);
    // The prompt "> " with its terminating zero byte.
    void sendPrompt(ClientId client);

    // Keeps a copy of an engine-log line for the clients while debug messages
    // are switched on; any thread.
    void log(const char* text);

    bool isSendingDebugStrings() const { return _sendDebugStrings.load(); }

    // The writable directory uploads go to (taken at construction).
    const std::string& getWritablePath() const { return _writablePath; }

private:
    struct Client;

    void createCommandTable();
    void loop();
    // False when accepting failed for want of resources.
    bool acceptClients();
    bool readClient(Client& client);
    bool processInput(Client& client);
    void runLine(Client& client, const std::string& line);
    bool uploadStep(Client& client);
    void drainOutbox();
    bool flushClient(Client& client);
    void closeAll();

    void sendf(ClientId client, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void sendWithZero(ClientId client, const char* text);

    // Built-in commands.
    void commandConfig(ClientId client, const std::string& args);
    void commandDebugMsg(ClientId client, const std::string& args);
    void commandExit(ClientId client, const std::string& args);
    void commandFileUtils(ClientId client, const std::string& args);
    void commandFps(ClientId client, const std::string& args);
    void commandHelp(ClientId client, const std::string& args);
    void commandProjection(ClientId client, const std::string& args);
    void commandResolution(ClientId client, const std::string& args);
    void commandSceneGraph(ClientId client, const std::string& args);
    void commandTexture(ClientId client, const std::string& args);
    void commandDirector(ClientId client, const std::string& args);
    void commandTouch(ClientId client, const std::string& args);

    void postQueuedWork();
    intptr_t newTouchId();

    std::atomic<int> _listenFd{-1};
    std::atomic<int> _listenPort{0};
    std::vector<Client*> _clients;  // console thread only, in order of connection
    std::atomic<size_t> _clientCount{0};
    ClientId _nextClientId = 1;
    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _endThread{false};
    std::string _writablePath;
    std::string _listenAddress = kDefaultListenAddress;

    mutable std::mutex _commandsMutex;
    std::map<std::string, Command> _commands;

    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _debugStringsMutex;
    std::vector<std::string> _debugStrings;

    std::shared_ptr<ConsoleOutbox> _outbox;

    std::mutex _hostMutex;
    ConsoleHost* _host = nullptr;

    // Set by a command run on the console thread that sends its own prompt
    // later (after an answer built on the main thread).
    bool _promptDeferred = false;
    // Main-thread work of the command being run (console thread only).
    std::vector<std::function<void(ConsoleHost&)>> _queuedWork;
    // Set by "exit" for the client being served.
    bool _closeCurrent = false;

    std::atomic<intptr_t> _touchId{0};
};

} // namespace kite
