// A pseudo-terminal pair for the measuring tools: we hold the master, a program opens the slave.
#include "pty_pair.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "pty: %s: %s\n", what, strerror(errno));
    exit(2);
}
}  // namespace

PtyPair open_pty_pair()
{
    PtyPair pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0)
        fail("posix_openpt");
    const char *name = ptsname(pty.master);
    if (name == nullptr)
        fail("ptsname");
    pty.path = name;
    pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0)
        fail(name);
    // Raw from the start: bytes fed before the program configures the line must not echo back.
    struct termios tio;
    if (tcgetattr(pty.slave, &tio) != 0)
        fail("tcgetattr");
    cfmakeraw(&tio);
    if (tcsetattr(pty.slave, TCSANOW, &tio) != 0)
        fail("tcsetattr");
    return pty;
}
