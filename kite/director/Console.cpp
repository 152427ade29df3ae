/*
 * Serves a text console over TCP: a background thread polls the sockets, cuts the received bytes
 * into command lines or Base64 uploads and runs the matching command. Commands that touch the
 * engine queue functions for the scheduler given to the constructor, to run on the main thread.
 * Answers from either thread meet in a shared outbox, which the console thread empties into each
 * client's buffer and sends without blocking. Engine log lines reach the clients through a second
 * locked queue. A listen call starts the thread; stop() or destruction ends it, and the thread
 * closes its own sockets on the way out.
 */
#include "kite/director/Console.h"

#include "kite/director/Director.h"
#include "kite/foundation/Base64.h"
#include "kite/foundation/Configuration.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RegularFile.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Scene.h"
#include "kite/view/GLView.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace kite {

namespace {

// Also bounds how long a forwarded log line waits, because log() queues its text without waking
// the poll.
constexpr int kPollTimeoutMs = 16;
// Formatted replies are cut to what a buffer of this size holds.
constexpr size_t kReplyBufferSize = 16386;
// A command line is at most this long; the rest is read as the next line.
constexpr size_t kMaxLineLength = 511;
// A name that reaches this length ends there even without a space, and the bytes after it are
// taken as upload data.
constexpr size_t kMaxUploadNameLength = 511;
// One pass reads at most this much from a client, so a client that sends a lot cannot keep the
// others from their turn.
constexpr size_t kReadChunk = 4096;
// A client that lets this much output pile up is not reading: it is dropped.
constexpr size_t kMaxPendingOutput = 4u << 20;
// A simulated swipe queues at most this many moves.
constexpr double kMaxSwipeMoves = 100000;

const char kUnknownCommand[] = "Unknown command. Type 'help' for options\n";
const char kUploadInvalidArgs[] = "upload: invalid args! Type 'help' for options\n";
const char kUploadInvalidName[] = "upload: invalid file name!\n";
const char kUploadCantCreate[] = "can't create file!\n";
const char kUploadWriteError[] = "upload: write error!\n";
const char kDirectorHelp[] =
    "available director directives:\n"
    "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
    "\tend, exit this app.\n"
    "\tresume, resume all scheduled timers\n"
    "\tstop, Stops the animation. Nothing will be drawn.\n"
    "\tstart, Restart the animation again, Call this function only if [director stop] was called earlier\n";
const char kTouchHelp[] =
    "available touch directives:\n"
    "\ttap x y: simulate touch tap at (x,y)\n"
    "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n";
const char kTouchInvalid[] = "touch: invalid arguments.\n";

// The terminating zero goes over the wire as part of the reply: "ok\n" is sent as four bytes.
std::string withZero(const char* text)
{
    return std::string(text, std::strlen(text) + 1);
}

// The length of 3 counts the zero after the two visible characters, so a prompt ends with a zero
// byte like the withZero replies. The string is allocated once and not destroyed, so threads still
// running while the process exits can use it.
const std::string& prompt()
{
    static const std::string* text = new std::string("> ", 3);
    return *text;
}

// Keeps at most 16385 bytes, one less than the buffer size, which leaves the place a terminating
// zero would take. Longer text is cut without any mark in the reply.
std::string formatReply(const char* format, va_list args)
{
    std::string text = StringUtils::vformat(format, args);
    if (text.size() > kReplyBufferSize - 1) {
        text.resize(kReplyBufferSize - 1);
    }
    return text;
}

std::string formatReply(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatReply(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatReply(format, args);
    va_end(args);
    return text;
}

bool isTrimSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Besides spaces this removes the carriage return that clients ending their lines with "\r\n"
// leave on the last token: "help\r" becomes "help". Text of nothing but white space gives an empty
// string.
std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isTrimSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Splits at every single space: consecutive spaces give empty tokens, a
// trailing space gives none, an empty text no token at all.
std::vector<std::string> splitAtSpaces(const std::string& text)
{
    std::vector<std::string> tokens;
    std::istringstream in(text);
    std::string token;
    while (std::getline(in, token, ' ')) {
        tokens.push_back(token);
    }
    return tokens;
}

// The whole token reads as a finite number, without leading white space.
bool parseCoordinate(const std::string& token, float& value)
{
    // strtod skips leading white space by itself, so it has to be refused here before the
    // conversion.
    if (token.empty() || std::isspace(static_cast<unsigned char>(token[0]))) {
        return false;
    }
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    // The end must be the token's real end, which refuses "12abc" and also a token with a zero
    // byte inside, where strtod stops early. "nan" and "inf" do parse, and the finite check turns
    // them away so that they reach neither the swipe arithmetic nor the view.
    if (end != token.c_str() + token.size() || !std::isfinite(v)) {
        return false;
    }
    value = static_cast<float>(v);
    return true;
}

// Separators, wildcards and control characters that could turn a name into a path or end it early.
// The newline is in the list because it also ends the upload's line; uploadStep looks at which
// byte stopped the name.
bool isForbiddenNameByte(char c)
{
    switch (c) {
    case ':': case '/': case '\\': case '?': case '%': case '*': case '<': case '>':
    case '"': case '|': case '\r': case '\n': case '\t': case '\0':
        return true;
    default:
        return false;
    }
}

// The name stays a plain file name inside the writable directory.
bool isAcceptableUploadName(const std::string& name)
{
    // Refuses ".." anywhere, so "a..b" is turned down as well. An empty name comes from two spaces
    // after "upload".
    return !name.empty() && name != "." && name.find("..") == std::string::npos;
}

// acceptClients calls accept4 until nothing is waiting, which needs a listening socket that
// answers EAGAIN; on a blocking one the last call would hang the console thread. The close-on-exec
// flag keeps the socket out of programs the process starts.
void setNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Asks the socket itself, so a console opened on port 0 learns the port the system picked. Ports
// are stored in network byte order, hence ntohs. A failed query or another address family gives 0.
int localPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    return 0;
}

// Every live console, for the engine log's sink.
std::mutex& consolesMutex()
{
    // Allocated and not destroyed, as is the list below, so a log line written during static
    // destruction still finds both.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::vector<Console*>& consoles()
{
    static auto* list = new std::vector<Console*>();
    return *list;
}

// The lock is held across the calls, so a console cannot finish leaving the list in its destructor
// while its log() runs. log() takes the console's own _debugStringsMutex inside this lock; code
// holding that mutex must not take this one.
void engineLogToConsoles(const std::string& text)
{
    std::lock_guard<std::mutex> lock(consolesMutex());
    for (Console* console : consoles()) {
        console->log(text.c_str());
    }
}

// ---- what the commands do on the main thread ----------------------------------

template <class F>
void withDirector(F f)
{
    // Looks the director up when the queued function runs, not when the command was typed, since
    // the director may have gone in between. Without one the command does nothing.
    if (Director* director = Director::peekInstance()) {
        f(director);
    }
}

GLView* directorView()
{
    Director* director = Director::peekInstance();
    return director != nullptr ? director->getOpenGLView() : nullptr;
}

TextureCache* directorTextureCache()
{
    Director* director = Director::peekInstance();
    return director != nullptr ? director->getTextureCache() : nullptr;
}

// The figures of the "resolution" report.
struct WindowInfo {
    // Zeros stand for what is not there: all figures without a director, and the design and
    // visible ones without a GL view.
    float winWidth = 0, winHeight = 0;        // director, points
    float pixelWidth = 0, pixelHeight = 0;    // director, pixels
    float designWidth = 0, designHeight = 0;  // GL view's design resolution
    int resolutionPolicy = 0;
    float visibleX = 0, visibleY = 0, visibleWidth = 0, visibleHeight = 0;
};

WindowInfo windowInfo()
{
    WindowInfo info;
    Director* director = Director::peekInstance();
    if (director == nullptr) {
        return info;
    }
    info.winWidth = director->getWinSize().width;
    info.winHeight = director->getWinSize().height;
    const Size pixels = director->getWinSizeInPixels();
    info.pixelWidth = pixels.width;
    info.pixelHeight = pixels.height;
    if (GLView* view = director->getOpenGLView()) {
        info.designWidth = view->getDesignResolutionSize().width;
        info.designHeight = view->getDesignResolutionSize().height;
        info.resolutionPolicy = static_cast<int>(view->getResolutionPolicy());
        const Rect visible = view->getVisibleRect();
        info.visibleX = visible.origin.x;
        info.visibleY = visible.origin.y;
        info.visibleWidth = visible.size.width;
        info.visibleHeight = visible.size.height;
    }
    return info;
}

void setDesignResolutionSize(float width, float height, int resolutionPolicy)
{
    // The policy number comes from a console client: only the view's own
    // policies are passed on.
    if (resolutionPolicy < static_cast<int>(ResolutionPolicy::EXACT_FIT) ||
        resolutionPolicy > static_cast<int>(ResolutionPolicy::UNKNOWN)) {
        cpp_log("error", "console: resolution policy %d refused\n", resolutionPolicy);
        return;
    }
    if (GLView* view = directorView()) {
        view->setDesignResolutionSize(width, height, static_cast<ResolutionPolicy>(resolutionPolicy));
    }
}

// Depth first; a depth limit keeps a degenerate tree from exhausting the stack.
void describe(Node* node, int depth, std::vector<std::pair<int, std::string>>& lines)
{
    // A node at depth 256 still gets its line but its children do not, so the recursion is at most
    // 257 calls deep.
    constexpr int kMaxDepth = 256;
    lines.emplace_back(depth, node->getDescription());
    if (depth >= kMaxDepth) {
        return;
    }
    for (Node* child : node->getChildren()) {
        describe(child, depth + 1, lines);
    }
}

// The running scene's tree, depth first: (depth, node description) with the
// scene itself at depth 0. Empty without a running scene.
std::vector<std::pair<int, std::string>> describeSceneGraph()
{
    std::vector<std::pair<int, std::string>> lines;
    Director* director = Director::peekInstance();
    Scene* scene = director != nullptr ? director->getRunningScene() : nullptr;
    if (scene != nullptr) {
        describe(scene, 0, lines);
    }
    return lines;
}

// One touch into the GL view's touch entry point, in view coordinates.
void touch(void (GLViewProtocol::*handler)(int, intptr_t[], float[], float[]), intptr_t id, float x, float y)
{
    // The handlers take parallel arrays, so a single touch is passed as a count of 1 with the
    // addresses of the parameters. Those addresses are good only until the handler returns.
    if (GLView* view = directorView()) {
        (view->*handler)(1, &id, &x, &y);
    }
}

} // namespace

// Replies waiting for the console thread. Shared with the functions queued
// for the main thread, so that a reply built after the console went away
// goes nowhere instead of into freed memory.
struct ConsoleOutbox {
    std::mutex mutex;
    std::vector<std::pair<Console::ClientId, std::string>> items;
    // An eventfd that sits in the poll set, so that a reply pushed from another thread ends the
    // wait at once. If it could not be made it stays negative, poll skips it, and the poll timeout
    // alone paces the thread.
    int wakeFd = -1;

