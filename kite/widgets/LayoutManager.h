#pragma once
// The layout executants: given a layout's size and its children, each sets
// the positions of the widget children that carry the parameter it reads.
// Vertical and horizontal stack the children from the top or the left edge
// with their margins and gravity; relative aligns each child to the layout
// or to a named sibling, in as many passes as the references need.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"

namespace kite {

class Node;

namespace ui {

class LayoutExecutant : public Ref {
public:
    virtual void doLayout(const Size& layoutSize, Vector<Node*> container) = 0;
};

class LinearVerticalLayoutExecutant : public LayoutExecutant {
public:
    static LinearVerticalLayoutExecutant* create();
    void doLayout(const Size& layoutSize, Vector<Node*> container) override;
};

class LinearHorizontalLayoutExecutant : public LayoutExecutant {
public:
    static LinearHorizontalLayoutExecutant* create();
    void doLayout(const Size& layoutSize, Vector<Node*> container) override;
};

class RelativeLayoutExecutant : public LayoutExecutant {
public:
    static RelativeLayoutExecutant* create();
    // References that form a cycle, or a chain into one, can never all be
    // placed: a pass that places nothing ends the work, logs an error and
    // leaves those widgets where they were.
    void doLayout(const Size& layoutSize, Vector<Node*> container) override;
};

} // namespace ui
} // namespace kite
