#pragma once
// A fixture for tests that run the real director: a headless 1136 x 640 view
// (design size the same, 2D projection) and a clock that only the test moves,
// one frame of 1/60 s at a time by default. The director, the frame driver
// and the view end with each test.

#include "kite/director/Application.h"
#include "kite/director/Director.h"
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/view/GLView.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kite::test {

class HeadlessDirectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileUtilsLinux::registerFactory();
        now = 1000000;
        Director::setClock([](int64_t& us) {
            us = now;
            return true;
        });
        director = Director::getInstance();
        view = GLView::createWithRect(viewName, Rect(0, 0, 1136, 640), 1.0f);
        ASSERT_NE(view, nullptr);
        view->setDesignResolutionSize(1136, 640, ResolutionPolicy::SHOW_ALL);
        director->setOpenGLView(view);
        director->setProjection(Director::Projection::_2D);
    }

    void TearDown() override
    {
        if (Director* d = Director::peekInstance()) {
            d->endToLua();
            d->mainLoop();
        }
        KTDirectorCaller::destroy();
        Director::setClock(nullptr);
        cpp_log_take();
    }

    // Moves the clock by `us` microseconds and runs one turn of the main loop.
    void frame(int64_t us = 16667)
    {
        now += us;
        Director::getInstance()->mainLoop();
    }

    // RGB of pixel (x, y) of the last frame, x from the left, y from the top;
    // empty when there is no frame or the pixel lies outside it.
    std::vector<uint8_t> pixelAt(int x, int y)
    {
        std::vector<uint8_t> rgba;
        int w = 0;
        int h = 0;
        if (!view->getEGLView()->readLastFrame(rgba, w, h) || x >= w || y >= h) {
            return {};
        }
        const size_t at = (static_cast<size_t>(y) * w + x) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2]};
    }

    // The director's clock, in microseconds.
    static inline int64_t now = 0;
    // The view's name; a test may set it before this fixture's SetUp runs.
    const char* viewName = "Kite test view";
    Director* director = nullptr;
    GLView* view = nullptr;
};

} // namespace kite::test
