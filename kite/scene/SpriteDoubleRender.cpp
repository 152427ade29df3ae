// Sprite double rendering: the sprite and its children drawn into a render
// texture, shown by a child sprite in the sprite's place.

#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/Sprite.h"

#include <vector>

namespace kite {

Sprite* Sprite::innermostDoubleRenderSprite() const
{
    const Sprite* sprite = this;
    while (sprite->_doubleRenderSprite != nullptr) {
        sprite = sprite->_doubleRenderSprite;
    }
    return const_cast<Sprite*>(sprite);
}

void Sprite::setGLProgramState(GLProgramState* glProgramState)
{
    Sprite* target = innermostDoubleRenderSprite();
    target->Node::setGLProgramState(glProgramState);
}

GLProgramState* Sprite::getGLProgramState() const
{
    return innermostDoubleRenderSprite()->Node::getGLProgramState();
}

void Sprite::setDoubleRender(bool on)
{
    if (!on) {
        if (_doubleRenderSprite == nullptr) {
            return;
        }
        Sprite* shown = _doubleRenderSprite;
        _doubleRenderSprite = nullptr;
        if (shown->getParent() == this) {
            removeChild(shown, true);
        }
        shown->release();
        KT_SAFE_RELEASE_NULL(_doubleRenderTexture);
        _transformUpdated = true;
        return;
    }
    if (_doubleRenderSprite != nullptr) {
        return;
    }
    if (_batchNode != nullptr) {
        cpp_log("error", "Sprite::setDoubleRender: a sprite drawn by a batch node cannot be double rendered\n");
        return;
    }
    const float border = _doubleRenderBorderWidth;
    const float width = _contentSize.width + 2 * border;
    const float height = _contentSize.height + 2 * border;
    RenderTexture* target = nullptr;
    if (width >= 1.0f && height >= 1.0f) {
        target = RenderTexture::create(static_cast<int>(width), static_cast<int>(height));
    }
    if (target == nullptr || target->getSprite() == nullptr) {
        cpp_log("error", "Sprite::setDoubleRender: no render texture of %g x %g; double rendering stays off\n", width,
                height);
        return;
    }
    Sprite* shown = Sprite::createWithTexture(target->getSprite()->getTexture());
    if (shown == nullptr) {
        cpp_log("error", "Sprite::setDoubleRender: no sprite for the render texture; double rendering stays off\n");
        return;
    }
    target->retain();
    _doubleRenderTexture = target;
    target->setKeepMatrix(true);
    const RunningLoop& loop = RunningLoop::current();
    const float scale = loop.pixelScale();
    target->setVirtualViewport(Vec2(-border, -border), Rect(0, 0, loop.winSize.width, loop.winSize.height),
                               Rect(0, 0, loop.winSize.width * scale, loop.winSize.height * scale));
    shown->setPosition(Vec2(-border, -border));
    shown->setAnchorPoint(Vec2(0.0f, 0.0f));
    // Owned as well as a child: a script that takes the children away
    // leaves the double render whole.
    shown->retain();
    _doubleRenderSprite = shown;
    addChild(shown);
    _transformUpdated = true;
}

void Sprite::setDoubleRenderBroderWidth(float width)
{
    if (width == _doubleRenderBorderWidth) {
        return;
    }
    _doubleRenderBorderWidth = width;
    if (_doubleRenderSprite != nullptr) {
        setDoubleRender(false);
        setDoubleRender(true);
    }
}

void Sprite::visitDoubleRendered(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    MatrixStack* stack = RunningLoop::current().matrixStack;
    const bool flags = parentTransformUpdated || _transformUpdated;
    if (flags) {
        _modelViewTransform = transform(parentTransform);
        // The parent's model-view, flipped vertically within the content box.
        _doubleRenderTransform = stack != nullptr ? stack->getMatrix(MatrixStackType::MODELVIEW) : parentTransform;
        _doubleRenderTransform.m[5] = -1.0f;
        _doubleRenderTransform.m[13] += _contentSize.height;
    }
    _transformUpdated = false;
    if (stack == nullptr) {
        cpp_log("error", "Sprite::visit: Director is null when seting matrix stack\n");
        return;
    }

    retain();
    Sprite* shown = _doubleRenderSprite;
    RenderTexture* target = _doubleRenderTexture;
    shown->retain();
    target->retain();

    stack->pushMatrix(MatrixStackType::MODELVIEW);
    stack->loadMatrix(MatrixStackType::MODELVIEW, _doubleRenderTransform);
    if (!_children.empty()) {
        sortAllChildren();
    }

    shown->setVisible(false);
    target->beginWithClear(0, 0, 0, 0);
    std::vector<Node*> children(_children.begin(), _children.end());
    for (Node* child : children) {
        child->retain();
    }
    size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) {
        if (children[i]->getParent() == this) {
            children[i]->visit(renderer, _doubleRenderTransform, flags);
        }
    }
    draw(renderer, _doubleRenderTransform, flags);
    for (; i < children.size(); ++i) {
        if (children[i]->getParent() == this) {
            children[i]->visit(renderer, _doubleRenderTransform, flags);
        }
    }
    for (Node* child : children) {
        child->release();
    }
    target->end();
    shown->setVisible(true);

    stack->loadMatrix(MatrixStackType::MODELVIEW, _modelViewTransform);
    shown->visit(renderer, _modelViewTransform, flags);
    stack->popMatrix(MatrixStackType::MODELVIEW);
    _orderOfArrival = 0;

    target->release();
    shown->release();
    release();
}

} // namespace kite
