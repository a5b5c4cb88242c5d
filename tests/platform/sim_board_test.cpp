// The sim board: the terminal named by GNSS_SIM_UART, the GPIO mirror file and the
// set-up failure on request.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "helpers.h"
#include "wiring.h"

using platform_test::CapturedStderr;
using platform_test::PseudoTerminal;

namespace {

// A fresh directory for each test, with GNSS_SIM_GPIO naming a file in it that need not exist yet.
// Tests change pins through the wiring calls, and mirrored() reads back the text the board code
// wrote. files() lists the directory, which shows whether anything appeared too early or was left
// behind. The serial side of the board is tested apart from the fixture, on a pseudo-terminal.
class SimGpio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char name[] = "/tmp/sim-gpio-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        mirror = dir + "/gpio";
        setenv("GNSS_SIM_GPIO", mirror.c_str(), 1);
        // A value inherited from the caller's environment would make every set-up fail.
        unsetenv("GNSS_SIM_GPIO_FAIL");
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files go first.
        for (const std::string &file : files())
            unlink((dir + "/" + file).c_str());
        rmdir(dir.c_str());
        unsetenv("GNSS_SIM_GPIO");
        unsetenv("GNSS_SIM_GPIO_FAIL");
    }

    std::string mirrored() const
    {
        std::ifstream in(mirror, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        // A file that could not be opened leaves the stream failed and gives the marker text; an
        // existing empty file gives "".
        return in ? all.str() : "(no mirror file)";
    }

    // Names come in directory order, which is unspecified, so the tests compare with none or one.
    // A directory that cannot be opened counts as empty.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    std::string dir;
    std::string mirror;
};

}  // namespace

TEST_F(SimGpio, mirror_lists_the_touched_pins_in_order_after_each_change)
{
    ASSERT_EQ(wiringPiSetupGpio(), 0);
    EXPECT_EQ(files(), std::vector<std::string>{}) << "no mirror before a pin is set";

    // Each step starts from the pins the earlier ones left, so their order matters. Pins sort by
    // number: 4 comes before 17, which a text sort would reverse. Pin 4 is written high, shows "-"
    // while an input, and reads 1 again once it is an output.
    const struct {
        const char *legend;
        std::function<void()> change;
        const char *pins;
    } steps[] = {
        {"input", [] { pinMode(17, INPUT); }, "17 input -\n"},
        {"output starts low", [] { pinMode(4, OUTPUT); }, "4 output 0\n17 input -\n"},
        {"drive high", [] { digitalWrite(4, HIGH); }, "4 output 1\n17 input -\n"},
        {"drive low", [] { digitalWrite(4, LOW); }, "4 output 0\n17 input -\n"},
        {"any non-zero is high", [] { digitalWrite(4, 2); }, "4 output 1\n17 input -\n"},
        {"writing an input does nothing", [] { digitalWrite(17, HIGH); },
         "4 output 1\n17 input -\n"},
        {"writing an untouched pin does nothing", [] { digitalWrite(5, HIGH); },
         "4 output 1\n17 input -\n"},
        {"unknown mode does nothing", [] { pinMode(4, 2); }, "4 output 1\n17 input -\n"},
        {"lowest and highest pin", [] { pinMode(53, OUTPUT); pinMode(0, INPUT); },
         "0 input -\n4 output 1\n17 input -\n53 output 0\n"},
        {"back to input", [] { pinMode(4, INPUT); },
         "0 input -\n4 input -\n17 input -\n53 output 0\n"},
        {"output again keeps the level last written", [] { pinMode(4, OUTPUT); },
         "0 input -\n4 output 1\n17 input -\n53 output 0\n"},
    };
    for (const auto &step : steps) {
        step.change();
        // Read straight after the call: the mirror has to be up to date when the change returns.
        EXPECT_EQ(mirrored(), step.pins) << step.legend;
    }
    EXPECT_EQ(files(), std::vector<std::string>{"gpio"}) << "a temporary file was left behind";
}

TEST_F(SimGpio, pin_outside_the_board_is_reported_and_changes_nothing)
{
    ASSERT_EQ(wiringPiSetupGpio(), 0);
    // Gives the mirror a known line, so that a change by the bad calls would show.
    pinMode(4, OUTPUT);
    CapturedStderr err;
    pinMode(54, OUTPUT);
    pinMode(-1, INPUT);
    digitalWrite(54, HIGH);
    // Two lines for three calls: digitalWrite on pin 54 adds none.
    EXPECT_EQ(err.text(),
              "gnss-console: no GPIO pin BCM 54: Invalid argument (the board has BCM 0 to 53)\n"
              "gnss-console: no GPIO pin BCM -1: Invalid argument (the board has BCM 0 to 53)\n");
    EXPECT_EQ(mirrored(), "4 output 0\n");
}

TEST_F(SimGpio, setup_fails_only_when_asked_to)
{
    const struct {
        const char *value;
        int result;
        const char *line;
    } cases[] = {
        {"1", -1,
         "gnss-console: cannot set up GPIO: No such device (GNSS_SIM_GPIO_FAIL=1 asks for "
         "this)\n"},
        {"0", 0, ""},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("GNSS_SIM_GPIO_FAIL", c.value, 1);
        CapturedStderr err;
        errno = 0;
        EXPECT_EQ(wiringPiSetupGpio(), c.result);
        // A successful call may leave any value in errno, so it is checked only after a failure.
        if (c.result < 0) {
            EXPECT_EQ(errno, ENODEV);
        }
        EXPECT_EQ(err.text(), c.line);
    }
}

// The failure has to come from set-up itself, before a pin is touched, although a successful
// set-up leaves no file.
TEST_F(SimGpio, setup_fails_when_the_mirror_cannot_be_written)
{
    const std::string unreachable = dir + "/missing/gpio";
    // Longer than the 4096 bytes Linux allows a path. The report names the variable in place of
    // the path.
    const std::string too_long(5000, 'x');
    const struct {
        std::string path;
        int error;
        std::string line;
    } cases[] = {
        {unreachable, ENOENT,
         "gnss-console: cannot write GPIO mirror " + unreachable +
             ": No such file or directory\n"},
        {too_long, ENAMETOOLONG,
         "gnss-console: cannot use GPIO mirror GNSS_SIM_GPIO: File name too long\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        setenv("GNSS_SIM_GPIO", c.path.c_str(), 1);
        CapturedStderr err;
        errno = 0;
        EXPECT_EQ(wiringPiSetupGpio(), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(err.text(), c.line);
    }
}

TEST(SimUart, variable_names_the_terminal_opened_for_the_device)
{
    PseudoTerminal pty;
    setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
    int fd = serialOpen("/dev/ttyAMA0", 9600);
    // The name matters only while opening; the open port goes on without it. Unset before the
    // assertion, it is gone even if that fails.
    unsetenv("GNSS_SIM_UART");
    ASSERT_GE(fd, 0);
    serialPutchar(fd, 'K');
    EXPECT_EQ(pty.receive(1), "K");
    serialClose(fd);
}
