// The shared serial code on a real pseudo-terminal: line settings, bytes both ways, flushing,
// silence and the failures a person sees on stderr.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "helpers.h"
#include "wiring.h"

using platform_test::CapturedStderr;
using platform_test::PseudoTerminal;
using platform_test::wait_queued;

namespace {

// A pseudo-terminal with the port open on it. SetUp names its slave side in GNSS_SIM_UART and
// opens it through serialOpen; a test then plays the far end with pty.send and pty.receive and
// drives the near end with the serial calls on fd. The variable belongs to the whole process, so
// TearDown unsets it before another test runs. The settings, failure and claim tests do without
// the fixture and make openings of their own, since they open repeatedly, expect refusal or fork.
class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before serialOpen: the terminal opened is the one this variable names, not the
        // device passed in.
        setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
        fd = serialOpen("/dev/ttyAMA0", 9600);
        ASSERT_GE(fd, 0);
    }
    // gtest runs this even after a failed assertion in SetUp or the test, so the variable does not
    // leak into later tests.
    void TearDown() override
    {
        serialClose(fd);
        unsetenv("GNSS_SIM_UART");
    }

    // Reads up to n bytes and stops at the first negative result, so a lost byte gives a short
    // string after one time-out instead of n of them. The sign is tested on the int, before the
    // cast: byte 0xFF arrives as 255 and is not taken for -1.
    std::string get(size_t n)
    {
        std::string got;
        for (size_t i = 0; i < n; ++i) {
            int c = serialGetchar(fd);
            if (c < 0)
                break;
            got += static_cast<char>(c);
        }
        return got;
    }

    // Outlives the open port: TearDown closes fd before the fixture's members are destroyed.
    PseudoTerminal pty;
    // A test that reopens the port stores the new descriptor here, as TearDown closes whatever it
    // holds.
    int fd = -1;
};

// Every byte value, round after round: more than the layer's 4 KB receive buffer.
std::string all_byte_values()
{
    // 17 rounds of 256 are 4352 bytes, 256 more than the buffer; 16 rounds would be exactly 4096
    // and just fit.
    constexpr int rounds = 17;
    std::string bytes;
    for (int round = 0; round < rounds; ++round)
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
    return bytes;
}

}  // namespace

// A cross build's tests run under qemu-user, and qemu-user 7.2 translates no serial speed
// above 460800 baud between target and host (it reads back as 0).
namespace {
#ifdef GNSS_TESTS_UNDER_QEMU_USER
// Leaves out only the 921600 row of the settings table; 4800, 9600 and 115200 still run.
constexpr int highest_speed_here = 460800;
#else
constexpr int highest_speed_here = INT_MAX;
#endif
}  // namespace

namespace {
// The speeds the program may be asked for, a test each, so that a speed left out is reported
// as the one skipped.
struct Speed {
    int baud;
    speed_t code;
};

// For the test's name in ctest's listing.
void PrintTo(const Speed &speed, std::ostream *out) { *out << speed.baud << " baud"; }

class SerialSettings : public ::testing::TestWithParam<Speed> {};
}  // namespace

TEST_P(SerialSettings, opens_raw_8n1_without_flow_control_at_the_requested_speed)
{
    const Speed c = GetParam();
    if (c.baud > highest_speed_here)
        GTEST_SKIP() << "not run under qemu-user, which carries no speed above " << highest_speed_here
                     << " baud to the host's terminal";
    PseudoTerminal pty;
    setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
    // Leave the line in the opposite state first, so that every setting has to be made.
    int dirty = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(dirty, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(dirty, &t), 0);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_iflag |= IXON | IXOFF | ICRNL | ISTRIP;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST;
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 0;
    cfsetspeed(&t, B300);
    ASSERT_EQ(tcsetattr(dirty, TCSANOW, &t), 0);
    close(dirty);

    int fd = serialOpen("/dev/ttyAMA0", c.baud);
    unsetenv("GNSS_SIM_UART");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    serialClose(fd);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetispeed(&t), c.code);
    EXPECT_EQ(cfgetospeed(&t), c.code);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 100);  // tenths of a second: -1 after 10 s of silence
}

