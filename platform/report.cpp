// The one stderr line a person reads when the platform cannot do what was asked.
#include "report.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "text.h"

namespace {

// Long enough for any path the kernel accepts; a longer line is cut but keeps its newline.
constexpr size_t line_cap = 4096 + 256;

void write_line(const char *what, const char *path, const char *error_text,
                unsigned long error_number, const char *hint)
{
    char line[line_cap];
    size_t len = 0;
    const size_t cap = sizeof line - 1;  // room for the newline, even when cut
    text_append(line, cap, &len, "gnss-console: ");
    text_append(line, cap, &len, what);
    if (*path != '\0') {
        text_append(line, cap, &len, " ");
        text_append(line, cap, &len, path);
    }
    text_append(line, cap, &len, ": ");
    if (error_text != nullptr) {
        text_append(line, cap, &len, error_text);
    } else {
        text_append(line, cap, &len, "error ");
        text_append_decimal(line, cap, &len, error_number);
    }
    if (*hint != '\0') {
        text_append(line, cap, &len, " (");
        text_append(line, cap, &len, hint);
        text_append(line, cap, &len, ")");
    }
    line[len++] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, len);
    (void)ignored;
}

const char *or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

}  // namespace

void report_failure(const char *what, const char *path, int err, const char *hint)
{
    int saved = errno;  // callers return -1 with the original errno kept
    write_line(or_empty(what), or_empty(path), strerror(err), 0, or_empty(hint));
    errno = saved;
}

void report_problem(const char *what, const char *path, const char *detail, const char *hint)
{
    int saved = errno;
    write_line(or_empty(what), or_empty(path), or_empty(detail), 0, or_empty(hint));
    errno = saved;
}

void report_failure_signal_safe(const char *what, const char *path, int err)
{
    int saved = errno;
    write_line(or_empty(what), or_empty(path), nullptr, static_cast<unsigned long>(err), "");
    errno = saved;
}
