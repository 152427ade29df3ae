// The director's debug console driven by real TCP clients on the loopback
// address: the wire texts byte for byte, commands handed to the main thread
// through the director's scheduler (which the test pumps) and acting on the
// director, its headless view, its running scene and its texture cache,
// several clients at once, uploads, debug messages.

#include "kite/director/Console.h"

#include "kite/director/Director.h"
#include "kite/foundation/Base64.h"
#include "kite/foundation/Configuration.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Touch.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/Sprite.h"
#include "kite/view/GLView.h"

#include "support/HeadlessDirector.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using kite::Console;
using kite::Director;

namespace {

using namespace std::string_literals;

const std::string kPrompt("> \0", 3);
const std::string kUnknown = "Unknown command. Type 'help' for options\n"s + '\0';

std::string z(const std::string& text)
{
    return text + '\0';
}

// The main thread of these tests: the director's scheduler, whose queued
// functions run when the test pumps it (no frame is drawn).
struct MainThread {
    void pump() { Director::getInstance()->getScheduler()->update(0.0f); }
};

// Every touch the director's view dispatched: its phase and its point in
// view coordinates.
struct TouchCall {
    std::string phase;
    float x, y;
};

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(10);

// Waits for the condition, pumping the main thread meanwhile; bounded.
bool waitFor(const std::function<bool()>& condition, MainThread* host)
{
    auto deadline = Clock::now() + kWait;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        if (host != nullptr) {
            host->pump();
        }
        poll(nullptr, 0, 1);
    }
    return true;
}

class TestClient {
public:
    TestClient() = default;
    TestClient(const TestClient&) = delete;
    ~TestClient() { close(); }

    bool connect(int port, const char* address = "127.0.0.1")
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &a.sin_addr);
        return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    void send(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }

    // Reads whatever is there without waiting; false once the peer closed.
    bool readSome()
    {
        char buffer[8192];
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        if (n == 0) {
            closedByPeer = true;
        }
        return n != 0;
    }

    // The next bytes received, exactly as many as `expected` holds.
    std::string take(size_t count, MainThread* host)
    {
        waitFor([&] {
            readSome();
            return got.size() >= count || closedByPeer;
        }, host);
        std::string head = got.substr(0, count);
        got.erase(0, head.size());
        return head;
    }

    bool waitForClose(MainThread* host)
    {
        return waitFor([&] {
            readSome();
            return closedByPeer;
        }, host);
    }

    void close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int fd = -1;
    std::string got;
    bool closedByPeer = false;
};

#define EXPECT_REPLY(client, expected) EXPECT_EQ((client).take((expected).size(), &mainThread), (expected))

std::mutex g_outputMutex;
std::string g_output;

void captureOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    g_output += text;
}

std::string takeOutput()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::string text;
    text.swap(g_output);
    return text;
}

class ConsoleTest : public kite::test::HeadlessDirectorTest {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kite_console_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        writable = base + "/w/";
        outside = base + "/outside/";
        std::filesystem::create_directories(writable);
        std::filesystem::create_directories(outside);
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setWritableDirectory(writable);
        kite::FileUtils::destroyInstance();
        kite::FileUtils::getInstance()->setSearchPaths({base + "/res/"});
        kite::setOutputSink(&captureOutput);

        // The director's console takes the writable directory as it is made.
        kite::test::HeadlessDirectorTest::SetUp();
        director->setProjection(Director::Projection::_3D);
        auto* listener = kite::EventListenerTouchAllAtOnce::create();
        auto record = [this](const char* phase) {
            return [this, phase](const std::vector<kite::Touch*>& list, kite::Event*) {
                for (kite::Touch* touch : list) {
                    touches.push_back({phase, touch->getLocationInView().x, touch->getLocationInView().y});
                }
            };
        };
        listener->onTouchesBegan = record("began");
        listener->onTouchesMoved = record("moved");
        listener->onTouchesEnded = record("ended");
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

