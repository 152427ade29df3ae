#pragma once
// The container widget. Behind its content it may show a colour layer
// (solid or gradient) and a background image (a sprite, or a nine-slice
// sprite); it may clip its content to its rectangle with the stencil buffer
// or the scissor test; and its layout type decides how its widget children
// are placed (kept where they are, stacked vertically or horizontally, or
// aligned relative to the layout and to each other) through a layout
// executant. It also decides how keyboard-style focus moves among its
// children. Scroll, list and page views derive from it.

#include "kite/renderer/RenderCommand.h"
#include "kite/scene/NodeGroupCommand.h"
#include "kite/scene/StencilClip.h"
#include "kite/widgets/Widget.h"

#include <GLES2/gl2.h>

#include <functional>
#include <string>

namespace kite {

class DrawNode;
class LayerColor;
class LayerGradient;

namespace ui {

class LayoutExecutant;

class Layout : public Widget {
public:
    enum class BackGroundColorType { NONE = 0, SOLID = 1, GRADIENT = 2 };
    enum class ClippingType { STENCIL = 0, SCISSOR = 1 };
    enum class Type { ABSOLUTE = 0, VERTICAL = 1, HORIZONTAL = 2, RELATIVE = 3 };

    static Layout* create();
    // The object-factory creator.
    static Ref* createInstance();

    // The plain constructor (no init); create is the usual way.
    Layout();
    ~Layout() override;

    std::string getDescription() const override;

    // ---- children ----
    // Every form gives a widget child the layout parameter the layout type
    // needs (when it has none of that kind) and marks the layout dirty.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Sorts, then places the children when the layout is dirty.
    void sortAllChildren() override;

    // ---- layout ----
    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const { return _layoutType; }
    // Places the widget children through the executant when dirty.
    virtual void doLayout();
    void requestDoLayout() { _doLayoutDirty = true; }

    // ---- background colour ----
    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color);
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundColor() const { return _cColor; }
    const Color3B& getBackGroundStartColor() const { return _gStartColor; }
    const Color3B& getBackGroundEndColor() const { return _gEndColor; }
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const { return _cOpacity; }
    void setBackGroundColorVector(const Vec2& vector);
    const Vec2& getBackGroundColorVector() const { return _alongVector; }

    // ---- background image ----
    // An empty name is ignored.
    void setBackGroundImage(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const { return _backGroundScale9Enabled; }
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const { return _backGroundImageCapInsets; }
    void removeBackGroundImage();
    const Size& getBackGroundImageTextureSize() const { return _backGroundImageTextureSize; }
    void setBackGroundImageColor(const Color3B& color);
    void setBackGroundImageOpacity(uint8_t opacity);
    const Color3B& getBackGroundImageColor() const { return _backGroundImageColor; }
    uint8_t getBackGroundImageOpacity() const { return _backGroundImageOpacity; }
    // The image renderer (a sprite or a nine-slice sprite), or null.
    Node* getBackGroundImageRenderer() const { return _backGroundImage; }
    LayerColor* getColorRenderer() const { return _colorRender; }
    LayerGradient* getGradientRenderer() const { return _gradientRender; }

    // ---- clipping ----
    virtual void setClippingEnabled(bool enabled);
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    void setClippingType(ClippingType type);
    ClippingType getClippingType() const { return _clippingType; }
    // The world-space rectangle the scissor test keeps, cut to every
    // enclosing scissor-clipped layout; cached until the next enter or size
    // change.
    const Rect& getClippingRect();
    DrawNode* getClippingStencil() const { return _clippingStencil; }

    // ---- focus ----
    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    // Chooses the index of the child that receives the focus passed into
    // the layout; rebound before each use.
    std::function<int(FocusDirection, Widget*)> onPassFocusToChild;

    // ---- node overrides ----
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Widget::visit;
    bool init() override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    void supplyTheLayoutParameterLackToChild(Widget* child);
    // The nine-slice background renderer and what the layout asks of it.
    static Node* createScale9Renderer();
    static void setScale9PreferredSize(Node* renderer, const Size& size);
    static void loadScale9Image(Node* renderer, const std::string& fileName, TextureResType texType);
    static void setScale9CapInsets(Node* renderer, const Rect& capInsets);
    void addBackGroundImage();
    void setStencilClippingSize(const Size& size);
    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated);
    void onBeforeVisitStencil();
    void onAfterDrawStencil();
    void onAfterVisitStencil();
    void onBeforeVisitScissor();
    void onAfterVisitScissor();

