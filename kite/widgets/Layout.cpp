/*
 * Implements a container widget that arranges its children, paints an optional colour and image
 * behind them and can clip what it draws to its own area. Changes to the children, the size or the
 * layout type just set _doLayoutDirty; sortAllChildren later does the arranging through the
 * executant that setLayoutType chose. The background nodes are protected children, built anew from
 * stored settings when their kind changes. visit fits the renderers and then draws plainly, with a
 * stencil or with a scissor rectangle. Both clipping paths queue commands whose handlers run when
 * the renderer reaches them.
 */
#include "kite/widgets/Layout.h"

#include "kite/scene/ChildSnapshot.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/DrawNode.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Sprite.h"
#include "kite/view/GLView.h"
#include "kite/widgets/LayoutManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kite::ui {

Layout::Layout()
{
    // The function holds this, so a copy of it must not be called after the layout is gone.
    onPassFocusToChild = [this](FocusDirection direction, Widget* base) {
        return findFocusChildWidgetIndex(direction, base, FocusReach::NEAREST);
    };
    setAnchorPoint(Vec2::ZERO);
}

Layout::~Layout()
{
    // Both objects were retained by hand, in setClippingEnabled and setLayoutType. The background
    // nodes are not released here, since they belong to the list of protected children.
    KT_SAFE_RELEASE(_clippingStencil);
    KT_SAFE_RELEASE(_curLayoutExecutant);
}

Layout* Layout::create()
{
    return createInitialised<Layout>();
}

Ref* Layout::createInstance()
{
    return create();
}

bool Layout::init()
{
    // Calls ProtectedNode::init and not Widget::init, then does the widget setup itself. A step
    // added to Widget::init therefore does not reach layouts unless it is added here too.
    if (!ProtectedNode::init()) {
        return false;
    }
    initRenderer();
    setBright(true);
    // A layout keeps the size it is given instead of taking one from its content, and it starts at
    // zero.
    ignoreContentAdaptWithSize(false);
    setSize(Size::ZERO);
    setAnchorPoint(Vec2::ZERO);
    return true;
}

std::string Layout::getDescription() const
{
    return "Layout";
}

// ---- children ----

void Layout::addChild(Node* child)
{
    // Checked here because the call below reads the z order and tag from the child. The shorter
    // overloads end in the one with three arguments, so the layout parameter and the dirty flag
    // are handled in one place.
    if (child == nullptr) {
        return;
    }
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void Layout::addChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        return;
    }
    addChild(child, localZOrder, child->getTag());
}

void Layout::addChild(Node* child, int localZOrder, int tag)
{
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        // Done before the child joins the list, so that it has its parameter when the next layout
        // pass runs. Nodes that are not widgets get none.
        supplyTheLayoutParameterLackToChild(widget);
    }
    Widget::addChild(child, localZOrder, tag);
    _doLayoutDirty = true;
}

void Layout::removeChild(Node* child, bool cleanup)
{
    Widget::removeChild(child, cleanup);
    _doLayoutDirty = true;
}

void Layout::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    Widget::removeAllChildrenWithCleanup(cleanup);
    _doLayoutDirty = true;
}

void Layout::sortAllChildren()
{
    // Sorting comes first, so the executant gets the children in their sorted order.
    // stencilClippingVisit calls this method before it visits the children, so a pending layout is
    // done before their positions are used.
    Widget::sortAllChildren();
    doLayout();
}

// Creates a parameter of the kind that the current type needs where the child has none, so one
// that the caller set earlier stays. ABSOLUTE needs none, because it has no executant to read it.
void Layout::supplyTheLayoutParameterLackToChild(Widget* child)
{
    if (child == nullptr) {
        return;
    }
    switch (_layoutType) {
    case Type::ABSOLUTE:
        break;
    case Type::HORIZONTAL:
    case Type::VERTICAL:
        if (dynamic_cast<LinearLayoutParameter*>(child->getLayoutParameter(LayoutParameter::Type::LINEAR)) ==
            nullptr) {
            child->setLayoutParameter(LinearLayoutParameter::create());
        }
        break;
    case Type::RELATIVE:
        if (dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter(LayoutParameter::Type::RELATIVE)) ==
            nullptr) {
            child->setLayoutParameter(RelativeLayoutParameter::create());
        }
        break;
    }
}

// ---- layout ----

