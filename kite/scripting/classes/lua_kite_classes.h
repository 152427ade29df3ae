/*
 * Joins the class descriptions to the module lists: a description defines one of these functions,
 * and a list stores its address beside the class's short name. The shared signature,
 * int(lua_State*), is what lets one loop run them. The order of the declarations has no effect;
 * the lists alone decide when a class is registered. A new class needs a definition, a declaration
 * here and a list entry placed after its base. lua_kite_Label_create is different: it is a
 * function for scripts to call, not a registration.
 */
#pragma once
// The registration function of every script class that exists, one per
// class (each described in a lua_kite_*_classes.cpp beside this header). The
// module registrations call them in their fixed order, inside the module
// table that the class belongs to.

#include <lua.hpp>

namespace kite {

int lua_register_kite_Ref(lua_State* L);
int lua_register_kite_Node(lua_State* L);
// Start of a chain: kt.FiniteTimeAction names this class as base, and kt.ActionInstant and
// kt.ActionInterval name that one, so the four have to be registered from the top down.
int lua_register_kite_Action(lua_State* L);
int lua_register_kite_FiniteTimeAction(lua_State* L);
int lua_register_kite_ActionInstant(lua_State* L);
int lua_register_kite_ActionInterval(lua_State* L);
int lua_register_kite_Scheduler(lua_State* L);
int lua_register_kite_Texture2D(lua_State* L);
int lua_register_kite_GLViewProtocol(lua_State* L);
// In the "kt" list the GLViewProtocol entry comes well before this one; keep it so if this class
// names the protocol as base.
int lua_register_kite_GLView(lua_State* L);
// Its methods are guarded by a check against the current engine instance, so a script value kept
// after destroyInstance is not called.
int lua_register_kite_SimpleAudioEngine(lua_State* L);
int lua_register_kite_Timer(lua_State* L);
int lua_register_kite_GLProgram(lua_State* L);
int lua_register_kite_Image(lua_State* L);
int lua_register_kite_Touch(lua_State* L);
int lua_register_kite_ActionManager(lua_State* L);
int lua_register_kite_GLProgramState(lua_State* L);
int lua_register_kite_Component(lua_State* L);
int lua_register_kite_FileUtils(lua_State* L);
int lua_register_kite_GLProgramCache(lua_State* L);
// The list has this entry ahead of all the EventListener kinds declared below.
int lua_register_kite_EventListener(lua_State* L);
int lua_register_kite_EventListenerKeyboard(lua_State* L);
int lua_register_kite_EventListenerCustom(lua_State* L);
// Has to be registered before kt.EventTouch and kt.EventKeyboard, which name it as base; the list
// has it before the other event kinds too.
int lua_register_kite_Event(lua_State* L);
int lua_register_kite_EventMouse(lua_State* L);
int lua_register_kite_EventAcceleration(lua_State* L);
int lua_register_kite_EventKeyboard(lua_State* L);
int lua_register_kite_EventListenerAcceleration(lua_State* L);
int lua_register_kite_EventListenerMouse(lua_State* L);
int lua_register_kite_EventListenerTouchAllAtOnce(lua_State* L);
int lua_register_kite_EventListenerFocus(lua_State* L);
int lua_register_kite_EventFocus(lua_State* L);
int lua_register_kite_EventTouch(lua_State* L);
int lua_register_kite_EventDispatcher(lua_State* L);
int lua_register_kite_EventCustom(lua_State* L);
int lua_register_kite_EventListenerTouchOneByOne(lua_State* L);
int lua_register_kite_Scene(lua_State* L);
int lua_register_kite_Layer(lua_State* L);
int lua_register_kite_LayerColor(lua_State* L);
int lua_register_kite_LayerGradient(lua_State* L);
int lua_register_kite_LayerMultiplex(lua_State* L);
int lua_register_kite_SpriteBatchNode(lua_State* L);
// Declared among the main classes but listed with the extension classes, so scripts get it from
// register_all_kite_extension and not from register_all_kite.
int lua_register_kite_Scale9Sprite(lua_State* L);
int lua_register_kite_Sprite(lua_State* L);
int lua_register_kite_SpriteFrame(lua_State* L);
int lua_register_kite_SpriteFrameCache(lua_State* L);
int lua_register_kite_TextureCache(lua_State* L);
// First entry of the "kt" list, even before Ref.
int lua_register_kite_Console(lua_State* L);
int lua_register_kite_Director(lua_State* L);
int lua_register_kite_Application(lua_State* L);

// The atlas node and the label classes.
int lua_register_kite_AtlasNode(lua_State* L);
// AtlasNode is the fifth entry of the "kt" list, so it is registered well before this class and
// directly before TileMapAtlas.
int lua_register_kite_LabelAtlas(lua_State* L);
int lua_register_kite_Label(lua_State* L);
int lua_register_kite_LabelBMFont(lua_State* L);
int lua_register_kite_LabelTTF(lua_State* L);
// Last entry of the "kt" list, so by the time it runs all other classes of that list have been
// registered.
int lua_register_kite_TextFieldTTF(lua_State* L);
// The class description's own `create` of kt.Label (an empty label), which
// the hand-written `create` falls back to.
int lua_kite_Label_create(lua_State* L);

// The frame animation, camera, tween and spline actions.
int lua_register_kite_Animate(lua_State* L);
int lua_register_kite_ActionCamera(lua_State* L);
// Listed after ActionCamera, which has its place near the start of the "kt" list.
int lua_register_kite_OrbitCamera(lua_State* L);
int lua_register_kite_ActionTween(lua_State* L);
int lua_register_kite_CardinalSplineTo(lua_State* L);
// Follows CardinalSplineTo directly in the list, whereas CatmullRomTo and CatmullRomBy are far
// apart there; the pairing of the declarations says nothing about the running order.
int lua_register_kite_CardinalSplineBy(lua_State* L);
int lua_register_kite_CatmullRomTo(lua_State* L);
int lua_register_kite_CatmullRomBy(lua_State* L);

// The instant, interval, composite and ease actions, Speed and Follow.
int lua_register_kite_Speed(lua_State* L);
int lua_register_kite_Follow(lua_State* L);
int lua_register_kite_Sequence(lua_State* L);
int lua_register_kite_Spawn(lua_State* L);
int lua_register_kite_Repeat(lua_State* L);
int lua_register_kite_RepeatForever(lua_State* L);
int lua_register_kite_TargetedAction(lua_State* L);
int lua_register_kite_DelayTime(lua_State* L);
int lua_register_kite_RotateTo(lua_State* L);
int lua_register_kite_RotateBy(lua_State* L);
int lua_register_kite_MoveBy(lua_State* L);
int lua_register_kite_MoveTo(lua_State* L);
int lua_register_kite_SkewTo(lua_State* L);
int lua_register_kite_SkewBy(lua_State* L);
int lua_register_kite_JumpBy(lua_State* L);
int lua_register_kite_JumpTo(lua_State* L);
int lua_register_kite_BezierBy(lua_State* L);
int lua_register_kite_BezierTo(lua_State* L);
int lua_register_kite_ScaleTo(lua_State* L);
int lua_register_kite_ScaleBy(lua_State* L);
int lua_register_kite_Blink(lua_State* L);
int lua_register_kite_FadeTo(lua_State* L);
int lua_register_kite_FadeIn(lua_State* L);
int lua_register_kite_FadeOut(lua_State* L);
int lua_register_kite_TintTo(lua_State* L);
int lua_register_kite_TintBy(lua_State* L);
// The first of the ease classes in the list; the Ease entries declared below all come after it.
int lua_register_kite_ActionEase(lua_State* L);
// Listed before EaseIn, EaseOut and EaseInOut. Any of them that names this class as base depends
// on that.
int lua_register_kite_EaseRateAction(lua_State* L);
// Listed before its In, Out and InOut forms, which are spread over the list and not kept together.
int lua_register_kite_EaseElastic(lua_State* L);
// As with EaseElastic, the plain class is listed before its In, Out and InOut forms.
int lua_register_kite_EaseBounce(lua_State* L);
int lua_register_kite_EaseBezierAction(lua_State* L);
int lua_register_kite_EaseIn(lua_State* L);
int lua_register_kite_EaseOut(lua_State* L);
int lua_register_kite_EaseInOut(lua_State* L);
int lua_register_kite_EaseElasticIn(lua_State* L);
int lua_register_kite_EaseElasticOut(lua_State* L);
int lua_register_kite_EaseElasticInOut(lua_State* L);
int lua_register_kite_EaseBounceIn(lua_State* L);
int lua_register_kite_EaseBounceOut(lua_State* L);
int lua_register_kite_EaseBounceInOut(lua_State* L);
int lua_register_kite_EaseExponentialIn(lua_State* L);
int lua_register_kite_EaseExponentialOut(lua_State* L);
int lua_register_kite_EaseExponentialInOut(lua_State* L);
int lua_register_kite_EaseSineIn(lua_State* L);
int lua_register_kite_EaseSineOut(lua_State* L);
int lua_register_kite_EaseSineInOut(lua_State* L);
int lua_register_kite_EaseBackIn(lua_State* L);
int lua_register_kite_EaseBackOut(lua_State* L);
int lua_register_kite_EaseBackInOut(lua_State* L);
int lua_register_kite_EaseQuadraticActionIn(lua_State* L);
int lua_register_kite_EaseQuadraticActionOut(lua_State* L);
int lua_register_kite_EaseQuadraticActionInOut(lua_State* L);
int lua_register_kite_EaseQuarticActionIn(lua_State* L);
int lua_register_kite_EaseQuarticActionOut(lua_State* L);
int lua_register_kite_EaseQuarticActionInOut(lua_State* L);
int lua_register_kite_EaseQuinticActionIn(lua_State* L);
int lua_register_kite_EaseQuinticActionOut(lua_State* L);
int lua_register_kite_EaseQuinticActionInOut(lua_State* L);
int lua_register_kite_EaseCircleActionIn(lua_State* L);
int lua_register_kite_EaseCircleActionOut(lua_State* L);
int lua_register_kite_EaseCircleActionInOut(lua_State* L);
int lua_register_kite_EaseCubicActionIn(lua_State* L);
int lua_register_kite_EaseCubicActionOut(lua_State* L);
int lua_register_kite_EaseCubicActionInOut(lua_State* L);
int lua_register_kite_Show(lua_State* L);
int lua_register_kite_Hide(lua_State* L);
int lua_register_kite_ToggleVisibility(lua_State* L);
int lua_register_kite_RemoveSelf(lua_State* L);
int lua_register_kite_FlipX(lua_State* L);
int lua_register_kite_FlipY(lua_State* L);
int lua_register_kite_Place(lua_State* L);
int lua_register_kite_CallFunc(lua_State* L);

// Particle systems, their presets and batch node; progress timers and actions.
int lua_register_kite_ParticleSystem(lua_State* L);
// Second of the particle entries, after ParticleSystem and before the presets such as ParticleFire
// and ParticleSnow.
int lua_register_kite_ParticleSystemQuad(lua_State* L);
int lua_register_kite_ParticleSpiral(lua_State* L);
int lua_register_kite_ParticleFireworks(lua_State* L);
int lua_register_kite_ParticleFire(lua_State* L);
int lua_register_kite_ParticleSnow(lua_State* L);
int lua_register_kite_ParticleSun(lua_State* L);
int lua_register_kite_ParticleFlower(lua_State* L);
int lua_register_kite_ParticleSmoke(lua_State* L);
int lua_register_kite_ParticleExplosion(lua_State* L);
int lua_register_kite_ParticleGalaxy(lua_State* L);
int lua_register_kite_ParticleMeteor(lua_State* L);
int lua_register_kite_ParticleBatchNode(lua_State* L);
int lua_register_kite_ParticleRain(lua_State* L);
int lua_register_kite_ProgressTimer(lua_State* L);
int lua_register_kite_ProgressTo(lua_State* L);
int lua_register_kite_ProgressFromTo(lua_State* L);

int lua_register_kite_Menu(lua_State* L);
// Listed before Menu and before the other MenuItem classes, although Menu is declared first here.
int lua_register_kite_MenuItem(lua_State* L);
int lua_register_kite_MenuItemLabel(lua_State* L);
int lua_register_kite_MenuItemAtlasFont(lua_State* L);
int lua_register_kite_MenuItemFont(lua_State* L);
int lua_register_kite_MenuItemSprite(lua_State* L);
int lua_register_kite_MenuItemImage(lua_State* L);
int lua_register_kite_MenuItemToggle(lua_State* L);
int lua_register_kite_ClippingNode(lua_State* L);
int lua_register_kite_RenderTexture(lua_State* L);
int lua_register_kite_ProtectedNode(lua_State* L);

// The draw node, the motion streak, the parallax node, the tile map and the
// frame animations with their cache.
int lua_register_kite_DrawNode(lua_State* L);
int lua_register_kite_MotionStreak(lua_State* L);
int lua_register_kite_ParallaxNode(lua_State* L);
int lua_register_kite_TileMapAtlas(lua_State* L);
int lua_register_kite_AnimationFrame(lua_State* L);
int lua_register_kite_Animation(lua_State* L);
// Listed before Animation and AnimationFrame, near the start of the "kt" list, so its registration
// cannot count on those two being there.
int lua_register_kite_AnimationCache(lua_State* L);

// The widget base, the layout, the layout parameters and the search helper
// of "ktui".
int lua_register_kite_ui_Widget(lua_State* L);
// The "ui" in these function names keeps them apart from "kt" classes with the same short name, as
// with the two ScrollView registrations.
int lua_register_kite_ui_Layout(lua_State* L);
// Listed before the linear and relative layout parameters, which keeps it available as a base for
// both.
int lua_register_kite_ui_LayoutParameter(lua_State* L);
int lua_register_kite_ui_LinearLayoutParameter(lua_State* L);
int lua_register_kite_ui_RelativeLayoutParameter(lua_State* L);
int lua_register_kite_ui_Helper(lua_State* L);
int lua_register_kite_ui_Button(lua_State* L);
int lua_register_kite_ui_CheckBox(lua_State* L);
int lua_register_kite_ui_ImageView(lua_State* L);
int lua_register_kite_ui_Text(lua_State* L);
int lua_register_kite_ui_TextAtlas(lua_State* L);
int lua_register_kite_ui_TextBMFont(lua_State* L);
int lua_register_kite_ui_LoadingBar(lua_State* L);
int lua_register_kite_ui_Slider(lua_State* L);
// Rich text with its elements, and the page view.
int lua_register_kite_ui_RichText(lua_State* L);
// Listed before the text, image and custom node elements, but after RichText.
int lua_register_kite_ui_RichElement(lua_State* L);
int lua_register_kite_ui_RichElementText(lua_State* L);
int lua_register_kite_ui_RichElementImage(lua_State* L);
int lua_register_kite_ui_RichElementCustomNode(lua_State* L);
int lua_register_kite_ui_PageView(lua_State* L);
// The scroll and list views.
int lua_register_kite_ui_ScrollView(lua_State* L);
// Listed directly after the "ktui" ScrollView.
int lua_register_kite_ui_ListView(lua_State* L);
// The text field.
int lua_register_kite_ui_TextField(lua_State* L);
// The armature classes of "kts".
int lua_register_kite_ArmatureDataManager(lua_State* L);
int lua_register_kite_DisplayManager(lua_State* L);
int lua_register_kite_ArmatureAnimation(lua_State* L);
// Last entry of the "kts" list, after the data manager, the display manager, the reader and the
// animation.
int lua_register_kite_Armature(lua_State* L);
// The layout reader of "kts".
int lua_register_kite_GUIReader(lua_State* L);
// The extension controls and views.
int lua_register_kite_Control(lua_State* L);
int lua_register_kite_TableViewCell(lua_State* L);
int lua_register_kite_ControlButton(lua_State* L);
// Registers ScrollView in "kt"; the "ktui" class of the same short name has its own function
// above. The extension list runs this one directly before TableView.
int lua_register_kite_ScrollView(lua_State* L);
int lua_register_kite_TableView(lua_State* L);
int lua_register_kite_EditBox(lua_State* L);

} // namespace kite
