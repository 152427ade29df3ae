#pragma once
// A node that gathers filled primitives (dots, thick segments, polygons with
// an optional border, triangles, Bezier fans) as triangles in one growing
// vertex buffer and draws them all with one draw call. Each vertex carries in
// its texture coordinates an edge vector that the program
// "ShaderPositionLengthTextureColor" uses for the shape's border (zero
// vectors are solid). Primitives are in node coordinates and stay until
// clear(). Main thread only.

#include "kite/foundation/Mat4.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <type_traits>

namespace kite {

// One vertex as the GPU reads it: 20 bytes, position (2 floats) at 0, colour
// (4 normalised bytes) at 8, edge vector (2 floats) at 12.
struct V2F_C4B_T2F {
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};
static_assert(sizeof(V2F_C4B_T2F) == 20, "the vertex layout is shared with GL");
static_assert(std::is_trivially_copyable_v<V2F_C4B_T2F>, "the buffer grows by reallocation");

class DrawNode : public Node {
public:
    // The buffer never grows past this many vertices: a primitive that would
    // need more is refused with a logged error.
    static constexpr int MAX_VERTICES = 1 << 22;

    static DrawNode* create();

    ~DrawNode() override;
    bool init() override;

    void drawDot(const Vec2& pos, float radius, const Color4F& color);
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    // Fewer than 2 vertices (or a null array) draw nothing.
    void drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawTriangle(const Vec2& corner1, const Vec2& corner2, const Vec2& corner3, const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         unsigned int segments, const Color4F& color);
    void drawQuadraticBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                             const Color4F& color);
    // Forgets every primitive; the buffer keeps its size.
    void clear();

    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }

    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;
    // Draws the buffer now (the command's function).
    void onDraw(const Mat4& transform, bool transformUpdated);

    int getBufferCount() const { return _bufferCount; }
    int getBufferCapacity() const { return _bufferCapacity; }
    const V2F_C4B_T2F* getBuffer() const { return _buffer; }

protected:
    DrawNode() = default;

    // Room for n more vertices; false (logged) when the buffer may not or
    // cannot grow that far.
    bool ensureCapacity(int n);
    void appendBezierFan(const Vec2& origin, unsigned int segments, const Color4F& color, bool cubic,
                         const Vec2& c1, const Vec2& c2, const Vec2& destination);
    void setAttribPointers();

    GLuint _vao = 0;
    GLuint _vbo = 0;
    bool _useVAO = false;
    int _bufferCapacity = 0;
    int _bufferCount = 0;
    V2F_C4B_T2F* _buffer = nullptr;  // malloc'd, grown with realloc
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand _customCommand;
    bool _dirty = false;
};

} // namespace kite
