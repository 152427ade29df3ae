/*
 * Turns the live particles of the base class into textured quads and hands them to the renderer.
 * The quads live in one of two places: an array owned by the system, or, while a batch node is
 * set, a range of that node's atlas starting at `_atlasIndex`; setBatchNode moves between the two.
 * Positions and colours are rewritten for each particle as it is updated, whereas texture
 * coordinates and indices are written once and refreshed when the texture, the count or the batch
 * changes. The arrays must exist before the indices are filled, and both before setupBuffers,
 * which uploads them to GL. `_particleIdx`, advanced by the base class, is both the write position
 * in the owned array and the number of quads drawn.
 */
#include "kite/particles/ParticleSystemQuad.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/QuadVertexAttribs.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/particles/ParticleBatchNode.h"
#include "kite/scene/SpriteFrame.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kite {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

} // namespace

ParticleSystemQuad::ParticleSystemQuad() : _quads(nullptr), _indices(nullptr), _VAOname(0), _buffersVBO{0, 0} {}

ParticleSystemQuad::~ParticleSystemQuad()
{
    freeMemory();
    deleteBuffers();
}

ParticleSystemQuad* ParticleSystemQuad::create()
{
    return autoreleasedIfInitialised(new ParticleSystemQuad());
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile)
{
    // initWithFile belongs to the base class, but it reaches initWithTotalParticles through a
    // virtual call, so the quad arrays and GL buffers are created on this path as well.
    return autoreleasedIfInitialised(new ParticleSystemQuad(), &ParticleSystemQuad::initWithFile, plistFile);
}

ParticleSystemQuad* ParticleSystemQuad::create(const ValueMap& dictionary)
{
    using InitWithDictionary = bool (ParticleSystemQuad::*)(const ValueMap&);
    // initWithDictionary is overloaded, so its address is ambiguous until the cast picks the
    // version with one argument.
    return autoreleasedIfInitialised(new ParticleSystemQuad(),
                                     static_cast<InitWithDictionary>(&ParticleSystemQuad::initWithDictionary), dictionary);
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles)
{
    return autoreleasedIfInitialised(new ParticleSystemQuad(), &ParticleSystemQuad::initWithTotalParticles,
                                     numberOfParticles);
}

std::string ParticleSystemQuad::getDescription() const
{
    return StringUtils::format("<ParticleSystemQuad | Tag = %d, Total Particles = %d>", _tag, _totalParticles);
}

bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    // The order matters: initIndices writes into the array made here, and setupBuffers uploads
    // both arrays at their final size. A failed allocation leaves both pointers null, and
    // initialisation stops before any GL object is created.
    if (!allocMemory(numberOfParticles)) {
        return false;
    }
    initIndices();
    setupBuffers();
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

bool ParticleSystemQuad::allocMemory(int n)
{
    freeMemory();
    // A count of 0 still allocates one record. calloc may return null for zero bytes, which the
    // check below would take for lack of memory.
    const size_t count = static_cast<size_t>(n > 0 ? n : 1);
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(count, sizeof(V3F_C4B_T2F_Quad)));
    _indices = static_cast<GLushort*>(std::calloc(count * 6, sizeof(GLushort)));
    if (_quads == nullptr || _indices == nullptr) {
        cpp_log("error", "Particle system: not enough memory\n");
        // One of the two allocations may have succeeded; freeing both keeps the rule that the
        // arrays either both exist or are both null.
        freeMemory();
        return false;
    }
    return true;
}

void ParticleSystemQuad::freeMemory()
{
    std::free(_quads);
    std::free(_indices);
    // Nulling the pointers makes repeated calls harmless, and it is also how draw and
    // updateQuadWithParticle recognise that the system has no quads of its own.
    _quads = nullptr;
    _indices = nullptr;
}

