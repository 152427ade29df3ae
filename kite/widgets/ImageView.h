#pragma once
// A picture widget: one image, a plain sprite scaled to the widget's size or,
// with nine-slice on, a nine-slice sprite resized to it.

#include "kite/foundation/Geometry.h"
#include "kite/widgets/Widget.h"

#include <string>

namespace kite::ui {

class ImageView : public Widget {
public:
    static ImageView* create();
    static ImageView* create(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    ImageView();
    ~ImageView() override;

    std::string getDescription() const override { return "ImageView"; }
    bool init() override;
    virtual bool init(const std::string& imageFileName, TextureResType texType);

    // An empty name changes nothing.
    void loadTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    // Plain sprites only; ignored with nine-slice on.
    void setTextureRect(const Rect& rect);
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    // A nine-slice image keeps its custom size: true is ignored then.
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override { return _imageRenderer; }
    const Size& getVirtualRendererSize() const override { return _imageTextureSize; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void updateRenderers(RendererUpdate update) override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void adaptRenderers() override;

    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    Rect _capInsets;
    Node* _imageRenderer = nullptr;  // a protected child
    std::string _textureFile;
    TextureResType _imageTexType = TextureResType::LOCAL;
    Size _imageTextureSize;
    bool _imageRendererAdaptDirty = true;
};

} // namespace kite::ui
