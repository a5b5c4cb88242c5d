// Pacing of the output at the line's byte rate, in bursts as a UART receive FIFO hands them
// over: a burst when the FIFO's trigger level of bytes has come in, and the rest when the line
// has been quiet for the receive time-out after the last of them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

class Pacer {
public:
    // 8N1: ten bit times a byte. baud 0 means unpaced: everything is always allowed.
    Pacer(long baud, std::size_t burst);

    // Nothing waits at `now_ns` (CLOCK_MONOTONIC): the line is quiet, and bytes queued from now
    // on begin their line time now at the earliest. Quiet time earns nothing.
    void idle(std::int64_t now_ns);

    // Bytes that may go out at `now_ns` with `waiting` bytes queued, back to back on the line:
    // every whole burst whose last byte has come in by now (more than one after a late
    // wake-up, within 100 ms; later than that the process was held up, and one burst goes and
    // the line's schedule starts again), and fewer than a burst left once their line time and
    // the receive time-out (32 bit times, a PL011's) have passed.
    std::size_t allowance(std::int64_t now_ns, std::size_t waiting) const;
    // `n` bytes of allowance() went out at `now_ns`.
    void sent(std::size_t n, std::int64_t now_ns);
    // When the next burst, or with fewer than a burst waiting, the rest, is handed over.
    std::int64_t due_ns(std::size_t waiting) const;
    // Of `waiting` bytes, how many have begun their line time by `now_ns`.
    std::size_t begun(std::int64_t now_ns, std::size_t waiting) const;

private:
    std::int64_t line_time_ns(std::size_t bytes) const;
    // Of `waiting` bytes, how many have come in by `now_ns`.
    std::size_t arrived(std::int64_t now_ns, std::size_t waiting) const;
    // When the next `bytes` bytes are all handed over, if no more than those wait.
    std::int64_t handed_over_ns(std::size_t bytes) const;

    long baud_;
    std::size_t burst_;
    std::int64_t line_ns_ = 0;  // the end of the line time of the bytes sent so far
};

}  // namespace sim