        console = director->getConsole();
        ASSERT_TRUE(console->listenOnTCP(0));
        port = console->listeningPort();
        ASSERT_GT(port, 0);
    }

    void TearDown() override
    {
        kite::test::HeadlessDirectorTest::TearDown();
        kite::setOutputSink(nullptr);
        kite::setEngineLogSink(nullptr);
        kite::FileUtilsLinux::setWritableDirectory("");
        kite::FileUtils::destroyInstance();
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }

    // A connected client that has had its prompt.
    void open(TestClient& client)
    {
        ASSERT_TRUE(client.connect(port));
        EXPECT_REPLY(client, kPrompt);
    }

    // Sends the line and expects exactly the reply (prompts included).
    void exchange(TestClient& client, const std::string& line, const std::string& reply)
    {
        client.send(line);
        EXPECT_REPLY(client, reply) << "for " << line;
    }

    // What the engine commands can change, to see that a line changed nothing.
    struct EngineState {
        bool paused, stopped, purgeRequested, displayStats;
        Director::Projection projection;
        std::string textures;
        kite::Size design;
        kite::ResolutionPolicy policy;

        bool operator==(const EngineState& o) const
        {
            return paused == o.paused && stopped == o.stopped && purgeRequested == o.purgeRequested &&
                   displayStats == o.displayStats && projection == o.projection && textures == o.textures &&
                   design.equals(o.design) && policy == o.policy;
        }
    };
    EngineState engineState() const
    {
        return {director->isPaused(), static_cast<kite::DisplayLinkDirector*>(director)->isAnimationStopped(),
                director->isPurgeRequested(), director->isDisplayStats(), director->getProjection(),
                director->getTextureCache()->getCachedTextureInfo(), view->getDesignResolutionSize(),
                view->getResolutionPolicy()};
    }

    // A cached texture of one white pixel under the key.
    void cacheTexture(const std::string& key)
    {
        const unsigned char white[4] = {255, 255, 255, 255};
        kite::Image* image = kite::Image::poolNew();
        ASSERT_TRUE(image->initWithRawData(white, sizeof white, 1, 1, 8, false));
        ASSERT_NE(director->getTextureCache()->addImage(image, key), nullptr);
        image->release();
    }

    MainThread mainThread;
    std::vector<TouchCall> touches;
    Console* console = nullptr;
    int port = 0;
    std::string base, writable, outside;
};

std::string helpListing()
{
    const char* rows[][2] = {
        {"config", "Print the Configuration object"},
        {"debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]"},
        {"director", "director commands, type -h or [director help] to list supported directives"},
        {"exit", "Close connection to the console"},
        {"fileutils", "Flush or print the FileUtils info. Args: [flush | ] "},
        {"fps", "Turn on / off the FPS. Args: [on | off] "},
        {"help", "Print this message"},
        {"projection", "Change or print the current projection. Args: [2d | 3d]"},
        {"resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]"},
        {"scenegraph", "Print the scene graph"},
        {"texture", "Flush or print the TextureCache info. Args: [flush | ] "},
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives"},
        {"upload", "upload file. Args: [filename base64_encoded_data]"},
    };
    std::string text = z("\nAvailable commands:\n");
    for (const auto& row : rows) {
        std::string name = row[0];
        text += "\t" + name + (name.size() >= 8 ? "\t\t" : "\t\t\t") + row[1] + "\n";
    }
    return text;
}

const std::string kDirectorHelp =
    "available director directives:\n"
    "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
    "\tend, exit this app.\n"
    "\tresume, resume all scheduled timers\n"
    "\tstop, Stops the animation. Nothing will be drawn.\n"
    "\tstart, Restart the animation again, Call this function only if [director stop] was called earlier\n";
const std::string kTouchHelp =
    "available touch directives:\n"
    "\ttap x y: simulate touch tap at (x,y)\n"
    "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n";

} // namespace