void Layout::setLayoutType(Type type)
{
    _layoutType = type;
    // Released and nulled before the switch, so that ABSOLUTE, which creates nothing, ends up
    // without an executant.
    KT_SAFE_RELEASE_NULL(_curLayoutExecutant);
    switch (_layoutType) {
    case Type::VERTICAL:
        _curLayoutExecutant = LinearVerticalLayoutExecutant::create();
        break;
    case Type::HORIZONTAL:
        _curLayoutExecutant = LinearHorizontalLayoutExecutant::create();
        break;
    case Type::RELATIVE:
        _curLayoutExecutant = RelativeLayoutExecutant::create();
        break;
    default:
        break;
    }
    // Pairs with the release above and the one in the destructor.
    KT_SAFE_RETAIN(_curLayoutExecutant);
    // Children added under another type may lack the right parameter: one added under ABSOLUTE
    // gets its linear parameter here when the type becomes VERTICAL.
    for (Node* child : _children) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            supplyTheLayoutParameterLackToChild(widget);
        }
    }
    _doLayoutDirty = true;
}

void Layout::doLayout()
{
    if (!_doLayoutDirty) {
        return;
    }
    if (_curLayoutExecutant != nullptr) {
        // If something called during the pass sets another layout type, setLayoutType releases
        // this executant. The scope keeps it alive until its doLayout has returned.
        RetainScope keepExecutant(_curLayoutExecutant);
        _curLayoutExecutant->doLayout(getSize(), getChildren());
    }
    // Cleared without an executant as well: the children then stay where they were put.
    _doLayoutDirty = false;
}

// ---- size ----

void Layout::onSizeChanged()
{
    Widget::onSizeChanged();
    // Redraws the stencil shape for the new size, and does nothing unless a stencil clip is in
    // use.
    setStencilClippingSize(_size);
    _doLayoutDirty = true;
    _clippingRectDirty = true;
    if (_backGroundImage != nullptr) {
        // Keeps the image at the middle of the layout, at (100, 50) for a size of 200 by 100.
        _backGroundImage->setPosition(Vec2(_size.width / 2.0f, _size.height / 2.0f));
        if (_backGroundScale9Enabled) {
            setScale9PreferredSize(_backGroundImage, _size);
        }
    }
    if (_colorRender != nullptr) {
        _colorRender->setContentSize(_size);
    }
    if (_gradientRender != nullptr) {
        _gradientRender->setContentSize(_size);
    }
}

// ---- background colour ----

void Layout::setBackGroundColorType(BackGroundColorType type)
{
    if (_colorType == type) {
        return;
    }
    // _colorType still holds the old type here. This switch removes the node of the old type, and
    // the one further down builds the node for the new type.
    switch (_colorType) {
    case BackGroundColorType::NONE:
        if (_colorRender != nullptr) {
            removeProtectedChild(_colorRender, true);
            _colorRender = nullptr;
        }
        if (_gradientRender != nullptr) {
            removeProtectedChild(_gradientRender, true);
            _gradientRender = nullptr;
        }
        break;
    case BackGroundColorType::SOLID:
        if (_colorRender != nullptr) {
            // The pointer is nulled along with the removal, because the setters take a non-null
            // pointer to mean a live node.
            removeProtectedChild(_colorRender, true);
            _colorRender = nullptr;
        }
        break;
    case BackGroundColorType::GRADIENT:
        if (_gradientRender != nullptr) {
            removeProtectedChild(_gradientRender, true);
            _gradientRender = nullptr;
        }
        break;
    }
    _colorType = type;
    switch (_colorType) {
    case BackGroundColorType::SOLID:
        _colorRender = LayerColor::create();
        if (_colorRender != nullptr) {
            // The stored settings are applied to the new node, so values that were set while it
            // did not exist take effect now.
            _colorRender->setContentSize(_size);
            _colorRender->setOpacity(_cOpacity);
            _colorRender->setColor(_cColor);
            // An order of -2 puts the colour behind the background image, which is added at -1.
            addProtectedChild(_colorRender, -2, -1);
        }
        break;
    case BackGroundColorType::GRADIENT:
        _gradientRender = LayerGradient::create();
        if (_gradientRender != nullptr) {
            _gradientRender->setContentSize(_size);
            _gradientRender->setOpacity(_cOpacity);
            _gradientRender->setStartColor(_gStartColor);
            _gradientRender->setEndColor(_gEndColor);
            _gradientRender->setVector(_alongVector);
            addProtectedChild(_gradientRender, -2, -1);
        }
        break;
    default:
        break;
    }
}

