#pragma once
// What the layers below the director take from the frame loop while it runs:
// the scheduler, the action manager and the event dispatcher that new nodes
// join, the matrix stacks that visits keep in step and the built-in uniforms
// read, the window size in points, the content scale factor, and the frame
// count and animation interval the time uniforms are made of.
//
// The director owns one, keeps it current and installs it while it lives;
// tests install their own. While none is installed every pointer is null, the
// window is 0 x 0, the factor 1, no frame has been drawn and the interval is
// 1/60 s. Main thread only.

#include "kite/foundation/Geometry.h"

#include <functional>

namespace kite {

class ActionManagerBase;
class EventDispatcher;
class MatrixStack;
class Scheduler;

struct RunningLoop {
    Scheduler* scheduler = nullptr;
    ActionManagerBase* actionManager = nullptr;
    EventDispatcher* eventDispatcher = nullptr;
    MatrixStack* matrixStack = nullptr;
    Size winSize;                           // points
    float contentScaleFactor = 1.0f;        // pixels per point, as set
    unsigned int totalFrames = 0;
    double animationInterval = 1.0 / 60.0;  // seconds
    // Puts the loop's own projection back (viewport, projection stack, an
    // identity model-view) and its viewport alone; render targets use them
    // to return from their own. Empty when the loop has none to offer.
    std::function<void()> resetProjection;
    std::function<void()> resetViewport;

    // The content scale factor for turning points into pixels and back: the
    // factor when it is above 0, else 1.
    float pixelScale() const { return contentScaleFactor > 0.0f ? contentScaleFactor : 1.0f; }

    // The loop installed, or the empty one.
    static const RunningLoop& current() { return s_installed != nullptr ? *s_installed : empty(); }
    // Installs the loop (not owned; it must outlive its installation); null
    // puts the empty one back.
    static void install(const RunningLoop* loop);

private:
    static const RunningLoop& empty();
    static const RunningLoop* s_installed;
};

} // namespace kite
