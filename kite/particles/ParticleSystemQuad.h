#pragma once
// The drawable particle system: every live particle becomes one textured,
// coloured, rotated square. Standalone, the squares live in the system's own
// quad array and one quad command a frame draws them (the renderer writes
// them into its own vertex buffer; the system's GL buffer mirrors the array
// only when asked for, as nothing draws from it); inside a ParticleBatchNode they live in the batch's atlas range
// of this system and the batch draws them. A system without a texture draws
// nothing.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Value.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/particles/ParticleSystem.h"

#include <GLES2/gl2.h>

#include <string>

namespace kite {

class SpriteFrame;

class ParticleSystemQuad : public ParticleSystem {
public:
    static ParticleSystemQuad* create();
    static ParticleSystemQuad* create(const std::string& plistFile);
    static ParticleSystemQuad* create(const ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    ~ParticleSystemQuad() override;

    // "<ParticleSystemQuad | Tag = %d, Total Particles = %d>"
    std::string getDescription() const override;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;
    void updateQuadWithParticle(tParticle* particle, const Vec2& newPosition) override;
    void postStep() override;
    void setBatchNode(ParticleBatchNode* batchNode) override;
    void setTotalParticles(int totalParticles) override;
    void setTexture(Texture2D* texture) override;
    bool initWithTotalParticles(int numberOfParticles) override;

    // The texture, then every quad's texture coordinates from rect (points).
    void setTextureWithRect(Texture2D* texture, const Rect& rect);
    // Takes the frame's texture when it differs; the frame's rectangle is not used.
    void setDisplayFrame(SpriteFrame* spriteFrame);

    // The own quad array (null while batched); tests read it.
    const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    // The GL buffer mirroring the quad array, written from the array first
    // (0 while batched).
    GLuint getVertexBuffer();

protected:
    ParticleSystemQuad();

    bool allocMemory(int n);
    void freeMemory();
    void initIndices();
    void setupBuffers();
    void deleteBuffers();
    void initTexCoordsWithRect(const Rect& rect);

    V3F_C4B_T2F_Quad* _quads;  // owned; null while batched
    GLushort* _indices;        // owned; null while batched
    GLuint _VAOname;
    GLuint _buffersVBO[2];
    QuadCommand _quadCommand;
};

} // namespace kite