    ConsoleOutbox() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ConsoleOutbox()
    {
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }

    // May be called from any thread. The lock is released before the wake, so the console thread
    // does not wake only to wait for the mutex. Pushes append, which keeps the replies to one
    // client in order.
    void push(Console::ClientId client, std::string bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.emplace_back(client, std::move(bytes));
        }
        wake();
    }

    void wake() const
    {
        if (wakeFd >= 0) {
            // The write adds to the eventfd's counter and one read clears it, so several pushes
            // may share a single wake. That loses nothing, because drainOutbox takes everything
            // queued.
            uint64_t one = 1;
            ssize_t ignored = write(wakeFd, &one, sizeof one);
            (void)ignored;
        }
    }
};

// One connection and its parsing state, used by the console thread alone. Line collects commands,
// UploadName and UploadData follow an "upload " prefix, and Discard swallows the rest of a line
// that was refused.
struct Console::Client {
    enum class Mode { Line, UploadName, UploadData, Discard };

    ClientId id = 0;
    int fd = -1;
    std::string in;   // received and not yet used
    std::string out;  // waiting to be sent
    Mode mode = Mode::Line;
    // Kept here because a name can arrive spread over several reads.
    std::string uploadName;
    std::unique_ptr<FileReplacement> upload;  // the file being uploaded, replaced when complete
    // Marks the client for the end of the pass. Deleting it at once would shift _clients under the
    // poll results, which are matched to it by index.
    bool remove = false;

