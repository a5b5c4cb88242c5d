// The serial reads: bytes served from a buffer refilled with one read(2), paced by the line's
// clock when the caller has said how many bytes it is about to read (serialExpect). This file
// makes the calls (the monotonic clock, the sleep, poll and read); the clock decides.
#include "serial_read.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "line_clock.h"
#include "line_watch.h"
#include "receiver_watch.h"
#include "serial_reports.h"
#include "wiring.h"

namespace {

constexpr long long ns_per_s = 1000000000;
constexpr long long silence_timeout_s = silence_timeout_ds / 10;

// Received bytes not yet handed out. One port is open at a time; the buffer belongs to it.
// The stop handler may empty it, but never returns to the interrupted read: plain ints do.
struct ReceiveBuffer {
    int fd = -1;
    // As much as the tty layer holds, so that a whole chunk queued during a stall, or all
    // that came during a sleep, is taken in one read.
    unsigned char bytes[4096];
    int next = 0;
    int end = 0;
    int expected = 0;  // serialGetchar calls announced (serialExpect) and not made yet
    LineClock clock;   // CLOCK_MONOTONIC
    LineWatch watch;   // whether the blocks hold NMEA
    ReceiverWatch receiver;  // what the receiver says of itself
    long long read_ns = 0;   // when the bytes buffered were read
};
ReceiveBuffer rx;

long long now_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * ns_per_s + now.tv_nsec;
}

struct timespec timespec_of(long long ns)
{
    return {static_cast<time_t>(ns / ns_per_s), static_cast<long>(ns % ns_per_s)};
}

// A port the layer did not open (or opened at an unknown rate) is read without pacing.
void start_reading(int fd, int baud)
{
    rx.fd = fd;
    rx.next = 0;
    rx.end = 0;
    rx.expected = 0;
    line_clock_start(&rx.clock, baud, sizeof rx.bytes, now_ns());
    rx.watch.blocks_without = 0;
    receiver_watch_start(&rx.receiver, now_ns());
    line_reports_start(fd, baud);
}

void adopt(int fd)
{
    if (rx.fd != fd)
        start_reading(fd, 0);
}

// Whether a read that ended without a byte ran its time-out, rather than ending early.
bool timed_out(long long deadline)
{
    constexpr long long slack_ns = ns_per_s;  // as VTIME had it: a second of grace
    return now_ns() >= deadline - slack_ns;
}

void sleep_until(long long deadline)
{
    const struct timespec at = timespec_of(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

ssize_t read_some(int fd)
{
    ssize_t n;
    do {
        n = read(fd, rx.bytes, sizeof rx.bytes);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Reads what is there, or waits for bytes until deadline; the port is non-blocking, so a
// read returns at once. A queue that may hold bytes (after a sleep, or a read that filled the
// buffer) is read straight away, one call when they are there; an empty one is waited on
// first. Returns what the read got, 0 when no byte came by the deadline, or -1 with errno
// set; a read that finds nothing once poll has said "ready" met a hang-up, said as EIO.
// *waited_from is when the wait for the bytes began: when they were there, the moment the
// read returned, however long a loaded machine (or a tracer) took over the call.
ssize_t read_by(int fd, long long deadline, bool may_hold_bytes, long long *waited_from)
{
    if (may_hold_bytes) {
        ssize_t n = read_some(fd);
        *waited_from = now_ns();
        if (n > 0 || (n < 0 && errno != EAGAIN))
            return n;
    }
    *waited_from = now_ns();
    struct pollfd port = {fd, POLLIN, 0};
    for (;;) {
        const struct timespec left = timespec_of(std::max(0LL, deadline - now_ns()));
        int ready = ppoll(&port, 1, &left, nullptr);
        if (ready == 0)
            return 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        ssize_t n = read_some(fd);
        if (n < 0 && errno == EAGAIN)
            continue;  // taken by nobody else, but said ready too soon: wait again
        if (n == 0)
            errno = EIO;
        return n == 0 ? -1 : n;
    }
}

// A byte handed out (c >= 0) or not (-1); the last of an announced block ends it.
int hand_out(int c, bool ends_block)
{
    if (c >= 0) {
        watch_byte(&rx.watch, static_cast<unsigned char>(c));
        if (receiver_watch_byte(&rx.receiver, static_cast<unsigned char>(c), rx.read_ns))
            report_receiver_news(&rx.receiver);
    } else {
        watch_missing_byte(&rx.watch);
        receiver_watch_missing_byte(&rx.receiver);
    }
    if (ends_block && watch_block_end(&rx.watch))
        report_line_without_nmea(rx.fd);
    return c;
}

}  // namespace

void serial_read_start(int fd, int baud)
{
    start_reading(fd, baud);
}

void serial_read_forget(int fd)
{
    if (rx.fd == fd) {
        rx.next = 0;
        rx.end = 0;
    }
}

void serial_read_sent(int fd, unsigned char byte)
{
    if (rx.fd == fd)
        receiver_watch_sent(&rx.receiver, byte);
}

void serialExpect(int fd, int count)
{
    adopt(fd);
    rx.expected = std::max(count, 0);
    watch_block_begin(&rx.watch);
}

// A read that gets no byte returns -1 only once the time-out has passed since the call,
// whatever ended it: a silent line ends it by the terminal's own time-out (or by poll's,
// after a sleep), while an error or a hang-up would otherwise make the caller spin, printing
// chunks of 0xFF as fast as the CPU allows. A hung-up terminal (the far end of a
// pseudo-terminal closed, an adapter unplugged) reads as end of file at once, or fails with
// EIO; both are said as EIO.
int serialGetchar(int fd)
{
    adopt(fd);
    const int wanted = rx.expected;  // this call's byte included
    if (rx.expected > 0)
        rx.expected--;
    const bool ends_block = wanted == 1;
    if (rx.next == rx.end) {
        const long long start = now_ns();
        const long long deadline = start + silence_timeout_s * ns_per_s;
        long long wake = 0;
        const bool slept = line_clock_sleep(&rx.clock, wanted, start, deadline, &wake);
        if (slept)
            sleep_until(wake);
        long long waited_from = start;
        ssize_t n = read_by(fd, deadline, slept || !rx.clock.drained, &waited_from);
        if (n <= 0) {
            if (n < 0)
                report_read_failure_once(fd, errno);
            else if (!timed_out(deadline))
                report_read_failure_once(fd, EIO);
            else
                report_silence_once();
            // A call that got no byte used up one of the announced bytes.
            line_clock_lose_pace(&rx.clock);
            sleep_until(deadline);
            return hand_out(-1, ends_block);
        }
        rx.read_ns = now_ns();
        line_clock_read(&rx.clock, n, waited_from, rx.read_ns);
        rx.next = 0;
        rx.end = static_cast<int>(n);
    }
    return hand_out(rx.bytes[rx.next++], ends_block);
}
