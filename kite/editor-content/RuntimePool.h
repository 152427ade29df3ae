#pragma once
// The recycling pools of the armature data and runtime classes: each class
// keeps the memory of its released objects in a pool of its own and builds
// the next object there. The last release destroys the object in place and
// hands its memory to the pool. The runtime classes (bones, tweens, display
// managers, skins) refuse a release past zero with a logged error instead of
// destroying twice. The pools are never destroyed: objects may still be
// released while the program ends.

#include "kite/foundation/Log.h"
#include "kite/foundation/RecyclingPool.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace kite {
class Node;
}

namespace kitestudio::pooled {

// A node's last release waits for the walks over children in progress on
// this thread (see Node::release); other pooled classes release at once.
template <class T>
bool holdsBackLastRelease(T* object)
{
    if constexpr (std::is_base_of_v<kite::Node, T>) {
        return object->holdBackLastRelease();
    } else {
        (void)object;
        return false;
    }
}

} // namespace kitestudio::pooled

// Declares createFromPool (reference count 1, not autoreleased; null only
// when memory runs out), the recycling release, the blocks waiting in the
// pool, and new/delete on the pool's heap so that an object made with new may
// end in the pool as well.
#define KITESTUDIO_RUNTIME_POOLED(Class)          \
public:                                           \
    static Class* createFromPool();               \
    void release() override;                      \
    static size_t pooledBlockCount();             \
    static void* operator new(size_t size);       \
    static void operator delete(void* memory);    \
    static void* operator new(size_t, void* at) { return at; }

#define KITESTUDIO_POOLED_IMPL_BODY(Class, refusePastZero)                             \
    namespace {                                                                        \
    kite::RecyclingPool& pool##Class()                                          \
    {                                                                                  \
        static auto* pool = new kite::RecyclingPool();                                 \
        return *pool;                                                                  \
    }                                                                                  \
    }                                                                                  \
    Class* Class::createFromPool()                                                     \
    {                                                                                  \
        return pool##Class().make<Class>();                                     \
    }                                                                                  \
    void Class::release()                                                              \
    {                                                                                  \
        if constexpr (refusePastZero) {                                                \
            if (referenceCount == 0) {                                                 \
                cpp_log("error", #Class "::release: reference count should greater than 0!\n"); \
                return;                                                                \
            }                                                                          \
        }                                                                              \
        if (kitestudio::pooled::holdsBackLastRelease(this)) {                          \
            return;                                                                    \
        }                                                                              \
        --referenceCount;                                                              \
        if (referenceCount == 0) {                                                     \
            pool##Class().destroy(this);                                        \
        }                                                                              \
    }                                                                                  \
    size_t Class::pooledBlockCount()                                                   \
    {                                                                                  \
        return pool##Class().size();                                            \
    }                                                                                  \
    void* Class::operator new(size_t size)                                             \
    {                                                                                  \
        void* memory = std::malloc(size);                                              \
        if (memory == nullptr) {                                                       \
            throw std::bad_alloc();                                                    \
        }                                                                              \
        return memory;                                                                 \
    }                                                                                  \
    void Class::operator delete(void* memory)                                          \
    {                                                                                  \
        std::free(memory);                                                             \
    }

// The pool of a runtime class: a release past zero is refused and logged.
#define KITESTUDIO_RUNTIME_POOLED_IMPL(Class) KITESTUDIO_POOLED_IMPL_BODY(Class, true)
