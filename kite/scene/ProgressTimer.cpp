/*
 * Turns a percentage into a small vertex array and draws it with the sprite's texture and blend
 * function. setPercentage leads to updateRadial or updateBar, which work in a unit square with (0,
 * 0) at the bottom left and map each point to a position and a texture coordinate through the
 * sprite's quad. draw only queues a command, and onDraw later reads the array straight from
 * memory. Changing the type, the sprite or the direction through setReverseDirection frees the
 * array, and nothing is drawn until a different percentage is set, so those calls belong before
 * setPercentage.
 */
#include "kite/scene/ProgressTimer.h"

#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/Sprite.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

namespace kite {

namespace {

constexpr float kTwoPi = 6.2831855f;
// The unit square's corners two bits each: top-right, bottom-right,
// bottom-left, top-left (and the reverse order in the upper byte's reading).
constexpr int kProgressTextureCoords = 0x4b;
constexpr int kProgressTextureCoordsCount = 4;

} // namespace

ProgressTimer::ProgressTimer()
    : _type(Type::RADIAL),
      _percentage(0.0f),
      _sprite(nullptr),
      _vertexDataCount(0),
      _vertexData(nullptr),
      _reverseDirection(false)
{
}

ProgressTimer::~ProgressTimer()
{
    freeVertexData();
    KT_SAFE_RELEASE(_sprite);
}

ProgressTimer* ProgressTimer::create(Sprite* sprite)
{
    if (sprite == nullptr) {
        return nullptr;
    }
    return autoreleasedIfInitialised(new ProgressTimer(), &ProgressTimer::initWithSprite, sprite);
}

// May be called again on a timer already in use: percentage, type, direction, midpoint and change
// rate return to their defaults, and the old shape is freed.
bool ProgressTimer::initWithSprite(Sprite* sprite)
{
    if (sprite == nullptr) {
        return false;
    }
    if (_percentage != 0.0f) {
        _percentage = 0.0f;
        updateProgress();
    }
    freeVertexData();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    setMidpoint(Vec2(0.5f, 0.5f));
    setBarChangeRate(Vec2(1.0f, 1.0f));
    setSprite(sprite);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

// Count and pointer are cleared together: updateColor loops by the count, and the update methods
// take a null pointer as the sign to allocate. Calling it without an array is harmless, as free
// accepts null.
void ProgressTimer::freeVertexData()
{
    std::free(_vertexData);
    _vertexData = nullptr;
    _vertexDataCount = 0;
}

void ProgressTimer::setPercentage(float percentage)
{
    // The raw argument is compared, before clamping. Repeating the stored value therefore rebuilds
    // nothing, even if the shape has been dropped, while 150 on a timer at 100 does rebuild, again
    // at 100.
    if (_percentage == percentage) {
        return;
    }
    _percentage = std::clamp(percentage, 0.0f, 100.0f);
    updateProgress();
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    if (_sprite == sprite) {
        return;
    }
    // Retained before the old sprite is released, in case the old one held the last reference to
    // the new one.
    KT_SAFE_RETAIN(sprite);
    KT_SAFE_RELEASE(_sprite);
    _sprite = sprite;
    // With a null sprite the content size stays as it was; draw then skips the timer.
    if (_sprite != nullptr) {
        setContentSize(_sprite->getContentSize());
    }
    freeVertexData();
}

void ProgressTimer::setType(Type type)
{
    if (type == _type) {
        return;
    }
    freeVertexData();
    _type = type;
}

void ProgressTimer::setReverseDirection(bool reverse)
{
    if (_reverseDirection == reverse) {
        return;
    }
    _reverseDirection = reverse;
    freeVertexData();
}

void ProgressTimer::setMidpoint(const Vec2& point)
{
    _midpoint = Vec2(std::clamp(point.x, 0.0f, 1.0f), std::clamp(point.y, 0.0f, 1.0f));
}

// ---- colour ------------------------------------------------------------------------

void ProgressTimer::setColor(const Color3B& color)
{
    if (_sprite == nullptr) {
        Node::setColor(color);
        return;
    }
    // The tint is stored in the sprite, not in this node, and updateColor then copies it from the
    // sprite's quad into the existing vertices. getColor reads it back from the same place.
    _sprite->setColor(color);
    updateColor();
}

const Color3B& ProgressTimer::getColor() const
{
    return _sprite != nullptr ? _sprite->getColor() : Node::getColor();
}

void ProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite == nullptr) {
        Node::setOpacity(opacity);
        return;
    }
    _sprite->setOpacity(opacity);
    updateColor();
}

