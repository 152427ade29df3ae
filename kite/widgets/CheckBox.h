/*
 * Declares a widget whose visible parts are sprites held in named pointers and addressed by index
 * inside the class. The public side loads images, sets the state and registers listeners, while
 * the protected overrides build, restyle, fit and clone the box. An init has to run before the
 * loaders and setSelectedState are used, since they take the sprite pointers as set.
 */
#pragma once
// A two-state toggle: five sprites (background, background while pressed,
// the cross, and the disabled background and cross). A tap that ends inside
// the box flips the selected state and fires a selection event, first to the
// callable, then to the target's selector; setSelectedState fires nothing.

#include "kite/widgets/Widget.h"

#include <functional>
#include <string>

namespace kite {

class Sprite;

namespace ui {

class CheckBox : public Widget {
public:
    // The value names the state just entered, not the one that was left.
    enum class EventType { SELECTED = 0, UNSELECTED = 1 };
    using ccCheckBoxCallback = std::function<void(Ref* sender, EventType type)>;
    using SEL_SelectedStateEvent = void (Ref::*)(Ref* sender, EventType type);

    static CheckBox* create();
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    CheckBox();
    ~CheckBox() override;

    std::string getDescription() const override { return "CheckBox"; }
    bool init() override;
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType);

    void loadTextures(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType = TextureResType::LOCAL);
    // An empty name changes nothing.
    void loadTextureBackGround(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    // Unlike loadTextureBackGround, this and the three loaders below leave the widget's content
    // size alone.
    void loadTextureBackGroundSelected(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundDisabled(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCrossDisabled(const std::string& file, TextureResType texType = TextureResType::LOCAL);

    // Passing the present state returns early and does not touch the cross.
    void setSelectedState(bool selected);
    bool getSelectedState() const { return _isSelected; }

    // The target is not retained.
    void addEventListenerCheckBox(Ref* target, SEL_SelectedStateEvent selector);
    // The callable has its own slot beside the target and selector. Registering again replaces the
    // earlier callable and leaves the target in place.
    void addEventListener(const ccCheckBoxCallback& callback);

    // Flips the state while the box is highlighted, and tells the parent widget of the touch
    // either way. A null touch is ignored.
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;

    Node* getVirtualRenderer() override;
    const Size& getVirtualRendererSize() const override;

    // The sprites; tests read them.
    Sprite* getBackGroundRenderer() const { return _backGroundBoxRenderer; }
    Sprite* getBackGroundSelectedRenderer() const { return _backGroundSelectedBoxRenderer; }
    Sprite* getFrontCrossRenderer() const { return _frontCrossRenderer; }
    Sprite* getBackGroundDisabledRenderer() const { return _backGroundBoxDisabledRenderer; }
    Sprite* getFrontCrossDisabledRenderer() const { return _frontCrossDisabledRenderer; }

protected:
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void onSizeChanged() override;
    void updateTextureColor() override;
    void updateTextureOpacity() override;
    void updateTextureRGBA() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void adaptRenderers() override;

    // This and unSelectedEvent just report. The caller sets the state first, as onTouchEnded does.
    void selectedEvent();
    void unSelectedEvent();
    void fireEvent(EventType type);
    // Returns false for an empty name. loadTextureBackGround uses the result to decide whether the
    // widget's size needs an update.
    bool loadInto(int index, const std::string& file, TextureResType texType);
    // Takes the same index as the three arrays below.
    Sprite* sprite(int index) const;

    Sprite* _backGroundBoxRenderer = nullptr;  // protected children
    Sprite* _backGroundSelectedBoxRenderer = nullptr;
    Sprite* _frontCrossRenderer = nullptr;
    Sprite* _backGroundBoxDisabledRenderer = nullptr;
    Sprite* _frontCrossDisabledRenderer = nullptr;
    // Has to start out true: init calls setSelectedState(false), which would return early on a
    // false value and leave the cross showing.
    bool _isSelected = true;
    Ref* _checkBoxEventListener = nullptr;  // not retained
    SEL_SelectedStateEvent _checkBoxEventSelector = nullptr;
    ccCheckBoxCallback _checkBoxEventCallback;
    // Background, background selected, cross, background disabled, cross disabled.
    TextureResType _texTypes[5] = {TextureResType::LOCAL, TextureResType::LOCAL, TextureResType::LOCAL,
                                   TextureResType::LOCAL, TextureResType::LOCAL};
    // The names as last loaded, kept for cloning. An empty one means that nothing was loaded into
    // that slot.
    std::string _fileNames[5];
    // True asks adaptRenderers to refit that sprite. All start out true, so the first pass fits
    // each one.
    bool _adaptDirty[5] = {true, true, true, true, true};
};

} // namespace ui
} // namespace kite
