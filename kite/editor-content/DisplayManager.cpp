/*
 * Holds the alternative displays of one bone and puts at most one of them to use at a time. Each
 * list entry pairs a node with the data describing it; BoneDisplayFactory builds the nodes from
 * the bone's data, and addDisplay takes ready-made ones and makes data to match. Changing the
 * index leads to setCurrentDecorativeDisplay, which swaps the node held in _displayRenderNode and
 * takes over its type. BoneDisplayFactory::updateDisplay casts the shown node by that type, so an
 * entry's node and data must be replaced together. Call init first, since it sets the bone that
 * the rest relies on.
 */
#include "kite/editor-content/DisplayManager.h"

#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/Bone.h"
#include "kite/editor-content/Skin.h"
#include "kite/editor-content/TransformUtils.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "kite/scene/Sprite.h"

namespace kitestudio {

KITESTUDIO_RUNTIME_POOLED_IMPL(DisplayManager)

namespace {

// Cuts at the last dot: "arm.left.png" becomes "arm.left", a name without a dot is returned whole,
// and ".png" becomes empty.
std::string withoutExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The all-default skin placement of skins added without one.
const BaseData& defaultSkinData()
{
    // Allocated once and never freed, so the reference stays valid until the process ends.
    static const BaseData* data = new BaseData();
    return *data;
}

} // namespace

// ---- particle parents ------------------------------------------------------------------------

void attachParticleDisplay(kite::Node* display, Bone* bone)
{
    // Other kinds of node are left alone, so callers may pass whatever display they have, null
    // included.
    auto* particle = dynamic_cast<kite::ParticleSystemQuad*>(display);
    if (particle == nullptr) {
        return;
    }
    particle->removeFromParentAndCleanup(true);
    if (bone != nullptr && bone->getArmature() != nullptr) {
        // Only the parent pointer is set; the armature does not get the particle as a child.
        // Without a bone or armature the particle is left without this link.
        particle->setParent(bone->getArmature());
    }
}

// Called before a reference to a display is given up, so that a particle kept alive by someone
// else does not go on pointing at an armature that may be destroyed.
void detachParticleDisplay(kite::Node* display)
{
    auto* particle = dynamic_cast<kite::ParticleSystemQuad*>(display);
    if (particle == nullptr || particle->getParent() == nullptr) {
        return;
    }
    // Only the pointer this runtime set: a real parent holds the particle
    // among its children.
    if (!particle->getParent()->getChildren().contains(particle)) {
        particle->setParent(nullptr);
    }
}

// ---- DecorativeDisplay --------------------------------------------------------------------------

DecorativeDisplay* DecorativeDisplay::create()
{
    auto* display = new DecorativeDisplay();
    display->autorelease();
    return display;
}

DecorativeDisplay::~DecorativeDisplay()
{
    if (_display != nullptr) {
        // Detaching reads the node, so it has to come before the release, which may destroy it.
        detachParticleDisplay(_display);
        _display->release();
        _display = nullptr;
    }
    KT_SAFE_RELEASE_NULL(_displayData);
}

void DecorativeDisplay::setDisplay(kite::Node* display)
{
    // More than a shortcut: going on with the same particle would clear the parent that
    // attachParticleDisplay has just given it in addDisplay.
    if (display == _display) {
        return;
    }
    // The new node is retained before the old one is released, in case the old one held the last
    // other reference to it.
    KT_SAFE_RETAIN(display);
    if (_display != nullptr) {
        detachParticleDisplay(_display);
        _display->release();
    }
    _display = display;
}

void DecorativeDisplay::setDisplayData(DisplayData* data)
{
    // Retaining first makes it harmless to pass the data already held: a count of 1 goes to 2 and
    // back to 1 without reaching zero.
    KT_SAFE_RETAIN(data);
    KT_SAFE_RELEASE(_displayData);
    _displayData = data;
}

// ---- DisplayManager ---------------------------------------------------------------------------

DisplayManager::~DisplayManager()
{
    // Nested armatures that outlive their bone do not keep pointing at it.
    for (DecorativeDisplay* entry : _decoDisplayList) {
        auto* armature = dynamic_cast<Armature*>(entry->getDisplay());
        // An armature that has since been given to another bone keeps that bone.
        if (armature != nullptr && _bone != nullptr && armature->getParentBone() == _bone) {
            armature->setParentBone(nullptr);
        }
    }
    // The shown node survives this even if its entry held the only other reference, because the
    // manager's own is released further down.
    _decoDisplayList.clear();
    if (_displayRenderNode != nullptr) {
        // The one reference this manager holds, once.
        kite::Node* shown = _displayRenderNode;
        _displayRenderNode = nullptr;
        shown->removeFromParentAndCleanup(true);
        detachParticleDisplay(shown);
        shown->release();
    }
}

bool DisplayManager::init(Bone* bone)
{
    // Must be set before the list is built, as the factory passes the bone to every skin and
    // particle it makes.
    _bone = bone;
    initDisplayList(bone != nullptr ? bone->getBoneData() : nullptr);
    return true;
}

void DisplayManager::initDisplayList(BoneData* boneData)
{
    _decoDisplayList.clear();
    if (boneData == nullptr) {
        return;
    }
    // An entry is added for each data record even when no node could be made for it, so list
    // indexes match those of displayDataList. The data are set before createDisplay, which picks
    // the kind of node from them.
    for (DisplayData* displayData : boneData->displayDataList) {
        DecorativeDisplay* entry = DecorativeDisplay::create();
        entry->setDisplayData(displayData);
        BoneDisplayFactory::createDisplay(_bone, entry);
        _decoDisplayList.pushBack(entry);
    }
}

DecorativeDisplay* DisplayManager::getDecorativeDisplayByIndex(int index) const
{
    return (index >= 0 && index < _decoDisplayList.size()) ? _decoDisplayList.at(index) : nullptr;
}

// Replaces the entry at index, or appends one when the index is out of range: with 3 entries,
// index 7 puts the display at position 3. The type of the node decides which data record is made
// for it.
void DisplayManager::addDisplay(kite::Node* display, int index)
{
    DecorativeDisplay* entry = nullptr;
    if (index >= 0 && index < _decoDisplayList.size()) {
        entry = _decoDisplayList.at(index);
    } else {
        entry = DecorativeDisplay::create();
        _decoDisplayList.pushBack(entry);
    }

    DisplayData* data = nullptr;
    if (auto* skin = dynamic_cast<Skin*>(display)) {
        skin->setBone(_bone);
        auto* spriteData = SpriteDisplayData::createFromPool();
        spriteData->autorelease();
        BoneDisplayFactory::initSpriteDisplay(_bone, entry, skin->getDisplayName(), skin);
        // A sprite replacing a sprite takes over its placement. The old record may belong to the
        // bone's data, so it is copied into a new one and not modified.
        auto* existing = dynamic_cast<SpriteDisplayData*>(entry->getDisplayData());
        if (existing != nullptr && existing->displayType == 0) {
            skin->setSkinData(existing->skinData);
            spriteData->copy(existing);
        } else {
            bool found = false;
            // For an appended entry, size - 2 is the one just before it: with 4 entries the search
            // runs 2, 1, 0 and the nearest earlier sprite lends its placement. With a single
            // entry, i starts at -1 and the loop does not run.
            for (ssize_t i = _decoDisplayList.size() - 2; i >= 0; --i) {
                auto* other = dynamic_cast<SpriteDisplayData*>(_decoDisplayList.at(i)->getDisplayData());
                if (other != nullptr && other->displayType == 0) {
                    skin->setSkinData(other->skinData);
                    spriteData->skinData.copy(&other->skinData);
                    found = true;
                    break;
                }
            }
            if (!found) {
                skin->setSkinData(defaultSkinData());
            }
        }
        data = spriteData;
    } else if (dynamic_cast<kite::ParticleSystemQuad*>(display) != nullptr) {
        data = ParticleDisplayData::createFromPool();
        data->autorelease();
        attachParticleDisplay(display, _bone);
    } else if (auto* armature = dynamic_cast<Armature*>(display)) {
        data = ArmatureDisplayData::createFromPool();
        data->autorelease();
        // Lets changeDisplayWithName find the nested armature by its own name.
        data->displayName = armature->getName();
        armature->setParentBone(_bone);
    } else {
        data = DisplayData::createFromPool();
        data->autorelease();
    }
    entry->setDisplay(display);
    // This gives up the entry's old data, so whatever is taken from existing has to be copied
    // above.
    entry->setDisplayData(data);

    if (index == _displayIndex) {
        // changeDisplayWithIndex returns at once when the index is unchanged. Resetting it to -1
        // makes the new node replace the one on show.
        _displayIndex = -1;
        changeDisplayWithIndex(index, false);
    }
}

void DisplayManager::removeDisplay(int index)
{
    if (!(index >= 0 && index < _decoDisplayList.size())) {
        return;
    }
    // The shown entry is let go before it is erased, so _currentDecoDisplay does not keep pointing
    // at it.
    if (index == _displayIndex) {
        setCurrentDecorativeDisplay(nullptr);
        _displayIndex = -1;
    }
    _decoDisplayList.erase(index);
}

void DisplayManager::changeDisplayWithIndex(int index, bool force)
{
    // Stored before the early returns, so the flag is updated even when the same index is asked
    // for again.
    _forceChangeDisplay = force;
    if (index == _displayIndex) {
        return;
    }
    // An index beyond the list shows nothing, as -1 does.
    if (index >= _decoDisplayList.size()) {
        index = -1;
        // Hidden already, so there is nothing to take down. With 2 entries, index 5 becomes -1 and
        // ends here if -1 was current; otherwise the shown node is removed below.
        if (_displayIndex == -1) {
            return;
        }
    }
    _displayIndex = index;
    if (index < 0) {
        if (_displayRenderNode != nullptr) {
            _displayRenderNode->removeFromParentAndCleanup(true);
            setCurrentDecorativeDisplay(nullptr);
        }
        return;
    }
    setCurrentDecorativeDisplay(_decoDisplayList.at(index));
}

// The first entry with the name wins. Names are compared as stored, so "arm" does not find
// "arm.png". If none matches, the current display and the force flag stay as they were.
void DisplayManager::changeDisplayWithName(const std::string& name, bool force)
{
    for (ssize_t i = 0; i < _decoDisplayList.size(); ++i) {
        DisplayData* data = _decoDisplayList.at(i)->getDisplayData();
        if (data != nullptr && data->displayName == name) {
            changeDisplayWithIndex(static_cast<int>(i), force);
            return;
        }
    }
}

void DisplayManager::setCurrentDecorativeDisplay(DecorativeDisplay* decoDisplay)
{
    _currentDecoDisplay = decoDisplay;
    // No reference is taken yet: the entry keeps the node alive while the old one is released
    // below, even when both are the same node.
    kite::Node* next = decoDisplay != nullptr ? decoDisplay->getDisplay() : nullptr;

    if (_displayRenderNode != nullptr) {
        // The old child armature is cleared before the new one is set; in the other order this
        // would wipe out the new one.
        if (dynamic_cast<Armature*>(_displayRenderNode) != nullptr && _bone != nullptr) {
            _bone->setChildArmature(nullptr);
        }
        kite::Node* old = _displayRenderNode;
        _displayRenderNode = nullptr;
        old->removeFromParentAndCleanup(true);
        old->release();
    }

    _displayRenderNode = next;
    if (next == nullptr) {
        // Type 3 stands for no display. An entry whose node could not be created ends here too,
        // whatever type its data have.
        _displayType = 3;
        return;
    }
    if (auto* armature = dynamic_cast<Armature*>(next)) {
        if (_bone != nullptr) {
            _bone->setChildArmature(armature);
        }
        armature->setParentBone(_bone);
    } else if (auto* particle = dynamic_cast<kite::ParticleSystemQuad*>(next)) {
        // A particle system starts afresh each time it is put on show.
        particle->resetSystem();
    }
    if (_bone != nullptr) {
        // The new node takes on the bone's present colour and opacity, so a switch does not bring
        // back those of the node itself.
        next->setColor(_bone->getDisplayedColor());
        next->setOpacity(_bone->getDisplayedOpacity());
    }
    // This is the manager's own reference, given back by the next switch or by the destructor. The
    // null case has returned above, so it is taken only for a real node.
    next->retain();
    next->setVisible(_visible);
    DisplayData* data = decoDisplay->getDisplayData();
    // updateDisplay relies on this value for its static casts, so it has to describe the node just
    // stored.
    _displayType = data != nullptr ? data->displayType : 3;
}

void DisplayManager::setVisible(bool visible)
{
    if (_displayRenderNode == nullptr) {
        return;
    }
    _visible = visible;
    _displayRenderNode->setVisible(visible);
}

// Only sprite displays can be hit; with particles, nested armatures, plain nodes or nothing shown
// the answer is false. The test is made on the skin's child with tag 0, and the caller's point is
// left unchanged.
bool DisplayManager::containPoint(kite::Vec2& point)
{
    if (!_visible || _displayIndex < 0 || _currentDecoDisplay == nullptr) {
        return false;
    }
    DisplayData* data = _currentDecoDisplay->getDisplayData();
    if (data == nullptr || data->displayType != 0) {
        return false;
    }
    auto* skin = dynamic_cast<Skin*>(_currentDecoDisplay->getDisplay());
    if (skin == nullptr) {
        return false;
    }
    auto* sprite = dynamic_cast<kite::Sprite*>(skin->getChildByTag(0));
    if (sprite == nullptr) {
        return false;
    }
    kite::Vec2 out;
    return spriteContainsPoint(sprite, point, out);
}

bool DisplayManager::containPoint(float x, float y)
{
    kite::Vec2 point(x, y);
    return containPoint(point);
}

kite::Size DisplayManager::getContentSize() const
{
    // As in the three getters below, zeros are returned when nothing is shown, so callers need no
    // check of their own.
    return _displayRenderNode != nullptr ? _displayRenderNode->getContentSize() : kite::Size(0, 0);
}

kite::Rect DisplayManager::getBoundingBox() const
{
    return _displayRenderNode != nullptr ? _displayRenderNode->getBoundingBox() : kite::Rect(0, 0, 0, 0);
}

kite::Vec2 DisplayManager::getAnchorPoint() const
{
    return _displayRenderNode != nullptr ? _displayRenderNode->getAnchorPoint() : kite::Vec2(0, 0);
}

kite::Vec2 DisplayManager::getAnchorPointInPoints() const
{
    return _displayRenderNode != nullptr ? _displayRenderNode->getAnchorPointInPoints() : kite::Vec2(0, 0);
}

void DisplayManager::setGLProgramState(kite::GLProgramState* state)
{
    for (DecorativeDisplay* entry : _decoDisplayList) {
        if (kite::Node* node = entry->getDisplay()) {
            // The qualified name calls Node's own version directly, bypassing any override in the
            // display's class. Entries that are not on show get the state as well, but displays
            // added later do not.
            node->kite::Node::setGLProgramState(state);
        }
    }
}

// ---- BoneDisplayFactory -------------------------------------------------------------------------

void BoneDisplayFactory::createDisplay(Bone* bone, DecorativeDisplay* decoDisplay)
{
    DisplayData* data = decoDisplay->getDisplayData();
    if (data == nullptr) {
        return;
    }
    // For types without a case the entry keeps its data but gets no node.
    switch (data->displayType) {
    case 0: createSpriteDisplay(bone, decoDisplay); break;
    case 2: createParticleDisplay(bone, decoDisplay); break;
    default: break;  // nested armatures are not made from data
    }
}

void BoneDisplayFactory::createSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay)
{
    auto* displayData = static_cast<SpriteDisplayData*>(decoDisplay->getDisplayData());
    const std::string textureName = withoutExtension(displayData->displayName);
    // The frame is looked up as .png whatever extension the data carry: "hand.psd" asks for
    // "hand.png". A name that is empty once its extension is cut off gives a skin without a frame.
    Skin* skin = textureName.empty() ? Skin::create() : Skin::createWithSpriteFrameName(textureName + ".png");
    decoDisplay->setDisplay(skin);
    if (skin == nullptr) {
        return;
    }
    skin->setBone(bone);
    initSpriteDisplay(bone, decoDisplay, displayData->displayName, skin);
    Armature* armature = bone != nullptr ? bone->getArmature() : nullptr;
    if (armature != nullptr) {
        ArmatureData* armatureData = armature->getArmatureData();
        // From data version 0.3 on, each display has a placement of its own. For an older one such
        // as 0.25, or an armature without data, the bone's data serve as the placement. A bone
        // that is not yet in an armature leaves the skin's placement unset here.
        if (armatureData != nullptr && armatureData->dataVersion >= 0.3f) {
            skin->setSkinData(displayData->skinData);
        } else if (bone->getBoneData() != nullptr) {
            skin->setSkinData(*bone->getBoneData());
        }
    }
}