uint8_t ProgressTimer::getOpacity() const
{
    return _sprite != nullptr ? _sprite->getOpacity() : Node::getOpacity();
}

void ProgressTimer::updateColor()
{
    if (_sprite == nullptr || _vertexData == nullptr) {
        return;
    }
    // One corner stands for the whole sprite: the top-left colour goes to every vertex, so
    // different corner colours in the quad would not show.
    const Color4B color = _sprite->getQuad().tl.colors;
    for (int i = 0; i < _vertexDataCount; ++i) {
        _vertexData[i].colors = color;
    }
}

// ---- alpha points ------------------------------------------------------------------

Tex2F ProgressTimer::textureCoordFromAlphaPoint(Vec2 alpha) const
{
    if (_sprite == nullptr) {
        return Tex2F(0, 0);
    }
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.texCoords.u, quad.bl.texCoords.v);
    const Vec2 max(quad.tr.texCoords.u, quad.tr.texCoords.v);
    // A rotated texture rect lies on its side in the texture, so the axes change places: alpha
    // (0.25, 1) reads u at the far end and v a quarter of the way. Positions are not rotated,
    // which is why vertexFromAlphaPoint has no such swap.
    if (_sprite->isTextureRectRotated()) {
        std::swap(alpha.x, alpha.y);
    }
    return Tex2F(min.x + (max.x - min.x) * alpha.x, min.y + (max.y - min.y) * alpha.y);
}

Vec2 ProgressTimer::vertexFromAlphaPoint(Vec2 alpha) const
{
    if (_sprite == nullptr) {
        return Vec2::ZERO;
    }
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.vertices.x, quad.bl.vertices.y);
    const Vec2 max(quad.tr.vertices.x, quad.tr.vertices.y);
    // Linear between the bottom-left and top-right corners: for a quad from x = 0 to x = 80,
    // alpha.x = 0.25 gives 20.
    return Vec2(min.x + (max.x - min.x) * alpha.x, min.y + (max.y - min.y) * alpha.y);
}

// Unpacks corner `index` from the packed constant, x in the higher bit of each pair and y in the
// lower. Forward reading starts at the low end: 0x4b is 01 00 10 11, so index 0 is (1, 1), then
// (1, 0), (0, 0) and (0, 1). Reverse reading starts at the high end and gives (0, 1), (0, 0), (1,
// 0), (1, 1), the same corners counterclockwise from the top left. An index outside 0..3 yields
// zero.
Vec2 ProgressTimer::boundaryTexCoord(int index) const
{
    if (index < 0 || index >= kProgressTextureCoordsCount) {
        return Vec2::ZERO;
    }
    if (_reverseDirection) {
        return Vec2(static_cast<float>((kProgressTextureCoords >> (7 - (index << 1))) & 1),
                    static_cast<float>((kProgressTextureCoords >> (7 - ((index << 1) + 1))) & 1));
    }
    return Vec2(static_cast<float>((kProgressTextureCoords >> ((index << 1) + 1)) & 1),
                static_cast<float>((kProgressTextureCoords >> (index << 1)) & 1));
}

// ---- shape -------------------------------------------------------------------------

void ProgressTimer::updateProgress()
{
    switch (_type) {
    case Type::RADIAL:
        updateRadial();
        break;
    case Type::BAR:
        updateBar();
        break;
    }
}

