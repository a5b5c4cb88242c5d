// What the shared serial code asks of the board it runs on.
#pragma once

// The path to open for a device the program names ("/dev/ttyAMA0").
const char *board_serial_path(const char *device);

// The usual cause of a failed serial open on this board, for errno err; "" when none applies.
const char *board_serial_hint(int err);
