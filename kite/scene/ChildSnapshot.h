#pragma once
// A copy of a child list: every walk over children that runs code which may
// change the list (visits, enter and exit, cleanup, removals) goes over one.
// The snapshot does not retain the children: it marks a walk as in progress
// (Node::WalkScope), and while one is, a node's last release is held back
// until the outermost walk ends. So every child copied stays alive until the
// walk ends, also when a handler takes it away (or when a deeper visit takes
// away a sibling that this walk has still to reach), and the walk checks each
// child's parent before using it. A script error that unwinds the walk ends
// it too. Lists of up to 32 children are copied into the snapshot itself, so
// a walk over them (a visit, every frame) allocates nothing.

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
    }
    ChildSnapshot(const ChildSnapshot&) = delete;
    ChildSnapshot& operator=(const ChildSnapshot&) = delete;

    const std::pmr::vector<Node*>& nodes() const { return _nodes; }
    auto begin() const { return _nodes.begin(); }
    auto end() const { return _nodes.end(); }

    // Visits, in drawing order, the children that still belong to `parent`:
    // those with a negative local z-order, then `drawSelf()`, then the rest.
    template <class DrawSelf>
    void visitAround(Node* parent, Renderer* renderer, const Mat4& transform, bool dirty, DrawSelf&& drawSelf) const
    {
        visitBoth(parent, *this, nullptr, renderer, transform, dirty, drawSelf);
    }

    // As visitAround, for a node with protected children as well: the
    // negative ones of `children`, then those of `guarded`, then `drawSelf()`,
    // then the rest of `guarded`, then the rest of `children`.
    template <class DrawSelf>
    static void visitAround(Node* parent, const ChildSnapshot& children, const ChildSnapshot& guarded,
                            Renderer* renderer, const Mat4& transform, bool dirty, DrawSelf&& drawSelf)
    {
        visitBoth(parent, children, &guarded, renderer, transform, dirty, drawSelf);
    }

private:
    template <class DrawSelf>
    static void visitBoth(Node* parent, const ChildSnapshot& children, const ChildSnapshot* guarded,
                          Renderer* renderer, const Mat4& transform, bool dirty, DrawSelf& drawSelf)
    {
        const auto& ordinary = children._nodes;
        size_t i = 0;
        size_t j = 0;
        auto visit = [&](const std::pmr::vector<Node*>& nodes, size_t at) {
            if (at + kFetchAhead < nodes.size()) {
                fetchForVisit(nodes[at + kFetchAhead]);
            }
            Node* child = nodes[at];
            if (child->getParent() == parent) {
                child->visit(renderer, transform, dirty);
            }
        };
        for (size_t k = 0; k < kFetchAhead && k < ordinary.size(); ++k) {
            fetchForVisit(ordinary[k]);
        }
        for (; i < ordinary.size() && ordinary[i]->getLocalZOrder() < 0; ++i) {
            visit(ordinary, i);
        }
        if (guarded != nullptr) {
            for (; j < guarded->_nodes.size() && guarded->_nodes[j]->getLocalZOrder() < 0; ++j) {
                visit(guarded->_nodes, j);
            }
        }
        drawSelf();
        if (guarded != nullptr) {
            for (; j < guarded->_nodes.size(); ++j) {
                visit(guarded->_nodes, j);
            }
        }
        for (; i < ordinary.size(); ++i) {
            visit(ordinary, i);
        }
    }

    // Children are spread over the heap: a visit asks for the memory of the
    // child a few places ahead (the node's per-frame fields and the matrices
    // at its front) while it visits the current one. Every child in the
    // snapshot lives until the walk ends, so the address is a live node.
    static constexpr std::size_t kFetchAhead = 4;
    static void fetchForVisit(const Node* node)
    {
        const auto* at = reinterpret_cast<const char*>(node);
        for (int line = 0; line < 5; ++line) {
            __builtin_prefetch(at + line * 64);
        }
    }

    static constexpr std::size_t kInlineChildren = 32;

    Node::WalkScope _walk;  // first: ends the walk last, also when the copy throws
    alignas(std::max_align_t) std::byte _inline[kInlineChildren * sizeof(Node*)];
    std::pmr::monotonic_buffer_resource _resource;
    std::pmr::vector<Node*> _nodes;
};

} // namespace kite
