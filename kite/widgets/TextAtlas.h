#pragma once
// A text widget drawn from a character-map image of fixed-size cells, fitted
// to the widget's size by scaling.

#include "kite/widgets/Widget.h"

#include <string>

namespace kite {

class Label;

namespace ui {

class TextAtlas : public Widget {
public:
    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    static Ref* createInstance();

    TextAtlas();
    ~TextAtlas() override;

    std::string getDescription() const override { return "TextAtlas"; }

    // The first byte of startCharMap is the map's first character (0 when empty).
    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startCharMap);
    void setString(const std::string& value);
    const std::string& getString() const;
    ssize_t getStringLength() const;

    Node* getVirtualRenderer() override;
    const Size& getVirtualRendererSize() const override;
    Label* getLabelRenderer() const { return _labelAtlasRenderer; }
    // Re-fits the label when its size is out of date (scripts may call it).
    void adaptRenderers() override;

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void updateRenderers(RendererUpdate update) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelAtlasRenderer = nullptr;  // a protected child
    std::string _stringValue;
    std::string _charMapFileName;
    int _itemWidth = 0;
    int _itemHeight = 0;
    std::string _startCharMap;
    bool _labelAtlasRendererAdaptDirty = true;
};

} // namespace ui
} // namespace kite
