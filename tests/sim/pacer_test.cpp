// The pacer: bursts no faster than the byte rate, no credit for idle time.
#include <gtest/gtest.h>

#include "pacer.h"

namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr std::size_t endless = 1'000'000;  // bytes waiting: more than any window sends

// Bytes that go out in `window_ns` when bursts are sent as soon as due, the clock polled every
// `step_ns`.
std::size_t bytes_in(sim::Pacer &pacer, std::int64_t start, std::int64_t window_ns,
                     std::int64_t step_ns)
{
    std::size_t total = 0;
    for (std::int64_t now = start; now < start + window_ns; now += step_ns) {
        std::size_t n = pacer.allowance(now, endless);
        if (n > 0) {
            pacer.sent(n, now);
            total += n;
        }
    }
    return total;
}

TEST(Pacer, HoldsTheByteRateOfTheBaud)
{
    struct Case {
        long baud;
        std::size_t burst;
        std::int64_t step_ns;
        std::size_t per_second;
    } cases[] = {
        {9600, 16, 1 * ms / 10, 960},
        {9600, 1, 1 * ms / 10, 960},
        {9600, 16, 7 * ms, 960},   // late wake-ups: each burst starts at its due time
        {9600, 16, 45 * ms, 960},  // later than a burst lasts: what is owed goes at once
        {115200, 64, 1 * ms / 10, 11520},
    };
    for (const Case &c : cases) {
        sim::Pacer pacer(c.baud, c.burst);
        std::size_t sent = bytes_in(pacer, 0, 10'000 * ms, c.step_ns);
        EXPECT_NEAR(static_cast<double>(sent), 10.0 * c.per_second, 2.0 * c.burst)
            << c.baud << " baud, bursts of " << c.burst << ", step " << c.step_ns;
    }
}

TEST(Pacer, BurstWaitsItsOwnLengthAndIdleEarnsNothing)
{
    sim::Pacer pacer(9600, 16);
    EXPECT_EQ(pacer.allowance(0, endless), 16u);
    pacer.sent(16, 0);
    EXPECT_EQ(pacer.due_ns(endless), 16 * 10 * 1'000'000'000LL / 9600);  // 16.67 ms
    EXPECT_EQ(pacer.allowance(16 * ms, endless), 0u);
    EXPECT_EQ(pacer.allowance(17 * ms, endless), 16u);
    EXPECT_EQ(pacer.allowance(67 * ms, endless), 16u + 48u) << "50 ms late: three bursts owed";
    EXPECT_EQ(pacer.allowance(5'000 * ms, endless), 16u) << "nothing owed after an idle line";
    pacer.sent(16, 5'000 * ms);
    EXPECT_EQ(pacer.due_ns(endless), 5'000 * ms + 16 * 10 * 1'000'000'000LL / 9600);
}

TEST(Pacer, RestOfABurstWaitsForTheReceiveTimeOut)
{
    sim::Pacer pacer(9600, 8);
    EXPECT_EQ(pacer.allowance(0, 20), 8u);
    pacer.sent(8, 0);
    const std::int64_t second = pacer.due_ns(20);
    EXPECT_EQ(pacer.allowance(second, 12), 8u) << "a whole burst at its time";
    pacer.sent(8, second);
    const std::int64_t free = pacer.due_ns(endless);
    // Four bytes left: their line time, then 32 bit times of quiet, as a PL011 hands them over.
    EXPECT_EQ(pacer.due_ns(4), free + (4 * 10 + 32) * 1'000'000'000LL / 9600);
    EXPECT_EQ(pacer.allowance(pacer.due_ns(4) - 1, 4), 0u);
    EXPECT_GE(pacer.allowance(pacer.due_ns(4), 4), 4u);
    EXPECT_EQ(pacer.due_ns(8), free) << "bytes enough for a burst do not wait";
}

TEST(Pacer, UnpacedAllowsEverything)
{
    sim::Pacer pacer(0, 16);
    pacer.sent(100'000, 0);
    EXPECT_GT(pacer.allowance(0, endless), 1'000'000u);
}

}  // namespace