void ParticleSystemQuad::initIndices()
{
    if (_indices == nullptr) {
        return;
    }
    // Two triangles for each quad, sharing the edge between its vertices 1 and 2. Quad 2 starts at
    // vertex 8 and fills entries 12 to 17 with 8, 9, 10 and 11, 10, 9.
    for (int i = 0; i < _totalParticles; ++i) {
        const int i6 = i * 6;
        const auto i4 = static_cast<GLushort>(i * 4);
        _indices[i6 + 0] = i4 + 0;
        _indices[i6 + 1] = i4 + 1;
        _indices[i6 + 2] = i4 + 2;
        _indices[i6 + 5] = i4 + 1;
        _indices[i6 + 4] = i4 + 2;
        _indices[i6 + 3] = i4 + 3;
    }
}

void ParticleSystemQuad::deleteBuffers()
{
    if (_buffersVBO[0] != 0 || _buffersVBO[1] != 0) {
        gl.DeleteBuffers(2, _buffersVBO);
        // Zeroed names mark the buffers as gone, so the destructor, setBatchNode and setupBuffers
        // can all call this without deleting anything twice.
        _buffersVBO[0] = _buffersVBO[1] = 0;
    }
    if (_VAOname != 0) {
        if (gl.DeleteVertexArraysOES != nullptr) {
            gl.DeleteVertexArraysOES(1, &_VAOname);
        }
        // Binds 0 through the state cache so that it does not go on treating the deleted name as
        // current.
        GL::bindVAO(0);
        _VAOname = 0;
    }
}

void ParticleSystemQuad::setupBuffers()
{
    // Drops earlier buffers first, which allows this to be called again after the count has grown.
    // Sizes come from `_totalParticles`, so that field must already hold the new count and the
    // arrays must be at least that long.
    deleteBuffers();
    const auto quadBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_totalParticles));
    const auto indexBytes = static_cast<GLsizeiptr>(sizeof(GLushort) * 6 * static_cast<size_t>(_totalParticles));
    if (GL::vertexArrayObjectsUsable()) {
        GL::bindVAO(0);
        gl.GenVertexArraysOES(1, &_VAOname);
        GL::bindVAO(_VAOname);
        gl.GenBuffers(2, _buffersVBO);
        // An attribute pointer refers to the array buffer bound at the moment it is set, so the
        // quad buffer has to be bound before setQuadVertexAttribPointers.
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferData(GL_ARRAY_BUFFER, quadBytes, _quads, GL_DYNAMIC_DRAW);
        gl.EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        gl.EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        gl.EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
        setQuadVertexAttribPointers();
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, _indices, GL_STATIC_DRAW);
        // The vertex array object remembers its element buffer binding. It is unbound here, before
        // the element buffer is set to 0 below; in the other order it would lose its indices.
        GL::bindVAO(0);
    } else {
        // Without this, the element buffer bound below would be recorded in whichever vertex array
        // object happened to be current.
        GL::bindVAO(0);
        gl.GenBuffers(2, _buffersVBO);
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferData(GL_ARRAY_BUFFER, quadBytes, _quads, GL_DYNAMIC_DRAW);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, _indices, GL_STATIC_DRAW);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Writes the same texture coordinates into each quad of the system, in its own array or in its
// atlas range. They do not depend on the particle, so updateQuadWithParticle leaves them alone,
// and newly zeroed quads need this call before they show the texture.
void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    // The rectangle comes in points and the texture size in pixels, so the rectangle is scaled
    // first. At scale 2, a 32-point width on a 128-pixel texture covers 64 pixels, which puts
    // `right` 0.5 beyond `left`.
    const float scale = RunningLoop::current().pixelScale();
    const Rect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
                    pointRect.size.height * scale);

    float wide = pointRect.size.width;
    float high = pointRect.size.height;
    if (_texture != nullptr) {
        wide = static_cast<float>(_texture->getPixelsWide());
        high = static_cast<float>(_texture->getPixelsHigh());
    }
    const float left = rect.origin.x / wide;
    const float right = left + rect.size.width / wide;
    // The image's first row is its top: v grows downwards.
    const float vTop = rect.origin.y / high;
    const float vBottom = (rect.origin.y + rect.size.height) / high;

    V3F_C4B_T2F_Quad* quads = nullptr;
    int start = 0;
    int end = 0;
    if (_batchNode != nullptr) {
        TextureAtlas* atlas = _batchNode->getTextureAtlas();
        if (atlas == nullptr) {
            return;
        }
        start = _atlasIndex;
        // Clipped to the atlas capacity: with `_atlasIndex` 90, 20 particles and room for 100
        // quads, just quads 90 to 99 are written.
        end = std::min<int>(_atlasIndex + _totalParticles, static_cast<int>(atlas->getCapacity()));
        quads = atlas->getQuads();
    } else {
        quads = _quads;
        start = 0;
        end = _totalParticles;
    }
    if (quads == nullptr) {
        return;
    }
    for (int i = std::max(start, 0); i < end; ++i) {
        quads[i].bl.texCoords = Tex2F(left, vBottom);
        quads[i].br.texCoords = Tex2F(right, vBottom);
        quads[i].tl.texCoords = Tex2F(left, vTop);
        quads[i].tr.texCoords = Tex2F(right, vTop);
    }
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect)
{
    // The base class is told about the texture when its GL name differs or either side is null.
    // The coordinates are recomputed in both cases, since the same texture may come with another
    // rectangle.
    if (_texture == nullptr || texture == nullptr || texture->getName() != _texture->getName()) {
        ParticleSystem::setTexture(texture);
    }
    initTexCoordsWithRect(rect);
}

