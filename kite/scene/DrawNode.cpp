/*
 * Turns each primitive into plain triangles in a CPU array and copies that array to a GL buffer
 * when it has changed. The primitive functions share one pattern: ensureCapacity first, then write
 * from _bufferCount on, then advance the count and set _dirty, so a refused primitive leaves the
 * count and the flag as they were. draw only queues a command; when the renderer runs it, onDraw
 * uploads if _dirty is set and issues the draw call. init must have succeeded before that, since
 * it makes the GL buffer and, where usable, the vertex array object that records the layout.
 */
#include "kite/scene/DrawNode.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kite {

namespace {

// Turns v a quarter turn counterclockwise with y up: (1, 0) becomes (0, 1). The edge normals below
// therefore lie to the left of the direction of travel.
Vec2 perp(const Vec2& v)
{
    return Vec2(-v.y, v.x);
}

Vec2 norm(const Vec2& v)
{
    return v.getNormalized();
}

V2F_C4B_T2F vertex(const Vec2& position, const Color4B& color, const Vec2& edge)
{
    return V2F_C4B_T2F{position, color, Tex2F(edge.x, edge.y)};
}

} // namespace

DrawNode* DrawNode::create()
{
    return autoreleasedIfInitialised(new DrawNode());
}

DrawNode::~DrawNode()
{
    std::free(_buffer);
    _buffer = nullptr;
    if (_vbo != 0) {
        gl.DeleteBuffers(1, &_vbo);
        _vbo = 0;
    }
    // Deleting a bound vertex array object makes GL fall back to 0, so 0 is also bound through the
    // GL wrapper to keep its record in step.
    if (_useVAO && _vao != 0) {
        gl.DeleteVertexArraysOES(1, &_vao);
        GL::bindVAO(0);
        _vao = 0;
    }
}

bool DrawNode::init()
{
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
    // The buffer is allocated before any GL object exists. If that fails, _vbo and _vao are still
    // 0 and the destructor makes no GL call.
    if (!ensureCapacity(512)) {
        return false;
    }
    const auto bytes = static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F) * static_cast<size_t>(_bufferCapacity));
    _useVAO = GL::vertexArrayObjectsUsable();
    if (_useVAO) {
        gl.GenVertexArraysOES(1, &_vao);
        GL::bindVAO(_vao);
    }
    gl.GenBuffers(1, &_vbo);
    // The buffer has to be bound before setAttribPointers, because each attribute pointer
    // remembers the buffer bound at the time of the call.
    gl.BindBuffer(GL_ARRAY_BUFFER, _vbo);
    gl.BufferData(GL_ARRAY_BUFFER, bytes, _buffer, GL_STREAM_DRAW);
    if (_useVAO) {
        // Recorded in the vertex array object, behind the state cache's back.
        gl.EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        gl.EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        gl.EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
        setAttribPointers();
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    if (_useVAO) {
        GL::bindVAO(0);
    }
    _dirty = true;
    return true;
}

// The last argument of each call is a byte offset into the bound GL_ARRAY_BUFFER, not an address.
// GL_TRUE for the colour maps bytes 0 to 255 onto 0.0 to 1.0. A change to the vertex struct must
// be matched here.
void DrawNode::setAttribPointers()
{
    constexpr GLsizei stride = sizeof(V2F_C4B_T2F);
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, vertices)));
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, colors)));
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, texCoords)));
}

// Growing may move the array, so callers take their write pointer from _buffer only after this has
// returned true, and a pointer from getBuffer does not outlive the next growth.
bool DrawNode::ensureCapacity(int n)
{
    // Written as a subtraction so that a huge n cannot overflow the sum. Past this test
    // _bufferCount + n fits in an int and stays within the cap.
    if (n < 0 || n > MAX_VERTICES - _bufferCount) {
        cpp_log("error", "DrawNode: %d more vertices refused (%d in use, at most %d)\n", n, _bufferCount,
                MAX_VERTICES);
        return false;
    }
    if (_bufferCapacity >= _bufferCount + n) {
        return true;
    }
    // At least doubling, but never past the cap.
    const int64_t wanted = static_cast<int64_t>(_bufferCapacity) + std::max(_bufferCapacity, n);
    const int capacity = static_cast<int>(std::min<int64_t>(wanted, MAX_VERTICES));
    void* grown = std::realloc(_buffer, sizeof(V2F_C4B_T2F) * static_cast<size_t>(capacity));
    // A failed realloc leaves the old block valid, and _buffer still points to it, so the
    // primitives gathered so far are kept.
    if (grown == nullptr) {
        cpp_log("error", "DrawNode: out of memory for %d vertices\n", capacity);
        return false;
    }
    _buffer = static_cast<V2F_C4B_T2F*>(grown);
    // What lies past the vertices in use is uploaded too: keep it defined.
    std::fill(_buffer + _bufferCapacity, _buffer + capacity, V2F_C4B_T2F{});
    _bufferCapacity = capacity;
    return true;
}