void Layout::setBackGroundColor(const Color3B& color)
{
    _cColor = color;
    if (_colorRender != nullptr) {
        _colorRender->setColor(color);
    }
}

void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor)
{
    _gStartColor = startColor;
    _gEndColor = endColor;
    if (_gradientRender != nullptr) {
        _gradientRender->setStartColor(startColor);
        _gradientRender->setEndColor(endColor);
    }
}

void Layout::setBackGroundColorOpacity(uint8_t opacity)
{
    // One stored opacity serves both kinds of colour node: 128 set under SOLID is also what a
    // later gradient starts with.
    _cOpacity = opacity;
    switch (_colorType) {
    case BackGroundColorType::SOLID:
        if (_colorRender != nullptr) {
            _colorRender->setOpacity(opacity);
        }
        break;
    case BackGroundColorType::GRADIENT:
        if (_gradientRender != nullptr) {
            _gradientRender->setOpacity(opacity);
        }
        break;
    default:
        break;
    }
}

void Layout::setBackGroundColorVector(const Vec2& vector)
{
    _alongVector = vector;
    if (_gradientRender != nullptr) {
        _gradientRender->setVector(vector);
    }
}

// ---- background image ----

void Layout::addBackGroundImage()
{
    if (_backGroundScale9Enabled) {
        _backGroundImage = createScale9Renderer();
        if (_backGroundImage != nullptr) {
            addProtectedChild(_backGroundImage, -1, -1);
            setScale9PreferredSize(_backGroundImage, _size);
        }
    } else {
        _backGroundImage = Sprite::create();
        if (_backGroundImage != nullptr) {
            addProtectedChild(_backGroundImage, -1, -1);
        }
    }
    if (_backGroundImage != nullptr) {
        _backGroundImage->setPosition(Vec2(_size.width / 2.0f, _size.height / 2.0f));
    }
}

void Layout::setBackGroundImage(const std::string& fileName, TextureResType texType)
{
    if (fileName.empty()) {
        return;
    }
    // The node is made on first use, and made again for the first name set after
    // removeBackGroundImage.
    if (_backGroundImage == nullptr) {
        addBackGroundImage();
        if (_backGroundImage == nullptr) {
            return;
        }
    }
    _backGroundImageFileName = fileName;
    _bgImageTexType = texType;
    if (_backGroundScale9Enabled) {
        loadScale9Image(_backGroundImage, fileName, texType);
        setScale9PreferredSize(_backGroundImage, _size);
    } else if (auto* sprite = dynamic_cast<Sprite*>(_backGroundImage)) {
        if (texType == TextureResType::PLIST) {
            sprite->setSpriteFrame(fileName);
        } else {
            sprite->setTexture(fileName);
        }
    }
    _backGroundImageTextureSize = _backGroundImage->getContentSize();
    _backGroundImage->setPosition(Vec2(_size.width / 2.0f, _size.height / 2.0f));
    // The node may be new, so the stored colour and opacity are applied on each load.
    _backGroundImage->setColor(_backGroundImageColor);
    _backGroundImage->setOpacity(_backGroundImageOpacity);
}

void Layout::setBackGroundImageScale9Enabled(bool enabled)
{
    if (_backGroundScale9Enabled == enabled) {
        return;
    }
    // The two kinds of image are different node classes, so a switch has to replace the node. The
    // flag changes before addBackGroundImage, which picks the class by it.
    if (_backGroundImage != nullptr) {
        removeProtectedChild(_backGroundImage, true);
        _backGroundImage = nullptr;
    }
    _backGroundScale9Enabled = enabled;
    addBackGroundImage();
    // The stored name is taken by value: setBackGroundImage stores it again.
    std::string fileName = _backGroundImageFileName;
    setBackGroundImage(fileName, _bgImageTexType);
    // The insets are stored even while nine-slice is off, so they can be handed to the new node
    // here.
    setBackGroundImageCapInsets(_backGroundImageCapInsets);
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets)
{
    _backGroundImageCapInsets = capInsets;
    if (_backGroundScale9Enabled && _backGroundImage != nullptr) {
        setScale9CapInsets(_backGroundImage, capInsets);
    }
}

