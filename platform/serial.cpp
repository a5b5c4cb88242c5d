// Serial port through termios: raw 8N1, no flow control, reads served from a buffer, paced
// by the line's rate when the caller has said how many bytes it is about to read.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "board.h"
#include "line_watch.h"
#include "report.h"
#include "text.h"
#include "wiring.h"

namespace {

// A byte, or -1 after this long without one: VTIME counts tenths of a second.
constexpr cc_t silence_timeout_ds = 100;
constexpr long long silence_timeout_s = silence_timeout_ds / 10;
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

struct BaudRate {
    int baud;
    speed_t code;
};

constexpr BaudRate baud_rates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool speed_code(int baud, speed_t *code)
{
    for (const BaudRate &rate : baud_rates) {
        if (rate.baud == baud) {
            *code = rate.code;
            return true;
        }
    }
    return false;
}

// Received bytes not yet handed out. One port is open at a time; the buffer belongs to it.
// The stop handler may empty it, but never returns to the interrupted read: plain ints do.
struct ReceiveBuffer {
    int fd = -1;
    // As much as the tty layer holds, so that a whole chunk queued during a stall, or all
    // that came during a sleep, is taken in one read.
    unsigned char bytes[4096];
    int next = 0;
    int end = 0;
    // Pacing (serialExpect); times are CLOCK_MONOTONIC in ns.
    long long byte_ns = 0;  // line time of one byte at the port's rate; 0: never sleep
    int baud = 0;
    int expected = 0;       // serialGetchar calls announced and not made yet
    bool drained = false;   // the last read left the kernel's queue empty
    long long line_ns = 0;  // when the line at its rate could have brought all bytes read
    // Whether the blocks hold NMEA, and the driver's error counts when the port was opened.
    LineWatch watch;
    bool errors_counted = false;
    LineErrors errors_at_open;
    // For the one line each open port may say about a silent or failed line.
    char path[4096] = "";
    bool silence_reported = false;
    bool failure_reported = false;
};
ReceiveBuffer rx;

void forget_buffered(int fd)
{
    if (rx.fd == fd) {
        rx.next = 0;
        rx.end = 0;
    }
}

long long now_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * ns_per_s + now.tv_nsec;
}

// The driver's counts of bytes that came wrong (a UART's driver keeps them, a pseudo-terminal
// has none).
bool read_line_errors(int fd, LineErrors *errors)
{
    struct serial_icounter_struct counts = {};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return false;
    errors->frame = static_cast<unsigned long>(counts.frame);
    errors->overrun = static_cast<unsigned long>(counts.overrun + counts.buf_overrun);
    errors->parity = static_cast<unsigned long>(counts.parity);
    errors->brk = static_cast<unsigned long>(counts.brk);
    return true;
}

// A port the layer did not open (or opened at an unknown rate) is read without pacing. The
// line's clock starts at the opening: the queues were just flushed, so no byte read later
// can have come before it.
void start_pacing(int baud)
{
    rx.byte_ns = baud > 0 ? bits_per_byte * ns_per_s / baud : 0;
    rx.baud = baud;
    rx.expected = 0;
    rx.drained = false;
    rx.line_ns = now_ns();
    rx.watch.blocks_without = 0;
    rx.errors_counted = baud > 0 && read_line_errors(rx.fd, &rx.errors_at_open);
}

void adopt(int fd)
{
    if (rx.fd != fd) {
        rx.fd = fd;
        rx.next = 0;
        rx.end = 0;
        start_pacing(0);
    }
}

