// Pacing of the output at the line's byte rate, in bursts as a UART receive FIFO hands them over.
#include "pacer.h"

#include <algorithm>
#include <limits>

namespace sim {
namespace {

constexpr std::int64_t bits_per_byte = 10;  // start bit, 8 data bits, stop bit
constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr std::int64_t ns_per_byte_at_1_baud = bits_per_byte * ns_per_second;
// A burst sent this late is still on the line's schedule: a process woken late (a loaded
// machine) sends what the line would have carried meanwhile. Beyond it the process was held
// up, and the line starts again.
constexpr std::int64_t catch_up_ns = 100'000'000;
// A UART hands over a FIFO below its trigger level once no byte has come for this long after
// the last one: 32 bit times on the PL011 (the 16550's four characters are close).
constexpr std::int64_t receive_timeout_bits = 32;

}  // namespace

Pacer::Pacer(long baud, std::size_t burst) : baud_(baud), burst_(burst) {}

std::int64_t Pacer::line_time_ns(std::size_t bytes) const
{
    return static_cast<std::int64_t>(bytes) * ns_per_byte_at_1_baud / baud_;
}

std::int64_t Pacer::handed_over_ns(std::size_t bytes) const
{
    std::int64_t in = line_ns_ + line_time_ns(bytes);
    return bytes % burst_ == 0 ? in : in + receive_timeout_bits * ns_per_second / baud_;
}

std::size_t Pacer::arrived(std::int64_t now_ns, std::size_t waiting) const
{
    std::int64_t since = now_ns - line_ns_;
    if (since < 0)
        return 0;
    if (since >= line_time_ns(waiting))
        return waiting;
    // The most bytes whose line_time_ns() fits in `since`.
    return static_cast<std::size_t>(((since + 1) * baud_ - 1) / ns_per_byte_at_1_baud);
}

void Pacer::idle(std::int64_t now_ns)
{
    line_ns_ = std::max(line_ns_, now_ns);
}

std::int64_t Pacer::due_ns(std::size_t waiting) const
{
    if (baud_ == 0 || waiting == 0)
        return line_ns_;
    return handed_over_ns(std::min(waiting, burst_));
}

std::size_t Pacer::allowance(std::int64_t now_ns, std::size_t waiting) const
{
    if (baud_ == 0)
        return std::numeric_limits<std::size_t>::max();
    if (waiting == 0 || now_ns < due_ns(waiting))
        return 0;
    if (now_ns - due_ns(waiting) > catch_up_ns)
        return std::min(waiting, burst_);
    std::size_t in = arrived(now_ns, waiting);
    if (in == waiting && now_ns >= handed_over_ns(waiting))
        return waiting;
    return in - in % burst_;
}

std::size_t Pacer::begun(std::int64_t now_ns, std::size_t waiting) const
{
    if (baud_ == 0 || waiting == 0 || now_ns < line_ns_)
        return 0;
    return std::min(waiting, arrived(now_ns, waiting) + 1);
}

void Pacer::sent(std::size_t n, std::int64_t now_ns)
{
    if (baud_ == 0 || n == 0)
        return;
    bool held_up = now_ns - handed_over_ns(n) > catch_up_ns;
    line_ns_ = held_up ? now_ns : line_ns_ + line_time_ns(n);
}

}  // namespace sim
