#pragma once
// A horizontal slider: a background bar, a progress bar drawn over it up to
// the percentage (a whole number from 0 to 100), and a ball of three sprites
// (normal, pressed, disabled) that only a touch on the ball starts to drag.
// Each touch that sets the percentage fires a percent-changed event, first
// to the target's selector, then to the callable. A slider whose bar has no
// length yet ignores the position of a touch.

#include "kite/foundation/Geometry.h"
#include "kite/widgets/Widget.h"

#include <functional>
#include <string>

namespace kite {

class Sprite;

namespace ui {

class Slider : public Widget {
public:
    enum class EventType { ON_PERCENTAGE_CHANGED = 0 };
    using ccSliderCallback = std::function<void(Ref* sender, EventType type)>;
    using SEL_SlidPercentChangedEvent = void (Ref::*)(Ref* sender, EventType type);

    static Slider* create();
    static Ref* createInstance();

    Slider();
    ~Slider() override;

    std::string getDescription() const override { return "Slider"; }

    // An empty name changes nothing.
    void loadBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void loadProgressBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                              TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTexturePressed(const std::string& pressed, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsBarRenderer(const Rect& capInsets);
    const Rect& getCapInsetsBarRenderer() const { return _capInsetsBarRenderer; }
    void setCapInsetProgressBarRebderer(const Rect& capInsets);
    const Rect& getCapInsetsProgressBarRebderer() const { return _capInsetsProgressBarRenderer; }

    // Clamped to 0..100.
    void setPercent(int percent);
    int getPercent() const { return _percent; }

    // The target is not retained.
    void addEventListenerSlider(Ref* target, SEL_SlidPercentChangedEvent selector);
    void addEventListener(const ccSliderCallback& callback);

    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;
    // Only the ball takes touches.
    bool hitTest(const Vec2& pt) override;

    // A nine-slice slider keeps its custom size: true is ignored then.
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override { return _barRenderer; }
    const Size& getVirtualRendererSize() const override;

    // The parts; tests read them.
    Node* getBarRenderer() const { return _barRenderer; }
    Node* getProgressBarRenderer() const { return _progressBarRenderer; }
    Node* getSlidBallRenderer() const { return _slidBallRenderer; }
    Sprite* getSlidBallNormalRenderer() const { return _slidBallNormalRenderer; }
    Sprite* getSlidBallPressedRenderer() const { return _slidBallPressedRenderer; }
    Sprite* getSlidBallDisabledRenderer() const { return _slidBallDisabledRenderer; }
    float getBarLength() const { return _barLength; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void updateRenderers(RendererUpdate update) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void adaptRenderers() override;

    // The percentage at a point in node space; false when the bar has no length.
    bool percentAt(const Vec2& nodePoint, int* percent) const;
    void percentChangedEvent();
    void barRendererScaleChangedWithSize();
    void progressBarRendererScaleChangedWithSize();

    Node* _barRenderer = nullptr;  // protected children
    Node* _progressBarRenderer = nullptr;
    Size _progressBarTextureSize;
    Sprite* _slidBallNormalRenderer = nullptr;  // children of _slidBallRenderer
    Sprite* _slidBallPressedRenderer = nullptr;
    Sprite* _slidBallDisabledRenderer = nullptr;
    Node* _slidBallRenderer = nullptr;  // a protected child
    float _barLength = 0.0f;
    int _percent = 0;
    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    std::string _textureFile;
    std::string _progressBarTextureFile;
    std::string _slidBallNormalTextureFile;
    std::string _slidBallPressedTextureFile;
    std::string _slidBallDisabledTextureFile;
    Rect _capInsetsBarRenderer;
    Rect _capInsetsProgressBarRenderer;
    Ref* _sliderEventListener = nullptr;  // not retained
    SEL_SlidPercentChangedEvent _sliderEventSelector = nullptr;
    ccSliderCallback _eventCallback;
    TextureResType _barTexType = TextureResType::LOCAL;
    TextureResType _progressBarTexType = TextureResType::LOCAL;
    TextureResType _ballNTexType = TextureResType::LOCAL;
    TextureResType _ballPTexType = TextureResType::LOCAL;
    TextureResType _ballDTexType = TextureResType::LOCAL;
    bool _barRendererAdaptDirty = true;
    bool _progressBarRendererDirty = true;
};

} // namespace ui
} // namespace kite