// A square of two triangles around pos. The edge vector runs from -1 to 1 on both axes, so its
// interpolated length is exactly 1 on the circle of the given radius and about 1.41 at the
// corners, which lets the program cut the disc out of the square.
void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color)
{
    if (!ensureCapacity(6)) {
        return;
    }
    const Color4B c(color);
    const V2F_C4B_T2F a = vertex(Vec2(pos.x - radius, pos.y - radius), c, Vec2(-1.0f, -1.0f));
    const V2F_C4B_T2F b = vertex(Vec2(pos.x - radius, pos.y + radius), c, Vec2(-1.0f, 1.0f));
    const V2F_C4B_T2F cc = vertex(Vec2(pos.x + radius, pos.y + radius), c, Vec2(1.0f, 1.0f));
    const V2F_C4B_T2F d = vertex(Vec2(pos.x + radius, pos.y - radius), c, Vec2(1.0f, -1.0f));
    V2F_C4B_T2F* out = _buffer + _bufferCount;
    out[0] = a;
    out[1] = b;
    out[2] = cc;
    out[3] = a;
    out[4] = cc;
    out[5] = d;
    _bufferCount += 6;
    _dirty = true;
}

// Six triangles: a cap past b, the body, and a cap past a. From (0, 0) to (10, 0) with radius 2, n
// is (0, 1) and t is (-1, 0), pointing back towards a; p0 and p1 become (12, -2) and (12, 2), p6
// and p7 become (-2, -2) and (-2, 2).
void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color)
{
    if (!ensureCapacity(18)) {
        return;
    }
    const Color4B c(color);
    const Vec2 a = from;
    const Vec2 b = to;
    const Vec2 n = norm(perp(b - a));
    const Vec2 t = perp(n);
    const Vec2 nw = n * radius;
    const Vec2 tw = t * radius;
    const Vec2 p0 = b - (nw + tw);
    const Vec2 p1 = b + (nw - tw);
    const Vec2 p2 = b - nw;
    const Vec2 p3 = b + nw;
    const Vec2 p4 = a - nw;
    const Vec2 p5 = a + nw;
    const Vec2 p6 = a - (nw - tw);
    const Vec2 p7 = a + (nw + tw);

    // Across the body the edge vector goes from -n to n, so its length is 1 along both long sides.
    // In the caps t is added or taken away as well, so length 1 follows a half circle and the ends
    // come out round.
    const V2F_C4B_T2F triangles[18] = {
        vertex(p0, c, -(n + t)), vertex(p1, c, n - t), vertex(p2, c, -n),
        vertex(p3, c, n),        vertex(p1, c, n - t), vertex(p2, c, -n),
        vertex(p3, c, n),        vertex(p4, c, -n),    vertex(p2, c, -n),
        vertex(p3, c, n),        vertex(p4, c, -n),    vertex(p5, c, n),
        vertex(p6, c, t - n),    vertex(p4, c, -n),    vertex(p5, c, n),
        vertex(p6, c, t - n),    vertex(p7, c, t + n), vertex(p5, c, n),
    };
    std::memcpy(_buffer + _bufferCount, triangles, sizeof(triangles));
    _bufferCount += 18;
    _dirty = true;
}

