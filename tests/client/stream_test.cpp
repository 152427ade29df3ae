/*
 * Exercises a growable byte stream, a recursive mutex with its scoped guard, and a thread starter,
 * using GoogleTest. The stream keeps one cursor for reading and writing, so the cases seek before
 * they read and then check the length, the cursor and the raw bytes together. A write ends the
 * content at the new cursor position, and a read that cannot be met in full leaves the cursor
 * alone. Stream cases begin from fresh objects, so they do not depend on each other's order.
 */
#include "client/Stream.h"
#include "client/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> bytesOf(const wd::CStream& s)
{
    // An empty stream yields an empty vector without at(0) being called, as it has no first byte
    // to point to.
    return s.length() ? std::vector<unsigned char>(s.at(0), s.at(0) + s.length()) : std::vector<unsigned char>{};
}

wd::CStream tenBytes()
{
    const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    return wd::CStream(data, sizeof data);
}

} // namespace

TEST(CStream, ConstructionAndQueries)
{
    wd::CStream reserved(1024);
    EXPECT_EQ(reserved.length(), 0u);
    EXPECT_EQ(reserved.tell(), 0u);

    wd::CStream s = tenBytes();
    EXPECT_EQ(s.length(), 10u);
    EXPECT_EQ(s.tell(), 10u);  // the cursor starts at the end
    int v = 0x11111111;
    s >> v;
    EXPECT_EQ(v, 0x11111111);  // nothing to read until seek(0)
    s.seek(0);
    // Bytes 00 01 02 03 are read lowest first, giving 0x03020100 and leaving 10 - 4 = 6 bytes.
    s >> v;
    EXPECT_EQ(v, 0x03020100);
    EXPECT_EQ(s.remaining(), 6u);

    s.seek(2);
    wd::CStream copy(s);
    EXPECT_EQ(copy.tell(), 2u);
    EXPECT_EQ(bytesOf(copy), bytesOf(s));
}

TEST(CStream, WriteCutsOrGrowsAtTheCursor)
{
    wd::CStream s = tenBytes();
    s.seek(4);
    const unsigned char two[2] = {0xAA, 0xBB};
    // Bytes 4 to 9 are dropped, not just 4 and 5 overwritten, so the length becomes 4 + 2 = 6.
    s.write(two, 2);
    EXPECT_EQ(bytesOf(s), (std::vector<unsigned char>{0, 1, 2, 3, 0xAA, 0xBB}));
    EXPECT_EQ(s.tell(), 6u);

    s.seek(3);
    s.write(two, 0);  // nothing, not even a cut
    EXPECT_EQ(s.length(), 6u);
    EXPECT_EQ(s.tell(), 3u);

    s.seek(5);
    const unsigned char four[4] = {9, 9, 9, 9};
    // Only one old byte lies after the cursor; it is replaced and the stream grows to 5 + 4 = 9.
    s.write(four, 4);
    EXPECT_EQ(bytesOf(s), (std::vector<unsigned char>{0, 1, 2, 3, 0xAA, 9, 9, 9, 9}));

    s.seek(s.length());
    EXPECT_EQ(s.tell(), 9u);
    s.seek(s.length() + 1);
    EXPECT_EQ(s.tell(), 9u);
}

TEST(CStream, ShortReadsReadNothing)
{
    wd::CStream s = tenBytes();
    s.seek(7);
    int i = 42;
    // An int needs four bytes and only three remain, so neither the target nor the cursor changes.
    s >> i;
    EXPECT_EQ(i, 42);
    EXPECT_EQ(s.tell(), 7u);
    double d = 1.5;
    s >> d;
    EXPECT_EQ(d, 1.5);

    std::string str = "keep";
    // Unlike the raw buffer below, a string is changed by a failed read: it ends up with the
    // requested size, filled with zeros.
    EXPECT_FALSE(s.read(str, 5));
    EXPECT_EQ(str, std::string(5, '\0'));
    EXPECT_EQ(s.tell(), 7u);

    unsigned char buf[4] = {1, 1, 1, 1};
    EXPECT_FALSE(s.read(buf, 4));
    EXPECT_EQ(buf[0], 1);
    EXPECT_TRUE(s.read(buf, 3));
    EXPECT_EQ(buf[2], 9);
    EXPECT_EQ(s.remaining(), 0u);

    char c = 'x';
    s >> c;  // at the end: unchanged
    EXPECT_EQ(c, 'x');
}

TEST(CStream, TypedValuesAreLittleEndianAndRoundTrip)
{
    wd::CStream s(16);
    // The casts pick the overload and so the width written. The string goes out as bare
    // characters, with no length or terminator, so the reader must already know to ask for 2.
    s << static_cast<char>(-2) << static_cast<unsigned char>(0xFE) << static_cast<short>(-2)
      << static_cast<unsigned short>(0x0102) << static_cast<int>(-2) << 0x01020304u << 1.5f << -2.25
      << std::string("ab");
    const std::vector<unsigned char> expected = {
        0xFE, 0xFE, 0xFE, 0xFF, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01,
        0x00, 0x00, 0xC0, 0x3F,                          // 1.5f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xC0,  // -2.25
        'a',  'b'};
    EXPECT_EQ(bytesOf(s), expected);

    s.seek(0);
    char c;
    unsigned char uc;
    short sh;
    unsigned short us;
    int i;
    unsigned int u;
    float f;
    double d;
    s >> c >> uc >> sh >> us >> i >> u >> f >> d;
    EXPECT_EQ(c, -2);
    EXPECT_EQ(uc, 0xFE);
    EXPECT_EQ(sh, -2);
    EXPECT_EQ(us, 0x0102);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    std::string rest;
    EXPECT_TRUE(s.read(rest, 2));
    EXPECT_EQ(rest, "ab");
}

