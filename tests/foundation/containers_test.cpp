#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/RefVector.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {

class Probe : public Ref {
public:
    explicit Probe(int* deaths = nullptr) : _deaths(deaths) {}
    ~Probe() override
    {
        if (_deaths) {
            ++*_deaths;
        }
    }

private:
    int* _deaths;
};

// Node-like class holding a vector of its own kind while still incomplete.
class Holder : public Ref {
public:
    Vector<Holder*> children;
};

} // namespace

// ---- Vector ---------------------------------------------------------------

TEST(RefVector, AutoreleasedObjectOwnedByVector)
{
    int deaths = 0;
    Vector<Probe*> v;
    {
        AutoreleasePool pool("frame");
        auto* p = new Probe(&deaths);
        p->autorelease();
        v.pushBack(p);
        EXPECT_EQ(p->getReferenceCount(), 2u);
    }
    ASSERT_EQ(deaths, 0);
    EXPECT_EQ(v.at(0)->getReferenceCount(), 1u);
    v.clear();
    EXPECT_EQ(deaths, 1);
}

TEST(RefVector, ReferencesFollowEntries)
{
    int deaths = 0;
    auto* a = new Probe(&deaths);
    auto* b = new Probe(&deaths);
    {
        Vector<Probe*> v(4);
        v.pushBack(a);
        v.pushBack(a);
        EXPECT_EQ(a->getReferenceCount(), 3u);
        v.popBack();
        EXPECT_EQ(a->getReferenceCount(), 2u);

        v.insert(0, b);
        v.insert(v.size(), b);  // at the end is allowed
        EXPECT_EQ(v.size(), 3);
        EXPECT_EQ(v.getIndex(a), 1);
        EXPECT_EQ(v.front(), b);
        EXPECT_EQ(v.back(), b);
        EXPECT_EQ(b->getReferenceCount(), 3u);

        {
            Vector<Probe*> copy(v);
            EXPECT_EQ(b->getReferenceCount(), 5u);
            Vector<Probe*> moved(std::move(copy));
            EXPECT_EQ(b->getReferenceCount(), 5u);
            EXPECT_TRUE(copy.empty());
        }
        EXPECT_EQ(b->getReferenceCount(), 3u);

        v.eraseObject(b);  // first occurrence only
        EXPECT_EQ(v.getIndex(b), 1);
        EXPECT_EQ(b->getReferenceCount(), 2u);
        v.pushBack(b);
        v.eraseObject(b, true);
        EXPECT_FALSE(v.contains(b));
        EXPECT_EQ(b->getReferenceCount(), 1u);

        v.replace(0, b);  // a out, b in
        EXPECT_EQ(a->getReferenceCount(), 1u);
        EXPECT_EQ(b->getReferenceCount(), 2u);
        v.replace(0, b);  // the same object again stays alive
        EXPECT_EQ(b->getReferenceCount(), 2u);

        v.erase(0);
        EXPECT_TRUE(v.empty());
        EXPECT_EQ(b->getReferenceCount(), 1u);
        v.pushBack(a);
        v.pushBack(b);
    }
    // The destructor released both.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    a->release();
    b->release();
    EXPECT_EQ(deaths, 2);
}

TEST(RefVector, ClearKeepsCapacityAndAssignmentRetainsFirst)
{
    int deaths = 0;
    auto* a = new Probe(&deaths);
    Vector<Probe*> v;
    for (int i = 0; i < 10; ++i) {
        v.pushBack(a);
    }
    const ssize_t capacity = v.capacity();
    v.clear();
    EXPECT_EQ(v.size(), 0);
    EXPECT_GE(v.capacity(), capacity);
    EXPECT_EQ(a->getReferenceCount(), 1u);

    // Assigning a vector that shares its only object with the target.
    Vector<Probe*> other;
    other.pushBack(a);
    a->release();  // `other` holds the only reference now
    v.pushBack(a);
    v = other;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    v = v;
    EXPECT_EQ(a->getReferenceCount(), 2u);
    other = Vector<Probe*>();
    EXPECT_EQ(a->getReferenceCount(), 1u);
    v.clear();
    EXPECT_EQ(deaths, 1);
}

TEST(RefVector, BadIndexAndNullAreRefused)
{
    cpp_log_take();
    auto* a = new Probe();
    Vector<Probe*> v;
    v.pushBack(nullptr);
    v.insert(2, a);
    v.replace(0, a);
    EXPECT_EQ(v.at(0), nullptr);
    EXPECT_EQ(v.erase(5), v.end());
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(cpp_log_take().size(), 5u);
    a->release();
}

TEST(RefVector, SelfTypedVectorInsideItsClass)
{
    auto* parent = new Holder();
    auto* child = new Holder();
    parent->children.pushBack(child);
    child->release();
    EXPECT_EQ(child->getReferenceCount(), 1u);
    parent->release();  // frees the child with it (LeakSanitizer checks)
    SUCCEED();
}

// ---- Map ------------------------------------------------------------------

TEST(RefMap, InsertEraseAndLookup)
{
    int deaths = 0;
    auto* first = new Probe(&deaths);
    auto* second = new Probe(&deaths);
    {
        Map<std::string, Probe*> m;
        m.insert("k", first);
        EXPECT_EQ(first->getReferenceCount(), 2u);
        EXPECT_EQ(m.at("k"), first);
        EXPECT_EQ(m.at("absent"), nullptr);

        m.insert("k", second);  // replaces and releases the first
        EXPECT_EQ(first->getReferenceCount(), 1u);
        EXPECT_EQ(second->getReferenceCount(), 2u);
        EXPECT_EQ(m.size(), 1);

        m.insert("j", second);
        EXPECT_EQ(m.keys(second).size(), 2u);
        EXPECT_EQ(m.erase(std::string("j")), 1u);
        EXPECT_EQ(m.erase(std::string("j")), 0u);
        EXPECT_EQ(second->getReferenceCount(), 2u);

        Map<std::string, Probe*> copy(m);
        EXPECT_EQ(second->getReferenceCount(), 3u);
        copy.clear();
        EXPECT_EQ(second->getReferenceCount(), 2u);
        m.insert("f", first);
    }
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    first->release();
    second->release();
    EXPECT_EQ(deaths, 2);
}

TEST(RefMap, ReinsertingStoredObjectKeepsItAlive)
{
    // The map holds the only reference: releasing before retaining would
    // destroy the object and store a dangling pointer.
    int deaths = 0;
    Map<int, Probe*> m;
    auto* only = new Probe(&deaths);
    m.insert(7, only);
    only->release();
    ASSERT_EQ(only->getReferenceCount(), 1u);

    m.insert(7, only);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(m.at(7), only);
    EXPECT_EQ(only->getReferenceCount(), 1u);
    EXPECT_EQ(m.size(), 1);
    m.erase(7);
    EXPECT_EQ(deaths, 1);
}