// The fill is a triangle fan from corner 0, which suits convex outlines. The normals point
// outwards when the corners run clockwise with y up; in the other direction the inner and outer
// sides below change places.
void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    if (verts == nullptr || count < 2) {
        return;  // no edge to fill or outline
    }
    // The largest count for which 9 x count - 6 stays within MAX_VERTICES, here 466034. Testing it
    // first also keeps that product from overflowing an int and bounds the temporary array.
    if (count > (MAX_VERTICES + 6) / 9) {
        cpp_log("error", "DrawNode::drawPolygon: %d vertices refused\n", count);
        return;
    }
    struct ExtrudeVerts {
        Vec2 offset;
        Vec2 n;
    };
    std::unique_ptr<ExtrudeVerts[]> extrude(new ExtrudeVerts[static_cast<size_t>(count)]);
    for (int i = 0; i < count; ++i) {
        const Vec2 v0 = verts[(i - 1 + count) % count];
        const Vec2 v1 = verts[i];
        const Vec2 v2 = verts[(i + 1) % count];
        const Vec2 n1 = norm(perp(v1 - v0));
        const Vec2 n2 = norm(perp(v2 - v1));
        // Scales n1 + n2 to the mitre offset that moves both adjoining edges by one unit. At a
        // right angle with normals (-1, 0) and (0, 1) the dot product is 0, the factor 1 and the
        // offset (-1, 1).
        const float reciprocal = static_cast<float>(1.0 / (static_cast<double>(n1.dot(n2)) + 1.0));
        extrude[static_cast<size_t>(i)] = ExtrudeVerts{(n1 + n2) * reciprocal, n2};
    }

    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    // 3 x (count - 2) vertices for the fill and 6 x count for the edges; a square takes 6 + 24 =
    // 30. The loops below must write exactly this many, as _bufferCount is advanced by total and
    // not by the cursor.
    const int total = 9 * count - 6;
    if (!ensureCapacity(total)) {
        return;
    }
    // Without an outline the fill is drawn in by half a unit to leave room for the edge strip;
    // with one it reaches the corners and the border, later in the buffer, is drawn over it.
    const float inset = outline ? 0.0f : 0.5f;
    const Color4B fill(fillColor);
    const Color4B border(borderColor);
    const Vec2 zero(0.0f, 0.0f);
    V2F_C4B_T2F* cursor = _buffer + _bufferCount;

    for (int i = 0; i < count - 2; ++i) {
        const Vec2 a = verts[0] - extrude[0].offset * inset;
        const Vec2 b = verts[i + 1] - extrude[static_cast<size_t>(i + 1)].offset * inset;
        const Vec2 c = verts[i + 2] - extrude[static_cast<size_t>(i + 2)].offset * inset;
        *cursor++ = vertex(a, fill, zero);
        *cursor++ = vertex(b, fill, zero);
        *cursor++ = vertex(c, fill, zero);
    }

    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const Vec2 v0 = verts[i];
        const Vec2 v1 = verts[j];
        const Vec2 n0 = extrude[static_cast<size_t>(i)].n;
        const Vec2 offset0 = extrude[static_cast<size_t>(i)].offset;
        const Vec2 offset1 = extrude[static_cast<size_t>(j)].offset;
        // The border reaches borderWidth to either side of the edge, so it is twice that wide. Its
        // edge vector runs from -n0 to n0, with length 1 on both rims.
        if (outline) {
            const float w = borderWidth;
            const Vec2 inner0 = v0 - offset0 * w;
            const Vec2 inner1 = v1 - offset1 * w;
            const Vec2 outer0 = v0 + offset0 * w;
            const Vec2 outer1 = v1 + offset1 * w;
            *cursor++ = vertex(inner0, border, -n0);
            *cursor++ = vertex(inner1, border, -n0);
            *cursor++ = vertex(outer1, border, n0);
            *cursor++ = vertex(inner0, border, -n0);
            *cursor++ = vertex(outer0, border, n0);
            *cursor++ = vertex(outer1, border, n0);
        } else {
            // A strip one unit wide, centred on the edge, in the fill colour. The edge vector
            // grows from zero at the fill to length 1 outside, so only the outer rim counts as
            // border.
            const Vec2 inner0 = v0 - offset0 * 0.5f;
            const Vec2 inner1 = v1 - offset1 * 0.5f;
            const Vec2 outer0 = v0 + offset0 * 0.5f;
            const Vec2 outer1 = v1 + offset1 * 0.5f;
            *cursor++ = vertex(inner0, fill, zero);
            *cursor++ = vertex(inner1, fill, zero);
            *cursor++ = vertex(outer1, fill, n0);
            *cursor++ = vertex(inner0, fill, zero);
            *cursor++ = vertex(outer0, fill, n0);
            *cursor++ = vertex(outer1, fill, n0);
        }
    }
    _bufferCount += total;
    _dirty = true;
}

void DrawNode::drawTriangle(const Vec2& corner1, const Vec2& corner2, const Vec2& corner3, const Color4F& color)
{
    if (!ensureCapacity(3)) {
        return;
    }
    const Color4B c(color);
    const Vec2 zero(0.0f, 0.0f);
    V2F_C4B_T2F* out = _buffer + _bufferCount;
    out[0] = vertex(corner1, c, zero);
    out[1] = vertex(corner2, c, zero);
    out[2] = vertex(corner3, c, zero);
    _bufferCount += 3;
    _dirty = true;
}