void ProgressTimer::updateRadial()
{
    if (_sprite == nullptr) {
        return;
    }
    const float alpha = _percentage / 100.0f;
    // Forward progress turns the other way by taking the rest of the circle: 25% gives three
    // quarters of a turn, which is the same direction as a quarter turn clockwise. With the
    // midpoint in the centre, percentagePt is then (1, 0.5).
    const float angle = kTwoPi * (_reverseDirection ? alpha : 1.0f - alpha);

    const Vec2 topMid(_midpoint.x, 1.0f);
    const Vec2 percentagePt = topMid.rotateByAngle(_midpoint, angle);

    int index = 0;
    Vec2 hit;
    // At 0 and at 1 the ray points straight up, so an intersection test could not tell empty from
    // full. Index 0 gives a fan without area, and index 4 takes in all four corners.
    if (alpha == 0.0f) {
        hit = topMid;
        index = 0;
    } else if (alpha == 1.0f) {
        hit = topMid;
        index = 4;
    } else {
        float minT = std::numeric_limits<float>::max();
        // Five passes for four edges: the top edge is met at i = 0 as the start of the sweep and
        // at i = 4 as its end. The index that wins is also the number of corners the sweep has
        // passed.
        for (int i = 0; i <= kProgressTextureCoordsCount; ++i) {
            const int previous = (i + (kProgressTextureCoordsCount - 1)) % kProgressTextureCoordsCount;
            Vec2 edgeA = boundaryTexCoord(i % kProgressTextureCoordsCount);
            Vec2 edgeB = boundaryTexCoord(previous);
            // The top edge is split at the midpoint's x.
            if (i == 0) {
                edgeB = edgeA * _midpoint.x + edgeB * (1.0f - _midpoint.x);
            } else if (i == 4) {
                edgeA = edgeA * _midpoint.x + edgeB * (1.0f - _midpoint.x);
            }
            float s = 0.0f;
            float t = 0.0f;
            if (Vec2::isLineIntersect(edgeA, edgeB, _midpoint, percentagePt, &s, &t)) {
                // Both parts of the top edge lie on one line, so only s, the place along the edge,
                // tells which of them was hit.
                if ((i == 0 || i == 4) && !(0.0f <= s && s <= 1.0f)) {
                    continue;
                }
                // t measures along the ray from the midpoint: a negative value lies behind it, and
                // the smallest remaining one is the nearest edge. At 25% with a centred midpoint
                // this is the right edge, i = 1.
                if (t >= 0.0f && t < minT) {
                    minT = t;
                    index = i;
                }
            }
        }
        hit = _midpoint + (percentagePt - _midpoint) * minT;
    }

    bool sameIndexCount = true;
    // The fan holds the midpoint, the top point, `index` corners and the hit point, hence index +
    // 3. At 25% that makes 4 vertices: centre, (0.5, 1), (1, 1) and (1, 0.5); at 100% it makes 7.
    if (_vertexDataCount != index + 3) {
        sameIndexCount = false;
        freeVertexData();
    }
    if (_vertexData == nullptr) {
        _vertexDataCount = index + 3;
        _vertexData = static_cast<V2F_C4B_T2F*>(std::calloc(static_cast<size_t>(_vertexDataCount), sizeof(V2F_C4B_T2F)));
        if (_vertexData == nullptr) {
            _vertexDataCount = 0;
            return;
        }
    }
    updateColor();

    if (!sameIndexCount) {
        _vertexData[0].texCoords = textureCoordFromAlphaPoint(_midpoint);
        _vertexData[0].vertices = vertexFromAlphaPoint(_midpoint);
        _vertexData[1].texCoords = textureCoordFromAlphaPoint(topMid);
        _vertexData[1].vertices = vertexFromAlphaPoint(topMid);
        for (int i = 0; i < index; ++i) {
            const Vec2 alphaPoint = boundaryTexCoord(i);
            _vertexData[i + 2].texCoords = textureCoordFromAlphaPoint(alphaPoint);
            _vertexData[i + 2].vertices = vertexFromAlphaPoint(alphaPoint);
        }
    }
    _vertexData[_vertexDataCount - 1].texCoords = textureCoordFromAlphaPoint(hit);
    _vertexData[_vertexDataCount - 1].vertices = vertexFromAlphaPoint(hit);
}

