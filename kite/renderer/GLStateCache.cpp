/*
 * Remembers the GL state last set through these functions and skips calls that would set it again.
 * It covers the program, blending, 2D textures per unit, the vertex array object and the enabled
 * attribute arrays. The records are right only while that state is changed through here; after
 * direct GL calls, one of the invalidate functions has to mark them unknown. The state is
 * file-wide, so it describes a single GL context.
 */
#include "kite/renderer/GLStateCache.h"

#include "kite/foundation/Configuration.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Log.h"
#include "kite/renderer/GLApi.h"

namespace kite {
namespace GL {

namespace {

// Marks a record as unknown, so the next request differs from it and reaches GL. Zero would not
// do, being a valid program, texture and blend factor.
constexpr GLuint kNone = ~GLuint(0);   // no real GL name or enum has every bit set

GLuint s_currentProgram = kNone;
GLenum s_blendSource = kNone;
GLenum s_blendDestination = kNone;
GLenum s_activeTexture = kNone;
GLuint s_boundTextures[MAX_TEXTURE_UNITS] = {
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
};
GLuint s_vao = 0;
uint32_t s_attributeFlags = 0;
// False when GL's enabled attribute arrays may differ from s_attributeFlags.
bool s_attributesKnown = true;

} // namespace

void useProgram(GLuint program)
{
    if (program != s_currentProgram) {
        s_currentProgram = program;
        gl.UseProgram(program);
    }
}

// GL keeps its program in use; only the record is dropped, so the next useProgram calls GL
// whatever it is given.
void forgetCurrentProgram()
{
    s_currentProgram = kNone;
}

void deleteProgram(GLuint program)
{
    // GL may give a deleted name to a new program. If the old record stayed, useProgram would take
    // the new program for the current one and skip it.
    if (program == s_currentProgram) {
        s_currentProgram = kNone;
    }
    gl.DeleteProgram(program);
}

void blendFunc(GLenum sfactor, GLenum dfactor)
{
    if (sfactor == s_blendSource && dfactor == s_blendDestination) {
        return;
    }
    s_blendSource = sfactor;
    s_blendDestination = dfactor;
    // One times the source plus zero times the destination is a plain overwrite, so blending is
    // switched off instead.
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        gl.Disable(GL_BLEND);
    } else {
        gl.Enable(GL_BLEND);
        gl.BlendFunc(sfactor, dfactor);
    }
}

void bindTexture2D(GLuint textureId)
{
    bindTexture2DN(0, textureId);
}

void bindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    if (textureUnit >= GLuint(MAX_TEXTURE_UNITS)) {
        cpp_log("error", "GL::bindTexture2DN: texture unit %u is outside 0 to %d\n", textureUnit,
                MAX_TEXTURE_UNITS - 1);
        return;
    }
    // This early return leaves the active unit as it was, so callers cannot count on textureUnit
    // being active afterwards.
    if (s_boundTextures[textureUnit] == textureId) {
        return;
    }
    s_boundTextures[textureUnit] = textureId;
    const GLenum unit = GL_TEXTURE0 + textureUnit;
    if (s_activeTexture != unit) {
        s_activeTexture = unit;
        gl.ActiveTexture(unit);
    }
    gl.BindTexture(GL_TEXTURE_2D, textureId);
}

void deleteTexture(GLuint textureId)
{
    if (s_boundTextures[0] == textureId) {
        s_boundTextures[0] = kNone;
    }
    gl.DeleteTextures(1, &textureId);
}

bool vertexArrayObjectsUsable()
{
    return Configuration::getInstance()->supportsShareableVAO() && gl.GenVertexArraysOES != nullptr &&
           gl.BindVertexArrayOES != nullptr && gl.DeleteVertexArraysOES != nullptr;
}

void bindVAO(GLuint vaoId)
{
    if (!vertexArrayObjectsUsable()) {
        return;
    }
    if (s_vao != vaoId) {
        s_vao = vaoId;
        gl.BindVertexArrayOES(vaoId);
    }
}

void enableVertexAttribs(uint32_t flags)
{
    // Enabled arrays belong to the bound vertex array object, and s_attributeFlags describes
    // object 0.
    bindVAO(0);
    for (int i = 0; i < MAX_VERTEX_ATTRIBS; ++i) {
        const uint32_t bit = 1u << i;
        const bool enabled = (flags & bit) != 0;
        // With 3 (binary 011) recorded and 6 (110) asked for, array 0 is disabled, array 1 skipped
        // and array 2 enabled.
        if (s_attributesKnown && enabled == ((s_attributeFlags & bit) != 0)) {
            continue;
        }
        if (enabled) {
            gl.EnableVertexAttribArray(GLuint(i));
        } else {
            gl.DisableVertexAttribArray(GLuint(i));
        }
    }
    s_attributeFlags = flags;
    s_attributesKnown = true;
}

void invalidateStateCache()
{
    if (MatrixStack* stack = RunningLoop::current().matrixStack) {
        stack->reset();
    }
    s_currentProgram = kNone;
    s_blendSource = kNone;
    s_blendDestination = kNone;
    for (GLuint& texture : s_boundTextures) {
        texture = kNone;
    }
    // Zero, not kNone: object 0 and no enabled arrays are what a fresh context starts with, so the
    // next bindVAO(0) sends nothing.
    s_vao = 0;
    s_attributeFlags = 0;
}

void invalidateStateCacheKeepingMatrices()
{
    s_currentProgram = kNone;
    s_blendSource = kNone;
    s_blendDestination = kNone;
    s_activeTexture = kNone;
    for (GLuint& texture : s_boundTextures) {
        texture = kNone;
    }
    s_vao = kNone;
    s_attributeFlags = 0;
    // Makes the next enableVertexAttribs set every array explicitly, whatever the flags record
    // says.
    s_attributesKnown = false;
}

void setProjectionMatrixDirty()
{
}

} // namespace GL
} // namespace kite