bool configure(int fd, speed_t code)
{
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = silence_timeout_ds;
    if (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0)
        return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    // tcsetattr succeeds when any part of the change took; a UART that cannot reach the
    // rate keeps or rounds it, so read the settings back.
    struct termios applied;
    if (tcgetattr(fd, &applied) != 0)
        return false;
    if (cfgetispeed(&applied) != code || cfgetospeed(&applied) != code ||
        (applied.c_cflag & CSIZE) != CS8 || (applied.c_cflag & (PARENB | CSTOPB)) != 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// A terminal's exclusive mode lasts as long as the terminal. A real UART's goes with its last
// close, so a killed run's mode goes with it, unless another program keeps the port open; a
// pseudo-terminal lives as long as its far end, so the simulated receiver would keep a killed
// run's mode and refuse the next run of every user but root. There the lock alone claims it.
// Unix98 pseudo-terminal slaves have the character majors 136 to 143.
constexpr unsigned pty_slave_first_major = 136;
constexpr unsigned pty_slave_majors = 8;

// Async-signal-safe: fstat only.
bool takes_exclusive_mode(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned dev_major = major(st.st_rdev);
    const bool pty_slave = dev_major >= pty_slave_first_major &&
                           dev_major < pty_slave_first_major + pty_slave_majors;
    return !pty_slave;
}

}  // namespace

int serialOpen(const char *device, int baud)
{
    if (device == nullptr) {
        errno = EINVAL;
        report_failure("no serial device given", "", errno, "");
        return -1;
    }
    const char *path = board_serial_path(device);
    if (path == nullptr)
        return -1;  // the board has said why
    speed_t code;
    if (!speed_code(baud, &code)) {
        errno = EINVAL;
        report_failure("unsupported baud rate for", path, errno, "");
        return -1;
    }
    // Non-blocking only while opening, so that absent modem lines cannot hold the open.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report_failure("cannot open serial port", path, errno, board_serial_hint(errno));
        return -1;
    }
    // A second reader of the line would take bytes out of this one's stream, so the port is
    // claimed before its settings or its queues are touched: the lock holds for root too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        report_failure("cannot open serial port", path, EBUSY, board_serial_hint(EBUSY));
        close(fd);
        errno = EBUSY;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !configure(fd, code)) {
        int err = errno;
        report_failure("cannot set up serial port", path, err, board_serial_hint(err));
        close(fd);
        errno = err;
        return -1;
    }
    // Other programs do not look at the lock: a UART itself refuses their opens, except to
    // root. A port that cannot be made exclusive still works.
    if (takes_exclusive_mode(fd))
        ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    rx.fd = fd;
    rx.next = 0;
    rx.end = 0;
    start_pacing(baud);
    size_t len = 0;
    text_append(rx.path, sizeof rx.path, &len, path);
    rx.silence_reported = false;
    rx.failure_reported = false;
    board_serial_opened(path, fd);
    return fd;
}

void serialClose(int fd)
{
    if (fd < 0)
        return;
    forget_buffered(fd);
    // The UART keeps its exclusive mode while another program has it open, which would
    // refuse the next opening.
    if (takes_exclusive_mode(fd))
        ioctl(fd, TIOCNXCL);
    close(fd);
}

void serialFlush(int fd)
{
    if (fd < 0)
        return;
    forget_buffered(fd);
    tcflush(fd, TCIOFLUSH);
}

