// The base object, events, listeners, the dispatcher, touches and textures.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/director/Console.h"
#include "kite/foundation/Event.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListener.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Touch.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/Node.h"
#include "kite/scripting/classes/lua_kite_enum_ranges.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// Has to be registered ahead of the classes below that name kt.Ref as base: EventListener, Event,
// EventDispatcher, Touch and Texture2D. The module list places it second, right after Console.
int lua_register_kite_Ref(lua_State* L)
{
    using S = LuaBind<Ref, "kt.Ref">;
    // A script that calls retain takes on a reference and has to balance it with release. The
    // table has no "new" entry, so it offers no way to make a bare Ref.
    static const LuaMethod methods[] = {
        {"release", S::method<&Ref::release>},
        {"retain", S::method<&Ref::retain>},
        {"getReferenceCount", S::method<&Ref::getReferenceCount>},
    };
    return S::registerClass(L, "", methods);
}

// The director's debug console: not reference counted.
int lua_register_kite_Console(lua_State* L)
{
    using S = LuaBind<Console, "kt.Console">;
    // The entries act on a console that exists already: with neither "new" nor "create" in the
    // table, a script has to obtain the object from elsewhere.
    static const LuaMethod methods[] = {
        {"stop", S::method<&Console::stop>},
        {"listenOnTCP", S::method<&Console::listenOnTCP>},
        {"listenOnFileDescriptor", S::method<&Console::listenOnFileDescriptor>},
        {"log", S::method<&Console::log>},
    };
    return S::registerClass(L, "", methods);
}