void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    // Covers the whole texture, using its content size in points as initTexCoordsWithRect expects.
    // A null texture gives an empty rectangle.
    const Size size = texture != nullptr ? texture->getContentSize() : Size();
    setTextureWithRect(texture, Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::setDisplayFrame(SpriteFrame* spriteFrame)
{
    if (spriteFrame == nullptr) {
        cpp_log("error", "ParticleSystemQuad::setDisplayFrame: the frame is null\n");
        return;
    }
    Texture2D* texture = spriteFrame->getTexture();
    if (_texture == nullptr || texture == nullptr || texture->getName() != _texture->getName()) {
        setTexture(texture);
    }
}

void ParticleSystemQuad::updateQuadWithParticle(tParticle* particle, const Vec2& newPosition)
{
    V3F_C4B_T2F_Quad* quad = nullptr;
    if (_batchNode != nullptr) {
        TextureAtlas* atlas = _batchNode->getTextureAtlas();
        // Adds the particle's own slot to the start of the system's range. The sum is done in
        // signed long so that a negative `_atlasIndex` shows up as a negative index and is
        // rejected below.
        const long index = static_cast<long>(_atlasIndex) + static_cast<long>(particle->atlasIndex);
        // Only the range the batch reserved for this system is written.
        if (atlas == nullptr || index < 0 || index >= atlas->getTotalQuads()) {
            return;
        }
        quad = &atlas->getQuads()[index];
    } else {
        // In the owned array the slot is the running `_particleIdx`, not the particle's
        // atlasIndex, so live particles are packed from quad 0 and draw can submit a single run.
        if (_quads == nullptr || _particleIdx >= _totalParticles) {
            return;
        }
        quad = &_quads[_particleIdx];
    }

    // Truncated toward zero, as the quads take it; a colour that overshot
    // its end saturates instead of wrapping.
    const Color4F& c = particle->color;
    // With `_opacityModifyRGB` set, the colour is premultiplied by its alpha: (1, 0.5, 0, 0.5)
    // becomes (0.5, 0.25, 0, 0.5). The product is taken in floats, before the conversion to bytes.
    const Color4B color = _opacityModifyRGB ? Color4B(Color4F(c.r * c.a, c.g * c.a, c.b * c.a, c.a)) : Color4B(c);
    quad->bl.colors = color;
    quad->br.colors = color;
    quad->tl.colors = color;
    quad->tr.colors = color;

    // The position is the centre of the quad, so the corners lie half a size away on both axes.
    const float size2 = particle->size / 2;
    const float x = newPosition.x;
    const float y = newPosition.y;
    if (particle->rotation != 0.0f) {
        const float x1 = -size2;
        const float y1 = -size2;
        const float x2 = size2;
        const float y2 = size2;
        // Negated because a positive rotation turns clockwise, while the sine and cosine formulas
        // turn counter-clockwise. For size 10 at the origin and rotation 90, the bottom-left
        // corner (-5, -5) moves to (-5, 5).
        const float r = -particle->rotation * kDegreesToRadians;
        const float cr = std::cos(r);
        const float sr = std::sin(r);
        const float ax = x1 * cr - y1 * sr + x;
        const float ay = x1 * sr + y1 * cr + y;
        const float bx = x2 * cr - y1 * sr + x;
        const float by = x2 * sr + y1 * cr + y;
        const float cx = x2 * cr - y2 * sr + x;
        const float cy = x2 * sr + y2 * cr + y;
        const float dx = x1 * cr - y2 * sr + x;
        const float dy = x1 * sr + y2 * cr + y;
        quad->bl.vertices.x = ax;
        quad->bl.vertices.y = ay;
        quad->br.vertices.x = bx;
        quad->br.vertices.y = by;
        quad->tl.vertices.x = dx;
        quad->tl.vertices.y = dy;
        quad->tr.vertices.x = cx;
        quad->tr.vertices.y = cy;
    } else {
        // Shortcut for unrotated particles, giving the same corners as the formulas above at angle
        // 0 without computing a sine and cosine.
        quad->bl.vertices.x = x - size2;
        quad->bl.vertices.y = y - size2;
        quad->br.vertices.x = x + size2;
        quad->br.vertices.y = y - size2;
        quad->tl.vertices.x = x - size2;
        quad->tl.vertices.y = y + size2;
        quad->tr.vertices.x = x + size2;
        quad->tr.vertices.y = y + size2;
    }
}

void ParticleSystemQuad::postStep()
{
    // Drawing goes through the renderer, which reads the quad array itself:
    // copying every quad into the GL mirror each step would be work that no
    // draw uses, so the mirror is written when someone asks for it.
}

// Brings the GL copy up to date before returning its name, as postStep leaves it stale. While
// batched there are no quads or buffers, and the result is 0.
GLuint ParticleSystemQuad::getVertexBuffer()
{
    if (_quads != nullptr && _buffersVBO[0] != 0) {
        gl.BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        gl.BufferSubData(GL_ARRAY_BUFFER, 0,
                         static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_totalParticles)),
                         _quads);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    return _buffersVBO[0];
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, bool)
{
    // `_quads` is null while the system is batched, so a batched system adds no command of its own
    // here.
    if (renderer == nullptr || _particleIdx <= 0 || _quads == nullptr || _texture == nullptr) {
        return;
    }
    // Submits the first `_particleIdx` quads, which are those written by the last update; the rest
    // of the array may hold old particles.
    _quadCommand.init(_globalZOrder, _texture->getName(), getGLProgramState(), _blendFunc, _quads, _particleIdx,
                      transform);
    renderer->addCommand(&_quadCommand);
}

