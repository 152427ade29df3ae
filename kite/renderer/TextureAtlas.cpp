/*
 * Keeps an array of textured quads in CPU memory, mirrors it in a GL vertex buffer and draws runs
 * of it with one indexed call per run. Edits touch only the array and its count of quads in use; a
 * dirty flag tells the next draw to copy the array to the buffer first. The index buffer depends
 * on capacity alone, so it is filled at initialisation and again on a resize. Initialisation has
 * to succeed before quads are edited or drawn, and the GL work needs a current context.
 */
#include "kite/renderer/TextureAtlas.h"

#include "kite/foundation/StringUtils.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/QuadVertexAttribs.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kite {

namespace {

constexpr GLenum kWriteOnly = 0x88B9;  // GL_WRITE_ONLY_OES

} // namespace

TextureAtlas::~TextureAtlas()
{
    freeArrays();
    if (_buffersMade) {
        gl.DeleteBuffers(2, _buffersVBO);
        if (_useVAO) {
            gl.DeleteVertexArraysOES(1, &_VAOname);
            GL::bindVAO(0);
        }
    }
    if (_texture) {
        _texture->release();
    }
}

// Nulling the pointers makes a second call harmless and lets drawNumberOfQuads and initWithTexture
// see that there are no arrays.
void TextureAtlas::freeArrays()
{
    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
}

// Works once per atlas: existing arrays or buffers make it return false. A capacity of 0 is
// accepted and still allocates room for one quad, so a null from calloc means that memory ran out.
// That failure also gives the texture reference back.
bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (capacity < 0 || capacity > MAX_CAPACITY || _quads != nullptr || _buffersMade) {
        return false;
    }
    _totalQuads = 0;
    _capacity = capacity;
    setTexture(texture);

    size_t n = static_cast<size_t>(capacity);
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(std::max<size_t>(n, 1), sizeof(V3F_C4B_T2F_Quad)));
    _indices = static_cast<GLushort*>(std::calloc(std::max<size_t>(n, 1) * 6, sizeof(GLushort)));
    if (_quads == nullptr || _indices == nullptr) {
        freeArrays();
        setTexture(nullptr);
        _capacity = 0;
        return false;
    }
    setupIndices();
    setupBuffers();
    _dirty = true;
    return true;
}

// Quad i owns vertices 4i to 4i+3, drawn as two triangles sharing the edge between its second and
// third vertex. Quad 2 gets 8, 9, 10 and 11, 10, 9. Indices are 16-bit: quad 16383 ends at 65535,
// and one more quad would wrap to 0, so the capacity limit must stay within that.
void TextureAtlas::setupIndices()
{
    for (ssize_t i = 0; i < _capacity; ++i) {
        auto base = static_cast<GLushort>(i * 4);
        GLushort* idx = _indices + i * 6;
        idx[0] = base;
        idx[1] = base + 1;
        idx[2] = base + 2;
        idx[3] = base + 3;
        idx[4] = base + 2;
        idx[5] = base + 1;
    }
}

void TextureAtlas::setupBuffers()
{
    _useVAO = GL::vertexArrayObjectsUsable();
    const auto quadBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_capacity));
    const auto indexBytes = static_cast<GLsizeiptr>(sizeof(GLushort) * 6 * static_cast<size_t>(_capacity));
    if (_useVAO) {
        gl.GenVertexArraysOES(1, &_VAOname);
        GL::bindVAO(_VAOname);
        gl.GenBuffers(2, _buffersVBO);
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferData(GL_ARRAY_BUFFER, quadBytes, _quads, GL_DYNAMIC_DRAW);
        gl.EnableVertexAttribArray(0);
        gl.EnableVertexAttribArray(1);
        gl.EnableVertexAttribArray(2);
        setQuadVertexAttribPointers();
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, _indices, GL_STATIC_DRAW);
        // A vertex array object records the element buffer binding, so it is unbound before that
        // binding is cleared below; the other order would leave it without indices.
        GL::bindVAO(0);
    } else {
        gl.GenBuffers(2, _buffersVBO);
        GL::bindVAO(0);
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferData(GL_ARRAY_BUFFER, quadBytes, _quads, GL_DYNAMIC_DRAW);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, _indices, GL_STATIC_DRAW);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    _buffersMade = true;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    // Retaining first matters when the same texture is set again: releasing first could drop its
    // last reference.
    if (texture) {
        texture->retain();
    }
    if (_texture) {
        _texture->release();
    }
    _texture = texture;
}

