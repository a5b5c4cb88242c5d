// The one stderr line a person reads when the platform cannot do what was asked.
#pragma once

// Writes "gnss-console: WHAT PATH: ERROR TEXT (HINT)" on stderr; path and hint may be empty.
void report_failure(const char *what, const char *path, int err, const char *hint);
