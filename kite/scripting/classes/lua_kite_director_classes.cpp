// The director and the application.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/actions/ActionManager.h"
#include "kite/director/Application.h"
#include "kite/director/Console.h"
#include "kite/director/Director.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/Scheduler.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Node.h"
#include "kite/scene/Scene.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/view/GLView.h"

namespace kite {

// The matrix stack types index the director's three stacks.
template <>
struct LuaEnumRange<MatrixStackType> : LuaEnumRangeOf<MatrixStackType, 0, 2> {};
// Projection values 0, 1 and 2 convert from a script number; a 3 or a -1 fails the conversion, so
// the engine call is never made with it. C++ requires this specialization to be declared before
// the first use that would instantiate the range for this type, which is why it stands above the
// binding functions. A new enumerator beyond 2 stays unreachable from scripts until the upper
// bound is raised.
template <>
struct LuaEnumRange<Director::Projection> : LuaEnumRangeOf<Director::Projection, 0, 2> {};

namespace {

// Compares addresses only and reads nothing through the argument, so the test still works on a
// pointer whose object has already been destroyed. It holds for just one object at a time, the one
// getInstance() currently returns; a pointer to an earlier instance fails once that has changed or
// become null.
bool liveApplication(Application* application)
{
    return application == Application::getInstance();
}

} // namespace

// Builds the script view of the director from pointers to its member functions, with argument and
// result conversion derived from each signature. The form &D::name works only while the name has a
// single overload. Adding a second overload to a bound method in Director makes its entry
// ambiguous, and the entry then needs a lambda that spells out the intended call.
int lua_register_kite_Director(lua_State* L)
{
    using S = LuaBind<Director, "kt.Director">;
    using D = Director;
    // The strings are what scripts call and the template arguments are what runs, so a C++ rename
    // changes only the right side. Being static, the table is built once and outlives this call.
    // getInstance goes through S::function because it takes no receiver, which also makes it the
    // entry in this table that yields a director without already having one.
    static const LuaMethod methods[] = {
        {"pause", S::method<&D::pause>},
        {"pushScene", S::method<&D::pushScene>},
        {"getDeltaTime", S::method<&D::getDeltaTime>},
        {"getContentScaleFactor", S::method<&D::getContentScaleFactor>},
        {"getWinSizeInPixels", S::method<&D::getWinSizeInPixels>},
        {"getConsole", S::method<&D::getConsole>},
        {"pushMatrix", S::method<&D::pushMatrix>},
        {"setGLDefaultValues", S::method<&D::setGLDefaultValues>},
        {"setActionManager", S::method<&D::setActionManager>},
        {"setAlphaBlending", S::method<&D::setAlphaBlending>},
        {"popToRootScene", S::method<&D::popToRootScene>},
        {"loadMatrix", S::method<&D::loadMatrix>},
        {"getNotificationNode", S::method<&D::getNotificationNode>},
        {"getWinSize", S::method<&D::getWinSize>},
        {"getTextureCache", S::method<&D::getTextureCache>},
        {"isSendCleanupToScene", S::method<&D::isSendCleanupToScene>},
        {"getVisibleOrigin", S::method<&D::getVisibleOrigin>},
        {"mainLoop", S::method<&D::mainLoop>},
        {"setDepthTest", S::method<&D::setDepthTest>},
        {"getFrameRate", S::method<&D::getFrameRate>},
        {"getSecondsPerFrame", S::method<&D::getSecondsPerFrame>},
        {"convertToUI", S::method<&D::convertToUI>},
        {"setDefaultValues", S::method<&D::setDefaultValues>},
        {"init", S::method<&D::init>},
        {"setScheduler", S::method<&D::setScheduler>},
        {"startAnimation", S::method<&D::startAnimation>},
        {"getOpenGLView", S::method<&D::getOpenGLView>},
        {"getRunningScene", S::method<&D::getRunningScene>},
        {"setViewport", S::method<&D::setViewport>},
        {"stopAnimation", S::method<&D::stopAnimation>},
        {"setContentScaleFactor", S::method<&D::setContentScaleFactor>},
        {"popToSceneStackLevel", S::method<&D::popToSceneStackLevel>},
        {"resume", S::method<&D::resume>},
        {"isNextDeltaTimeZero", S::method<&D::isNextDeltaTimeZero>},
        {"endToLua", S::method<&D::endToLua>},
        {"setOpenGLView", S::method<&D::setOpenGLView>},
        {"convertToGL", S::method<&D::convertToGL>},
        {"purgeCachedData", S::method<&D::purgeCachedData>},
        {"getTotalFrames", S::method<&D::getTotalFrames>},
        {"runWithScene", S::method<&D::runWithScene>},
        {"setNotificationNode", S::method<&D::setNotificationNode>},
        {"drawScene", S::method<&D::drawScene>},
        {"getZEye", S::method<&D::getZEye>},
        {"getMatrix", S::method<&D::getMatrix>},
        {"popScene", S::method<&D::popScene>},
        {"isDisplayStats", S::method<&D::isDisplayStats>},
        {"setProjection", S::method<&D::setProjection>},
        {"loadIdentityMatrix", S::method<&D::loadIdentityMatrix>},
        {"setNextDeltaTimeZero", S::method<&D::setNextDeltaTimeZero>},
        {"resetMatrixStack", S::method<&D::resetMatrixStack>},
        {"popMatrix", S::method<&D::popMatrix>},
        {"getVisibleSize", S::method<&D::getVisibleSize>},
        {"getScheduler", S::method<&D::getScheduler>},
        {"setAnimationInterval", S::method<&D::setAnimationInterval>},
        {"getAnimationInterval", S::method<&D::getAnimationInterval>},
        {"isPaused", S::method<&D::isPaused>},
        {"setDisplayStats", S::method<&D::setDisplayStats>},
        {"replaceScene", S::method<&D::replaceScene>},
        {"multiplyMatrix", S::method<&D::multiplyMatrix>},
        {"getActionManager", S::method<&D::getActionManager>},
        {"getInstance", S::function<&D::getInstance>},
    };
    return S::registerClass(L, "", methods);
}

// Differs from the director binding in passing liveApplication as a third argument to LuaBind,
// tying the class to a check against the current singleton instead of relying on the pointer
// alone. The method set is small: platform and language queries, the frame interval, and
// getInstance to obtain the object.
int lua_register_kite_Application(lua_State* L)
{
    using S = LuaBind<Application, "kt.Application", liveApplication>;
    using A = Application;
    static const LuaMethod methods[] = {
        {"getTargetPlatform", S::method<&A::getTargetPlatform>},
        {"getCurrentLanguageCode", S::method<&A::getCurrentLanguageCode>},
        {"getCurrentLanguage", S::method<&A::getCurrentLanguage>},
        {"setAnimationInterval", S::method<&A::setAnimationInterval>},
        {"getInstance", S::function<&A::getInstance>},
    };
    return S::registerClass(L, "", methods);
}

} // namespace kite
