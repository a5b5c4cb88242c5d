// The Pi's own set-up as the files every user may read show it: read once at start-up or on
// the failure they explain, never a pin driven or a port setting touched. The verdicts are
// platform/pi/setup_verdicts'. Each keeps errno as it was.
#pragma once

// Once a run: one stderr line when the open port fd (path) is also one of the kernel's
// consoles (/proc/consoles), which also brings a login prompt onto it.
void say_if_kernel_console(const char *path, int fd);

// For a port that does not exist: why, from the device tree (Bluetooth holds the PL011, or
// the UART is disabled), with the fix for the board it names; nullptr when it does not tell.
const char *missing_uart_hint();

// The same for the device tree at tree, a folder laid out as /proc/device-tree.
const char *missing_uart_hint_in(const char *tree);

// For a device refused with EACCES: when the group database lists the user in the group
// that owns path and this process lacks it, a hint that says the login began before; else
// nullptr.
const char *late_group_hint(const char *path);