    ~Client()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The scheduler is retained, since queued work is handed to it for as long as the console lives;
// it may be null, and then the commands that need the main thread do nothing. The log sink is the
// same function for each console and finds them through the shared list.
Console::Console(Scheduler* mainThread) : _outbox(std::make_shared<ConsoleOutbox>()), _mainThread(mainThread)
{
    KT_SAFE_RETAIN(_mainThread);
    _writablePath = FileUtils::getInstance()->getWritablePath();
    if (!_writablePath.empty() && _writablePath.back() != '/') {
        _writablePath += '/';
    }
    createCommandTable();
    {
        std::lock_guard<std::mutex> lock(consolesMutex());
        consoles().push_back(this);
    }
    setEngineLogSink(&engineLogToConsoles);
}

// The console leaves the log list first, so that after that block no engine log call can reach it
// while its members go. The scheduler is released after the thread has been joined, because the
// thread still uses it in postQueuedWork.
Console::~Console()
{
    {
        std::lock_guard<std::mutex> lock(consolesMutex());
        auto& list = consoles();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    stop();
    if (_thread.joinable()) {
        _thread.join();
    }
    KT_SAFE_RELEASE(_mainThread);
}

// Takes effect at the next listenOnTCP. The text must be a numeric IPv4 address, since the lookup
// there is told not to resolve host names.
void Console::setListenAddress(const std::string& address)
{
    _listenAddress = address;
}

// Binds the first address that works and hands the socket over to listenOnFileDescriptor. Port 0
// lets the system choose. Returns false when a console thread is already running, the address
// cannot be read or no address can be bound.
bool Console::listenOnTCP(int port)
{
    if (_running.load()) {
        kite::log("Console already started. 'stop' it before calling 'listen' again");
        return false;
    }
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);

    addrinfo hints{};
    // IPv4 only, which is what makes the later cast to sockaddr_in and the INET_ADDRSTRLEN buffer
    // fit.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    // A null host together with AI_PASSIVE gives the wildcard address, so with no address set the
    // console listens on every interface.
    bool anyAddress = _listenAddress.empty() || _listenAddress == "0.0.0.0";
    addrinfo* found = nullptr;
    int rc = getaddrinfo(anyAddress ? nullptr : _listenAddress.c_str(), portText, &hints, &found);
    if (rc != 0) {
        std::fprintf(stderr, "net_listen error for %s: %s", portText, gai_strerror(rc));
        return false;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int on = 1;
        // Lets a restarted console bind its port again while connections of the previous run are
        // still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            continue;
        }
        if (listen(fd, 50) != 0) {
            close(fd);
            continue;
        }
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
            kite::log("Console: listening on  %s : %d", text, port);
        } else {
            std::perror("inet_ntop");
        }
        freeaddrinfo(found);
        return listenOnFileDescriptor(fd);
    }
    std::perror("net_listen:");
    freeaddrinfo(found);
    return false;
}

// The descriptor must already be a listening socket. On success the console owns it and closes it
// in closeAll; on a refusal it stays open and with the caller.
bool Console::listenOnFileDescriptor(int fd)
{
    if (_running.load()) {
        kite::log("Console already started. 'stop' it before calling 'listen' again");
        return false;
    }
    if (_thread.joinable()) {
        // Assigning to a std::thread that is still joinable terminates the process, so a finished
        // thread has to be joined before a new one takes its place.
        _thread.join();  // a thread that ended on its own request
    }
    setNonBlocking(fd);
    _listenFd.store(fd);
    _listenPort.store(localPort(fd));
    // Both flags are set before the thread exists. A leftover _endThread would make the loop end
    // at once, and setting _running afterwards could overwrite the false that closeAll stores when
    // the thread finishes quickly.
    _endThread.store(false);
    _running.store(true);
    _thread = std::thread([this] { loop(); });
    return true;
}

// From another thread this returns once the console thread has closed everything. Called by a
// command on the console thread it only asks for the end, as a thread cannot join itself; the loop
// finishes its pass, and the next listen or the destructor does the join.
void Console::stop()
{
    if (!_running.load() && !_thread.joinable()) {
        return;
    }
    _endThread.store(true);
    // Without this the thread would notice the request only when its poll times out.
    _outbox->wake();
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
        _thread.join();
    }
}

// A command of the same name is replaced. The lock allows adding while the console runs; the
// callback itself is called on the console thread.
void Console::addCommand(const Command& command)
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    _commands[command.name] = command;
}

// Sends the bytes as they are, without a terminating zero. Like the other send functions it only
// queues them, so a command on any thread can use it, and a client that has left meanwhile is
// simply not found.
void Console::send(ClientId client, const std::string& bytes)
{
    _outbox->push(client, bytes);
}

void Console::sendPrompt(ClientId client)
{
    _outbox->push(client, prompt());
}

