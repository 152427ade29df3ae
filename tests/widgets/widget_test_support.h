#pragma once
// The widget tests' fixture: the real director on the headless view with a
// running scene, and touches injected through the view in GL coordinates
// (points from the bottom left of the 1136 x 640 view).

#include "kite/foundation/Log.h"
#include "kite/scene/Scene.h"
#include "support/HeadlessDirector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kite::test {

class WidgetSceneTest : public HeadlessDirectorTest {
public:
    void SetUp() override
    {
        HeadlessDirectorTest::SetUp();
        scene = Scene::create();
        director->runWithScene(scene);
        // The first turn only starts the clock; the second makes the scene run.
        frame();
        frame();
        cpp_log_take();
    }

    void touchBegin(float x, float y) { inject(&GLViewProtocol::handleTouchesBegin, x, y); }
    void touchMove(float x, float y) { inject(&GLViewProtocol::handleTouchesMove, x, y); }
    void touchEnd(float x, float y) { inject(&GLViewProtocol::handleTouchesEnd, x, y); }
    void touchCancel(float x, float y) { inject(&GLViewProtocol::handleTouchesCancel, x, y); }

    // The messages logged under "error" since the last call.
    std::vector<std::string> errors()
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

private:
    void inject(void (GLViewProtocol::*handler)(int, intptr_t[], float[], float[]), float x, float y)
    {
        intptr_t id = 1;
        float vx = x;
        float vy = 640.0f - y;
        (view->*handler)(1, &id, &vx, &vy);
    }
};

} // namespace kite::test