TEST(CStream, AppendingAnotherStreamTakesAllOfItWhateverItsCursor)
{
    wd::CStream other = tenBytes();
    other.seek(3);
    wd::CStream s(8);
    // All ten bytes are taken although the cursor of other is at 3, giving 1 + 10 = 11. Appending
    // also moves that cursor to the end.
    s << 'x' << other;
    EXPECT_EQ(s.length(), 11u);
    EXPECT_EQ(*s.at(1), 0);
    EXPECT_EQ(other.tell(), 10u);

    // Source and destination are the same buffer here, so growth must not lose the bytes being
    // copied. The second copy starts at 11 and ends at 21.
    s << s;  // a stream appended to itself doubles
    EXPECT_EQ(s.length(), 22u);
    EXPECT_EQ(*s.at(11), 'x');
    EXPECT_EQ(*s.at(21), 9);
}

TEST(CStream, ResizeClearAndCompact)
{
    wd::CStream s = tenBytes();
    // Growing fills the new bytes with zeros and puts the cursor at the new end.
    s.resize(12);
    EXPECT_EQ(s.tell(), 12u);
    EXPECT_EQ(*s.at(11), 0);
    s.resize(3);
    EXPECT_EQ(bytesOf(s), (std::vector<unsigned char>{0, 1, 2}));

    wd::CStream t = tenBytes();
    t.seek(0);
    unsigned char three[3];
    t.read(three, 3);
    // Drops the three bytes already read: 10 - 3 = 7 remain, and the old byte 3 moves to offset 0.
    t.compact();
    EXPECT_EQ(t.length(), 7u);
    EXPECT_EQ(t.tell(), 0u);
    EXPECT_EQ(*t.at(0), 3);
    t << static_cast<unsigned char>(0xEE);  // overwrites from offset 0 and cuts
    EXPECT_EQ(bytesOf(t), (std::vector<unsigned char>{0xEE}));

    t.clear();
    EXPECT_EQ(t.length(), 0u);
    EXPECT_EQ(t.tell(), 0u);
}

TEST(CStream, ShrinkGivesBackWhatTheContentDoesNotNeed)
{
    wd::CStream s = tenBytes();
    // Growing to 1048576 bytes and back leaves spare capacity for shrink to cut.
    s.resize(1 << 20);
    s.resize(10);
    s.seek(4);
    s.shrink(64);
    EXPECT_EQ(s.capacity(), 64u);
    EXPECT_EQ(bytesOf(s), bytesOf(tenBytes()));
    EXPECT_EQ(s.tell(), 4u);
    s.shrink(4); // never below the content
    EXPECT_EQ(s.capacity(), 10u);
    EXPECT_EQ(bytesOf(s), bytesOf(tenBytes()));
    s.shrink(1000); // nothing to give back
    EXPECT_EQ(s.capacity(), 10u);
    s.clear();
    s.shrink(0);
    EXPECT_EQ(s.capacity(), 0u);
    s.seek(s.length());
    // With capacity at 0, this write has to allocate again; the int literal takes four bytes.
    s << 7;
    EXPECT_EQ(s.length(), 4u);
}

TEST(CStream, DestroyedThroughABasePointerOwnsItsBytes)
{
    struct Derived : wd::CStream {
        explicit Derived(bool* flag) : wd::CStream(4), flag(flag) {}
        // The override compiles only if the base destructor is virtual, which the delete through a
        // base pointer relies on.
        ~Derived() override { *flag = true; }
        bool* flag;
    };
    bool destroyed = false;
    wd::CStream* s = new Derived(&destroyed);
    *s << 7;
    delete s;
    EXPECT_TRUE(destroyed);
}

TEST(CMutex, IsRecursiveAndGuardsAcrossThreads)
{
    CMutex mutex;
    ASSERT_TRUE(mutex.valid());
    {
        CMutexGuard outer(mutex);
        CMutexGuard inner(&mutex);  // the holder may lock again
        inner.release();
        // A second unlock here would give up the hold that outer still has.
        inner.release();            // a second release does nothing
    }

    // A plain long, so the total of 2 * 20000 is certain only if the guard keeps the increments
    // apart.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            CMutexGuard guard(mutex);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);

    CMutexGuard none(nullptr);  // a null mutex is accepted
    none.release();
}

namespace {
// The argument must point to a std::atomic<int> that outlives the thread.
int threadBody(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->fetch_add(5);
    return 17;
}
} // namespace

TEST(StartThread, RunsTheFunctionAndHandsBackAJoinableHandle)
{
    std::atomic<int> value{1};
    pthread_t handle;
    ASSERT_EQ(start_thread(&handle, threadBody, &value), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(handle, &result), 0);
    EXPECT_EQ(value.load(), 6);
    // The int result travels inside the void pointer that pthread_join fills in, so it is cast
    // back, not dereferenced.
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), 17);

    // A null function or null handle gives -1 and starts nothing, so value stays at 1 + 5 = 6.
    EXPECT_EQ(start_thread(&handle, nullptr, &value), -1);
    EXPECT_EQ(start_thread(nullptr, threadBody, &value), -1);
    EXPECT_EQ(value.load(), 6);
}
