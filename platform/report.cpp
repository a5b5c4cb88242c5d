// The one stderr line a person reads when the platform cannot do what was asked.
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

void report_failure(const char *what, const char *path, int err, const char *hint)
{
    char line[512];
    int n = snprintf(line, sizeof line, "gnss-console: %s%s%s: %s%s%s%s\n", what,
                     *path ? " " : "", path, strerror(err), *hint ? " (" : "", hint,
                     *hint ? ")" : "");
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    int saved = errno;
    ssize_t ignored = write(STDERR_FILENO, line, len);
    (void)ignored;
    errno = saved;  // callers return -1 with the original errno kept
}