void Console::sendWithZero(ClientId client, const char* text)
{
    _outbox->push(client, withZero(text));
}

void Console::sendf(ClientId client, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatReply(format, args);
    va_end(args);
    _outbox->push(client, std::move(text));
}

void Console::log(const char* text)
{
    // The flags are read before the lock so that logging costs little while forwarding is off or
    // the console is not running. Lines logged then are dropped, not kept for later.
    if (text == nullptr || !_sendDebugStrings.load() || !_running.load()) {
        return;
    }
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    _debugStrings.emplace_back(text);
}

// Queues a function for the main thread. False means there is no scheduler and the function is
// discarded; commands that leave the prompt to their answer use this result to decide who sends
// it. _queuedWork has no lock, so this belongs on the console thread, inside a command.
bool Console::onMainThread(std::function<void()> function)
{
    if (_mainThread == nullptr) {
        return false;
    }
    // Handed over once the command's own prompt is queued (postQueuedWork),
    // so that an answer built on the main thread always follows that prompt.
    _queuedWork.push_back(std::move(function));
    return true;
}

// Hands the work over in the order it was queued, which for a swipe is touch begin, moves, touch
// end. The swap leaves the member empty for the next command.
void Console::postQueuedWork()
{
    std::vector<std::function<void()>> work;
    work.swap(_queuedWork);
    if (_mainThread == nullptr) {
        return;
    }
    for (auto& function : work) {
        _mainThread->performFunctionInKiteThread(function);
    }
}

intptr_t Console::newTouchId()
{
    // This generator yields 1 to 2147483646, so a touch id is positive and not zero.
    std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<intptr_t>(generator());
}

// ---- the console thread -----------------------------------------------------

void Console::loop()
{
    // Each pass waits, reads the clients and runs their commands, moves replies and log lines into
    // the output buffers, sends, and last deletes the clients marked for removal. Because reading
    // comes before the outbox is drained, the answer a command gives at once leaves in the same
    // pass.
    bool acceptPaused = false;
    while (!_endThread.load()) {
        // Rebuilt for each wait: slot 0 is the wake descriptor, slot 1 the listening socket, and
        // from slot 2 on the clients in the order of _clients. Code between here and the read loop
        // may append to _clients but must not remove or reorder.
        std::vector<pollfd> fds;
        fds.push_back({_outbox->wakeFd, POLLIN, 0});
        // Out of descriptors, the listening socket stays readable: it sits
        // out one wait so that the thread does not spin on it.
        fds.push_back({acceptPaused ? -1 : _listenFd.load(), POLLIN, 0});
        acceptPaused = false;
        for (Client* client : _clients) {
            short events = POLLIN;
            // Asked for only while output is waiting. An idle socket is nearly always writable,
            // and poll would then return at once on every pass.
            if (!client->out.empty()) {
                events |= POLLOUT;
            }
            fds.push_back({client->fd, events, 0});
        }
        int ready = poll(fds.data(), fds.size(), kPollTimeoutMs);
        if (ready < 0 && errno != EINTR) {
            log("Abnormal error in select()\n");
        }
        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                // Resets the counter; left unread it would keep the descriptor readable and the
                // loop spinning.
                uint64_t count = 0;
                ssize_t ignored = read(_outbox->wakeFd, &count, sizeof count);
                (void)ignored;
            }
            if ((fds[1].revents & POLLIN) && !acceptClients()) {
                acceptPaused = true;
            }
            // Clients accepted just now are not in fds; they are served next pass.
            for (size_t i = 2; i < fds.size(); ++i) {
                Client& client = *_clients[i - 2];
                // Hang-ups and errors go through readClient too, since recv is what tells a closed
                // connection from one that still has bytes to deliver.
                if (!client.remove && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !readClient(client)) {
                    client.remove = true;
                }
            }
        }
        drainOutbox();

        std::vector<std::string> lines;
        {
            // Held just for the swap, so threads that log do not wait while the lines are copied
            // to the clients.
            std::lock_guard<std::mutex> lock(_debugStringsMutex);
            lines.swap(_debugStrings);
        }
        for (const std::string& line : lines) {
            for (Client* client : _clients) {
                client->out += line;
            }
        }

        for (Client* client : _clients) {
            if (!client->remove && !flushClient(*client)) {
                client->remove = true;
            }
        }
        // Clients are deleted inside the predicate, which remove_if calls once per element. The
        // leftover pointers at the tail are erased straight after and must not be read in between.
        auto end = std::remove_if(_clients.begin(), _clients.end(), [this](Client* client) {
            if (!client->remove) {
                return false;
            }
            flushClient(*client);  // what was answered before it left, if it still listens
            delete client;
            return true;
        });
        _clients.erase(end, _clients.end());
        _clientCount.store(_clients.size());
    }
    // Runs on this thread, the one that owns the clients, so _clients itself needs no lock.
    closeAll();
}

// Takes every connection that is waiting. True means the listening socket can be polled again
// right away; false makes the loop leave it out of one wait.
bool Console::acceptClients()
{
    for (;;) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int fd = accept4(_listenFd.load(), reinterpret_cast<sockaddr*>(&address), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Nothing more waiting, or a connection that went away already;
            // anything else (no descriptors left) pauses accepting for a wait.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
        }
        auto* client = new Client();
        // Ids count up instead of reusing slots or descriptors, so a late main-thread answer to a
        // client that left cannot end up with a newer one.
        client->id = _nextClientId++;
        client->fd = fd;
        _clients.push_back(client);
        _clientCount.store(_clients.size());
        sendPrompt(client->id);
    }
}

