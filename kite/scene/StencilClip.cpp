/*
 * Assigns stencil bits by nesting depth and sets the GL state for each phase of a clip. Two
 * counters are shared by all clips: g_visitDepth limits nesting during the visit, and g_layer
 * picks the bit while drawing. Each object holds the state saved by its own beginStencil(), so it
 * must finish with end() before it begins again.
 */
#include "kite/scene/StencilClip.h"

#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/DrawPrimitives.h"
#include "kite/renderer/GLApi.h"

namespace kite {

namespace {

// Values of 0 or below make stencilBits() query GL again.
GLint g_stencilBits = -1;
// The layer of the clip being drawn (render time); -1 outside any.
GLint g_layer = -1;
// Clips nested in the visit under way.
int g_visitDepth = 0;

} // namespace

int StencilClip::stencilBits()
{
    if (g_stencilBits <= 0) {
        GLint bits = 0;
        gl.GetIntegerv(GL_STENCIL_BITS, &bits);
        g_stencilBits = bits;
    }
    return g_stencilBits;
}

int StencilClip::knownStencilBits()
{
    return g_stencilBits;
}

int StencilClip::visitDepth()
{
    return g_visitDepth;
}

bool StencilClip::enterVisit()
{
    // With 8 bits, depths 0 to 7 may enter and a ninth nested clip is refused. A refused visit
    // must not call leaveVisit().
    if (g_visitDepth >= stencilBits()) {
        return false;
    }
    ++g_visitDepth;
    return true;
}

void StencilClip::leaveVisit()
{
    if (g_visitDepth > 0) {
        --g_visitDepth;
    }
}

void StencilClip::beginStencil(bool inverted)
{
    ++g_layer;
    const GLuint mask = g_layer < 32 ? (1u << g_layer) : 0u;
    // This bit and all lower ones: layer 2 has mask 4 and gives 4 | 3 = 7.
    _maskLayerLessEqual = static_cast<GLint>(mask | (mask - 1u));

    _stencilEnabled = gl.IsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    gl.GetIntegerv(GL_STENCIL_WRITEMASK, &value);
    _stencilWriteMask = static_cast<GLuint>(value);
    gl.GetIntegerv(GL_STENCIL_FUNC, &value);
    _stencilFunc = static_cast<GLenum>(value);
    gl.GetIntegerv(GL_STENCIL_REF, &_stencilRef);
    gl.GetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    _stencilValueMask = static_cast<GLuint>(value);
    gl.GetIntegerv(GL_STENCIL_FAIL, &value);
    _stencilFail = static_cast<GLenum>(value);
    gl.GetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    _stencilPassDepthFail = static_cast<GLenum>(value);
    gl.GetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    _stencilPassDepthPass = static_cast<GLenum>(value);

    gl.Enable(GL_STENCIL_TEST);
    // Limits writes to this layer's bit, so the clear below spares the outer clips.
    gl.StencilMask(mask);
    gl.GetBooleanv(GL_DEPTH_WRITEMASK, &_depthWriteMask);
    gl.DepthMask(GL_FALSE);

    // Clear this layer's bit over the whole screen (set it when inverted).
    gl.StencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    // GL_NEVER fails every fragment, so the first operation applies and no colour is written.
    gl.StencilOp(inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
    MatrixStack* stack = RunningLoop::current().matrixStack;
    if (stack != nullptr) {
        stack->pushMatrix(MatrixStackType::MODELVIEW);
        // With identity matrices the rectangle from -1 to 1 covers the whole viewport.
        stack->loadIdentityMatrix(MatrixStackType::MODELVIEW);
        stack->pushMatrix(MatrixStackType::PROJECTION);
        stack->loadIdentityMatrix(MatrixStackType::PROJECTION);
    }
    DrawPrimitives::drawSolidRect(Vec2(-1.0f, -1.0f), Vec2(1.0f, 1.0f), Color4F(1.0f, 1.0f, 1.0f, 1.0f));
    if (stack != nullptr) {
        stack->popMatrix(MatrixStackType::PROJECTION);
        stack->popMatrix(MatrixStackType::MODELVIEW);
    }

    // The shape's draws write the bit and leave the colour buffer alone.
    gl.StencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    gl.StencilOp(inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
}

void StencilClip::beginContent()
{
    gl.DepthMask(_depthWriteMask);
    // On layer 2 a pixel passes when its low three bits equal 7.
    gl.StencilFunc(GL_EQUAL, _maskLayerLessEqual, static_cast<GLuint>(_maskLayerLessEqual));
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void StencilClip::end()
{
    // The depth mask is not restored here; beginContent() has already done that.
    gl.StencilFunc(_stencilFunc, _stencilRef, _stencilValueMask);
    gl.StencilOp(_stencilFail, _stencilPassDepthFail, _stencilPassDepthPass);
    gl.StencilMask(_stencilWriteMask);
    if (!_stencilEnabled) {
        gl.Disable(GL_STENCIL_TEST);
    }
    --g_layer;
}

} // namespace kite
