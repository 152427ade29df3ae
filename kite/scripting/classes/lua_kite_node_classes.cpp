// kt.Node: the scene-graph base class.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/actions/Action.h"
#include "kite/actions/ActionManager.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/Touch.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Component.h"
#include "kite/scene/Node.h"
#include "kite/scene/Scene.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// This table is the widest in reach: the classes that name kt.Node as their base, directly or
// through another class, build on it. A renamed or removed entry is therefore felt by scripts that
// work with labels, menu items or clipping nodes as well. The receiver is always the first
// parameter of a lambda and is not counted among the script's arguments, so setPosition has a form
// with one argument, a Vec2, and one with two, x and y.
int lua_register_kite_Node(lua_State* L)
{
    using S = LuaBind<Node, "kt.Node">;
    // addChild alone is bound with methodLogged; the other entries on an object use method.
    // getChildren writes out its return type as a const reference, since a deduced type would drop
    // the reference and copy the whole child list on each call. The shorter removeChild and
    // removeChildByTag pass true for cleanup. An entry that names &Node::something directly stops
    // compiling when Node gains an overload of that name, and then needs a lambda with its
    // parameter types.
    static const LuaMethod methods[] = {
        {"addChild", S::methodLogged<[](Node* n, Node* child) { n->addChild(child); },
                                     [](Node* n, Node* child, int z) { n->addChild(child, z); },
                                     [](Node* n, Node* child, int z, int tag) { n->addChild(child, z, tag); }>},
        {"removeComponent", S::method<&Node::removeComponent>},
        {"getDescription", S::method<&Node::getDescription>},
        {"setRotationSkewY", S::method<&Node::setRotationSkewY>},
        {"setOpacityModifyRGB", S::method<[](Node* n, bool modify) { n->setOpacityModifyRGB(modify); }>},
        {"setCascadeOpacityEnabled", S::method<&Node::setCascadeOpacityEnabled>},
        {"getChildren", S::method<[](Node* n) -> const Vector<Node*>& { return n->getChildren(); }>},
        {"pause", S::method<&Node::pause>},
        {"convertToWorldSpaceAR", S::method<&Node::convertToWorldSpaceAR>},
        {"isIgnoreAnchorPointForPosition", S::method<&Node::isIgnoreAnchorPointForPosition>},
        {"updateDisplayedOpacity", S::method<&Node::updateDisplayedOpacity>},
        {"setRotation", S::method<&Node::setRotation>},
        {"setScaleZ", S::method<&Node::setScaleZ>},
        {"setScaleY", S::method<&Node::setScaleY>},
        {"setScaleX", S::method<&Node::setScaleX>},
        {"setRotationSkewX", S::method<&Node::setRotationSkewX>},
        {"removeAllComponents", S::method<&Node::removeAllComponents>},
        {"_setLocalZOrder", S::method<&Node::_setLocalZOrder>},
        {"getTag", S::method<&Node::getTag>},
        {"getGLProgram", S::method<&Node::getGLProgram>},
        {"getNodeToWorldTransform", S::method<&Node::getNodeToWorldTransform>},
        {"removeChild", S::method<[](Node* n, Node* child, bool cleanup) { n->removeChild(child, cleanup); },
                                  [](Node* n, Node* child) { n->removeChild(child, true); }>},
        {"convertToWorldSpace", S::method<&Node::convertToWorldSpace>},
        {"getScene", S::method<&Node::getScene>},
        {"getEventDispatcher", S::method<&Node::getEventDispatcher>},
        {"setSkewX", S::method<&Node::setSkewX>},
        {"setGLProgramState", S::method<&Node::setGLProgramState>},
        {"getOpacity", S::method<&Node::getOpacity>},
        {"convertTouchToNodeSpace", S::method<&Node::convertTouchToNodeSpace>},
        {"removeAllChildren", S::method<[](Node* n) { n->removeAllChildren(); },
                                        [](Node* n, bool cleanup) { n->removeAllChildrenWithCleanup(cleanup); }>},
        {"getNodeToParentAffineTransform", S::method<&Node::getNodeToParentAffineTransform>},
        {"isCascadeOpacityEnabled", S::method<&Node::isCascadeOpacityEnabled>},
        {"setParent", S::method<&Node::setParent>},
        {"getNodeToParentTransform", S::method<&Node::getNodeToParentTransform>},
        {"convertTouchToNodeSpaceAR", S::method<&Node::convertTouchToNodeSpaceAR>},
        {"convertToNodeSpace", S::method<&Node::convertToNodeSpace>},
        {"resume", S::method<&Node::resume>},
        {"setPosition", S::method<[](Node* n, const Vec2& position) { n->setPosition(position); },
                                  [](Node* n, float x, float y) { n->setPosition(x, y); }>},
        {"stopActionByTag", S::method<&Node::stopActionByTag>},
        {"reorderChild", S::method<&Node::reorderChild>},
        {"ignoreAnchorPointForPosition", S::method<&Node::ignoreAnchorPointForPosition>},
        {"setSkewY", S::method<&Node::setSkewY>},
        {"setPositionZ", S::method<&Node::setPositionZ>},
        {"setPositionX", S::method<&Node::setPositionX>},
        {"setNodeToParentTransform", S::method<&Node::setNodeToParentTransform>},
        {"getAnchorPoint", S::method<&Node::getAnchorPoint>},
        {"getNumberOfRunningActions", S::method<&Node::getNumberOfRunningActions>},
        {"updateTransform", S::method<&Node::updateTransform>},
        {"isVisible", S::method<&Node::isVisible>},
        {"getChildrenCount", S::method<&Node::getChildrenCount>},
        {"convertToNodeSpaceAR", S::method<&Node::convertToNodeSpaceAR>},
        {"addComponent", S::method<&Node::addComponent>},
        // A renderer never reaches scripts: only nil converts, and nothing is drawn then.
        {"visit", S::method<[](Node* n) { n->visit(); },
                            [](Node* n, Renderer* renderer, const Mat4& transform, bool updated) {
                                // node:visit() and node:visit(nil, transform, updated) do
                                // different things. The first visits the node. The second matches
                                // this form, finds a null renderer and returns without doing
                                // anything, though the call itself is accepted. The test has to
                                // stay as long as nil converts to a null Renderer*, because
                                // otherwise that null pointer would be passed on into the scene
                                // graph.
                                if (renderer != nullptr) {
                                    // The transform and the updated flag are used only on this
                                    // path. With a null renderer they are converted from the
                                    // script's arguments and then dropped.
                                    n->visit(renderer, transform, updated);
                                }
                            }>},
        {"isOpacityModifyRGB", S::method<&Node::isOpacityModifyRGB>},
        {"getRotation", S::method<&Node::getRotation>},
        {"getAnchorPointInPoints", S::method<&Node::getAnchorPointInPoints>},
        {"runAction", S::method<&Node::runAction>},
        {"getGLProgramState", S::method<&Node::getGLProgramState>},
        {"setScheduler", S::method<&Node::setScheduler>},
        {"stopAllActions", S::method<&Node::stopAllActions>},
        {"getSkewX", S::method<&Node::getSkewX>},
        {"getSkewY", S::method<&Node::getSkewY>},
        {"getDisplayedColor", S::method<&Node::getDisplayedColor>},
        {"getActionByTag", S::method<&Node::getActionByTag>},
        // A "kt.Mat4" object never reaches scripts: only nil converts, which
        // switches the additional transform off.
        {"setAdditionalTransform",
         S::method<[](Node* n, const AffineTransform& additionalTransform) { n->setAdditionalTransform(additionalTransform); },
                   [](Node* n, Mat4* transform) { n->setAdditionalTransform(transform); }>},
        {"getDisplayedOpacity", S::method<&Node::getDisplayedOpacity>},
        {"getLocalZOrder", S::method<&Node::getLocalZOrder>},
        {"getScheduler", S::method<[](Node* n) { return n->getScheduler(); }>},
        {"getParentToNodeAffineTransform", S::method<&Node::getParentToNodeAffineTransform>},
        {"getOrderOfArrival", S::method<&Node::getOrderOfArrival>},
        {"setActionManager", S::method<[](Node* n, ActionManager* actionManager) { n->setActionManager(actionManager); }>},
        {"setColor", S::method<&Node::setColor>},
        {"isRunning", S::method<&Node::isRunning>},
        {"getParent", S::method<[](Node* n) { return n->getParent(); }>},
        {"getPositionZ", S::method<&Node::getPositionZ>},
        {"getPositionY", S::method<&Node::getPositionY>},
        {"getPositionX", S::method<&Node::getPositionX>},
        {"removeChildByTag", S::method<[](Node* n, int tag, bool cleanup) { n->removeChildByTag(tag, cleanup); },
                                       [](Node* n, int tag) { n->removeChildByTag(tag, true); }>},
        {"setPositionY", S::method<&Node::setPositionY>},
        {"getNodeToWorldAffineTransform", S::method<&Node::getNodeToWorldAffineTransform>},
        {"updateDisplayedColor", S::method<&Node::updateDisplayedColor>},
        {"setVisible", S::method<&Node::setVisible>},
        {"getParentToNodeTransform", S::method<&Node::getParentToNodeTransform>},
        {"setGlobalZOrder", S::method<&Node::setGlobalZOrder>},
        {"setScale", S::method<[](Node* n, float scale) { n->setScale(scale); },
                               [](Node* n, float sx, float sy) { n->setScale(sx, sy); }>},
        {"getChildByTag", S::method<&Node::getChildByTag>},
        {"setOrderOfArrival", S::method<&Node::setOrderOfArrival>},
        {"getScaleZ", S::method<&Node::getScaleZ>},
        {"getScaleY", S::method<&Node::getScaleY>},
        {"getScaleX", S::method<&Node::getScaleX>},
        {"setLocalZOrder", S::method<&Node::setLocalZOrder>},
        {"getWorldToNodeAffineTransform", S::method<&Node::getWorldToNodeAffineTransform>},
        {"setCascadeColorEnabled", S::method<&Node::setCascadeColorEnabled>},
        {"setOpacity", S::method<&Node::setOpacity>},
        {"cleanup", S::method<&Node::cleanup>},
        {"getComponent", S::method<&Node::getComponent>},
        {"getContentSize", S::method<&Node::getContentSize>},
        {"getColor", S::method<&Node::getColor>},
        {"getBoundingBox", S::method<&Node::getBoundingBox>},
        {"setEventDispatcher", S::method<&Node::setEventDispatcher>},
        {"getGlobalZOrder", S::method<&Node::getGlobalZOrder>},
        {"draw", S::method<[](Node* n) { n->draw(); },
                           [](Node* n, Renderer* renderer, const Mat4& transform, bool updated) {
                               // draw follows the same rule as visit above: the form without
                               // arguments calls the node's own draw(), and the form with three
                               // does nothing when the renderer is null. The two checks are
                               // separate, so a change to how one treats nil has to be made in the
                               // other as well.
                               if (renderer != nullptr) {
                                   // The call goes through the Node pointer, so if draw is virtual
                                   // a subclass's version runs. The lambda returns nothing in
                                   // either case, and a script cannot tell from the result whether
                                   // anything was drawn.
                                   n->draw(renderer, transform, updated);
                               }
                           }>},
        {"setUserObject", S::method<&Node::setUserObject>},
        {"removeFromParent", S::method<[](Node* n) { n->removeFromParent(); },
                                       [](Node* n, bool cleanup) { n->removeFromParentAndCleanup(cleanup); }>},
        {"update", S::method<&Node::update>},
        {"sortAllChildren", S::method<&Node::sortAllChildren>},
        {"getWorldToNodeTransform", S::method<&Node::getWorldToNodeTransform>},
        {"setGLProgram", S::method<&Node::setGLProgram>},
        {"getScale", S::method<&Node::getScale>},
        {"getRotationSkewX", S::method<&Node::getRotationSkewX>},
        {"getRotationSkewY", S::method<&Node::getRotationSkewY>},
        {"setTag", S::method<&Node::setTag>},
        {"isCascadeColorEnabled", S::method<&Node::isCascadeColorEnabled>},
        {"stopAction", S::method<&Node::stopAction>},
        {"getActionManager", S::method<[](Node* n) { return n->getActionManager(); }>},
        {"create", S::function<&Node::create>},
    };
    // kt.Node hangs below kt.Ref, so whatever that class offers is not repeated in this table. In
    // the entries just above, removeFromParent with a bool calls removeFromParentAndCleanup, and
    // removeAllChildren with a bool calls removeAllChildrenWithCleanup. One script name thus
    // covers two C++ methods, chosen by the number of arguments, and the longer C++ names are not
    // offered to scripts here. Without the bool, the choice about cleanup is left to the C++
    // method.
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
