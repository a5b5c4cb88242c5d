// The line's own clock for the paced read: the earliest time by which the line, at its rate,
// could have brought every byte read so far, the bursts the line is handed over in, and from
// them how long a reader that wants more bytes may sleep. No system call and no global: the
// serial layer reads the monotonic clock, sleeps and reads, and hands the times in (ns, on
// any one clock).
#pragma once

struct LineClock {
    long long byte_ns = 0;       // line time of one byte at the port's rate; 0: never sleep
    long long buffer_bytes = 0;  // the most one read takes
    long long line_ns = 0;       // when the line at its rate could have brought all bytes read
    bool drained = false;        // the last read left the kernel's queue empty
    // A read that empties the queue ends where a burst ends, so on a line handed over in
    // bursts of one size every such read's size is a multiple of it.
    long long burst_bytes = 0;   // the greatest common divisor of those sizes; 0: none yet
    bool burst_woke = false;     // one of those reads was woken by its burst
    // Sleeps that may end just after a block's last burst instead of just before it: the last
    // burst looked at came when the clock foresaw it. Each look that agrees grants twice as
    // many (up to a bound) before the next look; one that does not, none.
    int trusted_sleeps = 0;
    int next_trust = 1;
    long long aimed_bytes = 0;   // what the read after a trusted sleep should get; 0: no aim
};

// Starts the clock at now, the port's opening (its queues just flushed, so no byte read later
// can have come before it), for reads of at most buffer_bytes. A baud of 0 or less is a port
// read without pacing: the clock never says to sleep.
void line_clock_start(LineClock *clock, int baud, long long buffer_bytes, long long now);

// A read got bytes (1 to buffer_bytes): it began to wait for them at waited_from and
// returned at now. A read that waited was woken by its bytes, which had just come; a read
// that filled the buffer may have left more in the queue.
void line_clock_read(LineClock *clock, long long bytes, long long waited_from, long long now);

// A call got no byte (a silence, a hang-up, an error): the line's pace has to be seen again,
// so the next read comes before any sleep.
void line_clock_lose_pace(LineClock *clock);

// Whether a reader that still wants `wanted` bytes (the one it is reading now included), and
// whose read gives up at deadline, should sleep before it reads; if so, *wake is when, never
// past the deadline: just after the burst with the last of them is handed over while the
// line keeps to the bursts' times as the clock foresees them (one read then takes them all),
// otherwise a little before the last of them can be in (and the last bursts are read as they
// come, which shows their times). No sleep after a read that did not empty the queue, on a
// line that has run faster than its rate, or when the sleep would be too short to save a
// wake-up.
bool line_clock_sleep(LineClock *clock, int wanted, long long now, long long deadline,
                      long long *wake);
