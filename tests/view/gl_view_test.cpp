// The Linux GL view over a headless EGL view: surface sizes at content scales
// 1, 2 and 3, viewport and scissor in points, the injection API (touches, keys,
// text), the keyboard's notifications, presenting and reading frames back.

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Touch.h"
#include "kite/view/GLView.h"
#include "kite/renderer/DrawPrimitives.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Image.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kite;

namespace {

// Describes a view in surface pixels, with the content scale given separately: 960 x 640 at scale
// 2 is a view of 480 x 320 points. The tests below turn such a description into an EGL view, wrap
// it in a GL view and compare GL state, events or pixels with values worked out by hand.
EGLView::Config headless(int width, int height, float scale)
{
    EGLView::Config config;
    config.width = width;
    config.height = height;
    config.contentScaleFactor = scale;
    return config;
}

// A view made for one test and let go at its end.
class ViewHolder {
public:
    // Retains the view before clearing the pool; in the other order the clear could destroy an
    // autoreleased view. A null view is accepted, so a test can check get() after a failed
    // creation.
    explicit ViewHolder(GLView* view) : _view(view)
    {
        if (_view) _view->retain();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    ~ViewHolder()
    {
        if (_view) _view->release();
        // The touch slots are static and outlive the view, so they are emptied along with it.
        GLViewProtocol::resetTouches();
    }
    GLView* operator->() const { return _view; }
    GLView* get() const { return _view; }

private:
    // Holds one reference, or null when creation failed.
    GLView* _view;
};

class ScreenConfig : public ::testing::Test {
protected:
    // The screen configuration is static, so the default is restored for tests that expect it.
    void TearDown() override { GLView::setScreenConfig(EGLView::Config()); }
};

TEST_F(ScreenConfig, RectInPointsTimesTheContentScaleGivesTheFrameInPixels)
{
    // The rectangle is in points and the expected size in pixels. The scale 3 row tells the two
    // rounding orders apart: 378 * 3 = 1134 and 213 * 3 = 639, whereas scaling first would give
    // 1136 and 640.
    struct Case {
        float scale;
        Rect rect;
        int width, height;
    } cases[] = {
        {1, {0, 0, 1136, 640}, 1136, 640},
        {2, {0, 0, 568, 320}, 1136, 640},
        {3, {0, 0, 378.9f, 213.5f}, 1134, 639},  // each side truncated, then scaled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The configured screen is 64 x 64 so that a view taking its size from it, and not from
        // the rectangle, would fail.
        GLView::setScreenConfig(headless(64, 64, c.scale));
        ViewHolder view(GLView::createWithRect("DemoZorvan", c.rect, 1.0f));
        ASSERT_NE(view.get(), nullptr);
        EXPECT_EQ(view->getEGLView()->getWidth(), c.width);
        EXPECT_EQ(view->getEGLView()->getHeight(), c.height);
        EXPECT_EQ(view->getContentScaleFactor(), c.scale);
        EXPECT_TRUE(view->getFrameSize().equals(Size(float(c.width), float(c.height))));
        // Until a design size is set, it equals the frame size.
        EXPECT_TRUE(view->getDesignResolutionSize().equals(view->getFrameSize()));
        EXPECT_EQ(view->getViewName(), "DemoZorvan");
        EXPECT_TRUE(view->isOpenGLReady());
        // View points to surface pixels.
        const Vec2 p = view->getEGLView()->convertPointFromViewToSurface(Vec2(10, 20));
        EXPECT_NEAR(p.x, 10 * c.scale, 1e-3);
        EXPECT_NEAR(p.y, 20 * c.scale, 1e-3);
        // Origin and size are both scaled: at scale 3 the y of 2 becomes 6 and the width of 30
        // becomes 90.
        const Rect r = view->getEGLView()->convertRectFromViewToSurface(Rect(1, 2, 30, 40));
        EXPECT_NEAR(r.size.width, 30 * c.scale, 1e-3);
        EXPECT_NEAR(r.origin.y, 2 * c.scale, 1e-3);
    }
}

TEST_F(ScreenConfig, TheFullScreenViewCoversTheConfiguredScreen)
{
    // Created with no configuration set here, so it checks the defaults: 1136 x 640, scale 1,
    // headless.
    ViewHolder defaults(GLView::create("main"));
    ASSERT_NE(defaults.get(), nullptr);
    EXPECT_TRUE(defaults->getFrameSize().equals(Size(1136, 640)));
    EXPECT_EQ(defaults->getContentScaleFactor(), 1.0f);
    EXPECT_EQ(defaults->getEGLView()->getMode(), EGLView::Mode::HEADLESS);
}

// Probes just outside the limits: zero and negative sides, one pixel above the largest side, and
// scales below 1 and above 3. Each refusal is a null result.
TEST(EGLViewCreate, OutOfRangeSizesAndScalesAreRefused)
{
    EXPECT_EQ(EGLView::create(headless(0, 640, 1)), nullptr);
    EXPECT_EQ(EGLView::create(headless(1136, -1, 1)), nullptr);
    EXPECT_EQ(EGLView::create(headless(EGLView::MAX_SIDE + 1, 64, 1)), nullptr);
    EXPECT_EQ(EGLView::create(headless(64, 64, 0.5f)), nullptr);
    EXPECT_EQ(EGLView::create(headless(64, 64, 4.0f)), nullptr);
    // Null in gives null out, so tests can nest the two create calls and check only the final
    // result.
    EXPECT_EQ(GLView::createWithEGLView(nullptr), nullptr);
}

struct ViewportCase {
    float scale;
    int pointsW, pointsH;  // the view's rectangle
    ResolutionPolicy policy;
    // The rectangle given to both the viewport and the scissor call, in design points.
    Rect points;
    // The x, y, width and height GL should report, in pixels.
    GLint expected[4];
};

// With EXACT_FIT at content scale 3 the frame is 1440 x 1080, so the axis scales are 3 and 3.375.
// The y of 20 becomes 67.5 and is cut to 67; the height of 50 becomes 168.75 and is cut to 168.
// With NO_BORDER at content scale 2, the side 10.6 * 2.25 = 23.85 is cut to 23.
TEST(GLViewHeadless, ViewportAndScissorInPointsAtEveryContentScale)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Design 480 x 320 on views of 480 x 360 points (4:3, bars top and
    // bottom with show all) at scales 1, 2 and 3; a 100 x 50 rectangle at (10, 20).
    const ViewportCase cases[] = {
        {1, 480, 360, ResolutionPolicy::SHOW_ALL, {10, 20, 100, 50}, {10, 20 + 20, 100, 50}},
        {2, 480, 360, ResolutionPolicy::SHOW_ALL, {10, 20, 100, 50}, {20, 40 + 40, 200, 100}},
        {3, 480, 360, ResolutionPolicy::SHOW_ALL, {10, 20, 100, 50}, {30, 60 + 60, 300, 150}},
        {3, 480, 360, ResolutionPolicy::EXACT_FIT, {10, 20, 100, 50}, {30, 67, 300, 168}},
        // scale 2.25, viewport x -60: -58.875 truncates towards zero.
        {2, 480, 360, ResolutionPolicy::NO_BORDER, {0.5f, 0.5f, 10.6f, 10.6f}, {-58, 1, 23, 23}},
        // Sizes a script gave (a scroll view of NaN or minus infinity): an
        // empty box, NaN at the origin.
        {1, 480, 320, ResolutionPolicy::SHOW_ALL, {kNaN, kNaN, kNaN, kNaN}, {0, 0, 0, 0}},
        {1, 480, 320, ResolutionPolicy::SHOW_ALL, {10, 20, -kInf, -kInf}, {10, 20, 0, 0}},
    };
    for (const ViewportCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " policy " << int(c.policy));
        // The table gives the view in points, while the configuration wants pixels: 480 x 360 at
        // scale 2 becomes 960 x 720.
        EGLView::Config config = headless(int(c.pointsW * c.scale), int(c.pointsH * c.scale), c.scale);
        ViewHolder view(GLView::createWithEGLView(EGLView::create(config)));
        ASSERT_NE(view.get(), nullptr);
        view->setDesignResolutionSize(480, 320, c.policy);

        view->setViewPortInPoints(c.points.origin.x, c.points.origin.y, c.points.size.width, c.points.size.height);
        GLint vp[4] = {};
        // Read from GL itself, which shows that the call reached the driver and how the floats
        // were cut to integers.
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], c.expected[0]);
        EXPECT_EQ(vp[1], c.expected[1]);
        EXPECT_EQ(vp[2], c.expected[2]);
        EXPECT_EQ(vp[3], c.expected[3]);

