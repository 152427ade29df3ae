#pragma once
// One clip through the stencil buffer, shared by every node that clips by
// stencil. Each clip being drawn takes one stencil bit (its layer): the layer
// is cleared over the whole screen, the clip's shape is drawn into it, and the
// content is drawn only where this layer and every layer below it are set, so
// nested clips cut each other down to their intersection. Clips nest up to the
// number of stencil bits, whichever node kinds they belong to.
//
// Visit time: enterVisit()/leaveVisit() bracket the visit of a clip's tree.
// Render time (in render commands, in this order): beginStencil() before the
// shape is drawn, beginContent() before the content, end() after it. The
// stencil and depth state found at beginStencil() is put back by end().

#include <GLES2/gl2.h>

namespace kite {

class StencilClip {
public:
    // The stencil bits of the frame buffer, read from the current context the
    // first time they are asked for (and again while none were found).
    static int stencilBits();
    // The bits as last read; -1 before the first read.
    static int knownStencilBits();
    // Clips nested in the visit under way (visit time).
    static int visitDepth();
    // Counts one more nested clip; false, counting nothing, when every stencil
    // bit is taken by the clips around it.
    static bool enterVisit();
    static void leaveVisit();

    // Saves the stencil and depth state, takes the next layer, clears it (sets
    // it when inverted) and makes the next draws write the layer only.
    void beginStencil(bool inverted);
    // Draws from here on show where this layer and all below it are set.
    void beginContent();
    // Puts back the saved state and gives the layer back.
    void end();

private:
    GLboolean _stencilEnabled = GL_FALSE;
    GLuint _stencilWriteMask = ~0u;
    GLenum _stencilFunc = GL_ALWAYS;
    GLint _stencilRef = 0;
    GLuint _stencilValueMask = ~0u;
    GLenum _stencilFail = GL_KEEP;
    GLenum _stencilPassDepthFail = GL_KEEP;
    GLenum _stencilPassDepthPass = GL_KEEP;
    GLboolean _depthWriteMask = GL_TRUE;
    GLint _maskLayerLessEqual = 0;
};

} // namespace kite