void Layout::removeBackGroundImage()
{
    if (_backGroundImage == nullptr) {
        return;
    }
    removeProtectedChild(_backGroundImage, true);
    _backGroundImage = nullptr;
    // Cleared so that a later setBackGroundImageScale9Enabled, which loads the stored name again,
    // does not bring the picture back. Colour, opacity and insets stay for the next image.
    _backGroundImageFileName.clear();
    _backGroundImageTextureSize = Size::ZERO;
}

void Layout::setBackGroundImageColor(const Color3B& color)
{
    _backGroundImageColor = color;
    if (_backGroundImage != nullptr) {
        _backGroundImage->setColor(color);
    }
}

void Layout::setBackGroundImageOpacity(uint8_t opacity)
{
    _backGroundImageOpacity = opacity;
    if (_backGroundImage != nullptr) {
        _backGroundImage->setOpacity(opacity);
    }
}

// ---- clipping ----

void Layout::setClippingEnabled(bool enabled)
{
    if (enabled == _clippingEnabled) {
        return;
    }
    _clippingEnabled = enabled;
    // A scissor clip has no node of its own, so the flag alone is enough for visit.
    if (_clippingType != ClippingType::STENCIL) {
        return;
    }
    if (enabled) {
        _clippingStencil = DrawNode::create();
        if (_clippingStencil == nullptr) {
            return;
        }
        // The stencil is not a child of the layout, so entering and leaving the scene has to be
        // passed on to it by hand, here and in onEnter and onExit.
        if (_running) {
            _clippingStencil->onEnter();
        }
        _clippingStencil->retain();
        // Gives the empty node its shape. This relies on _clippingEnabled having been set above,
        // since setStencilClippingSize tests it.
        setStencilClippingSize(_size);
    } else if (_clippingStencil != nullptr) {
        if (_running) {
            _clippingStencil->onExit();
        }
        _clippingStencil->release();
        _clippingStencil = nullptr;
    }
}

void Layout::setClippingType(ClippingType type)
{
    if (type == _clippingType) {
        return;
    }
    bool clippingEnabled = isClippingEnabled();
    // Clipping goes off under the old type and on again under the new one. If the type changed
    // first, a move from STENCIL to SCISSOR would make this call return before it released the
    // stencil node.
    setClippingEnabled(false);
    _clippingType = type;
    setClippingEnabled(clippingEnabled);
}

void Layout::setStencilClippingSize(const Size& size)
{
    if (!_clippingEnabled || _clippingType != ClippingType::STENCIL || _clippingStencil == nullptr) {
        return;
    }
    // The corners are in the layout's own space: (0, 0), (200, 0), (200, 100) and (0, 100) for a
    // size of 200 by 100. The transform is applied when the stencil is visited.
    Vec2 rect[4] = {Vec2::ZERO, Vec2(size.width, 0.0f), Vec2(size.width, size.height), Vec2(0.0f, size.height)};
    // drawPolygon adds to what the node already holds, so the old shape has to go first.
    _clippingStencil->clear();
    _clippingStencil->drawPolygon(rect, 4, Color4F(0.0f, 1.0f, 0.0f, 1.0f), 0.0f, Color4F(0.0f, 1.0f, 0.0f, 1.0f));
}