V3F_C4B_T2F_Quad* TextureAtlas::getQuads()
{
    // The caller may write through the pointer, so the array counts as changed. A draw clears the
    // flag and a resize can move the array, so fetch the pointer anew for each round of writes.
    _dirty = true;
    return _quads;
}

std::string TextureAtlas::getDescription() const
{
    return StringUtils::format("<TextureAtlas | totalQuads = %d>", static_cast<int>(_totalQuads));
}

void TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (quad == nullptr || index < 0 || index >= _capacity) {
        return;
    }
    // Writing past the end extends the count: with 3 quads in use, index 5 makes it 6, and quads 3
    // and 4 keep whatever the array held.
    _totalQuads = std::max(index + 1, _totalQuads);
    _quads[index] = *quad;
    _dirty = true;
}

// An index equal to the count appends. With 5 quads in use, inserting at 2 shifts quads 2 to 4 up
// to 3 to 5. A full atlas ignores the call; it does not grow.
void TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (quad == nullptr || index < 0 || index > _totalQuads || _totalQuads >= _capacity) {
        return;
    }
    std::memmove(static_cast<void*>(_quads + index + 1), _quads + index,
                 sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_totalQuads - index));
    _quads[index] = *quad;
    _totalQuads++;
    _dirty = true;
}

void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    removeQuadsAtIndex(index, 1);
}

void TextureAtlas::removeQuadsAtIndex(ssize_t index, ssize_t amount)
{
    if (index < 0 || amount <= 0 || index + amount > _totalQuads) {
        return;
    }
    // With 10 quads, removing 3 at index 2 moves the five quads from 5 onwards down to 2 and
    // leaves 7. The ranges can overlap, hence memmove.
    std::memmove(static_cast<void*>(_quads + index), _quads + index + amount,
                 sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_totalQuads - index - amount));
    _totalQuads -= amount;
    _dirty = true;
}

void TextureAtlas::removeAllQuads()
{
    _totalQuads = 0;
}

bool TextureAtlas::resizeCapacity(ssize_t capacity)
{
    if (capacity == _capacity) {
        return true;
    }
    if (capacity < 0 || capacity > MAX_CAPACITY) {
        return false;
    }
    const size_t oldCapacity = static_cast<size_t>(_capacity);
    const size_t n = static_cast<size_t>(capacity);
    auto* quads = static_cast<V3F_C4B_T2F_Quad*>(std::realloc(_quads, std::max<size_t>(n, 1) * sizeof(V3F_C4B_T2F_Quad)));
    // A failed realloc leaves the old block allocated, so the member is replaced only on success
    // and freeArrays can still free whichever block remains.
    if (quads) {
        _quads = quads;
    }
    auto* indices = quads ? static_cast<GLushort*>(std::realloc(_indices, std::max<size_t>(n, 1) * 6 * sizeof(GLushort)))
                          : nullptr;
    if (indices) {
        _indices = indices;
    }
    if (quads == nullptr || indices == nullptr) {
        freeArrays();
        _totalQuads = 0;
        _capacity = 0;
        return false;
    }
    if (n > oldCapacity) {
        // realloc leaves the added memory uninitialised, so the new quads are zeroed as calloc did
        // at initialisation.
        std::memset(static_cast<void*>(_quads + oldCapacity), 0, (n - oldCapacity) * sizeof(V3F_C4B_T2F_Quad));
    }
    _totalQuads = std::min(_totalQuads, capacity);
    _capacity = capacity;
    setupIndices();

    if (_buffersMade) {
        // The array store grows or shrinks with the capacity here, outside any draw.
        GL::bindVAO(0);
        // With no vertex array object bound, the element buffer binding below cannot alter another
        // object's state. Buffer names stay the same, so attribute pointers already recorded
        // remain valid.
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * n), _quads, GL_DYNAMIC_DRAW);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(GLushort) * 6 * n), _indices,
                      GL_STATIC_DRAW);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    _dirty = true;
    return true;
}

void TextureAtlas::increaseTotalQuadsWith(ssize_t amount)
{
    if (amount < 0 || _totalQuads + amount > _capacity) {
        return;
    }
    _totalQuads += amount;
}

