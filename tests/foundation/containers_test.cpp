/*
 * Checks ownership and edge cases in the typed Vector and Map and in the older __Array,
 * __Dictionary, __String, boxed scalars and raw ktArray. A probe made with new starts with one
 * reference, held by the test, and a container adds one for each entry, so most expected counts
 * are one plus the number of entries. Probes can also count their deaths, which shows that the
 * last release destroys them. Refused calls are counted through cpp_log_take, which has to be
 * called beforehand to discard older lines.
 */
#include "kite/foundation/ContainerFiles.h"
#include "kite/foundation/KTArray.h"
#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/KTScalars.h"
#include "kite/foundation/KTString.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/RefVector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Adds one to an outside counter when destroyed. The counter must outlive the probe; with a null
// pointer nothing is counted.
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
        // One reference is the creator's, now owed to the pool, and one is the vector's. The end
        // of the block drops the first.
        EXPECT_EQ(p->getReferenceCount(), 2u);
    }
    // Must stop the test on failure, since the next lines use the object.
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
        // The argument reserves room and adds no entries: the size is 3 after the calls below, not
        // 7.
        Vector<Probe*> v(4);
        v.pushBack(a);
        v.pushBack(a);
        // The same object may be stored twice and then counts twice: one reference of the test and
        // two entries.
        EXPECT_EQ(a->getReferenceCount(), 3u);
        v.popBack();
        EXPECT_EQ(a->getReferenceCount(), 2u);

        v.insert(0, b);
        v.insert(v.size(), b);  // at the end is allowed
        EXPECT_EQ(v.size(), 3);
        // The vector is now b, a, b.
        EXPECT_EQ(v.getIndex(a), 1);
        EXPECT_EQ(v.front(), b);
        EXPECT_EQ(v.back(), b);
        EXPECT_EQ(b->getReferenceCount(), 3u);

        {
            Vector<Probe*> copy(v);
            // The copy retains both of its b entries, 3 + 2 = 5. The move below hands those
            // references over, so the count stays and the source is left empty.
            EXPECT_EQ(b->getReferenceCount(), 5u);
            Vector<Probe*> moved(std::move(copy));
            EXPECT_EQ(b->getReferenceCount(), 5u);
            EXPECT_TRUE(copy.empty());
        }
        EXPECT_EQ(b->getReferenceCount(), 3u);

        v.eraseObject(b);  // first occurrence only
        // a, b remain: the entry at index 0 went and the later one moved from 2 to 1.
        EXPECT_EQ(v.getIndex(b), 1);
        EXPECT_EQ(b->getReferenceCount(), 2u);
        v.pushBack(b);
        // With true every occurrence goes, here both entries of b, and only a is left.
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
        // Both are left inside so that the end of the block has entries to release.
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
    // Clearing gives up the references but not the storage gained by the ten additions.
    EXPECT_GE(v.capacity(), capacity);
    EXPECT_EQ(a->getReferenceCount(), 1u);

    // Assigning a vector that shares its only object with the target.
    Vector<Probe*> other;
    other.pushBack(a);
    a->release();  // `other` holds the only reference now
    v.pushBack(a);
    v = other;
    EXPECT_EQ(deaths, 0);
    // One reference for v and one for other: the old entry of v was released and the copied one
    // retained.
    EXPECT_EQ(a->getReferenceCount(), 2u);
    Vector<Probe*>& alias = v;
    // Assigning a vector to itself must not empty it or change a count.
    v = alias;
    EXPECT_EQ(a->getReferenceCount(), 2u);
    other = Vector<Probe*>();
    EXPECT_EQ(a->getReferenceCount(), 1u);
    v.clear();
    EXPECT_EQ(deaths, 1);
}

TEST(RefVector, BadIndexAndNullAreRefused)
{
    // Discards lines logged by earlier tests, so that the count below covers this test alone.
    cpp_log_take();
    auto* a = new Probe();
    Vector<Probe*> v;
    v.pushBack(nullptr);
    v.insert(2, a);
    v.replace(0, a);
    EXPECT_EQ(v.at(0), nullptr);
    // A refused erase returns end(), which must not be dereferenced.
    EXPECT_EQ(v.erase(5), v.end());
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(a->getReferenceCount(), 1u);
    // One line for each of the five calls: pushBack of null, insert past the end, and replace, at
    // and erase on an empty vector.
    EXPECT_EQ(cpp_log_take().size(), 5u);
    a->release();
}

