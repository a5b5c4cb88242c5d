// The held console: stdout as a stdio stream whose flush writes everything it holds at once.
#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace {

// A pass is at most 799 bytes of echo and four report lines; a double printed with %lf takes
// at most 317 characters, so even nonsense positions fit.
char held[4096];

FILE *held_stream = nullptr;
// Set while a flush writes: a stop then must not write the same bytes again.
volatile sig_atomic_t flushing = 0;
// How many of the held bytes are whole lines; a flush empties the buffer.
volatile size_t whole_bytes = 0;

// Writes bytes whole to standard output. Async-signal-safe.
bool write_all(const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(STDOUT_FILENO, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd console = {STDOUT_FILENO, POLLOUT, 0};
            poll(&console, 1, -1);  // an EINTR here only brings the next try sooner
        } else if (n == 0) {
            errno = EIO;  // a console that takes no byte and says no error takes none later
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// stdio's own writer drops what it holds at an EAGAIN or an EINTR; this one finishes the job.
ssize_t write_whole(void *, const char *bytes, size_t size)
{
    flushing = 1;
    whole_bytes = 0;
    const bool written = write_all(bytes, size);
    flushing = 0;
    return written ? static_cast<ssize_t>(size) : -1;
}

}  // namespace

int hold_console_until_flush()
{
    const cookie_io_functions_t console = {nullptr, write_whole, nullptr, nullptr};
    FILE *stream = fopencookie(nullptr, "w", console);
    if (stream == nullptr)
        return -1;
    if (setvbuf(stream, held, _IOFBF, sizeof held) != 0) {
        const int err = errno;
        (void)fclose(stream);  // the stream never wrote: nothing to lose
        errno = err;
        return -1;
    }
    // The C library lets the standard streams be assigned; every printf then goes here.
    held_stream = stream;
    stdout = stream;
    return 0;
}

void mark_whole_lines()
{
    if (held_stream != nullptr)
        whole_bytes = __fpending(held_stream);
}

// The stream fills the held buffer from its start, and empties it at every flush.
void write_held_console()
{
    if (held_stream == nullptr || flushing)
        return;
    const int err = errno;
    write_all(held, whole_bytes);
    errno = err;
}
