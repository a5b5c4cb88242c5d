// Real-device fixtures for the platform tests: a pseudo-terminal pair and a stderr capture.
#include "helpers.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform_test {

namespace {
// receive() grants this anew for each chunk, whereas wait_queued() spends it on the whole wait.
constexpr int patience_ms = 5000;  // generous: the machine may be loaded
}

PseudoTerminal::PseudoTerminal()
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. The slave cannot be
    // opened until grantpt and unlockpt have succeeded.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal");
    const char *name = ptsname(master_);
    if (name == nullptr)
        throw std::runtime_error("pseudo-terminal has no slave name");
    slave_ = name;
}

PseudoTerminal::~PseudoTerminal()
{
    if (master_ >= 0)
        close(master_);
}

void PseudoTerminal::send(const std::string &bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from done. Zero counts as a
        // failure, or the loop could spin forever.
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            throw std::runtime_error("cannot write to the pseudo-terminal");
        done += static_cast<size_t>(n);
    }
}

std::string PseudoTerminal::receive(size_t n) const
{
    std::string got;
    char chunk[256];
    while (got.size() < n && anything_within(patience_ms)) {
        // Never asks for more than is missing, so later bytes stay queued for the next call: for n
        // = 300, at most 256 and then the remaining 44. A timeout or a hang-up returns what has
        // come so far.
        size_t want = std::min(sizeof chunk, n - got.size());
        ssize_t r = read(master_, chunk, want);
        if (r <= 0)
            break;
        got.append(chunk, static_cast<size_t>(r));
    }
    return got;
}

bool PseudoTerminal::anything_within(int ms) const
{
    struct pollfd p = {master_, POLLIN, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}

void PseudoTerminal::hang_up()
{
    close(master_);
    // Keeps the destructor from closing the number again, which may by then belong to another
    // file.
    master_ = -1;
}

bool wait_queued(int fd, int n)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    int queued = 0;
    // FIONREAD counts the waiting bytes without taking them, so the code under test can still read
    // them.
    while (ioctl(fd, FIONREAD, &queued) == 0 && queued < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return queued >= n;
}

CapturedStderr::CapturedStderr()
{
    char name[] = "/tmp/platform-stderr-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0)
        throw std::runtime_error("cannot make a file for stderr");
    // The open descriptor keeps the file alive without its name, so nothing is left in /tmp.
    unlink(name);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

CapturedStderr::~CapturedStderr()
{
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
}

std::string CapturedStderr::text() const
{
    std::string all;
    char chunk[512];
    ssize_t n;
    // Descriptor 2 shares its file offset with file_; pread leaves that offset alone, so reading
    // in mid-capture does not move where stderr writes next.
    for (off_t at = 0; (n = pread(file_, chunk, sizeof chunk, at)) > 0; at += n)
        all.append(chunk, static_cast<size_t>(n));
    return all;
}

// Returns 0 if the open succeeds, else its errno, or -1 if the attempt itself could not be made.
// Root passes permission checks, so under root the child becomes nobody first, the group before
// the user, as setgid would no longer be allowed afterwards.
int open_error_unprivileged(const std::string &path)
{
    const bool as_root = getuid() == 0;
    if (as_root && chown(path.c_str(), nobody, static_cast<gid_t>(-1)) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (as_root && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(255);
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace platform_test
