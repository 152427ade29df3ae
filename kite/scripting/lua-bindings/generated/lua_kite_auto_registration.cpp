// The class modules "kt", "ktui" and "kts": the classes of each module in
// their fixed registration order, every class after its base.

#include "kite/scripting/lua-bindings/generated/lua_kite_auto_registration.h"

#include "kite/scripting/lua-bindings/generated/LuaClassBinding.h"
#include "kite/scripting/lua-bindings/generated/lua_kite_classes.h"

#include <span>

namespace kite {

namespace {

// One class of a module. A class whose engine class is not built yet has no
// registration; `addedWith` names the engine area that brings it, and its
// place in the list is kept so that the order stays the module's order.
struct LuaClassEntry {
    // Written without the module prefix, unlike base: the row for Node says "Node" here, while
    // Scene refers to the same class as "kt.Node". Keep the two forms apart when adding a row.
    const char* name;            // short name in the module
    // Carries the full script type name, and the row it refers to must stand earlier in the list.
    // LayerGradient shows a whole chain: its base is kt.LayerColor, whose base is kt.Layer, then
    // kt.Node, then kt.Ref, and the rows appear in the reverse of that order. Null marks a root
    // such as Ref, Console or FileUtils.
    const char* base;            // script type of the base, null for none
    // Decides alone whether registerModule does anything for the row; null means the row is passed
    // over. In the table below, no row with a function has a base whose own row lacks one. Keep it
    // so when filling in a function: EaseIn needs EaseRateAction first, which needs ActionEase,
    // whose base ActionInterval already has its function.
    int (*registration)(lua_State* L);
    // Exactly one of registration and addedWith is null in each row, so a row that gains its
    // function also sets this field to null. Rows waiting for the same area share the same text,
    // as AtlasNode and TileMapAtlas do, which makes them easy to find together.
    const char* addedWith;
};

// The module "kt", in registration order.
const LuaClassEntry kKiteClasses[] = {
    {"Console", nullptr, lua_register_kite_Console, nullptr},
    {"Ref", nullptr, lua_register_kite_Ref, nullptr},
    {"Node", "kt.Ref", lua_register_kite_Node, nullptr},
    {"Scene", "kt.Node", lua_register_kite_Scene, nullptr},
    {"AtlasNode", "kt.Node", nullptr, "atlas nodes"},
    {"TileMapAtlas", "kt.AtlasNode", nullptr, "atlas nodes"},
    {"GLViewProtocol", nullptr, lua_register_kite_GLViewProtocol, nullptr},
    {"Action", "kt.Ref", lua_register_kite_Action, nullptr},
    {"FiniteTimeAction", "kt.Action", lua_register_kite_FiniteTimeAction, nullptr},
    {"ActionInstant", "kt.FiniteTimeAction", lua_register_kite_ActionInstant, nullptr},
    {"Hide", "kt.ActionInstant", nullptr, "the actions"},
    {"AnimationCache", "kt.Ref", nullptr, "frame animations"},
    {"ActionInterval", "kt.FiniteTimeAction", lua_register_kite_ActionInterval, nullptr},
    {"ActionCamera", "kt.ActionInterval", nullptr, "the actions"},
    {"ProgressFromTo", "kt.ActionInterval", nullptr, "the actions"},
    {"MoveBy", "kt.ActionInterval", nullptr, "the actions"},
    {"MoveTo", "kt.MoveBy", nullptr, "the actions"},
    {"JumpBy", "kt.ActionInterval", nullptr, "the actions"},
    {"ActionEase", "kt.ActionInterval", nullptr, "the actions"},
    {"EaseBounce", "kt.ActionEase", nullptr, "the actions"},
    {"EaseBounceIn", "kt.EaseBounce", nullptr, "the actions"},
    {"Director", nullptr, nullptr, "the director"},
    {"Scheduler", "kt.Ref", lua_register_kite_Scheduler, nullptr},
    {"EaseElastic", "kt.ActionEase", nullptr, "the actions"},
    {"EaseElasticOut", "kt.EaseElastic", nullptr, "the actions"},
    {"EaseQuadraticActionInOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseBackOut", "kt.ActionEase", nullptr, "the actions"},
    {"Texture2D", "kt.Ref", lua_register_kite_Texture2D, nullptr},
    {"SimpleAudioEngine", nullptr, lua_register_kite_SimpleAudioEngine, nullptr},
    {"SkewTo", "kt.ActionInterval", nullptr, "the actions"},
    {"SkewBy", "kt.SkewTo", nullptr, "the actions"},
    {"EaseQuadraticActionOut", "kt.ActionEase", nullptr, "the actions"},
    {"Layer", "kt.Node", lua_register_kite_Layer, nullptr},
    {"FadeTo", "kt.ActionInterval", nullptr, "the actions"},
    {"FadeIn", "kt.FadeTo", nullptr, "the actions"},
    {"EaseSineInOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseElasticInOut", "kt.EaseElastic", nullptr, "the actions"},
    {"Show", "kt.ActionInstant", nullptr, "the actions"},
    {"FadeOut", "kt.FadeTo", nullptr, "the actions"},
    {"CallFunc", "kt.ActionInstant", nullptr, "the actions"},
    {"EaseBezierAction", "kt.ActionEase", nullptr, "the actions"},
    {"MenuItem", "kt.Node", nullptr, "menus"},
    {"MenuItemSprite", "kt.MenuItem", nullptr, "menus"},
    {"MenuItemImage", "kt.MenuItemSprite", nullptr, "menus"},
    {"EaseRateAction", "kt.ActionEase", nullptr, "the actions"},
    {"EaseIn", "kt.EaseRateAction", nullptr, "the actions"},
    {"EaseExponentialInOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseBackInOut", "kt.ActionEase", nullptr, "the actions"},
    {"GLView", "kt.GLViewProtocol", lua_register_kite_GLView, nullptr},
    {"EaseExponentialOut", "kt.ActionEase", nullptr, "the actions"},
    {"SpriteBatchNode", "kt.Node", lua_register_kite_SpriteBatchNode, nullptr},
    {"Label", "kt.SpriteBatchNode", nullptr, "labels"},
    {"Application", nullptr, nullptr, "the director"},
    {"DelayTime", "kt.ActionInterval", nullptr, "the actions"},
    {"LabelAtlas", "kt.AtlasNode", nullptr, "labels"},
    {"LabelBMFont", "kt.Node", nullptr, "labels"},
    {"EaseElasticIn", "kt.EaseElastic", nullptr, "the actions"},
    {"EaseCircleActionInOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseQuarticActionOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseCubicActionIn", "kt.ActionEase", nullptr, "the actions"},
    {"TextureCache", "kt.Ref", lua_register_kite_TextureCache, nullptr},
    {"ActionTween", "kt.ActionInterval", nullptr, "the actions"},
    {"FlipX", "kt.ActionInstant", nullptr, "the actions"},
    {"FlipY", "kt.ActionInstant", nullptr, "the actions"},
    {"Timer", "kt.Ref", lua_register_kite_Timer, nullptr},
    {"RepeatForever", "kt.ActionInterval", nullptr, "the actions"},
    {"Place", "kt.ActionInstant", nullptr, "the actions"},
    {"GLProgram", "kt.Ref", lua_register_kite_GLProgram, nullptr},
    {"EaseBounceOut", "kt.EaseBounce", nullptr, "the actions"},
    {"RenderTexture", "kt.Node", nullptr, "render textures and progress timers"},
    {"TintBy", "kt.ActionInterval", nullptr, "the actions"},
    {"LabelTTF", "kt.Node", nullptr, "labels"},
    {"ClippingNode", "kt.Node", nullptr, "clipping nodes and motion streaks"},
    {"EaseCircleActionIn", "kt.ActionEase", nullptr, "the actions"},
    {"Image", "kt.Ref", lua_register_kite_Image, nullptr},
    {"LayerMultiplex", "kt.Layer", lua_register_kite_LayerMultiplex, nullptr},
    {"Blink", "kt.ActionInterval", nullptr, "the actions"},
    {"JumpTo", "kt.JumpBy", nullptr, "the actions"},
    {"Touch", "kt.Ref", lua_register_kite_Touch, nullptr},
    {"AnimationFrame", "kt.Ref", nullptr, "frame animations"},
    {"EaseSineIn", "kt.ActionEase", nullptr, "the actions"},
    {"MenuItemLabel", "kt.MenuItem", nullptr, "menus"},
    {"EaseQuinticActionIn", "kt.ActionEase", nullptr, "the actions"},
    {"LayerColor", "kt.Layer", lua_register_kite_LayerColor, nullptr},
    {"LayerGradient", "kt.LayerColor", lua_register_kite_LayerGradient, nullptr},
    {"ToggleVisibility", "kt.ActionInstant", nullptr, "the actions"},
    {"Repeat", "kt.ActionInterval", nullptr, "the actions"},
    {"CardinalSplineTo", "kt.ActionInterval", nullptr, "the actions"},
    {"CardinalSplineBy", "kt.CardinalSplineTo", nullptr, "the actions"},
    {"TintTo", "kt.ActionInterval", nullptr, "the actions"},
    {"CatmullRomTo", "kt.CardinalSplineTo", nullptr, "the actions"},
    {"TargetedAction", "kt.ActionInterval", nullptr, "the actions"},
    {"DrawNode", "kt.Node", nullptr, "the draw node"},
    {"RotateTo", "kt.ActionInterval", nullptr, "the actions"},
    {"BezierBy", "kt.ActionInterval", nullptr, "the actions"},
    {"BezierTo", "kt.BezierBy", nullptr, "the actions"},
    {"Menu", "kt.Layer", nullptr, "menus"},
    {"SpriteFrame", "kt.Ref", lua_register_kite_SpriteFrame, nullptr},
    {"ActionManager", "kt.Ref", lua_register_kite_ActionManager, nullptr},
    {"EaseQuinticActionInOut", "kt.ActionEase", nullptr, "the actions"},
    {"SpriteFrameCache", "kt.Ref", lua_register_kite_SpriteFrameCache, nullptr},
    {"ScaleTo", "kt.ActionInterval", nullptr, "the actions"},
    {"Spawn", "kt.ActionInterval", nullptr, "the actions"},
    {"EaseQuarticActionInOut", "kt.ActionEase", nullptr, "the actions"},
    {"GLProgramState", "kt.Ref", lua_register_kite_GLProgramState, nullptr},
    {"EaseCircleActionOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseCubicActionInOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseBackIn", "kt.ActionEase", nullptr, "the actions"},
    {"Follow", "kt.Action", nullptr, "the actions"},
    {"Animate", "kt.ActionInterval", nullptr, "the actions"},
    {"ProgressTimer", "kt.Node", nullptr, "render textures and progress timers"},
    {"EaseQuarticActionIn", "kt.ActionEase", nullptr, "the actions"},
    {"EaseInOut", "kt.EaseRateAction", nullptr, "the actions"},
    {"ScaleBy", "kt.ScaleTo", nullptr, "the actions"},
    {"Animation", "kt.Ref", nullptr, "frame animations"},
    {"EaseExponentialIn", "kt.ActionEase", nullptr, "the actions"},
    {"ProtectedNode", "kt.Node", nullptr, "parallax and protected nodes"},
    {"EaseQuinticActionOut", "kt.ActionEase", nullptr, "the actions"},
    {"MenuItemAtlasFont", "kt.MenuItemLabel", nullptr, "menus"},
    {"OrbitCamera", "kt.ActionCamera", nullptr, "the actions"},
    {"ParallaxNode", "kt.Node", nullptr, "parallax and protected nodes"},
    {"Component", "kt.Ref", lua_register_kite_Component, nullptr},
    {"EaseCubicActionOut", "kt.ActionEase", nullptr, "the actions"},
    {"EaseOut", "kt.EaseRateAction", nullptr, "the actions"},
    {"MenuItemFont", "kt.MenuItemLabel", nullptr, "menus"},
    {"EaseSineOut", "kt.ActionEase", nullptr, "the actions"},
    {"MenuItemToggle", "kt.MenuItem", nullptr, "menus"},
    {"RemoveSelf", "kt.ActionInstant", nullptr, "the actions"},
    {"MotionStreak", "kt.Node", nullptr, "clipping nodes and motion streaks"},
    {"RotateBy", "kt.ActionInterval", nullptr, "the actions"},
    {"FileUtils", nullptr, lua_register_kite_FileUtils, nullptr},
    {"Sprite", "kt.Node", lua_register_kite_Sprite, nullptr},
    {"ProgressTo", "kt.ActionInterval", nullptr, "the actions"},
    {"CatmullRomBy", "kt.CardinalSplineBy", nullptr, "the actions"},
    {"Sequence", "kt.ActionInterval", nullptr, "the actions"},
    {"EaseBounceInOut", "kt.EaseBounce", nullptr, "the actions"},
    {"GLProgramCache", "kt.Ref", lua_register_kite_GLProgramCache, nullptr},
    {"EaseQuadraticActionIn", "kt.ActionEase", nullptr, "the actions"},
    {"Speed", "kt.Action", nullptr, "the actions"},
    {"EventListener", "kt.Ref", lua_register_kite_EventListener, nullptr},
    {"EventListenerKeyboard", "kt.EventListener", lua_register_kite_EventListenerKeyboard, nullptr},
    {"EventListenerCustom", "kt.EventListener", lua_register_kite_EventListenerCustom, nullptr},
    {"Event", "kt.Ref", lua_register_kite_Event, nullptr},
    {"EventMouse", "kt.Event", lua_register_kite_EventMouse, nullptr},
    {"EventAcceleration", "kt.Event", lua_register_kite_EventAcceleration, nullptr},
    {"EventKeyboard", "kt.Event", lua_register_kite_EventKeyboard, nullptr},
    {"EventListenerAcceleration", "kt.EventListener", lua_register_kite_EventListenerAcceleration, nullptr},
    {"EventListenerMouse", "kt.EventListener", lua_register_kite_EventListenerMouse, nullptr},
    {"EventListenerTouchAllAtOnce", "kt.EventListener", lua_register_kite_EventListenerTouchAllAtOnce, nullptr},
    {"EventListenerFocus", "kt.EventListener", lua_register_kite_EventListenerFocus, nullptr},
    {"EventFocus", "kt.Event", lua_register_kite_EventFocus, nullptr},
    {"EventTouch", "kt.Event", lua_register_kite_EventTouch, nullptr},
    {"EventDispatcher", "kt.Ref", lua_register_kite_EventDispatcher, nullptr},
    {"EventCustom", "kt.Event", lua_register_kite_EventCustom, nullptr},
    {"EventListenerTouchOneByOne", "kt.EventListener", lua_register_kite_EventListenerTouchOneByOne, nullptr},
    {"ParticleSystem", "kt.Node", nullptr, "particles"},
    {"ParticleSystemQuad", "kt.ParticleSystem", nullptr, "particles"},
    {"ParticleSpiral", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleFireworks", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleFire", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleSnow", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleSun", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleFlower", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleSmoke", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleExplosion", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleGalaxy", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleMeteor", "kt.ParticleSystemQuad", nullptr, "particles"},
    {"ParticleBatchNode", "kt.Node", nullptr, "particles"},
    {"ParticleRain", "kt.ParticleSystemQuad", nullptr, "particles"},
};

// Opens the module table (created when missing) and runs the registrations
// of its classes in order, inside it.
void registerModule(lua_State* L, const char* module, std::span<const LuaClassEntry> classes)
{
    // The height is taken before any binding call, so the final lua_settop can drop whatever those
    // calls leave, without this function having to know how many values that is. Values the caller
    // already had on the stack stay in place.
    int top = lua_gettop(L);
    lbind_open(L);
    // The outer module has no name and encloses the named one. Each level is first declared with
    // lbind_module and then entered with lbind_beginmodule, and the inner level can be declared
    // only after the outer one has been entered, or it would not be placed inside it.
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    // Entering a name that already exists is expected: register_all_kite and
    // register_all_kite_extension both pass "kt". Since the table is created only when missing,
    // either of them may run first and the other continues in the same table.
    lbind_module(L, module, 0);
    lbind_beginmodule(L, module);
    // The order of the array is the order of registration, and nothing here sorts it or looks up a
    // base. A row placed before its base would therefore run before it. An empty span skips the
    // loop, yet the module is still opened and closed around it.
    for (const LuaClassEntry& entry : classes) {
        // A row without a function is skipped silently, so a script finds no such class from this
        // table. For example, Node and Scene run, then AtlasNode and TileMapAtlas are passed over,
        // and GLViewProtocol is the next one to run.
        if (entry.registration != nullptr) {
            // Runs while the module is still open, so a registration must leave the nesting as it
            // found it. The one for SimpleAudioEngine does: it enters three levels of its own,
            // leaves all three, and resets the stack to the height it saw on entry. The result is
            // ignored, so a registration that returns 0 does not stop the rows after it.
            entry.registration(L);
        }
    }
    // Two calls for the two levels entered above, the named module first and then the outer one. A
    // change that adds a level before the loop needs a matching call here.
    lbind_endmodule(L);
    lbind_endmodule(L);
    // Comes last because the module calls above still work with the stack. After it, the caller
    // sees the same height as before the call, however many classes were registered.
    lua_settop(L, top);
}

} // namespace

} // namespace kite

// The result tells whether registration ran: 0 for a null state, 1 otherwise. It does not count
// values left for the caller, as registerModule restores the stack height before returning. The
// same holds for the three functions below.
int register_all_kite(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    // The array converts to a span that carries its own length, so a row added to kKiteClasses is
    // picked up without a count to update here.
    kite::registerModule(L, "kt", kite::kKiteClasses);
    return 1;
}

// Passes an empty list, so it makes sure that "kt" exists but adds no class to it. Classes
// registered earlier by register_all_kite are not touched, because the existing table is entered
// again, not replaced.
int register_all_kite_extension(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    // The extension classes live in the module "kt" as well.
    kite::registerModule(L, "kt", {});
    return 1;
}

int register_all_kite_ui(lua_State* L)
{
    // The null test must come before registerModule, which uses the state at once to read the
    // stack height and has no check of its own.
    if (L == nullptr) {
        return 0;
    }
    // The braces make an empty span, so no registration runs. The module is opened all the same,
    // and a script finds a table "ktui" without classes instead of no table at all.
    kite::registerModule(L, "ktui", {});
    return 1;
}

// Works on a module of its own, "kts", and shares no table with the functions above, so its place
// among the calls does not matter to them.
int register_all_kite_studio(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    // To give this module classes, an array of LuaClassEntry like kKiteClasses would take the
    // place of the empty braces; the loop in registerModule needs no change for it.
    kite::registerModule(L, "kts", {});
    return 1;
}