        // The scissor must follow the same arithmetic as the viewport; otherwise clipped content
        // would be off by a pixel from what is drawn.
        view->setScissorInPoints(c.points.origin.x, c.points.origin.y, c.points.size.width, c.points.size.height);
        GLint box[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_EQ(box[0], c.expected[0]);
        EXPECT_EQ(box[1], c.expected[1]);
        EXPECT_EQ(box[2], c.expected[2]);
        EXPECT_EQ(box[3], c.expected[3]);

        // Back to points: the pixel box divided by the scale, less the bars.
        const Rect back = view->getScissorRect();
        // Starts from the truncated pixel box, so the result may differ from the points passed in.
        // In the NO_BORDER row, (-58 + 60) / 2.25 = 0.889 comes back for 0.5.
        EXPECT_NEAR(back.origin.x, (c.expected[0] - view->getViewPortRect().origin.x) / view->getScaleX(), 1e-3);
        EXPECT_NEAR(back.origin.y, (c.expected[1] - view->getViewPortRect().origin.y) / view->getScaleY(), 1e-3);
        EXPECT_NEAR(back.size.width, c.expected[2] / view->getScaleX(), 1e-3);
        EXPECT_NEAR(back.size.height, c.expected[3] / view->getScaleY(), 1e-3);

        EXPECT_FALSE(view->isScissorEnabled());
        // Switched directly in GL, past the view, to show that isScissorEnabled reports the GL
        // state.
        glEnable(GL_SCISSOR_TEST);
        EXPECT_TRUE(view->isScissorEnabled());
        glDisable(GL_SCISSOR_TEST);
    }
}

