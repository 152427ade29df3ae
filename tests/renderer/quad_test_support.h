#pragma once
// Shared by the renderer and texture-atlas tests: white quads placed in pixels
// of the headless viewport, and the fixture that prepares the context with or
// without vertex array objects (a driver without extensions stands in for one
// that has none).

#include "kite/foundation/Configuration.h"
#include "kite/foundation/Types.h"
#include "kite/renderer/GLApi.h"
#include "support/GLTest.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

namespace kite {
namespace test {

// A white quad over the pixel rectangle [x0, x1) x [y0, y1) of the 256 x 256
// viewport, in the clip space the no-MVP program draws in.
inline V3F_C4B_T2F_Quad quadAt(float x0, float y0, float x1, float y1)
{
    auto nx = [](float x) { return x / 128.0f - 1.0f; };
    V3F_C4B_T2F_Quad q;
    q.tl.vertices = Vec3(nx(x0), nx(y1), 0);
    q.bl.vertices = Vec3(nx(x0), nx(y0), 0);
    q.tr.vertices = Vec3(nx(x1), nx(y1), 0);
    q.br.vertices = Vec3(nx(x1), nx(y0), 0);
    for (V3F_C4B_T2F* v : {&q.tl, &q.bl, &q.tr, &q.br}) {
        v->colors = Color4B(255, 255, 255, 255);
        v->texCoords = Tex2F(0.5f, 0.5f);
    }
    return q;
}

// The context of the quad tests, made current and cleared to transparent
// black, with the driver's facts (parameter true: vertex array objects) or
// with no extensions (false). Skipped when vertex array objects were asked for
// and the driver has none. A fixture with more to set up calls this SetUp
// first and stops when it failed or skipped the test.
class QuadTest : public GLTestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        if (!GetParam()) {
            GPUInfo info;
            info.maxTextureSize = 4096;
            info.extensions = "";
            Configuration::getInstance()->setGPUInfo(info);
        } else if (!Configuration::getInstance()->supportsShareableVAO()) {
            GTEST_SKIP() << "the driver has no vertex array objects";
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, ctx().width(), ctx().height());
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
};

} // namespace test
} // namespace kite
