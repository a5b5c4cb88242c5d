// The pi-board program, unchanged, against the GPIO chip layouts of the Raspberry Pi models and
// kernels (a preloaded fake of the GPIO character device, /dev/ttyAMA0 on a pseudo-terminal):
// the right chip, BCM 17 an input and BCM 4 an output driven low, each requested once with the
// program's name, both inputs after Ctrl-C; and the reason on stderr where no chip fits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "transcript.h"

using namespace e2e;

namespace {

constexpr auto patience = 10s;
// The two hex digits after each * are the XOR of the characters between $ and *, so a changed
// field needs a new checksum: PMTK220,400 gives 2A.
const std::string commands =
    "$PMTK220,400*2A\r\n$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n";

struct Layout {
    const char *model;
    const char *chips;   // the fake's layout file
    const char *chosen;  // the chip the program must hold, or "" where the set-up fails
    const char *err;     // stderr where it fails
};

const Layout fitting[] = {
    {"Pi 5, kernel 6.6 and later: RP1 first, the SoC's chips after a gap",
     "gpiochip0 pinctrl-rp1 54 names=GPIO\n"
     "gpiochip10 gpio-brcmstb@107d508500 32\n"
     "gpiochip11 gpio-brcmstb@107d508520 4\n"
     "gpiochip12 gpio-brcmstb@107d517c00 17\n"
     "gpiochip13 gpio-brcmstb@107d517c20 6\n",
     "gpiochip0", ""},
    {"Pi 5, kernel 6.1: the SoC's chips first, RP1 last",
     "gpiochip0 gpio-brcmstb@107d508500 32\n"
     "gpiochip1 gpio-brcmstb@107d508520 4\n"
     "gpiochip2 gpio-brcmstb@107d517c00 17\n"
     "gpiochip3 gpio-brcmstb@107d517c20 6\n"
     "gpiochip4 pinctrl-rp1 54 names=GPIO\n",
     "gpiochip4", ""},
    {"Pi 4, as the emulated 4B shows: BCM 4 named GPIO_GCLK",
     "gpiochip0 pinctrl-bcm2711 58 names=GPIO 0=ID_SDA 1=ID_SCL 2=SDA1 3=SCL1 4=GPIO_GCLK\n"
     "gpiochip1 raspberrypi-exp-gpio 8\n",
     "gpiochip0", ""},
    {"Pi 3, as the emulated 3B shows",
     "gpiochip0 pinctrl-bcm2835 54 names=GPIO 4=GPIO_GCLK\n"
     "gpiochip1 raspberrypi-exp-gpio 8\n",
     "gpiochip0", ""},
    {"a pin controller of unknown label, lines named as on a Pi 5 (BCM 4 GPIO4, BCM 17 GPIO17)",
     "gpiochip0 mcp23017 16 names=GPIO\n"
     "gpiochip1 fpga-gpio 32 names=P 4=GPIO4\n"
     "gpiochip2 pinctrl-bcm2712 54 names=GPIO\n",
     "gpiochip2", ""},
    {"a pin controller of unknown label, lines named as on a Pi 1 to 4 (BCM 4 GPIO_GCLK)",
     "gpiochip0 raspberrypi-exp-gpio 8\n"
     "gpiochip1 fpga-gpio 32 names=P 4=GPIO_GCLK\n"
     "gpiochip2 soc-gpio 54 names=GPIO 0=ID_SDA 1=ID_SCL 2=SDA1 3=SCL1 4=GPIO_GCLK\n",
     "gpiochip2", ""},
    {"a chip the user may not open, and another that fits",
     "gpiochip0 gpio-brcmstb@107d508500 32 denied\n"
     "gpiochip4 pinctrl-rp1 54 names=GPIO\n",
     "gpiochip4", ""},
};

const Layout failing[] = {
    {"no chip that fits",
     "gpiochip0 raspberrypi-exp-gpio 8\n"
     "gpiochip1 gpio-brcmstb@107d508500 32 names=P\n"
     "gpiochip2 fpga-gpio 32 names=GPIO 17=RESET\n",
     "", "gnss-console: no Raspberry Pi GPIO chip found among /dev/gpiochip*: No such device (not "
         "a Raspberry Pi, or its kernel has no GPIO character device)\n"},
    {"the pin controller, which the user may not open",
     "gpiochip0 pinctrl-bcm2835 54 names=GPIO denied\n"
     "gpiochip1 raspberrypi-exp-gpio 8\n",
     "", "gnss-console: no Raspberry Pi GPIO chip found among /dev/gpiochip*: Permission denied "
         "(the user must be in the gpio group)\n"},
};

// The real program with the fake preloaded, its files in a directory of its own.
struct FakedRun {
    // options: the standard streams as the caller leaves them.
    FakedRun(const Layout &layout, const std::string &uart, Options options = {})
        : layout_path(dir.path() + "/layout"), record_path(dir.path() + "/record")
    {
        std::ofstream(layout_path) << layout.chips;
        options.env = {{"LD_PRELOAD", FAKE_GPIO_CHIPS},
                       {"GNSS_FAKE_GPIO_LAYOUT", layout_path},
                       {"GNSS_FAKE_GPIO_RECORD", record_path},
                       {"GNSS_FAKE_GPIO_UART", uart}};
        program.emplace(options);
    }

