// The pacer: bursts no faster than the byte rate, handed over as a PL011 does, no credit for
// quiet or held-up time.
#include <gtest/gtest.h>

#include "pacer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

// The line time of `bits` bit times at 9600 baud.
constexpr std::int64_t bits_ns(std::int64_t bits)
{
    return bits * 1'000'000'000 / 9600;
}
constexpr std::int64_t burst_16_ns = bits_ns(160);  // 16.67 ms

TEST(Pacer, BurstGoesWhenItsLastByteIsInAndAHeldUpProcessEarnsNothing)
{
    sim::Pacer pacer(9600, 16);
    EXPECT_EQ(pacer.due_ns(endless), burst_16_ns);
    EXPECT_EQ(pacer.allowance(16 * ms, endless), 0u) << "the 16th byte is still on the line";
    EXPECT_EQ(pacer.begun(16 * ms, endless), 16u);
    EXPECT_EQ(pacer.begun(16 * ms, 10), 10u);
    EXPECT_EQ(pacer.allowance(17 * ms, endless), 16u);
    pacer.sent(16, 17 * ms);
    EXPECT_EQ(pacer.due_ns(endless), 2 * burst_16_ns) << "the line's schedule, not the wake-up's";
    EXPECT_EQ(pacer.allowance(67 * ms, endless), 48u) << "50 ms late: three more bursts are in";
    EXPECT_EQ(pacer.allowance(5'000 * ms, endless), 16u) << "held up for seconds: one burst";
    pacer.sent(16, 5'000 * ms);
    EXPECT_EQ(pacer.due_ns(endless), 5'000 * ms + burst_16_ns);
}

// What a PL011 hands over, and when, for bytes queued on a quiet line: each burst when its
// last byte has come in, the rest 32 bit times after the last byte. The pacer is asked at
// each time it says is due, as the receiver's loop does.
TEST(Pacer, HandsOverAsAPl011ReceiveFifo)
{
    struct Handover {
        std::int64_t bits;  // bit times after the first queued byte began
        std::size_t bytes;
    };
    struct Queued {
        std::int64_t bits;
        std::size_t bytes;
    };
    struct Case {
        const char *what;
        std::size_t burst;
        std::vector<Queued> queued;
        std::vector<Handover> expected;
    } cases[] = {
        {"two bursts and a rest of 9", 16, {{0, 41}},
         {{160, 16}, {320, 16}, {320 + 90 + 32, 9}}},
        {"five 8-byte bursts and a rest of 1", 8, {{0, 41}},
         {{80, 8}, {160, 8}, {240, 8}, {320, 8}, {400, 8}, {400 + 10 + 32, 1}}},
        {"whole bursts only", 16, {{0, 32}}, {{160, 16}, {320, 16}}},
        {"less than a burst", 16, {{0, 5}}, {{50 + 32, 5}}},
        {"a quiet line earns nothing", 16, {{0, 20}, {960, 20}},
         {{160, 16}, {200 + 32, 4}, {960 + 160, 16}, {960 + 200 + 32, 4}}},
        {"more queued before the rest went", 16, {{0, 20}, {200, 20}},
         {{160, 16}, {320, 16}, {400 + 32, 8}}},
    };
    for (const Case &c : cases) {
        sim::Pacer pacer(9600, c.burst);
        std::vector<Handover> seen;
        std::size_t waiting = 0;
        std::int64_t now = 0;
        auto queue = c.queued.begin();
        for (int step = 0; step < 100 && (waiting > 0 || queue != c.queued.end()); ++step) {
            std::int64_t next_queued = queue == c.queued.end() ? INT64_MAX : bits_ns(queue->bits);
            now = std::max(now, waiting == 0 ? next_queued
                                             : std::min(pacer.due_ns(waiting), next_queued));
            if (now == next_queued) {
                if (waiting == 0)
                    pacer.idle(now);
                waiting += queue++->bytes;
            }
            std::size_t n = std::min(pacer.allowance(now, waiting), waiting);
            if (n == 0)
                continue;
            pacer.sent(n, now);
            waiting -= n;
            seen.push_back({(now * 9600 + 500'000'000) / 1'000'000'000, n});
        }
        ASSERT_EQ(seen.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].bits, c.expected[i].bits) << c.what << ", hand-over " << i;
            EXPECT_EQ(seen[i].bytes, c.expected[i].bytes) << c.what << ", hand-over " << i;
        }
    }
}

TEST(Pacer, UnpacedAllowsEverything)
{
    sim::Pacer pacer(0, 16);
    pacer.sent(100'000, 0);
    EXPECT_GT(pacer.allowance(0, endless), 1'000'000u);
}

}  // namespace
