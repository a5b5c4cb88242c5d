// Pacing of the output at the line's byte rate, in bursts as a UART receive FIFO delivers them.
#include "pacer.h"

#include <limits>

namespace sim {
namespace {

constexpr std::int64_t bits_per_byte = 10;  // start bit, 8 data bits, stop bit
constexpr std::int64_t ns_per_second = 1'000'000'000;
// A burst sent this late is still on the line's schedule: a process woken late (a loaded
// machine) sends what the line would have carried meanwhile. Beyond it the line was idle.
constexpr std::int64_t catch_up_ns = 100'000'000;
// A UART hands over a FIFO below its trigger level once no byte has come for this long: 32
// bit times on the PL011 (the 16550's four characters are close).
constexpr std::int64_t receive_timeout_bits = 32;

}  // namespace

Pacer::Pacer(long baud, std::size_t burst) : baud_(baud), burst_(burst) {}

std::int64_t Pacer::due_ns(std::size_t waiting) const
{
    if (baud_ == 0 || waiting == 0 || waiting >= burst_)
        return due_ns_;
    auto bits = static_cast<std::int64_t>(waiting) * bits_per_byte + receive_timeout_bits;
    return due_ns_ + bits * ns_per_second / baud_;
}

std::size_t Pacer::allowance(std::int64_t now_ns, std::size_t waiting) const
{
    if (baud_ == 0)
        return std::numeric_limits<std::size_t>::max();
    if (now_ns < due_ns(waiting))
        return 0;
    std::int64_t owed_ns = now_ns - due_ns_;
    if (owed_ns > catch_up_ns)  // an idle line: no credit
        return burst_;
    auto owed_bytes = static_cast<std::size_t>(owed_ns * baud_ / (bits_per_byte * ns_per_second));
    return burst_ * (1 + owed_bytes / burst_);
}

void Pacer::sent(std::size_t n, std::int64_t now_ns)
{
    if (baud_ == 0 || n == 0)
        return;
    std::int64_t length_ns =
        static_cast<std::int64_t>(n) * bits_per_byte * ns_per_second / baud_;
    std::int64_t start = now_ns - due_ns_ <= catch_up_ns ? due_ns_ : now_ns;
    due_ns_ = start + length_ns;
}

}  // namespace sim
