/*
 * Checks when counted objects die, how autorelease pools postpone and nest releases, and how
 * destruction reports to a script engine and an object log. Test objects raise a counter in the
 * test when destroyed, and a counting engine records the calls it receives, so an effect can be
 * seen after its object is gone. The pool manager, script engine manager, notification center and
 * object log are shared by the whole process, so tests depend on emptying or resetting what they
 * use.
 */
#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kite;

namespace {

// Reports its own destruction through a counter the test owns, which must outlive the object; a
// null counter is for tests that need no tally.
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

class CountingEngine : public ScriptEngineProtocol {
public:
    int removed = 0;
    int handlersRemoved = 0;
    int type = kScriptTypeLua;
    // Points outside the engine, because the engine is already gone when the test asks whether it
    // was deleted.
    bool* deleted = nullptr;
    ~CountingEngine() override
    {
        if (deleted) {
            *deleted = true;
        }
    }
    int getScriptType() override { return type; }
    void removeScriptObjectByObject(Ref*) override { ++removed; }
    void removeScriptHandler(int) override { ++handlersRemoved; }
    int reallocateScriptHandler(int h) override { return h; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int sendEvent(ScriptEvent*) override { return 0; }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }
};

} // namespace

TEST(Ref, PoolReleasesAtFrameEnd)
{
    int deaths = 0;
    auto* parentHeld = new Probe(&deaths);
    parentHeld->autorelease();
    parentHeld->retain();  // a parent takes it
    auto* twice = new Probe(&deaths);
    twice->retain();
    twice->autorelease();
    // The pool now lists this object twice and gives up one reference for each entry: 1 from new
    // and 1 from retain, less 2, is 0 at the clear.
    twice->autorelease();
    EXPECT_EQ(parentHeld->getReferenceCount(), 2u);

    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(parentHeld->getReferenceCount(), 1u);
    EXPECT_EQ(deaths, 1);  // released twice, gone
    parentHeld->release();
    EXPECT_EQ(deaths, 2);
}

TEST(Ref, PoolKeepsCapacityAndDefersObjectsAutoreleasedDuringClear)
{
    struct Chain : public Ref {
        Ref* next = nullptr;
        ~Chain() override
        {
            if (next) {
                next->autorelease();
            }
        }
    };
    auto* pool = PoolManager::getInstance()->getCurrentPool();
    // Empties what earlier tests may have left in this shared pool, so the clears below release
    // only this test's objects.
    pool->clear();
    int deaths = 0;
    auto* tail = new Probe(&deaths);
    auto* head = new Chain();
    head->next = tail;
    head->autorelease();
    size_t cap = pool->capacity();
    EXPECT_GE(cap, 150u);
    pool->clear();
    EXPECT_EQ(deaths, 0);  // autoreleased during the walk: waits for the next clear
    EXPECT_TRUE(pool->contains(tail));
    pool->clear();
    EXPECT_EQ(deaths, 1);
    EXPECT_GE(pool->capacity(), cap);
}

TEST(Ref, NestedPoolsAndDestroyInstance)
{
    int deaths = 0;
    {
        // Construction makes this the current pool; leaving the scope releases what it holds and
        // puts the former pool back.
        AutoreleasePool inner("inner");
        EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), &inner);
        (new Probe(&deaths))->autorelease();
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool()->getName(), "kite autorelease pool");

    (new Probe(&deaths))->autorelease();
    // Releases what the pool holds along with the manager; the next getInstance builds a new
    // manager whose pool has the same default name.
    PoolManager::destroyInstance();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool()->getName(), "kite autorelease pool");
}

TEST(Ref, DestroyInstanceReleasesObjectsAutoreleasedDuringTheFinalClear)
{
    struct Chain : public Ref {
        Ref* next = nullptr;
        ~Chain() override { next->autorelease(); }
    };
    int deaths = 0;
    auto* head = new Chain();
    head->next = new Probe(&deaths);
    head->autorelease();
    // A single clear would not do: head dies in it and only then hands the probe to the pool,
    // which must be emptied again before it goes.
    PoolManager::destroyInstance();
    EXPECT_EQ(deaths, 1);
}

