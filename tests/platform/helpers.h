// Real-device fixtures for the platform tests: a pseudo-terminal pair and a stderr capture.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform_test {

// A pseudo-terminal whose master end the test holds; the platform opens the slave by path.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    const std::string &slave_path() const { return slave_; }

    // Plays the receiver: bytes into the slave's input.
    void send(const std::string &bytes) const;

    // What the slave has written, exactly n bytes; fewer if none come for 5 s.
    std::string receive(size_t n) const;

    // Whether anything at all arrives from the slave within ms milliseconds.
    bool anything_within(int ms) const;

    // Closes the master end, as a receiver unplugged: the slave reads as hung up.
    void hang_up();

private:
    int master_ = -1;
    std::string slave_;
};

// Waits until fd has at least n unread bytes queued in the kernel (at most 5 s): the pty
// hands written bytes to the other side asynchronously.
bool wait_queued(int fd, int n);

// An unprivileged user, for what root would be let through.
inline constexpr uid_t nobody = 65534;

// The errno of opening path read-write in a child process without CAP_SYS_ADMIN (as `nobody`,
// path made nobody's first, when the test runs as root); 0 if it opened.
int open_error_unprivileged(const std::string &path);

// Sends stderr to a file while alive, so that a test can read the platform's report lines.
class CapturedStderr {
public:
    CapturedStderr();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr &) = delete;
    CapturedStderr &operator=(const CapturedStderr &) = delete;

    std::string text() const;

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace platform_test
