#pragma once
// Draws any number of sprites of one texture with one draw call: a texture
// atlas holds one quad per sprite of its tree, kept in drawing order (the
// children of negative z before their parent, the others after it), and one
// batch command a frame draws it. Only sprites of the batch's texture are
// taken as children; the children are not visited, they are drawn through
// the atlas.

#include "kite/foundation/Types.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <string>
#include <vector>

namespace kite {

class Sprite;
class Texture2D;
class TextureAtlas;

class SpriteBatchNode : public Node, public TextureProtocol {
public:
    static constexpr int DEFAULT_CAPACITY = 29;

    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    static SpriteBatchNode* create(const std::string& filename, ssize_t capacity = DEFAULT_CAPACITY);

    ~SpriteBatchNode() override;

    bool init() override;
    bool initWithTexture(Texture2D* texture, ssize_t capacity);
    bool initWithFile(const std::string& filename, ssize_t capacity);

    // "<SpriteBatchNode | tag = %d>"
    std::string getDescription() const override;

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // Refuses (logged) anything but a parentless sprite of this texture, and
    // a tree the atlas cannot grow to hold.
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    // Refuses (logged) a node that is not a child of this batch node.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeChildAtIndex(ssize_t index, bool cleanup);
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void sortAllChildren() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;

    // Appends the sprite's quad and those of its subtree at the end of the
    // atlas. False (logged, nothing changed) when the atlas cannot grow.
    bool appendChild(Sprite* sprite);
    void removeSpriteFromAtlas(Sprite* sprite);
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }
    // Grows the atlas by about a third; false (logged) when it cannot.
    bool increaseAtlasCapacity();
    // Renumbers the atlas indexes of parent's subtree in drawing order from
    // `index` (the batch node itself takes no index); the next free index.
    ssize_t rebuildIndexInOrder(Node* parent, ssize_t index);
    ssize_t highestAtlasIndexInChild(Sprite* sprite);
    ssize_t lowestAtlasIndexInChild(Sprite* sprite);
    ssize_t atlasIndexForChild(Sprite* sprite, int z);
    // Puts the sprite's quad at `index` of the atlas (the descendants list is
    // left alone); gives up (logged) when the atlas cannot grow that far.
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int tag);

protected:
    SpriteBatchNode();

    void updateBlendFunc();
    void updateAtlasIndex(Sprite* sprite, ssize_t* index);
    void swap(ssize_t oldIndex, ssize_t newIndex);
    // Room in the atlas for `more` quads beyond those in use.
    bool reserveQuads(ssize_t more);
    void appendSprite(Sprite* sprite);

    TextureAtlas* _textureAtlas;  // owned
    BlendFunc _blendFunc;
    BatchCommand _batchCommand;
    std::vector<Sprite*> _descendants;  // not retained; index = atlas index
};

} // namespace kite
