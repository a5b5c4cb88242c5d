// The receiver's end of the serial line: a new pseudo-terminal, a given terminal or socket.
#include "transport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "signals.h"

namespace sim {
namespace {

// Returns false so that callers can report and leave in one statement. It reads errno, so it has
// to run before any clean-up call that may change it.
bool fail(std::string *error, const std::string &what)
{
    *error = what + ": " + std::strerror(errno);
    return false;
}

bool set_nonblocking(int fd)
{
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// No echo, no line editing, no CR/LF translation: the bytes as they are, both ways.
bool make_raw(int fd)
{
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool unix_address(const std::string &path, sockaddr_un &address, std::string *error)
{
    address = {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // zero.
    if (path.size() >= sizeof address.sun_path) {
        *error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Publishes the link in one step (a new name renamed over it), so a waiter never sees half.
bool publish_link(const std::string &target, const std::string &link, std::string *error)
{
    // lstat looks at the link itself, so a dangling link from an earlier run can be replaced,
    // while a real file or directory is left alone.
    struct stat st;
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = link + " exists and is not a symlink";
        return false;
    }
    std::string temporary = link + ".new";
    // A leftover temporary name would make symlink fail; that there is usually nothing to remove
    // does not matter.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0)
        return fail(error, "cannot create link " + link);
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        unlink(temporary.c_str());
        return fail(error, "cannot create link " + link);
    }
    return true;
}

}  // namespace

// On failure, whatever was opened stays in `line`, where close_line can release it.
bool open_pty(const std::string &link, Line &line, std::string *error)
{
    line.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.fd < 0)
        return fail(error, "cannot make a pseudo-terminal");
    const char *name = nullptr;
    if (grantpt(line.fd) != 0 || unlockpt(line.fd) != 0 || (name = ptsname(line.fd)) == nullptr)
        return fail(error, "cannot unlock the pseudo-terminal");
    line.terminal = name;
    // Held open for the whole run: on Linux, once the last slave descriptor closes, reading the
    // master fails with EIO, which the receiver's run takes as the peer going away. With this one
    // open, clients can come and go.
    line.held_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.held_slave < 0)
        return fail(error, "cannot open " + line.terminal);
    if (!make_raw(line.held_slave) || !set_nonblocking(line.fd))
        return fail(error, "cannot set up " + line.terminal);
    if (!link.empty()) {
        // The name is stored only once published, so that close_line does not remove a file this
        // call refused to replace.
        if (!publish_link(line.terminal, link, error))
            return false;
        line.link = link;
    }
    return true;
}

bool open_device(const std::string &path, Line &line, std::string *error)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return fail(error, "cannot use " + path);
    // A socket file cannot be opened with open(); it has to be connected to.
    if (S_ISSOCK(st.st_mode)) {
        sockaddr_un address;
        if (!unix_address(path, address, error))
            return false;
        line.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (line.fd < 0 ||
            connect(line.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return fail(error, "cannot connect to " + path);
    } else {
        line.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (line.fd < 0)
            return fail(error, "cannot open " + path);
        // Terminal settings exist only on a terminal; other files are used as they are.
        if (isatty(line.fd) && !make_raw(line.fd))
            return fail(error, "cannot set up " + path);
    }
    // Set only now, so that the connect above waits for its result instead of returning early.
    if (!set_nonblocking(line.fd))
        return fail(error, "cannot set up " + path);
    return true;
}

bool open_socket_server(const std::string &path, Line &line, std::string *error)
{
    sockaddr_un address;
    if (!unix_address(path, address, error))
        return false;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        // bind fails if the name exists, even when no process listens on it any more.
        unlink(path.c_str());  // left over from an earlier run
    }
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return fail(error, "cannot make a socket");
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        // Reported before the close, which could overwrite errno.
        fail(error, "cannot listen on " + path);
        close(listener);
        return false;
    }
    // Set only after bind has made the file, so close_line removes just a socket created here.
    line.socket = path;
    pollfd waiting{listener, POLLIN, 0};
    while (!stop_requested()) {
        // Waits without a time limit. The stop signals are let in only during this call, so one
        // that arrives after the loop's test still interrupts the wait and is seen on the next
        // pass.
        int ready = ppoll(&waiting, 1, nullptr, signals_wait_mask());
        if (ready < 0 && errno != EINTR) {
            fail(error, "cannot wait on " + path);
            break;
        }
        if (ready <= 0)
            continue;
        // Linux does not pass the listener's flags on to an accepted socket, so both are asked for
        // here.
        line.fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (line.fd < 0)
            fail(error, "cannot accept on " + path);
        break;
    }
    // One peer is served per run, so the listener is no longer needed. A stop before anyone
    // connects also ends here, with `error` left untouched; the result then rests on `line.fd`
    // having been negative on entry.
    close(listener);
    return line.fd >= 0;
}

void close_line(Line &line)
{
    // The names go first, so no new client can find a line that is about to close.
    if (!line.link.empty())
        unlink(line.link.c_str());
    if (!line.socket.empty())
        unlink(line.socket.c_str());
    if (line.fd >= 0)
        close(line.fd);
    if (line.held_slave >= 0)
        close(line.held_slave);
    line = Line{};
}

}  // namespace sim
