// The Pi's own set-up read from its files, said on stderr (see setup_files.h).
#include "setup_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "report.h"
#include "setup_verdicts.h"
#include "text.h"

namespace {

constexpr char device_tree[] = "/proc/device-tree";
// The aliases the Pi's trees give their UARTs: the PL011 is one of these two, serial0 when
// Bluetooth has been moved off it, serial1 when it is Bluetooth's.
constexpr const char *uart_aliases[] = {"serial0", "serial1"};

// A few consoles of one line each; a device tree property of a node path or a model name.
constexpr size_t consoles_cap = 4096;
constexpr size_t property_cap = 256;

// Reads up to cap - 1 bytes of a file and ends them with a NUL; the count, or -1.
ssize_t read_file(const char *path, char *buf, size_t cap)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    size_t len = 0;
    while (len + 1 < cap) {
        ssize_t n = read(fd, buf + len, cap - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    close(fd);
    buf[len] = '\0';
    return static_cast<ssize_t>(len);
}

// The file at node_path (a path in the tree) + name in the tree at tree; false when the path
// does not fit.
bool tree_file(char (&path)[PATH_MAX], const char *tree, const char *node_path, const char *name)
{
    size_t len = 0;
    return text_append(path, sizeof path, &len, tree) &&
           text_append(path, sizeof path, &len, node_path) &&
           text_append(path, sizeof path, &len, name);
}

// A property of the node at node_path, kept in storage.
Property read_property(const char *tree, const char *node_path, const char *name, char *storage,
                       size_t cap)
{
    char path[PATH_MAX];
    Property property;
    if (!tree_file(path, tree, node_path, name))
        return property;
    ssize_t n = read_file(path, storage, cap);
    if (n >= 0) {
        property.bytes = storage;
        property.size = static_cast<size_t>(n);
    }
    return property;
}

bool is_directory(const char *tree, const char *node_path, const char *child)
{
    char path[PATH_MAX];
    struct stat st;
    return tree_file(path, tree, node_path, child) && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// An alias's node path: absolute, within the tree (no ".."), NUL-terminated in its file.
bool alias_path(const char *tree, const char *alias, char *node_path, size_t cap)
{
    char path[PATH_MAX];
    if (!tree_file(path, tree, "/aliases/", alias))
        return false;
    ssize_t n = read_file(path, node_path, cap);
    return n > 1 && node_path[0] == '/' && strstr(node_path, "..") == nullptr &&
           memchr(node_path, '\0', static_cast<size_t>(n)) != nullptr;
}

// This process's user as the local database has it; false when it is not there. The files
// are read with fgetpwent, not through NSS: the static build must not load NSS modules of
// another C library.
bool local_user(char *name, size_t cap, gid_t *primary)
{
    FILE *users = fopen("/etc/passwd", "re");
    if (users == nullptr)
        return false;
    const uid_t uid = getuid();
    bool found = false;
    while (const passwd *entry = fgetpwent(users)) {
        if (entry->pw_uid == uid) {
            size_t len = 0;
            found = text_append(name, cap, &len, entry->pw_name);
            *primary = entry->pw_gid;
            break;
        }
    }
    (void)fclose(users);  // only read: nothing is lost at its close
    return found;
}

// A login has far fewer groups than the kernel allows (65536); one with more is not judged.
constexpr int held_cap = 1024;

// The process's supplementary groups and its effective group, into held; the count, or -1.
int held_groups(gid_t (&held)[held_cap + 1])
{
    int count = getgroups(held_cap, held);
    if (count < 0)
        return -1;
    held[count++] = getegid();
    return count;
}

void say_if_console(const char *path, int fd)
{
    static bool said = false;
    struct stat st;
    if (said || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return;
    char consoles[consoles_cap];
    if (read_file("/proc/consoles", consoles, sizeof consoles) < 0 ||
        !consoles_list_device(consoles, major(st.st_rdev), minor(st.st_rdev)))
        return;
    said = true;
    report_problem("serial port", path,
                   "it is also the kernel's console: the kernel writes to the receiver and a "
                   "login prompt on it takes a share of the receiver's bytes",
                   "turn it off with raspi-config, Interface Options, Serial Port: login shell "
                   "no, hardware yes; or remove console=serial0,... from cmdline.txt");
}

const char *find_missing_uart_hint(const char *tree)
{
    static char hint[512];
    for (const char *alias : uart_aliases) {
        char node_path[property_cap];
        if (!alias_path(tree, alias, node_path, sizeof node_path))
            continue;
        char compatible[property_cap];
        char status[property_cap];
        char bluetooth_status[property_cap];
        UartNode node;
        node.compatible =
            read_property(tree, node_path, "/compatible", compatible, sizeof compatible);
        if (!is_pl011(node.compatible))
            continue;
        node.status = read_property(tree, node_path, "/status", status, sizeof status);
        node.has_bluetooth = is_directory(tree, node_path, "/bluetooth");
        node.bluetooth_status = read_property(tree, node_path, "/bluetooth/status",
                                              bluetooth_status, sizeof bluetooth_status);
        char model[property_cap];
        describe_missing_uart(hint, sizeof hint, missing_uart_cause(node),
                              read_property(tree, "", "/model", model, sizeof model));
        return hint[0] != '\0' ? hint : nullptr;
    }
    return nullptr;
}

const char *find_late_group_hint(const char *path)
{
    static char hint[512];
    struct stat st;
    char user[256];
    gid_t primary = 0;
    if (path == nullptr || stat(path, &st) != 0 || !local_user(user, sizeof user, &primary))
        return nullptr;
    FILE *groups = fopen("/etc/group", "re");
    if (groups == nullptr)
        return nullptr;
    gid_t held[held_cap + 1];
    const int held_count = held_groups(held);
    const group *owner = held_count > 0 ? late_group(groups, user, primary, st.st_gid, st.st_mode,
                                                     held, static_cast<size_t>(held_count))
                                        : nullptr;
    const bool late = owner != nullptr;
    if (late) {
        size_t len = 0;
        text_append(hint, sizeof hint, &len, "user ");
        text_append(hint, sizeof hint, &len, user);
        text_append(hint, sizeof hint, &len, " is in the ");
        text_append(hint, sizeof hint, &len, owner->gr_name);
        text_append(hint, sizeof hint, &len, " group, but this login started before it was "
                                             "added: log out and in again, or run newgrp ");
        text_append(hint, sizeof hint, &len, owner->gr_name);
    }
    (void)fclose(groups);  // only read: nothing is lost at its close
    return late ? hint : nullptr;
}

}  // namespace

// The callers pass errno beside the hint, in whichever order the compiler takes them: each
// keeps it.
void say_if_kernel_console(const char *path, int fd)
{
    const int saved = errno;
    say_if_console(path, fd);
    errno = saved;
}

const char *missing_uart_hint()
{
    return missing_uart_hint_in(device_tree);
}

const char *missing_uart_hint_in(const char *tree)
{
    const int saved = errno;
    const char *hint = find_missing_uart_hint(tree);
    errno = saved;
    return hint;
}

const char *late_group_hint(const char *path)
{
    const int saved = errno;
    const char *hint = find_late_group_hint(path);
    errno = saved;
    return hint;
}
