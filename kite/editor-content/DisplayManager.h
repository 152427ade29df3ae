#pragma once
// The displays of one bone: an indexed list of decorative displays, each
// pairing a display node (a skin, a particle system or a nested armature)
// with the display data it came from, and the choice of the one shown. Key
// frames switch the shown entry by index; scripts may switch by index or by
// name, add and remove displays, hide them and test points against them.
// BoneDisplayFactory makes the display nodes from display data and keeps the
// shown node in step with its bone every frame. Main thread only.

#include "kite/editor-content/RuntimePool.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Vec2.h"

#include <string>

namespace kite {
class GLProgramState;
class Node;
class Sprite;
} // namespace kite

namespace kitestudio {

class Bone;
class BoneData;
class DisplayData;
class Skin;

// One display of a bone: the node (retained) and its display data (retained).
class DecorativeDisplay : public kite::Ref {
public:
    static DecorativeDisplay* create();

    DecorativeDisplay() = default;
    ~DecorativeDisplay() override;

    virtual bool init() { return true; }
    virtual void setDisplay(kite::Node* display);
    virtual kite::Node* getDisplay() const { return _display; }
    virtual void setDisplayData(DisplayData* data);
    virtual DisplayData* getDisplayData() const { return _displayData; }

private:
    kite::Node* _display = nullptr;
    DisplayData* _displayData = nullptr;
};

class DisplayManager : public kite::Ref {
    KITESTUDIO_RUNTIME_POOLED(DisplayManager)
public:
    DisplayManager() = default;
    ~DisplayManager() override;

    bool init(Bone* bone);

    // Rebuilds the list from the bone data's displays (nothing for null).
    virtual void initDisplayList(BoneData* boneData);
    virtual void setCurrentDecorativeDisplay(DecorativeDisplay* decoDisplay);
    virtual DecorativeDisplay* getCurrentDecorativeDisplay() const { return _currentDecoDisplay; }
    virtual DecorativeDisplay* getDecorativeDisplayByIndex(int index) const;
    // Only while a node is shown.
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }
    virtual bool containPoint(kite::Vec2& point);
    virtual bool containPoint(float x, float y);
    virtual void setForceChangeDisplay(bool force) { _forceChangeDisplay = force; }
    virtual bool isForceChangeDisplay() const { return _forceChangeDisplay; }

    // An index inside the list reuses that entry; any other appends.
    void addDisplay(kite::Node* display, int index);
    void removeDisplay(int index);
    const kite::Vector<DecorativeDisplay*>& getDecorativeDisplayList() const { return _decoDisplayList; }
    // -1 (or an index outside the list) shows nothing.
    void changeDisplayWithIndex(int index, bool force);
    void changeDisplayWithName(const std::string& name, bool force);
    kite::Node* getDisplayRenderNode() const { return _displayRenderNode; }
    int getDisplayRenderNodeType() const { return _displayType; }
    int getCurrentDisplayIndex() const { return _displayIndex; }
    kite::Size getContentSize() const;
    kite::Rect getBoundingBox() const;
    kite::Vec2 getAnchorPoint() const;
    kite::Vec2 getAnchorPointInPoints() const;
    // Every entry's node, shown or not.
    void setGLProgramState(kite::GLProgramState* state);
    Bone* getBone() const { return _bone; }

private:
    kite::Vector<DecorativeDisplay*> _decoDisplayList;
    kite::Node* _displayRenderNode = nullptr;  // retained
    int _displayType = 3;
    DecorativeDisplay* _currentDecoDisplay = nullptr;  // weak
    int _displayIndex = -1;
    bool _forceChangeDisplay = false;
    bool _visible = true;
    Bone* _bone = nullptr;  // weak
};

class BoneDisplayFactory {
public:
    static void createDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void createSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void createParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void initSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay, const std::string& displayName,
                                  Skin* skin);
    static void updateDisplay(Bone* bone, float dt, bool dirty);
    static void updateParticleDisplay(Bone* bone, kite::Node* display, float dt);
};

// The point in the sprite's node space (out); true inside its content box,
// edges included.
bool spriteContainsPoint(kite::Sprite* sprite, const kite::Vec2& point, kite::Vec2& outPoint);

// A particle display points at the bone's armature as its parent without
// being its child; these keep that pointer from outliving the armature.
void attachParticleDisplay(kite::Node* display, Bone* bone);
void detachParticleDisplay(kite::Node* display);

} // namespace kitestudio
