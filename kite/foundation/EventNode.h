#pragma once
// What the event dispatcher needs to know of a scene-graph node.
//
// The dispatcher lives in the foundation but ranks listeners by the node tree,
// which is built higher up. The scene's Node implements this interface, so the
// dispatcher can walk the tree without knowing the Node class.

#include "kite/foundation/Ref.h"

#include <sys/types.h>

namespace kite {

class EventNode : public Ref {
public:
    // Order among siblings; children below 0 are visited before their parent.
    virtual int getLocalZOrder() const = 0;
    // Nodes on a higher global z-order hear before all nodes on a lower one.
    virtual float getGlobalZOrder() const = 0;
    // True between the node's enter and exit.
    virtual bool isRunning() const = 0;
    // The children in their current (drawing) order.
    virtual ssize_t getChildrenCount() const = 0;
    virtual EventNode* getEventChildAt(ssize_t index) const = 0;

protected:
    EventNode() = default;
};

} // namespace kite
