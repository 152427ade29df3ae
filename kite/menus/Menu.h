#pragma once
// A full-window layer of menu items. Its one-touch-at-a-time listener claims
// (and swallows) a touch that begins on an enabled, visible item, shows that
// item selected while the finger stays on it and activates it when the
// finger is lifted there. It also lays its items out in a column, a row or a
// grid; grid counts that do not cover the items are refused with a logged
// error.

#include "kite/foundation/RefVector.h"
#include "kite/foundation/Value.h"
#include "kite/scene/Layer.h"

#include <cstdint>
#include <string>

namespace kite {

class MenuItem;

class Menu : public Layer {
public:
    enum class State : int32_t {
        WAITING = 0,
        TRACKING_TOUCH = 1,
    };

    static Menu* create();
    // A null-terminated list of items.
    static Menu* createWithItem(MenuItem* item, ...);
    static Menu* createWithArray(const Vector<MenuItem*>& items);

    ~Menu() override;

    bool init() override;
    bool initWithArray(const Vector<MenuItem*>& items);

    // "<Menu | Tag = %d>"
    std::string getDescription() const override;

    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }

    using Layer::addChild;
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void onEnter() override;
    void onExit() override;
    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }

    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    // rows[k]: the number of items in row k, top row first.
    void alignItemsInColumnsWithArray(const ValueVector& rows);
    // columns[k]: the number of items in column k, left column first.
    void alignItemsInRowsWithArray(const ValueVector& columns);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    State getState() const { return _state; }
    MenuItem* getSelectedItem() const { return _selectedItem; }

protected:
    Menu();

    // The enabled, visible item under the touch (the last in the list wins).
    MenuItem* getItemForTouch(Touch* touch);
    // The counts as integers, refused (logged) unless each is at least 1
    // and together they cover every child.
    bool gridCounts(const ValueVector& counts, const char* function, std::vector<int>& out) const;

    bool _enabled;
    State _state;
    MenuItem* _selectedItem;  // not retained; cleared when it leaves the menu
};

} // namespace kite