void ProgressTimer::updateBar()
{
    if (_sprite == nullptr) {
        return;
    }
    const float alpha = _percentage / 100.0f;
    // Half the size of the rectangle. A rate of 0 keeps an axis at full size and a rate of 1 lets
    // it grow from nothing: at 40% with rate (1, 0), the offset is (0.2, 0.5), so a centred
    // midpoint gives x from 0.3 to 0.7 at full height.
    const Vec2 offset =
        Vec2((1.0f - _barChangeRate.x) + alpha * _barChangeRate.x, (1.0f - _barChangeRate.y) + alpha * _barChangeRate.y) *
        0.5f;
    Vec2 min = _midpoint - offset;
    Vec2 max = _midpoint + offset;

    // A side that leaves the square is pushed back and the opposite side moves with it, which
    // keeps the size. With midpoint x = 0 and offset 0.2, the range -0.2..0.2 becomes 0..0.4, so
    // the bar grows from the left edge.
    if (min.x < 0.0f) {
        max.x += -min.x;
        min.x = 0.0f;
    }
    if (max.x > 1.0f) {
        min.x -= max.x - 1.0f;
        max.x = 1.0f;
    }
    if (min.y < 0.0f) {
        max.y += -min.y;
        min.y = 0.0f;
    }
    if (max.y > 1.0f) {
        min.y -= max.y - 1.0f;
        max.y = 1.0f;
    }

    auto set = [this](int i, const Vec2& point) {
        _vertexData[i].texCoords = textureCoordFromAlphaPoint(point);
        _vertexData[i].vertices = vertexFromAlphaPoint(point);
    };

    // A shape of the other direction (its flag changed without a rebuild) is
    // dropped: the two directions need different vertex counts.
    if (_vertexData != nullptr && _vertexDataCount != (_reverseDirection ? 8 : 4)) {
        freeVertexData();
    }
    // Forward, the rectangle is one strip of four vertices: top left, bottom left, top right,
    // bottom right.
    if (!_reverseDirection) {
        if (_vertexData == nullptr) {
            _vertexDataCount = 4;
            _vertexData = static_cast<V2F_C4B_T2F*>(std::calloc(4, sizeof(V2F_C4B_T2F)));
            if (_vertexData == nullptr) {
                _vertexDataCount = 0;
                return;
            }
        }
        set(0, Vec2(min.x, max.y));
        set(1, Vec2(min.x, min.y));
        set(2, Vec2(max.x, max.y));
        set(3, Vec2(max.x, min.y));
    } else {
        // Reversed, the part outside the bar is shown as two strips, vertices 0 to 3 on the left
        // and 4 to 7 on the right. With rate (1, 0) at 40% and a centred midpoint they cover x
        // from 0 to 0.3 and from 0.7 to 1. The outer vertices 0, 1, 6 and 7 don't depend on the
        // percentage, so they are written only when the array is allocated.
        if (_vertexData == nullptr) {
            _vertexDataCount = 8;
            _vertexData = static_cast<V2F_C4B_T2F*>(std::calloc(8, sizeof(V2F_C4B_T2F)));
            if (_vertexData == nullptr) {
                _vertexDataCount = 0;
                return;
            }
            set(0, Vec2(0, 1));
            set(1, Vec2(0, 0));
            set(6, Vec2(1, 1));
            set(7, Vec2(1, 0));
        }
        set(2, Vec2(min.x, max.y));
        set(3, Vec2(min.x, min.y));
        set(4, Vec2(max.x, max.y));
        set(5, Vec2(max.x, min.y));
    }
    // Comes after any allocation, since calloc leaves the colours at zero.
    updateColor();
}

// ---- drawing -----------------------------------------------------------------------

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, bool)
{
    if (renderer == nullptr || _vertexData == nullptr || _sprite == nullptr) {
        return;
    }
    _customCommand.init(_globalZOrder);
    // The transform is captured by value but the timer by pointer, so the timer must be alive
    // whenever func runs.
    _customCommand.func = [this, renderer, transform] { onDraw(renderer, transform); };
    renderer->addCommand(&_customCommand);
}

void ProgressTimer::onDraw(Renderer* renderer, const Mat4& transform)
{
    GLProgram* program = getGLProgram();
    // Tested again because the shape or the sprite can be dropped between draw and the moment the
    // command runs.
    if (program == nullptr || _vertexData == nullptr || _sprite == nullptr) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);

    const BlendFunc blend = _sprite->getBlendFunc();
    GL::blendFunc(blend.src, blend.dst);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR |
                            GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    Texture2D* texture = _sprite->getTexture();
    GL::bindTexture2D(texture != nullptr ? texture->getName() : 0);

    // The vertices live in ordinary memory. With a buffer bound to GL_ARRAY_BUFFER, the pointers
    // below would be taken as offsets into that buffer.
    GL::bindVAO(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    const auto* base = reinterpret_cast<const unsigned char*>(_vertexData);
    constexpr GLsizei kStride = sizeof(V2F_C4B_T2F);
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, kStride,
                           base + offsetof(V2F_C4B_T2F, vertices));
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, kStride,
                           base + offsetof(V2F_C4B_T2F, texCoords));
    // GL_TRUE scales the colour bytes from 0..255 to 0..1 for the shader.
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride,
                           base + offsetof(V2F_C4B_T2F, colors));

    if (_type == Type::RADIAL) {
        gl.DrawArrays(GL_TRIANGLE_FAN, 0, _vertexDataCount);
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(_vertexDataCount);
    } else if (!_reverseDirection) {
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount);
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(_vertexDataCount);
    } else {
        // Two calls of four vertices each: a single strip of eight would also fill the gap between
        // the two parts.
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount / 2);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 4, _vertexDataCount / 2);
        renderer->addDrawnBatches(2);
        renderer->addDrawnVertices(_vertexDataCount);
    }
}

} // namespace kite
