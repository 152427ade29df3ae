#pragma once
// A running loop of a test's own, in force while it lives: no scheduler,
// action manager, dispatcher or matrix stack until the test sets them, a
// 0 x 0 window and the factor 1 until it sets those.

#include "kite/foundation/RunningLoop.h"

namespace kite::test {

class TestLoop : public RunningLoop {
public:
    TestLoop() { RunningLoop::install(this); }
    ~TestLoop()
    {
        if (&RunningLoop::current() == this) {
            RunningLoop::install(nullptr);
        }
    }
    TestLoop(const TestLoop&) = delete;
    TestLoop& operator=(const TestLoop&) = delete;
};

} // namespace kite::test
