// What the Pi's own set-up files say about the port and the devices, decided from their text:
// no system calls, so that each verdict is tested on the files as the kernel and the tools
// write them. platform/pi/setup_files reads the files and says the verdicts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <grp.h>
#include <sys/types.h>

// Whether /proc/consoles (its whole text, NUL-terminated) lists an enabled console on the
// character device major:minor. Lines the kernel did not write that way count as no console.
bool consoles_list_device(const char *proc_consoles, unsigned dev_major, unsigned dev_minor);

// A device tree node's properties as /proc/device-tree holds them: the bytes of each file
// and their count, or nullptr when the node has no such property.
struct Property {
    const char *bytes = nullptr;
    size_t size = 0;
};

// What the device tree shows of the PL011 behind /dev/ttyAMA0 when the node does not exist.
struct UartNode {
    Property compatible;          // NUL-separated strings
    Property status;              // no status: okay
    bool has_bluetooth = false;   // a bluetooth child node (a serdev device)
    Property bluetooth_status;
};

enum class MissingUart {
    unknown,             // no PL011 among the aliases, or one that says nothing of the cause
    held_by_bluetooth,   // enabled, and its Bluetooth child takes it through the serial bus
    disabled,            // the node is disabled: the firmware's configuration did not enable it
};

// Whether a node's compatible list names the PL011 (also the Pi 5's RP1 variant).
bool is_pl011(Property compatible);

MissingUart missing_uart_cause(const UartNode &node);

// The hint for a missing port: the cause with the one fix for the board that the device
// tree's model names (model may be nullptr or empty); "" when the cause is unknown.
void describe_missing_uart(char *hint, size_t cap, MissingUart cause, Property model);

// Whether a device refused to this process would open for the group that owns it, which the
// group database lists the user in (as a member, or as its primary group) while the process
// does not hold it: the user was added after this login began. held: the process's
// supplementary groups and its effective group.
bool login_predates_group(const char *user, gid_t user_primary_gid, const group &owner,
                          mode_t device_mode, const gid_t *held, size_t held_count);

// The same verdict over every entry of a group file (read with fgetgrent from groups) that
// has the device's group id, as two names may share one: the first entry it holds for, which
// lasts until the next fgetgrent, or nullptr when none.
const group *late_group(FILE *groups, const char *user, gid_t user_primary_gid, gid_t device_gid,
                        mode_t device_mode, const gid_t *held, size_t held_count);
