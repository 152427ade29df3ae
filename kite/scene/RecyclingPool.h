#pragma once
// The memory behind a scene class's poolNew/poolDelete: released objects'
// memory waits in the renderer's recycled-memory queue for the next object of
// the class and is never given back to the heap. With KITE_NO_POOLS the queue
// stays empty and memory goes straight back to the heap.

#include "kite/renderer/RecycledMemory.h"

#include <cstddef>
#include <cstdlib>

namespace kite {

class RecyclingPool {
public:
    // Memory at the front of the queue, or fresh memory of `size` bytes; null
    // when the heap has none.
    void* take(size_t size)
    {
        void* memory = nullptr;
#if !KITE_NO_POOLS
        memory = _memory.take();
#endif
        if (memory == nullptr) {
            memory = std::malloc(size);
        }
        return memory;
    }

    // Memory of an object already destroyed in place.
    void give(void* memory)
    {
        if (memory == nullptr) {
            return;
        }
#if KITE_NO_POOLS
        std::free(memory);
#else
        _memory.put(memory);
#endif
    }

    size_t size() { return _memory.size(); }

private:
    RecycledMemory _memory;
};

} // namespace kite
