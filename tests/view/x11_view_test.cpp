// The window mode of the platform view on a private Xvfb server: the window
// opens, draws, reads its frame back and closes; a synthetic mouse click and
// key press (XTest) arrive as a touch, a key event and text; unmapping and
// mapping the window and its close button are reported. Skipped when no Xvfb
// binary is installed.

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/Touch.h"
#include "kite/view/GLView.h"
#include "support/PrivateXServer.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool, Status) that clash with it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace kite;
using kite_test::findXvfb;
using kite_test::PrivateXServer;

namespace {

class TextSink : public IMEDelegate {
public:
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* text, size_t length) override { content.append(text, length); }
    std::string content;
};

// The top-level window with the given title, 0 when there is none.
Window findWindow(Display* display, const char* title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name != nullptr) {
                if (std::strcmp(name, title) == 0) {
                    found = children[i];
                }
                XFree(name);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

// Keeps the loaded GL drivers in memory after the view's EGL display ends:
// the leak checker can then name the driver's own allocations (which the
// suppressions cover) instead of reporting them from an unloaded module.
void pinGLDrivers()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// Pumps the view's events until `done` holds, at most about five seconds.
bool pumpUntil(GLView* view, const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        view->pollInputEvents();
        if (!done()) {
            usleep(10 * 1000);
        }
    }
    return done();
}

TEST(X11View, OpensDrawsReadsBackAndTakesAClickAsATouch)
{
    const std::string xvfb = findXvfb();
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb binary on PATH";
    }
    PrivateXServer server;
    const std::string error = server.start(xvfb);
    ASSERT_TRUE(error.empty()) << error;

    EGLView::Config config;
    config.mode = EGLView::Mode::WINDOW;
    config.width = 320;
    config.height = 240;
    config.displayName = server.display();
    config.title = "kite x11 test";
    GLView* view = GLView::createWithEGLView(EGLView::create(config));
    ASSERT_NE(view, nullptr);
    view->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    pinGLDrivers();
    EGLView* platform = view->getEGLView();
    EXPECT_EQ(platform->getMode(), EGLView::Mode::WINDOW);
    EXPECT_EQ(platform->getFramebuffer(), 0u);
    EXPECT_FALSE(view->keepsContentsBetweenFrames());  // undefined after a swap
    view->setDesignResolutionSize(160, 120, ResolutionPolicy::SHOW_ALL);  // scale 2

    // Draw: blue, with a green band over the left quarter.
    platform->setKeepLastFrame(true);
    glViewport(0, 0, 320, 240);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 80, 240);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    view->swapBuffers();
    EXPECT_EQ(platform->getPresentedFrames(), 1u);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(platform->readLastFrame(rgba, w, h));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    const uint8_t* left = &rgba[(size_t(120) * 320 + 20) * 4];
    const uint8_t* right = &rgba[(size_t(120) * 320 + 300) * 4];
    EXPECT_EQ(left[1], 255);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[2], 255);
    EXPECT_EQ(right[1], 0);

    // Input: a click at window pixel (100, 60) is a touch at design point (50, 30).
    auto* dispatcher = new EventDispatcher();
    dispatcher->setEnabled(true);
    view->setEventDispatcher(dispatcher);
    std::vector<std::string> seen;
    auto* touches = EventListenerTouchAllAtOnce::create();
    auto note = [&](const char* phase) {
        return [&seen, phase](const std::vector<Touch*>& t, Event*) {
            seen.push_back(std::string(phase) + " " + std::to_string(int(t[0]->getLocationInView().x)) + "," +
                           std::to_string(int(t[0]->getLocationInView().y)));
        };
    };
    touches->onTouchesBegan = note("began");
    touches->onTouchesEnded = note("ended");
    dispatcher->addEventListenerWithFixedPriority(touches, 1);
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [&](EventKeyboard::KeyCode k, Event*) { seen.push_back("key " + std::to_string(int(k))); };
    dispatcher->addEventListenerWithFixedPriority(keys, 1);

    Display* client = XOpenDisplay(server.display().c_str());
    ASSERT_NE(client, nullptr);
    XTestFakeMotionEvent(client, 0, 100, 60, CurrentTime);
    XTestFakeButtonEvent(client, 1, True, CurrentTime);
    XTestFakeButtonEvent(client, 1, False, CurrentTime);
    XSync(client, False);
    EXPECT_TRUE(pumpUntil(view, [&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"began 50,30", "ended 50,30"}));

    // With the keyboard open a key press is a key event and typed text.
    TextSink sink;
    ASSERT_TRUE(sink.attachWithIME());
    view->setIMEKeyboardState(true);
    const KeyCode a = XKeysymToKeycode(client, XK_a);
    XTestFakeKeyEvent(client, a, True, CurrentTime);
    XTestFakeKeyEvent(client, a, False, CurrentTime);
    XSync(client, False);
    EXPECT_TRUE(pumpUntil(view, [&] { return !sink.content.empty(); }));
    EXPECT_EQ(sink.content, "a");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "key " + std::to_string(int(EventKeyboard::KeyCode::KEY_A)));
    view->setIMEKeyboardState(false);
    sink.detachWithIME();

    // Unmapping the window is a minimise, mapping it again a restore; the
    // close button is a close request.
    const Window window = findWindow(client, "kite x11 test");
    ASSERT_NE(window, 0u);
    std::vector<bool> visibility;
    platform->setVisibilityListener([&](bool visible) { visibility.push_back(visible); });
    XUnmapWindow(client, window);
    XSync(client, False);
    EXPECT_TRUE(pumpUntil(view, [&] { return visibility.size() >= 1; }));
    XMapWindow(client, window);
    XSync(client, False);
    EXPECT_TRUE(pumpUntil(view, [&] { return visibility.size() >= 2; }));
    EXPECT_EQ(visibility, (std::vector<bool>{false, true}));

    EXPECT_FALSE(platform->isCloseRequested());
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(client, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(client, "WM_DELETE_WINDOW", False));
    XSendEvent(client, window, False, NoEventMask, &close);
    XSync(client, False);
    EXPECT_TRUE(pumpUntil(view, [&] { return platform->isCloseRequested(); }));
    platform->setVisibilityListener(nullptr);
    XCloseDisplay(client);

    // Closing: the window and its display go with the view.
    view->setEventDispatcher(nullptr);
    dispatcher->release();
    view->end();
    EXPECT_FALSE(view->isOpenGLReady());
    view->release();
    GLViewProtocol::resetTouches();
}

} // namespace