void serialPutchar(int fd, unsigned char c)
{
    while (write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

namespace {

struct timespec timespec_of(long long ns)
{
    return {static_cast<time_t>(ns / ns_per_s), static_cast<long>(ns % ns_per_s)};
}

long long line_time_ns(long long bytes) { return bytes * rx.byte_ns; }

// Whether a read that ended without a byte ran its time-out (VTIME), rather than ending early.
bool timed_out(long long deadline)
{
    constexpr long long slack_ns = ns_per_s;  // VTIME counts from the call, in tenths of a second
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

// VTIME counts from the read, so after a sleep the rest of the 10 s is waited for here.
// Returns what the read got, 0 when no byte came by the deadline, or -1 with errno set; a
// read that finds nothing once poll has said "ready" met a hang-up, said as EIO.
ssize_t read_by(int fd, long long deadline)
{
    struct pollfd port = {fd, POLLIN, 0};
    for (;;) {
        const struct timespec left = timespec_of(std::max(0LL, deadline - now_ns()));
        int ready = ppoll(&port, 1, &left, nullptr);
        if (ready == 0)
            return 0;
        if (ready > 0 || errno != EINTR)
            break;  // bytes, a hang-up or an error: the read says which
    }
    ssize_t n = read_some(fd);
    if (n == 0)
        errno = EIO;
    return n == 0 ? -1 : n;
}

// Keeps the line's own clock: the earliest time by which the line, at its rate, could have
// brought every byte read so far. Each read moves it on by the line time of its bytes. A
// read that was woken by its bytes knows more: they had just come, and the next byte may
// have begun at most a byte time before, so the clock is set there (after a silent spell it
// is behind; after a burst handed over late it was ahead). The clock running ahead of the
// present means the bytes came faster than the rate allows: a terminal fed as fast as it
// takes them, which is then read without sleeping. It runs at most one buffer's line time
// ahead, so a line that slows down again is paced again within seconds. A lead of less than
// fast_line_lead_bytes is the clock's own error (a burst handed over late), put right here.
void note_read(ssize_t n, long long waited_from, long long now)
{
    long long clock = std::min(rx.line_ns + line_time_ns(n), now + line_time_ns(sizeof rx.bytes));
    if (clock <= now + line_time_ns(fast_line_lead_bytes))
        clock = now - waited_from >= woken_after_ns ? now - rx.byte_ns : std::min(clock, now);
    rx.line_ns = clock;
    rx.drained = n < static_cast<ssize_t>(sizeof rx.bytes);
}

// Sleeps while the wanted bytes cannot all be in: after a read that emptied the queue, on a
// line that keeps its rate, they take their line time from the clock on. The sleep ends a
// little before that, whatever size the line's bursts are, and the ordinary read after it
// returns with the burst that brings the last byte. Says whether it slept; the sleep never
// passes the deadline.
bool sleep_through_line_time(int wanted, long long now, long long deadline)
{
    if (rx.byte_ns == 0 || !rx.drained || rx.line_ns > now)
        return false;
    const long long early = line_time_ns(wake_early_bytes) + line_time_ns(wanted) / rate_tolerance;
    const long long wake = std::min(rx.line_ns + line_time_ns(wanted) - early, deadline);
    if (wake - now < line_time_ns(shortest_sleep_bytes))
        return false;
    sleep_until(wake);
    return true;
}

// Each open port says once that its line is silent and once that reading it failed. A
// negative handle is a port that did not open, which has had its line already.
void report_silence_once()
{
    if (rx.silence_reported)
        return;
    rx.silence_reported = true;
    report_failure("nothing received for 10 s on serial port", rx.path, ENODATA,
                   board_serial_hint(ENODATA));
}

void report_read_failure_once(int fd, int err)
{
    if (fd < 0 || rx.failure_reported)
        return;
    rx.failure_reported = true;
    report_failure("cannot read serial port", rx.path, err, board_serial_hint(err));
}

// Said once a run, and again only after sentences have come in between: a line that brings
// bytes but no NMEA, with what the driver counted on it where it counts.
void report_line_without_nmea()
{
    LineErrors now_counted;
    LineErrors counted;
    const bool known = rx.errors_counted && read_line_errors(rx.fd, &now_counted);
    if (known) {
        counted.frame = now_counted.frame - rx.errors_at_open.frame;
        counted.overrun = now_counted.overrun - rx.errors_at_open.overrun;
        counted.parity = now_counted.parity - rx.errors_at_open.parity;
        counted.brk = now_counted.brk - rx.errors_at_open.brk;
    }
    char what[96];
    size_t len = 0;
    text_append(what, sizeof what, &len, "bytes but no NMEA sentence in ");
    text_append_decimal(what, sizeof what, &len, blocks_without_nmea);
    text_append(what, sizeof what, &len, " chunks from serial port");
    char detail[512];
    describe_line_without_nmea(detail, sizeof detail, rx.baud, known ? &counted : nullptr);
    report_problem(what, rx.path, detail,
                   "a receiver sending at another rate, often left there by another program; "
                   "noise on an RX line left floating; or the receiver on another UART");
}

// A byte handed out (c >= 0) or not (-1); the last of an announced block ends it.
int hand_out(int c, bool ends_block)
{
    if (c >= 0)
        watch_byte(&rx.watch, static_cast<unsigned char>(c));
    else
        watch_missing_byte(&rx.watch);
    if (ends_block && watch_block_end(&rx.watch))
        report_line_without_nmea();
    return c;
}

}  // namespace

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
        const bool slept = sleep_through_line_time(wanted, start, deadline);
        const long long waited_from = slept ? now_ns() : start;
        ssize_t n = slept ? read_by(fd, deadline) : read_some(fd);
        if (n <= 0) {
            if (n < 0)
                report_read_failure_once(fd, errno);
            else if (!timed_out(deadline))
                report_read_failure_once(fd, EIO);
            else
                report_silence_once();
            // A call that got no byte used up one of the announced bytes: the line's
            // pace has to be seen again before the next sleep.
            rx.drained = false;
            sleep_until(deadline);
            return hand_out(-1, ends_block);
        }
        note_read(n, waited_from, now_ns());
        rx.next = 0;
        rx.end = static_cast<int>(n);
    }
    return hand_out(rx.bytes[rx.next++], ends_block);
}
