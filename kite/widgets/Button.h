#pragma once
// The push button: three images, one per press state (normal, pressed,
// disabled), each a plain sprite stretched by scaling or, with nine-slice on,
// a nine-slice sprite resized through its preferred size, and a title label
// centred above them. Touch tracking and the touch callbacks are the widget
// base's; the button only changes its look when the press state changes.
// Without a pressed image a press enlarges the normal image (plain) or tints
// it grey (nine-slice).

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Types.h"
#include "kite/widgets/Widget.h"

#include <string>

namespace kite {

class Label;

namespace ui {

class Button : public Widget {
public:
    static Button* create();
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
                          const std::string& disableImage = "", TextureResType texType = TextureResType::LOCAL);
    // What the widget factory calls.
    static Ref* createInstance();

    ~Button() override;

    std::string getDescription() const override { return "Button"; }
    bool init() override;
    virtual void setScale9Enabled(bool enabled);
    virtual bool init(const std::string& normalImage, const std::string& selectedImage,
                      const std::string& disableImage, TextureResType texType);

    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                      TextureResType texType = TextureResType::LOCAL);
    // An empty name changes nothing.
    void loadTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& selected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);

    void setCapInsets(const Rect& capInsets);
    void setCapInsetsNormalRenderer(const Rect& capInsets);
    const Rect& getCapInsetsNormalRenderer() const { return _capInsetsNormal; }
    void setCapInsetsPressedRenderer(const Rect& capInsets);
    const Rect& getCapInsetsPressedRenderer() const { return _capInsetsPressed; }
    void setCapInsetsDisabledRenderer(const Rect& capInsets);
    const Rect& getCapInsetsDisabledRenderer() const { return _capInsetsDisabled; }
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setPressedActionEnabled(bool enabled) { _pressedActionEnabled = enabled; }

    void setTitleText(const std::string& text);
    const std::string& getTitleText() const;
    // Multiplies the label's own colour (see getTitleColor) for display.
    void setTitleColor(const Color3B& color);
    // The label's own colour.
    const Color3B& getTitleColor() const;
    void setTitleFontSize(float size);
    float getTitleFontSize() const;
    void setTitleFontName(const std::string& fontName);
    const std::string& getTitleFontName() const;

    // A nine-slice button keeps its custom size: true is ignored then.
    void ignoreContentAdaptWithSize(bool ignore) override;
    // By press state: disabled, normal or pressed image; null for no style.
    Node* getVirtualRenderer() override;
    const Size& getVirtualRendererSize() const override { return _normalTextureSize; }

    // The renderers; tests read them.
    Node* getNormalRenderer() const { return _buttonNormalRenderer; }
    Node* getPressedRenderer() const { return _buttonClickedRenderer; }
    Node* getDisabledRenderer() const { return _buttonDisableRenderer; }
    Label* getTitleRenderer() const { return _titleRenderer; }

    Button();

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void updateRenderers(RendererUpdate update) override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void adaptRenderers() override;

    Node* makeImageRenderer() const;

    Node* _buttonNormalRenderer = nullptr;   // protected children
    Node* _buttonClickedRenderer = nullptr;
    Node* _buttonDisableRenderer = nullptr;
    Label* _titleRenderer = nullptr;
    std::string _normalFileName;
    std::string _clickedFileName;
    std::string _disabledFileName;
    bool _prevIgnoreSize = true;
    bool _scale9Enabled = false;
    Rect _capInsetsNormal;
    Rect _capInsetsPressed;
    Rect _capInsetsDisabled;
    TextureResType _normalTexType = TextureResType::LOCAL;
    TextureResType _pressedTexType = TextureResType::LOCAL;
    TextureResType _disabledTexType = TextureResType::LOCAL;
    Size _normalTextureSize;
    Size _pressedTextureSize;
    Size _disabledTextureSize;
    bool _pressedActionEnabled = false;
    Color3B _titleColor = Color3B(255, 255, 255);
    float _normalTextureScaleXInSize = 1.0f;
    float _normalTextureScaleYInSize = 1.0f;
    float _pressedTextureScaleXInSize = 1.0f;
    float _pressedTextureScaleYInSize = 1.0f;
    bool _normalTextureLoaded = false;
    bool _pressedTextureLoaded = false;
    bool _disabledTextureLoaded = false;
    bool _normalTextureAdaptDirty = true;
    bool _pressedTextureAdaptDirty = true;
    bool _disabledTextureAdaptDirty = true;
};

} // namespace ui
} // namespace kite
