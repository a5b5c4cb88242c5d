// What the Pi's own set-up files say, decided from their text (see setup_verdicts.h).
#include "setup_verdicts.h"

#include <cstring>

#include "text.h"

namespace {

// The kernel's major and minor numbers fit in 12 and 20 bits: more digits are no device.
constexpr int max_number_digits = 8;

// Parses a decimal number at *at, moving *at past it; false without a digit or past the digits
// a device number can have.
bool parse_number(const char **at, const char *end, unsigned *value)
{
    const char *p = *at;
    unsigned n = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (++digits > max_number_digits)
            return false;
        n = n * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    *at = p;
    *value = n;
    return digits > 0;
}

// One line of /proc/consoles, as fs/proc/consoles.c writes it since 2.6.38: the name and
// index padded to 20 columns, the R/W/U operations, the flags in parentheses (6.1: "EC p a",
// six columns; 6.12 adds N for the new consoles, seven), then the device right-aligned as
// "%4d:%d", absent for a console without a tty (netconsole):
//   ttyAMA0              -W- (EC p a)  204:64      6.1
//   ttyAMA0              -W- (EC  p a)  204:64     6.12
bool line_names_device(const char *line, const char *end, unsigned dev_major, unsigned dev_minor)
{
    const char *open = static_cast<const char *>(memchr(line, '(', static_cast<size_t>(end - line)));
    if (open == nullptr)
        return false;
    const char *close = static_cast<const char *>(memchr(open, ')', static_cast<size_t>(end - open)));
    if (close == nullptr)
        return false;
    if (memchr(open, 'E', static_cast<size_t>(close - open)) == nullptr)
        return false;  // registered but not printing: no kernel output, no getty for it
    const char *at = close + 1;
    while (at < end && *at == ' ')
        ++at;
    unsigned found_major;
    unsigned found_minor;
    if (!parse_number(&at, end, &found_major) || at == end || *at++ != ':' ||
        !parse_number(&at, end, &found_minor))
        return false;
    while (at < end && *at == ' ')
        ++at;
    return at == end && found_major == dev_major && found_minor == dev_minor;
}

// A string property's first string, bounded by the property's size.
bool property_is(Property property, const char *text)
{
    const size_t len = strlen(text);
    return property.bytes != nullptr && property.size >= len && memcmp(property.bytes, text, len) == 0 &&
           (property.size == len || property.bytes[len] == '\0');
}

// No status property means okay; the firmware's overlays write "okay" or "disabled".
bool node_enabled(Property status)
{
    return status.bytes == nullptr || property_is(status, "okay") || property_is(status, "ok");
}

constexpr size_t max_model_chars = 80;

// The model's printable characters, at most max_model_chars of them; false when none.
bool append_model(char *hint, size_t cap, size_t *len, Property model)
{
    char name[max_model_chars + 1];
    size_t n = 0;
    for (size_t i = 0; i < model.size && model.bytes[i] != '\0' && n < max_model_chars; ++i) {
        const char c = model.bytes[i];
        name[n++] = c >= ' ' && c <= '~' ? c : '?';
    }
    name[n] = '\0';
    if (n == 0)
        return false;
    text_append(hint, cap, len, name);
    return true;
}

// The Pi 5 family (Pi 5, Pi 500, Compute Module 5) takes its GPIO 14 and 15 UART from the RP1,
// enabled by its own parameter.
bool is_pi5_family(Property model)
{
    char name[max_model_chars + 1] = "";  // a model with no character appends nothing
    size_t len = 0;
    append_model(name, sizeof name, &len, model);
    return strstr(name, "Raspberry Pi 5") != nullptr || strstr(name, "Raspberry Pi 500") != nullptr ||
           strstr(name, "Compute Module 5") != nullptr;
}

void append_board(char *hint, size_t cap, size_t *len, Property model)
{
    text_append(hint, cap, len, " on this ");
    if (!append_model(hint, cap, len, model))
        text_append(hint, cap, len, "board");
}

}  // namespace

bool consoles_list_device(const char *proc_consoles, unsigned dev_major, unsigned dev_minor)
{
    if (proc_consoles == nullptr)
        return false;
    const char *line = proc_consoles;
    while (*line != '\0') {
        const char *end = strchr(line, '\n');
        if (end == nullptr)
            end = line + strlen(line);
        if (line_names_device(line, end, dev_major, dev_minor))
            return true;
        line = *end == '\n' ? end + 1 : end;
    }
    return false;
}

bool is_pl011(Property compatible)
{
    constexpr char pl011[] = "arm,pl011";  // also "arm,pl011-axi", the RP1's
    size_t at = 0;
    while (at < compatible.size && compatible.bytes != nullptr) {
        const char *entry = compatible.bytes + at;
        const size_t left = compatible.size - at;
        const void *nul = memchr(entry, '\0', left);
        const size_t len = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - entry) : left;
        if (len >= sizeof pl011 - 1 && memcmp(entry, pl011, sizeof pl011 - 1) == 0)
            return true;
        at += len + 1;
    }
    return false;
}

MissingUart missing_uart_cause(const UartNode &node)
{
    if (!is_pl011(node.compatible))
        return MissingUart::unknown;
    if (!node_enabled(node.status))
        return MissingUart::disabled;
    if (node.has_bluetooth && node_enabled(node.bluetooth_status))
        return MissingUart::held_by_bluetooth;
    return MissingUart::unknown;
}

void describe_missing_uart(char *hint, size_t cap, MissingUart cause, Property model)
{
    size_t len = 0;
    if (cap > 0)
        hint[0] = '\0';
    switch (cause) {
    case MissingUart::held_by_bluetooth:
        text_append(hint, cap, &len, "Bluetooth holds the PL011");
        append_board(hint, cap, &len, model);
        text_append(hint, cap, &len, ": add dtoverlay=disable-bt (and enable_uart=1) to "
                                     "config.txt and reboot");
        break;
    case MissingUart::disabled:
        text_append(hint, cap, &len, "the UART is disabled");
        append_board(hint, cap, &len, model);
        text_append(hint, cap, &len, is_pi5_family(model)
                                         ? ": add dtparam=uart0=on to config.txt and reboot"
                                         : ": add enable_uart=1 to config.txt and reboot");
        break;
    case MissingUart::unknown:
        break;
    }
}

bool login_predates_group(const char *user, gid_t user_primary_gid, const group &owner,
                          mode_t device_mode, const gid_t *held, size_t held_count)
{
    constexpr mode_t group_read_write = 060;
    if ((device_mode & group_read_write) != group_read_write || user == nullptr)
        return false;
    for (size_t i = 0; i < held_count; ++i) {
        if (held[i] == owner.gr_gid)
            return false;  // the process has the group: something else refuses it
    }
    if (user_primary_gid == owner.gr_gid)
        return true;
    for (char *const *member = owner.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (strcmp(*member, user) == 0)
            return true;
    }
    return false;
}

const group *late_group(FILE *groups, const char *user, gid_t user_primary_gid, gid_t device_gid,
                        mode_t device_mode, const gid_t *held, size_t held_count)
{
    while (const group *entry = fgetgrent(groups)) {
        if (entry->gr_gid == device_gid &&
            login_predates_group(user, user_primary_gid, *entry, device_mode, held, held_count))
            return entry;
    }
    return nullptr;
}
