// The one stderr line a person reads when the platform cannot do what was asked.
#pragma once

// Writes "gnss-console: WHAT PATH: ERROR TEXT (HINT)" on stderr; path and hint may be empty.
// errno is left as it was. Not for signal handlers (the error text comes from strerror).
void report_failure(const char *what, const char *path, int err, const char *hint);

// The same line with the caller's detail in place of the error text: a line that works but
// brings the wrong thing. Not for signal handlers.
void report_problem(const char *what, const char *path, const char *detail, const char *hint);

// The same line with the error as its number ("error 5"), for code that a signal handler
// may reach: write(2) only.
void report_failure_signal_safe(const char *what, const char *path, int err);
