// The real program on a pseudo-terminal: start-up lines, commands on the wire, Ctrl-C, bad starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "transcript.h"

using namespace e2e;

namespace {

const std::string lib_success = "set wiringPi lib success  !!! \r\n";
const std::string uart_success = "set uart success  !!! \r\n";
const std::string uart_failed = "set uart successfailed\t!!! \r\n";
const std::string started_out = lib_success + uart_success + uart_success + uart_success +
                                "Set the output data interval to 400ms\r\n";
const std::string interval_frame = "$PMTK220,400*2A\r\n";
const std::string sentences_frame = "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n";
const std::string stop_line = "\r\nHandler:Program stop\r\n";
const std::string pins_running = "4 output 0\n17 input -\n";
const std::string pins_released = "4 input -\n17 input -\n";

// Bounds that hold on a loaded machine; the lower ones are the program's own pauses.
constexpr auto patience = 10s;
constexpr auto prompt_stop = 2s;
// The second the stop line gets on a console that takes nothing, and how late a loaded
// machine may be in ending the program after it: less than a further second.
constexpr auto stop_line_bound = 1s;
constexpr auto wake_up_slack = 750ms;
constexpr auto three_reopen_pauses = 290ms;
constexpr auto command_pause = 190ms;
// After the second command's pause the program sits in its first blocking read.
constexpr auto into_the_read = 400ms;

Options on(const Pty &pty, Options options)
{
    options.env.insert(options.env.begin(), {"GNSS_SIM_UART", pty.path()});
    return options;
}

bool eventually(const std::function<bool()> &holds, Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!holds()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool program_pins_become(const Program &program, const std::string &pins, Clock::duration timeout)
{
    return eventually([&] { return program.gpio() == pins; }, timeout);
}

// Standard output that the test holds and that takes nothing when told: a terminal as a login
// gives one (cooked, XON/XOFF), whose far end the test drains until it sends Ctrl-S; or a
// pipe of one page that nobody reads, filled but for the start-up's first two lines.
class Console {
public:
    explicit Console(bool terminal)
    {
        if (terminal)
            open_terminal();
        else
            open_full_pipe();
    }
    ~Console()
    {
        hang_up();
        close_program_end();
    }
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    int program_end() const { return program_end_; }
    // Once the program has its copy: its end is then gone with the program.
    void close_program_end()
    {
        if (program_end_ >= 0)
            close(program_end_);
        program_end_ = -1;
    }
    // The terminal goes away, as when its window is closed: the program's writes fail with
    // EIO, and no SIGHUP comes, as it is not the program's controlling terminal.
    void hang_up()
    {
        seen_.reset();
        if (test_end_ >= 0)
            close(test_end_);
        test_end_ = -1;
    }
    void stop_output() const
    {
        ASSERT_EQ(write(test_end_, "\x13", 1), 1);
    }
    bool wait_for(const std::string &needle, Clock::duration timeout) const
    {
        return seen_->wait_for(needle, timeout);
    }
    // What came out; for the pipe, what is in it (read only once the program has ended).
    std::string text() const
    {
        if (seen_)
            return seen_->text();
        std::string all;
        char chunk[4096];
        ssize_t n;
        while ((n = read(test_end_, chunk, sizeof chunk)) > 0)
            all.append(chunk, static_cast<size_t>(n));
        return all;
    }

private:
    void open_terminal()
    {
        test_end_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(test_end_, 0);
        ASSERT_EQ(grantpt(test_end_), 0);
        ASSERT_EQ(unlockpt(test_end_), 0);
        char name[128];
        ASSERT_EQ(ptsname_r(test_end_, name, sizeof name), 0);
        program_end_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(program_end_, 0);
        seen_.emplace(test_end_);
    }
    // A pipe of one page takes small writes into that page until it is full.
    void open_full_pipe()
    {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        test_end_ = ends[0];
        program_end_ = ends[1];
        const long page = sysconf(_SC_PAGESIZE);
        ASSERT_EQ(fcntl(program_end_, F_SETPIPE_SZ, page), page);
        const std::string filler(static_cast<size_t>(page) - lib_success.size() -
                                     uart_success.size(),
                                 '.');
        ASSERT_EQ(write(program_end_, filler.data(), filler.size()),
                  static_cast<ssize_t>(filler.size()));
        // The program's writes must block, as on any pipe a program is given.
        ASSERT_EQ(fcntl(program_end_, F_SETFL, 0), 0);
    }

    int test_end_ = -1;
    int program_end_ = -1;
    std::optional<Collector> seen_;
};

TEST(StartupStop, prints_five_lines_and_sends_both_commands_paced_by_their_pauses)
{
    Pty pty;
    Program program(on(pty, {}));
    const Collector &wire = pty.wire();
    ASSERT_TRUE(wire.wait_for(interval_frame + sentences_frame, patience)) << wire.text();
    EXPECT_EQ(wire.text(), interval_frame + sentences_frame);

    Clock::time_point first_begins = *wire.arrival(0);
    Clock::time_point first_ends = *wire.arrival(interval_frame.size() - 1);
    Clock::time_point second_begins = *wire.arrival(interval_frame.size());
    EXPECT_GE(first_begins - program.started(), three_reopen_pauses);
    EXPECT_GE(second_begins - first_ends, command_pause);

    std::this_thread::sleep_for(into_the_read);
    EXPECT_EQ(program.out(), started_out);
    EXPECT_EQ(program.gpio(), pins_running);
    EXPECT_EQ(program.err(), "");

    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    EXPECT_EQ(program.out(), started_out + stop_line);
    EXPECT_EQ(program.gpio(), pins_released);
}

// A query, or a mistyped one, never drives BCM 4 or reaches the receiver: the answer comes
// before the GPIO set-up, with a receiver's terminal there to be opened.
TEST(StartupStop, command_line_is_answered_without_a_pin_or_the_port)
{
    const std::string usage = "usage: gnss-console [--help | --version]\n";
    const std::string full = "gnss-console: write error: No space left on device\n";
    enum class Stdout { pipe, dev_full, closed };
    struct Row {
        std::vector<std::string> args;
        const char *status;
        std::string out_begins;
        std::string err;
        Stdout out = Stdout::pipe;
    };
    const Row rows[] = {
        {{"--version"}, "exit 0", "gnss-console " GNSS_VERSION " (PC build for the simulated receiver)\n", ""},
        {{"--help"}, "exit 0", usage, ""},
        {{"-h"}, "exit 2", "", usage},
        {{"/dev/ttyUSB0"}, "exit 2", "", usage},
        {{"--version", "two words"}, "exit 2", "", usage},
        {{"--version"}, "exit 1", "", full, Stdout::dev_full},
        {{"--help"}, "exit 1", "", full, Stdout::dev_full},
        {{"--version"}, "exit 1", "", "gnss-console: write error: Bad file descriptor\n",
         Stdout::closed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args[0] + " with stdout " +
                     (row.out == Stdout::pipe       ? "a pipe"
                      : row.out == Stdout::dev_full ? "/dev/full"
                                                    : "closed"));
        Pty pty;
        Options options = on(pty, {row.args});
        const int dev_full =
            row.out == Stdout::dev_full ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
        options.stdout_fd = dev_full;
        if (row.out == Stdout::closed)
            options.closed = {STDOUT_FILENO};
        Program program(options);
        if (dev_full >= 0)
            close(dev_full);
        EXPECT_EQ(describe_status(program.wait(patience)), row.status);
        if (row.out_begins.empty())
            EXPECT_EQ(program.out(), "");
        else
            EXPECT_EQ(program.out().rfind(row.out_begins, 0), 0u) << program.out();
        EXPECT_EQ(program.err(), row.err);
        EXPECT_EQ(program.gpio(), "");
        EXPECT_EQ(pty.wire().text(), "");
    }
}

// A caller may start the program with a standard stream closed (`>&-`). The port, opened
// after it, must not take that number: the start-up lines, every echo and report (stdout) or
// the lines on stderr would go down the line to the receiver, which answers the echoed
// commands. Each closed one is /dev/null instead.
TEST(StartupStop, with_standard_streams_closed_the_receiver_gets_the_commands_alone)
{
    struct Row {
        const char *legend;
        std::vector<int> closed;
    };
    const Row rows[] = {
        {"stdin closed", {STDIN_FILENO}},
        {"stdout closed", {STDOUT_FILENO}},
        {"stderr closed", {STDERR_FILENO}},
        {"all three closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    const std::string no_nmea = "gnss-console: bytes but no NMEA sentence in 3 chunks";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.legend);
        const auto is_open = [&](int fd) { return std::ranges::count(row.closed, fd) == 0; };
        Pty pty;
        Options options;
        options.closed = row.closed;
        Program program(on(pty, options));
        ASSERT_TRUE(pty.wire().wait_for(sentences_frame, patience)) << pty.wire().text();

        // Three chunks without NMEA: three passes on stdout, and the line that says so on
        // stderr while the third is read.
        pty.send(std::string(3 * chunk_bytes, 'x'));
        if (is_open(STDOUT_FILENO)) {
            EXPECT_TRUE(program.wait_for_out(
                [](const std::string &out) { return count(out, "Baudu Coordinates") == 3; },
                patience));
        } else if (is_open(STDERR_FILENO)) {
            EXPECT_TRUE(eventually([&] { return program.err().starts_with(no_nmea); }, patience))
                << program.err();
        }
        for (int fd : row.closed) {
            const std::string link = "/proc/" + std::to_string(program.pid()) + "/fd/" +
                                     std::to_string(fd);
            std::error_code none;  // a descriptor that is not open links nowhere: ""
            EXPECT_EQ(std::filesystem::read_symlink(link, none).string(), "/dev/null") << link;
        }
        EXPECT_EQ(pty.wire().text(), interval_frame + sentences_frame);

        program.interrupt();
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
        EXPECT_EQ(program.gpio(), pins_released);
    }
}

TEST(StartupStop, ctrl_c_in_every_state_stops_once_promptly_with_status_0_and_pins_released)
{
    struct Case {
        const char *legend;
        std::function<bool(const Pty &, const Program &)> reach;
        std::optional<std::string> out_before_stop;  // none: any part of the start-up lines
        bool stdout_to_file = false;
        bool twice = false;
        int pending = 0;  // a signal the caller blocked, sent at once: pending from the start
    };
    // The first reopening's line comes after the handler is in place: a Ctrl-C before that
    // ends the program by the system's default action, as it should.
    const auto in_a_reopen_pause = [](const Pty &, const Program &program) {
        return program.wait_for_out(lib_success + uart_success + uart_success, patience);
    };
    const auto in_a_command_pause = [](const Pty &pty, const Program &) {
        return pty.wire().wait_for(interval_frame, patience);
    };
    const auto waiting_for_data = [](const Pty &pty, const Program &) {
        bool sent = pty.wire().wait_for(interval_frame + sentences_frame, patience);
        std::this_thread::sleep_for(into_the_read);
        return sent;
    };
    // One burst read, the serial layer sleeps through the rest of the chunk's line time.
    const auto in_the_paced_sleep = [](const Pty &pty, const Program &) {
        bool sent = pty.wire().wait_for(interval_frame + sentences_frame, patience);
        std::this_thread::sleep_for(into_the_read);
        pty.send("$GNGGA,,,,,,0,00");
        std::this_thread::sleep_for(200ms);
        return sent;
    };
    const Case cases[] = {
        {"during the start-up pauses", in_a_reopen_pause, std::nullopt},
        {"during a command's pause", in_a_command_pause, started_out},
        {"while waiting for serial data", waiting_for_data, started_out},
        {"while the serial layer sleeps through a chunk", in_the_paced_sleep, started_out},
        {"twice in a row", waiting_for_data, started_out, false, true},
        {"with stdout in a file", waiting_for_data, started_out, true},
        {"twice during the start-up pauses, stdout in a file", in_a_reopen_pause, std::nullopt,
         true, true},
        {"with a SIGALRM blocked and pending from the start", waiting_for_data, started_out,
         false, false, SIGALRM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        Pty pty;
        Options options;
        options.stdout_to_file = c.stdout_to_file;
        if (c.pending != 0)
            options.blocked = {c.pending};
        Program program(on(pty, options));
        if (c.pending != 0)
            program.signal(c.pending);
        ASSERT_TRUE(c.reach(pty, program)) << program.out();

        Clock::time_point sent = Clock::now();
        program.interrupt();
        if (c.twice)
            program.interrupt();
        std::optional<int> status = program.wait(patience);
        EXPECT_LT(Clock::now() - sent, prompt_stop);
        EXPECT_EQ(describe_status(status), "exit 0");

        std::string out = program.out();
        EXPECT_EQ(count(out, stop_line), 1u) << out;
        EXPECT_TRUE(out.ends_with(stop_line)) << out;
        std::string before = out.substr(0, out.find(stop_line));
        if (c.out_before_stop)
            EXPECT_EQ(before, *c.out_before_stop);
        else
            EXPECT_TRUE(started_out.starts_with(before) && before.size() > lib_success.size())
                << before;
        EXPECT_EQ(program.gpio(), pins_released);
        EXPECT_EQ(program.err(), "");
    }
}

TEST(StartupStop, failed_start_ups_end_with_status_1_and_a_reason_on_stderr)
{
    struct Case {
        const char *legend;
        std::vector<std::pair<std::string, std::string>> env;
        std::string out;
        std::string reason;  // part of the stderr line
        std::string gpio;
    };
    Pty pty;
    const std::string missing = "/nonexistent/gnss-e2e-tty";
    const Case cases[] = {
        {"serial device missing: pins untouched", {{"GNSS_SIM_UART", missing}}, lib_success,
         missing, ""},
        {"GPIO set-up fails", {{"GNSS_SIM_UART", pty.path()}, {"GNSS_SIM_GPIO_FAIL", "1"}},
         "set wiringPi lib failed\t!!! \r\n", "GPIO", ""},
        {"GNSS_SIM_UART unset: no other port is opened in its place", {}, lib_success,
         "GNSS_SIM_UART is not set, no terminal to open for /dev/ttyAMA0", ""},
        {"GNSS_SIM_UART empty, as unset", {{"GNSS_SIM_UART", ""}}, lib_success,
         "GNSS_SIM_UART is not set, no terminal to open for /dev/ttyAMA0", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        Program program({{}, c.env});
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 1");
        EXPECT_EQ(program.out(), c.out);
        std::string err = program.err();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(count(err, "\n"), 1u) << err;
        EXPECT_EQ(program.gpio(), c.gpio);
    }
    EXPECT_EQ(pty.wire().text(), "") << "nothing reaches the receiver";
}

// A service manager stops with SIGTERM, a lost terminal or ssh session sends SIGHUP, the
// terminal's other stop key Ctrl-\ sends SIGQUIT, and a `gnss-console | tee log` stopped with
// Ctrl-C may lose its reader first: the same stop.
TEST(StartupStop, every_stop_signal_and_a_stop_with_no_reader_on_stdout_put_the_pins_back)
{
    struct Case {
        const char *legend;
        int signo;
        bool reader_gone;
    };
    const Case cases[] = {
        {"Ctrl-C after the stdout reader went away", SIGINT, true},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGQUIT (Ctrl-\\)", SIGQUIT, false},
        {"SIGTERM after the stdout reader went away", SIGTERM, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        Pty pty;
        Program program(on(pty, {}));
        ASSERT_TRUE(pty.wire().wait_for(interval_frame + sentences_frame, patience));
        std::this_thread::sleep_for(into_the_read);
        if (c.reader_gone)
            program.close_out();

        Clock::time_point sent = Clock::now();
        program.signal(c.signo);
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
        EXPECT_LT(Clock::now() - sent, prompt_stop);
        EXPECT_EQ(program.out(), c.reader_gone ? started_out : started_out + stop_line);
        EXPECT_EQ(program.gpio(), pins_released);
        EXPECT_EQ(program.err(), "");
    }
}

// What a start inherits and the program does not use: an alarm timer the caller armed (it
// survives exec), the stop signals a launcher left blocked, a SIGUSR1 or SIGUSR2 sent by
// mistake. Each takes the stop, so that BCM 4 is not left driven.
TEST(StartupStop, an_inherited_alarm_a_leaked_mask_or_a_user_signal_takes_the_stop)
{
    const std::vector<int> leaked_mask = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct Case {
        const char *legend;
        unsigned alarm_s;
        std::vector<int> blocked;
        int signo;  // 0: none sent, the alarm comes
    };
    const Case cases[] = {
        {"an alarm armed by the caller, 3 s ahead", 3, {}, 0},
        {"SIGINT, SIGTERM, SIGHUP and SIGQUIT blocked, then SIGTERM", 0, leaked_mask, SIGTERM},
        {"the same mask, then Ctrl-C", 0, leaked_mask, SIGINT},
        {"the same mask, then SIGHUP", 0, leaked_mask, SIGHUP},
        {"the same mask, then Ctrl-\\", 0, leaked_mask, SIGQUIT},
        {"SIGUSR1 sent by mistake", 0, {}, SIGUSR1},
        {"SIGUSR2 sent by mistake", 0, {}, SIGUSR2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        Pty pty;
        Options options;
        options.alarm_s = c.alarm_s;
        options.blocked = c.blocked;
        Program program(on(pty, options));
        ASSERT_TRUE(pty.wire().wait_for(interval_frame + sentences_frame, patience))
            << program.err();
        if (c.signo != 0) {
            std::this_thread::sleep_for(into_the_read);
            program.signal(c.signo);
        }
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
        const std::string out = program.out();
        EXPECT_EQ(count(out, stop_line), 1u) << out;
        EXPECT_TRUE(out.ends_with(stop_line)) << out;
        EXPECT_EQ(program.gpio(), pins_released);
        EXPECT_EQ(program.err(), "");
    }
}

// `gnss-console > /dev/ttyAMA0` (on the PC, the simulated receiver's terminal): the start-up
// lines, the echoes and the reports would go to the receiver, which answers echoed commands.
// Refused before the first line, with no pin touched and nothing sent down the line; said on
// stderr unless stderr is the port.
TEST(StartupStop, a_standard_stream_on_the_port_is_refused_before_a_line_or_a_pin)
{
    struct Row {
        const char *legend;
        int fd;
        std::string err;
    };
    Pty pty;
    const std::string why = ": the port is the receiver's line, never the console's (use a "
                            "file or a terminal instead)\n";
    const Row rows[] = {
        {"stdout on the port", STDOUT_FILENO,
         "gnss-console: standard output is the serial port " + pty.path() + why},
        {"stderr on the port: nothing said", STDERR_FILENO, ""},
        {"stdin on the port", STDIN_FILENO,
         "gnss-console: standard input is the serial port " + pty.path() + why},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.legend);
        const int port = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(port, 0) << pty.path();
        Options options;
        (row.fd == STDIN_FILENO    ? options.stdin_fd
         : row.fd == STDOUT_FILENO ? options.stdout_fd
                                   : options.stderr_fd) = port;
        Program program(on(pty, options));
        close(port);
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 1");
        EXPECT_EQ(program.err(), row.err);
        EXPECT_EQ(program.out(), "");
        EXPECT_EQ(program.gpio(), "");
    }
    // Whatever was written to the port is in the wire's collector well within this.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pty.wire().text(), "") << "nothing reaches the receiver";
}

// nohup ignores SIGHUP for the program it starts, and a shell without job control ignores
// SIGINT and SIGQUIT for a job it runs in the background: each stays ignored, and any other
// stop signal still takes the stop. An ignored SIGPIPE is no reason to write into nothing
// for ever with BCM 4 driven: the reader's end still stops the program.
TEST(StartupStop, a_stop_signal_ignored_at_entry_stays_ignored_but_sigpipe)
{
    struct Case {
        const char *legend;
        std::vector<std::string> ignored;
        std::vector<int> ignored_signals;  // sent, and the program keeps running
        int stop;                          // then this one stops it
    };
    const Case cases[] = {
        {"SIGHUP under nohup, then Ctrl-C", {"HUP"}, {SIGHUP}, SIGINT},
        {"SIGINT and SIGQUIT in a background job, then SIGTERM", {"INT", "QUIT"},
         {SIGINT, SIGQUIT}, SIGTERM},
        {"SIGPIPE ignored: the reader's end stops it", {"PIPE"}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        Pty pty;
        Options options;
        options.ignored = c.ignored;
        Program program(on(pty, options));
        ASSERT_TRUE(pty.wire().wait_for(interval_frame + sentences_frame, patience));
        std::this_thread::sleep_for(into_the_read);
        for (int signo : c.ignored_signals)
            program.signal(signo);
        EXPECT_EQ(describe_status(program.wait(500ms)), "still running");
        EXPECT_EQ(program.gpio(), pins_running);

        if (c.stop != 0) {
            program.signal(c.stop);
        } else {
            program.close_out();
            pty.send(std::string(chunk_bytes, 'x'));
        }
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
        EXPECT_EQ(program.out(), c.stop != 0 ? started_out + stop_line : started_out);
        EXPECT_EQ(program.gpio(), pins_released);
        EXPECT_EQ(program.err(), "");
    }
}

// A terminal stopped with Ctrl-S, or a pipe whose reader has stalled, takes no output: the
// stop puts the pins and the port back all the same, gives the stop line its second, and no
// more.
TEST(StartupStop, a_console_that_takes_nothing_holds_neither_the_pins_nor_the_stop)
{
    struct Case {
        const char *legend;
        bool terminal;  // else a pipe, full from the first reopening's line on
    };
    const Case cases[] = {
        {"stdout a terminal stopped with XOFF, in the report loop", true},
        {"stdout a pipe that filled up during the start-up", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        Pty pty;
        Console console(c.terminal);
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << "no console for the program";
        Options options;
        options.stdout_fd = console.program_end();
        Program program(on(pty, options));
        console.close_program_end();
        if (c.terminal) {
            ASSERT_TRUE(pty.wire().wait_for(interval_frame + sentences_frame, patience));
            ASSERT_TRUE(console.wait_for("Set the output data interval", patience))
                << console.text();
            console.stop_output();
        } else {
            ASSERT_TRUE(program_pins_become(program, pins_running, patience))
                << "the start-up's first two lines did not fit: " << program.gpio();
        }
        std::this_thread::sleep_for(into_the_read);

        const Clock::time_point sent = Clock::now();
        program.signal(SIGTERM);
        EXPECT_TRUE(program_pins_become(program, pins_released, prompt_stop)) << program.gpio();
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
        const auto took = Clock::now() - sent;
        EXPECT_GE(took, stop_line_bound);
        EXPECT_LT(took, stop_line_bound + wake_up_slack);
        EXPECT_EQ(console.text().find("Handler:Program stop"), std::string::npos)
            << "the console took the stop line: it was not stopped or full";
        EXPECT_EQ(program.err(), "");
    }
}

// kill -9 (a service manager's last resort, the OOM killer) gives the program no word. The
// receiver's terminal outlives the run, as the simulated receiver keeps its far end open,
// and the next run of the same user must get it. Root is let through where another user is
// not, so as root both run as nobody; otherwise they run as the test's own user.
TEST(StartupStop, a_run_killed_with_sigkill_leaves_the_port_to_the_next_run_of_its_user)
{
    Pty pty;
    Options options = on(pty, {});
    if (getuid() == 0) {
        pty.give_to(nobody);
        options.user = nobody;
    }
    {
        Program killed(options);
        ASSERT_TRUE(pty.wire().wait_for(interval_frame + sentences_frame, patience))
            << killed.err();
        killed.signal(SIGKILL);
        EXPECT_EQ(describe_status(killed.wait(patience)), "killed by Killed");
    }
    Program next(options);
    EXPECT_TRUE(next.wait_for_out(started_out, patience)) << next.out();
    EXPECT_EQ(next.err(), "") << "nothing holds the terminal any more";
    next.interrupt();
    EXPECT_EQ(describe_status(next.wait(patience)), "exit 0");
    EXPECT_EQ(next.gpio(), pins_released);
}

// `gnss-console | head`: once the reader is gone the next pass cannot be written, and the
// write's SIGPIPE takes the same stop as Ctrl-C, so BCM 4 does not stay driven.
TEST(StartupStop, stdout_reader_gone_while_running_stops_at_the_next_pass_with_the_pins_back)
{
    Pty pty;
    Program program(on(pty, {}));
    ASSERT_TRUE(pty.wire().wait_for(interval_frame + sentences_frame, patience));
    std::this_thread::sleep_for(into_the_read);
    program.close_out();
    pty.send(std::string(chunk_bytes, 'x'));
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    EXPECT_EQ(program.gpio(), pins_released);
    EXPECT_EQ(program.err(), "");
}

// A console gone for good takes the stop that SIGPIPE takes, whatever the caller blocked: a
// pipe whose reader ended while SIGPIPE is blocked (its writes fail with EPIPE, no signal
// comes), or a terminal that was hung up while SIGHUP is blocked (its writes fail with EIO).
TEST(StartupStop, a_console_gone_for_good_stops_at_the_next_pass_whatever_the_caller_blocked)
{
    struct Row {
        const char *legend;
        bool terminal;  // else a pipe
        int blocked;
    };
    const Row rows[] = {
        {"a pipe whose reader ended, SIGPIPE blocked", false, SIGPIPE},
        {"a terminal that was hung up, SIGHUP blocked", true, SIGHUP},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.legend);
        Pty pty;
        std::optional<Console> terminal;
        Options options;
        options.blocked = {row.blocked};
        if (row.terminal) {
            terminal.emplace(true);
            ASSERT_FALSE(testing::Test::HasFatalFailure()) << "no terminal for the program";
            options.stdout_fd = terminal->program_end();
        }
        Program program(on(pty, options));
        if (terminal)
            terminal->close_program_end();
        ASSERT_TRUE(pty.wire().wait_for(interval_frame + sentences_frame, patience));
        std::this_thread::sleep_for(into_the_read);

        if (terminal)
            terminal->hang_up();
        else
            program.close_out();
        pty.send(std::string(chunk_bytes, 'x'));
        EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
        EXPECT_EQ(program.gpio(), pins_released);
        EXPECT_EQ(program.err(), "");
    }
}

// The port goes away between its opening and the second reopening: without it every byte
// would take the 10 s time-out, so the program says so and stops, pins put back.
TEST(StartupStop, no_port_after_the_reopenings_ends_the_start_up_with_status_1)
{
    const std::string stopping = "gnss-console: no serial port after the reopenings, stopping: "
                                 "No such file or directory\n";
    // The link must go within the two 100 ms pauses after the first line about the port; a
    // machine too busy for that gets another try.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Pty pty;
        TempDir dir;
        const std::string link = dir.path() + "/receiver";
        ASSERT_EQ(symlink(pty.path().c_str(), link.c_str()), 0);
        Program program({{}, {{"GNSS_SIM_UART", link}}});
        ASSERT_TRUE(program.wait_for_out(lib_success + uart_success, patience)) << program.err();
        unlink(link.c_str());

        std::optional<int> status = program.wait(patience);
        const std::string out = program.out();
        if (out.find("Set the output data interval") != std::string::npos && attempt < 3)
            continue;
        EXPECT_EQ(describe_status(status), "exit 1");
        EXPECT_TRUE(out == lib_success + uart_success + uart_failed + uart_failed ||
                    out == lib_success + uart_success + uart_success + uart_failed)
            << out;
        const std::string err = program.err();
        EXPECT_TRUE(err.ends_with(stopping)) << err;
        EXPECT_NE(err.find("cannot open serial port " + link), std::string::npos) << err;
        EXPECT_EQ(program.gpio(), pins_released);
        EXPECT_EQ(pty.wire().text(), "") << "no command sent to a port that is not there";
        break;
    }
}

}  // namespace