// Does a single read and uses what came; false has the loop drop the client. Finding nothing to
// read or being interrupted is no error and keeps the connection.
bool Console::readClient(Client& client)
{
    char buffer[kReadChunk];
    ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        client.in.append(buffer, static_cast<size_t>(n));
        return processInput(client);
    }
    if (n == 0) {
        return false;  // the peer closed the connection (mid-line or not)
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return true;
    }
    // Sent straight to the socket without passing the outbox, as the client is about to be
    // dropped. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and the result does not
    // matter any more.
    std::string reply = prompt() + withZero("Unknown error!\n");
    ssize_t ignored = ::send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    return false;
}

// Uses every complete line (and upload data) in the client's input; false
// when the client is to be closed.
bool Console::processInput(Client& client)
{
    // Each turn uses up bytes, changes the mode or returns, so the loop ends once the input holds
    // nothing complete. Several commands received in one read are all run here, in order.
    for (;;) {
        switch (client.mode) {
        case Client::Mode::Line: {
            std::string& in = client.in;
            if (in.empty()) {
                return true;
            }
            size_t newline = in.find('\n');
            // An upload is recognised by its first six bytes without waiting for the newline: its
            // line can be far longer than the command limit and is used piece by piece as it
            // arrives.
            if ((newline == std::string::npos || newline >= 6) && in.size() >= 6 && in.compare(0, 6, "upload") == 0) {
                // With just "upload" received, the next byte decides: a space starts the name,
                // anything else is an error.
                if (in.size() < 7) {
                    return true;
                }
                char seventh = in[6];
                in.erase(0, 7);
                if (seventh == ' ') {
                    client.mode = Client::Mode::UploadName;
                    client.uploadName.clear();
                } else {
                    sendWithZero(client.id, kUploadInvalidArgs);
                    sendPrompt(client.id);
                    // A newline as the seventh byte has already ended the line, and discarding
                    // would then swallow the following command.
                    if (seventh != '\n') {
                        client.mode = Client::Mode::Discard;  // the rest of this line
                    }
                }
                break;
            }
            std::string line;
            // A newline at index 510 still gives one line of 510 bytes. Without a newline before
            // index 511, the first 511 bytes are run as a line of their own, so input without line
            // ends cannot pile up.
            if (newline != std::string::npos && newline < kMaxLineLength) {
                line = in.substr(0, newline);
                in.erase(0, newline + 1);
            } else if (in.size() >= kMaxLineLength) {
                line = in.substr(0, kMaxLineLength);
                in.erase(0, kMaxLineLength);
            } else {
                return true;  // wait for the rest of the line
            }
            // commandExit sets this flag during runLine. The client is then closed and whatever
            // followed the command in its input is not run.
            _closeCurrent = false;
            runLine(client, line);
            if (_closeCurrent) {
                return false;
            }
            break;
        }
        case Client::Mode::UploadName:
        case Client::Mode::UploadData:
            if (!uploadStep(client)) {
                return true;  // wait for more bytes
            }
            break;
        case Client::Mode::Discard: {
            size_t newline = client.in.find('\n');
            if (newline == std::string::npos) {
                client.in.clear();
                return true;
            }
            client.in.erase(0, newline + 1);
            client.mode = Client::Mode::Line;
            break;
        }
        }
    }
}

// Advances an upload with the bytes there are; false when it needs more.
bool Console::uploadStep(Client& client)
{
    std::string& in = client.in;
    if (client.mode == Client::Mode::UploadName) {
        size_t used = 0;
        bool complete = false;
        bool invalid = false;
        // Stops at the space that ends the name, at a forbidden byte or at the length limit. When
        // the bytes run out first, the part read so far stays in uploadName and the next read
        // continues it.
        while (used < in.size()) {
            char c = in[used++];
            if (c == ' ') {
                complete = true;
                break;
            }
            if (isForbiddenNameByte(c)) {
                invalid = true;
                break;
            }
            client.uploadName += c;
            if (client.uploadName.size() == kMaxUploadNameLength) {
                complete = true;
                break;
            }
        }
        // The byte that stopped the name tells whether its line is over. After "upload a\n" the
        // newline is used up and the next command may follow, while after "upload a/b" the rest of
        // the line still has to be thrown away.
        char last = used > 0 ? in[used - 1] : 0;
        in.erase(0, used);
        if (!complete && !invalid) {
            return false;
        }
        if (invalid || !isAcceptableUploadName(client.uploadName)) {
            sendWithZero(client.id, kUploadInvalidName);
            sendPrompt(client.id);
            client.mode = (invalid && last == '\n') ? Client::Mode::Line : Client::Mode::Discard;
            return true;
        }
        // Nothing but a regular file is replaced, and a FIFO under the name
        // is refused without opening it.
        auto upload = _writablePath.empty()
                          ? nullptr
                          : std::make_unique<FileReplacement>(_writablePath, client.uploadName, "console upload",
                                                              0644, FileReplacement::Mode::REPLACE);
        if (upload == nullptr || upload->fd() < 0) {
            sendWithZero(client.id, kUploadCantCreate);
            sendPrompt(client.id);
            client.mode = Client::Mode::Discard;
            return true;
        }
        client.upload = std::move(upload);
        client.mode = Client::Mode::UploadData;
        return true;
    }

    // Groups of four Base64 symbols up to the end of the line; an incomplete
    // group ends the upload and is dropped.
    size_t pos = 0;
    bool finished = false;
    bool failed = false;
    while (!finished && !failed) {
        size_t available = std::min<size_t>(4, in.size() - pos);
        size_t newline = in.find('\n', pos);
        // The line ends inside this group. For "QUJDRA\n" the first turn decodes "QUJD" to three
        // bytes; the second finds the newline two bytes further on, drops "RA" and moves past the
        // newline.
        if (newline != std::string::npos && newline < pos + 4) {
            pos = newline + 1;
            finished = true;
            break;
        }
        // Too few bytes for a group and no newline yet: up to three stay in the input and are
        // joined by the next read.
        if (available < 4) {
            break;
        }
        unsigned char* decoded = nullptr;
        int n = base64Decode(reinterpret_cast<const unsigned char*>(in.data() + pos), 4, &decoded);
        pos += 4;
        if (decoded != nullptr) {
            // A group that decodes to nothing counts as written, so it neither adds to the file
            // nor ends the upload. The decoder's buffer is freed on both paths.
            const bool written = n <= 0 || client.upload->write(decoded, static_cast<size_t>(n));
            std::free(decoded);
            if (!written) {
                failed = true;
            }
        }
    }
    in.erase(0, pos);
    if (!finished && !failed) {
        return false;
    }
    // Reached only after the end of the line has arrived or a write has failed; after a failed
    // write the commit is skipped.
    if (!failed && !client.upload->commit()) {
        failed = true;
    }
    client.upload.reset();
    if (failed) {
        sendWithZero(client.id, kUploadWriteError);
    }
    sendPrompt(client.id);
    client.mode = failed ? Client::Mode::Discard : Client::Mode::Line;
    return true;
}