INSTANTIATE_TEST_SUITE_P(Speeds, SerialSettings,
                         ::testing::Values(Speed{4800, B4800}, Speed{9600, B9600},
                                           Speed{115200, B115200}, Speed{921600, B921600}),
                         [](const ::testing::TestParamInfo<Speed> &row) {
                             return std::to_string(row.param.baud) + "_baud";
                         });

TEST_F(SerialPort, every_byte_value_travels_both_ways_unchanged)
{
    const std::string bytes = all_byte_values();
    for (char b : bytes)
        serialPutchar(fd, static_cast<unsigned char>(b));
    EXPECT_EQ(pty.receive(bytes.size()), bytes);

    // Longer than the layer's buffer, so reading it all back has to go through at least one
    // refill.
    pty.send(bytes);
    EXPECT_EQ(get(bytes.size()), bytes);
    EXPECT_FALSE(pty.anything_within(200)) << "received bytes were echoed back";
}

TEST_F(SerialPort, flush_drops_pending_input_also_bytes_already_buffered)
{
    pty.send("ABC");
    // All three bytes must be in before the first read. Were only 'A' there, 'B' and 'C' would
    // stay in the kernel's queue and the layer's own buffer would not be tested.
    ASSERT_TRUE(wait_queued(fd, 3));
    ASSERT_EQ(serialGetchar(fd), 'A');  // "BC" now wait in the layer's buffer
    pty.send("DE");
    ASSERT_TRUE(wait_queued(fd, 2));  // and "DE" in the kernel's

    serialFlush(fd);
    pty.send("Z");
    // A wrong byte tells which store survived the flush: 'B' the layer's buffer, 'D' the kernel's
    // queue.
    EXPECT_EQ(serialGetchar(fd), 'Z');
}

TEST_F(SerialPort, reopen_forgets_bytes_buffered_from_the_old_port)
{
    pty.send("AB");
    ASSERT_TRUE(wait_queued(fd, 2));
    ASSERT_EQ(serialGetchar(fd), 'A');

    serialClose(fd);
    // The system hands out the lowest free descriptor, so the new port probably gets the old one's
    // number. Leftovers kept under that number would come out here as 'B'.
    fd = serialOpen(pty.slave_path().c_str(), 9600);
    ASSERT_GE(fd, 0);
    pty.send("C");
    EXPECT_EQ(serialGetchar(fd), 'C');
}

TEST_F(SerialPort, getchar_returns_minus_one_after_ten_seconds_of_silence)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(serialGetchar(fd), -1);
    std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    // Half a second of slack below the ten, and a wide margin above for a loaded machine.
    EXPECT_GE(waited.count(), 9.5);
    EXPECT_LT(waited.count(), 30.0);

    pty.send("x");
    EXPECT_EQ(serialGetchar(fd), 'x') << "the port stays usable after a silent read";
}

TEST(SerialFailures, unsupported_baud_fails_with_einval_and_one_report_line)
{
    PseudoTerminal pty;
    setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
    const std::string expected =
        "gnss-console: unsupported baud rate for " + pty.slave_path() + ": Invalid argument\n";
    // 12345 and 9601 must not be rounded to a neighbour, and 0 must not pass as termios' B0, which
    // means hang up.
    for (int baud : {12345, 9601, 0, -9600}) {
        SCOPED_TRACE(baud);
        CapturedStderr err;
        errno = 0;
        EXPECT_EQ(serialOpen("/dev/ttyAMA0", baud), -1);
        // Read before err.text(), whose own calls could change errno.
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(err.text(), expected);
    }
    unsetenv("GNSS_SIM_UART");
}