TEST_F(ConsoleTest, PromptHelpAndUnknownLines)
{
    TestClient client;
    open(client);
    exchange(client, "help\n", helpListing() + kPrompt);
    // Telnet line ends: the token is trimmed.
    exchange(client, "help\r\n", helpListing() + kPrompt);
    exchange(client, "\r\n", kUnknown + kPrompt);
    exchange(client, "\n", kUnknown + kPrompt);
    exchange(client, "what is this\n", kUnknown + kPrompt);
    exchange(client, " help\n", kUnknown + kPrompt);
    // Several lines in one segment are answered in order.
    exchange(client, "nope\nhelp\n", kUnknown + kPrompt + helpListing() + kPrompt);
    // Unknown lines never cost the client its connection.
    EXPECT_EQ(console->clientCount(), 1u);
}

TEST_F(ConsoleTest, RepliesMadeOnTheConsoleThread)
{
    struct Case {
        const char* line;
        std::string reply;
    };
    const Case cases[] = {
        {"debugmsg\n", "Debug message is: off\n" + kPrompt},
        {"debugmsg maybe\n", "Debug message is: off\n" + kPrompt},
        {"director help\n", kDirectorHelp + kPrompt},
        {"director -h\n", kDirectorHelp + kPrompt},
        {"director dance\n", kPrompt},
        {"touch help\n", kTouchHelp + kPrompt},
        {"touch -h\n", kTouchHelp + kPrompt},
        {"touch\n", kPrompt},
        {"touch poke 1 2\n", kPrompt},
        {"touch tap 10 y\n", "touch: invalid arguments.\n" + kPrompt},
        {"touch tap 10\n", "touch: invalid arguments.\n" + kPrompt},
        {"touch tap 10 20 30\n", "touch: invalid arguments.\n" + kPrompt},
        {"touch tap 10 2x\n", "touch: invalid arguments.\n" + kPrompt},
        {"touch swipe 1 2 3\n", "touch: invalid arguments.\n" + kPrompt},
        {"touch swipe 1 2 3 nan\n", "touch: invalid arguments.\n" + kPrompt},
        {"fileutils list\n", "Unsupported argument: 'list'. Supported arguments: 'flush' or nothing" + kPrompt},
        {"texture all\n", "Unsupported argument: 'all'. Supported arguments: 'flush' or nothing" + kPrompt},
        {"projection 4d\n", "Unsupported argument: '4d'. Supported arguments: '2d' or '3d'\n" + kPrompt},
        {"upload\n", z("upload: invalid args! Type 'help' for options\n") + kPrompt},
        // The rest of the refused line is not read as another command.
        {"uploadfile x\n", z("upload: invalid args! Type 'help' for options\n") + kPrompt},
    };
    const EngineState before = engineState();
    TestClient client;
    open(client);
    for (const Case& c : cases) {
        exchange(client, c.line, c.reply);
    }
    mainThread.pump();
    EXPECT_TRUE(engineState() == before) << "none of these lines reaches the engine";
    EXPECT_TRUE(touches.empty());
}

