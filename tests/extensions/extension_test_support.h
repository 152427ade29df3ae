#pragma once
// The extension controls under the real director: a headless 1136 x 640 view
// whose scene the test fills, fingers put down, moved and lifted through the
// view (frame pixels, y from the top), and the tagged log's errors.

#include "kite/director/Director.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Vec2.h"
#include "kite/foundation/Ref.h"
#include "kite/scene/Scene.h"
#include "support/HeadlessDirector.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kite::test {

// Points and sizes as pairs, which the test macros compare and print.
inline std::pair<float, float> xy(const Vec2& v)
{
    return {v.x, v.y};
}
inline std::pair<float, float> xy(const Size& s)
{
    return {s.width, s.height};
}

class ExtensionTest : public HeadlessDirectorTest {
protected:
    void SetUp() override
    {
        HeadlessDirectorTest::SetUp();
        scene = Scene::create();
        director->runWithScene(scene);
        frame();
        frame();
        cpp_log_take();
    }

    // One finger (id) at frame point (x, y), y from the top of the window.
    void down(float x, float y, intptr_t id = 1) { view->handleTouchesBegin(1, &id, &x, &y); }
    void move(float x, float y, intptr_t id = 1) { view->handleTouchesMove(1, &id, &x, &y); }
    void up(float x, float y, intptr_t id = 1) { view->handleTouchesEnd(1, &id, &x, &y); }
    void cancel(float x, float y, intptr_t id = 1) { view->handleTouchesCancel(1, &id, &x, &y); }
    // A tap in GL points (y from the bottom of the 640-point window).
    void tapGL(float x, float y)
    {
        down(x, 640 - y);
        up(x, 640 - y);
    }

    static std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        for (const CppLogEntry& entry : cpp_log_take()) {
            if (entry.first == "error") {
                out.push_back(entry.second);
            }
        }
        return out;
    }

    Scene* scene = nullptr;
};

} // namespace kite::test