// Puts a headless view, a dispatcher and two listeners together and writes each event to one log.
// Tests inject input at the platform view and compare the log lines, which covers the whole path
// from surface pixels to design points.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GLViewProtocol::resetTouches();
        // 960 x 640 pixels at scale 2 (480 x 320 points); design 480 x 320
        // with show all: scale 2, no bars.
        view = GLView::createWithEGLView(EGLView::create(headless(960, 640, 2)));
        ASSERT_NE(view, nullptr);
        // The test's own reference, needed because the pool is cleared at the end of SetUp.
        view->retain();
        view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        view->setEventDispatcher(dispatcher);

        auto* touches = EventListenerTouchAllAtOnce::create();
        // Each callback names its phase, so a touch delivered to the wrong one shows up in the
        // log.
        touches->onTouchesBegan = [this](const std::vector<Touch*>& t, Event*) { record("began", t); };
        touches->onTouchesMoved = [this](const std::vector<Touch*>& t, Event*) { record("moved", t); };
        touches->onTouchesEnded = [this](const std::vector<Touch*>& t, Event*) { record("ended", t); };
        touches->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event*) { record("cancelled", t); };
        dispatcher->addEventListenerWithFixedPriority(touches, 1);

        auto* keys = EventListenerKeyboard::create();
        // Key codes are logged as their numeric values, which is what the key test compares.
        keys->onKeyPressed = [this](EventKeyboard::KeyCode k, Event*) { log.push_back("down " + std::to_string(int(k))); };
        keys->onKeyReleased = [this](EventKeyboard::KeyCode k, Event*) { log.push_back("up " + std::to_string(int(k))); };
        dispatcher->addEventListenerWithFixedPriority(keys, 1);
        // Drops the pool's references now, leaving the view to the test's reference and the
        // listeners to the dispatcher.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void TearDown() override
    {
        GLViewProtocol::resetTouches();
        // The view goes before the dispatcher it was given. Both pointers are checked because
        // SetUp stops early when no view could be made, and TearDown still runs.
        if (view) view->release();
        if (dispatcher) dispatcher->release();
    }

    // Writes one line per event, such as "began 0@100,50": the phase, then slot and point for each
    // touch. The %g format prints whole numbers without decimals, which keeps the expected strings
    // short.
    void record(const char* phase, const std::vector<Touch*>& touches)
    {
        std::string line = phase;
        for (Touch* t : touches) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, " %d@%g,%g", t->getId(), t->getLocationInView().x,
                          t->getLocationInView().y);
            line += buffer;
        }
        log.push_back(line);
    }

    // Valid while the view has not ended.
    EGLView* platform() const { return view->getEGLView(); }

    GLView* view = nullptr;
    EventDispatcher* dispatcher = nullptr;
    // Touches and keys share the log, so their relative order is kept.
    std::vector<std::string> log;
};

