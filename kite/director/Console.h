#pragma once
// The debug console: a line-oriented TCP command console (telnet will do) for
// inspecting and steering the running game. One thread of its own owns the
// listening socket and every client socket; commands that read or change
// engine state are handed to the main thread through the scheduler the
// console was made with, and there act on the director, its GL view, its
// running scene and its texture cache.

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

class Scheduler;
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

    // The scheduler (retained) carries the commands' work to the main thread,
    // in order, at its next update; without one, commands that need the
    // engine do nothing.
    explicit Console(Scheduler* mainThread);
    virtual ~Console();

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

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

    // Queues the function for the main thread; false when the console has no
    // scheduler. Any thread.
    bool onMainThread(std::function<void()> function);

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

    Scheduler* const _mainThread;

    // Set by a command run on the console thread that sends its own prompt
    // later (after an answer built on the main thread).
    bool _promptDeferred = false;
    // Main-thread work of the command being run (console thread only).
    std::vector<std::function<void()>> _queuedWork;
    // Set by "exit" for the client being served.
    bool _closeCurrent = false;

    std::atomic<intptr_t> _touchId{0};
};

} // namespace kite
