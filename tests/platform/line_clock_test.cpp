// The paced read's line clock on a made-up line: bursts that reach the kernel's queue at
// given times, and a reader that calls the clock as the serial layer does (sleep if it says
// so, read what is there or wait for the next burst, tell it what the read got). Times are
// exact, so each row shows what the clock decides, not what a loaded machine's timers did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "line_clock.h"

namespace {

constexpr long long ms = 1000000;
constexpr long long s = 1000 * ms;
constexpr int chunk = 799;      // what the program announces per pass
constexpr int buffer = 4096;    // the serial layer's receive buffer
constexpr int baud = 9600;
constexpr long long byte_ns = 1041666;  // 10 bits at 9600 baud
constexpr long long deadline_after = 10 * s;
constexpr long long opened = 1000 * s;  // the monotonic clock's reading at the opening
// A sleep that trusts the line's bursts ends this long after the clock says the last one is
// in, so a block's last byte is handed out at most this late on a line that keeps its times.
constexpr long long after_last_burst = 400000;

// When each byte of a made-up line reaches the kernel's queue, in order.
struct Line {
    std::vector<long long> arrival;
    long long end = opened;  // when the line's last byte so far was in, at its pace

    // `bytes` more, one every `ns`, handed over `size` at a time when a burst's last is in.
    Line &paced(int bytes, int size, long long ns = byte_ns)
    {
        for (int at = 0; at < bytes; at += size) {
            const int n = std::min(size, bytes - at);
            end += n * ns;
            arrival.insert(arrival.end(), n, end);
        }
        return *this;
    }
    // The last burst so far handed over late (an interrupt served late, a FIFO's time-out).
    Line &late(long long ns)
    {
        const long long was = arrival.back();
        for (auto it = arrival.rbegin(); it != arrival.rend() && *it == was; ++it)
            *it += ns;
        return *this;
    }
    // `bytes` more, all at once: a terminal written as fast as it takes them.
    Line &at_once(int bytes)
    {
        arrival.insert(arrival.end(), bytes, end);
        return *this;
    }
    Line &silent(long long ns)
    {
        end += ns;
        return *this;
    }
};

struct Case {
    const char *legend;
    Line line;
    std::vector<int> blocks;  // announced sizes, read one after the other
    std::size_t settled = 1;  // the blocks before it find the line's pace
    int most_wakeups = 3;     // per whole block from `settled` on
    long long most_late = after_last_burst;  // each block's last byte handed out at most so late
    double mean_wakeups = 0;  // the same, on average (0: not asked)
    std::size_t misses = 0;   // calls that get -1, each 10 s after the call
    int line_baud = baud;
    long long first_call = opened;
    long long sleeps_end_late = 0;  // a timer or a scheduler that wakes the reader late
};

struct Block {
    int wakeups = 0;     // sleeps, and reads that waited for a burst
    bool whole = true;   // no call got -1
    long long late = 0;  // a whole block's last byte handed out after the reader could have
    long long resumed_late = 0;  // the first byte after a -1, the same
};

struct Outcome {
    std::vector<Block> blocks;
    std::vector<long long> misses;  // how long after the call each -1 came
};

// The case's blocks read from its line, call by call as serialGetchar makes them. A byte
// is late by the time it was handed out after it came, or after its block was asked for if
// it had come before (bytes queued while the reader was busy are not the clock's doing).
Outcome read_blocks(const Case &c)
{
    const std::vector<long long> &arrival = c.line.arrival;
    LineClock clock;
    line_clock_start(&clock, c.line_baud, buffer, opened);
    long long now = c.first_call;
    std::size_t taken = 0;     // bytes read from the queue
    std::size_t buffered = 0;  // of them, not handed out yet
    auto queued = [&] {
        return static_cast<std::size_t>(
                   std::upper_bound(arrival.begin(), arrival.end(), now) - arrival.begin()) -
               taken;
    };
    long long block_from = now;  // when the reader asked for the block's first byte
    auto late = [&](std::size_t byte) { return now - std::max(arrival[byte], block_from); };
    Outcome out;
    for (int size : c.blocks) {
        block_from = now;
        Block block;
        bool missed = false;
        for (int wanted = size; wanted > 0; --wanted) {
            if (buffered > 0) {
                --buffered;
                continue;
            }
            const long long call = now;
            const long long deadline = call + deadline_after;
            long long wake = 0;
            if (line_clock_sleep(&clock, wanted, now, deadline, &wake)) {
                now = wake + c.sleeps_end_late;
                block.wakeups++;
            }
            const long long waited_from = now;
            if (queued() == 0) {
                block.wakeups++;
                const bool comes = taken < arrival.size() && arrival[taken] <= deadline;
                now = comes ? arrival[taken] : std::max(now, deadline);
            }
            const std::size_t n = std::min<std::size_t>(queued(), buffer);
            if (n == 0) {
                out.misses.push_back(now - call);
                block.whole = false;
                missed = true;
                line_clock_lose_pace(&clock);
                continue;
            }
            if (missed)
                block.resumed_late = late(taken);
            missed = false;
            line_clock_read(&clock, static_cast<long long>(n), waited_from, now);
            taken += n;
            buffered = n - 1;
        }
        if (block.whole)
            block.late = late(taken - buffered - 1);
        out.blocks.push_back(block);
    }
    return out;
}

// `chunks` chunks' worth in 16-byte bursts, the burst that ends every `nth` chunk handed over
// `ns` late.
Line late_every(int nth, long long ns, int chunks)
{
    Line line;
    for (int k = 0; k < chunks; k++) {
        const long long from = static_cast<long long>(line.arrival.size());
        const long long to = static_cast<long long>(k + 1) * chunk;
        const long long edge = (to + 15) / 16 * 16;  // the end of the burst with this chunk's last
        line.paced(static_cast<int>(edge - from), 16);
        if (k % nth == nth - 1)
            line.late(ns);
    }
    return line;
}

std::vector<int> chunks(int n)
{
    return std::vector<int>(static_cast<std::size_t>(n), chunk);
}

std::string describe(const Outcome &out)
{
    std::string text = "wake-ups/last byte late by ms, a block at a time:";
    for (const Block &b : out.blocks)
        text += " " + std::to_string(b.wakeups) + "/" + (b.whole ? std::to_string(b.late / ms) : "-");
    return text;
}

void check(const Case &c)
{
    ASSERT_GE(c.line.arrival.size(), static_cast<std::size_t>(std::accumulate(
                                         c.blocks.begin(), c.blocks.end(), 0)))
        << c.legend << ": a line that ends early gives -1s of its own";
    const Outcome out = read_blocks(c);
    SCOPED_TRACE(std::string(c.legend) + "\n" + describe(out));
    double wakeups = 0;
    for (std::size_t i = c.settled; i < out.blocks.size(); ++i) {
        const Block &b = out.blocks[i];
        wakeups += b.wakeups;
        EXPECT_EQ(b.resumed_late, 0) << "block " << i << ": a sleep after a -1";
        if (!b.whole)
            continue;  // the silence's own wake-ups
        EXPECT_LE(b.wakeups, c.most_wakeups) << "block " << i;
        EXPECT_LE(b.late, c.most_late) << "block " << i << ": slept past its last byte";
    }
    if (c.mean_wakeups > 0) {
        EXPECT_LE(wakeups / static_cast<double>(out.blocks.size() - c.settled), c.mean_wakeups);
    }
    EXPECT_EQ(out.misses.size(), c.misses);
    for (long long waited : out.misses)
        EXPECT_EQ(waited, deadline_after) << "a -1 not 10 s after its call";
}

}  // namespace

