#pragma once
// What a widget tells the container that places it: a margin and, per kind
// of layout, the rule it follows (linear gravity, or an alignment relative
// to the parent or to a named sibling). A widget keeps one parameter per
// layout type (1 linear, 2 relative).

#include "kite/foundation/Ref.h"

#include <string>

namespace kite::ui {

struct Margin {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    Margin() = default;
    Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

    void setMargin(float l, float t, float r, float b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    bool equals(const Margin& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }

    static const Margin ZERO;
};

class LayoutParameter : public Ref {
public:
    enum class Type { NONE = 0, LINEAR = 1, RELATIVE = 2 };

    static LayoutParameter* create();

    LayoutParameter() = default;
    ~LayoutParameter() override = default;

    void setMargin(const Margin& margin) { _margin = margin; }
    const Margin& getMargin() const { return _margin; }
    Type getLayoutType() const { return _layoutParameterType; }

    // A new parameter of the same class with this one's properties.
    LayoutParameter* clone();
    virtual LayoutParameter* createCloneInstance();
    virtual void copyProperties(LayoutParameter* model);

protected:
    Margin _margin;
    Type _layoutParameterType = Type::NONE;
};

class LinearLayoutParameter : public LayoutParameter {
public:
    enum class LinearGravity {
        NONE = 0,
        LEFT = 1,
        TOP = 2,
        RIGHT = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
        CENTER_HORIZONTAL = 6,
    };

    static LinearLayoutParameter* create();

    LinearLayoutParameter() { _layoutParameterType = Type::LINEAR; }

    void setGravity(LinearGravity gravity) { _linearGravity = gravity; }
    LinearGravity getGravity() const { return _linearGravity; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

protected:
    LinearGravity _linearGravity = LinearGravity::NONE;
};

class RelativeLayoutParameter : public LayoutParameter {
public:
    // 0-9 place the widget inside its parent, 10-21 next to the sibling named
    // by the relative-to widget name.
    enum class RelativeAlign {
        NONE = 0,
        PARENT_TOP_LEFT = 1,
        PARENT_TOP_CENTER_HORIZONTAL = 2,
        PARENT_TOP_RIGHT = 3,
        PARENT_LEFT_CENTER_VERTICAL = 4,
        CENTER_IN_PARENT = 5,
        PARENT_RIGHT_CENTER_VERTICAL = 6,
        PARENT_LEFT_BOTTOM = 7,
        PARENT_BOTTOM_CENTER_HORIZONTAL = 8,
        PARENT_RIGHT_BOTTOM = 9,
        LOCATION_ABOVE_LEFTALIGN = 10,
        LOCATION_ABOVE_CENTER = 11,
        LOCATION_ABOVE_RIGHTALIGN = 12,
        LOCATION_LEFT_OF_TOPALIGN = 13,
        LOCATION_LEFT_OF_CENTER = 14,
        LOCATION_LEFT_OF_BOTTOMALIGN = 15,
        LOCATION_RIGHT_OF_TOPALIGN = 16,
        LOCATION_RIGHT_OF_CENTER = 17,
        LOCATION_RIGHT_OF_BOTTOMALIGN = 18,
        LOCATION_BELOW_LEFTALIGN = 19,
        LOCATION_BELOW_CENTER = 20,
        LOCATION_BELOW_RIGHTALIGN = 21,
    };

    static RelativeLayoutParameter* create();

    RelativeLayoutParameter() { _layoutParameterType = Type::RELATIVE; }

    void setAlign(RelativeAlign align) { _relativeAlign = align; }
    RelativeAlign getAlign() const { return _relativeAlign; }
    void setRelativeToWidgetName(const std::string& name) { _relativeWidgetName = name; }
    const std::string& getRelativeToWidgetName() const { return _relativeWidgetName; }
    void setRelativeName(const std::string& name) { _relativeLayoutName = name; }
    const std::string& getRelativeName() const { return _relativeLayoutName; }

    // Used by the relative executant during one pass.
    void setPlaced(bool placed) { _put = placed; }
    bool isPlaced() const { return _put; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

protected:
    RelativeAlign _relativeAlign = RelativeAlign::NONE;
    std::string _relativeWidgetName;
    std::string _relativeLayoutName;
    bool _put = false;
};

} // namespace kite::ui