    // The record's lines whose first word is one of events.
    std::vector<std::string> record(const std::set<std::string> &events) const
    {
        // The file is read afresh at each call, so a later call also sees what the program has
        // done since. The first word is compared whole, and a line without a space counts as one
        // word.
        std::vector<std::string> lines;
        std::istringstream in(read_file(record_path));
        for (std::string line; std::getline(in, line);)
            if (events.count(line.substr(0, line.find(' '))) != 0)
                lines.push_back(line);
        return lines;
    }

    // Chips opened and not closed again, in the order opened.
    std::vector<std::string> chips_held() const
    {
        // Replays the opens and closes in order. A refused open is recorded as "open gpiochip0
        // denied": its third word fills denied, so that chip is not counted as held. On a plain
        // open the third extraction fails and leaves denied empty.
        std::vector<std::string> held;
        for (const std::string &line : record({"open", "close"})) {
            std::istringstream words(line);
            std::string event, chip, denied;
            words >> event >> chip >> denied;
            if (event == "open" && denied.empty())
                held.push_back(chip);
            else if (event == "close")
                std::erase(held, chip);
        }
        return held;
    }

    // Declared first because both paths are built from it, and so destroyed last, after the
    // program that uses the files.
    TempDir dir;
    std::string layout_path;
    std::string record_path;
    // Optional so that the start can wait for the constructor's body, where the layout file has
    // been written.
    std::optional<Program> program;
};

// Opens, closes and info queries are left out, as they depend on how many chips the search looks
// at. "release" is in the set although no test expects one: descriptors still open when the
// process ends are closed by the kernel, without the recorded close call.
const std::set<std::string> line_events = {"request", "refused", "values", "config", "release"};

TEST(PiBoardGpioLayouts, takes_the_pin_controller_drives_bcm_4_low_and_leaves_both_inputs_at_the_stop)
{
    // The same bytes are sent and then handed to read_transcript, which checks the output against
    // them.
    const std::string fed = nmea_stream(chunk_bytes);
    for (const Layout &layout : fitting) {
        SCOPED_TRACE(layout.model);
        Pty pty;
        FakedRun run(layout, pty.path());
        Program &program = *run.program;
        // The commands on the wire show that the program has opened the port; only then is
        // anything sent to it.
        ASSERT_TRUE(pty.wire().wait_for(commands, patience))
            << "wire: " << pty.wire().text() << "\nstderr: " << program.err();
        pty.send(fed);
        ASSERT_TRUE(program.wait_for_out(
            [&](const std::string &out) { return read_transcript(out, fed).passes == 1; }, patience))
            << program.out();

        const std::string chip = layout.chosen;
        // The mask counts lines within the request, not BCM numbers: BCM 4 is the sole line of its
        // request, so its bit is 0 and its mask 1. "output 0" is the level given in the request
        // itself, ahead of the separate values call.
        const std::vector<std::string> running = {
            "request " + chip + " 17 gnss-console input",
            "request " + chip + " 4 gnss-console output 0",
            "values " + chip + " 4 bits 0 mask 1",
        };
        // Comparing the whole list makes a repeated request, another order or an additional call
        // fail too.
        EXPECT_EQ(run.record(line_events), running);
        // Other chips opened during the search must have been closed by now.
        EXPECT_EQ(run.chips_held(), std::vector<std::string>{chip}) << read_file(run.record_path);

        program.interrupt();
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
        // The stop may add these two lines and nothing else. A config with further flags, such as
        // a pull-up, would be recorded with a "flags" suffix and fail the comparison.
        std::vector<std::string> stopped = running;
        stopped.push_back("config " + chip + " 17 input");
        stopped.push_back("config " + chip + " 4 input");
        EXPECT_EQ(run.record(line_events), stopped);
        const std::string out = program.out();
        // Has to be an ASSERT: the subtraction below would wrap around if the output were shorter
        // than stop_line.
        ASSERT_TRUE(out.ends_with(stop_line)) << out;
        Transcript printed = read_transcript(out.substr(0, out.size() - stop_line.size()), fed);
        EXPECT_EQ(printed.problem, "");
        EXPECT_EQ(printed.passes, 1u);
        EXPECT_EQ(program.err(), "");
    }
}

TEST(PiBoardGpioLayouts, without_a_chip_that_fits_says_why_requests_nothing_and_exits_1)
{
    for (const Layout &layout : failing) {
        SCOPED_TRACE(layout.model);
        Pty pty;
        FakedRun run(layout, pty.path());
        Program &program = *run.program;
        // No interrupt is sent here: the program has to end by itself.
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 1");
        EXPECT_EQ(program.out(), "set wiringPi lib failed\t!!! \r\n");
        EXPECT_EQ(program.err(), layout.err);
        EXPECT_EQ(run.record(line_events), std::vector<std::string>{});
        // Holds only if the program closes the chips it looked at before it exits, since the
        // process's end alone would leave no "close" in the record.
        EXPECT_EQ(run.chips_held(), std::vector<std::string>{}) << read_file(run.record_path);
        EXPECT_EQ(pty.wire().text(), "");
    }
}

// A driver holds BCM 4 (a 1-Wire overlay does): the program says so once and goes on, and the
// stop, in signal context, touches only BCM 17, the line it holds, asking for BCM 4 no more.
TEST(PiBoardGpioLayouts, a_pin_held_by_a_driver_is_said_once_and_left_alone_at_the_stop)
{
    const Layout layout = {"Pi 3 with BCM 4 held by a driver",
                           "gpiochip0 pinctrl-bcm2835 54 names=GPIO held=4\n"
                           "gpiochip1 raspberrypi-exp-gpio 8\n",
                           "gpiochip0", ""};
    Pty pty;
    FakedRun run(layout, pty.path());
    Program &program = *run.program;
    const std::string fed = nmea_stream(chunk_bytes);
    ASSERT_TRUE(pty.wire().wait_for("*29\r\n", patience)) << program.err();
    pty.send(fed);
    ASSERT_TRUE(program.wait_for_out(
        [&](const std::string &out) { return read_transcript(out, fed).passes == 1; }, patience))
        << program.out();
    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    // There is no "values" line, as the refused request gave no descriptor to set a level on. A
    // second try for BCM 4, while running or at the stop, would show as another "refused".
    const std::vector<std::string> calls = {
        "request gpiochip0 17 gnss-console input",
        "refused gpiochip0 4",
        "config gpiochip0 17 input",
    };
    EXPECT_EQ(run.record(line_events), calls);
    // The exact comparison also proves the "once": a repeated message would make the text longer.
    EXPECT_EQ(program.err(), "gnss-console: cannot request GPIO line BCM 4 on /dev/gpiochip0: Device "
                             "or resource busy (a driver or another program holds it, e.g. a 1-Wire "
                             "overlay on BCM 4)\n");
    EXPECT_TRUE(program.out().ends_with(stop_line)) << program.out();
}

// Started with stdin and stdout closed (`<&- >&-`), the chip and the port would take
// descriptors 0 and 1, and the start-up lines would go down the line to the receiver: both
// are /dev/null instead, and the receiver gets the commands alone.
TEST(PiBoardGpioLayouts, with_stdin_and_stdout_closed_neither_the_chip_nor_the_port_takes_their_numbers)
{
    const Layout &pi_3 = fitting[3];
    Pty pty;
    FakedRun run(pi_3, pty.path(), {.closed = {STDIN_FILENO, STDOUT_FILENO}});
    Program &program = *run.program;
    ASSERT_TRUE(pty.wire().wait_for(commands, patience)) << program.err();
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        const std::string link = "/proc/" + std::to_string(program.pid()) + "/fd/" +
                                 std::to_string(fd);
        std::error_code none;
        EXPECT_EQ(std::filesystem::read_symlink(link, none).string(), "/dev/null") << link;
    }
    EXPECT_EQ(pty.wire().text(), commands);
    EXPECT_EQ(run.chips_held(), std::vector<std::string>{pi_3.chosen});

    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    EXPECT_EQ(run.record({"config"}),
              (std::vector<std::string>{"config gpiochip0 17 input", "config gpiochip0 4 input"}));
    EXPECT_EQ(program.err(), "");
}

