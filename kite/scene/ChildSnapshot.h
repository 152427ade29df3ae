#pragma once
// A retained copy of a child list, for walks that run code which may change
// the list (visits, enter and exit): every child copied stays alive until
// the walk ends, and the walk checks each child's parent before using it.
// Lists of up to 32 children are copied into the snapshot itself, so a walk
// over them (a visit, every frame) allocates nothing.

#include "kite/foundation/RefVector.h"
#include "kite/scene/Node.h"

#include <cstddef>
#include <memory_resource>
#include <vector>

namespace kite {

class ChildSnapshot {
public:
    explicit ChildSnapshot(const Vector<Node*>& list)
        : _resource(_inline, sizeof _inline), _nodes(list.begin(), list.end(), &_resource)
    {
        for (Node* n : _nodes) {
            n->retain();
        }
    }
    ~ChildSnapshot()
    {
        for (Node* n : _nodes) {
            n->release();
        }
    }
    ChildSnapshot(const ChildSnapshot&) = delete;
    ChildSnapshot& operator=(const ChildSnapshot&) = delete;

    const std::pmr::vector<Node*>& nodes() const { return _nodes; }

private:
    static constexpr std::size_t kInlineChildren = 32;

    alignas(std::max_align_t) std::byte _inline[kInlineChildren * sizeof(Node*)];
    std::pmr::monotonic_buffer_resource _resource;
    std::pmr::vector<Node*> _nodes;
};

} // namespace kite
