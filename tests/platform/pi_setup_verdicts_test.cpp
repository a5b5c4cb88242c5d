// The Pi's set-up verdicts on the files as the kernel and the tools write them: /proc/consoles
// of the 6.1 and 6.12 kernels, device tree properties of the Pi's trees, an /etc/group.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pi/setup_verdicts.h"

namespace {

// fs/proc/consoles.c's line: "%-20s %c%c%c (%s)" and " %4d:%d" for a console with a tty.
std::string console_line(const char *name, const char *flags, const char *device)
{
    char line[128];
    // The width of 20 pads a short name but does not cut a long one, which pushes the flags and
    // the device to the right. The device text brings its own leading blanks, and an empty one
    // gives a line that ends after the flags.
    snprintf(line, sizeof line, "%-20s -W- (%s)%s\n", name, flags, device);
    return line;
}

// 6.1: the flags E C B p b a; as the emulated 2B's kernel wrote them, booted with
// console=ttyAMA0,9600 console=ttyS1: the last console given is /dev/console (C) and first.
const std::string consoles_6_1 = "ttyS1                -W- (EC p a)    4:65\n"
                                 "ttyAMA0              -W- (E  p a)  204:64\n";
// 6.12: E C B N p b a, N for the consoles on the new printing path. The first line as trixie's
// kernel wrote it on the emulated 4B; the second as it writes a PL011 console.
const std::string consoles_6_12 = "ttyS1                -W- (EC  p a)    4:65\n" +
                                  console_line("ttyAMA0", "E   p a", "  204:64");
// The place of the E is blank here, so the line has the PL011's numbers but no enabled console.
const std::string disabled_console = console_line("ttyAMA0", "   p a", "  204:64");
// A console without a tty: the line ends after the closing parenthesis, with no number to compare.
const std::string netconsole = console_line("netcon0", "E     ", "");

// A port counts as listed only if one line has both the E flag and exactly its major and minor.
// 4:64 is refused on the 6.1 text, although 4 stands in the first line and 64 in the second.
TEST(KernelConsoles, lists_the_port_only_where_an_enabled_console_has_its_device_number)
{
    // The odd lines guard the reading of the numbers. 4294967500 is 2^32 + 204, so a major number
    // that wrapped at 32 bits would pass for 204. "204:" is asked for as 204:0 and netconsole
    // alone as 0:0, so an absent number must not be read as zero. "204:64x" must not pass as
    // 204:64.
    struct Case {
        const char *legend;
        std::string text;
        unsigned dev_major, dev_minor;
        bool listed;
    } cases[] = {
        {"6.1: the PL011, 204:64", consoles_6_1, 204, 64, true},
        {"6.1: the mini UART, the first line", consoles_6_1, 4, 65, true},
        {"6.1: ttyAMA1 is not ttyAMA0's console", consoles_6_1, 204, 65, false},
        {"6.1: the minor of one line and the major of the other", consoles_6_1, 4, 64, false},
        {"6.12: the PL011", consoles_6_12, 204, 64, true},
        {"6.12: the mini UART", consoles_6_12, 4, 65, true},
        {"6.12: another port", consoles_6_12, 188, 0, false},
        {"a console that is not enabled writes nothing", disabled_console, 204, 64, false},
        {"a netconsole line, without a device, before the PL011's", netconsole + consoles_6_1, 204, 64, true},
        {"netconsole alone", netconsole, 0, 0, false},
        {"a name longer than its column",
         console_line("ttyAMA0-with-a-long-name", "E  p a", "  204:64"), 204, 64, true},
        {"no final newline", "ttyAMA0              -W- (E  p a)  204:64", 204, 64, true},
        {"a device number with more after it", console_line("ttyAMA0", "E  p a", "  204:64x"), 204, 64, false},
        {"a major number no device has", console_line("ttyAMA0", "E  p a", "  4294967500:64"), 204, 64, false},
        {"no minor", console_line("ttyAMA0", "E  p a", "  204:"), 204, 0, false},
        {"no flags", "ttyAMA0  204:64\n", 204, 64, false},
        {"empty", "", 204, 64, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(consoles_list_device(c.text.c_str(), c.dev_major, c.dev_minor), c.listed)
            << c.legend << ":\n" << c.text;
    // No text at all, as a null pointer, gives the same answer as an empty one.
    EXPECT_FALSE(consoles_list_device(nullptr, 204, 64));
}

// A property as /proc/device-tree holds it: strings with their NULs.
Property prop(const std::string &bytes)
{
    // The property is given the address and the size of the string's bytes, NULs counted. The
    // string has to outlive every use of the property, so the callers pass named strings and no
    // temporaries.
    Property p;
    p.bytes = bytes.data();
    p.size = bytes.size();
    return p;
}

// These strings are built with their lengths so that the NULs inside and at the end count: "okay"
// is 5 bytes, "disabled" 9.
const std::string pl011_compatible("arm,pl011\0arm,primecell\0", 25);
const std::string rp1_compatible("arm,pl011-axi\0", 14);
const std::string mini_uart_compatible("brcm,bcm2835-aux-uart\0", 22);
const std::string okay("okay\0", 5);
const std::string disabled("disabled\0", 9);

TEST(MissingUart, tells_bluetooth_holding_the_pl011_from_a_disabled_uart)
{
    // A null pointer stands for a property the node does not have. An absent status is taken as
    // enabled, for the UART and for its Bluetooth child alike, while an absent compatible leaves
    // the cause unknown whatever the rest says.
    struct Case {
        const char *legend;
        const std::string *compatible, *status;
        bool has_bluetooth;
        const std::string *bluetooth_status;
        MissingUart cause;
    } cases[] = {
        {"Pi 3 as shipped: PL011 with its bluetooth child", &pl011_compatible, nullptr, true, nullptr,
         MissingUart::held_by_bluetooth},
        {"both okay", &pl011_compatible, &okay, true, &okay, MissingUart::held_by_bluetooth},
        {"disable-bt: the child disabled, something else took the port", &pl011_compatible, &okay,
         true, &disabled, MissingUart::unknown},
        {"the PL011 disabled, Bluetooth under it", &pl011_compatible, &disabled, true, nullptr,
         MissingUart::disabled},
        {"the PL011 disabled, no Bluetooth (Pi 2)", &pl011_compatible, &disabled, false, nullptr,
         MissingUart::disabled},
        {"Pi 5: the RP1's UART 0 disabled", &rp1_compatible, &disabled, false, nullptr,
         MissingUart::disabled},
        {"enabled, no Bluetooth: the tree does not tell", &pl011_compatible, nullptr, false, nullptr,
         MissingUart::unknown},
        {"the alias names the mini UART", &mini_uart_compatible, &disabled, false, nullptr,
         MissingUart::unknown},
        {"no compatible", nullptr, &disabled, true, nullptr, MissingUart::unknown},
    };
    for (const Case &c : cases) {
        // A fresh node for each case: a property the case leaves out keeps its default and nothing
        // carries over from the case before.
        UartNode node;
        if (c.compatible != nullptr)
            node.compatible = prop(*c.compatible);
        if (c.status != nullptr)
            node.status = prop(*c.status);
        // Set apart from the child's status, because a Bluetooth node without a status still holds
        // the port.
        node.has_bluetooth = c.has_bluetooth;
        if (c.bluetooth_status != nullptr)
            node.bluetooth_status = prop(*c.bluetooth_status);
        EXPECT_EQ(missing_uart_cause(node), c.cause) << c.legend;
    }
    // A status written without its NUL, and one that only begins like "okay".
    const std::string bare_okay("okay");
    const std::string okayish("okayish\0", 8);
    // One node serves both checks; only its status changes between them.
    UartNode unterminated;
    unterminated.compatible = prop(pl011_compatible);
    unterminated.status = prop(bare_okay);
    unterminated.has_bluetooth = true;
    // The status is 4 bytes without a NUL and still reads as okay, so the size ends the text and
    // the Bluetooth child is the cause.
    EXPECT_EQ(missing_uart_cause(unterminated), MissingUart::held_by_bluetooth);
    unterminated.status = prop(okayish);
    // The whole word is compared: "okayish" is not okay, so the UART counts as disabled, and that
    // goes before the Bluetooth child still set on the node.
    EXPECT_EQ(missing_uart_cause(unterminated), MissingUart::disabled);
}

TEST(MissingUart, names_the_fix_for_the_board_the_model_names)
{
    const std::string pi3("Raspberry Pi 3 Model B Rev 1.2\0", 31);
    const std::string pi5("Raspberry Pi 5 Model B Rev 1.0\0", 31);
    const std::string pi2("Raspberry Pi 2 Model B\0", 23);
    // Neither the newline nor the byte 0x01 may reach the hint, which has to stay one printable
    // line: each becomes a '?', giving "Pi?3?". The 5 bytes have no NUL, so the size alone ends
    // the name.
    const std::string odd("Pi\n3\x01", 5);
    const std::string empty;
    // The text ends at its first NUL, so this model is empty although 31 bytes follow. Were they
    // read, the board would be named as a Pi 5 and told its parameter.
    const std::string nul_first("\0Raspberry Pi 5 Model B Rev 1.0\0", 32);
    struct Case {
        const char *legend;
        MissingUart cause;
        const std::string *model;
        const char *hint;
    } cases[] = {
        {"Bluetooth on a Pi 3", MissingUart::held_by_bluetooth, &pi3,
         "Bluetooth holds the PL011 on this Raspberry Pi 3 Model B Rev 1.2: add "
         "dtoverlay=disable-bt (and enable_uart=1) to config.txt and reboot"},
        {"disabled on a Pi 2", MissingUart::disabled, &pi2,
         "the UART is disabled on this Raspberry Pi 2 Model B: add enable_uart=1 to config.txt "
         "and reboot"},
        {"disabled on a Pi 5: its own parameter", MissingUart::disabled, &pi5,
         "the UART is disabled on this Raspberry Pi 5 Model B Rev 1.0: add dtparam=uart0=on to "
         "config.txt and reboot"},
        {"no model", MissingUart::disabled, nullptr,
         "the UART is disabled on this board: add enable_uart=1 to config.txt and reboot"},
        {"an empty model", MissingUart::disabled, &empty,
         "the UART is disabled on this board: add enable_uart=1 to config.txt and reboot"},
        {"a model that starts with a NUL", MissingUart::disabled, &nul_first,
         "the UART is disabled on this board: add enable_uart=1 to config.txt and reboot"},
        {"a model with control characters", MissingUart::held_by_bluetooth, &odd,
         "Bluetooth holds the PL011 on this Pi?3?: add dtoverlay=disable-bt (and enable_uart=1) "
         "to config.txt and reboot"},
        {"unknown: no hint of its own", MissingUart::unknown, &pi3, ""},
    };
    for (const Case &c : cases) {
        // The buffer starts with text in it, so the case that expects "" shows that the function
        // writes an empty string and does not merely leave the buffer alone.
        char hint[256] = "left over";
        // A null model goes in as an empty Property, which gives "this board" in place of a name.
        describe_missing_uart(hint, sizeof hint, c.cause, c.model ? prop(*c.model) : Property{});
        EXPECT_STREQ(hint, c.hint) << c.legend;
    }
    // A board without a model right after a Pi 5's: nothing of the Pi 5's name is left over
    // to decide its fix.
    char after_pi5[256];
    // The first call's text is not checked: it is there to put a Pi 5's name through the same
    // function and buffer. Were anything of it kept, the second call would give dtparam=uart0=on.
    describe_missing_uart(after_pi5, sizeof after_pi5, MissingUart::disabled, prop(pi5));
    describe_missing_uart(after_pi5, sizeof after_pi5, MissingUart::disabled, prop(empty));
    EXPECT_STREQ(after_pi5,
                 "the UART is disabled on this board: add enable_uart=1 to config.txt and reboot");
    // Room for 15 characters and the NUL: "Bluetooth holds" is 9 + 1 + 5 characters, so the text
    // is cut there and still ended.
    char small[16];
    describe_missing_uart(small, sizeof small, MissingUart::held_by_bluetooth, prop(pi3));
    EXPECT_STREQ(small, "Bluetooth holds");
}

// An /etc/group read the way the board reads it (fgetgrent), kept: each entry copied, as
// fgetgrent's own storage goes with the next call.
class GroupDatabase {
public:
    explicit GroupDatabase(const std::string &text)
    {
        // fmemopen asks for a buffer that is not const; opened with "r" the text is only read,
        // which makes the cast harmless here.
        FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        while (const group *entry = fgetgrent(file)) {
            Entry &kept = entries_[entry->gr_name];
            kept.gid = entry->gr_gid;
            // gr_mem is an array of pointers ended by a null one; a group without members has the
            // null first and keeps an empty list.
            for (char **m = entry->gr_mem; *m != nullptr; ++m)
                kept.members.push_back(*m);
        }
        fclose(file);
    }
    // The entry as struct group; valid until the next call.
    const group &operator[](const std::string &name)
    {
        // at() throws for a name that is not in the text, so a mistyped group in a case fails the
        // test and does not pass as an empty group.
        Entry &e = entries_.at(name);
        // The pointers are built anew at each call from the strings kept in the entry, and closed
        // with the null that readers of gr_mem stop at.
        e.pointers.clear();
        for (std::string &m : e.members)
            e.pointers.push_back(&m[0]);
        e.pointers.push_back(nullptr);
        view_ = {};
        // gr_name points into the caller's string, so the entry is good only while that string
        // lives. In db[c.group] it is a temporary, which lasts to the end of the whole call.
        view_.gr_name = const_cast<char *>(name.c_str());
        view_.gr_gid = e.gid;
        view_.gr_mem = e.pointers.data();
        return view_;
    }

private:
    struct Entry {
        gid_t gid = 0;
        std::vector<std::string> members;
        std::vector<char *> pointers;
    };
    std::map<std::string, Entry> entries_;
    // The one struct every call fills again and returns by reference; two entries cannot be held
    // side by side.
    group view_{};
};

TEST(LateGroup, says_the_login_predates_a_group_the_database_lists_the_user_in)
{
    // The fields are name, password, id and members. The primary group is not among the members:
    // gnss has 1000 by its id and no one is listed there.
    GroupDatabase db("root:x:0:\n"
                     "dialout:x:20:pi\n"
                     "users:x:100:\n"
                     "gpio:x:997:pi,gnss\n"
                     "gnss:x:1000:\n"
                     "gnssx:x:1001:\n"
                     "gpio-own:x:1002:\n"
                     "tty:x:5:gnssx\n");
    // What the running login holds is fixed when it begins. The database already lists gnss in
    // gpio, but 997 is not among these, and that difference is what the verdict looks for.
    const std::vector<gid_t> login_before = {1000, 100, 20};      // gnss before usermod -aG gpio
    const std::vector<gid_t> login_after = {1000, 100, 20, 997};  // the next login
    const std::vector<gid_t> pi_login = {1000};                   // pi before dialout and gpio
    const std::vector<gid_t> gpio_first = {997, 1000, 100, 20};   // the granting group first
    // For a true verdict the user is listed in the group or has it as primary, the mode lets the
    // group read and write, and the login does not hold the id. In 0020660 the 6 in the middle is
    // the group's; 0020640 and 0020600 take away its write or all its access, and being late for
    // the group then explains nothing.
    struct Case {
        const char *legend;
        const char *user;
        gid_t primary;
        const char *group;
        mode_t mode;
        const std::vector<gid_t> *held;
        bool late;
    } cases[] = {
        {"added to gpio after this login began", "gnss", 1000, "gpio", 0020660, &login_before, true},
        {"a login that has gpio: something else refuses", "gnss", 1000, "gpio", 0020660, &login_after, false},
        {"the same, gpio first among the groups held", "gnss", 1000, "gpio", 0020660, &gpio_first, false},
        {"listed in dialout, not held", "pi", 1000, "dialout", 0020660, &pi_login, true},
        {"not listed in dialout", "gnss", 1000, "dialout", 0020660, &pi_login, false},
        {"a member's name that only begins like the user's", "gnss", 1000, "tty", 0020660, &pi_login, false},
        {"the group as the user's primary group", "other", 1002, "gpio-own", 0020660, &pi_login, true},
        {"a node the group cannot write", "gnss", 1000, "gpio", 0020640, &login_before, false},
        {"a node only its owner opens", "gnss", 1000, "gpio", 0020600, &login_before, false},
        {"no user name", nullptr, 1000, "gpio", 0020660, &login_before, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(login_predates_group(c.user, c.primary, db[c.group], c.mode, c.held->data(),
                                       c.held->size()),
                  c.late)
            << c.legend;
}

// Two names may share a group id (a gpio group made by hand beside the package's); the user
// may be listed under either.
TEST(LateGroup, reads_every_group_that_has_the_device_s_id)
{
    // The device's group id is 997 in each case, so the first login lacks it and the second holds
    // it, whichever name it goes by.
    const std::vector<gid_t> login_before = {1000, 100, 20};
    const std::vector<gid_t> login_after = {1000, 100, 20, 997};
    // The search may not stop at the first name with the id, nor take a membership from another
    // id: with gnss listed in dialout (20) and in gpio-users (997), the answer is gpio-users.
    struct Case {
        const char *legend;
        std::string file;
        const std::vector<gid_t> *held;
        const char *late;  // the group named in the hint; nullptr for none
    } cases[] = {
        {"listed in the second of two", "gpio:x:997:\ngpio-users:x:997:gnss\n", &login_before,
         "gpio-users"},
        {"listed in the first of two", "gpio:x:997:gnss\ngpio-users:x:997:\n", &login_before,
         "gpio"},
        {"another id between them", "gpio:x:997:\ndialout:x:20:gnss\ngpio-users:x:997:gnss\n",
         &login_before, "gpio-users"},
        {"listed in neither", "gpio:x:997:pi\ngpio-users:x:997:\n", &login_before, nullptr},
        {"the login holds the id", "gpio:x:997:\ngpio-users:x:997:gnss\n", &login_after, nullptr},
        {"no group has the id", "gpio-old:x:996:gnss\n", &login_before, nullptr},
    };
    for (const Case &c : cases) {
        FILE *groups = fmemopen(const_cast<char *>(c.file.data()), c.file.size(), "r");
        // An ASSERT, as the calls below would read from a null stream if the test went on.
        ASSERT_NE(groups, nullptr);
        const group *late =
            late_group(groups, "gnss", 1000, 997, 0020660, c.held->data(), c.held->size());
        // The name is read before the file is closed and before another call, since the entry may
        // lie in storage that the next read of a group reuses. A null entry is compared as a null
        // string.
        EXPECT_STREQ(late != nullptr ? late->gr_name : nullptr, c.late) << c.legend << ":\n"
                                                                          << c.file;
        fclose(groups);
    }
}

}  // namespace
