#pragma once
// The GL state cache: drawing code changes the current program, the blend
// function, the bound 2D textures, the bound vertex array object and the
// enabled vertex attribute arrays only through these functions, which skip
// the GL call when the requested state is already in force. Code that changes
// these states behind the cache's back (or a lost context) must call
// invalidateStateCache. Main (GL) thread only.

#include <GLES2/gl2.h>

#include <cstdint>

namespace kite {
namespace GL {

// Bits of enableVertexAttribs; bit i is vertex attribute i.
enum {
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

// Texture units the cache knows: 0 to MAX_TEXTURE_UNITS - 1.
constexpr int MAX_TEXTURE_UNITS = 16;
// Vertex attributes the cache tracks: 0 to MAX_VERTEX_ATTRIBS - 1.
constexpr int MAX_VERTEX_ATTRIBS = 16;

void useProgram(GLuint program);
void deleteProgram(GLuint program);
// Forgets which program is in use: the next useProgram makes the GL call.
void forgetCurrentProgram();

// (GL_ONE, GL_ZERO) switches blending off; any other pair switches it on
// and sets the factors.
void blendFunc(GLenum sfactor, GLenum dfactor);

void bindTexture2D(GLuint textureId);
// A unit outside 0 to MAX_TEXTURE_UNITS - 1 is refused with a logged error
// and no GL call.
void bindTexture2DN(GLuint textureUnit, GLuint textureId);
void deleteTexture(GLuint textureId);

// Whether vertex array objects may be used: the driver supports them
// (Configuration::supportsShareableVAO) and their entry points were found.
// What records its vertex set-up in a vertex array object decides by this.
bool vertexArrayObjectsUsable();

// Does nothing where vertex array objects are not usable.
void bindVAO(GLuint vaoId);

// Enables the attribute arrays whose bits are set and disables the others
// (bits 0 to 15); unbinds any vertex array object first.
void enableVertexAttribs(uint32_t flags);

// Forgets every cached state except the active texture unit and resets the
// running loop's matrix stacks (when it has them); makes no GL call.
void invalidateStateCache();

// For use in the middle of a frame, after code outside the engine (a script's
// own GL calls) may have changed any GL state: forgets every cached state,
// the active texture unit included, and takes the enabled vertex attribute
// arrays as unknown, so the next enableVertexAttribs sets each of them
// explicitly. The matrix stacks are left alone. Makes no GL call.
void invalidateStateCacheKeepingMatrices();

// Called when the projection changes; nothing here depends on it.
void setProjectionMatrixDirty();

} // namespace GL
} // namespace kite