TEST(RefVector, SelfTypedVectorInsideItsClass)
{
    auto* parent = new Holder();
    auto* child = new Holder();
    parent->children.pushBack(child);
    // Gives up the creator's reference, so the parent's vector is the only owner.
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
        // A missing key gives null instead of adding an entry, as the size of 1 further down
        // confirms.
        EXPECT_EQ(m.at("absent"), nullptr);

        m.insert("k", second);  // replaces and releases the first
        EXPECT_EQ(first->getReferenceCount(), 1u);
        EXPECT_EQ(second->getReferenceCount(), 2u);
        EXPECT_EQ(m.size(), 1);

        m.insert("j", second);
        // Looks up by object: both "k" and "j" hold this one.
        EXPECT_EQ(m.keys(second).size(), 2u);
        EXPECT_EQ(m.erase(std::string("j")), 1u);
        // erase returns the number of entries removed, so a second try gives 0 and must not
        // release again.
        EXPECT_EQ(m.erase(std::string("j")), 0u);
        EXPECT_EQ(second->getReferenceCount(), 2u);

        Map<std::string, Probe*> copy(m);
        // A copied map holds references of its own; clearing it leaves the source's entry alone.
        EXPECT_EQ(second->getReferenceCount(), 3u);
        copy.clear();
        EXPECT_EQ(second->getReferenceCount(), 2u);
        // The map ends with one entry for each probe, and its destructor has to release both.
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

// ---- older containers -----------------------------------------------------

namespace {

// Every test of the older containers runs inside its own pool, so the
// creators' autoreleased objects die at the end of the test.
class OldContainers : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpp_log_take();
        pool = std::make_unique<AutoreleasePool>("test");
    }
    // Runs after the test body, so local objects are gone by now. Releasing the pool destroys the
    // containers, and with them the probes only they still held.
    void TearDown() override { pool.reset(); }

    std::unique_ptr<AutoreleasePool> pool;
};

// Snapshot of the entries in order. The pointers are not retained, so they are valid only while
// something else holds the objects.
std::vector<Ref*> contents(const __Array* array)
{
    std::vector<Ref*> result;
    for (ssize_t i = 0; i < array->count(); ++i) {
        result.push_back(array->objectAtIndex(i));
    }
    return result;
}

// [a, b, c, ...] of fresh probes. The test's own references go when the
// test body ends; containers in the pool may outlive that, so the probes
// count no deaths (there would be no counter left to write to).
struct Probes {
    explicit Probes(int n)
    {
        for (int i = 0; i < n; ++i) {
            objects.push_back(new Probe());
        }
    }
    ~Probes()
    {
        for (Probe* p : objects) {
            p->release();
        }
    }
    // Lends the pointer without adding a reference.
    Probe* operator[](size_t i) const { return objects[i]; }
    std::vector<Probe*> objects;
};

} // namespace

