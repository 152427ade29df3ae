#pragma once
// Replaces every form of the global new and delete with malloc and free, so
// that a test can watch its program's allocations; each pair meets (the
// sanitizers check that). Include it in one source file of a test program,
// which defines the two hooks:
//
//     void onReplacedNew(void* block, std::size_t size);  // after a block is made
//     void onReplacedDelete(void* block);                 // before it is freed (never null)

#include <cstddef>
#include <cstdlib>
#include <new>

void onReplacedNew(void* block, std::size_t size);
void onReplacedDelete(void* block);

namespace replaced_new {

inline void* allocate(std::size_t size, std::size_t alignment, bool nothrow)
{
    if (size == 0) {
        size = 1;
    }
    void* p = alignment == 0 ? std::malloc(size)
                             : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr) {
        if (nothrow) {
            return nullptr;
        }
        throw std::bad_alloc();
    }
    onReplacedNew(p, size);
    return p;
}

inline void deallocate(void* p)
{
    if (p != nullptr) {
        onReplacedDelete(p);
    }
    std::free(p);
}

} // namespace replaced_new

void* operator new(std::size_t n) { return replaced_new::allocate(n, 0, false); }
void* operator new[](std::size_t n) { return replaced_new::allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return replaced_new::allocate(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return replaced_new::allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return replaced_new::allocate(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return replaced_new::allocate(n, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return replaced_new::allocate(n, static_cast<std::size_t>(a), true); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return replaced_new::allocate(n, static_cast<std::size_t>(a), true); }
void operator delete(void* p) noexcept { replaced_new::deallocate(p); }
void operator delete[](void* p) noexcept { replaced_new::deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { replaced_new::deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { replaced_new::deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { replaced_new::deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { replaced_new::deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { replaced_new::deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { replaced_new::deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { replaced_new::deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { replaced_new::deallocate(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_new::deallocate(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_new::deallocate(p); }