TEST(SerialFailures, open_failure_names_the_path_the_error_and_the_usual_cause)
{
    // Where a terminal is named, the report gives that path and not the device asked for. The last
    // row lacks both device and variable: the missing device wins, EINVAL and not the ENXIO of the
    // first row.
    const struct {
        const char *legend;
        const char *sim_uart;  // nullptr: unset
        const char *device;
        int error;
        const char *line;
    } cases[] = {
        {"GNSS_SIM_UART unset: the device named is not opened either", nullptr, "/dev/null",
         ENXIO,
         "gnss-console: GNSS_SIM_UART is not set, no terminal to open for /dev/null: No such "
         "device or address (this build talks only to the simulated receiver's terminal, see "
         "scripts/demo; the Raspberry Pi build is made with -DGNSS_BOARD=pi)\n"},
        {"GNSS_SIM_UART names a missing terminal", "/dev/pts/gnss-test-missing",
         "/dev/ttyAMA0", ENOENT,
         "gnss-console: cannot open serial port /dev/pts/gnss-test-missing: No such file or "
         "directory (GNSS_SIM_UART must name the simulated receiver's terminal, see "
         "scripts/demo)\n"},
        {"not a terminal", "/dev/null", "/dev/ttyAMA0", ENOTTY,
         "gnss-console: cannot set up serial port /dev/null: Inappropriate ioctl for device "
         "(GNSS_SIM_UART names something that is not a terminal)\n"},
        {"no device at all", nullptr, nullptr, EINVAL,
         "gnss-console: no serial device given: Invalid argument\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.legend);
        // Both branches act, so no row inherits the variable from the one before.
        if (c.sim_uart != nullptr)
            setenv("GNSS_SIM_UART", c.sim_uart, 1);
        else
            unsetenv("GNSS_SIM_UART");
        CapturedStderr err;
        errno = 0;
        EXPECT_EQ(serialOpen(c.device, 9600), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(err.text(), c.line);
    }
    unsetenv("GNSS_SIM_UART");
}

// A second opening of a port, in this process or another, root's or not, would split the
// receiver's stream between two readers: refused for as long as the port is open.
TEST(SerialClaim, an_open_port_refuses_a_second_opening_until_it_is_closed)
{
    PseudoTerminal pty;
    setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
    int fd = serialOpen("/dev/ttyAMA0", 9600);
    ASSERT_GE(fd, 0);
    // Queued before the second attempt, so that a flush or a read by the refused opening would
    // show as missing bytes.
    pty.send("kept");
    ASSERT_TRUE(wait_queued(fd, 4));
    {
        CapturedStderr err;
        errno = 0;
        EXPECT_EQ(serialOpen("/dev/ttyAMA0", 9600), -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(err.text(), "gnss-console: cannot open serial port " + pty.slave_path() +
                                  ": Device or resource busy (another program, another "
                                  "gnss-console perhaps, has this terminal open)\n");
    }
    std::string got;
    for (int i = 0; i < 4; ++i)
        got += static_cast<char>(serialGetchar(fd));
    EXPECT_EQ(got, "kept") << "the refused opening flushed or took the holder's input";

    serialClose(fd);
    fd = serialOpen("/dev/ttyAMA0", 9600);
    EXPECT_GE(fd, 0) << "a closed port opens again";
    serialClose(fd);
    unsetenv("GNSS_SIM_UART");
}

// kill -9 closes the port without a word to it. The simulated receiver keeps the far end of
// its terminal open all the while, and the next run, by the same user, must get the port.
TEST(SerialClaim, a_holder_killed_without_closing_leaves_the_port_to_the_next_opening)
{
    PseudoTerminal pty;
    setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
    pid_t holder = fork();
    if (holder == 0) {
        // _exit keeps the child from running the test program's exit handlers. A normal exit means
        // the opening failed; death by signal means the port was held.
        if (serialOpen("/dev/ttyAMA0", 9600) < 0)
            _exit(1);
        raise(SIGKILL);
    }
    int status = 0;
    // Once the child is reaped its descriptors are closed, so what follows sees only what the
    // terminal itself has kept.
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the holder did not get the port";

    // Root may open a terminal in spite of its exclusive mode, so a plain open in a test run as
    // root would miss a leftover one.
    const int error = platform_test::open_error_unprivileged(pty.slave_path());
    EXPECT_EQ(error, 0) << std::strerror(error) << ": the killed holder's exclusive mode stayed";
    int fd = serialOpen("/dev/ttyAMA0", 9600);
    EXPECT_GE(fd, 0);
    serialClose(fd);
    unsetenv("GNSS_SIM_UART");
}
