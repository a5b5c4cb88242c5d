// The real program on a pseudo-terminal: start-up lines, commands on the wire, Ctrl-C, bad starts.
#include <gtest/gtest.h>

#include <csignal>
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
constexpr auto three_reopen_pauses = 290ms;
constexpr auto command_pause = 190ms;
// After the second command's pause the program sits in its first blocking read.
constexpr auto into_the_read = 400ms;

Options on(const Pty &pty, Options options)
{
    options.env.insert(options.env.begin(), {"GNSS_SIM_UART", pty.path()});
    return options;
}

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
    struct Row {
        std::vector<std::string> args;
        const char *status;
        std::string out_begins;
        std::string err;
    };
    const Row rows[] = {
        {{"--version"}, "exit 0", "gnss-console " GNSS_VERSION "\n", ""},
        {{"--help"}, "exit 0", usage, ""},
        {{"-h"}, "exit 2", "", usage},
        {{"/dev/ttyUSB0"}, "exit 2", "", usage},
        {{"--version", "two words"}, "exit 2", "", usage},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args[0]);
        Pty pty;
        Program program(on(pty, {row.args}));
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

TEST(StartupStop, ctrl_c_in_every_state_stops_once_promptly_with_status_0_and_pins_released)
{
    struct Case {
        const char *legend;
        std::function<bool(const Pty &, const Program &)> reach;
        std::optional<std::string> out_before_stop;  // none: any part of the start-up lines
        bool stdout_to_file = false;
        bool twice = false;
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        Pty pty;
        Options options;
        options.stdout_to_file = c.stdout_to_file;
        Program program(on(pty, options));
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

// A service manager stops with SIGTERM, a lost terminal or ssh session sends SIGHUP, and a
// `gnss-console | tee log` stopped with Ctrl-C may lose its reader first: the same stop.
TEST(StartupStop, sigterm_sighup_and_a_stop_with_no_reader_on_stdout_put_the_pins_back)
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