void ParticleSystemQuad::setTotalParticles(int totalParticles)
{
    if (_batchNode != nullptr && totalParticles != _totalParticles) {
        cpp_log("error", "ParticleSystemQuad::setTotalParticles: a batched system keeps its count (%d)\n",
                _totalParticles);
        return;
    }
    if (totalParticles < 0 || totalParticles > kMaxTotalParticles) {
        cpp_log("error", "ParticleSystemQuad::setTotalParticles: %d is not a count of particles\n", totalParticles);
        return;
    }
    // Just growth beyond the allocated size touches memory. After a system allocated for 100 is
    // set to 40, going back to 80 reuses the same arrays.
    if (totalParticles > _allocatedParticles) {
        const size_t n = static_cast<size_t>(totalParticles);
        auto* particles = static_cast<tParticle*>(std::realloc(_particles, n * sizeof(tParticle)));
        if (particles != nullptr) {
            // Each pointer is stored as soon as its realloc succeeds, because the old block is
            // then no longer valid, even if one of the later calls fails.
            _particles = particles;
        }
        auto* quads = static_cast<V3F_C4B_T2F_Quad*>(std::realloc(_quads, n * sizeof(V3F_C4B_T2F_Quad)));
        if (quads != nullptr) {
            _quads = quads;
        }
        auto* indices = static_cast<GLushort*>(std::realloc(_indices, n * 6 * sizeof(GLushort)));
        if (indices != nullptr) {
            _indices = indices;
        }
        if (particles == nullptr || quads == nullptr || indices == nullptr) {
            // What was grown stays grown; the counts stay those of the
            // smallest array, so nothing is ever written past one.
            cpp_log("error", "Particle system: out of memory for %d particles\n", totalParticles);
            return;
        }
        // Growing discards the live particles: all records are cleared and the count below drops
        // to 0. Clearing the quads also wipes their texture coordinates, which is why they are
        // written again at the end of this branch.
        std::memset(static_cast<void*>(_particles), 0, n * sizeof(tParticle));
        std::memset(static_cast<void*>(_quads), 0, n * sizeof(V3F_C4B_T2F_Quad));
        std::memset(static_cast<void*>(_indices), 0, n * 6 * sizeof(GLushort));
        _allocatedParticles = totalParticles;
        // Must precede initIndices, setupBuffers and initTexCoordsWithRect, which all take their
        // range from `_totalParticles`.
        _totalParticles = totalParticles;
        _particleCount = 0;
        initIndices();
        setupBuffers();
        const Size size = _texture != nullptr ? _texture->getContentSize() : Size();
        initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
    } else {
        _totalParticles = totalParticles;
        // Live particles are packed at the front, so lowering the count drops those at the end and
        // keeps `_particleCount` within the new total.
        _particleCount = std::min(_particleCount, _totalParticles);
    }
    resetSystem();
}

