// Sprite double rendering: the sprite and its children drawn into a render
// texture, shown by a child sprite in the sprite's place.

#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/scene/ChildSnapshot.h"
#include "kite/scene/RenderTexture.h"
#include "kite/scene/Sprite.h"

namespace kite {

// Follows the chain of shown sprites to its end, as a shown sprite may be double rendered in turn.
// Returns this sprite when double rendering is off.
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
    // The qualified call is needed: for the innermost sprite the override would find that same
    // sprite again and recurse without end. A state set before double rendering starts stays on
    // this sprite and is not handed to the shown one.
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
        // The member is cleared first, while the local pointer stays valid through the reference
        // taken when double rendering was turned on. That reference is given back only after the
        // child has been removed.
        Sprite* shown = _doubleRenderSprite;
        _doubleRenderSprite = nullptr;
        // The shown sprite may already have been taken out of the children by other code.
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
    // A batch node draws its sprites from the atlas without visiting them, so the render texture
    // would never be filled.
    if (_batchNode != nullptr) {
        cpp_log("error", "Sprite::setDoubleRender: a sprite drawn by a batch node cannot be double rendered\n");
        return;
    }
    // The border is added on all four sides: content of 100 x 50 with a border of 5 needs a
    // texture of 110 x 60. Fractions are cut off when the texture is made, and a side below 1 gets
    // none.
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
    // Anchored at its corner and moved out by the border, the shown sprite lines up with the
    // content: in the example it covers -5 to 105 across and -5 to 55 upwards.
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
    // The texture's size is fixed when it is made, so a new width takes effect by building texture
    // and shown sprite afresh.
    if (_doubleRenderSprite != nullptr) {
        setDoubleRender(false);
        setDoubleRender(true);
    }
}

void Sprite::visitDoubleRendered(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    MatrixStack* stack = RunningLoop::current().matrixStack;
    // Read before VisitTransform is constructed, so that it is still the parent's matrix whatever
    // that object does to the stack.
    const Mat4 parentTop = stack != nullptr ? stack->getMatrix(MatrixStackType::MODELVIEW) : parentTransform;
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    const bool flags = visit.dirty();
    if (flags) {
        // The parent's model-view, flipped vertically within the content box.
        _doubleRenderTransform = parentTop;
        // Element 5 scales y and element 13 shifts it. For a height of 50 and no parent shift, y =
        // 0 lands on 50 and y = 50 on 0. The parent's own vertical scale is replaced, not negated.
        _doubleRenderTransform.m[5] = -1.0f;
        _doubleRenderTransform.m[13] += _contentSize.height;
    }
    if (stack == nullptr) {
        cpp_log("error", "Sprite::visit: Director is null when seting matrix stack\n");
        return;
    }

    // Visiting the children may run code that turns double rendering off and releases both
    // objects, so they and this sprite are held until the end of the method.
    RetainScope keepThis(this);
    RetainScope keepShown(_doubleRenderSprite);
    RetainScope keepTarget(_doubleRenderTexture);
    Sprite* shown = _doubleRenderSprite;
    RenderTexture* target = _doubleRenderTexture;

    // This sprite and its children go into the texture, drawn as from the
    // parent's matrix flipped; the shown sprite then draws it in their place.
    stack->loadMatrix(MatrixStackType::MODELVIEW, _doubleRenderTransform);
    if (!_children.empty()) {
        sortAllChildren();
    }

    // The shown sprite is one of the children visited below; hidden, it is not drawn into the very
    // texture it displays.
    shown->setVisible(false);
    target->beginWithClear(0, 0, 0, 0);
    ChildSnapshot(_children).visitAround(this, renderer, _doubleRenderTransform, flags,
                                         [&] { draw(renderer, _doubleRenderTransform, flags); });
    target->end();
    shown->setVisible(true);

    // The flipped matrix served the texture only; the shown sprite is drawn with this sprite's
    // normal model-view.
    stack->loadMatrix(MatrixStackType::MODELVIEW, _modelViewTransform);
    shown->visit(renderer, _modelViewTransform, flags);
    _orderOfArrival = 0;
}

} // namespace kite