void BoneDisplayFactory::createParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay)
{
    // The display name is passed whole, extension included, unlike the sprite names above.
    kite::ParticleSystemQuad* system = kite::ParticleSystemQuad::create(decoDisplay->getDisplayData()->displayName);
    if (system == nullptr) {
        return;
    }
    attachParticleDisplay(system, bone);
    decoDisplay->setDisplay(system);
}

// Gives the skin the pivot stored with its texture, looked up by the name without extension. An
// unknown texture, or no data manager, leaves the anchor as it was.
void BoneDisplayFactory::initSpriteDisplay(Bone*, DecorativeDisplay*, const std::string& displayName, Skin* skin)
{
    const std::string textureName = withoutExtension(displayName);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    TextureData* textureData = manager != nullptr ? manager->getTextureData(textureName) : nullptr;
    if (textureData != nullptr && skin != nullptr) {
        skin->setAnchorPoint(kite::Vec2(textureData->pivotX, textureData->pivotY));
    }
}

// Brings the shown node in line with its bone. The dirty flag matters only to skins; nested
// armatures and particles need dt and are updated on every call.
void BoneDisplayFactory::updateDisplay(Bone* bone, float dt, bool dirty)
{
    kite::Node* display = bone->getDisplayRenderNode();
    if (display == nullptr) {
        return;
    }
    switch (bone->getDisplayRenderNodeType()) {
    case 0:
        if (dirty) {
            static_cast<Skin*>(display)->updateArmatureTransform();
        }
        break;
    case 1: {
        auto* armature = static_cast<Armature*>(display);
        // The children are put in order before the nested armature is advanced.
        armature->sortAllChildren();
        armature->update(dt);
        break;
    }
    case 2: updateParticleDisplay(bone, display, dt); break;
    default: {
        // Reached by nodes added without a special type: they get the bone's matrix on top of
        // their own transform.
        kite::Mat4 transform = bone->getNodeToArmatureTransform();
        display->setAdditionalTransform(&transform);
        break;
    }
    }
}

void BoneDisplayFactory::updateParticleDisplay(Bone* bone, kite::Node* display, float dt)
{
    auto* system = static_cast<kite::ParticleSystemQuad*>(display);
    // One scratch record shared by the particles of all bones. It is filled and read within the
    // same call, so nothing carries over, but two threads must not run this at once.
    static BaseData* node = new BaseData();
    TransformUtils::matrixToNode(bone->getNodeToArmatureTransform(), *node);
    system->setPosition(kite::Vec2(node->x, node->y));
    system->setScaleX(node->scaleX);
    system->setScaleY(node->scaleY);
    // Comes last, so the system advances with this call's position and scale.
    system->update(dt);
}

bool spriteContainsPoint(kite::Sprite* sprite, const kite::Vec2& point, kite::Vec2& outPoint)
{
    outPoint = sprite->convertToNodeSpace(point);
    const kite::Size size = sprite->getContentSize();
    // The edges count as inside: for a 10 by 20 sprite the local point (10, 20) is a hit and
    // (10.5, 5) is not. outPoint holds the local position in either case.
    return outPoint.x >= 0 && outPoint.y >= 0 && outPoint.x <= size.width && outPoint.y <= size.height;
}

} // namespace kitestudio
