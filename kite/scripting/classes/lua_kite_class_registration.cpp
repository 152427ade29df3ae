// The class modules "kt", "ktui" and "kts": the classes of each module in
// their fixed registration order, every class after its base.

#include "kite/scripting/classes/lua_kite_class_registration.h"

#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/classes/lua_kite_classes.h"

#include <span>

namespace kite {

namespace {

// One class of a module. A class whose engine class is not built yet has no
// registration; `addedWith` names the engine area that brings it, and its
// place in the list is kept so that the order stays the module's order.
struct LuaClassEntry {
    const char* name;            // short name in the module
    const char* base;            // script type of the base, null for none
    int (*registration)(lua_State* L);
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
    {"Hide", "kt.ActionInstant", lua_register_kite_Hide, nullptr},
    {"AnimationCache", "kt.Ref", nullptr, "frame animations"},
    {"ActionInterval", "kt.FiniteTimeAction", lua_register_kite_ActionInterval, nullptr},
    {"ActionCamera", "kt.ActionInterval", nullptr, "the actions"},
    {"ProgressFromTo", "kt.ActionInterval", nullptr, "the actions"},
    {"MoveBy", "kt.ActionInterval", lua_register_kite_MoveBy, nullptr},
    {"MoveTo", "kt.MoveBy", lua_register_kite_MoveTo, nullptr},
    {"JumpBy", "kt.ActionInterval", lua_register_kite_JumpBy, nullptr},
    {"ActionEase", "kt.ActionInterval", lua_register_kite_ActionEase, nullptr},
    {"EaseBounce", "kt.ActionEase", lua_register_kite_EaseBounce, nullptr},
    {"EaseBounceIn", "kt.EaseBounce", lua_register_kite_EaseBounceIn, nullptr},
    {"Director", nullptr, lua_register_kite_Director, nullptr},
    {"Scheduler", "kt.Ref", lua_register_kite_Scheduler, nullptr},
    {"EaseElastic", "kt.ActionEase", lua_register_kite_EaseElastic, nullptr},
    {"EaseElasticOut", "kt.EaseElastic", lua_register_kite_EaseElasticOut, nullptr},
    {"EaseQuadraticActionInOut", "kt.ActionEase", lua_register_kite_EaseQuadraticActionInOut, nullptr},
    {"EaseBackOut", "kt.ActionEase", lua_register_kite_EaseBackOut, nullptr},
    {"Texture2D", "kt.Ref", lua_register_kite_Texture2D, nullptr},
    {"SimpleAudioEngine", nullptr, lua_register_kite_SimpleAudioEngine, nullptr},
    {"SkewTo", "kt.ActionInterval", lua_register_kite_SkewTo, nullptr},
    {"SkewBy", "kt.SkewTo", lua_register_kite_SkewBy, nullptr},
    {"EaseQuadraticActionOut", "kt.ActionEase", lua_register_kite_EaseQuadraticActionOut, nullptr},
    {"Layer", "kt.Node", lua_register_kite_Layer, nullptr},
    {"FadeTo", "kt.ActionInterval", lua_register_kite_FadeTo, nullptr},
    {"FadeIn", "kt.FadeTo", lua_register_kite_FadeIn, nullptr},
    {"EaseSineInOut", "kt.ActionEase", lua_register_kite_EaseSineInOut, nullptr},
    {"EaseElasticInOut", "kt.EaseElastic", lua_register_kite_EaseElasticInOut, nullptr},
    {"Show", "kt.ActionInstant", lua_register_kite_Show, nullptr},
    {"FadeOut", "kt.FadeTo", lua_register_kite_FadeOut, nullptr},
    {"CallFunc", "kt.ActionInstant", lua_register_kite_CallFunc, nullptr},
    {"EaseBezierAction", "kt.ActionEase", lua_register_kite_EaseBezierAction, nullptr},
    {"MenuItem", "kt.Node", nullptr, "menus"},
    {"MenuItemSprite", "kt.MenuItem", nullptr, "menus"},
    {"MenuItemImage", "kt.MenuItemSprite", nullptr, "menus"},
    {"EaseRateAction", "kt.ActionEase", lua_register_kite_EaseRateAction, nullptr},
    {"EaseIn", "kt.EaseRateAction", lua_register_kite_EaseIn, nullptr},
    {"EaseExponentialInOut", "kt.ActionEase", lua_register_kite_EaseExponentialInOut, nullptr},
    {"EaseBackInOut", "kt.ActionEase", lua_register_kite_EaseBackInOut, nullptr},
    {"GLView", "kt.GLViewProtocol", lua_register_kite_GLView, nullptr},
    {"EaseExponentialOut", "kt.ActionEase", lua_register_kite_EaseExponentialOut, nullptr},
    {"SpriteBatchNode", "kt.Node", lua_register_kite_SpriteBatchNode, nullptr},
    {"Label", "kt.SpriteBatchNode", nullptr, "labels"},
    {"Application", nullptr, lua_register_kite_Application, nullptr},
    {"DelayTime", "kt.ActionInterval", lua_register_kite_DelayTime, nullptr},
    {"LabelAtlas", "kt.AtlasNode", nullptr, "labels"},
    {"LabelBMFont", "kt.Node", nullptr, "labels"},
    {"EaseElasticIn", "kt.EaseElastic", lua_register_kite_EaseElasticIn, nullptr},
    {"EaseCircleActionInOut", "kt.ActionEase", lua_register_kite_EaseCircleActionInOut, nullptr},
    {"EaseQuarticActionOut", "kt.ActionEase", lua_register_kite_EaseQuarticActionOut, nullptr},
    {"EaseCubicActionIn", "kt.ActionEase", lua_register_kite_EaseCubicActionIn, nullptr},
    {"TextureCache", "kt.Ref", lua_register_kite_TextureCache, nullptr},
    {"ActionTween", "kt.ActionInterval", nullptr, "the actions"},
    {"FlipX", "kt.ActionInstant", lua_register_kite_FlipX, nullptr},
    {"FlipY", "kt.ActionInstant", lua_register_kite_FlipY, nullptr},
    {"Timer", "kt.Ref", lua_register_kite_Timer, nullptr},
    {"RepeatForever", "kt.ActionInterval", lua_register_kite_RepeatForever, nullptr},
    {"Place", "kt.ActionInstant", lua_register_kite_Place, nullptr},
    {"GLProgram", "kt.Ref", lua_register_kite_GLProgram, nullptr},
    {"EaseBounceOut", "kt.EaseBounce", lua_register_kite_EaseBounceOut, nullptr},
    {"RenderTexture", "kt.Node", nullptr, "render textures and progress timers"},
    {"TintBy", "kt.ActionInterval", lua_register_kite_TintBy, nullptr},
    {"LabelTTF", "kt.Node", nullptr, "labels"},
    {"ClippingNode", "kt.Node", nullptr, "clipping nodes and motion streaks"},
    {"EaseCircleActionIn", "kt.ActionEase", lua_register_kite_EaseCircleActionIn, nullptr},
    {"Image", "kt.Ref", lua_register_kite_Image, nullptr},
    {"LayerMultiplex", "kt.Layer", lua_register_kite_LayerMultiplex, nullptr},
    {"Blink", "kt.ActionInterval", lua_register_kite_Blink, nullptr},
    {"JumpTo", "kt.JumpBy", lua_register_kite_JumpTo, nullptr},
    {"Touch", "kt.Ref", lua_register_kite_Touch, nullptr},
    {"AnimationFrame", "kt.Ref", nullptr, "frame animations"},
    {"EaseSineIn", "kt.ActionEase", lua_register_kite_EaseSineIn, nullptr},
    {"MenuItemLabel", "kt.MenuItem", nullptr, "menus"},
    {"EaseQuinticActionIn", "kt.ActionEase", lua_register_kite_EaseQuinticActionIn, nullptr},
    {"LayerColor", "kt.Layer", lua_register_kite_LayerColor, nullptr},
    {"LayerGradient", "kt.LayerColor", lua_register_kite_LayerGradient, nullptr},
    {"ToggleVisibility", "kt.ActionInstant", lua_register_kite_ToggleVisibility, nullptr},
    {"Repeat", "kt.ActionInterval", lua_register_kite_Repeat, nullptr},
    {"CardinalSplineTo", "kt.ActionInterval", nullptr, "the actions"},
    {"CardinalSplineBy", "kt.CardinalSplineTo", nullptr, "the actions"},
    {"TintTo", "kt.ActionInterval", lua_register_kite_TintTo, nullptr},
    {"CatmullRomTo", "kt.CardinalSplineTo", nullptr, "the actions"},
    {"TargetedAction", "kt.ActionInterval", lua_register_kite_TargetedAction, nullptr},
    {"DrawNode", "kt.Node", nullptr, "the draw node"},
    {"RotateTo", "kt.ActionInterval", lua_register_kite_RotateTo, nullptr},
    {"BezierBy", "kt.ActionInterval", lua_register_kite_BezierBy, nullptr},
    {"BezierTo", "kt.BezierBy", lua_register_kite_BezierTo, nullptr},
    {"Menu", "kt.Layer", nullptr, "menus"},
    {"SpriteFrame", "kt.Ref", lua_register_kite_SpriteFrame, nullptr},
    {"ActionManager", "kt.Ref", lua_register_kite_ActionManager, nullptr},
    {"EaseQuinticActionInOut", "kt.ActionEase", lua_register_kite_EaseQuinticActionInOut, nullptr},
    {"SpriteFrameCache", "kt.Ref", lua_register_kite_SpriteFrameCache, nullptr},
    {"ScaleTo", "kt.ActionInterval", lua_register_kite_ScaleTo, nullptr},
    {"Spawn", "kt.ActionInterval", lua_register_kite_Spawn, nullptr},
    {"EaseQuarticActionInOut", "kt.ActionEase", lua_register_kite_EaseQuarticActionInOut, nullptr},
    {"GLProgramState", "kt.Ref", lua_register_kite_GLProgramState, nullptr},
    {"EaseCircleActionOut", "kt.ActionEase", lua_register_kite_EaseCircleActionOut, nullptr},
    {"EaseCubicActionInOut", "kt.ActionEase", lua_register_kite_EaseCubicActionInOut, nullptr},
    {"EaseBackIn", "kt.ActionEase", lua_register_kite_EaseBackIn, nullptr},
    {"Follow", "kt.Action", lua_register_kite_Follow, nullptr},
    {"Animate", "kt.ActionInterval", nullptr, "the actions"},
    {"ProgressTimer", "kt.Node", nullptr, "render textures and progress timers"},
    {"EaseQuarticActionIn", "kt.ActionEase", lua_register_kite_EaseQuarticActionIn, nullptr},
    {"EaseInOut", "kt.EaseRateAction", lua_register_kite_EaseInOut, nullptr},
    {"ScaleBy", "kt.ScaleTo", lua_register_kite_ScaleBy, nullptr},
    {"Animation", "kt.Ref", nullptr, "frame animations"},
    {"EaseExponentialIn", "kt.ActionEase", lua_register_kite_EaseExponentialIn, nullptr},
    {"ProtectedNode", "kt.Node", nullptr, "parallax and protected nodes"},
    {"EaseQuinticActionOut", "kt.ActionEase", lua_register_kite_EaseQuinticActionOut, nullptr},
    {"MenuItemAtlasFont", "kt.MenuItemLabel", nullptr, "menus"},
    {"OrbitCamera", "kt.ActionCamera", nullptr, "the actions"},
    {"ParallaxNode", "kt.Node", nullptr, "parallax and protected nodes"},
    {"Component", "kt.Ref", lua_register_kite_Component, nullptr},
    {"EaseCubicActionOut", "kt.ActionEase", lua_register_kite_EaseCubicActionOut, nullptr},
    {"EaseOut", "kt.EaseRateAction", lua_register_kite_EaseOut, nullptr},
    {"MenuItemFont", "kt.MenuItemLabel", nullptr, "menus"},
    {"EaseSineOut", "kt.ActionEase", lua_register_kite_EaseSineOut, nullptr},
    {"MenuItemToggle", "kt.MenuItem", nullptr, "menus"},
    {"RemoveSelf", "kt.ActionInstant", lua_register_kite_RemoveSelf, nullptr},
    {"MotionStreak", "kt.Node", nullptr, "clipping nodes and motion streaks"},
    {"RotateBy", "kt.ActionInterval", lua_register_kite_RotateBy, nullptr},
    {"FileUtils", nullptr, lua_register_kite_FileUtils, nullptr},
    {"Sprite", "kt.Node", lua_register_kite_Sprite, nullptr},
    {"ProgressTo", "kt.ActionInterval", nullptr, "the actions"},
    {"CatmullRomBy", "kt.CardinalSplineBy", nullptr, "the actions"},
    {"Sequence", "kt.ActionInterval", lua_register_kite_Sequence, nullptr},
    {"EaseBounceInOut", "kt.EaseBounce", lua_register_kite_EaseBounceInOut, nullptr},
    {"GLProgramCache", "kt.Ref", lua_register_kite_GLProgramCache, nullptr},
    {"EaseQuadraticActionIn", "kt.ActionEase", lua_register_kite_EaseQuadraticActionIn, nullptr},
    {"Speed", "kt.Action", lua_register_kite_Speed, nullptr},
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
    int top = lua_gettop(L);
    lbind_open(L);
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    lbind_module(L, module, 0);
    lbind_beginmodule(L, module);
    for (const LuaClassEntry& entry : classes) {
        if (entry.registration != nullptr) {
            entry.registration(L);
        }
    }
    lbind_endmodule(L);
    lbind_endmodule(L);
    lua_settop(L, top);
}

} // namespace

} // namespace kite

int register_all_kite(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    kite::registerModule(L, "kt", kite::kKiteClasses);
    return 1;
}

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
    if (L == nullptr) {
        return 0;
    }
    kite::registerModule(L, "ktui", {});
    return 1;
}

int register_all_kite_studio(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    kite::registerModule(L, "kts", {});
    return 1;
}