// Runs one line. For "touch tap 1 2\r" the name is "touch" and the arguments are "tap 1 2", each
// token trimmed and joined again with single spaces. An empty line has no tokens and is answered
// as an unknown command.
void Console::runLine(Client& client, const std::string& line)
{
    std::vector<std::string> tokens = splitAtSpaces(line);
    if (tokens.empty()) {
        sendWithZero(client.id, kUnknownCommand);
        sendPrompt(client.id);
        return;
    }
    std::string name = trim(tokens[0]);
    Command command;
    bool found = false;
    {
        // The command is copied so that its callback runs without the lock. commandHelp takes the
        // same mutex and would otherwise deadlock, and another thread may replace the entry
        // meanwhile.
        std::lock_guard<std::mutex> lock(_commandsMutex);
        auto it = _commands.find(name);
        if (it != _commands.end()) {
            command = it->second;
            found = true;
        }
    }
    if (!found) {
        sendWithZero(client.id, kUnknownCommand);
        sendPrompt(client.id);
        return;
    }
    std::string args;
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (i > 1) {
            args += ' ';
        }
        args += trim(tokens[i]);
    }
    _promptDeferred = false;
    // The table's "upload" entry has no callback; a line that gets here under that name receives
    // just a prompt.
    if (command.callback) {
        command.callback(client.id, args);
    }
    // No prompt for a client that is leaving, nor when the answer queued for the main thread
    // brings its own.
    if (!_closeCurrent && !_promptDeferred) {
        sendPrompt(client.id);
    }
    postQueuedWork();
}

void Console::drainOutbox()
{
    // The queue is swapped out under the lock and delivered after it, so the main thread is not
    // held up while replies are copied.
    std::vector<std::pair<ClientId, std::string>> items;
    {
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        items.swap(_outbox->items);
    }
    for (auto& [id, bytes] : items) {
        for (Client* client : _clients) {
            if (client->id == id) {
                client->out += bytes;
                break;
            }
        }
        // No such client any more: the reply is dropped.
    }
}

// Sends as much as the socket takes now; false means the client is to be dropped. A full socket
// buffer is normal and the rest waits for the next pass, unless more than 4194304 bytes are
// pending.
bool Console::flushClient(Client& client)
{
    while (!client.out.empty()) {
        ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return client.out.size() <= kMaxPendingOutput;
        }
        return false;
    }
    return true;
}

// The last step of the thread. Final replies, such as those queued by the command that asked for
// the stop, get one non-blocking try before the sockets close.
void Console::closeAll()
{
    drainOutbox();
    for (Client* client : _clients) {
        flushClient(*client);
        delete client;
    }
    _clients.clear();
    _clientCount.store(0);
    int fd = _listenFd.exchange(-1);
    if (fd >= 0) {
        close(fd);
    }
    _listenPort.store(0);
    {
        // The outbox outlives this run, so leftovers are cleared here. Functions still queued on
        // the main thread may push later; ids are not reused, so such replies match no client of a
        // following run.
        std::lock_guard<std::mutex> lock(_outbox->mutex);
        _outbox->items.clear();
    }
    {
        std::lock_guard<std::mutex> lock(_debugStringsMutex);
        _debugStrings.clear();
    }
    // Comes last because it permits the next listen call, which must find the descriptor, port and
    // queues already reset.
    _running.store(false);
}

// ---- commands ---------------------------------------------------------------

void Console::createCommandTable()
{
    // Fills the map without the lock, as the constructor calls this before the thread exists or
    // the console is in the log list. The wrapper binds a member function to this console, so the
    // table must not outlive it.
    auto add = [this](const char* name, const char* help, void (Console::*method)(ClientId, const std::string&)) {
        _commands[name] = Command{name, help, [this, method](ClientId client, const std::string& args) {
                                      (this->*method)(client, args);
                                  }};
    };
    add("config", "Print the Configuration object", &Console::commandConfig);
    add("debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
        &Console::commandDebugMsg);
    add("exit", "Close connection to the console", &Console::commandExit);
    add("fileutils", "Flush or print the FileUtils info. Args: [flush | ] ", &Console::commandFileUtils);
    add("fps", "Turn on / off the FPS. Args: [on | off] ", &Console::commandFps);
    add("help", "Print this message", &Console::commandHelp);
    add("projection", "Change or print the current projection. Args: [2d | 3d]", &Console::commandProjection);
    add("resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]",
        &Console::commandResolution);
    add("scenegraph", "Print the scene graph", &Console::commandSceneGraph);
    add("texture", "Flush or print the TextureCache info. Args: [flush | ] ", &Console::commandTexture);
    add("director", "director commands, type -h or [director help] to list supported directives",
        &Console::commandDirector);
    add("touch", "simulate touch event via console, type -h or [touch help] to list supported directives",
        &Console::commandTouch);
    // Recognised before the table is consulted; listed here for "help".
    _commands["upload"] = Command{"upload", "upload file. Args: [filename base64_encoded_data]", nullptr};
}

