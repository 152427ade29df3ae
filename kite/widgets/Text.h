#pragma once
// A text widget: one label in a system font or a TrueType font file, fitted
// to the widget's size (the text wraps in the widget's size when the widget
// keeps its custom size), with alignments and an optional enlargement while
// pressed.

#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Types.h"
#include "kite/widgets/Widget.h"

#include <string>

namespace kite {

class Label;

namespace ui {

class Text : public Widget {
public:
    enum class Type { SYSTEM = 0, TTF = 1 };

    static Text* create();
    static Text* create(const std::string& textContent, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    Text();
    ~Text() override;

    // "Label", as the editor's files name this widget.
    std::string getDescription() const override { return "Label"; }
    virtual bool init(const std::string& textContent, const std::string& fontName, int fontSize);
    using Widget::init;

    void setString(const std::string& text);
    const std::string& getString() const;
    // In characters.
    ssize_t getStringLength() const;
    // A name that is a file is a TrueType font at the stored size; any
    // other name a system font.
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    Type getType() const { return _type; }
    // Cut to whole points; a negative or undefined side counts as 0.
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const;
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const;
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const;
    // The flag only: it does not enable touch.
    void setTouchScaleChangeEnabled(bool enabled) { _touchScaleChangeEnabled = enabled; }
    bool isTouchScaleChangeEnabled() const { return _touchScaleChangeEnabled; }

    Node* getVirtualRenderer() override;
    const Size& getVirtualRendererSize() const override;
    Label* getLabelRenderer() const { return _labelRenderer; }

    // Holds the label's layout while several properties are set in a row
    // (a layout reader, a clone): the label is laid out, and a system-font
    // text drawn, once, as the outermost holder ends, instead of after each
    // property. Nothing reads the widget between the setters it covers.
    class LabelUpdateBatch {
    public:
        explicit LabelUpdateBatch(Text* text);
        ~LabelUpdateBatch();
        LabelUpdateBatch(const LabelUpdateBatch&) = delete;
        LabelUpdateBatch& operator=(const LabelUpdateBatch&) = delete;

    private:
        Text* _text;  // retained
    };

protected:
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override {}
    void onSizeChanged() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void updateRenderers(RendererUpdate update) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void adaptRenderers() override;

    void labelChanged();

    bool _touchScaleChangeEnabled = false;
    float _normalScaleValueX = 1.0f;
    float _normalScaleValueY = 1.0f;
    std::string _fontName = "fonts/default.ttf";
    int _fontSize = 10;
    float _onSelectedScaleOffset = 0.5f;
    Label* _labelRenderer = nullptr;  // a protected child
    bool _labelRendererAdaptDirty = true;
    int _labelBatchDepth = 0;
    bool _labelChangePending = false;
    Type _type = Type::SYSTEM;
};

} // namespace ui
} // namespace kite
