/*
 * Declares the button's state and the calls that change it. Instances come from the create
 * functions, since the constructor alone leaves layout switched off. The four tables hold what
 * each state should show, while the current title, colour, label and sprite are results that
 * needsLayout derives from them. Most methods are virtual, so a subclass can follow changes of
 * size, state and touch.
 */
#pragma once
// The extension push button: a control that shows, for its current state, a
// title label and a nine-slice background chosen from per-state tables (a
// state without an entry shows the normal state's), sizes itself around
// them, zooms while pressed, and turns its touch into control events. Main
// thread only.

#include "kite/extensions/Control.h"
#include "kite/scene/Scale9Sprite.h"

#include <string>
#include <unordered_map>

namespace kite {
class SpriteFrame;
}

namespace kite::extension {

class ControlButton : public Control {
public:
    // Each is null when its initialiser fails (logged).
    static ControlButton* create();
    // The button takes its own references to both nodes, so the caller keeps whatever it already
    // owned.
    static ControlButton* create(Node* label, Scale9Sprite* backgroundSprite);
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    static ControlButton* create(Scale9Sprite* backgroundSprite);

    ~ControlButton() override;

    // Starts with an empty 12-point label and a default Scale9Sprite.
    bool init() override;
    // The label must be a node that shows a text (LabelProtocol); false otherwise.
    virtual bool initWithLabelAndBackgroundSprite(Node* label, Scale9Sprite* backgroundSprite);
    virtual bool initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                     float fontSize);
    // Pairs the sprite with an empty 30-point label; a null sprite makes it fail.
    virtual bool initWithBackgroundSprite(Scale9Sprite* sprite);

    // Does the layout at once rather than marking it for later, so several setters in a row each
    // pay for one.
    void needsLayout() override;

    // ---- per-state tables ----
    virtual std::string getTitleForState(State state);
    // An empty title removes the state's entry.
    virtual void setTitleForState(const std::string& title, State state);
    virtual Color3B getTitleColorForState(State state) const;
    virtual void setTitleColorForState(const Color3B& color, State state);
    // The pointer is borrowed, and null when neither the state nor NORMAL has a label.
    virtual Node* getTitleLabelForState(State state);
    virtual void setTitleLabelForState(Node* label, State state);
    // Replaces the state's label with a new one at size 12, so call setTitleTTFSizeForState after
    // it.
    virtual void setTitleTTFForState(const std::string& fontName, State state);
    virtual const std::string& getTitleTTFForState(State state);
    virtual void setTitleTTFSizeForState(float size, State state);
    virtual float getTitleTTFSizeForState(State state);
    virtual void setTitleBMFontForState(const std::string& fntFile, State state);
    virtual const std::string& getTitleBMFontForState(State state);
    virtual Scale9Sprite* getBackgroundSpriteForState(State state);
    // Null removes the state's sprite, which then falls back to NORMAL's.
    virtual void setBackgroundSpriteForState(Scale9Sprite* sprite, State state);
    virtual void setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state);

    virtual void setMargins(int marginH, int marginV);
    virtual int getVerticalMargin() const { return _marginV; }
    // Returns the horizontal margin, the first argument of setMargins.
    virtual int getHorizontalOrigin() const { return _marginH; }

    virtual Color3B getCurrentTitleColor() const { return _currentTitleColor; }
    // The reference follows the button: its text changes with the next layout.
    const std::string& getCurrentTitle() const { return _currentTitle; }
    virtual Node* getTitleLabel() { return _titleLabel; }
    // Holds until the next layout, which reads the label from the tables.
    virtual void setTitleLabel(Node* label);
    virtual Scale9Sprite* getBackgroundSprite() { return _backgroundSprite; }
    virtual void setBackgroundSprite(Scale9Sprite* sprite);
    virtual Size getPreferredSize() const { return _preferredSize; }
    // (0, 0) lets the background follow the label; any other size fixes it.
    virtual void setPreferredSize(const Size& size);
    virtual bool getZoomOnTouchDown() const { return _zoomOnTouchDown; }
    // Read at the next highlight change; a zoom already running is not affected.
    virtual void setZoomOnTouchDown(bool zoom) { _zoomOnTouchDown = zoom; }
    virtual float getScaleRatio() const { return _scaleRatio; }
    virtual void setScaleRatio(float ratio) { _scaleRatio = ratio; }
    virtual const Vec2& getLabelAnchorPoint() const { return _labelAnchorPoint; }
    virtual void setLabelAnchorPoint(const Vec2& point);

    // Switches the sizing mode without changing the stored preferred size.
    void setAdjustBackgroundImage(bool adjust);
    bool doesAdjustBackgroundImage() const { return _doesAdjustBackgroundImage; }
    bool isPushed() const { return _isPushed; }

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    // Sets the state to HIGH_LIGHTED or NORMAL, lays out again and starts the zoom if it is on.
    void setHighlighted(bool highlighted) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;

    // The tag of the zoom action while pressed.
    static constexpr int kZoomActionTag = static_cast<int>(0xCCCB0001u);

protected:
    // Protected so that outside code goes through create, which runs an initialiser.
    ControlButton();

    // True from an accepted touch until its end or cancel, even while the finger is outside.
    bool _isPushed = false;
    // False until Control::init has succeeded; needsLayout returns early while it is.
    bool _parentInited = false;
    // True: label plus margins decide the background's size. False: its preferred size does.
    bool _doesAdjustBackgroundImage = false;
    std::string _currentTitle;
    Color3B _currentTitleColor = Color3B(255, 255, 255);
    Node* _titleLabel = nullptr;               // retained
    Scale9Sprite* _backgroundSprite = nullptr;  // retained
    // (0, 0) means no fixed size.
    Size _preferredSize;
    bool _zoomOnTouchDown = false;
    // The initialiser sets this to 1.1.
    float _scaleRatio = 0;
    Vec2 _labelAnchorPoint;
    // A missing key means that NORMAL's entry applies, so empty titles are not stored.
    std::unordered_map<int, std::string> _titleDispatchTable;
    std::unordered_map<int, Color3B> _titleColorDispatchTable;
    // Holds no null values; the opacity and colour loops depend on that.
    std::unordered_map<int, Node*> _titleLabelDispatchTable;                  // retained
    std::unordered_map<int, Scale9Sprite*> _backgroundSpriteDispatchTable;  // retained
    // Space in points on each of the two sides, so it counts twice in the background's size.
    int _marginV = 2;
    int _marginH = 8;
};

} // namespace kite::extension
