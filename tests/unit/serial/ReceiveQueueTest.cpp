/*
 * Checks that CReceiveQueue keeps byte order and its capacity, and that a Push carrying a
 * generation from before a Clear adds nothing.
 */
#include <gtest/gtest.h>

#include "serial/ReceiveQueue.h"

namespace {

std::vector<std::uint8_t> Seq(std::uint8_t from, size_t count) {
    std::vector<std::uint8_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>(from + i);
    return v;
}

TEST(ReceiveQueueTest, KeepsOrderAcrossTheWrapAndStopsAtCapacity) {
    CReceiveQueue q(8);
    const std::uint64_t g = q.Generation();
    EXPECT_EQ(q.Push(Seq(0, 6), g), 6u);
    std::uint8_t out[16];
    bool wasFull = true;
    ASSERT_EQ(q.Pop(std::span(out, 4), wasFull), 4u);
    EXPECT_FALSE(wasFull);
    // Six pushed and four popped leave 4 and 5, so six of these ten fit: 6 to 11. The next Pop
    // therefore gives 4 to 11.
    EXPECT_EQ(q.Push(Seq(6, 10), g), 6u) << "only what fits";
    EXPECT_EQ(q.Free(), 0u);
    ASSERT_EQ(q.Pop(out, wasFull), 8u);
    // The flag tells the state before the Pop, as the queue is empty by now.
    EXPECT_TRUE(wasFull);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), Seq(4, 8));
    EXPECT_EQ(q.Size(), 0u);
}

TEST(ReceiveQueueTest, BytesReadBeforeAClearAreNotAddedAfterIt) {
    CReceiveQueue q(8);
    const std::uint64_t before = q.Generation();
    q.Push(Seq(0, 8), before);
    bool wasFull = false;
    q.Clear(wasFull);
    EXPECT_TRUE(wasFull);
    EXPECT_EQ(q.Push(Seq(0, 3), before), 0u);
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_EQ(q.Push(Seq(9, 3), q.Generation()), 3u);
    std::uint8_t out[8];
    ASSERT_EQ(q.Pop(out, wasFull), 3u);
    EXPECT_EQ(out[0], 9);
}

}  // namespace
