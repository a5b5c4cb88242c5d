// What the shared serial code asks of the board it runs on.
#pragma once

// The path to open for a device the program names ("/dev/ttyAMA0"), or nullptr with errno
// set and one line on stderr when this board has no port for it.
const char *board_serial_path(const char *device);

// The same path without a word on stderr, nor anything kept for the hints: nullptr when this
// board has no port for device.
const char *board_port_path(const char *device);

// Called once the port at path is open and set up, as fd: the board may say on stderr what of
// its own set-up gets in the line's way. It touches none of the port's settings.
void board_serial_opened(const char *path, int fd);

// The usual cause of a serial failure on this board (an open that failed with err, a read
// that failed with it, ENODATA for a silent line); "" when none applies. The board may look
// at its own files to tell which cause holds, for the port board_serial_path last gave out.
const char *board_serial_hint(int err);
