// What the drawing benchmarks share: a 1136 x 640 offscreen target on the
// headless test context, and a hook on glDrawElements that adds up the time
// spent inside the driver's draw calls (or skips them, to time the engine's
// side of a frame alone).
#pragma once

#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"
#include "support/GLTestContext.h"

#include <GLES2/gl2.h>

#include <chrono>

namespace kite::bench {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1136;
constexpr int kHeight = 640;

struct DrawTimer {
    static inline double driverSeconds = 0;
    static inline bool skipDraws = false;
    static inline decltype(GLApi::DrawElements) realDrawElements = nullptr;

    static void GL_APIENTRY drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
    {
        if (skipDraws) {
            return;
        }
        auto t0 = Clock::now();
        realDrawElements(mode, count, type, indices);
        driverSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }

    // Puts the hook in the GL table once.
    static void install()
    {
        if (realDrawElements == nullptr) {
            realDrawElements = gl.DrawElements;
            gl.DrawElements = drawElements;
        }
    }
};

// Makes the test context current and binds a kWidth x kHeight RGBA
// framebuffer with the viewport over it. False when there is no context or
// the framebuffer is incomplete.
inline bool bindOffscreenTarget(GLuint& fbo, GLuint& color)
{
    if (!kite::test::GLTestContext::instance().prepare()) {
        return false;
    }
    gl.GenTextures(1, &color);
    GL::bindTexture2D(color);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.Viewport(0, 0, kWidth, kHeight);
    return complete;
}

} // namespace kite::bench