namespace {

// Records which initialiser ran; each succeeds or fails as told.
class Initialisable : public Ref {
public:
    // Has to be set by an initialiser before destruction, as the destructor writes through it
    // unchecked. Both initialisers store it before returning, even when told to fail.
    int* deaths = nullptr;
    int value = 0;
    ~Initialisable() override { ++*deaths; }
    bool init(int* counter, bool ok)
    {
        deaths = counter;
        value = 1;
        return ok;
    }
    bool initWithValue(int* counter, int v, bool ok)
    {
        deaths = counter;
        value = v;
        return ok;
    }
};

// Only the class builds itself, so it hands its own allocation to the helper.
class SelfBuilt : public Initialisable {
public:
    static SelfBuilt* create(int* counter, bool ok)
    {
        return autoreleasedIfInitialised(new SelfBuilt(), counter, ok);
    }
    static SelfBuilt* createWithValue(int* counter, int v, bool ok)
    {
        // The initialiser is inherited, so this pointer is one to a member of Initialisable; the
        // helper has to accept it together with a SelfBuilt object.
        return autoreleasedIfInitialised(new SelfBuilt(), &SelfBuilt::initWithValue, counter, v, ok);
    }

protected:
    SelfBuilt() = default;
};

} // namespace

TEST(Ref, CreatorHelpersAutoreleaseOnSuccessAndDestroyOnFailure)
{
    using Make = Initialisable* (*)(int*, bool);
    struct Case {
        const char* name;
        Make make;
        int value;
    };
    // The value tells which initialiser ran: init stores 1, initWithValue stores the 5 or 7 it is
    // passed. The lambdas capture nothing, which lets them convert to the plain function pointer
    // Make.
    const Case cases[] = {
        {"createInitialised by init",
         [](int* d, bool ok) -> Initialisable* { return createInitialised<Initialisable>(d, ok); }, 1},
        {"createInitialised by a member",
         [](int* d, bool ok) -> Initialisable* {
             return createInitialised<Initialisable>(&Initialisable::initWithValue, d, 5, ok);
         },
         5},
        {"own allocation by init", [](int* d, bool ok) -> Initialisable* { return SelfBuilt::create(d, ok); }, 1},
        {"own allocation by a member",
         [](int* d, bool ok) -> Initialisable* { return SelfBuilt::createWithValue(d, 7, ok); }, 7},
    };
    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    for (const Case& c : cases) {
        int deaths = 0;
        Initialisable* made = c.make(&deaths, true);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->value, c.value) << c.name;
        EXPECT_EQ(made->getReferenceCount(), 1u) << c.name;
        EXPECT_TRUE(pool->contains(made)) << c.name;
        pool->clear();
        EXPECT_EQ(deaths, 1) << c.name << ": the pool holds the only reference";

        deaths = 0;
        // The size is compared because a failed creator returns null and leaves no address to look
        // up in the pool.
        const size_t pooled = pool->size();
        EXPECT_EQ(c.make(&deaths, false), nullptr) << c.name;
        EXPECT_EQ(deaths, 1) << c.name << ": a failed object is destroyed at once";
        EXPECT_EQ(pool->size(), pooled) << c.name << ": and never reaches the pool";
    }
}

TEST(Ref, IdsAndLiveCountAcrossThreads)
{
    // Objects from elsewhere may be alive already, so the checks below count from this value.
    int live = Ref::liveObjectCount.load();
    Probe* a = nullptr;
    Probe* b = nullptr;
    std::thread t1([&] { a = new Probe(); });
    std::thread t2([&] { b = new Probe(); });
    // Joining makes the threads' writes to a and b visible here, and it puts the creation of c
    // after both, which the comparison of ids relies on.
    t1.join();
    t2.join();
    EXPECT_NE(a->objectID, b->objectID);
    EXPECT_EQ(Ref::liveObjectCount.load(), live + 2);
    auto* c = new Probe();
    EXPECT_GT(c->objectID, std::max(a->objectID, b->objectID));
    a->release();
    b->release();
    c->release();
    EXPECT_EQ(Ref::liveObjectCount.load(), live);
}

