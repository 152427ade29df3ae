// The layout's nine-slice background renderer. Until the nine-slice sprite
// is built the renderer is a plain sprite that shows the whole image.

#include "kite/scene/Sprite.h"
#include "kite/widgets/Layout.h"

namespace kite::ui {

Node* Layout::createScale9Renderer()
{
    return Sprite::create();
}

void Layout::setScale9PreferredSize(Node* /*renderer*/, const Size& /*size*/)
{
}

void Layout::loadScale9Image(Node* renderer, const std::string& fileName, TextureResType texType)
{
    auto* sprite = dynamic_cast<Sprite*>(renderer);
    if (sprite == nullptr) {
        return;
    }
    if (texType == TextureResType::PLIST) {
        sprite->setSpriteFrame(fileName);
    } else {
        sprite->setTexture(fileName);
    }
}

void Layout::setScale9CapInsets(Node* /*renderer*/, const Rect& /*capInsets*/)
{
}

} // namespace kite::ui