void Console::commandConfig(ClientId client, const std::string&)
{
    // The queued function holds the outbox and not the console, which may be destroyed before the
    // main thread gets to it. The other commands that answer from the main thread do the same.
    auto outbox = _outbox;
    onMainThread([outbox, client] {
        outbox->push(client, formatReply("%s", Configuration::getInstance()->getInfo().c_str()));
        outbox->push(client, prompt());
    });
}

void Console::commandDebugMsg(ClientId client, const std::string& args)
{
    // Needs no trip to the main thread, since the flag is atomic and belongs to the console. Any
    // other argument, or none, reports the current state.
    if (args == "on" || args == "off") {
        _sendDebugStrings.store(args == "on");
    } else {
        sendf(client, "Debug message is: %s\n", _sendDebugStrings.load() ? "on" : "off");
    }
}

void Console::commandExit(ClientId, const std::string&)
{
    // Only sets the mark: processInput returns false on it, and the loop deletes the client at the
    // end of the pass, after sending what was still waiting.
    _closeCurrent = true;
}

void Console::commandFileUtils(ClientId client, const std::string& args)
{
    if (args == "flush") {
        onMainThread([] { FileUtils::getInstance()->purgeCachedEntries(); });
    } else if (args.empty()) {
        auto outbox = _outbox;
        onMainThread([outbox, client] {
            FileUtils* fileUtils = FileUtils::getInstance();
            outbox->push(client, "\nSearch Paths:\n");
            for (const std::string& path : fileUtils->getSearchPaths()) {
                outbox->push(client, formatReply("%s\n", path.c_str()));
            }
            outbox->push(client, "\nResolution Order:\n");
            for (const std::string& order : fileUtils->getSearchResolutionsOrder()) {
                outbox->push(client, formatReply("%s\n", order.c_str()));
            }
            outbox->push(client, "\nWriteble Path:\n");
            outbox->push(client, formatReply("%s\n", fileUtils->getWritablePath().c_str()));
            // Lookups are not cached, so the cache section stays empty.
            outbox->push(client, "\nFull Path Cache:\n");
            outbox->push(client, prompt());
        });
    } else {
        sendf(client, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandFps(ClientId client, const std::string& args)
{
    if (args == "on" || args == "off") {
        bool on = args == "on";
        onMainThread([on] { withDirector([on](Director* d) { d->setDisplayStats(on); }); });
        return;
    }
    auto outbox = _outbox;
    // With the prompt left to the answer, the client sees the state first and one prompt after it.
    // Without a scheduler this stores false and runLine sends the prompt itself.
    _promptDeferred = onMainThread([outbox, client] {
        Director* director = Director::peekInstance();
        const bool on = director != nullptr && director->isDisplayStats();
        outbox->push(client, formatReply("FPS is: %s\n", on ? "on" : "off"));
        outbox->push(client, prompt());
    });
}

void Console::commandHelp(ClientId client, const std::string&)
{
    std::string text = withZero("\nAvailable commands:\n");
    // Held while the table is walked. This works because runLine has let go of the mutex before it
    // calls the command.
    std::lock_guard<std::mutex> lock(_commandsMutex);
    for (const auto& [name, command] : _commands) {
        text += formatReply("\t%s", name.c_str());
        // Lines the help texts up on tab stops of eight columns: "fps" gets three tabs,
        // "resolution" with its ten letters gets two. A name of 24 letters or more gets none.
        int tabs = 3 - static_cast<int>(name.size() / 8);
        for (int i = 0; i < tabs; ++i) {
            text += '\t';
        }
        text += formatReply("%s\n", command.help.c_str());
    }
    send(client, text);
}

void Console::commandProjection(ClientId client, const std::string& args)
{
    if (args == "2d" || args == "3d") {
        const Director::Projection projection = args == "2d" ? Director::Projection::_2D : Director::Projection::_3D;
        onMainThread([projection] { withDirector([projection](Director* d) { d->setProjection(projection); }); });
    } else if (args.empty()) {
        auto outbox = _outbox;
        // The name is chosen on the main thread, where the director may be read. Without a
        // director the default projection is reported.
        _promptDeferred = onMainThread([outbox, client] {
            Director* director = Director::peekInstance();
            const int projection = static_cast<int>(director != nullptr ? director->getProjection()
                                                                        : Director::Projection::DEFAULT);
            const char* name = projection == 0 ? "2d" : projection == 1 ? "3d" : projection == 2 ? "custom" : "unknown";
            outbox->push(client, formatReply("Current projection: %s\n", name));
            outbox->push(client, prompt());
        });
    } else {
        sendf(client, "Unsupported argument: '%s'. Supported arguments: '2d' or '3d'\n", args.c_str());
    }
}

void Console::commandResolution(ClientId client, const std::string& args)
{
    if (!args.empty()) {
        int width = 0;
        int height = 0;
        int policy = 0;
        char extra = 0;
        // The trailing %c catches extra text: "960 640 1" converts three values and passes, "960
        // 640 1 x" converts four and is refused, as is "960 640" with two. A refused request
        // changes nothing and gets only the prompt; the policy's range is checked later on the
        // main thread.
        if (std::sscanf(args.c_str(), "%d %d %d %c", &width, &height, &policy, &extra) == 3 && width > 0 &&
            height > 0) {
            onMainThread([width, height, policy] {
                setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height), policy);
            });
        }
        return;
    }
    auto outbox = _outbox;
    onMainThread([outbox, client] {
        const WindowInfo w = windowInfo();
        outbox->push(client,
                     formatReply("Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design resolution)\n"
                                 "Resolution Policy: %d\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n",
                                 static_cast<int>(w.winWidth), static_cast<int>(w.winHeight),
                                 static_cast<int>(w.pixelWidth), static_cast<int>(w.pixelHeight),
                                 static_cast<int>(w.designWidth), static_cast<int>(w.designHeight),
                                 w.resolutionPolicy, static_cast<int>(w.visibleX), static_cast<int>(w.visibleY),
                                 static_cast<int>(w.visibleWidth), static_cast<int>(w.visibleHeight)));
    });
}

void Console::commandSceneGraph(ClientId client, const std::string&)
{
    auto outbox = _outbox;
    onMainThread([outbox, client] {
        std::vector<std::pair<int, std::string>> nodes = describeSceneGraph();
        std::string text = "\n";
        for (const auto& [depth, description] : nodes) {
            // One dash per level, so a grandchild of the scene starts with "--" and the scene
            // itself with none.
            text.append(static_cast<size_t>(std::max(depth, 0)), '-');
            text += formatReply(" %s\n", description.c_str());
        }
        text += formatReply("Total Nodes: %d\n", static_cast<int>(nodes.size()));
        outbox->push(client, text);
        outbox->push(client, prompt());
    });
}

void Console::commandTexture(ClientId client, const std::string& args)
{
    if (args == "flush") {
        onMainThread([] {
            if (TextureCache* cache = directorTextureCache()) {
                cache->removeAllTextures();
            }
        });
    } else if (args.empty()) {
        auto outbox = _outbox;
        onMainThread([outbox, client] {
            TextureCache* cache = directorTextureCache();
            const std::string info = cache != nullptr ? cache->getCachedTextureInfo() : std::string();
            outbox->push(client, formatReply("%s", info.c_str()));
            outbox->push(client, prompt());
        });
    } else {
        sendf(client, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandDirector(ClientId client, const std::string& args)
{
    if (args == "help" || args == "-h") {
        send(client, kDirectorHelp);
    } else if (args == "pause") {
        // Each directive is a separate function for the main thread and the reply is just the
        // prompt. An argument that matches no directive does nothing.
        onMainThread([] { withDirector([](Director* d) { d->pause(); }); });
    } else if (args == "resume") {
        onMainThread([] { withDirector([](Director* d) { d->resume(); }); });
    } else if (args == "stop") {
        onMainThread([] { withDirector([](Director* d) { d->stopAnimation(); }); });
    } else if (args == "start") {
        onMainThread([] { withDirector([](Director* d) { d->startAnimation(); }); });
    } else if (args == "end") {
        onMainThread([] { withDirector([](Director* d) { d->endToLua(); }); });
    }
}

void Console::commandTouch(ClientId client, const std::string& args)
{
    if (args == "help" || args == "-h") {
        send(client, kTouchHelp);
        return;
    }
    std::vector<std::string> tokens = splitAtSpaces(args);
    if (tokens.empty()) {
        return;
    }
    if (tokens[0] == "tap") {
        float x = 0;
        float y = 0;
        if (tokens.size() != 3 || !parseCoordinate(tokens[1], x) || !parseCoordinate(tokens[2], y)) {
            send(client, kTouchInvalid);
            return;
        }
        intptr_t id = newTouchId();
        _touchId.store(id);
        // Begin and end share one function, so nothing else queued for the main thread can come
        // between the two halves of a tap.
        onMainThread([id, x, y] {
            touch(&GLViewProtocol::handleTouchesBegin, id, x, y);
            touch(&GLViewProtocol::handleTouchesEnd, id, x, y);
        });
        return;
    }
    if (tokens[0] != "swipe") {
        return;
    }
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (tokens.size() != 5 || !parseCoordinate(tokens[1], x1) || !parseCoordinate(tokens[2], y1) ||
        !parseCoordinate(tokens[3], x2) || !parseCoordinate(tokens[4], y2)) {
        send(client, kTouchInvalid);
        return;
    }
    // Computed in double, so the distance of two large float coordinates does not overflow before
    // it is compared with the limit.
    double dx = std::fabs(static_cast<double>(x1) - x2);
    double dy = std::fabs(static_cast<double>(y1) - y2);
    // The limit bounds the work, because each unit of the longer axis becomes a function of its
    // own in the queue.
    if (std::max(dx, dy) > kMaxSwipeMoves) {
        send(client, kTouchInvalid);
        return;
    }
    intptr_t id = newTouchId();
    _touchId.store(id);
    onMainThread([id, x1, y1] { touch(&GLViewProtocol::handleTouchesBegin, id, x1, y1); });
    // One unit along the longer axis per move; the other axis moves by the
    // fixed ratio of the two distances, so every move lies on the line from
    // the start to the end.
    double sx = x2 > x1 ? 1.0 : x2 < x1 ? -1.0 : 0.0;
    double sy = y2 > y1 ? 1.0 : y2 < y1 ? -1.0 : 0.0;
    bool alongX = dx > dy;
    // The second division is guarded for a swipe that starts and ends at the same point, where
    // both distances are 0. Equal distances take the y axis with a ratio of 1.
    double ratio = alongX ? dy / dx : (dy > 0 ? dx / dy : 0.0);
    double remaining = alongX ? dx : dy;
    // For a swipe from (0,0) to (4,2) the x axis leads with a ratio of 0.5, and the moves go to
    // (1,0.5), (2,1) and (3,1.5). The loop stops with one unit or less remaining, as the touch end
    // below supplies the exact end point.
    for (int k = 1; remaining > 1; ++k, remaining -= 1) {
        double px = x1 + sx * (alongX ? k : k * ratio);
        double py = y1 + sy * (alongX ? k * ratio : k);
        float mx = static_cast<float>(px);
        float my = static_cast<float>(py);
        onMainThread([id, mx, my] { touch(&GLViewProtocol::handleTouchesMove, id, mx, my); });
    }
    onMainThread([id, x2, y2] { touch(&GLViewProtocol::handleTouchesEnd, id, x2, y2); });
}

} // namespace kite