// The view scale is 2 and there are no bars, so the pixel (200, 100) arrives as (100, 50). Finger
// 78 gets slot 0 again because finger 77 has ended by then.
TEST_F(InputFixture, InjectedTouchesArriveInDesignPoints)
{
    platform()->injectTouchBegin(77, 200, 100);
    platform()->injectTouchMove(77, 220, 140);
    platform()->injectTouchEnd(77, 240, 180);
    platform()->injectTouchBegin(78, 2, 4);
    platform()->injectTouchCancel(78, 6, 8);
    EXPECT_EQ(log, (std::vector<std::string>{"began 0@100,50", "moved 0@110,70", "ended 0@120,90",
                                              "began 0@1,2", "cancelled 0@3,4"}));
}

TEST_F(InputFixture, AtMostTenTouchesAreTakenFromOneCall)
{
    // The engine tracks five fingers; of eleven only the first ten reach
    // it, and of those the first five get slots.
    intptr_t ids[11];
    float xs[11];
    float ys[11];
    // Even pixel values, so that halving them gives whole design points: finger i lands at (i, i).
    for (int i = 0; i < 11; ++i) {
        ids[i] = 100 + i;
        xs[i] = ys[i] = float(2 * i);
    }
    platform()->touchesBegan(11, ids, xs, ys);
    // All fingers of one call arrive in a single event.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "began 0@0,0 1@1,1 2@2,2 3@3,3 4@4,4");
    // Ends for fingers that never got a slot are ignored, and the five tracked ones free theirs.
    platform()->touchesEnded(11, ids, xs, ys);
    EXPECT_EQ(GLViewProtocol::getActiveTouchCount(), 0);
}

TEST_F(InputFixture, KeysGoToTheDispatcher)
{
    platform()->injectKey(EventKeyboard::KeyCode::KEY_BACK, true);
    platform()->injectKey(EventKeyboard::KeyCode::KEY_BACK, false);
    // Pressed and not released: no matching "up" may appear in the log.
    platform()->injectKey(EventKeyboard::KeyCode::KEY_A, true);
    EXPECT_EQ(log, (std::vector<std::string>{"down 7", "up 7", "down 43"}));
}

// A text target that keeps what it receives: the text, the number of deletions and the keyboard
// notifications in order of arrival.
class TextField : public IMEDelegate {
public:
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* text, size_t length) override { content.append(text, length); }
    // Removes one byte, which is a whole character for the ASCII "!" deleted in the test. An empty
    // string is left alone because pop_back on it is undefined, but the call still counts.
    void deleteBackward() override
    {
        if (!content.empty()) content.pop_back();
        ++deletes;
    }
    // The notification arrives by reference, so a copy is stored for checks after the call.
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override { notes.push_back({"willShow", info}); }
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override { notes.push_back({"didShow", info}); }
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override { notes.push_back({"willHide", info}); }
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override { notes.push_back({"didHide", info}); }

    std::string content;
    int deletes = 0;
    std::vector<std::pair<std::string, IMEKeyboardNotificationInfo>> notes;
};

