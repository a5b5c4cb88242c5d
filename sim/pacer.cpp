// Pacing of the output at the line's byte rate, in bursts as a UART receive FIFO delivers them.
#include "pacer.h"

#include <cstddef>
#include <limits>

namespace sim {
namespace {

constexpr std::int64_t bits_per_byte = 10;  // start bit, 8 data bits, stop bit
constexpr std::int64_t ns_per_second = 1'000'000'000;

}  // namespace

Pacer::Pacer(long baud, std::size_t burst) : baud_(baud), burst_(burst) {}

std::size_t Pacer::allowance(std::int64_t now_ns) const
{
    if (baud_ == 0)
        return std::numeric_limits<std::size_t>::max();
    return now_ns >= due_ns_ ? burst_ : 0;
}

void Pacer::sent(std::size_t n, std::int64_t now_ns)
{
    if (baud_ == 0 || n == 0)
        return;
    std::int64_t length_ns =
        static_cast<std::int64_t>(n) * bits_per_byte * ns_per_second / baud_;
    // A burst a little late (scheduling) still starts at its due time, so the rate holds on
    // average; after an idle line it starts now, as a line has no credit for idle time.
    std::int64_t start = now_ns - due_ns_ < length_ns ? due_ns_ : now_ns;
    due_ns_ = start + length_ns;
}

}  // namespace sim