void TextureAtlas::moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex)
{
    if (oldIndex == newIndex || amount <= 0 || oldIndex < 0 || newIndex < 0 || oldIndex + amount > _totalQuads ||
        newIndex + amount > _totalQuads) {
        return;
    }
    // The block is copied aside because the quads between the two positions slide over its place.
    // Moving 2 quads from 5 to 1 shifts quads 1 to 4 up to 3 to 6; moving 2 from 1 to 4 shifts
    // quads 3 to 5 down to 1 to 3.
    std::vector<V3F_C4B_T2F_Quad> block(_quads + oldIndex, _quads + oldIndex + amount);
    if (newIndex < oldIndex) {
        std::memmove(static_cast<void*>(_quads + newIndex + amount), _quads + newIndex,
                     sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(oldIndex - newIndex));
    } else {
        std::memmove(static_cast<void*>(_quads + oldIndex), _quads + oldIndex + amount,
                     sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(newIndex - oldIndex));
    }
    std::memcpy(static_cast<void*>(_quads + newIndex), block.data(),
                sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(amount));
    _dirty = true;
}

// Moves the whole tail and leaves the count alone. With 6 quads, moving index 4 to 7 puts two
// quads at 7 and 8, so the capacity must be at least 9.
void TextureAtlas::moveQuadsFromIndex(ssize_t index, ssize_t newIndex)
{
    if (index < 0 || newIndex < 0 || index > _totalQuads || newIndex + (_totalQuads - index) > _capacity) {
        return;
    }
    std::memmove(static_cast<void*>(_quads + newIndex), _quads + index,
                 sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_totalQuads - index));
}

// Bounded by capacity, not by the count, so it can blank slots not yet in use. A zeroed quad has
// its corners at one point and covers no pixels.
void TextureAtlas::fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount)
{
    if (index < 0 || amount <= 0 || index + amount > _capacity) {
        return;
    }
    std::memset(static_cast<void*>(_quads + index), 0, sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(amount));
}

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t count, ssize_t start)
{
    if (count <= 0 || start < 0 || start + count > _capacity || !_buffersMade || _quads == nullptr) {
        return;
    }
    GL::bindTexture2D(_texture ? _texture->getName() : 0);

    // A dirty atlas uploads every quad in use (and the drawn range), so that
    // whatever is marked clean is what the buffer holds.
    const ssize_t upload = std::max(_totalQuads, start + count);
    const auto uploadBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(upload));
    // With an index buffer bound, this pointer is a byte offset into it: start 10 gives 10 * 6 * 2
    // = 120.
    const auto offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * 6 * sizeof(GLushort));
    if (_useVAO) {
        if (_dirty) {
            // The store keeps its size (set with the capacity): only the quads
            // in use are written into it, with no new allocation in the driver.
            gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
            void* mapped = gl.MapBufferOES ? gl.MapBufferOES(GL_ARRAY_BUFFER, kWriteOnly) : nullptr;
            if (mapped) {
                std::memcpy(mapped, _quads, static_cast<size_t>(uploadBytes));
                // GL refuses to draw from a buffer that is still mapped, so it is unmapped before
                // the draw call.
                gl.UnmapBufferOES(GL_ARRAY_BUFFER);
            } else {
                gl.BufferSubData(GL_ARRAY_BUFFER, 0, uploadBytes, _quads);
            }
            gl.BindBuffer(GL_ARRAY_BUFFER, 0);
            _dirty = false;
        }
        GL::bindVAO(_VAOname);
        gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT, offset);
        GL::bindVAO(0);
    } else {
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        if (_dirty) {
            gl.BufferSubData(GL_ARRAY_BUFFER, 0, uploadBytes, _quads);
            _dirty = false;
        }
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        // Without a vertex array object nothing remembers the attribute layout, so it is set for
        // each draw, while the vertex buffer is bound for the pointers to refer to.
        setQuadVertexAttribPointers();
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT, offset);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (Renderer* renderer = Renderer::getCurrent()) {
        renderer->addDrawnBatches(1);
        // Counts indices, not distinct vertices: 10 quads add 60.
        renderer->addDrawnVertices(count * 6);
    }
}

} // namespace kite