TEST_F(ConsoleTest, EngineCommandsRunOnTheMainThread)
{
    TestClient client;
    open(client);

    // Answers read from the engine come from the main thread, then the prompt.
    exchange(client, "fps\n", "FPS is: off\n" + kPrompt);
    exchange(client, "fps on\n", kPrompt);
    ASSERT_TRUE(waitFor([&] { return director->isDisplayStats(); }, &mainThread));
    exchange(client, "fps\n", "FPS is: on\n" + kPrompt);
    exchange(client, "projection\n", "Current projection: 3d\n" + kPrompt);
    exchange(client, "projection 2d\n", kPrompt);
    exchange(client, "projection\n", "Current projection: 2d\n" + kPrompt);
    director->setProjection(Director::Projection::CUSTOM);
    exchange(client, "projection\n", "Current projection: custom\n" + kPrompt);
    director->setProjection(static_cast<Director::Projection>(7));
    exchange(client, "projection\n", "Current projection: unknown\n" + kPrompt);

    // Reports built on the main thread follow the command's own prompt. On
    // the 1136 x 640 frame, 568 x 401 without borders scales by 2 and shows
    // 568 x 320 from 40.5 up; the window follows the design size.
    view->setDesignResolutionSize(568, 401, kite::ResolutionPolicy::NO_BORDER);
    director->setContentScaleFactor(2.5f);
    exchange(client, "resolution\n",
             kPrompt +
                 "Window Size:\n\t568 x 401 (points)\n\t1420 x 1002 (pixels)\n\t568 x 401 (design resolution)\n"
                 "Resolution Policy: 1\nVisible Rect:\n\torigin: 0 x 40\n\tsize: 568 x 320\n");
    // A policy number the view does not know is refused; the layout stays.
    cpp_log_take();
    exchange(client, "resolution 480 320 9\n", kPrompt);
    mainThread.pump();
    EXPECT_TRUE(view->getDesignResolutionSize().equals(kite::Size(568, 401)));
    EXPECT_EQ(view->getResolutionPolicy(), kite::ResolutionPolicy::NO_BORDER);
    const std::vector<CppLogEntry> refused = cpp_log_take();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].second, "console: resolution policy 9 refused\n");

    cacheTexture("/a.png");
    exchange(client, "texture\n", kPrompt + director->getTextureCache()->getCachedTextureInfo() + kPrompt);
    exchange(client, "config\n", kPrompt + kite::Configuration::getInstance()->getInfo() + kPrompt);
    std::string report = "\nSearch Paths:\n";
    for (const std::string& path : kite::FileUtils::getInstance()->getSearchPaths()) {
        report += path + "\n";
    }
    report += "\nResolution Order:\n";
    for (const std::string& order : kite::FileUtils::getInstance()->getSearchResolutionsOrder()) {
        report += order + "\n";
    }
    EXPECT_NE(report.find(base + "/res/\n"), std::string::npos);
    exchange(client, "fileutils\n",
             kPrompt + report + "\nWriteble Path:\n" + writable + "\n\nFull Path Cache:\n" + kPrompt);

    // The running scene's tree, depth first; nothing runs before the first frame.
    kite::Scene* scene = kite::Scene::create();
    kite::Layer* layer = kite::Layer::create();
    layer->setTag(3);
    kite::Sprite* sprite = kite::Sprite::create();
    sprite->setTag(9);
    layer->addChild(sprite);
    scene->addChild(layer);
    kite::Node* node = kite::Node::create();
    scene->addChild(node);
    director->runWithScene(scene);
    exchange(client, "scenegraph\n", kPrompt + "\nTotal Nodes: 0\n" + kPrompt);
    frame();
    frame();
    exchange(client, "scenegraph\n", kPrompt + "\n " + scene->getDescription() + "\n- " + layer->getDescription() +
                                         "\n-- " + sprite->getDescription() + "\n- " + node->getDescription() +
                                         "\nTotal Nodes: 4\n" + kPrompt);

    // Changes: each queued for the main thread in the order given (a pause
    // undone by the resume after it, a stop by the start).
    for (const char* line : {"director pause\n", "director resume\n", "director stop\n", "director start\n",
                             "director end\n", "texture flush\n", "fileutils flush\n", "resolution 960 640 2\n",
                             "resolution 960 x 2\n", "fps off\n"}) {
        exchange(client, line, kPrompt);
    }
    ASSERT_TRUE(waitFor([&] { return !director->isDisplayStats(); }, &mainThread));
    EXPECT_FALSE(director->isPaused());
    EXPECT_FALSE(static_cast<kite::DisplayLinkDirector*>(director)->isAnimationStopped());
    EXPECT_TRUE(director->isPurgeRequested());
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("/a.png"), nullptr);
    EXPECT_TRUE(view->getDesignResolutionSize().equals(kite::Size(960, 640)));
    EXPECT_EQ(view->getResolutionPolicy(), kite::ResolutionPolicy::SHOW_ALL);
}

