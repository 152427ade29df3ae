#pragma once
// A progress bar: one bar image cut (plain sprite) or resized (nine-slice)
// to show a percentage from 0 to 100, growing from the left or the right
// edge. A percentage set before the bar has a length is dropped.

#include "kite/foundation/Geometry.h"
#include "kite/widgets/Widget.h"

#include <string>

namespace kite::ui {

class LoadingBar : public Widget {
public:
    enum class Direction { LEFT = 0, RIGHT = 1 };

    static LoadingBar* create();
    static LoadingBar* create(const std::string& textureName, float percentage = 0);
    static Ref* createInstance();

    LoadingBar();
    ~LoadingBar() override;

    std::string getDescription() const override { return "LoadingBar"; }

    void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    // An empty name changes nothing.
    void loadTexture(const std::string& texture, TextureResType texType = TextureResType::LOCAL);
    // Outside 0..100, or before the bar has a length: nothing changes.
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    // A nine-slice bar keeps its custom size: true is ignored then.
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override { return _barRenderer; }
    const Size& getVirtualRendererSize() const override { return _barRendererTextureSize; }

    // The length of a full bar in points; tests read it.
    float getTotalLength() const { return _totalLength; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void updateRenderers(RendererUpdate update) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void adaptRenderers() override;

    void barRendererScaleChangedWithSize();
    // Places the bar at the edge its direction grows from.
    void placeBar();

    Direction _direction = Direction::LEFT;
    float _percent = 100.0f;
    float _totalLength = 0.0f;
    Node* _barRenderer = nullptr;  // a protected child
    TextureResType _renderBarTexType = TextureResType::LOCAL;
    Size _barRendererTextureSize;
    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    Rect _capInsets;
    std::string _textureFile;
    bool _barRendererAdaptDirty = true;
};

} // namespace kite::ui