// `gnss-console > /dev/ttyAMA0`, or its stderr there: refused before the first line, with no
// chip opened, no pin requested and nothing sent to the receiver; said on stderr unless
// stderr is the port.
TEST(PiBoardGpioLayouts, a_standard_stream_on_the_port_is_refused_before_a_chip_or_a_line)
{
    const Layout &pi_3 = fitting[3];
    struct Row {
        const char *legend;
        bool on_stdout;  // else stderr
        std::string err;
    };
    const Row rows[] = {
        {"stdout on /dev/ttyAMA0", true,
         "gnss-console: standard output is the serial port /dev/ttyAMA0: the port is the "
         "receiver's line, never the console's (use a file or a terminal instead)\n"},
        {"stderr on /dev/ttyAMA0", false, ""},
    };
    Pty pty;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.legend);
        const int port = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(port, 0) << pty.path();
        Options options;
        (row.on_stdout ? options.stdout_fd : options.stderr_fd) = port;
        FakedRun run(pi_3, pty.path(), options);
        close(port);
        Program &program = *run.program;
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 1");
        EXPECT_EQ(program.err(), row.err);
        EXPECT_EQ(run.record({"open", "request"}), std::vector<std::string>{});
    }
    std::this_thread::sleep_for(200ms);  // whatever was written is in the wire's collector
    EXPECT_EQ(pty.wire().text(), "") << "nothing reaches the receiver";
}

}  // namespace