TEST_F(ConsoleTest, TextureReportIsCutAtTheReplyBuffer)
{
    // A description longer than the reply buffer arrives cut at 16,385 bytes.
    for (int i = 0; i < 20; ++i) {
        cacheTexture(std::string(1000, 'x') + std::to_string(i));
    }
    const std::string info = director->getTextureCache()->getCachedTextureInfo();
    ASSERT_GT(info.size(), 16385u);
    TestClient client;
    open(client);
    client.send("texture\n");
    std::string expected = kPrompt + info.substr(0, 16385) + kPrompt;
    EXPECT_EQ(client.take(expected.size(), &mainThread), expected);
}

TEST_F(ConsoleTest, TapAndSwipeReachTheViewInOrder)
{
    TestClient client;
    open(client);
    exchange(client, "touch tap 100.5 -20\n", kPrompt);
    ASSERT_TRUE(waitFor([&] { return touches.size() >= 2; }, &mainThread));
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].phase, "began");
    EXPECT_EQ(touches[1].phase, "ended");
    for (const TouchCall& t : touches) {
        EXPECT_FLOAT_EQ(t.x, 100.5f);
        EXPECT_FLOAT_EQ(t.y, -20.0f);
    }

    // Ten units along x, five down y: nine moves on the straight line, then the end.
    touches.clear();
    exchange(client, "touch swipe 10 30 20 25\n", kPrompt);
    ASSERT_TRUE(waitFor([&] { return touches.size() >= 11; }, &mainThread));
    ASSERT_EQ(touches.size(), 11u);
    EXPECT_EQ(touches.front().phase, "began");
    EXPECT_FLOAT_EQ(touches.front().x, 10.0f);
    EXPECT_FLOAT_EQ(touches.front().y, 30.0f);
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(touches[k].phase, "moved");
        EXPECT_FLOAT_EQ(touches[k].x, 10.0f + k);
        EXPECT_FLOAT_EQ(touches[k].y, 30.0f - 0.5f * k);
    }
    EXPECT_EQ(touches.back().phase, "ended");
    EXPECT_FLOAT_EQ(touches.back().x, 20.0f);
    EXPECT_FLOAT_EQ(touches.back().y, 25.0f);

    // Mostly vertical, x unchanged: moves only along y.
    touches.clear();
    exchange(client, "touch swipe 5 0 5 4\n", kPrompt);
    ASSERT_TRUE(waitFor([&] { return touches.size() >= 5; }, &mainThread));
    ASSERT_EQ(touches.size(), 5u);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_FLOAT_EQ(touches[k].x, 5.0f);
        EXPECT_FLOAT_EQ(touches[k].y, static_cast<float>(k));
    }

    // A swipe far beyond any screen is refused instead of queueing millions of moves.
    exchange(client, "touch swipe 0 0 1e7 0\n", "touch: invalid arguments.\n" + kPrompt);
}

TEST_F(ConsoleTest, TwoClientsAndAHalfLineThatBlocksNobody)
{
    TestClient a, b;
    open(a);
    open(b);
    ASSERT_TRUE(waitFor([&] { return console->clientCount() == 2; }, &mainThread));

    a.send("hel");  // half a line
    exchange(b, "debugmsg\n", "Debug message is: off\n" + kPrompt);
    exchange(a, "p\n", helpListing() + kPrompt);

    // A line left unfinished does not hold up stop either.
    a.send("debug");
    console->stop();
    EXPECT_FALSE(console->isRunning());
    EXPECT_TRUE(a.waitForClose(&mainThread));
    EXPECT_TRUE(b.waitForClose(&mainThread));
    EXPECT_EQ(console->clientCount(), 0u);
}

