/*
 * Turns one visit into a group of render commands in a fixed order: begin the stencil, draw the
 * stencil tree, switch to content, draw the children and this node, end the clip. The visit only
 * queues these commands; the three callbacks do their stencil work through _clip when the renderer
 * runs them. The enter and exit methods and setStencil keep the stencil's running state matched to
 * this node's, which is needed because the stencil is not in the child list.
 */
#include "kite/scene/ClippingNode.h"

#include "kite/scene/ChildSnapshot.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/Renderer.h"

#include <algorithm>

namespace kite {

namespace {

void setProgramRecursively(Node* node, GLProgram* program)
{
    // Each node carries its own program, so setting it on the root alone would leave the
    // descendants without the alpha test.
    node->setGLProgram(program);
    for (Node* child : node->getChildren()) {
        setProgramRecursively(child, program);
    }
}

} // namespace

ClippingNode::ClippingNode()
    : _stencil(nullptr),
      _alphaThreshold(0.0f),
      _inverted(false)
{
}

ClippingNode::~ClippingNode()
{
    if (_stencil != nullptr) {
        // The release may not be the last one, so the actions are stopped first rather than left
        // running on a stencil that lives on elsewhere.
        _stencil->stopAllActions();
        _stencil->release();
    }
}

ClippingNode* ClippingNode::create()
{
    return create(nullptr);
}

ClippingNode* ClippingNode::create(Node* stencil)
{
    return autoreleasedIfInitialised(new ClippingNode(), stencil);
}

bool ClippingNode::init()
{
    return init(nullptr);
}

bool ClippingNode::init(Node* stencil)
{
    // Retain comes before release so that passing the current stencil again cannot destroy it.
    KT_SAFE_RETAIN(stencil);
    KT_SAFE_RELEASE(_stencil);
    _stencil = stencil;
    // At 1 the alpha test is off, see visit; the constructor's 0 lasts only until this point.
    _alphaThreshold = 1.0f;
    _inverted = false;
    // Called for its effect: it reads the bit count that getStencilBits later reports.
    StencilClip::stencilBits();
    return true;
}

int ClippingNode::getStencilBits()
{
    return StencilClip::knownStencilBits();
}

void ClippingNode::setStencil(Node* stencil)
{
    if (stencil == _stencil) {
        return;
    }
    // The exit and enter handlers below may drop the last outside reference to this node.
    RetainScope keepThis(this);
    Node* old = _stencil;
    KT_SAFE_RETAIN(stencil);
    // The member is switched before any handler runs, so a handler that asks for the stencil sees
    // the new one.
    _stencil = stencil;
    if (old != nullptr) {
        if (_running && old->isRunning()) {
            old->onExitTransitionDidStart();
            old->onExit();
        }
        old->release();
    }
    // Tests the member, not the argument, because a handler may have set yet another stencil. The
    // isRunning test keeps that one from being entered twice.
    if (_stencil != nullptr && _running && !_stencil->isRunning()) {
        _stencil->onEnter();
        if (_isTransitionFinished) {
            _stencil->onEnterTransitionDidFinish();
        }
    }
}

void ClippingNode::onEnter()
{
    Node::onEnter();
    if (_stencil != nullptr) {
        _stencil->onEnter();
    }
}

void ClippingNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    if (_stencil != nullptr) {
        _stencil->onEnterTransitionDidFinish();
    }
}

void ClippingNode::onExitTransitionDidStart()
{
    // Exits run in the reverse order of enters: the stencil leaves before this node, having
    // entered after it.
    if (_stencil != nullptr) {
        _stencil->onExitTransitionDidStart();
    }
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit()
{
    if (_stencil != nullptr) {
        _stencil->onExit();
    }
    Node::onExit();
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible || renderer == nullptr) {
        return;
    }
    // From here on every path that got a place must reach leaveVisit. The early returns, here and
    // above, hold none and skip it.
    if (!StencilClip::enterVisit()) {
        cpp_log("error", "ClippingNode::visit: %d stencil bits allow no clipping node at nesting depth %d; not drawn\n",
                std::max(StencilClip::knownStencilBits(), 0), StencilClip::visitDepth() + 1);
        return;
    }
    RetainScope keepThis(this);
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    const bool dirty = visit.dirty();

    GroupCommand* group = _groupCommand.prepare(renderer, _globalZOrder);
    renderer->addCommand(group);
    // Commands added until popGroup go to the group's own queue, which keeps the clip steps
    // together and apart from the surrounding drawing.
    renderer->pushGroup(group->getRenderQueueID());

    _beforeVisitCmd.init(_globalZOrder);
    // The callbacks hold a plain `this` and the commands are members, so the node has to stay
    // alive until the renderer has run them.
    _beforeVisitCmd.func = [this] { onBeforeVisit(); };
    renderer->addCommand(&_beforeVisitCmd);

    if (_alphaThreshold < 1.0f) {
        GLProgram* program =
            GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
        if (program != nullptr) {
            const GLint location = program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
            program->use();
            program->setUniformLocationWith1f(location, _alphaThreshold);
            if (_stencil != nullptr) {
                setProgramRecursively(_stencil, program);
            }
        }
    }
    if (_stencil != nullptr) {
        // Code run by the visit may call setStencil, which releases the old stencil; this
        // reference keeps it alive until its visit returns.
        RetainScope keepStencil(_stencil);
        _stencil->visit(renderer, _modelViewTransform, dirty);
    }

    _afterDrawStencilCmd.init(_globalZOrder);
    _afterDrawStencilCmd.func = [this] { onAfterDrawStencil(); };
    renderer->addCommand(&_afterDrawStencilCmd);

    // The children and this node, as a plain node visits them.
    sortAllChildren();
    // Relies on the sorted order: with z-orders -1, 0 and 2, the child at -1 is visited before
    // draw, the other two after it.
    ChildSnapshot(_children).visitAround(this, renderer, _modelViewTransform, dirty,
                                         [&] { draw(renderer, _modelViewTransform, dirty); });

    _afterVisitCmd.init(_globalZOrder);
    _afterVisitCmd.func = [this] { onAfterVisit(); };
    renderer->addCommand(&_afterVisitCmd);
    renderer->popGroup();

    StencilClip::leaveVisit();
}

void ClippingNode::onBeforeVisit()
{
    // _inverted is read when the command runs, so a change made after the visit but before
    // rendering still counts.
    _clip.beginStencil(_inverted);
}

void ClippingNode::onAfterDrawStencil()
{
    _clip.beginContent();
}

void ClippingNode::onAfterVisit()
{
    _clip.end();
}

} // namespace kite
