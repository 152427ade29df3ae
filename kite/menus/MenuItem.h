#pragma once
// The items of a Menu: nodes with an enabled and a selected state that the
// menu selects, unselects and activates. Activation calls the item's
// callback and sends the script engine a menu event (the script's tap
// handler); the item stays alive across both, whatever they do to it.
// MenuItemLabel zooms its label while pressed and greys it out when
// disabled; MenuItemFont is a label item with a system font; MenuItemSprite
// shows one of three images; MenuItemImage builds those images from files or
// sprite frames; MenuItemToggle cycles through sub-items.

#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/scene/Node.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kite {

class SpriteFrame;

using ktMenuCallback = std::function<void(Ref*)>;

class MenuItem : public Node {
public:
    static MenuItem* create();
    static MenuItem* create(const ktMenuCallback& callback);

    ~MenuItem() override;

    // "<MenuItem | tag = %d>"
    std::string getDescription() const override;

    // The item's box in its parent's space.
    Rect rect() const;

    // Only when enabled: the callback, then the script engine's menu event.
    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    virtual bool isSelected() const { return _selected; }

    void setCallback(const ktMenuCallback& callback) { _callback = callback; }

    bool initWithCallback(const ktMenuCallback& callback);

protected:
    MenuItem();

    bool _selected;
    bool _enabled;
    ktMenuCallback _callback;
};

class MenuItemLabel : public MenuItem {
public:
    // The tag of the zoom action a pressed label item runs.
    static constexpr int kZoomActionTag = static_cast<int>(0xC0C05002);

    // `label` is any node that also implements LabelProtocol.
    static MenuItemLabel* create(Node* label);
    static MenuItemLabel* create(Node* label, const ktMenuCallback& callback);

    ~MenuItemLabel() override;

    bool initWithLabel(Node* label, const ktMenuCallback& callback);

    Node* getLabel() const { return _label; }
    void setLabel(Node* label);
    // The label's text; the item takes the label's size.
    void setString(const std::string& text);
    const Color3B& getDisabledColor() const { return _disabledColor; }
    void setDisabledColor(const Color3B& color) { _disabledColor = color; }

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    MenuItemLabel();

    Color3B _colorBackup;
    float _originalScale;
    Color3B _disabledColor;
    Node* _label;  // a child
};

class MenuItemFont : public MenuItemLabel {
public:
    // The process-wide defaults used by items made afterwards.
    static void setFontSize(int size);
    static int getFontSize();
    static void setFontName(const std::string& name);
    static const std::string& getFontName();

    static MenuItemFont* create(const std::string& text);
    static MenuItemFont* create(const std::string& text, const ktMenuCallback& callback);

    ~MenuItemFont() override;

    bool initWithString(const std::string& text, const ktMenuCallback& callback);

    void setFontSizeObj(int size);
    int getFontSizeObj() const { return _fontSize; }
    void setFontNameObj(const std::string& name);
    const std::string& getFontNameObj() const { return _fontName; }

protected:
    MenuItemFont();

    int _fontSize;
    std::string _fontName;
};

class MenuItemSprite : public MenuItem {
public:
    static constexpr int kNormalTag = 1;
    static constexpr int kSelectedTag = 2;
    static constexpr int kDisabledTag = 3;

    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr);
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled, const ktMenuCallback& callback);

    ~MenuItemSprite() override;

    bool initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const ktMenuCallback& callback);

    Node* getNormalImage() const { return _normalImage; }
    void setNormalImage(Node* image);
    Node* getSelectedImage() const { return _selectedImage; }
    void setSelectedImage(Node* image);
    Node* getDisabledImage() const { return _disabledImage; }
    void setDisabledImage(Node* image);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    virtual void updateImagesVisibility();

protected:
    MenuItemSprite();

    Node* _normalImage;    // children
    Node* _selectedImage;
    Node* _disabledImage;
};

class MenuItemImage : public MenuItemSprite {
public:
    // An item without images.
    static MenuItemImage* create();
    static MenuItemImage* create(const std::string& normal, const std::string& selected);
    static MenuItemImage* create(const std::string& normal, const std::string& selected,
                                 const std::string& disabled);
    static MenuItemImage* create(const std::string& normal, const std::string& selected,
                                 const std::string& disabled, const ktMenuCallback& callback);

    ~MenuItemImage() override;

    bool init() override;
    // An empty name gives no image.
    bool initWithNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             const ktMenuCallback& callback);

    void setNormalSpriteFrame(SpriteFrame* frame);
    void setSelectedSpriteFrame(SpriteFrame* frame);
    void setDisabledSpriteFrame(SpriteFrame* frame);

protected:
    MenuItemImage();
};

class MenuItemToggle : public MenuItem {
public:
    // The tag of the sub-item shown.
    static constexpr int kCurrentItemTag = static_cast<int>(0xC0C05001);

    static MenuItemToggle* create();

    ~MenuItemToggle() override;

    bool initWithItem(MenuItem* item);

    void addSubItem(MenuItem* item);
    // Replaces the list; the shown item and the index stay as they are.
    void setSubItems(const Vector<MenuItem*>& items);
    const Vector<MenuItem*>& getSubItems() const { return _subItems; }
    // An index outside the list is refused with a logged error.
    void setSelectedIndex(unsigned int index);
    unsigned int getSelectedIndex() const { return _selectedIndex; }
    // Null when the index lies outside the list.
    MenuItem* getSelectedItem() const;

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    MenuItemToggle();

    unsigned int _selectedIndex;
    Vector<MenuItem*> _subItems;
};

} // namespace kite