TEST(LineClock, paced_line_is_slept_through_and_the_last_byte_handed_out_as_it_comes)
{
    // As the bench's paced run: 50 passes, counted from the end of the first. The line goes
    // on after the last block, as a receiver's does (see the row of a line that stops).
    const Case cases[] = {
        {.legend = "16-byte bursts, as the simulator sends them: once the clock has seen the "
                   "last bursts come when it said, one wake-up a block, the timer's just after "
                   "the last burst; a look at the last bursts (a wake-up more) after 1, 2, 4, "
                   "8 and then every 16 blocks",
         .line = Line().paced(51 * chunk, 16), .blocks = chunks(50), .mean_wakeups = 1.2},
        {.legend = "8-byte bursts, as the Pi's PL011 hands them over at half its FIFO",
         .line = Line().paced(51 * chunk, 8), .blocks = chunks(50), .mean_wakeups = 1.2},
        {.legend = "a line 0.2 % faster than its rate, 16-byte bursts, each sleep ending 2 ms "
                   "late (a loaded machine's timer): its bursts never come when the clock says, "
                   "so every sleep ends before the last byte, as on a line of unknown bursts",
         .line = Line().paced(50 * chunk, 16, byte_ns * 998 / 1000), .blocks = chunks(50),
         .sleeps_end_late = 2 * ms},
        {.legend = "the same at 8-byte bursts",
         .line = Line().paced(50 * chunk, 8, byte_ns * 998 / 1000), .blocks = chunks(50),
         .sleeps_end_late = 2 * ms},
        {.legend = "the burst with a chunk's last byte handed over 3 ms late (an interrupt "
                   "served late): the next sleep ends as much later, still before the last "
                   "byte, and the clock's lead is its own error, put right, not a fast line",
         .line = Line().paced(3 * chunk, 16).late(3 * ms).paced(20 * chunk + 1, 16),
         .blocks = chunks(23), .mean_wakeups = 1.5},
        {.legend = "a burst's worth more than the rate allows while the clock trusts the bursts "
                   "(16 bytes at once): the read after the sleep gets more than it aimed at, "
                   "and the next sleep looks at the last bursts again instead of ending late",
         .line = Line().paced(20 * chunk, 16).at_once(16).paced(11 * chunk, 16),
         .blocks = chunks(30)},
        {.legend = "the last burst of every fifth block handed over 3 ms late: that block reads "
                   "it as it comes, and the clock looks at the next blocks' last bursts until "
                   "they come when it says; never late, under 2 wake-ups a block",
         .line = late_every(5, 3 * ms, 41), .blocks = chunks(40), .most_wakeups = 4,
         .mean_wakeups = 2},
        {.legend = "a line that stops in the middle of a burst while the clock trusts its "
                   "bursts: the short last burst is read when a whole one would be in, a "
                   "burst's line time late at most",
         .line = Line().paced(40 * chunk + 5, 16), .blocks = chunks(40),
         .most_late = 16 * byte_ns},
        {.legend = "a chunk, then the rest of a replay queued at once right after the "
                   "opening: the first read comes before any sleep, nothing queued is held back",
         .line = Line().silent(300 * ms).at_once(chunk).silent(ms).at_once(3 * chunk),
         .blocks = chunks(4), .settled = 0, .most_wakeups = 1, .first_call = opened + 300 * ms},
        {.legend = "4.5 s of silence, then sixteen chunks at once: the first call waits for "
                   "them, and each read that filled the buffer is followed by another read, "
                   "never a sleep, until the queue is empty",
         .line = Line().silent(4500 * ms).at_once(16 * chunk), .blocks = chunks(16),
         .settled = 0, .most_wakeups = 1},
        {.legend = "a line ten times its rate after a paced chunk (a terminal written faster "
                   "than a UART can bring bytes): one sleep before the clock has seen the "
                   "speed, then each burst read as it comes",
         .line = Line().paced(chunk, 16).paced(40 * chunk, 16, byte_ns / 10),
         .blocks = chunks(41), .settled = 2, .most_wakeups = 50},
        {.legend = "twenty chunks at once, 5 s of silence, then paced: the clock led by one "
                   "buffer's line time (4.3 s) at most, so the paced chunks are slept through",
         .line = Line().at_once(20 * chunk).silent(5 * s).paced(11 * chunk, 16),
         .blocks = chunks(30), .settled = 21},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(LineClock, silent_line_gives_minus_one_ten_seconds_after_the_call_sleep_included)
{
    const Case cases[] = {
        {.legend = "12 s of silence in the middle of a chunk: one -1 at 10 s, then the next "
                   "byte read as it comes, and the line slept through again",
         .line = Line().paced(2 * chunk + 400, 16).silent(12 * s).paced(5 * chunk - 400, 16),
         .blocks = chunks(6), .misses = 1},
        {.legend = "at 300 baud a chunk's line time is 26.6 s: the sleep ends at the call's "
                   "10 s, and the next byte is read before any sleep",
         .line = Line().paced(1, 1, 10 * s / 300).silent(12 * s).paced(chunk, 16, 10 * s / 300),
         .blocks = {1, chunk}, .misses = 1, .line_baud = 300},
    };
    for (const Case &c : cases)
        check(c);
}
