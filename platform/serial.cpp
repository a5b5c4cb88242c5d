// Serial port through termios: raw 8N1, no flow control, reads served from a small buffer.
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "board.h"
#include "report.h"
#include "text.h"
#include "wiring.h"

namespace {

// A byte, or -1 after this long without one: VTIME counts tenths of a second.
constexpr cc_t silence_timeout_ds = 100;
constexpr time_t silence_timeout_s = silence_timeout_ds / 10;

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
    unsigned char bytes[512];
    int next = 0;
    int end = 0;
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
    // Other programs do not look at the lock: the terminal itself refuses their opens, except
    // to root. A port that cannot be made exclusive still works.
    ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    rx.fd = fd;
    rx.next = 0;
    rx.end = 0;
    size_t len = 0;
    text_append(rx.path, sizeof rx.path, &len, path);
    rx.silence_reported = false;
    rx.failure_reported = false;
    return fd;
}

void serialClose(int fd)
{
    if (fd < 0)
        return;
    forget_buffered(fd);
    // The terminal keeps its exclusive mode while any other descriptor of it stays open (a
    // pseudo-terminal's far end holds one), which would refuse the next opening.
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

// Whether a read that ended without a byte ran its time-out (VTIME), rather than ending early.
bool timed_out(struct timespec deadline)
{
    constexpr time_t slack_s = 1;  // VTIME counts from the call, in tenths of a second
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec >= deadline.tv_sec - slack_s;
}

void sleep_until(const struct timespec &deadline)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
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

}  // namespace

// A read that gets no byte returns -1 only once the time-out has passed since the call,
// whatever ended it: a silent line ends it by the terminal's own time-out, while an error
// or a hang-up would otherwise make the caller spin, printing chunks of 0xFF as fast as the
// CPU allows. A hung-up terminal (the far end of a pseudo-terminal closed, an adapter
// unplugged) reads as end of file at once, or fails with EIO; both are said as EIO.
int serialGetchar(int fd)
{
    if (rx.fd != fd) {
        rx.fd = fd;
        rx.next = 0;
        rx.end = 0;
    }
    if (rx.next == rx.end) {
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += silence_timeout_s;
        ssize_t n;
        do {
            n = read(fd, rx.bytes, sizeof rx.bytes);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            if (n < 0)
                report_read_failure_once(fd, errno);
            else if (!timed_out(deadline))
                report_read_failure_once(fd, EIO);
            else
                report_silence_once();
            sleep_until(deadline);
            return -1;
        }
        rx.next = 0;
        rx.end = static_cast<int>(n);
    }
    return rx.bytes[rx.next++];
}
