#pragma once
// The memory behind a class's poolNew/poolDelete (textures, images, sprites,
// sprite frames): the memory of destroyed objects of one class waits in a
// first-in first-out queue for the next object of that class and is never
// given back to the heap. The queue is guarded by a spin lock held for one
// push or one pop, so objects may be made and destroyed on any thread. With
// KITE_NO_POOLS the queue stays empty and memory goes straight back to the
// heap, so sanitizers see every allocation.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <new>

namespace kite {

class RecyclingPool {
public:
    // Memory at the front of the queue, or fresh memory of `size` bytes; null
    // when the heap has none.
    void* take(size_t size)
    {
        void* memory = nullptr;
#if !KITE_NO_POOLS
        lock();
        if (!_queue.empty()) {
            memory = _queue.front();
            _queue.pop_front();
        }
        unlock();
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
        lock();
        _queue.push_back(memory);
        unlock();
#endif
    }

    // A default-constructed T in memory from the queue; null when the heap has none.
    template <class T>
    T* make()
    {
        void* memory = take(sizeof(T));
        return memory != nullptr ? ::new (memory) T() : nullptr;
    }

    // Destroys `object` in place and keeps its memory; null is ignored.
    template <class T>
    void destroy(T* object)
    {
        if (object != nullptr) {
            object->~T();
            give(object);
        }
    }

    // Blocks waiting in the queue.
    size_t size()
    {
        lock();
        const size_t n = _queue.size();
        unlock();
        return n;
    }

private:
    void lock()
    {
        while (_locked.exchange(true, std::memory_order_acquire)) {
        }
    }
    void unlock() { _locked.store(false, std::memory_order_release); }

    std::deque<void*> _queue;
    std::atomic<bool> _locked{false};
};

} // namespace kite