TEST_F(ConsoleTest, ClientsLeavingAreForgottenAndLateRepliesGoNowhere)
{
    TestClient a;
    open(a);
    a.send("hel");
    a.close();  // gone in the middle of a line
    ASSERT_TRUE(waitFor([&] { return console->clientCount() == 0; }, &mainThread));

    // A command whose answer is built on the main thread, then the client leaves.
    TestClient c;
    open(c);
    c.send("config\n");
    EXPECT_REPLY(c, kPrompt);
    c.close();
    ASSERT_TRUE(waitFor([&] { return console->clientCount() == 0; }, nullptr));

    // The next client may well get the same descriptor number: it must not
    // receive the late answer meant for the one that left.
    TestClient d;
    open(d);
    mainThread.pump();  // the configuration answer is built now, for the client that left
    exchange(d, "exit\n", "");
    EXPECT_TRUE(d.waitForClose(&mainThread));
    EXPECT_EQ(d.got, "");

    TestClient e;
    open(e);
    exchange(e, "debugmsg\n", "Debug message is: off\n" + kPrompt);

    // Answers given before "exit" in the same segment still arrive.
    TestClient f;
    open(f);
    f.send("debugmsg\nexit\nhelp\n");
    EXPECT_TRUE(f.waitForClose(&mainThread));
    EXPECT_EQ(f.got, "Debug message is: off\n" + kPrompt);
}

TEST_F(ConsoleTest, UploadsWriteOnlyPlainNamesInTheWritableDirectory)
{
    TestClient client;
    open(client);
    char* encoded = nullptr;
    const std::string payload = "hello, uploaded world\x01\x02";
    kite::base64Encode(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), &encoded);
    std::string data = encoded;
    std::free(encoded);
    ASSERT_EQ(data.size() % 4, 0u);

    exchange(client, "upload a.bin " + data + "\n", kPrompt);
    EXPECT_EQ(kite_test::slurp(writable + "a.bin"), payload);

    // Sent in pieces that split groups and the name: the same file.
    client.send("upload b.b");
    client.send("in " + data.substr(0, 5));
    client.send(data.substr(5) + "\r");
    exchange(client, "\n", kPrompt);
    EXPECT_EQ(kite_test::slurp(writable + "b.bin"), payload);

    // A trailing incomplete group is dropped; an existing file is replaced.
    exchange(client, "upload a.bin QUJDRA\n", kPrompt);
    EXPECT_EQ(kite_test::slurp(writable + "a.bin"), "ABC");

    const std::string invalid = z("upload: invalid file name!\n") + kPrompt;
    for (const char* name : {"../outside/x", "..", "a..b", "sub/x", "c:d", "back\\slash", "q?", "p%", "s*", "l<",
                             "g>", "q\"", "pipe|", "tab\tx"}) {
        exchange(client, "upload " + std::string(name) + " QUJD\n", invalid);
    }
    exchange(client, "upload nodata\n", invalid);
    // The refused line's data is not read as a command.
    exchange(client, "debugmsg\n", "Debug message is: off\n" + kPrompt);

    // A name that is a link leading out of the directory is not followed.
    std::filesystem::create_symlink(outside + "target", writable + "link");
    exchange(client, "upload link QUJD\n", z("can't create file!\n") + kPrompt);
    EXPECT_FALSE(std::filesystem::exists(outside + "target"));
    exchange(client, "upload . QUJD\n", invalid);

    std::vector<std::string> outsideFiles;
    for (const auto& entry : std::filesystem::directory_iterator(outside)) {
        outsideFiles.push_back(entry.path().string());
    }
    EXPECT_TRUE(outsideFiles.empty());
    EXPECT_FALSE(std::filesystem::exists(base + "/x"));
}

