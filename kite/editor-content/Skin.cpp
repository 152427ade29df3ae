/*
 * Shows an image at a fixed offset from a bone. The skin data gives one matrix, the bone gives
 * another, and updateArmatureTransform multiplies them into the cached _transform, which places
 * the skin in the armature's space. updateTransform then works the image's corners out through
 * that matrix into _quad, and draw queues _quad for the renderer. Setting a bone does not by
 * itself recompute the product; that happens in setSkinData, or in updateTransform while the node
 * is marked dirty.
 */
#include "kite/editor-content/Skin.h"

#include "kite/editor-content/Armature.h"
#include "kite/editor-content/Bone.h"
#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/SpriteFrameCache.h"

namespace kitestudio {

KITESTUDIO_RUNTIME_POOLED_IMPL(Skin)

Skin* Skin::create()
{
    Skin* skin = createFromPool();
    if (skin == nullptr) {
        return nullptr;
    }
    if (!skin->init()) {
        // Drops the single reference createFromPool gave, so the half-made skin is destroyed here.
        skin->release();
        return nullptr;
    }
    // The single reference passes to the autorelease pool, so a caller that keeps the skin has to
    // retain it.
    skin->autorelease();
    return skin;
}

Skin* Skin::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    Skin* skin = createFromPool();
    if (skin == nullptr) {
        return nullptr;
    }
    if (!skin->initWithSpriteFrameName(spriteFrameName)) {
        skin->release();
        return nullptr;
    }
    skin->autorelease();
    return skin;
}

bool Skin::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    // Stored before the lookup, so the name stays set even when the frame is missing and init
    // fails.
    _displayName = spriteFrameName;
    kite::SpriteFrameCache* cache = kite::SpriteFrameCache::getInstance();
    kite::SpriteFrame* frame = cache != nullptr ? cache->getSpriteFrameByName(spriteFrameName) : nullptr;
    return frame != nullptr && initWithSpriteFrame(frame);
}

bool Skin::initWithFile(const std::string& filename)
{
    const bool ok = kite::Sprite::initWithFile(filename);
    _displayName = filename;
    return ok;
}

void Skin::setSkinData(const BaseData& data)
{
    // The skews are radians and the node wants degrees, hence 57.29578. The y skew also changes
    // sign: skewX 0.5 with skewY -0.5 gives about 28.65 degrees for both, a plain rotation.
    _skinData.copy(&data);
    setScaleX(_skinData.scaleX);
    setScaleY(_skinData.scaleY);
    setRotationSkewX(_skinData.skewX * 57.29578f);
    setRotationSkewY(_skinData.skewY * -57.29578f);
    setPosition(kite::Vec2(_skinData.x, _skinData.y));
    // Has to be read after the setters and before the next call, which overwrites _transform with
    // the product.
    _skinTransform = getNodeToParentTransform();
    updateArmatureTransform();
}

void Skin::setBone(Bone* bone)
{
    // Both pointers are weak. A null bone, or one without an armature, leaves _armature as it was.
    _bone = bone;
    if (bone != nullptr && bone->getArmature() != nullptr) {
        _armature = bone->getArmature();
    }
}

void Skin::updateArmatureTransform()
{
    if (_bone == nullptr) {
        return;
    }
    _transform = kite::TransformConcat(_bone->getNodeToArmatureTransform(), _skinTransform);
    // The cached transform is this one until the bone moves again: a change
    // that marks the node (shown again, say) must not rebuild it from the
    // skin's own placement alone.
    _transformDirty = false;
}

void Skin::updateTransform()
{
    if (_transformDirty && _bone != nullptr) {
        updateArmatureTransform();
    }
    if (!_visible) {
        // A hidden skin collapses to a quad without area but still goes on to the atlas step
        // below.
        _quad.bl.vertices = _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = kite::Vec3(0, 0, 0);
    } else {
        const kite::Mat4& m = _transform;
        const float x1 = _offsetPosition.x;
        const float y1 = _offsetPosition.y;
        const float x2 = x1 + _rect.size.width;
        const float y2 = y1 + _rect.size.height;
        const float z = _positionZ;
        // Applies the flat part of the matrix: m[0], m[1] are the x axis, m[4], m[5] the y axis,
        // m[12], m[13] the position. With scale 2 and position 10, a corner at x 3 lands at 16.
        _quad.bl.vertices = kite::Vec3(m.m[12] + m.m[0] * x1 + m.m[4] * y1, m.m[13] + m.m[1] * x1 + m.m[5] * y1, z);
        _quad.br.vertices = kite::Vec3(m.m[12] + m.m[0] * x2 + m.m[4] * y1, m.m[13] + m.m[1] * x2 + m.m[5] * y1, z);
        _quad.tl.vertices = kite::Vec3(m.m[12] + m.m[0] * x1 + m.m[4] * y2, m.m[13] + m.m[1] * x1 + m.m[5] * y2, z);
        _quad.tr.vertices = kite::Vec3(m.m[12] + m.m[0] * x2 + m.m[4] * y2, m.m[13] + m.m[1] * x2 + m.m[5] * y2, z);
    }
    if (_textureAtlas != nullptr) {
        // The index is the current quad count, so the quad goes in after those already there.
        _textureAtlas->updateQuad(&_quad, _textureAtlas->getTotalQuads());
    }
}

kite::Mat4 Skin::getNodeToWorldTransform() const
{
    if (_bone == nullptr || _bone->getArmature() == nullptr) {
        return _transform;
    }
    // _transform ends at the armature, so the armature's own world transform has to be applied on
    // top.
    return kite::TransformConcat(_bone->getArmature()->getNodeToWorldTransform(), _transform);
}

void Skin::draw(kite::Renderer* renderer, const kite::Mat4&, bool)
{
    if (renderer == nullptr || _texture == nullptr) {
        return;
    }
    const kite::MatrixStack* stack = kite::RunningLoop::current().matrixStack;
    const kite::Mat4 modelView =
        stack != nullptr ? stack->getMatrix(kite::MatrixStackType::MODELVIEW) : kite::Mat4::IDENTITY;
    // The corners are already in armature space, so the matrix on the stack is used and the one
    // passed in is ignored. The quad and the command are members because their addresses are
    // handed on.
    _skinQuadCommand.init(_globalZOrder, _texture->getName(), getGLProgramState(), _blendFunc, &_quad, 1, modelView);
    renderer->addCommand(&_skinQuadCommand);
}

} // namespace kitestudio
