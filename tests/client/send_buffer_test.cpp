// The send buffer taken off in pieces while frames keep coming: every byte
// leaves once and in order, the bytes still waiting stay where they are when
// a little is taken, dropUnfinishedFrame and the limit count only what waits,
// and the memory of a large backlog goes back once little waits again.

#include "client/SendBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Frame i: 4 + i % 61 bytes, each one (i * 7 + offset) % 251.
std::vector<unsigned char> frameBytes(int i)
{
    std::vector<unsigned char> f(4 + static_cast<size_t>(i % 61));
    for (size_t k = 0; k < f.size(); ++k) {
        f[k] = static_cast<unsigned char>((i * 7 + static_cast<int>(k)) % 251);
    }
    return f;
}

// Takes up to `most` bytes off the front into `out`; returns how many.
size_t take(net::SendBuffer& buffer, size_t most, std::vector<unsigned char>& out)
{
    long got = buffer.drain([&](const void* p, size_t n) {
        size_t k = n < most ? n : most;
        const auto* bytes = static_cast<const unsigned char*>(p);
        out.insert(out.end(), bytes, bytes + k);
        return static_cast<long>(k);
    });
    return got > 0 ? static_cast<size_t>(got) : 0;
}

class SendBufferTest : public ::testing::Test {
protected:
    void TearDown() override { net::set_max_send_buffer(16u * 1024u * 1024u); }
};

} // namespace

TEST_F(SendBufferTest, PiecesTakenBetweenAppendsLeaveInOrder)
{
    net::SendBuffer buffer;
    std::vector<unsigned char> expected, sent;
    const size_t pieces[] = {1, 3, 64, 7, 500, 2, 4096, 13};
    int next = 0;
    for (int round = 0; round < 400; ++round) {
        for (int k = 0; k < 1 + round % 5; ++k) {
            auto f = frameBytes(next++);
            ASSERT_TRUE(buffer.append(f.data(), f.size()));
            expected.insert(expected.end(), f.begin(), f.end());
        }
        take(buffer, pieces[round % 8], sent);
        ASSERT_EQ(buffer.pending(), expected.size() - sent.size());
    }
    while (take(buffer, 37, sent) > 0) {
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(buffer.pending(), 0u);
}

// Taking a few bytes off a large backlog must not move the rest: the next
// drain is offered the bytes where they already were.
TEST_F(SendBufferTest, TakingAFewBytesLeavesTheRestWhereItIs)
{
    net::SendBuffer buffer;
    std::vector<unsigned char> big(1024 * 1024, 0x5A);
    ASSERT_TRUE(buffer.append(big.data(), big.size()));
    const unsigned char* first = nullptr;
    buffer.drain([&](const void* p, size_t) {
        first = static_cast<const unsigned char*>(p);
        return 100L;
    });
    const unsigned char* second = nullptr;
    size_t offered = 0;
    buffer.drain([&](const void* p, size_t n) {
        second = static_cast<const unsigned char*>(p);
        offered = n;
        return 0L;
    });
    EXPECT_EQ(second, first + 100);
    EXPECT_EQ(offered, big.size() - 100);
}

TEST_F(SendBufferTest, TheLimitAndTheUnfinishedFrameCountOnlyWhatWaits)
{
    net::set_max_send_buffer(100);
    net::SendBuffer buffer;
    std::vector<unsigned char> sixty(60, 'a'), forty(40, 'b'), out;
    ASSERT_TRUE(buffer.append(sixty.data(), sixty.size()));
    ASSERT_TRUE(buffer.append(forty.data(), forty.size()));
    EXPECT_FALSE(buffer.append("c", 1));
    EXPECT_EQ(take(buffer, 50, out), 50u);
    // 50 wait: a frame of 50 fits, one of 51 does not.
    EXPECT_FALSE(buffer.append(std::vector<unsigned char>(51, 'x').data(), 51));
    ASSERT_TRUE(buffer.append(std::vector<unsigned char>(50, 'd').data(), 50));
    // The first frame is 10 bytes short of its end: those go, the rest stays whole.
    EXPECT_EQ(buffer.dropUnfinishedFrame(), 10u);
    EXPECT_EQ(buffer.dropUnfinishedFrame(), 0u);
    out.clear();
    while (take(buffer, 33, out) > 0) {
    }
    std::vector<unsigned char> rest(forty);
    rest.insert(rest.end(), 50, 'd');
    EXPECT_EQ(out, rest);
}

TEST_F(SendBufferTest, ALargeBacklogGivesItsMemoryBackOnceLittleWaits)
{
    net::SendBuffer buffer;
    std::vector<unsigned char> frame(256 * 1024, 0x11), out;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(buffer.append(frame.data(), frame.size()));
    }
    EXPECT_GE(buffer.capacity(), 4u * 1024u * 1024u);
    while (buffer.pending() > net::kept_capacity / 4) {
        out.clear();
        take(buffer, 8192, out);
    }
    EXPECT_LE(buffer.capacity(), net::kept_capacity);

    // Emptied at once by clear (a disconnect) as well.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(buffer.append(frame.data(), frame.size()));
    }
    buffer.clear();
    EXPECT_LE(buffer.capacity(), net::kept_capacity);
}