void ParticleSystemQuad::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode == batchNode) {
        return;
    }
    ParticleBatchNode* oldBatch = _batchNode;
    // Switches `_batchNode` before any quads are handled, so that the setTexture call in the
    // branch for leaving a batch writes into the system's own array and not into the old atlas.
    ParticleSystem::setBatchNode(batchNode);

    if (batchNode != nullptr && oldBatch == nullptr) {
        TextureAtlas* atlas = batchNode->getTextureAtlas();
        if (atlas != nullptr && _quads != nullptr) {
            V3F_C4B_T2F_Quad* target = atlas->getQuads();
            // Copies no more than fits behind `_atlasIndex`: with a capacity of 100, index 90 and
            // 20 particles, 10 quads are taken over. The copy carries the texture coordinates too
            // and has to happen before the owned array is freed.
            const long room = static_cast<long>(atlas->getCapacity()) - _atlasIndex;
            const long n = std::min<long>(_totalParticles, room);
            if (target != nullptr && _atlasIndex >= 0 && n > 0) {
                std::memcpy(static_cast<void*>(target + _atlasIndex), _quads,
                            static_cast<size_t>(n) * sizeof(V3F_C4B_T2F_Quad));
            }
        }
        freeMemory();
        deleteBuffers();
    } else if (batchNode == nullptr) {
        // Leaving a batch rebuilds what joining it freed. The new quads are zeroed, so setTexture
        // refills their coordinates even when the texture is the same, and setupBuffers comes last
        // to upload the finished arrays.
        if (!allocMemory(_totalParticles)) {
            return;
        }
        initIndices();
        Texture2D* texture = oldBatch != nullptr ? oldBatch->getTexture() : nullptr;
        if (texture != nullptr) {
            setTexture(texture);
        }
        setupBuffers();
    }
}

} // namespace kite