// In the module list this class stands before the keyboard, custom, touch, mouse, acceleration and
// focus listeners, and it has to stay before any of them that names kt.EventListener as base.
int lua_register_kite_EventListener(lua_State* L)
{
    using S = LuaBind<EventListener, "kt.EventListener">;
    static const LuaMethod methods[] = {
        {"setEnabled", S::method<&EventListener::setEnabled>},
        {"clone", S::method<&EventListener::clone>},
        {"isEnabled", S::method<&EventListener::isEnabled>},
        {"checkAvailable", S::method<&EventListener::checkAvailable>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// EventTouch and EventKeyboard below name kt.Event as base, so this registration has to run before
// theirs; the module list is ordered that way.
int lua_register_kite_Event(lua_State* L)
{
    using S = LuaBind<Event, "kt.Event">;
    // getCurrentTarget hands the script a node: dynamic_cast yields null when the target is
    // missing or is not a Node. The cast needs the full definition of Node, not just a forward
    // declaration, so Node.h has to stay included.
    static const LuaMethod methods[] = {
        {"isStopped", S::method<&Event::isStopped>},
        {"getType", S::method<&Event::getType>},
        {"getCurrentTarget", S::method<[](Event* e) { return dynamic_cast<Node*>(e->getCurrentTarget()); }>},
        {"stopPropagation", S::method<&Event::stopPropagation>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

int lua_register_kite_EventDispatcher(lua_State* L)
{
    using S = LuaBind<EventDispatcher, "kt.EventDispatcher">;
    using D = EventDispatcher;
    // The pause, resume and remove entries for a target accept one or two arguments. The short
    // form fills in recursive as false: pauseEventListenersForTarget(node) reaches the engine as
    // (node, false), so recursion has to be asked for with an explicit true. Keep the three
    // entries alike when one of them changes.
    static const LuaMethod methods[] = {
        {"pauseEventListenersForTarget",
         S::method<[](D* d, Node* target, bool recursive) { d->pauseEventListenersForTarget(target, recursive); },
                   [](D* d, Node* target) { d->pauseEventListenersForTarget(target, false); }>},
        {"addEventListenerWithSceneGraphPriority",
         S::method<[](D* d, EventListener* listener, Node* node) {
             // The lambda takes its target as Node*, the same type that the pause, resume and
             // remove entries accept.
             d->addEventListenerWithSceneGraphPriority(listener, node);
         }>},
        {"setEnabled", S::method<&D::setEnabled>},
        {"addEventListenerWithFixedPriority", S::method<&D::addEventListenerWithFixedPriority>},
        {"removeEventListener", S::method<&D::removeEventListener>},
        {"resumeEventListenersForTarget",
         S::method<[](D* d, Node* target, bool recursive) { d->resumeEventListenersForTarget(target, recursive); },
                   [](D* d, Node* target) { d->resumeEventListenersForTarget(target, false); }>},
        {"removeEventListenersForTarget",
         S::method<[](D* d, Node* target, bool recursive) { d->removeEventListenersForTarget(target, recursive); },
                   [](D* d, Node* target) { d->removeEventListenersForTarget(target, false); }>},
        {"setPriority", S::method<&D::setPriority>},
        // The callback cannot come from a script: the listener made here has
        // none, so it fails its availability check and never fires.
        {"addCustomEventListener",
         S::method<[](D* d, const std::string& name, [[maybe_unused]] LuaUnused callback) { return d->addCustomEventListener(name, nullptr); }>},
        {"dispatchEvent", S::method<&D::dispatchEvent>},
        {"removeAllEventListeners", S::method<&D::removeAllEventListeners>},
        {"removeCustomEventListeners", S::method<&D::removeCustomEventListeners>},
        {"isEnabled", S::method<&D::isEnabled>},
        {"removeEventListenersForType", S::method<&D::removeEventListenersForType>},
        {"new", S::function<[] { return luaNew<EventDispatcher>(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

int lua_register_kite_Touch(lua_State* L)
{
    using S = LuaBind<Touch, "kt.Touch">;
    // setTouchInfo is the only setter in the table, so a touch that a script makes with "new" is
    // given its id and positions through that call.
    static const LuaMethod methods[] = {
        {"getPreviousLocationInView", S::method<&Touch::getPreviousLocationInView>},
        {"getLocation", S::method<&Touch::getLocation>},
        {"getDelta", S::method<&Touch::getDelta>},
        {"getStartLocationInView", S::method<&Touch::getStartLocationInView>},
        {"getStartLocation", S::method<&Touch::getStartLocation>},
        {"getId", S::method<&Touch::getId>},
        {"setTouchInfo", S::method<&Touch::setTouchInfo>},
        {"getLocationInView", S::method<&Touch::getLocationInView>},
        {"getPreviousLocation", S::method<&Touch::getPreviousLocation>},
        {"new", S::function<[] { return luaNew<Touch>(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

int lua_register_kite_EventTouch(lua_State* L)
{
    using S = LuaBind<EventTouch, "kt.EventTouch">;
    // Only the event code is added here; isStopped, getCurrentTarget and stopPropagation come from
    // the base kt.Event.
    static const LuaMethod methods[] = {
        {"getEventCode", S::method<&EventTouch::getEventCode>},
        {"setEventCode", S::method<&EventTouch::setEventCode>},
        {"new", S::function<[] { return luaNew<EventTouch>(); }>},
    };
    return S::registerClass(L, "kt.Event", methods);
}

int lua_register_kite_EventKeyboard(lua_State* L)
{
    // Without a method table this registration adds nothing to what kt.Event offers, such as
    // getType and stopPropagation.
    return LuaBind<EventKeyboard, "kt.EventKeyboard">::registerClass(L, "kt.Event");
}

int lua_register_kite_Texture2D(lua_State* L)
{
    using S = LuaBind<Texture2D, "kt.Texture2D">;
    using T = Texture2D;
    using Format = Texture2D::PixelFormat;
    // Entries with optional parameters list one lambda per accepted argument count: initWithImage
    // takes one or two, getBitsPerPixelForFormat none or one, initWithString two to six.
    // setAliasTexParameters takes no argument from the script and passes false each time. The last
    // three entries are bound with S::function and are called without a texture.
    static const LuaMethod methods[] = {
        {"getMaxT", S::method<&T::getMaxT>},
        {"getStringForFormat", S::method<&T::getStringForFormat>},
        {"initWithImage", S::method<[](T* t, Image* image) { return t->initWithImage(image); },
                                    [](T* t, Image* image, Format format) { return t->initWithImage(image, format); }>},
        {"getMaxS", S::method<&T::getMaxS>},
        {"hasPremultipliedAlpha", S::method<&T::hasPremultipliedAlpha>},
        {"getPixelsHigh", S::method<&T::getPixelsHigh>},
        {"getBitsPerPixelForFormat", S::method<[](T* t) { return t->getBitsPerPixelForFormat(); },
                                               [](T* t, Format format) { return t->getBitsPerPixelForFormat(format); }>},
        {"getName", S::method<&T::getName>},
        {"initWithString",
         S::method<[](T* t, const char* text, const FontDefinition& def) { return t->initWithString(text, def); },
                   [](T* t, const char* text, const std::string& font, float size) {
                       // From this overload on, the font is given by name and size instead of a
                       // FontDefinition. The five overloads take two, three, four, five and six
                       // arguments, so the count alone tells them apart.
                       return t->initWithString(text, font, size);
                   },
                   [](T* t, const char* text, const std::string& font, float size, const Size& dim) {
                       // With dimensions but no alignment, as in ("Hi", "font.ttf", 24, size), the
                       // choice of both alignments stays with the engine's initWithString.
                       return t->initWithString(text, font, size, dim);
                   },
                   [](T* t, const char* text, const std::string& font, float size, const Size& dim,
                      TextHAlignment hAlignment) { return t->initWithString(text, font, size, dim, hAlignment); },
                   [](T* t, const char* text, const std::string& font, float size, const Size& dim,
                      TextHAlignment hAlignment, TextVAlignment vAlignment) { return t->initWithString(text, font, size, dim, hAlignment, vAlignment); }>},
        {"setMaxT", S::method<&T::setMaxT>},
        {"drawInRect", S::method<&T::drawInRect>},
        {"getContentSize", S::method<&T::getContentSize>},
        {"setAliasTexParameters", S::method<[](T* t) { t->setAliasTexParameters(false); }>},
        {"setAntiAliasTexParameters", S::method<&T::setAntiAliasTexParameters>},
        {"generateMipmap", S::method<&T::generateMipmap>},
        {"getDescription", S::method<&T::getDescription>},
        {"getPixelFormat", S::method<&T::getPixelFormat>},
        {"setGLProgram", S::method<&T::setGLProgram>},
        {"getContentSizeInPixels", S::method<&T::getContentSizeInPixels>},
        {"getPixelsWide", S::method<&T::getPixelsWide>},
        {"drawAtPoint", S::method<&T::drawAtPoint>},
        {"getGLProgram", S::method<&T::getGLProgram>},
        {"hasMipmaps", S::method<&T::hasMipmaps>},
        {"setMaxS", S::method<&T::setMaxS>},
        {"new", S::function<[] {
             // Textures are made by Texture2D::poolNew, whereas the other "new" entries in this
             // group of classes go through luaNew.
             Texture2D* texture = Texture2D::poolNew();
             // Passes the reference from the creation on to the autorelease pool, so the script
             // does not have to release the new texture. A script that must be sure to keep it
             // takes a reference of its own with retain.
             texture->autorelease();
             return texture;
         }>},
        {"setDefaultAlphaPixelFormat", S::function<&T::setDefaultAlphaPixelFormat>},
        {"getDefaultAlphaPixelFormat", S::function<&T::getDefaultAlphaPixelFormat>},
        {"PVRImagesHavePremultipliedAlpha", S::function<&T::PVRImagesHavePremultipliedAlpha>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
