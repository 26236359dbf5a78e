/*
 * Checks a queue that gives items back in the order they came. Peeking leaves the queue unchanged;
 * on an empty queue it answers null and dequeue answers nothing.
 */
#include "log/LogQueue.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(LogQueueTest, EmptyQueueAnswersNothing)
{
    LogQueue<std::string> queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.dequeue());
    EXPECT_EQ(queue.peek(0), nullptr);
    EXPECT_EQ(queue.peekHead(), nullptr);
    EXPECT_EQ(queue.peekTail(), nullptr);
}

TEST(LogQueueTest, FirstInFirstOut)
{
    LogQueue<std::string> queue;
    for (const char* item : { "a", "b", "c" })
        queue.enqueue(item);

    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(*queue.peekHead(), "a");
    // Positions count from the head at 0, so with three items peek(3) is one past the tail.
    EXPECT_EQ(*queue.peekTail(), "c");
    EXPECT_EQ(*queue.peek(1), "b");
    EXPECT_EQ(queue.peek(3), nullptr);

    EXPECT_EQ(queue.dequeue(), "a");
    EXPECT_EQ(*queue.peekHead(), "b");
    EXPECT_EQ(queue.dequeue(), "b");
    EXPECT_EQ(queue.dequeue(), "c");
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.dequeue());
}

} // namespace