    // ---- focus helpers ----
    Size getLayoutAccumulatedSize();
    Vec2 getWorldCenterPoint(Widget* widget);
    // Which distance from the base widget a focus search keeps.
    enum class FocusReach { NEAREST, FARTHEST };
    struct FocusMatch {
        int index;       // of the child; 0 when none counted
        float distance;  // the largest float (nearest) or the most negative (farthest) when none counted
    };
    // The first child of this layout at the nearest (or farthest) distance
    // from baseWidget's world centre, and that distance. A child layout
    // counts with the distance of its own match, measured. Picking (the child
    // that receives the focus) counts the focus-enabled children, widgets at
    // their exact distance; measuring counts every child layout and the
    // focus-enabled widgets, their distances cut to whole points.
    FocusMatch findFocusMatch(Widget* baseWidget, FocusReach reach, bool picking);
    // The index of the child that receives the focus passed in: with no base
    // (or this layout as base) the first focus-enabled child, for a direction
    // other than the four 0, else the picked match.
    int findFocusChildWidgetIndex(FocusDirection direction, Widget* baseWidget, FocusReach reach);
    int findFirstFocusEnabledWidgetIndex();
    bool hasFocusEnabledChild();
    Widget* findFirstNonLayoutWidget();
    Widget* getChildWidgetByIndex(ssize_t index);
    void findProperSearchingFunctor(FocusDirection direction, Widget* baseWidget);
    Widget* passFocusToChild(FocusDirection direction, Widget* current);
    bool isLastWidgetInContainer(Widget* widget, FocusDirection direction);
    bool isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction);
    Widget* getPreviousFocusedWidget(FocusDirection direction, Widget* current);
    Widget* getNextFocusedWidget(FocusDirection direction, Widget* current);
    // One search step to the next (forward) or previous child that takes focus.
    Widget* stepFocusedWidget(FocusDirection direction, Widget* current, bool forward);

    bool _clippingEnabled = false;
    bool _backGroundScale9Enabled = false;
    Node* _backGroundImage = nullptr;  // protected child
    std::string _backGroundImageFileName;
    Rect _backGroundImageCapInsets;
    BackGroundColorType _colorType = BackGroundColorType::NONE;
    TextureResType _bgImageTexType = TextureResType::LOCAL;
    LayerColor* _colorRender = nullptr;        // protected child
    LayerGradient* _gradientRender = nullptr;  // protected child
    Color3B _cColor = Color3B(255, 255, 255);
    Color3B _gStartColor = Color3B(255, 255, 255);
    Color3B _gEndColor = Color3B(255, 255, 255);
    Vec2 _alongVector = Vec2(0.0f, -1.0f);
    uint8_t _cOpacity = 255;
    Size _backGroundImageTextureSize;
    Type _layoutType = Type::ABSOLUTE;
    ClippingType _clippingType = ClippingType::STENCIL;
    DrawNode* _clippingStencil = nullptr;  // retained
    Rect _clippingRect;
    Layout* _clippingParent = nullptr;     // not retained
    bool _doLayoutDirty = true;
    bool _clippingRectDirty = true;

    // The stencil clip of this layout's pass (render time).
    StencilClip _stencilClip;

    Color3B _backGroundImageColor = Color3B(255, 255, 255);
    uint8_t _backGroundImageOpacity = 255;

    LayoutExecutant* _curLayoutExecutant = nullptr;  // retained

    NodeGroupCommand _groupCommand;
    CustomCommand _beforeVisitCmdStencil;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmdStencil;
    CustomCommand _beforeVisitCmdScissor;
    CustomCommand _afterVisitCmdScissor;

    bool _loopFocus = false;
    bool _passFocusToChild = true;
};

} // namespace ui
} // namespace kite