TEST_F(InputFixture, TextReachesTheAttachedFieldAndMarkedTextWaits)
{
    TextField field;
    // Text goes to the attached delegate, so attaching has to succeed before anything is inserted.
    ASSERT_TRUE(field.attachWithIME());
    platform()->insertText("\xE4\xBD\xA0\xE5\xA5\xBD");
    platform()->insertText("!");
    // Takes back the "!", so the content should again be just the first insertion.
    platform()->deleteBackward();
    platform()->setMarkedText("ab");
    // The marked "ab" is still held by the platform view and must not show in the field yet.
    EXPECT_EQ(field.content, "\xE4\xBD\xA0\xE5\xA5\xBD");
    // Ending the marking is what commits the pending text to the field and empties the marked
    // text.
    platform()->unmarkText();
    // The literal is split because a hex escape takes every hex digit after it: written as one
    // string, a and b would be read as part of \xBD.
    EXPECT_EQ(field.content, "\xE4\xBD\xA0\xE5\xA5\xBD" "ab");
    EXPECT_EQ(field.deletes, 1);
    EXPECT_TRUE(platform()->getMarkedText().empty());
    field.detachWithIME();
}

// Follows one cycle of the keyboard: shown, dismissed by a tap, then normal touches again.
TEST_F(InputFixture, TheKeyboardIsAnnouncedInDesignPointsAndATapOnlyDismissesIt)
{
    // It is not attached here, so the notifications have to reach delegates that aren't receiving
    // text.
    TextField field;
    view->setIMEKeyboardState(true);
    ASSERT_EQ(field.notes.size(), 2u);
    EXPECT_EQ(field.notes[0].first, "willShow");
    EXPECT_EQ(field.notes[1].first, "didShow");
    EXPECT_TRUE(platform()->isKeyboardShown());
    // 320 points high at scale 2, view scale 2: the keyboard covers the
    // bottom 128 design points (0.4 of the height), rising from below.
    const IMEKeyboardNotificationInfo& shown = field.notes[1].second;
    // 0.4 * 320 = 128. The rectangle's y runs upwards from the bottom edge, so 0 is fully shown
    // and -128 fully hidden.
    EXPECT_TRUE(shown.end.equals(Rect(0, 0, 480, 128)));
    EXPECT_TRUE(shown.begin.equals(Rect(0, -128, 480, 128)));
    EXPECT_FLOAT_EQ(shown.duration, EGLView::KEYBOARD_ANIMATION_DURATION);

    // While the keyboard is up a tap closes it and reaches nobody; moves
    // and ends are ignored.
    platform()->injectTouchMove(5, 10, 10);
    platform()->injectTouchBegin(5, 10, 10);
    // Neither the move nor the dismissing tap may be logged; otherwise a button under the finger
    // would fire as the keyboard closes.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(platform()->isKeyboardShown());
    ASSERT_EQ(field.notes.size(), 4u);
    EXPECT_EQ(field.notes[2].first, "willHide");
    EXPECT_EQ(field.notes[3].first, "didHide");
    // Hiding ends where showing began, below the bottom edge.
    EXPECT_TRUE(field.notes[3].second.end.equals(Rect(0, -128, 480, 128)));

    // Closing a closed keyboard tells nobody; the next tap is a touch again.
    view->setIMEKeyboardState(false);
    EXPECT_EQ(field.notes.size(), 4u);
    platform()->injectTouchBegin(6, 10, 10);
    // This tap reaches the listener because the keyboard was already closed.
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(InputFixture, KeyboardFramesFollowEveryContentScale)
{
    // The same 320-point-high view at scale 3 (960 x 960 would be square;
    // use 1440 x 960) with design 480 x 320: the frames match scale 2's.
    ViewHolder scale3(GLView::createWithEGLView(EGLView::create(headless(1440, 960, 3))));
    ASSERT_NE(scale3.get(), nullptr);
    // 1440 / 480 = 3 and 960 / 320 = 3, so the design fills the frame without bars.
    scale3->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
    TextField field;
    scale3->setIMEKeyboardState(true);
    ASSERT_EQ(field.notes.size(), 2u);
    EXPECT_TRUE(field.notes[1].second.end.equals(Rect(0, 0, 480, 128)));

    // The keyboard slide: design points to view points at scale 3.
    scale3->getEGLView()->doAnimationWhenKeyboardMove(0.25f, 30);
    // 30 design points are 90 pixels at view scale 3 and 30 view points at content scale 3. The
    // negative y moves the view up.
    EXPECT_TRUE(scale3->getEGLView()->getFrameOrigin().equals(Vec2(0, -30)));
    // The distances add up, so the opposite move brings the view back to the origin.
    scale3->getEGLView()->doAnimationWhenKeyboardMove(0.25f, -30);
    EXPECT_TRUE(scale3->getEGLView()->getFrameOrigin().equals(Vec2(0, 0)));
    // Hidden again while the field still exists to hear about it.
    scale3->setIMEKeyboardState(false);
}

// The parameter is passed on as allowSurfaceless; false forces the pbuffer path.
class HeadlessContexts : public ::testing::TestWithParam<bool> {};

// With a surfaceless context and with the pbuffer fallback.
TEST_P(HeadlessContexts, PresentingCountsFramesAndTheLastOneIsWrittenAsPNG)
{
    EGLView::Config config = headless(64, 48, 1);
    config.allowSurfaceless = GetParam();
    ViewHolder view(GLView::createWithEGLView(EGLView::create(config)));
    ASSERT_NE(view.get(), nullptr);
    EGLView* platform = view->getEGLView();
    // Only the forbidden case is checked. When surfaceless contexts are allowed, whether one is
    // used depends on the driver.
    if (!GetParam()) {
        EXPECT_FALSE(platform->isSurfaceless());
    }
    GLint depthBits = 0, stencilBits = 0;
    // The depth and stencil queries describe the bound framebuffer, so the view's own is bound
    // first.
    glBindFramebuffer(GL_FRAMEBUFFER, platform->getFramebuffer());
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_EQ(depthBits, 24);
    EXPECT_EQ(stencilBits, 8);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_FALSE(platform->readLastFrame(rgba, w, h));  // nothing presented yet

    // Left half red, right half blue, the top 8 rows green.
    glBindFramebuffer(GL_FRAMEBUFFER, platform->getFramebuffer());
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor limits glClear, so each colour fills just its box. GL counts rows from the
    // bottom, so y = 40 with height 8 covers the top rows.
    glEnable(GL_SCISSOR_TEST);
    glScissor(32, 0, 32, 48);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 40, 64, 8);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    view->swapBuffers();
    // Presents again without drawing. The count goes up, and the picture must still be there when
    // it is read.
    view->swapBuffers();
    EXPECT_EQ(platform->getPresentedFrames(), 2u);

    ASSERT_TRUE(platform->readLastFrame(rgba, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    // Captures the buffer by reference, so it also works on the second read further down. The
    // index is (y * 64 + x) * 4, so at(5, 20) starts at byte 5140.
    auto at = [&](int x, int y) { return &rgba[(size_t(y) * 64 + size_t(x)) * 4]; };  // top row first
    EXPECT_EQ(at(0, 0)[1], 255);    // green at the top
    EXPECT_EQ(at(5, 20)[0], 255);   // red on the left
    EXPECT_EQ(at(60, 47)[2], 255);  // blue on the right

    // The process id in the name keeps test processes running at the same time from writing to the
    // same file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kite-view-" + std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(platform->saveLastFrameToPNG(path));
    Image* image = Image::poolNew();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(image->initWithImageData(bytes.data(), ssize_t(bytes.size())));
    EXPECT_EQ(image->getFileType(), Image::Format::PNG);
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 48);
    // The file has no alpha, so a pixel takes three bytes and not the four of the read-back
    // buffer. The indexing below relies on this.
    ASSERT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    // Points into the image's own data, so it must not be used after the image is released.
    const unsigned char* px = image->getData();
    auto pixel = [&](int x, int y) { return px + (size_t(y) * 64 + size_t(x)) * 3; };  // file rows top first
    EXPECT_EQ(pixel(10, 2)[0], 0);
    EXPECT_EQ(pixel(10, 2)[1], 255);
    EXPECT_EQ(pixel(10, 30)[0], 255);
    EXPECT_EQ(pixel(10, 30)[2], 0);
    EXPECT_EQ(pixel(50, 30)[2], 255);
    EXPECT_EQ(pixel(50, 30)[0], 0);
    image->release();
    std::filesystem::remove(path);

    // A kept frame survives drawing after the present.
    platform->setKeepLastFrame(true);
    view->swapBuffers();
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(platform->readLastFrame(rgba, w, h));
    // The white clear after the present was never presented, so the read must give the earlier
    // red: 255 in the red channel and 0 in the green.
    EXPECT_EQ(at(5, 20)[0], 255);
    EXPECT_EQ(at(5, 20)[1], 0);

    // A path that can't be opened is reported through the return value.
    EXPECT_FALSE(platform->saveLastFrameToPNG("/nonexistent-dir/frame.png"));
}

// Each presented frame is fenced, and presenting waits for the frame before:
// however fast frames come, at most one is left to the driver.
TEST_P(HeadlessContexts, PresentingLeavesAtMostOneFrameToTheDriver)
{
    EGLView::Config config = headless(512, 512, 1);
    config.allowSurfaceless = GetParam();
    ViewHolder view(GLView::createWithEGLView(EGLView::create(config)));
    ASSERT_NE(view.get(), nullptr);
    EGLView* platform = view->getEGLView();
    EXPECT_TRUE(platform->hasFrameFences());
    // Nothing has been presented, so no frame can be pending.
    EXPECT_EQ(platform->getFramesInFlight(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, platform->getFramebuffer());
    glDisable(GL_SCISSOR_TEST);
    for (int i = 0; i < 8; ++i) {
        // Green rises from 0 to 7 / 7 = 1, so the last frame can be told from those before it.
        glClearColor(0, static_cast<float>(i) / 7.0f, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        view->swapBuffers();
        // Checked after each present, so a queue that grows partway through is caught, with the
        // frame number in the message.
        EXPECT_LE(platform->getFramesInFlight(), 1) << i;
    }
    // Waits until the driver has finished all commands, after which the last frame's fence must
    // count as passed.
    glFinish();
    EXPECT_EQ(platform->getFramesInFlight(), 0);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(platform->readLastFrame(rgba, w, h));
    // The green byte of the first pixel: 255 means that the eighth frame was read and not an older
    // one.
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(platform->getPresentedFrames(), 8u);
}

// Runs each of the two tests above twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(SurfacelessOrPbuffer, HeadlessContexts, ::testing::Bool());

// The design space as the frame loop would set it up: an orthographic
// projection over the design resolution, in force while it lives.
struct DesignSpace {
    // Loads a projection that maps x from 0 to the design width and y from 0 to the design height
    // onto the viewport, then gives the loop this stack for the drawing code to use.
    explicit DesignSpace(Size size)
    {
        Mat4 m;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &m);
        stack.loadMatrix(MatrixStackType::PROJECTION, m);
        loop.matrixStack = &stack;
        loop.totalFrames = 1;
    }
    // Declared before the loop, which keeps a pointer to it: members are destroyed in reverse
    // order, so the loop goes first.
    MatrixStack stack;
    test::TestLoop loop;
};

TEST(GLViewHeadless, PrimitivesDrawnInDesignPointsLandInTheLetterboxedFrame)
{
    // 480 x 360 points at scale 2: a 960 x 720 frame. Design 480 x 320 with
    // show all: scale 2, bars of 40 pixels above and below.
    ViewHolder view(GLView::createWithEGLView(EGLView::create(headless(960, 720, 2))));
    ASSERT_NE(view.get(), nullptr);
    // GL calls act on the current context, so it is selected before the GPU query and the first
    // draw.
    ASSERT_TRUE(view->getEGLView()->makeCurrent());
    gatherGPUInfo();
    // The cache may still hold bindings from another test's context and would then skip calls that
    // this context needs.
    GL::invalidateStateCache();
    view->setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
    DesignSpace space(view->getDesignResolutionSize());

    glViewport(0, 0, 960, 720);
    // Red fills the whole frame first, so what the design viewport doesn't cover remains visible
    // as bars.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view->setViewPortInPoints(0, 0, 480, 320);
    // The source replaces what is there, so the pixels can be compared with exact colours.
    GL::blendFunc(GL_ONE, GL_ZERO);
    DrawPrimitives::drawSolidRect(Vec2(0, 0), Vec2(480, 320), Color4F::GREEN);
    DrawPrimitives::drawColor4F(1, 1, 1, 1);
    // A radius of 20 design points is 40 pixels at scale 2.
    DrawPrimitives::drawSolidCircle(Vec2(100, 100), 20, 0, 32);
    view->swapBuffers();

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kite-view-primitives-" + std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(view->getEGLView()->saveLastFrameToPNG(path));
    // The shared drawing objects and programs belong to this context, so they are freed before the
    // holder lets the view go at the end of the test.
    DrawPrimitives::free();
    GLProgramCache::destroyInstance();
    GL::useProgram(0);
    GL::invalidateStateCache();

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes are in memory by now, so the file is removed before an ASSERT can end the test
    // early.
    std::filesystem::remove(path);
    Image* image = Image::poolNew();
    ASSERT_TRUE(image->initWithImageData(bytes.data(), ssize_t(bytes.size())));
    ASSERT_EQ(image->getWidth(), 960);
    ASSERT_EQ(image->getHeight(), 720);
    ASSERT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    const unsigned char* px = image->getData();
    // Exact comparison, which works because the probes lie inside flat areas or at pixel-aligned
    // edges.
    auto isColour = [&](int x, int y, int r, int g, int b) {  // file rows top first
        const unsigned char* p = px + (size_t(y) * 960 + size_t(x)) * 3;
        return p[0] == r && p[1] == g && p[2] == b;
    };
    // Left edge, middle and right edge, to show that the bars span the full width. Rows 39/40 and
    // 679/680 are the pairs on either side of each border: 720 - 40 = 680.
    for (int x : {0, 480, 959}) {
        EXPECT_TRUE(isColour(x, 0, 255, 0, 0)) << x;     // top bar
        EXPECT_TRUE(isColour(x, 39, 255, 0, 0)) << x;
        EXPECT_TRUE(isColour(x, 40, 0, 255, 0)) << x;    // the design area
        EXPECT_TRUE(isColour(x, 679, 0, 255, 0)) << x;
        EXPECT_TRUE(isColour(x, 680, 255, 0, 0)) << x;   // bottom bar
    }
    // The circle's centre, design (100, 100): pixel (200, 720 - 40 - 200).
    EXPECT_TRUE(isColour(200, 480, 255, 255, 255));
    // 50 pixels to the right of the centre is 25 design points, outside the radius of 20, so the
    // green shows.
    EXPECT_TRUE(isColour(200 + 50, 480, 0, 255, 0));
    image->release();
}

TEST(GLViewHeadless, EndLetsTheFrameDriverAndThePlatformViewGo)
{
    ViewHolder view(GLView::createWithEGLView(EGLView::create(headless(32, 32, 1))));
    ASSERT_NE(view.get(), nullptr);
    EGLView* platform = view->getEGLView();
    // Keeps the platform view alive after the GL view lets it go, so its state can still be
    // examined.
    platform->retain();
    // The link runs both ways, and end has to clear both sides.
    EXPECT_EQ(platform->getGLView(), view.get());
    // A platform view serves one GL view.
    EXPECT_EQ(GLView::createWithEGLView(platform), nullptr);

    int ends = 0;
    view->setEndListener([&] { ++ends; });
    view->end();
    // The second call must do nothing, so the listener is told once.
    view->end();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(view->isOpenGLReady());
    EXPECT_EQ(view->getEGLView(), nullptr);
    EXPECT_EQ(platform->getGLView(), nullptr);
    // Only the test's own reference is left: the GL view has released its one.
    EXPECT_EQ(platform->getReferenceCount(), 1u);
    view->swapBuffers();  // nothing to present: no effect
    // The GL view object outlives end, so its methods must cope with having no platform view.
    view->setIMEKeyboardState(true);
    EXPECT_FALSE(platform->isKeyboardShown());
    platform->release();
}

} // namespace
