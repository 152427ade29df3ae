#pragma once
// The base of nodes that draw a grid of equally sized items cut from one
// texture (a character map, a tile map): it owns a texture atlas of quads
// that the derived class fills, knows the item size and how many items fit
// in a row and a column of the texture, and draws the first quadsToDraw quads
// with one quad command.

#include "kite/foundation/Types.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <string>

namespace kite {

class Texture2D;
class TextureAtlas;

class AtlasNode : public Node, public TextureProtocol {
public:
    // Autoreleased, or null when the initialisation fails.
    static AtlasNode* create(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender);

    ~AtlasNode() override;

    bool initWithTileFile(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender);
    // False (logged) for a missing texture or an item size that is not positive.
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    virtual void updateAtlasValues();

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    void setTextureAtlas(TextureAtlas* textureAtlas);
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setQuadsToDraw(ssize_t quadsToDraw) { _quadsToDraw = quadsToDraw; }
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }
    void setIgnoreContentScaleFactor(bool ignore) { _ignoreContentScaleFactor = ignore; }
    int getItemsPerRow() const { return _itemsPerRow; }
    int getItemsPerColumn() const { return _itemsPerColumn; }
    int getItemWidth() const { return _itemWidth; }
    int getItemHeight() const { return _itemHeight; }

    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

protected:
    AtlasNode() = default;

    void calculateMaxItems();
    void updateBlendFunc();

    int _itemsPerRow = 0;
    int _itemsPerColumn = 0;
    int _itemWidth = 0;
    int _itemHeight = 0;
    Color3B _colorUnmodified;
    TextureAtlas* _textureAtlas = nullptr;  // owned
    bool _isOpacityModifyRGB = false;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    ssize_t _quadsToDraw = 0;
    int _uniformColor = 0;
    bool _ignoreContentScaleFactor = false;
    QuadCommand _quadCommand;
};

} // namespace kite
