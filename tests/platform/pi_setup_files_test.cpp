// The Pi's set-up files read from a copy of the device tree: the aliases as Raspberry Pi OS's
// trees and Debian's upstream trees name the UARTs, followed to the PL011 behind either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "pi/setup_files.h"

namespace {

namespace fs = std::filesystem;

// A folder laid out as /proc/device-tree: one file a property, its bytes as the kernel gives
// them (strings with their NULs); a property's folder ending in '/' is a node of no property.
class DeviceTree {
public:
    explicit DeviceTree(const std::map<std::string, std::string> &files)
    {
        // mkdtemp writes the folder's real name over the six X's in place, so the pattern has to
        // be a string of its own that may be changed.
        std::string pattern = (fs::temp_directory_path() / "gnss-device-tree-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        for (const auto &[path, bytes] : files) {
            // The keys are written without a leading '/': joining an absolute path with operator/
            // would replace root_, and the file would land outside the temporary folder.
            const fs::path file = root_ / path;
            // "soc/serial@7e201000/bluetooth/" thus becomes an empty folder: the node is there,
            // with no property to read.
            if (path.ends_with('/')) {
                fs::create_directories(file);
                continue;
            }
            // ofstream makes no folders, so the parents come first; those that an earlier key made
            // are left as they are.
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << bytes;
        }
    }
    ~DeviceTree() { fs::remove_all(root_); }
    // The destructor deletes the folder, so a copy would take the tree away from the object still
    // using it.
    DeviceTree(const DeviceTree &) = delete;
    DeviceTree &operator=(const DeviceTree &) = delete;

    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

std::string str(const char *text)
{
    // The added NUL counts in the string's size and so reaches the file: "disabled" is written as
    // 9 bytes.
    return std::string(text) + '\0';
}

const std::string pl011 = "soc/serial@7e201000";
const std::string mini_uart = "soc/serial@7e215040";
// The length is given because a string built from the literal alone would end at the first NUL,
// after "arm,pl011".
const std::string pl011_compatible("arm,pl011\0arm,primecell\0", 25);
const std::string pi3_model = str("Raspberry Pi 3 Model B Plus Rev 1.3");
const std::string bluetooth_hint =
    "Bluetooth holds the PL011 on this Raspberry Pi 3 Model B Plus Rev 1.3: add "
    "dtoverlay=disable-bt (and enable_uart=1) to config.txt and reboot";
const std::string disabled_hint = "the UART is disabled on this Raspberry Pi 3 Model B Plus Rev "
                                  "1.3: add enable_uart=1 to config.txt and reboot";

TEST(MissingUartHint, follows_the_aliases_to_the_pl011_behind_serial0_or_serial1)
{
    struct Case {
        const char *legend;
        std::map<std::string, std::string> files;
        const char *hint;  // nullptr: none
    };
    const std::map<std::string, std::string> both_uarts = {
        {"model", pi3_model},
        {pl011 + "/compatible", pl011_compatible},
        {mini_uart + "/compatible", str("brcm,bcm2835-aux-uart")},
    };
    // insert() leaves a key that is already there, so a case's own entry wins over the shared one.
    // The map is taken by value, so one case's files never reach another's.
    const auto with = [&](std::map<std::string, std::string> more) {
        more.insert(both_uarts.begin(), both_uarts.end());
        return more;
    };
    const Case cases[] = {
        {"Raspberry Pi OS, Bluetooth on the PL011: serial0 is the mini UART, serial1 the PL011",
         with({{"aliases/serial0", str("/soc/serial@7e215040")},
               {"aliases/serial1", str("/soc/serial@7e201000")},
               {pl011 + "/bluetooth/compatible", str("brcm,bcm43438-bt")}}),
         bluetooth_hint.c_str()},
        {"Debian's upstream tree: the PL011 is serial0, Bluetooth under it",
         with({{"aliases/serial0", str("/soc/serial@7e201000")},
               {"aliases/serial1", str("/soc/serial@7e215040")},
               {pl011 + "/bluetooth/", ""}}),
         bluetooth_hint.c_str()},
        {"Raspberry Pi OS with the PL011 disabled behind serial1",
         with({{"aliases/serial0", str("/soc/serial@7e215040")},
               {"aliases/serial1", str("/soc/serial@7e201000")},
               {pl011 + "/status", str("disabled")}}),
         disabled_hint.c_str()},
        {"serial1 only, the PL011 enabled with no Bluetooth: the tree does not tell",
         with({{"aliases/serial1", str("/soc/serial@7e201000")}}), nullptr},
        {"an alias with \"..\" in it is not followed",
         with({{"aliases/serial1", str("/soc/../soc/serial@7e201000")},
               {pl011 + "/bluetooth/", ""}}),
         nullptr},
        {"no aliases", both_uarts, nullptr},
    };
    for (const Case &c : cases) {
        DeviceTree tree(c.files);
        // The path string from root() lasts only to the end of this statement, while the hint is
        // read in the next one.
        const char *hint = missing_uart_hint_in(tree.root().c_str());
        // EXPECT_STREQ takes two null pointers as equal and a null as different from an empty
        // string, so a nullptr case demands no hint at all.
        EXPECT_STREQ(hint, c.hint) << c.legend;
    }
}

}  // namespace
