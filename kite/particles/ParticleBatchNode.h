#pragma once
// Draws several particle systems of one texture with one batch command: the
// node's texture atlas holds, for each child system in child order, a range
// of exactly that system's particle count, and each system writes its quads
// into its own range. Children are ordered by local z, then by arrival; the
// ranges stay consecutive from 0. Only particle systems of the batch's
// texture are taken as children, and only when the atlas can hold them. The
// children are not visited: they reach the screen through the atlas.

#include "kite/foundation/Types.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <string>

namespace kite {

class ParticleSystem;
class Texture2D;
class TextureAtlas;

class ParticleBatchNode : public Node, public TextureProtocol {
public:
    static constexpr int DEFAULT_CAPACITY = 500;

    // Null when the atlas cannot be made: a capacity below 0 or above
    // TextureAtlas::MAX_CAPACITY, or no memory. A missing image file is no
    // failure (the texture cache's placeholder).
    static ParticleBatchNode* createWithTexture(Texture2D* texture, int capacity = DEFAULT_CAPACITY);
    static ParticleBatchNode* create(const std::string& fileImage, int capacity = DEFAULT_CAPACITY);

    ~ParticleBatchNode() override;

    bool initWithTexture(Texture2D* texture, int capacity);
    bool initWithFile(const std::string& fileImage, int capacity);

    // ---- Node ----
    using Node::addChild;
    // Refuses (logged) anything but a parentless particle system of this
    // texture, and one the atlas cannot grow to hold.
    void addChild(Node* child, int localZOrder, int tag) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;

    // Opens the system's range at index; false (logged, nothing changed) when
    // the atlas cannot hold it.
    bool insertChild(ParticleSystem* system, int index);
    void removeChildAtIndex(int index, bool cleanup);
    // Collapses quad `particleIndex` of the atlas; out-of-range indices are ignored.
    void disableParticle(int particleIndex);

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // Stored without being retained, as the script classes expect.
    void setTextureAtlas(TextureAtlas* atlas) { _textureAtlas = atlas; }

protected:
    ParticleBatchNode();

    // The child's index in the child list for z (the first child of a greater z).
    int searchNewPositionInChildrenForZ(int z) const;
    // Renumbers every child's atlas index as running sums in child order.
    void updateAllAtlasIndexes();
    // Room in the atlas for `more` quads beyond those in use.
    bool reserveQuads(long more);

    TextureAtlas* _textureAtlas;  // owned (unless a script replaced it)
    TextureAtlas* _ownAtlas;      // the atlas this node made; released on destruction
    BlendFunc _blendFunc;
    BatchCommand _batchCommand;
};

} // namespace kite