TEST_F(OldContainers, StringConversions)
{
    struct Case {
        const char* text;
        int intValue;
        double doubleValue;
        bool boolValue;
    };
    // Numbers are read from the front and stop at the first character that does not fit: "12abc"
    // gives 12, and -3.75 is cut to -3. As a bool only "", "0" and "false" are false; the match is
    // case-sensitive, so "False" is true.
    const Case cases[] = {
        {"", 0, 0.0, false},
        {"0", 0, 0.0, false},
        {"false", 0, 0.0, false},
        {"False", 0, 0.0, true},
        {"12abc", 12, 12.0, true},
        {"-3.75", -3, -3.75, true},
        {"x", 0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        __String* s = __String::create(c.text);
        EXPECT_EQ(s->intValue(), c.intValue);
        // A negative number wraps: -3 becomes 4294967293 with a 32-bit unsigned int.
        EXPECT_EQ(s->uintValue(), static_cast<unsigned int>(c.intValue));
        EXPECT_DOUBLE_EQ(s->doubleValue(), c.doubleValue);
        EXPECT_FLOAT_EQ(s->floatValue(), static_cast<float>(c.doubleValue));
        EXPECT_EQ(s->boolValue(), c.boolValue);
        EXPECT_EQ(s->length(), static_cast<ssize_t>(std::string(c.text).size()));
    }

    const unsigned char bytes[] = {'a', 0, 'b'};
    __String* cut = __String::createWithData(bytes, 3);
    ASSERT_NE(cut, nullptr);
    // The given length is 3, but the zero byte ends the string after one character.
    EXPECT_STREQ(cut->getCString(), "a");
    EXPECT_EQ(cut->length(), 1);
    EXPECT_EQ(__String::createWithData(nullptr, 3), nullptr);

    __String* abc = __String::create("abc");
    EXPECT_EQ(abc->compare("abc"), 0);
    EXPECT_LT(abc->compare("abd"), 0);
    EXPECT_GT(abc->compare("ab"), 0);
    EXPECT_TRUE(abc->isEqual(__String::create("abc")));
    EXPECT_FALSE(abc->isEqual(__String::create("abd")));
    EXPECT_FALSE(abc->isEqual(nullptr));
    // An object of another class is unequal, not an error.
    EXPECT_FALSE(abc->isEqual(__Integer::create(1)));
    __String* copy = abc->clone();
    EXPECT_NE(copy, abc);
    EXPECT_TRUE(copy->isEqual(abc));
}

TEST_F(OldContainers, BoxesAndVisitor)
{
    EXPECT_TRUE(__Bool::create(true)->getValue());
    EXPECT_EQ(__Integer::create(-5)->getValue(), -5);
    EXPECT_FLOAT_EQ(__Float::create(0.25f)->getValue(), 0.25f);
    EXPECT_DOUBLE_EQ(__Double::create(2.5)->clone()->getValue(), 2.5);

    // Each overload adds its own word, so the final text shows that every class passes itself to
    // visit under its own type and not under a base.
    struct Recorder : DataVisitor {
        std::string seen;
        void visit(const __Bool*) override { seen += "bool "; }
        void visit(const __Integer*) override { seen += "int "; }
        void visit(const __Float*) override { seen += "float "; }
        void visit(const __Double*) override { seen += "double "; }
        void visit(const __String*) override { seen += "string "; }
        void visit(const __Array*) override { seen += "array "; }
        void visit(const __Dictionary*) override { seen += "dict "; }
    } recorder;
    __Bool::create(false)->acceptVisitor(recorder);
    __Integer::create(1)->acceptVisitor(recorder);
    __Float::create(1)->acceptVisitor(recorder);
    __Double::create(1)->acceptVisitor(recorder);
    __String::create("")->acceptVisitor(recorder);
    __Array::create()->acceptVisitor(recorder);
    __Dictionary::create()->acceptVisitor(recorder);
    EXPECT_EQ(recorder.seen, "bool int float double string array dict ");
}

TEST_F(OldContainers, ArrayCapacityGrowsByDoublingAndShrinks)
{
    Probes p(1);
    __Array* array = __Array::createWithCapacity(0);
    // A requested capacity of 0 becomes 7, so the eighth addition below is the first to grow the
    // array, to 14.
    EXPECT_EQ(array->capacity(), 7);
    for (int i = 0; i < 8; ++i) {
        array->addObject(p[0]);
    }
    EXPECT_EQ(array->capacity(), 14);
    // The test's own reference plus eight entries.
    EXPECT_EQ(p[0]->getReferenceCount(), 9u);
    array->removeAllObjects();
    EXPECT_EQ(p[0]->getReferenceCount(), 1u);
    EXPECT_EQ(array->capacity(), 14);
    array->reduceMemoryFootprint();
    // Shrinking an empty array stops at room for one entry, not zero.
    EXPECT_EQ(array->capacity(), 1);

    // The raw array has a fixed room of two; plain appending does not enlarge it, unlike the
    // WithResize call further down.
    ktArray* raw = ktArrayNew(2);
    ASSERT_NE(raw, nullptr);
    ktArrayAppendObject(raw, p[0]);
    ktArrayAppendObject(raw, p[0]);
    ktArrayAppendObject(raw, p[0]);  // no room: refused, nothing written
    EXPECT_EQ(raw->num, 2);
    EXPECT_EQ(cpp_log_take().size(), 1u);
    // Source and target are the same list, so the two entries present at the start must be
    // appended once: 2 + 2 = 4. A count read again while appending would keep running ahead.
    ktArrayAppendArrayWithResize(raw, raw);  // appending itself
    EXPECT_EQ(raw->num, 4);
    EXPECT_EQ(raw->max, 4);
    EXPECT_EQ(p[0]->getReferenceCount(), 5u);
    // The list shrinks while it also names what to remove, yet all four entries must go.
    ktArrayRemoveArray(raw, raw);
    EXPECT_EQ(raw->num, 0);
    ktArrayFree(raw);
    // Freeing also sets the caller's variable to null.
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(p[0]->getReferenceCount(), 1u);
}

TEST_F(OldContainers, ArrayEditing)
{
    Probes p(4);
    Probe *a = p[0], *b = p[1], *c = p[2], *x = p[3];
    // Each call makes a new array that stays in the pool until TearDown and keeps its references
    // that long. Later checks therefore compare some counts with a value read just before.
    auto abc = [&] {
        __Array* array = __Array::create();
        array->addObject(a);
        array->addObject(b);
        array->addObject(c);
        return array;
    };

    __Array* array = abc();
    array->fastRemoveObjectAtIndex(0);
    // The fast removal fills the gap with the last entry, so the order changes: a, b, c becomes c,
    // b.
    EXPECT_EQ(contents(array), (std::vector<Ref*>{c, b}));
    EXPECT_EQ(a->getReferenceCount(), 1u);

    array = abc();
    array->reverseObjects();
    EXPECT_EQ(contents(array), (std::vector<Ref*>{c, b, a}));
    __Array* one = __Array::createWithObject(a);
    one->reverseObjects();
    EXPECT_EQ(contents(one), (std::vector<Ref*>{a}));

    array = abc();
    // The reversed array from above still holds b, so only the difference is checked.
    const unsigned bCount = b->getReferenceCount();
    array->replaceObjectAtIndex(1, x);
    EXPECT_EQ(contents(array), (std::vector<Ref*>{a, x, c}));
    EXPECT_EQ(b->getReferenceCount(), bCount - 1);
    EXPECT_EQ(x->getReferenceCount(), 2u);

    // Both objects must be present for an exchange.
    array->exchangeObject(a, b);  // b absent: unchanged
    EXPECT_EQ(contents(array), (std::vector<Ref*>{a, x, c}));
    array->exchangeObject(a, c);
    EXPECT_EQ(contents(array), (std::vector<Ref*>{c, x, a}));
    array->exchangeObjectAtIndex(0, 1);
    EXPECT_EQ(contents(array), (std::vector<Ref*>{x, c, a}));

    array->insertObject(a, 0);
    EXPECT_EQ(contents(array), (std::vector<Ref*>{a, x, c, a}));
    array->removeObject(a);  // first occurrence only
    EXPECT_EQ(contents(array), (std::vector<Ref*>{x, c, a}));
    // Only the first a was removed; the one at the end is still found.
    EXPECT_EQ(array->indexOfObject(a), 2);
    EXPECT_EQ(array->indexOfObject(b), -1);
    EXPECT_TRUE(array->containsObject(c));

    const unsigned aCount = a->getReferenceCount();
    array->removeLastObject(false);  // taken out without a release
    // The array no longer lists the object but has not released it, so that reference passes to
    // the caller. Without the release below the probe would leak.
    EXPECT_EQ(a->getReferenceCount(), aCount);
    a->release();  // the reference the array gave up
    EXPECT_EQ(array->lastObject(), c);

    __Array* remove = __Array::createWithObject(c);
    array->removeObjectsInArray(remove);
    EXPECT_EQ(contents(array), (std::vector<Ref*>{x}));
    array->removeObjectAtIndex(0);
    // An empty array answers null for the last and for a random entry.
    EXPECT_EQ(array->lastObject(), nullptr);
    EXPECT_EQ(array->randomObject(), nullptr);

    // Bad indices are refused with an error and change nothing.
    array = abc();
    array->removeObjectAtIndex(3);
    // Index 3 would be allowed here, as it is the end of the three entries; 4 is the first one
    // refused.
    array->insertObject(x, 4);
    array->fastRemoveObjectAtIndex(-1);
    array->exchangeObjectAtIndex(0, 3);
    array->replaceObjectAtIndex(3, x);
    EXPECT_EQ(array->objectAtIndex(3), nullptr);
    EXPECT_EQ(contents(array), (std::vector<Ref*>{a, b, c}));
    // Six refused calls, one line each. The log was last emptied in SetUp, so the exchange with an
    // absent object and the questions to the empty array logged nothing.
    EXPECT_EQ(cpp_log_take().size(), 6u);

    Ref* random = array->randomObject();
    EXPECT_TRUE(random == a || random == b || random == c);
}

TEST_F(OldContainers, ArrayEqualityNeverReadsPastTheOther)
{
    Probes p(3);
    __Array* longer = __Array::create();
    __Array* shorter = __Array::create();
    for (int i = 0; i < 3; ++i) {
        longer->addObject(p[i]);
    }
    shorter->addObject(p[0]);
    // Prefix semantics one way; the shorter other array is unequal instead
    // of being read past its end.
    EXPECT_TRUE(shorter->isEqualToArray(longer));
    // The comparison runs over the entries of the array it is called on, so the result depends on
    // the side: one entry matches the start of three, but not the reverse.
    EXPECT_FALSE(longer->isEqualToArray(shorter));
    EXPECT_FALSE(longer->isEqualToArray(__Array::create()));
    EXPECT_FALSE(longer->isEqualToArray(nullptr));
    EXPECT_TRUE(longer->isEqualToArray(longer));
    shorter->addObject(p[2]);
    // Now p0, p2 against p0, p1, p2: long enough, but the second entry differs.
    EXPECT_FALSE(shorter->isEqualToArray(longer));
}

TEST_F(OldContainers, ArrayCloneKeepsOnlyClonables)
{
    Probes p(1);
    __Array* array = __Array::create();
    array->addObject(__String::create("s"));
    array->addObject(p[0]);
    array->addObject(__Integer::create(3));
    __Array* copy = __Array::createWithArray(array);
    // The probe cannot be cloned and is left out without a gap, so the integer moves from index 2
    // to 1.
    ASSERT_EQ(copy->count(), 2);
    auto* s = dynamic_cast<__String*>(copy->objectAtIndex(0));
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, array->objectAtIndex(0));
    EXPECT_STREQ(s->getCString(), "s");
    EXPECT_EQ(dynamic_cast<__Integer*>(copy->objectAtIndex(1))->getValue(), 3);
    // The test and the source array hold the probe; the copy does not.
    EXPECT_EQ(p[0]->getReferenceCount(), 2u);
    EXPECT_EQ(__Array::create()->clone()->capacity(), 1);
}

