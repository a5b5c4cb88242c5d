// The line's own clock for the paced read, and the sleep it allows.
#include "line_clock.h"

#include <algorithm>

namespace {

constexpr long long ns_per_s = 1000000000;
// 8N1: a start bit, eight data bits and a stop bit per byte.
constexpr long long bits_per_byte = 10;
// A sleep through an announced block ends this many byte times before the line's clock says
// its last byte can be in: for a timer and a scheduler that wake late, and a burst handed
// over late. A UART hands bytes over in bursts, at most a FIFO's worth at once, so the
// ordinary read after the sleep meets one burst, seldom two, and returns with the last byte.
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

long long line_time_ns(const LineClock *clock, long long bytes) { return bytes * clock->byte_ns; }

}  // namespace

void line_clock_start(LineClock *clock, int baud, long long buffer_bytes, long long now)
{
    clock->byte_ns = baud > 0 ? bits_per_byte * ns_per_s / baud : 0;
    clock->buffer_bytes = buffer_bytes;
    clock->line_ns = now;
    clock->drained = false;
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
    long long at = std::min(clock->line_ns + line_time_ns(clock, bytes),
                            now + line_time_ns(clock, clock->buffer_bytes));
    if (at <= now + line_time_ns(clock, fast_line_lead_bytes))
        at = now - waited_from >= woken_after_ns ? now - clock->byte_ns : std::min(at, now);
    clock->line_ns = at;
    clock->drained = bytes < clock->buffer_bytes;
}

void line_clock_lose_pace(LineClock *clock)
{
    clock->drained = false;
}

// After a read that emptied the queue, on a line that keeps its rate, the wanted bytes take
// their line time from the clock on. The sleep ends a little before that, whatever size the
// line's bursts are, and the ordinary read after it returns with the burst that brings the
// last byte.
bool line_clock_sleep(const LineClock *clock, int wanted, long long now, long long deadline,
                      long long *wake)
{
    if (clock->byte_ns == 0 || !clock->drained || clock->line_ns > now)
        return false;
    const long long early =
        line_time_ns(clock, wake_early_bytes) + line_time_ns(clock, wanted) / rate_tolerance;
    const long long at = std::min(clock->line_ns + line_time_ns(clock, wanted) - early, deadline);
    if (at - now < line_time_ns(clock, shortest_sleep_bytes))
        return false;
    *wake = at;
    return true;
}
