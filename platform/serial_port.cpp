// The serial port through termios: opened raw, 8N1, no flow control, at a rate from the
// table, claimed against a second reader, closed, flushed, written.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "board.h"
#include "report.h"
#include "serial_read.h"
#include "serial_reports.h"
#include "wiring.h"

namespace {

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

// Opens, claims and sets up the port at path, its queues flushed. Returns the handle, or -1
// with errno set and *failed saying what could not be done.
int open_port(const char *path, speed_t code, const char **failed)
{
    // Non-blocking, so that absent modem lines cannot hold the open, and so that a read
    // returns at once with what is there: the serial reads wait with ppoll, whose 10 s count
    // from the call, a sleep included (VTIME's would count from the read).
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *failed = "cannot open serial port";
        return -1;
    }
    // A second reader of the line would take bytes out of this one's stream, so the port is
    // claimed before its settings or its queues are touched: the lock holds for root too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        *failed = "cannot open serial port";
        close(fd);
        errno = EBUSY;
        return -1;
    }
    if (!configure(fd, code)) {
        *failed = "cannot set up serial port";
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    // Other programs do not look at the lock: a UART itself refuses their opens, except to
    // root. A port that cannot be made exclusive still works.
    if (takes_exclusive_mode(fd))
        ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// The one stderr line of an opening that failed, with the board's usual cause of err.
void report_open_failure(const char *failed, const char *path, int err)
{
    report_failure(failed, path, err, board_serial_hint(err));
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
    const char *failed = "";
    int fd = open_port(path, code, &failed);
    if (fd < 0) {
        report_open_failure(failed, path, errno);
        return -1;
    }
    serial_read_start(fd, baud);
    line_reports_name_port(path);
    board_serial_opened(path, fd);
    return fd;
}

void serialClose(int fd)
{
    if (fd < 0)
        return;
    serial_read_forget(fd);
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
    serial_read_forget(fd);
    tcflush(fd, TCIOFLUSH);
}

// The port is non-blocking: a full output queue is waited out.
void serialPutchar(int fd, unsigned char c)
{
    while (write(fd, &c, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
        if (errno == EAGAIN) {
            struct pollfd port = {fd, POLLOUT, 0};
            poll(&port, 1, -1);
        }
    }
    serial_read_sent(fd, c);
}