TEST_F(OldContainers, ContentsOfFileGoThroughInstalledReaders)
{
    // With no reader installed the results are empty objects, not null, and each call logs one
    // line.
    __String* none = __String::createWithContentsOfFile("a.txt");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->length(), 0);
    EXPECT_EQ(__Array::createWithContentsOfFile("a.plist")->count(), 0);
    EXPECT_EQ(cpp_log_take().size(), 2u);

    setContainerFileReaders(
        [](const std::string& path) { return "text of " + path; },
        [](const std::string&) {
            return ValueVector{Value("one"), Value(2), Value(ValueVector{Value(1)}), Value(true)};
        });
    EXPECT_STREQ(__String::createWithContentsOfFile("a.txt")->getCString(), "text of a.txt");
    __Array* array = __Array::createWithContentsOfFile("a.plist");
    // The readers are shared by the whole process. They are removed before the first ASSERT, which
    // could leave the test early and keep them installed for later ones.
    setContainerFileReaders(nullptr, nullptr);

    ASSERT_EQ(array->count(), 4);
    EXPECT_EQ(array->capacity(), 4);
    // A nested list has no text form and becomes an empty string, keeping its place so that later
    // entries do not shift.
    const char* expected[] = {"one", "2", "", "true"};
    for (int i = 0; i < 4; ++i) {
        auto* s = dynamic_cast<__String*>(array->objectAtIndex(i));
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->getCString(), expected[i]);
    }
}

