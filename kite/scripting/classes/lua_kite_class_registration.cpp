// The class modules "kt", "ktui" and "kts": the classes of each module in
// their fixed registration order, every class after its base.

#include "kite/scripting/classes/lua_kite_class_registration.h"

#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/classes/lua_kite_classes.h"

#include <span>

namespace kite {

namespace {

// One class of a module. Its registration describes it, base included. A
// class whose engine class is not built yet has no registration; its place in
// the list is kept so that the order stays the module's order.
struct LuaClassEntry {
    // Changing this does not rename the class for scripts: registerModule passes only the Lua
    // state to the registration, and the full name, "kt.Action" for example, is the string given
    // to LuaBind there.
    const char* name;  // short name in the module
    // Runs while the module table is open, because the registration itself is not told which
    // module it belongs to.
    int (*registration)(lua_State* L);
};

// The module "kt", in registration order.
const LuaClassEntry kKiteClasses[] = {
    {"Console", lua_register_kite_Console},
    {"Ref", lua_register_kite_Ref},
    {"Node", lua_register_kite_Node},
    {"Scene", lua_register_kite_Scene},
    {"AtlasNode", lua_register_kite_AtlasNode},
    {"TileMapAtlas", lua_register_kite_TileMapAtlas},
    {"GLViewProtocol", lua_register_kite_GLViewProtocol},
    {"Action", lua_register_kite_Action},
    {"FiniteTimeAction", lua_register_kite_FiniteTimeAction},
    {"ActionInstant", lua_register_kite_ActionInstant},
    {"Hide", lua_register_kite_Hide},
    {"AnimationCache", lua_register_kite_AnimationCache},
    {"ActionInterval", lua_register_kite_ActionInterval},
    {"ActionCamera", lua_register_kite_ActionCamera},
    {"ProgressFromTo", lua_register_kite_ProgressFromTo},
    {"MoveBy", lua_register_kite_MoveBy},
    {"MoveTo", lua_register_kite_MoveTo},
    {"JumpBy", lua_register_kite_JumpBy},
    {"ActionEase", lua_register_kite_ActionEase},
    {"EaseBounce", lua_register_kite_EaseBounce},
    {"EaseBounceIn", lua_register_kite_EaseBounceIn},
    {"Director", lua_register_kite_Director},
    {"Scheduler", lua_register_kite_Scheduler},
    {"EaseElastic", lua_register_kite_EaseElastic},
    {"EaseElasticOut", lua_register_kite_EaseElasticOut},
    {"EaseQuadraticActionInOut", lua_register_kite_EaseQuadraticActionInOut},
    {"EaseBackOut", lua_register_kite_EaseBackOut},
    {"Texture2D", lua_register_kite_Texture2D},
    {"SimpleAudioEngine", lua_register_kite_SimpleAudioEngine},
    {"SkewTo", lua_register_kite_SkewTo},
    {"SkewBy", lua_register_kite_SkewBy},
    {"EaseQuadraticActionOut", lua_register_kite_EaseQuadraticActionOut},
    {"Layer", lua_register_kite_Layer},
    {"FadeTo", lua_register_kite_FadeTo},
    {"FadeIn", lua_register_kite_FadeIn},
    {"EaseSineInOut", lua_register_kite_EaseSineInOut},
    {"EaseElasticInOut", lua_register_kite_EaseElasticInOut},
    {"Show", lua_register_kite_Show},
    {"FadeOut", lua_register_kite_FadeOut},
    {"CallFunc", lua_register_kite_CallFunc},
    {"EaseBezierAction", lua_register_kite_EaseBezierAction},
    {"MenuItem", lua_register_kite_MenuItem},
    {"MenuItemSprite", lua_register_kite_MenuItemSprite},
    {"MenuItemImage", lua_register_kite_MenuItemImage},
    {"EaseRateAction", lua_register_kite_EaseRateAction},
    {"EaseIn", lua_register_kite_EaseIn},
    {"EaseExponentialInOut", lua_register_kite_EaseExponentialInOut},
    {"EaseBackInOut", lua_register_kite_EaseBackInOut},
    {"GLView", lua_register_kite_GLView},
    {"EaseExponentialOut", lua_register_kite_EaseExponentialOut},
    {"SpriteBatchNode", lua_register_kite_SpriteBatchNode},
    {"Label", lua_register_kite_Label},
    {"Application", lua_register_kite_Application},
    {"DelayTime", lua_register_kite_DelayTime},
    {"LabelAtlas", lua_register_kite_LabelAtlas},
    {"LabelBMFont", lua_register_kite_LabelBMFont},
    {"EaseElasticIn", lua_register_kite_EaseElasticIn},
    {"EaseCircleActionInOut", lua_register_kite_EaseCircleActionInOut},
    {"EaseQuarticActionOut", lua_register_kite_EaseQuarticActionOut},
    {"EaseCubicActionIn", lua_register_kite_EaseCubicActionIn},
    {"TextureCache", lua_register_kite_TextureCache},
    {"ActionTween", lua_register_kite_ActionTween},
    {"FlipX", lua_register_kite_FlipX},
    {"FlipY", lua_register_kite_FlipY},
    {"Timer", lua_register_kite_Timer},
    {"RepeatForever", lua_register_kite_RepeatForever},
    {"Place", lua_register_kite_Place},
    {"GLProgram", lua_register_kite_GLProgram},
    {"EaseBounceOut", lua_register_kite_EaseBounceOut},
    {"RenderTexture", lua_register_kite_RenderTexture},
    {"TintBy", lua_register_kite_TintBy},
    {"LabelTTF", lua_register_kite_LabelTTF},
    {"ClippingNode", lua_register_kite_ClippingNode},
    {"EaseCircleActionIn", lua_register_kite_EaseCircleActionIn},
    {"Image", lua_register_kite_Image},
    {"LayerMultiplex", lua_register_kite_LayerMultiplex},
    {"Blink", lua_register_kite_Blink},
    {"JumpTo", lua_register_kite_JumpTo},
    {"Touch", lua_register_kite_Touch},
    {"AnimationFrame", lua_register_kite_AnimationFrame},
    {"EaseSineIn", lua_register_kite_EaseSineIn},
    {"MenuItemLabel", lua_register_kite_MenuItemLabel},
    {"EaseQuinticActionIn", lua_register_kite_EaseQuinticActionIn},
    {"LayerColor", lua_register_kite_LayerColor},
    {"LayerGradient", lua_register_kite_LayerGradient},
    {"ToggleVisibility", lua_register_kite_ToggleVisibility},
    {"Repeat", lua_register_kite_Repeat},
    {"CardinalSplineTo", lua_register_kite_CardinalSplineTo},
    {"CardinalSplineBy", lua_register_kite_CardinalSplineBy},
    {"TintTo", lua_register_kite_TintTo},
    {"CatmullRomTo", lua_register_kite_CatmullRomTo},
    {"TargetedAction", lua_register_kite_TargetedAction},
    {"DrawNode", lua_register_kite_DrawNode},
    {"RotateTo", lua_register_kite_RotateTo},
    {"BezierBy", lua_register_kite_BezierBy},
    {"BezierTo", lua_register_kite_BezierTo},
    {"Menu", lua_register_kite_Menu},
    {"SpriteFrame", lua_register_kite_SpriteFrame},
    {"ActionManager", lua_register_kite_ActionManager},
    {"EaseQuinticActionInOut", lua_register_kite_EaseQuinticActionInOut},
    {"SpriteFrameCache", lua_register_kite_SpriteFrameCache},
    {"ScaleTo", lua_register_kite_ScaleTo},
    {"Spawn", lua_register_kite_Spawn},
    {"EaseQuarticActionInOut", lua_register_kite_EaseQuarticActionInOut},
    {"GLProgramState", lua_register_kite_GLProgramState},
    {"EaseCircleActionOut", lua_register_kite_EaseCircleActionOut},
    {"EaseCubicActionInOut", lua_register_kite_EaseCubicActionInOut},
    {"EaseBackIn", lua_register_kite_EaseBackIn},
    {"Follow", lua_register_kite_Follow},
    {"Animate", lua_register_kite_Animate},
    {"ProgressTimer", lua_register_kite_ProgressTimer},
    {"EaseQuarticActionIn", lua_register_kite_EaseQuarticActionIn},
    {"EaseInOut", lua_register_kite_EaseInOut},
    {"ScaleBy", lua_register_kite_ScaleBy},
    {"Animation", lua_register_kite_Animation},
    {"EaseExponentialIn", lua_register_kite_EaseExponentialIn},
    {"ProtectedNode", lua_register_kite_ProtectedNode},
    {"EaseQuinticActionOut", lua_register_kite_EaseQuinticActionOut},
    {"MenuItemAtlasFont", lua_register_kite_MenuItemAtlasFont},
    {"OrbitCamera", lua_register_kite_OrbitCamera},
    {"ParallaxNode", lua_register_kite_ParallaxNode},
    {"Component", lua_register_kite_Component},
    {"EaseCubicActionOut", lua_register_kite_EaseCubicActionOut},
    {"EaseOut", lua_register_kite_EaseOut},
    {"MenuItemFont", lua_register_kite_MenuItemFont},
    {"EaseSineOut", lua_register_kite_EaseSineOut},
    {"MenuItemToggle", lua_register_kite_MenuItemToggle},
    {"RemoveSelf", lua_register_kite_RemoveSelf},
    {"MotionStreak", lua_register_kite_MotionStreak},
    {"RotateBy", lua_register_kite_RotateBy},
    {"FileUtils", lua_register_kite_FileUtils},
    {"Sprite", lua_register_kite_Sprite},
    {"ProgressTo", lua_register_kite_ProgressTo},
    {"CatmullRomBy", lua_register_kite_CatmullRomBy},
    {"Sequence", lua_register_kite_Sequence},
    {"EaseBounceInOut", lua_register_kite_EaseBounceInOut},
    {"GLProgramCache", lua_register_kite_GLProgramCache},
    {"EaseQuadraticActionIn", lua_register_kite_EaseQuadraticActionIn},
    {"Speed", lua_register_kite_Speed},
    {"EventListener", lua_register_kite_EventListener},
    {"EventListenerKeyboard", lua_register_kite_EventListenerKeyboard},
    {"EventListenerCustom", lua_register_kite_EventListenerCustom},
    {"Event", lua_register_kite_Event},
    {"EventMouse", lua_register_kite_EventMouse},
    {"EventAcceleration", lua_register_kite_EventAcceleration},
    {"EventKeyboard", lua_register_kite_EventKeyboard},
    {"EventListenerAcceleration", lua_register_kite_EventListenerAcceleration},
    {"EventListenerMouse", lua_register_kite_EventListenerMouse},
    {"EventListenerTouchAllAtOnce", lua_register_kite_EventListenerTouchAllAtOnce},
    {"EventListenerFocus", lua_register_kite_EventListenerFocus},
    {"EventFocus", lua_register_kite_EventFocus},
    {"EventTouch", lua_register_kite_EventTouch},
    {"EventDispatcher", lua_register_kite_EventDispatcher},
    {"EventCustom", lua_register_kite_EventCustom},
    {"EventListenerTouchOneByOne", lua_register_kite_EventListenerTouchOneByOne},
    {"ParticleSystem", lua_register_kite_ParticleSystem},
    {"ParticleSystemQuad", lua_register_kite_ParticleSystemQuad},
    {"ParticleSpiral", lua_register_kite_ParticleSpiral},
    {"ParticleFireworks", lua_register_kite_ParticleFireworks},
    {"ParticleFire", lua_register_kite_ParticleFire},
    {"ParticleSnow", lua_register_kite_ParticleSnow},
    {"ParticleSun", lua_register_kite_ParticleSun},
    {"ParticleFlower", lua_register_kite_ParticleFlower},
    {"ParticleSmoke", lua_register_kite_ParticleSmoke},
    {"ParticleExplosion", lua_register_kite_ParticleExplosion},
    {"ParticleGalaxy", lua_register_kite_ParticleGalaxy},
    {"ParticleMeteor", lua_register_kite_ParticleMeteor},
    {"ParticleBatchNode", lua_register_kite_ParticleBatchNode},
    {"ParticleRain", lua_register_kite_ParticleRain},
    {"TextFieldTTF", lua_register_kite_TextFieldTTF},
};

// The extension classes, also in the module "kt", in registration order.
const LuaClassEntry kKiteExtensionClasses[] = {
    {"Control", lua_register_kite_Control},
    {"TableViewCell", lua_register_kite_TableViewCell},
    {"Scale9Sprite", lua_register_kite_Scale9Sprite},
    {"ControlButton", lua_register_kite_ControlButton},
    {"ScrollView", lua_register_kite_ScrollView},
    {"TableView", lua_register_kite_TableView},
    {"EditBox", lua_register_kite_EditBox},
};

// The module "ktui", in registration order.
const LuaClassEntry kUiClasses[] = {
    {"Widget", lua_register_kite_ui_Widget},
    {"CheckBox", lua_register_kite_ui_CheckBox},
    {"Layout", lua_register_kite_ui_Layout},
    {"TextAtlas", lua_register_kite_ui_TextAtlas},
    {"TextBMFont", lua_register_kite_ui_TextBMFont},
    {"LoadingBar", lua_register_kite_ui_LoadingBar},
    {"TextField", lua_register_kite_ui_TextField},
    {"RichText", lua_register_kite_ui_RichText},
    {"RichElement", lua_register_kite_ui_RichElement},
    {"RichElementCustomNode", lua_register_kite_ui_RichElementCustomNode},
    {"Slider", lua_register_kite_ui_Slider},
    {"ScrollView", lua_register_kite_ui_ScrollView},
    {"ListView", lua_register_kite_ui_ListView},
    {"Button", lua_register_kite_ui_Button},
    {"LayoutParameter", lua_register_kite_ui_LayoutParameter},
    {"LinearLayoutParameter", lua_register_kite_ui_LinearLayoutParameter},
    {"ImageView", lua_register_kite_ui_ImageView},
    {"RichElementText", lua_register_kite_ui_RichElementText},
    {"PageView", lua_register_kite_ui_PageView},
    {"Helper", lua_register_kite_ui_Helper},
    {"Text", lua_register_kite_ui_Text},
    {"RichElementImage", lua_register_kite_ui_RichElementImage},
    {"RelativeLayoutParameter", lua_register_kite_ui_RelativeLayoutParameter},
};

// Opens the module table (created when missing) and runs the registrations
// of its classes in order, inside it.
void registerModule(lua_State* L, const char* module, std::span<const LuaClassEntry> classes)
{
    // The height is noted before the first binding call, so that the final lua_settop can undo
    // whatever the calls in between leave on the stack.
    int top = lua_gettop(L);
    // The four entry points below all come through here, so with several modules on one state this
    // call is repeated and has to bear that.
    lbind_open(L);
    // The level with the null name is declared and opened first, because the named module is then
    // declared inside it. Swapping the two pairs would change where the module table ends up.
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    // Declares the module before the next line opens it under the same name. For "kt" this happens
    // twice, once for the main list and once for the extension classes, and both add their classes
    // to the same table.
    lbind_module(L, module, 0);
    lbind_beginmodule(L, module);
    // The order of the list is the order of execution, and it matters because a class refers to
    // its base by name. ActionInterval names kt.FiniteTimeAction, which names kt.Action, which
    // names kt.Ref; the list therefore has Ref, Action, FiniteTimeAction and ActionInterval in
    // that sequence. A new class can go at any place after its base.
    for (const LuaClassEntry& entry : classes) {
        // A class without a registration is passed over and the loop goes on, so one gap does not
        // keep the later classes from being registered. An empty list would still leave the module
        // table in place.
        if (entry.registration != nullptr) {
            // The int that the registration returns is dropped; it neither stops the loop nor
            // reaches the caller of the module function.
            entry.registration(L);
        }
    }
    // There is one end for each of the two beginmodule calls, innermost first: this one closes the
    // named module, the next one the outer level. A level added above needs its own end here.
    lbind_endmodule(L);
    lbind_endmodule(L);
    // Brings the stack back to its height at entry, so a host that calls several module functions
    // in a row does not pile up leftovers.
    lua_settop(L, top);
}

// The module "kts", in registration order.
const LuaClassEntry kStudioClasses[] = {
    {"ArmatureDataManager", lua_register_kite_ArmatureDataManager},
    {"DisplayManager", lua_register_kite_DisplayManager},
    {"GUIReader", lua_register_kite_GUIReader},
    {"ArmatureAnimation", lua_register_kite_ArmatureAnimation},
    {"Armature", lua_register_kite_Armature},
};

} // namespace

} // namespace kite

