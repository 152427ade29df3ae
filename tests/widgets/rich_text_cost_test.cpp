// What wrapping a rich text costs, counted rather than timed: the bytes this
// program allocates through new on the test's thread while a text is laid
// out (in all, and the most held at once), and the objects left waiting for
// the frame's autorelease pool. A chat history of short lines, one line feed
// each, is wrapped at 1 KiB and at 16 KiB: the larger costs in proportion.

#include "kite/foundation/Ref.h"
#include "kite/widgets/RichText.h"
#include "support/ChatText.h"
#include "widgets/leaf_widget_support.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

using namespace kite;
using namespace kite::ui;

namespace {

// Every form of new and delete is replaced, so that each pair meets (the
// sanitizers check that). The sizes are the allocator's own.
thread_local bool counting = false;
thread_local size_t held = 0;
thread_local size_t mostHeld = 0;
thread_local size_t allocated = 0;

void* allocate(std::size_t size, std::size_t alignment, bool nothrow)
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
    if (counting) {
        const size_t usable = malloc_usable_size(p);
        allocated += usable;
        held += usable;
        mostHeld = std::max(mostHeld, held);
    }
    return p;
}

void deallocate(void* p)
{
    if (p != nullptr && counting) {
        const size_t usable = malloc_usable_size(p);
        // Blocks made before counting began are not in `held`.
        held = held > usable ? held - usable : 0;
    }
    std::free(p);
}

} // namespace

void* operator new(std::size_t n) { return allocate(n, 0, false); }
void* operator new[](std::size_t n) { return allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(n, static_cast<std::size_t>(a), true); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(n, static_cast<std::size_t>(a), true); }
void operator delete(void* p) noexcept { deallocate(p); }
void operator delete[](void* p) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(p); }

namespace {

const char* const kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct Cost {
    size_t allocated = 0;  // bytes, in all
    size_t mostHeld = 0;   // bytes, at once
    int waiting = 0;       // objects the frame's pool would free
    ssize_t renderers = 0;
};

class RichTextCost : public test::LeafWidgetTest {
public:
    // Lays `text` out in a rich text 300 points wide.
    Cost wrap(const std::string& text, const std::string& font)
    {
        RichText* rt = RichText::create();
        rt->retain();
        rt->ignoreContentAdaptWithSize(false);
        rt->setSize(Size(300, 400));
        rt->pushBackElement(RichElementText::create(0, Color3B(255, 255, 255), 255, text, font, 16));
        AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
        pool->clear();
        const int before = Ref::liveObjectCount.load();
        held = mostHeld = allocated = 0;
        counting = true;
        rt->formatText();
        counting = false;
        Cost cost;
        cost.allocated = allocated;
        cost.mostHeld = mostHeld;
        const int laidOut = Ref::liveObjectCount.load();
        pool->clear();
        cost.waiting = laidOut - Ref::liveObjectCount.load();
        cost.renderers = rt->getElementRenderersContainer()->getChildrenCount();
        EXPECT_GT(laidOut, before);
        rt->release();
        return cost;
    }
};

TEST_F(RichTextCost, WrappingCostsInProportionToTheText)
{
    for (const char* font : {kMono, "DejaVu Sans"}) {
        const Cost small = wrap(test::chatText(1024), font);
        const Cost large = wrap(test::chatText(16 * 1024), font);
        // About 25 and 400 chat lines, each on a line of its own or two.
        EXPECT_GE(small.renderers, 25) << font;
        EXPECT_GE(large.renderers, 16 * small.renderers * 9 / 10) << font;
        EXPECT_LE(large.renderers, 16 * small.renderers * 11 / 10) << font;
        // No more than the lines' share of the larger text, with a margin.
        EXPECT_LE(large.allocated, 20 * small.allocated) << font;
        EXPECT_LE(large.mostHeld, 20 * small.mostHeld) << font;
        // Labels made only to measure a line are gone once it is placed.
        EXPECT_EQ(small.waiting, 0) << font;
        EXPECT_EQ(large.waiting, 0) << font;
    }
    EXPECT_TRUE(errors().empty());
}

} // namespace
