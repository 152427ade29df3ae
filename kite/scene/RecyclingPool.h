#pragma once
// The first-in first-out queue of released objects' memory behind a class's
// poolNew/poolDelete: memory is never given back to the heap, pushes and pops
// hold a one-byte spin lock and may come from any thread. With KITE_NO_POOLS
// the queue stays empty and memory goes straight back to the heap.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>

namespace kite {

class RecyclingPool {
public:
    // Memory at the front of the queue, or fresh memory of `size` bytes; null
    // when the heap has none.
    void* take(size_t size)
    {
        void* memory = nullptr;
#if !KITE_NO_POOLS
        // The unlocked test spares the lock while the queue is empty.
        if (_count.load(std::memory_order_relaxed) != 0) {
            lock();
            if (!_queue.empty()) {
                memory = _queue.front();
                _queue.pop_front();
                _count.store(_queue.size(), std::memory_order_relaxed);
            }
            unlock();
        }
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
        _count.store(_queue.size(), std::memory_order_relaxed);
        unlock();
#endif
    }

    size_t size() const { return _count.load(std::memory_order_relaxed); }

private:
    void lock()
    {
        while (_flag.exchange(1, std::memory_order_seq_cst) == 1) {
        }
    }
    void unlock()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        _flag.store(0, std::memory_order_seq_cst);
    }

    std::atomic<uint8_t> _flag{0};
    std::atomic<size_t> _count{0};
    std::deque<void*> _queue;
};

} // namespace kite
