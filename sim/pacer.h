// Pacing of the output at the line's byte rate, in bursts as a UART receive FIFO delivers them:
// a burst when the FIFO reaches its trigger level, and the rest when the line has been quiet
// for the receive time-out.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

class Pacer {
public:
    // 8N1: ten bit times a byte. baud 0 means unpaced: everything is always allowed.
    Pacer(long baud, std::size_t burst);

    // Bytes that may go out at `now_ns` (CLOCK_MONOTONIC) with `waiting` bytes to send: 0 before
    // the next burst is due, then a burst, or as many whole bursts as the line would have
    // carried since (within 100 ms; later than that the line was idle, and idle time earns
    // nothing). Fewer than a burst waiting go out once their line time and the receive
    // time-out (32 bit times, a PL011's) have passed.
    std::size_t allowance(std::int64_t now_ns, std::size_t waiting) const;
    // `n` bytes went out at `now_ns`; the next burst is due n byte-times after this one was due,
    // or after now when the line had been idle.
    void sent(std::size_t n, std::int64_t now_ns);
    // When the next burst, or with fewer than a burst waiting, the rest, is due.
    std::int64_t due_ns(std::size_t waiting) const;

private:
    long baud_;
    std::size_t burst_;
    std::int64_t due_ns_ = 0;
};

}  // namespace sim