const Rect& Layout::getClippingRect()
{
    if (!_clippingRectDirty) {
        return _clippingRect;
    }
    Vec2 worldPos = convertToWorldSpace(Vec2::ZERO);
    AffineTransform t = getNodeToWorldAffineTransform();
    // Brings the size into world units: 200 by 100 at a world scale of 0.5 gives 100 by 50.
    float scissorWidth = _size.width * t.a;
    float scissorHeight = _size.height * t.d;
    _clippingParent = nullptr;
    // Looks for the nearest clipping layout through an unbroken run of Layout parents. One is
    // enough, because its rectangle has already been cut to that of the clipping layout above it.
    for (Node* parent = getParent(); parent != nullptr; parent = parent->getParent()) {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (layout == nullptr) {
            break;
        }
        if (layout->isClippingEnabled()) {
            _clippingParent = layout;
            break;
        }
    }
    // The origin of the rectangle is the layout's origin (0, 0) in world
    // space: the anchor is already inside the node-to-world transform.
    float x = worldPos.x;
    float y = worldPos.y;
    float w = scissorWidth;
    float h = scissorHeight;
    if (_clippingParent != nullptr) {
        Rect parentRect = _clippingParent->getClippingRect();
        // Cuts each side that sticks out. With a span of 50 to 150 and a parent span of 80 to 130,
        // leftOffset is -30, so x becomes 80 and the width 70; rightOffset is 20, so the width
        // becomes 50.
        float leftOffset = worldPos.x - parentRect.origin.x;
        if (leftOffset < 0.0f) {
            x = parentRect.origin.x;
            w += leftOffset;
        }
        float rightOffset = (worldPos.x + scissorWidth) - (parentRect.origin.x + parentRect.size.width);
        if (rightOffset > 0.0f) {
            w -= rightOffset;
        }
        float topOffset = (worldPos.y + scissorHeight) - (parentRect.origin.y + parentRect.size.height);
        if (topOffset > 0.0f) {
            h -= topOffset;
        }
        float bottomOffset = worldPos.y - parentRect.origin.y;
        if (bottomOffset < 0.0f) {
            y = parentRect.origin.y;
            h += bottomOffset;
        }
        // Without an overlap the width drops below zero: a span of 0 to 10 against a parent span
        // of 50 to 100 gives 10 - 50 = -40. OpenGL rejects negative scissor sizes, so the
        // rectangle is made empty.
        if (w < 0.0f) {
            w = 0.0f;
        }
        if (h < 0.0f) {
            h = 0.0f;
        }
    }
    _clippingRect = Rect(x, y, w, h);
    _clippingRectDirty = false;
    return _clippingRect;
}

// ---- visiting ----

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible) {
        return;
    }
    // Comes before the choice of path, so that each of them draws renderers that already fit the
    // current size.
    adaptRenderers();
    if (_clippingEnabled) {
        switch (_clippingType) {
        case ClippingType::STENCIL:
            stencilClippingVisit(renderer, parentTransform, parentTransformUpdated);
            return;
        case ClippingType::SCISSOR:
            scissorClippingVisit(renderer, parentTransform, parentTransformUpdated);
            return;
        }
    }
    ProtectedNode::visit(renderer, parentTransform, parentTransformUpdated);
}

void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (renderer == nullptr) {
        return;
    }
    // A successful enterVisit has to be matched by the leaveVisit at the end of this method. A
    // failed one returns without it.
    if (!StencilClip::enterVisit()) {
        // Every stencil layer is in use by the layouts around this one: its
        // content is drawn unclipped rather than with a clip that is wrong.
        cpp_log("error",
                "Layout::stencilClippingVisit: %d stencil bits allow no stencil-clipped layout at nesting depth %d; "
                "drawn without clipping\n",
                std::max(StencilClip::knownStencilBits(), 0), StencilClip::visitDepth() + 1);
        ProtectedNode::visit(renderer, parentTransform, parentTransformUpdated);
        return;
    }
    // Keeps the layout alive while its children are visited, since its members are still used
    // afterwards.
    RetainScope keepThis(this);
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    const bool dirty = visit.dirty();

    GroupCommand* group = _groupCommand.prepare(renderer, _globalZOrder);
    // What is added between pushGroup and popGroup goes into the group's own queue, which keeps
    // the stencil steps and the clipped content together.
    renderer->addCommand(group);
    renderer->pushGroup(group->getRenderQueueID());

    // The commands are members because the renderer is given their addresses and runs them later.
    // Locals would be gone by then.
    _beforeVisitCmdStencil.init(_globalZOrder);
    _beforeVisitCmdStencil.func = [this] { onBeforeVisitStencil(); };
    renderer->addCommand(&_beforeVisitCmdStencil);

    if (_clippingStencil != nullptr) {
        RetainScope keepStencil(_clippingStencil);
        // Passes the layout's own transform as the parent transform, since the stencil is outside
        // the child lists and would otherwise not be visited.
        _clippingStencil->visit(renderer, _modelViewTransform, dirty);
    }

    _afterDrawStencilCmd.init(_globalZOrder);
    _afterDrawStencilCmd.func = [this] { onAfterDrawStencil(); };
    renderer->addCommand(&_afterDrawStencilCmd);

    sortAllChildren();
    sortAllProtectedChildren();
    // Taken after both sorts, so that the visit follows the sorted order and the positions that
    // the layout pass has just set.
    ChildSnapshot children(_children);
    ChildSnapshot protectedChildren(_protectedChildren);
    ChildSnapshot::visitAround(this, children, protectedChildren, renderer, _modelViewTransform, dirty,
                               [&] { draw(renderer, _modelViewTransform, dirty); });

    // Queued before popGroup, so the clip ends inside the group and does not reach what is drawn
    // after it.
    _afterVisitCmdStencil.init(_globalZOrder);
    _afterVisitCmdStencil.func = [this] { onAfterVisitStencil(); };
    renderer->addCommand(&_afterVisitCmdStencil);
    renderer->popGroup();

    StencilClip::leaveVisit();
}