TEST(Ref, TrackerRecordsOnlyLiveObjectsInAddressOrder)
{
    ktobjLogClear();
    ktobjLogStart();
    (new Probe())->release();
    EXPECT_EQ(ktobjLogSize(), 0u);
    auto* x = new Probe();
    auto* y = new Probe();
    ktobjLogStop();
    auto* untracked = new Probe();
    EXPECT_EQ(ktobjLogSize(), 2u);

    auto texts = ktobjLogGet();
    ASSERT_EQ(texts.size(), 2u);
    for (const auto& t : texts) {
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back(), '\n');  // no script frame: ends with the last frame's line
    }
    // Destroyed after the switch went off: still leaves the table.
    x->release();
    EXPECT_EQ(ktobjLogSize(), 1u);
    y->release();
    untracked->release();
    EXPECT_EQ(ktobjLogSize(), 0u);
}

TEST(Ref, FormatBacktraceSkipsCaptureFrameAndAppendsText)
{
    ktobjLogRecord record = captureBacktrace();
    ASSERT_GT(record.frames.size(), 1u);
    record.text = "stack traceback:\n\t[C]: in ?";
    std::string text = formatBacktrace(record);
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // One frame is skipped, hence -1; +1 is the newline inside the appended text, which gets none
    // at its end. With 10 frames that is 9 + 1 = 10 newlines.
    EXPECT_EQ(lines, record.frames.size() - 1 + 1);
    EXPECT_NE(text.find("[C]: in ?"), std::string::npos);
}

TEST(ScriptEngine, DestructorNoticesAndManagerOwnership)
{
    bool firstDeleted = false;
    auto* engine = new CountingEngine();
    engine->deleted = &firstDeleted;
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    EXPECT_FALSE(firstDeleted);

    (new Probe())->release();
    EXPECT_EQ(engine->removed, 0);  // never reached Lua: no call
    auto* known = new Probe();
    known->luaID = 7;
    known->release();
    EXPECT_EQ(engine->removed, 1);

    // With this type the engine hears of every object, so the next probe is reported although its
    // luaID was never set.
    engine->type = kScriptTypeEveryObject;
    (new Probe())->release();
    EXPECT_EQ(engine->removed, 2);

    ScriptHandlerEntry::create(0)->retain();  // handler 0: no call when it dies
    auto* none = ScriptHandlerEntry::create(0);
    none->retain();
    auto* some = ScriptHandlerEntry::create(5);
    some->retain();
    EXPECT_EQ(some->getEntryId(), none->getEntryId() + 1);
    // Drops the references held by the pool, so each release below gives up the last one and
    // destroys its entry.
    PoolManager::getInstance()->getCurrentPool()->clear();
    none->release();
    some->release();
    EXPECT_EQ(engine->handlersRemoved, 1);

    // The manager owns its engine and deletes the former one here, so engine must not be used from
    // this point on.
    ScriptEngineManager::getInstance()->setScriptEngine(new CountingEngine());
    EXPECT_TRUE(firstDeleted);
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
}

TEST(ScriptEngine, CommonEventNameIsTruncatedAndObserverLookup)
{
    std::string longName(100, 'x');
    ScriptCommonEventData data(3, longName.c_str());
    // 100 characters go in and 63 stay; the buffer still ends in a null, or building a string from
    // it would run on.
    EXPECT_EQ(std::string(data.eventName), std::string(63, 'x'));
    EXPECT_EQ(data.eventSourceClassName[0], '\0');

    auto* center = __NotificationCenter::getInstance();
    center->removeAllObservers();
    EXPECT_EQ(center->getObserverHandlerByName("a"), 0);
    center->addObserver("a", 11);
    center->addObserver("a", 12);
    center->addObserver("", 13);
    // The handler added first under a name is found, 11 rather than 12. 0 means none, which is
    // also the answer for an empty name although 13 was added under it.
    EXPECT_EQ(center->getObserverHandlerByName("a"), 11);
    EXPECT_EQ(center->getObserverHandlerByName(""), 0);
    EXPECT_EQ(center->getObserverHandlerByName("b"), 0);
    center->removeAllObservers();
}