// Stands outside namespace kite, as its header declares it, so the list and the helper need the
// kite:: prefix. Both lie in an unnamed namespace and can be used only from this source file,
// which leaves the four module functions as the way in.
int register_all_kite(lua_State* L)
{
    // Has to come before registerModule, whose first step, lua_gettop, already reads the state.
    if (L == nullptr) {
        return 0;
    }
    // The array converts to a std::span that carries its length, so a class added to kKiteClasses
    // is picked up without a count to adjust.
    kite::registerModule(L, "kt", kite::kKiteClasses);
    // Reached once the whole list has been run. The result tells only whether a state was given: a
    // class that was passed over does not turn it into 0.
    return 1;
}

// Adds the controls and views to "kt" instead of a table of their own, so scripts find them beside
// the classes of register_all_kite. An extension class whose base is in the main list needs
// register_all_kite to have run earlier on the same state.
int register_all_kite_extension(lua_State* L)
{
    // With no state nothing is registered, and the 0 lets the host tell this from a completed run.
    if (L == nullptr) {
        return 0;
    }
    // The same module name as in register_all_kite is intended: whichever of the two runs first
    // creates the table, and the other one adds to it.
    kite::registerModule(L, "kt", kite::kKiteExtensionClasses);
    return 1;
}

// Fills a table separate from "kt". That is why ScrollView can stand in both this list and the
// extension list: the two entries lead to different registration functions and end up in different
// modules.
int register_all_kite_ui(lua_State* L)
{
    // Same guard as in the other module functions; it keeps a null state away from the Lua calls
    // in registerModule.
    if (L == nullptr) {
        return 0;
    }
    // In this list Widget comes first, LayoutParameter comes before its linear and relative kinds,
    // and RichElement before its text, image and custom node kinds. Keep a new entry behind the
    // class it names as base.
    kite::registerModule(L, "ktui", kite::kUiClasses);
    return 1;
}

// Registers the armature classes and the layout reader under "kts". Their list is defined after
// registerModule, which is no obstacle because the helper gets its list as an argument.
int register_all_kite_studio(lua_State* L)
{
    // Returns before the module table is opened, so a null state leaves nothing half done.
    if (L == nullptr) {
        return 0;
    }
    // The module name is passed here and not kept with the list, so moving classes to another
    // module means moving their entries to the list that goes with it.
    kite::registerModule(L, "kts", kite::kStudioClasses);
    return 1;
}