// Runs when the renderer executes the command, not during the visit. This handler and the two
// below share _stencilClip and have to run in this order, which the addCommand calls in
// stencilClippingVisit set up.
void Layout::onBeforeVisitStencil()
{
    _stencilClip.beginStencil(false);
}

void Layout::onAfterDrawStencil()
{
    _stencilClip.beginContent();
}

void Layout::onAfterVisitStencil()
{
    _stencilClip.end();
}

void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (renderer == nullptr) {
        return;
    }
    RetainScope keepThis(this);
    // Needs no group and no stencil level: the content is queued between two commands, one that
    // turns the scissor test on and one that turns it off.
    _beforeVisitCmdScissor.init(_globalZOrder);
    _beforeVisitCmdScissor.func = [this] { onBeforeVisitScissor(); };
    renderer->addCommand(&_beforeVisitCmdScissor);
    ProtectedNode::visit(renderer, parentTransform, parentTransformUpdated);
    _afterVisitCmdScissor.init(_globalZOrder);
    _afterVisitCmdScissor.func = [this] { onAfterVisitScissor(); };
    renderer->addCommand(&_afterVisitCmdScissor);
}

void Layout::onBeforeVisitScissor()
{
    // Asked for when the command runs, so a size change made after the visit still counts.
    const Rect& clippingRect = getClippingRect();
    gl.Enable(GL_SCISSOR_TEST);
    if (GLView* view = GLView::getCurrent()) {
        view->setScissorInPoints(clippingRect.origin.x, clippingRect.origin.y, clippingRect.size.width,
                                 clippingRect.size.height);
    }
}

void Layout::onAfterVisitScissor()
{
    gl.Disable(GL_SCISSOR_TEST);
}

// ---- life cycle ----

void Layout::onEnter()
{
    Widget::onEnter();
    if (_clippingStencil != nullptr) {
        _clippingStencil->onEnter();
    }
    _doLayoutDirty = true;
    // The clip rectangle depends on the layouts above this one, and they may be others after the
    // layout has been moved in the tree.
    _clippingRectDirty = true;
}

void Layout::onExit()
{
    Widget::onExit();
    if (_clippingStencil != nullptr) {
        // The stencil is told but not released, so it is still there when the layout enters again.
        _clippingStencil->onExit();
    }
}

// ---- cloning ----

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

void Layout::copyClonedWidgetChildren(Widget* model)
{
    Widget::copyClonedWidgetChildren(model);
}

void Layout::copySpecialProperties(Widget* widget)
{
    auto* layout = dynamic_cast<Layout*>(widget);
    if (layout == nullptr) {
        return;
    }
    // Comes before the image name is set, so that the name is loaded into the right class of node.
    setBackGroundImageScale9Enabled(layout->_backGroundScale9Enabled);
    setBackGroundImage(layout->_backGroundImageFileName, layout->_bgImageTexType);
    setBackGroundImageCapInsets(layout->_backGroundImageCapInsets);
    setBackGroundColorType(layout->_colorType);
    setBackGroundColor(layout->_cColor);
    setBackGroundColor(layout->_gStartColor, layout->_gEndColor);
    setBackGroundColorOpacity(layout->_cOpacity);
    setBackGroundColorVector(layout->_alongVector);
    setLayoutType(layout->_layoutType);
    setClippingEnabled(layout->_clippingEnabled);
    // Clipping was just switched on under the clone's own type. If the model's type differs, this
    // call turns it off and on again, so the clone ends up with the right kind of clip.
    setClippingType(layout->_clippingType);
    _loopFocus = layout->_loopFocus;
    _passFocusToChild = layout->_passFocusToChild;
}

} // namespace kite::ui
