/*
 * Turns a moving position into a fading textured ribbon. The position setters only store the
 * followed point; update() then ages the recorded points, closes the gaps, may append the followed
 * point and refreshes the vertex, colour and texture coordinate arrays. draw() queues a command
 * that hands those arrays to GL as one strip. Point i owns vertices 2i and 2i + 1 and colour bytes
 * 8i to 8i + 7, oldest point first, so the arrays must be compacted together. initWithFade() has
 * to succeed first, since it sizes them, and they don't grow afterwards.
 */
#include "kite/scene/MotionStreak.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/VertexLine.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"

#include <cmath>

namespace kite {

namespace {

// Left squared to avoid a square root; callers compare it with _minSeg, which is squared too.
float distanceSquared(const Vec2& a, const Vec2& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& imagePath)
{
    using InitWithImage = bool (MotionStreak::*)(float, float, float, const Color3B&, const std::string&);
    // The cast picks one overload of initWithFade, since an overloaded member name alone doesn't
    // tell the template which function to take.
    return autoreleasedIfInitialised(new MotionStreak(), static_cast<InitWithImage>(&MotionStreak::initWithFade), fade,
                                     minSeg, stroke, color, imagePath);
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    using InitWithTexture = bool (MotionStreak::*)(float, float, float, const Color3B&, Texture2D*);
    return autoreleasedIfInitialised(new MotionStreak(), static_cast<InitWithTexture>(&MotionStreak::initWithFade),
                                     fade, minSeg, stroke, color, texture);
}

MotionStreak::~MotionStreak()
{
    KT_SAFE_RELEASE(_texture);
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& imagePath)
{
    TextureCache* cache = TextureCache::getInstance();
    // Without a texture cache the texture is null. That doesn't fail the initialisation: onDraw()
    // then binds texture name 0.
    return initWithFade(fade, minSeg, stroke, color, cache != nullptr ? cache->addImage(imagePath) : nullptr);
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    // The trail holds 60 points a second of fade: a fade that is not positive
    // would size it from a negative count.
    if (!(fade > 0.0f) || fade * 60.0f + 2.0f > static_cast<float>(MAX_POINTS)) {
        cpp_log("error", "MotionStreak: fade time %g refused\n", static_cast<double>(fade));
        return false;
    }

    // Calls the base setter explicitly, because the override would move the followed point and
    // leave the node where it was.
    Node::setPosition(Vec2(0.0f, 0.0f));
    setAnchorPoint(Vec2(0.0f, 0.0f));
    ignoreAnchorPointForPosition(true);
    _startingPositionInitialized = false;
    _positionR = Vec2(0.0f, 0.0f);
    _fastMode = true;

    // -1 asks for a default of a fifth of the stroke: a stroke of 10 gives 2, stored below as 4.
    if (minSeg == -1.0f) {
        minSeg = stroke / 5.0f;
    }
    _minSeg = minSeg * minSeg;
    _stroke = stroke;
    // Life lost per second, as each point starts with a life of 1: a fade of 2 seconds gives 0.5.
    _fadeDelta = 1.0f / fade;

    // A fade of 0.5 seconds gives 30 + 2 = 32 points, hence 64 vertices and 256 colour bytes.
    _maxPoints = static_cast<unsigned int>(static_cast<int>(fade * 60.0f) + 2);
    _nuPoints = 0;
    _previousNuPoints = 0;
    _pointState.assign(_maxPoints, 0.0f);
    _pointVertexes.assign(_maxPoints, Vec2());
    _vertices.assign(static_cast<size_t>(_maxPoints) * 2, Vec2());
    _texCoords.assign(static_cast<size_t>(_maxPoints) * 2, Tex2F());
    _colorPointer.assign(static_cast<size_t>(_maxPoints) * 8, 0);

    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    setTexture(texture);
    setColor(color);
    scheduleUpdate();
    return true;
}

// Unlocks update(), which records nothing until a position setter or
// setStartingPositionInitialized() has raised this flag.
void MotionStreak::followPoint()
{
    if (!_startingPositionInitialized) {
        _startingPositionInitialized = true;
    }
}

void MotionStreak::setPosition(const Vec2& position)
{
    followPoint();
    _positionR = position;
}

void MotionStreak::setPosition(float x, float y)
{
    followPoint();
    _positionR.x = x;
    _positionR.y = y;
}

void MotionStreak::getPosition(float* x, float* y) const
{
    if (x != nullptr) {
        *x = _positionR.x;
    }
    if (y != nullptr) {
        *y = _positionR.y;
    }
}

void MotionStreak::setPositionX(float x)
{
    followPoint();
    _positionR.x = x;
}

void MotionStreak::setPositionY(float y)
{
    followPoint();
    _positionR.y = y;
}

// Runs over vertices, not points, at four bytes each, and skips the fourth byte so that the fading
// goes on undisturbed.
void MotionStreak::tintWithColor(const Color3B& colors)
{
    setColor(colors);
    for (unsigned int i = 0; i < _nuPoints * 2; ++i) {
        uint8_t* c = &_colorPointer[static_cast<size_t>(i) * 4];
        c[0] = colors.r;
        c[1] = colors.g;
        c[2] = colors.b;
    }
}

void MotionStreak::reset()
{
    // _previousNuPoints can stay: texture coordinates depend on the count alone, so those computed
    // for that count remain valid.
    _nuPoints = 0;
}

void MotionStreak::setTexture(Texture2D* texture)
{
    if (_texture == texture) {
        return;
    }
    KT_SAFE_RETAIN(texture);
    KT_SAFE_RELEASE(_texture);
    _texture = texture;
}

void MotionStreak::update(float delta)
{
    if (!_startingPositionInitialized) {
        return;
    }
    // From seconds to a share of life: 0.1 s at a _fadeDelta of 0.5 takes 0.05 from each point.
    delta *= _fadeDelta;

    // Age the points and close the gaps of those that faded out.
    unsigned int mov = 0;
    for (unsigned int i = 0; i < _nuPoints; ++i) {
        _pointState[i] -= delta;
        if (_pointState[i] <= 0.0f) {
            ++mov;
            continue;
        }
        // Slot after closing the gaps: with two points dropped so far, point 5 moves to slot 3. k
        // never exceeds i, so no unread entry is overwritten.
        const unsigned int k = i - mov;
        uint8_t* to = &_colorPointer[static_cast<size_t>(k) * 8];
        if (mov > 0) {
            const uint8_t* from = &_colorPointer[static_cast<size_t>(i) * 8];
            _pointState[k] = _pointState[i];
            _pointVertexes[k] = _pointVertexes[i];
            _vertices[k * 2] = _vertices[i * 2];
            _vertices[k * 2 + 1] = _vertices[i * 2 + 1];
            // Colour only; both alphas are rewritten just below from the remaining life.
            for (int c = 0; c < 3; ++c) {
                to[c] = from[c];
                to[4 + c] = from[4 + c];
            }
        }
        const auto alpha = clampedCast<uint8_t>(_pointState[k] * 255.0f);
        to[3] = alpha;
        to[7] = alpha;
    }
    _nuPoints -= mov;

    // Record the followed point when it moved far enough.
    bool append = _nuPoints < _maxPoints;
    if (append && _nuPoints > 0) {
        const bool nearLast = distanceSquared(_pointVertexes[_nuPoints - 1], _positionR) < _minSeg;
        // The second-last point is tested too, so a path doubling back on itself adds no point.
        // With _minSeg at 4, the limits are 2 units from the last point and about 2.83 from this
        // one.
        const bool nearSecondLast =
            _nuPoints >= 2 && distanceSquared(_pointVertexes[_nuPoints - 2], _positionR) < _minSeg * 2.0f;
        append = !nearLast && !nearSecondLast;
    }
    if (append) {
        _pointVertexes[_nuPoints] = _positionR;
        _pointState[_nuPoints] = 1.0f;
        uint8_t* c = &_colorPointer[static_cast<size_t>(_nuPoints) * 8];
        c[0] = c[4] = _displayedColor.r;
        c[1] = c[5] = _displayedColor.g;
        c[2] = c[6] = _displayedColor.b;
        c[3] = c[7] = 255;
        // Fast mode computes edges only when a point is added, and older ones keep theirs. The
        // second point redoes both, since a lone first point got none. _nuPoints is still the new
        // point's index here.
        if (_fastMode && _nuPoints > 0) {
            if (_nuPoints >= 2) {
                ktVertexLineToPolygon(_pointVertexes.data(), _stroke, _vertices.data(), _nuPoints, 1);
            } else {
                ktVertexLineToPolygon(_pointVertexes.data(), _stroke, _vertices.data(), 0, 2);
            }
        }
        ++_nuPoints;
    }
    if (!_fastMode) {
        ktVertexLineToPolygon(_pointVertexes.data(), _stroke, _vertices.data(), 0, _nuPoints);
    }

    // Spreads the texture along the trail, and only when the count changes: four points get 0,
    // 0.25, 0.5 and 0.75.
    if (_nuPoints > 0 && _nuPoints != _previousNuPoints) {
        const float step = 1.0f / static_cast<float>(_nuPoints);
        for (unsigned int i = 0; i < _nuPoints; ++i) {
            _texCoords[i * 2] = Tex2F(0.0f, step * static_cast<float>(i));
            _texCoords[i * 2 + 1] = Tex2F(1.0f, step * static_cast<float>(i));
        }
        _previousNuPoints = _nuPoints;
    }
}

void MotionStreak::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    if (renderer == nullptr || _nuPoints < 2) {
        return;
    }
    _customCommand.init(_globalZOrder);
    // The transform is captured by value, so the command doesn't depend on the caller's matrix,
    // but it does use this streak and its arrays when it runs.
    _customCommand.func = [this, transform, transformUpdated] { onDraw(transform, transformUpdated); };
    renderer->addCommand(&_customCommand);
}

void MotionStreak::onDraw(const Mat4& transform, bool)
{
    GLProgram* program = getGLProgram();
    if (program == nullptr || _nuPoints < 2) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    GL::bindTexture2D(_texture != nullptr ? _texture->getName() : 0);
    // The arrays are the streak's own memory, not a buffer object.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, _vertices.data());
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, _texCoords.data());
    // GL_TRUE scales the colour bytes from 0–255 to 0–1.
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, _colorPointer.data());
    // Two vertices a point: three points make six vertices, or four triangles.
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(_nuPoints * 2));
    if (Renderer* renderer = Renderer::getCurrent()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(static_cast<ssize_t>(_nuPoints) * 2);
    }
}

} // namespace kite
