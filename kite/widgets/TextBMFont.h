#pragma once
// A text widget in a bitmap font described by a .fnt file, fitted to the
// widget's size by scaling. Text given before the font file is kept and shown
// once the file is set.

#include "kite/widgets/Widget.h"

#include <string>

namespace kite {

class Label;

namespace ui {

class TextBMFont : public Widget {
public:
    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& filename);
    static Ref* createInstance();

    TextBMFont();
    ~TextBMFont() override;

    std::string getDescription() const override { return "TextBMFont"; }

    // An empty name changes nothing.
    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    // The stored text, also before a font is set.
    const std::string& getString() const { return _stringValue; }
    ssize_t getStringLength() const;

    Node* getVirtualRenderer() override;
    const Size& getVirtualRendererSize() const override;
    Label* getLabelRenderer() const { return _labelBMFontRenderer; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void updateRenderers(RendererUpdate update) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void adaptRenderers() override;

    Label* _labelBMFontRenderer = nullptr;  // a protected child
    bool _fntFileHasInit = false;
    std::string _fntFileName;
    std::string _stringValue;
    bool _labelBMFontRendererAdaptDirty = true;
};

} // namespace ui
} // namespace kite
