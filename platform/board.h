// What the shared serial code asks of the board it runs on.
#pragma once

// The path to open for a device the program names ("/dev/ttyAMA0"), or nullptr with errno
// set and one line on stderr when this board has no port for it.
const char *board_serial_path(const char *device);

// The usual cause of a serial failure on this board (an open that failed with err, a read
// that failed with it, ENODATA for a silent line); "" when none applies.
const char *board_serial_hint(int err);
