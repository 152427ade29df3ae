#pragma once
// The textured rectangle of the scene graph. Drawn alone, a sprite queues one
// quad command a frame (the renderer merges neighbours of one texture into
// one draw); as a member of a SpriteBatchNode its quad lives in the batch's
// texture atlas and is rewritten only when it changes. Released sprites are
// destroyed in place and their memory recycled by poolNew. Checks log
// through the tagged log ("error") and refuse; nothing aborts.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/Types.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <cstddef>
#include <string>

namespace kite {

class RecyclingPool;
class RenderTexture;

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

class Sprite : public Node, public TextureProtocol {
public:
    // The key of the 2 x 2 white texture of sprites made without one.
    static const char* const WHITE_TEXTURE_KEY;

    static Sprite* create();
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    // A constructed, uninitialised sprite with a reference count of 1, in
    // recycled memory when there is some; null when the heap has none.
    static Sprite* poolNew();
    static void poolDelete(Sprite* sprite);
    static size_t poolSize();

    void release() override;
    ~Sprite() override;

    // "<Sprite | Tag = %d, TextureID = %d>"
    std::string getDescription() const override;

    // ---- batching ----
    virtual SpriteBatchNode* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(SpriteBatchNode* batchNode);
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* atlas) { _textureAtlas = atlas; }
    ssize_t getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(ssize_t atlasIndex) { _atlasIndex = atlasIndex; }
    virtual bool isDirty() const { return _dirty; }
    virtual void setDirty(bool dirty) { _dirty = dirty; }
    virtual void setDirtyRecursively(bool value);
    virtual void setReorderChildDirtyRecursively();
    const Mat4& getTransformToBatch() const { return _transformToBatch; }

    // ---- texture and rectangle ----
    virtual void setTexture(const std::string& filename);
    void setTexture(Texture2D* texture) override;
    Texture2D* getTexture() const override { return _texture; }
    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    virtual void setVertexRect(const Rect& rect) { _rect = rect; }
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    const Vec2& getOffsetPosition() const { return _offsetPosition; }
    const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }

    void setFlippedX(bool flippedX);
    bool isFlippedX() const { return _flippedX; }
    void setFlippedY(bool flippedY);
    bool isFlippedY() const { return _flippedY; }

    // ---- frames ----
    virtual void setSpriteFrame(const std::string& spriteFrameName);
    virtual void setSpriteFrame(SpriteFrame* spriteFrame);
    virtual void setDisplayFrame(SpriteFrame* spriteFrame) { setSpriteFrame(spriteFrame); }
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;
    // A new autoreleased frame of what the sprite shows now.
    virtual SpriteFrame* getSpriteFrame() const;
    virtual SpriteFrame* getDisplayFrame() const { return getSpriteFrame(); }
    virtual SpriteFrame* displayFrame() const { return getSpriteFrame(); }
    // Shows frame frameIndex of the animation stored under animationName in
    // the shared animation cache; an empty name, a missing animation or an
    // index outside its frames is logged and changes nothing.
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex);

    // ---- blending ----
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    // ---- initialisers ----
    bool init() override;
    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFile(const std::string& filename, const Rect& rect);

    // ---- Node ----
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    using Node::draw;
    void updateTransform() override;
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void sortAllChildren() override;
    void ignoreAnchorPointForPosition(bool ignore) override;
    void updateColor() override;

    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    void setPositionZ(float positionZ) override;
    void setSkewX(float skewX) override;
    void setSkewY(float skewY) override;
    void setAnchorPoint(const Vec2& anchor) override;
    void setVisible(bool visible) override;
    void setRotation(float rotation) override;
    void setRotationSkewX(float rotationX) override;
    void setRotationSkewY(float rotationY) override;
    using Node::getPosition;

    bool isInsideBounds() const { return _insideBounds; }

    // ---- double rendering ----
    // On: the sprite and its children are drawn into a render texture larger
    // than the sprite by the border on every side, and a child sprite shows
    // that texture in the sprite's place (a program state set on the sprite
    // acts on it). The content size is read when it is switched on.
    void setDoubleRender(bool on);
    bool getDoubleRender() const { return _doubleRenderSprite != nullptr; }
    // Points on every side; a change rebuilds a double render that is on.
    void setDoubleRenderBroderWidth(float width);
    float getDoubleRenderBroderWidth() const { return _doubleRenderBorderWidth; }
    RenderTexture* getDoubleRenderTexture() const { return _doubleRenderTexture; }
    Sprite* getDoubleRenderSprite() const { return _doubleRenderSprite; }
    // The state lands on (and is read from) the innermost double-render
    // sprite: the sprite itself when it has none.
    void setGLProgramState(GLProgramState* glProgramState) override;
    GLProgramState* getGLProgramState() const;

    virtual void setTextureCoords(const Rect& rect);
    virtual void updateBlendFunc();

    static void* operator new(size_t size);
    static void operator delete(void* p);

protected:
    friend class RecyclingPool;  // makes and destroys them in place
    Sprite();

    // After a transform input changed: the quad (and the children's) must be
    // written again.
    void markTransformDirty();
    // The quad's corners from offsetPosition and the rectangle, z = 0.
    void setQuadPositionsFromRect();
    void clearQuadPositions();

    TextureAtlas* _textureAtlas;     // the batch node's, not retained
    ssize_t _atlasIndex;
    SpriteBatchNode* _batchNode;     // not retained
    bool _dirty;
    bool _recursiveDirty;
    bool _shouldBeHidden;
    Mat4 _transformToBatch;
    BlendFunc _blendFunc;
    Texture2D* _texture;             // retained
    QuadCommand _quadCommand;
    Rect _rect;
    bool _rectRotated;
    Vec2 _offsetPosition;
    Vec2 _unflippedOffsetPositionFromCenter;
    V3F_C4B_T2F_Quad _quad;
    bool _opacityModifyRGB;
    bool _flippedX;
    bool _flippedY;
    bool _insideBounds;

    // The sprite at the end of the chain of double-render sprites.
    Sprite* innermostDoubleRenderSprite() const;
    void visitDoubleRendered(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated);

    RenderTexture* _doubleRenderTexture = nullptr;  // retained
    Sprite* _doubleRenderSprite = nullptr;          // retained, and a child while on
    Mat4 _doubleRenderTransform;
    float _doubleRenderBorderWidth = 0.0f;

    friend class SpriteBatchNode;
};

} // namespace kite
