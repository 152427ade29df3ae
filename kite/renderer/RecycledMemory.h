#pragma once
// Raw memory of destroyed objects of one class, kept for the next object of
// that class: a first-in first-out queue guarded by a spin lock held for one
// push or one pop. Memory that enters never goes back to the heap. Any thread.

#include <atomic>
#include <cstddef>
#include <deque>

namespace kite {

class RecycledMemory {
public:
    // The oldest block put back, or null when there is none.
    void* take()
    {
        lock();
        void* memory = nullptr;
        if (!_queue.empty()) {
            memory = _queue.front();
            _queue.pop_front();
        }
        unlock();
        return memory;
    }

    void put(void* memory)
    {
        lock();
        _queue.push_back(memory);
        unlock();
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
