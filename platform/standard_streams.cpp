// Descriptors 0 to 2 as a careless caller may leave them: closed, or on the port itself.
#include "standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board.h"
#include "report.h"

namespace {

constexpr const char *on_port_lines[] = {"standard input is the serial port",
                                         "standard output is the serial port",
                                         "standard error is the serial port"};

bool on_device(int fd, const struct stat &device)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev;
}

}  // namespace

int open_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lower ones are open by now, so the lowest free number is this one.
        if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) {
            report_failure("cannot open", "/dev/null", errno,
                           "a standard stream was closed at start, and the port must not take "
                           "its place");
            return -1;
        }
    }
    return 0;
}

int refuse_port_as_standard_stream(const char *device)
{
    const char *path = board_port_path(device);
    struct stat port;
    if (path == nullptr || stat(path, &port) != 0 || !S_ISCHR(port.st_mode))
        return 0;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!on_device(fd, port))
            continue;
        // Said on stderr only where that does not send it to the receiver as well.
        if (!on_device(STDERR_FILENO, port))
            report_problem(on_port_lines[fd], path,
                           "the port is the receiver's line, never the console's",
                           "use a file or a terminal instead");
        return -1;
    }
    return 0;
}