TEST_F(ConsoleTest, AnUploadOntoAFifoIsRefusedAndTheConsoleAnswersOn)
{
    TestClient client;
    open(client);
    ASSERT_EQ(mkfifo((writable + "pipe").c_str(), 0600), 0);
    exchange(client, "upload pipe QUJD\n", z("can't create file!\n") + kPrompt);
    exchange(client, "debugmsg\n", "Debug message is: off\n" + kPrompt);
    EXPECT_TRUE(std::filesystem::is_fifo(writable + "pipe"));

    // A link to a file inside the directory is written through.
    kite_test::spit(writable + "kept/target", "old");
    std::filesystem::create_symlink("kept/target", writable + "inner");
    exchange(client, "upload inner QUJD\n", kPrompt);
    EXPECT_EQ(kite_test::slurp(writable + "kept/target"), "ABC");
    EXPECT_TRUE(std::filesystem::is_symlink(writable + "inner"));
}

TEST_F(ConsoleTest, DebugMessagesReachEveryClientWhileSwitchedOn)
{
    TestClient a, b;
    open(a);
    open(b);
    kite::log("before %d", 1);  // off: nothing kept
    exchange(a, "debugmsg on\n", kPrompt);
    EXPECT_TRUE(console->isSendingDebugStrings());
    kite::log("engine line %d", 42);
    EXPECT_REPLY(a, "engine line 42"s);
    EXPECT_REPLY(b, "engine line 42"s);

    exchange(b, "debugmsg off\n", kPrompt);
    kite::log("after");
    // Two round trips: a kept line would have arrived before the second answer.
    exchange(a, "debugmsg\n", "Debug message is: off\n" + kPrompt);
    exchange(a, "debugmsg\n", "Debug message is: off\n" + kPrompt);
    EXPECT_EQ(takeOutput().find("kite: after\n") != std::string::npos, true);
}

TEST_F(ConsoleTest, ListeningTwiceStoppingAndTheListenAddress)
{
    std::string out = takeOutput();
    EXPECT_NE(out.find("kite: Console: listening on  127.0.0.1 : 0\n"), std::string::npos) << out;

    EXPECT_FALSE(console->listenOnTCP(0));
    EXPECT_EQ(takeOutput(), "kite: Console already started. 'stop' it before calling 'listen' again\n");
    EXPECT_TRUE(console->isRunning());

    console->stop();
    EXPECT_FALSE(console->isRunning());
    EXPECT_EQ(console->listeningPort(), 0);
    console->stop();  // stopping twice is harmless

    // The setting moves the console to another address (still loopback here).
    console->setListenAddress("127.0.0.2");
    ASSERT_TRUE(console->listenOnTCP(0));
    EXPECT_NE(takeOutput().find("listening on  127.0.0.2 : 0"), std::string::npos);
    TestClient client;
    ASSERT_TRUE(client.connect(console->listeningPort(), "127.0.0.2"));
    EXPECT_REPLY(client, kPrompt);
    exchange(client, "exit\n", "");
    EXPECT_TRUE(client.waitForClose(&mainThread));

    console->setListenAddress("not an address");
    console->stop();
    EXPECT_FALSE(console->listenOnTCP(0));
}

TEST_F(ConsoleTest, CommandsAddedLaterReplaceOrExtendTheTable)
{
    std::vector<std::string> seen;
    std::mutex seenMutex;
    Console* c = console;
    console->addCommand({"echo", "say it back", [c, &seen, &seenMutex](Console::ClientId client, const std::string& args) {
                             {
                                 std::lock_guard<std::mutex> lock(seenMutex);
                                 seen.push_back(args);
                             }
                             c->send(client, "[" + args + "]\n");
                         }});
    TestClient client;
    open(client);
    exchange(client, "echo  a b \r\n", "[ a b ]\n" + kPrompt);
    exchange(client, "help\n", helpListing().substr(0, helpListing().find("\texit")) + "\techo\t\t\tsay it back\n" +
                                   helpListing().substr(helpListing().find("\texit")) + kPrompt);
    std::lock_guard<std::mutex> lock(seenMutex);
    EXPECT_EQ(seen, (std::vector<std::string>{" a b "}));
}
