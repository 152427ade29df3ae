#pragma once
// A nine-slice sprite: a region of a texture is cut by four cap insets into
// four corners, four edges and a centre, each a Sprite in a batch node of
// capacity 9, so that the node stretches to any content size while the
// corners keep their size, the top and bottom edges stretch across, the left
// and right edges stretch up and the centre both ways. Buttons, image views,
// bars and the extension controls use it as their stretchable background.
//
// Insets are a Rect: x the left inset, y the top inset, width and height the
// size of the centre slice, in the region's own coordinates (y downwards from
// its top edge). A zero Rect means "not given": the whole texture for a
// region, the thirds of the region for the insets. Slice positions are
// recomputed at the next visit after a change of content size or insets.
//
// Without a batch node the sprite is empty: it draws nothing, its colour and
// opacity operations do nothing and it can be filled later (setSpriteFrame).
// A rebuild that cannot make slices (no batch node, a batch node without a
// texture, a region with no area) logs and leaves the sprite empty.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Types.h"
#include "kite/scene/Node.h"

#include <string>

namespace kite {

class Sprite;
class SpriteBatchNode;
class SpriteFrame;

namespace extension {

class Scale9Sprite : public Node {
public:
    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name, const Rect& capInsets);
    // Logs the name when the sprite cannot be made.
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name);

    // Constructed but not initialised (the script class's `new`).
    Scale9Sprite();
    ~Scale9Sprite() override;

    // A new sprite over the same batch node and region with other insets;
    // null when it cannot be made.
    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets);

    bool init() override;
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    // A name the sprite-frame cache does not hold gives an empty sprite (logged).
    virtual bool initWithSpriteFrameName(const std::string& name, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& name);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);
    // Rebuilds the nine slices from the batch node's texture; false (the
    // sprite left empty) when there is nothing to slice.
    virtual bool updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);

    // Takes the frame's texture and region with zero insets.
    virtual void setSpriteFrame(SpriteFrame* spriteFrame);

    virtual Size getOriginalSize() const { return _originalSize; }
    virtual Size getPreferredSize() const { return _preferredSize; }
    virtual void setPreferredSize(const Size& size);
    virtual Rect getCapInsets() const { return _capInsets; }
    // Rebuilds the slices with the new insets, keeping the content size.
    virtual void setCapInsets(const Rect& capInsets);
    virtual float getInsetLeft() const { return _insetLeft; }
    virtual void setInsetLeft(float insetLeft);
    virtual float getInsetTop() const { return _insetTop; }
    virtual void setInsetTop(float insetTop);
    virtual float getInsetRight() const { return _insetRight; }
    virtual void setInsetRight(float insetRight);
    virtual float getInsetBottom() const { return _insetBottom; }
    virtual void setInsetBottom(float insetBottom);

    // ---- Node ----
    void setContentSize(const Size& size) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    // What the slices are built from; tests and the widgets read them.
    SpriteBatchNode* getBatchNode() const { return _scale9Image; }
    const Rect& getSpriteRect() const { return _spriteRect; }
    bool isSpriteFrameRotated() const { return _spriteFrameRotated; }
    // The insets in use (the thirds when none were given).
    const Rect& getCapInsetsInternal() const { return _capInsetsInternal; }

    // The slices, null while the sprite is empty.
    Sprite* getTopLeft() const { return _topLeft; }
    Sprite* getTop() const { return _top; }
    Sprite* getTopRight() const { return _topRight; }
    Sprite* getLeft() const { return _left; }
    Sprite* getCentre() const { return _centre; }
    Sprite* getRight() const { return _right; }
    Sprite* getBottomLeft() const { return _bottomLeft; }
    Sprite* getBottom() const { return _bottom; }
    Sprite* getBottomRight() const { return _bottomRight; }

protected:
    void updatePositions();
    void updateCapInsetsFromDistances();
    // Releases the slices and the batch node and takes them out of the tree.
    void clearSlices();

    bool _spritesGenerated;
    Rect _spriteRect;
    bool _spriteFrameRotated;
    Rect _capInsetsInternal;
    bool _positionsAreDirty;
    SpriteBatchNode* _scale9Image;  // retained; a child of this node
    Sprite* _topLeft;               // the slices: retained, children of _scale9Image
    Sprite* _top;
    Sprite* _topRight;
    Sprite* _left;
    Sprite* _centre;
    Sprite* _right;
    Sprite* _bottomLeft;
    Sprite* _bottom;
    Sprite* _bottomRight;
    bool _opacityModifyRGB;
    Size _originalSize;
    Size _preferredSize;
    Rect _capInsets;
    float _insetLeft;
    float _insetTop;
    float _insetRight;
    float _insetBottom;
};

} // namespace extension
} // namespace kite
