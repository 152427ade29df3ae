#include "kite/scene/ClippingNode.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/DrawPrimitives.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/Renderer.h"

namespace kite {

namespace {

GLint g_stencilBits = -1;
// The stencil layer of the clipping node being drawn; -1 outside any.
GLint g_layer = -1;
// How deep clipping nodes are nested in the visit under way.
int g_visitDepth = 0;

void setProgramRecursively(Node* node, GLProgram* program)
{
    node->setGLProgram(program);
    for (Node* child : node->getChildren()) {
        setProgramRecursively(child, program);
    }
}

} // namespace

ClippingNode::ClippingNode()
    : _stencil(nullptr),
      _alphaThreshold(0.0f),
      _inverted(false),
      _currentStencilEnabled(GL_FALSE),
      _currentStencilWriteMask(~0u),
      _currentStencilFunc(GL_ALWAYS),
      _currentStencilRef(0),
      _currentStencilValueMask(~0u),
      _currentStencilFail(GL_KEEP),
      _currentStencilPassDepthFail(GL_KEEP),
      _currentStencilPassDepthPass(GL_KEEP),
      _currentDepthWriteMask(GL_TRUE),
      _mask_layer_le(0)
{
}

ClippingNode::~ClippingNode()
{
    if (_stencil != nullptr) {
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
    auto* node = new ClippingNode();
    if (node->init(stencil)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool ClippingNode::init()
{
    return init(nullptr);
}

bool ClippingNode::init(Node* stencil)
{
    KT_SAFE_RETAIN(stencil);
    KT_SAFE_RELEASE(_stencil);
    _stencil = stencil;
    _alphaThreshold = 1.0f;
    _inverted = false;
    if (g_stencilBits <= 0) {
        GLint bits = 0;
        gl.GetIntegerv(GL_STENCIL_BITS, &bits);
        g_stencilBits = bits;
    }
    return true;
}

int ClippingNode::getStencilBits()
{
    return g_stencilBits;
}

void ClippingNode::setStencil(Node* stencil)
{
    if (stencil == _stencil) {
        return;
    }
    RetainScope keepThis(this);
    Node* old = _stencil;
    KT_SAFE_RETAIN(stencil);
    _stencil = stencil;
    if (old != nullptr) {
        if (_running && old->isRunning()) {
            old->onExitTransitionDidStart();
            old->onExit();
        }
        old->release();
    }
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
    if (g_visitDepth >= g_stencilBits) {
        cpp_log("error", "ClippingNode::visit: %d stencil bits allow no clipping node at nesting depth %d; not drawn\n",
                g_stencilBits < 0 ? 0 : g_stencilBits, g_visitDepth + 1);
        return;
    }
    const bool dirty = beginVisitTransform(parentTransform, parentTransformUpdated);
    RetainScope keepThis(this);
    ++g_visitDepth;

    GroupCommand* group = _groupCommand.prepare(renderer, _globalZOrder);
    renderer->addCommand(group);
    renderer->pushGroup(group->getRenderQueueID());

    _beforeVisitCmd.init(_globalZOrder);
    _beforeVisitCmd.func = [this] { onBeforeVisit(); };
    renderer->addCommand(&_beforeVisitCmd);

    if (_alphaThreshold < 1.0f) {
        GLProgram* program =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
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
        RetainScope keepStencil(_stencil);
        _stencil->visit(renderer, _modelViewTransform, dirty);
    }

    _afterDrawStencilCmd.init(_globalZOrder);
    _afterDrawStencilCmd.func = [this] { onAfterDrawStencil(); };
    renderer->addCommand(&_afterDrawStencilCmd);

    // The children and this node, as a plain node visits them.
    sortAllChildren();
    Vector<Node*> children = _children;
    ssize_t i = 0;
    for (; i < children.size(); ++i) {
        Node* child = children.at(i);
        if (child->getLocalZOrder() >= 0) {
            break;
        }
        if (child->getParent() == this) {
            child->visit(renderer, _modelViewTransform, dirty);
        }
    }
    draw(renderer, _modelViewTransform, dirty);
    for (; i < children.size(); ++i) {
        Node* child = children.at(i);
        if (child->getParent() == this) {
            child->visit(renderer, _modelViewTransform, dirty);
        }
    }

    _afterVisitCmd.init(_globalZOrder);
    _afterVisitCmd.func = [this] { onAfterVisit(); };
    renderer->addCommand(&_afterVisitCmd);
    renderer->popGroup();

    --g_visitDepth;
    endVisitTransform();
}

void ClippingNode::onBeforeVisit()
{
    ++g_layer;
    const GLuint mask = g_layer < 32 ? (1u << g_layer) : 0u;
    const GLuint maskLessEqual = mask | (mask - 1u);
    _mask_layer_le = static_cast<GLint>(maskLessEqual);

    _currentStencilEnabled = gl.IsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    gl.GetIntegerv(GL_STENCIL_WRITEMASK, &value);
    _currentStencilWriteMask = static_cast<GLuint>(value);
    gl.GetIntegerv(GL_STENCIL_FUNC, &value);
    _currentStencilFunc = static_cast<GLenum>(value);
    gl.GetIntegerv(GL_STENCIL_REF, &_currentStencilRef);
    gl.GetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    _currentStencilValueMask = static_cast<GLuint>(value);
    gl.GetIntegerv(GL_STENCIL_FAIL, &value);
    _currentStencilFail = static_cast<GLenum>(value);
    gl.GetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    _currentStencilPassDepthFail = static_cast<GLenum>(value);
    gl.GetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    _currentStencilPassDepthPass = static_cast<GLenum>(value);

    gl.Enable(GL_STENCIL_TEST);
    gl.StencilMask(mask);
    gl.GetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);
    gl.DepthMask(GL_FALSE);

    // Clear this layer's bit over the whole screen (set it when inverted).
    gl.StencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    gl.StencilOp(_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
    MatrixStack* stack = RunningLoop::current().matrixStack;
    if (stack != nullptr) {
        stack->pushMatrix(MatrixStackType::MODELVIEW);
        stack->loadIdentityMatrix(MatrixStackType::MODELVIEW);
        stack->pushMatrix(MatrixStackType::PROJECTION);
        stack->loadIdentityMatrix(MatrixStackType::PROJECTION);
    }
    DrawPrimitives::drawSolidRect(Vec2(-1.0f, -1.0f), Vec2(1.0f, 1.0f), Color4F(1.0f, 1.0f, 1.0f, 1.0f));
    if (stack != nullptr) {
        stack->popMatrix(MatrixStackType::PROJECTION);
        stack->popMatrix(MatrixStackType::MODELVIEW);
    }

    // The stencil's draws write the bit and leave the colour buffer alone.
    gl.StencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    gl.StencilOp(_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
}

void ClippingNode::onAfterDrawStencil()
{
    gl.DepthMask(_currentDepthWriteMask);
    gl.StencilFunc(GL_EQUAL, _mask_layer_le, static_cast<GLuint>(_mask_layer_le));
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void ClippingNode::onAfterVisit()
{
    gl.StencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
    gl.StencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
    gl.StencilMask(_currentStencilWriteMask);
    if (!_currentStencilEnabled) {
        gl.Disable(GL_STENCIL_TEST);
    }
    --g_layer;
}

} // namespace kite
