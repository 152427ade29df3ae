/*
 * Keeps a texture atlas, a colour and a blend function in step, and submits the atlas quads as one
 * command. Initialisation builds the atlas from a texture, and the blend function, the
 * premultiplied flag and the item counts are then derived from that texture. The flag
 * _isOpacityModifyRGB links the colour methods: while it is set, the colour given to Node is
 * scaled by opacity and the caller's own colour is kept in _colorUnmodified. Writing the quads is
 * left to derived classes.
 */
#include "kite/scene/AtlasNode.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"

namespace kite {

AtlasNode* AtlasNode::create(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender)
{
    return autoreleasedIfInitialised(new AtlasNode(), &AtlasNode::initWithTileFile, tileFile, tileWidth, tileHeight,
                                     itemsToRender);
}

AtlasNode::~AtlasNode()
{
    KT_SAFE_RELEASE(_textureAtlas);
}

bool AtlasNode::initWithTileFile(const std::string& tileFile, int tileWidth, int tileHeight, int itemsToRender)
{
    TextureCache* cache = TextureCache::getInstance();
    // Without a cache the texture is null, so the failure is logged and reported by
    // initWithTexture like any other missing texture.
    return initWithTexture(cache != nullptr ? cache->addImage(tileFile) : nullptr, tileWidth, tileHeight,
                           itemsToRender);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    if (texture == nullptr) {
        cpp_log("error", "AtlasNode: no texture\n");
        return false;
    }
    if (tileWidth <= 0 || tileHeight <= 0) {
        cpp_log("error", "AtlasNode: item size %d x %d refused\n", tileWidth, tileHeight);
        return false;
    }
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = Color3B::WHITE;
    _isOpacityModifyRGB = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;

    KT_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = new TextureAtlas();
    // The capacity is held at 0 or above, while _quadsToDraw below keeps the number as given. For
    // -5 the atlas gets capacity 0 and draw returns early because -5 is not positive.
    _textureAtlas->initWithTexture(texture, itemsToRender > 0 ? itemsToRender : 0);
    // This call and calculateMaxItems reach the texture through the atlas, so both must follow its
    // initialisation.
    updateBlendFunc();
    _isOpacityModifyRGB = texture->hasPremultipliedAlpha();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    if (texture == nullptr || _itemWidth <= 0 || _itemHeight <= 0) {
        _itemsPerRow = _itemsPerColumn = 0;
        return;
    }
    const Size s = _ignoreContentScaleFactor ? texture->getContentSizeInPixels() : texture->getContentSize();
    // The cast drops a partial item at the edge. A 256 x 100 texture with 32 x 32 items gives 8
    // per row and 3 per column, since 100 / 32 is 3.125.
    _itemsPerColumn = static_cast<int>(s.height / static_cast<float>(_itemHeight));
    _itemsPerRow = static_cast<int>(s.width / static_cast<float>(_itemWidth));
}

void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    if (texture != nullptr && !texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

// Empty at this level and not called by this class; a derived class can override it to write its
// quads.
void AtlasNode::updateAtlasValues()
{
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas != nullptr ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (_textureAtlas == nullptr) {
        return;
    }
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    _isOpacityModifyRGB = texture != nullptr && texture->hasPremultipliedAlpha();
}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    // Retaining before releasing keeps the atlas alive when the one passed in is the one already
    // held.
    KT_SAFE_RETAIN(textureAtlas);
    KT_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, bool)
{
    if (renderer == nullptr || _textureAtlas == nullptr || _quadsToDraw <= 0) {
        return;
    }
    Texture2D* texture = _textureAtlas->getTexture();
    // The count is capped by what the atlas holds: asking for 50 with 12 quads present draws 12.
    const ssize_t quads = std::min<ssize_t>(_quadsToDraw, _textureAtlas->getTotalQuads());
    if (quads <= 0) {
        return;
    }
    _quadCommand.init(_globalZOrder, texture != nullptr ? texture->getName() : 0, getGLProgramState(), _blendFunc,
                      _textureAtlas->getQuads(), quads, transform);
    renderer->addCommand(&_quadCommand);
}

void AtlasNode::setColor(const Color3B& color)
{
    _colorUnmodified = color;
    Color3B tmp = color;
    if (_isOpacityModifyRGB) {
        // Scales each channel by opacity: 200 at opacity 128 becomes 200 * 128 / 255 = 100. The
        // product is at most 65025, so it fits an int.
        tmp.r = static_cast<uint8_t>(tmp.r * _displayedOpacity / 255);
        tmp.g = static_cast<uint8_t>(tmp.g * _displayedOpacity / 255);
        tmp.b = static_cast<uint8_t>(tmp.b * _displayedOpacity / 255);
    }
    Node::setColor(tmp);
}

const Color3B& AtlasNode::getColor() const
{
    // Returning the unscaled colour keeps a get followed by a set from darkening the node again
    // each time.
    return _isOpacityModifyRGB ? _colorUnmodified : Node::getColor();
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    // Must come first, because setColor scales by _displayedOpacity. It starts from the unmodified
    // colour, so repeated fades lose no precision.
    Node::setOpacity(opacity);
    if (_isOpacityModifyRGB) {
        setColor(_colorUnmodified);
    }
}

void AtlasNode::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    // Copied before the flag changes, since getColor picks its source by that flag. Setting it
    // again afterwards applies the scaling or removes it.
    const Color3B old = getColor();
    _isOpacityModifyRGB = isOpacityModifyRGB;
    setColor(old);
}

} // namespace kite
