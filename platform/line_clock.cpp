// The line's own clock for the paced read, the bursts it hands bytes over in, and the sleep
// they allow.
#include "line_clock.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr long long ns_per_s = 1000000000;
// 8N1: a start bit, eight data bits and a stop bit per byte.
constexpr long long bits_per_byte = 10;
// A sleep that looks at the line's last bursts ends this many byte times before the line's
// clock says the block's last byte can be in: for a timer and a scheduler that wake late, and
// a burst handed over late. A UART hands bytes over in bursts, at most a FIFO's worth at
// once, so the ordinary read after the sleep meets one burst, seldom two, and returns with
// the last byte.
constexpr long long wake_early_bytes = 2;
// And a byte per this many of the block, for a line up to 0.2 % faster than its rate.
constexpr long long rate_tolerance = 512;
// A sleep shorter than a UART FIFO's worth (16 bytes on the Pi's PL011) saves no wake-up.
constexpr long long shortest_sleep_bytes = 16;
// A clock further ahead of the present than this is a line faster than its rate (a
// terminal fed as fast as it takes bytes); less is the clock's own error, put right.
constexpr long long fast_line_lead_bytes = 64;
// A read that waited this long was woken by the bytes it got: they had just come.
constexpr long long woken_after_ns = 100000;
// A trusted sleep ends this long after the clock says the block's last burst is handed over:
// the kernel and the sender hand a burst over a little after its last byte. The report is as
// much later; a burst later still is read as it comes, and the next sleep looks again.
constexpr long long wake_after_ns = 400000;
// Bursts larger than this are not a UART's (the PL011's FIFO holds 16 or 32 bytes): a
// line that seems to come in them has not been seen in its bursts yet.
constexpr long long largest_burst_bytes = 64;
// Trusted sleeps between two looks at the last bursts, at most: a line whose rate is a little
// off drifts from the clock by at most this many blocks' worth before it is seen.
constexpr int most_trusted_sleeps = 16;

long long line_time_ns(const LineClock *clock, long long bytes) { return bytes * clock->byte_ns; }

bool bursts_known(const LineClock *clock)
{
    return clock->burst_woke && clock->burst_bytes > 0 &&
           clock->burst_bytes <= largest_burst_bytes;
}

// A burst that a read was woken by agrees with the clock when it came within the sleep's
// margin of when the clock said (a burst sooner than that shows a line faster than its rate,
// or a clock that followed a late burst); a read after a trusted sleep, when it got what the
// sleep aimed at. A read that disagrees starts the bursts' size afresh with its own.
void follow_bursts(LineClock *clock, long long bytes, bool woken, bool as_foreseen)
{
    const bool agrees = woken ? as_foreseen : clock->aimed_bytes == 0 || bytes == clock->aimed_bytes;
    clock->aimed_bytes = 0;
    if (!agrees) {
        clock->burst_bytes = 0;
        clock->burst_woke = false;
    }
    if (!clock->drained) {
        clock->burst_bytes = 0;  // the read ended where the buffer did, not where a burst did
        clock->burst_woke = false;
    } else {
        clock->burst_bytes = std::gcd(clock->burst_bytes, bytes);
        clock->burst_woke = clock->burst_woke || woken;
    }
    if (!agrees || !bursts_known(clock)) {
        clock->trusted_sleeps = 0;
        clock->next_trust = 1;
    } else if (woken) {
        clock->trusted_sleeps = clock->next_trust;
        clock->next_trust = std::min(2 * clock->next_trust, most_trusted_sleeps);
    }
}

}  // namespace

void line_clock_start(LineClock *clock, int baud, long long buffer_bytes, long long now)
{
    *clock = LineClock{};
    clock->byte_ns = baud > 0 ? bits_per_byte * ns_per_s / baud : 0;
    clock->buffer_bytes = buffer_bytes;
    clock->line_ns = now;
}

// Each read moves the clock on by the line time of its bytes. A read that was woken by its
// bytes knows more: they had just come, and the next byte may have begun at most a byte time
// before, so the clock is set there (after a silent spell it is behind; after a burst handed
// over late it was ahead). The clock running ahead of the present means the bytes came faster
// than the rate allows: a terminal fed as fast as it takes them, which is then read without
// sleeping. It runs at most one buffer's line time ahead, so a line that slows down again is
// paced again within seconds. A lead of less than fast_line_lead_bytes is the clock's own
// error (a burst handed over late), put right here.
void line_clock_read(LineClock *clock, long long bytes, long long waited_from, long long now)
{
    const bool woken = now - waited_from >= woken_after_ns;
    // When the clock had the burst that ends this read handed over: a byte time after the
    // clock says its last byte could be in.
    const long long foreseen = clock->line_ns + line_time_ns(clock, bytes + 1);
    long long at = std::min(clock->line_ns + line_time_ns(clock, bytes),
                            now + line_time_ns(clock, clock->buffer_bytes));
    if (at <= now + line_time_ns(clock, fast_line_lead_bytes))
        at = woken ? now - clock->byte_ns : std::min(at, now);
    clock->line_ns = at;
    clock->drained = bytes < clock->buffer_bytes;
    follow_bursts(clock, bytes, woken,
                  now >= foreseen - wake_after_ns && now <= foreseen + wake_after_ns);
}

void line_clock_lose_pace(LineClock *clock)
{
    clock->drained = false;
    clock->trusted_sleeps = 0;
    clock->next_trust = 1;
    clock->aimed_bytes = 0;
}

// After a read that emptied the queue, on a line that keeps its rate, the wanted bytes take
// their line time from the clock on, and come in whole bursts. A trusted sleep ends just after
// the burst with the last of them; any other sleep a little before the last byte, whatever
// size the line's bursts are, and the ordinary read after it returns with the burst that
// brings the last byte.
bool line_clock_sleep(LineClock *clock, int wanted, long long now, long long deadline,
                      long long *wake)
{
    if (clock->byte_ns == 0 || !clock->drained || clock->line_ns > now)
        return false;
    const bool trusted = clock->trusted_sleeps > 0 && bursts_known(clock);
    const long long to_last_burst =
        (wanted + clock->burst_bytes - 1) / std::max(clock->burst_bytes, 1LL) * clock->burst_bytes;
    long long at = clock->line_ns + line_time_ns(clock, to_last_burst + 1) + wake_after_ns;
    if (!trusted) {
        const long long early =
            line_time_ns(clock, wake_early_bytes) + line_time_ns(clock, wanted) / rate_tolerance;
        at = clock->line_ns + line_time_ns(clock, wanted) - early;
    }
    const bool whole_block = trusted && at <= deadline;
    at = std::min(at, deadline);
    if (at - now < line_time_ns(clock, shortest_sleep_bytes))
        return false;
    if (whole_block) {
        clock->trusted_sleeps--;
        clock->aimed_bytes = to_last_burst;
    }
    *wake = at;
    return true;
}
