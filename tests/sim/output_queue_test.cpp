// The output queue: answers at sentence boundaries, sentences counted as they finish.
#include <gtest/gtest.h>

#include "output_queue.h"

namespace {

TEST(OutputQueue, AnswerWaitsForTheSentenceInProgress)
{
    sim::OutputQueue queue;
    queue.push_back("$A1\r\n");
    queue.push_back("$A2\r\n");
    EXPECT_EQ(queue.consume(2), 0);
    queue.push_answer("$R1\r\n");
    queue.push_answer("$R2\r\n");
    EXPECT_EQ(queue.peek(100), "1\r\n$R1\r\n$R2\r\n$A2\r\n");
    EXPECT_EQ(queue.peek(6), "1\r\n$R1");
    EXPECT_EQ(queue.bytes(), 18u);
}

TEST(OutputQueue, AnswerGoesFirstAtABoundaryAndCanBeCutByABurst)
{
    sim::OutputQueue queue;
    queue.push_back("$A1\r\n");
    queue.push_answer("$R1\r\n");
    EXPECT_EQ(queue.consume(2), 0);  // into the answer
    queue.push_answer("$R2\r\n");
    EXPECT_EQ(queue.peek(100), "1\r\n$R2\r\n$A1\r\n");
    EXPECT_EQ(queue.consume(3), 0);  // answers are not counted as sentences
    EXPECT_EQ(queue.consume(10), 1);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.peek(10), "");
}

TEST(OutputQueue, AnswerWaitsForTheSentencesAlreadyOnTheLine)
{
    struct Case {
        std::size_t on_its_way;
        std::size_t consumed_first;
        const char *order;
    } cases[] = {
        {0, 0, "$R\r\n$A1\r\n$A2\r\n"},
        {5, 0, "$A1\r\n$R\r\n$A2\r\n"},  // A1 whole on the line, A2 not begun
        {7, 0, "$A1\r\n$A2\r\n$R\r\n"},  // A2 begun
        {3, 2, "$A1\r\n$R\r\n$A2\r\n"},  // counted from what has gone out
        {4, 2, "$A1\r\n$A2\r\n$R\r\n"},
    };
    for (const Case &c : cases) {
        sim::OutputQueue queue;
        queue.push_back("$A1\r\n");
        queue.push_back("$A2\r\n");
        std::string sent = queue.peek(c.consumed_first);
        queue.consume(c.consumed_first);
        queue.push_answer("$R\r\n", c.on_its_way);
        EXPECT_EQ(sent + queue.peek(100), c.order) << c.on_its_way << " on its way";
        while (!queue.empty()) {  // consume() takes the order peek() showed
            sent += queue.front();
            queue.consume(queue.front().size());
        }
        EXPECT_EQ(sent, c.order) << c.on_its_way << " on its way";
    }
}

TEST(OutputQueue, ConsumeCountsFinishedSentencesNotJunk)
{
    sim::OutputQueue queue;
    queue.push_back("xx", false);
    queue.push_back("$A1\r\n");
    queue.push_back("$A2\r\n");
    queue.push_back("", true);  // nothing to send, nothing to count
    EXPECT_EQ(queue.consume(4), 0);
    EXPECT_EQ(queue.consume(8), 2);
    EXPECT_TRUE(queue.empty());
    queue.push_back("$A3\r\n");
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
}

}  // namespace
