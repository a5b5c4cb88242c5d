// Descriptors 0 to 2 as a careless caller may leave them: closed.
#include "standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "report.h"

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
