// The layout's nine-slice background renderer.

#include "kite/scene/Scale9Sprite.h"
#include "kite/widgets/Layout.h"

namespace kite::ui {

using extension::Scale9Sprite;

Node* Layout::createScale9Renderer()
{
    return Scale9Sprite::create();
}

void Layout::setScale9PreferredSize(Node* renderer, const Size& size)
{
    if (auto* sprite = dynamic_cast<Scale9Sprite*>(renderer)) {
        sprite->setPreferredSize(size);
    }
}

void Layout::loadScale9Image(Node* renderer, const std::string& fileName, TextureResType texType)
{
    auto* sprite = dynamic_cast<Scale9Sprite*>(renderer);
    if (sprite == nullptr) {
        return;
    }
    if (texType == TextureResType::PLIST) {
        sprite->initWithSpriteFrameName(fileName);
    } else {
        sprite->initWithFile(fileName);
    }
}

void Layout::setScale9CapInsets(Node* renderer, const Rect& capInsets)
{
    if (auto* sprite = dynamic_cast<Scale9Sprite*>(renderer)) {
        sprite->setCapInsets(capInsets);
    }
}

} // namespace kite::ui