TEST_F(OldContainers, DictionarySetReplaceRemove)
{
    Probes p(2);
    __Dictionary* dict = __Dictionary::create();
    EXPECT_EQ(dict->objectForKey("a"), nullptr);
    // Removing a key from a new dictionary does nothing and logs nothing.
    dict->removeObjectForKey("a");

    dict->setObject(p[0], "a");
    EXPECT_EQ(p[0]->getReferenceCount(), 2u);
    dict->setObject(p[0], "a");  // the same object: no change
    EXPECT_EQ(p[0]->getReferenceCount(), 2u);
    EXPECT_EQ(dict->objectForKey("a"), p[0]);

    // The count of p[0] falls from 2 to 1, the test's own reference; one release too many would
    // destroy it while p still lists it.
    dict->setObject(p[1], "a");  // replacing releases the old object once
    EXPECT_EQ(p[0]->getReferenceCount(), 1u);
    EXPECT_EQ(p[1]->getReferenceCount(), 2u);
    EXPECT_EQ(dict->objectForKey("a"), p[1]);
    EXPECT_EQ(dict->objectForKey("b"), nullptr);

    dict->setObject(p[0], "b");
    dict->removeObjectForKey("a");
    EXPECT_EQ(p[1]->getReferenceCount(), 1u);
    EXPECT_EQ(dict->objectForKey("a"), nullptr);

    // Integer keys do not mix with string keys.
    dict->setObject(p[1], 5);
    // The first key made this a dictionary of string keys, so the integer key is refused with one
    // logged line and the object is not retained.
    EXPECT_EQ(p[1]->getReferenceCount(), 1u);
    EXPECT_EQ(cpp_log_take().size(), 1u);

    dict->removeAllObjects();
    EXPECT_EQ(p[0]->getReferenceCount(), 1u);
    EXPECT_EQ(dict->objectForKey("b"), nullptr);

    // The destructor releases what is left.
    auto* owned = new __Dictionary();
    // Made with new and not handed to the pool, so the release below destroys the dictionary at
    // once.
    owned->setObject(p[0], "k");
    owned->release();
    EXPECT_EQ(p[0]->getReferenceCount(), 1u);
}

