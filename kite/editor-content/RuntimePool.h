#pragma once
// The recycling pools of the armature runtime: bones, tweens, display
// managers and skins each keep the memory of their released objects in a
// pool of their class and build the next object there. The last release
// destroys the object in place and hands its memory to the pool; a release
// past zero is refused with a logged error instead of destroying twice.

#include "kite/foundation/Log.h"
#include "kite/foundation/RecyclingPool.h"

#include <cstddef>
#include <cstdlib>
#include <new>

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

#define KITESTUDIO_RUNTIME_POOLED_IMPL(Class)                                          \
    namespace {                                                                        \
    kite::RecyclingPool& runtimePool##Class()                                          \
    {                                                                                  \
        static auto* pool = new kite::RecyclingPool();                                 \
        return *pool;                                                                  \
    }                                                                                  \
    }                                                                                  \
    Class* Class::createFromPool()                                                     \
    {                                                                                  \
        return runtimePool##Class().make<Class>();                                     \
    }                                                                                  \
    void Class::release()                                                              \
    {                                                                                  \
        if (referenceCount == 0) {                                                     \
            cpp_log("error", #Class "::release: reference count should greater than 0!\n"); \
            return;                                                                    \
        }                                                                              \
        --referenceCount;                                                              \
        if (referenceCount == 0) {                                                     \
            runtimePool##Class().destroy(this);                                        \
        }                                                                              \
    }                                                                                  \
    size_t Class::pooledBlockCount()                                                   \
    {                                                                                  \
        return runtimePool##Class().size();                                            \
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