// Fills the area between the curve and its chord with triangles that all start at origin. Both
// curve kinds share it; the quadratic one ignores c2.
void DrawNode::appendBezierFan(const Vec2& origin, unsigned int segments, const Color4F& color, bool cubic,
                               const Vec2& c1, const Vec2& c2, const Vec2& destination)
{
    // 3 x (segments + 1) vertices, counted without overflow.
    const uint64_t needed = 3 * (static_cast<uint64_t>(segments) + 1);
    if (needed > static_cast<uint64_t>(MAX_VERTICES)) {
        cpp_log("error", "DrawNode: a Bezier curve of %u segments refused\n", segments);
        return;
    }
    if (!ensureCapacity(static_cast<int>(needed))) {
        return;
    }
    const Color4B c(color);
    const Vec2 zero(0.0f, 0.0f);
    // For 4 segments the step is 0.25 and t takes 0, 0.25, 0.5, 0.75 and 1: five points, 15
    // vertices. For 0 segments the single pass uses t = 0, and the step is added only after it.
    const float step = 1.0f / static_cast<float>(segments);
    // At t = 0 the point is origin itself, so the first triangle is origin, destination, origin
    // and covers no area.
    Vec2 previous = destination;
    float t = 0.0f;
    V2F_C4B_T2F* cursor = _buffer + _bufferCount;
    for (uint64_t i = 0; i <= segments; ++i) {
        Vec2 point;
        if (cubic) {
            point.x = std::pow(1.0f - t, 3.0f) * origin.x + 3.0f * t * (1 - t) * (1 - t) * c1.x +
                      3.0f * t * t * (1 - t) * c2.x + t * t * t * destination.x;
            point.y = std::pow(1.0f - t, 3.0f) * origin.y + 3.0f * t * (1 - t) * (1 - t) * c1.y +
                      3.0f * t * t * (1 - t) * c2.y + t * t * t * destination.y;
        } else {
            point.x = (1 - t) * (1 - t) * origin.x + 2.0f * t * (1 - t) * c1.x + t * t * destination.x;
            point.y = (1 - t) * (1 - t) * origin.y + 2.0f * t * (1 - t) * c1.y + t * t * destination.y;
        }
        *cursor++ = vertex(origin, c, zero);
        *cursor++ = vertex(previous, c, zero);
        *cursor++ = vertex(point, c, zero);
        previous = point;
        t += step;
    }
    _bufferCount += static_cast<int>(needed);
    _dirty = true;
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, unsigned int segments, const Color4F& color)
{
    appendBezierFan(origin, segments, color, true, control1, control2, destination);
}

void DrawNode::drawQuadraticBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                                   unsigned int segments, const Color4F& color)
{
    appendBezierFan(origin, segments, color, false, control, Vec2(), destination);
}

void DrawNode::clear()
{
    // _dirty makes the next onDraw upload again, although a count of 0 leaves nothing to draw.
    _bufferCount = 0;
    _dirty = true;
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    if (renderer == nullptr) {
        return;
    }
    // The command is a member and its function captures this, so the node must outlive the
    // renderer's run of the queue. A second draw before that run would replace the first
    // transform.
    _customCommand.init(_globalZOrder);
    _customCommand.func = [this, transform, transformUpdated] { onDraw(transform, transformUpdated); };
    renderer->addCommand(&_customCommand);
}

void DrawNode::onDraw(const Mat4& transform, bool)
{
    GLProgram* program = getGLProgram();
    if (program == nullptr || _vbo == 0) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (_dirty) {
        gl.BindBuffer(GL_ARRAY_BUFFER, _vbo);
        // The whole capacity is uploaded, not just the vertices in use. The buffer keeps its GL
        // name, so the attribute pointers recorded in the vertex array object stay valid even when
        // its size changes.
        const auto bytes = static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F) * static_cast<size_t>(_bufferCapacity));
        gl.BufferData(GL_ARRAY_BUFFER, bytes, _buffer, GL_STREAM_DRAW);
        _dirty = false;
    }
    if (_useVAO) {
        GL::bindVAO(_vao);
    } else {
        // Without a vertex array object nothing is remembered between frames, so attributes,
        // buffer and pointers are set on each draw, the buffer before the pointers that refer to
        // it.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        gl.BindBuffer(GL_ARRAY_BUFFER, _vbo);
        setAttribPointers();
    }
    gl.DrawArrays(GL_TRIANGLES, 0, _bufferCount);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    if (_useVAO) {
        GL::bindVAO(0);
    }
    if (Renderer* renderer = Renderer::getCurrent()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(_bufferCount);
    }
}

} // namespace kite