TEST_F(OldContainers, DictionaryLongKeysAreFoundAndNotDuplicated)
{
    Probes p(2);
    // 303 characters, longer than the 256 compared in the next case.
    const std::string longKey = std::string(300, 'x') + "end";
    // A different key sharing the long key's last 256 characters.
    const std::string sameTail = "y" + longKey.substr(1);
    __Dictionary* dict = __Dictionary::create();

    dict->setObject(p[0], longKey);
    EXPECT_EQ(dict->objectForKey(longKey), p[0]);
    dict->setObject(p[0], longKey);
    EXPECT_EQ(p[0]->getReferenceCount(), 2u);  // one entry, not two

    dict->setObject(p[1], sameTail);
    // If only the tail were compared, the second insertion would have replaced p[0] and the two
    // keys could not hold different objects.
    EXPECT_EQ(dict->objectForKey(sameTail), p[1]);
    EXPECT_EQ(dict->objectForKey(longKey), p[0]);

    dict->removeObjectForKey(longKey);
    // The removal took the entry of the full key and left the test as the only owner of p[0].
    EXPECT_EQ(p[0]->getReferenceCount(), 1u);
    EXPECT_EQ(dict->objectForKey(longKey), nullptr);
}

TEST_F(OldContainers, DictionaryCloneKeepsOnlyClonables)
{
    Probes p(1);
    __Dictionary* dict = __Dictionary::create();
    dict->setObject(__String::create("v"), "s");
    dict->setObject(p[0], "probe");
    __Dictionary* copy = dict->clone();
    auto* s = dynamic_cast<__String*>(copy->objectForKey("s"));
    ASSERT_NE(s, nullptr);
    // The copy stores a clone of the string, while the probe is left out altogether.
    EXPECT_NE(s, dict->objectForKey("s"));
    EXPECT_STREQ(s->getCString(), "v");
    EXPECT_EQ(copy->objectForKey("probe"), nullptr);
    EXPECT_EQ(p[0]->getReferenceCount(), 2u);

    // A dictionary without entries has no key type yet, and cloning does not settle one.
    EXPECT_EQ(__Dictionary::create()->clone()->getType(), __Dictionary::DictType::UNDEFINED);

    __Dictionary* ints = __Dictionary::create();
    ints->setObject(__Integer::create(1), 1);
    ints->setObject(p[0], 2);
    // Read after the source is filled, so the difference counts only what clone() creates and
    // keeps alive.
    const int32_t liveBefore = Ref::liveObjectCount.load();
    __Dictionary* intCopy = ints->clone();
    EXPECT_EQ(intCopy->getType(), __Dictionary::DictType::INT_KEY);
    EXPECT_EQ(Ref::liveObjectCount.load(), liveBefore + 2);  // the copy and one box
}
