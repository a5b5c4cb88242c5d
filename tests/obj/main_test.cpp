// Program entry against the fake board: start-up order, and the stop from every state.
// main never returns, so each case runs it in a child process that raises a signal at a chosen
// call; the child passes every call on to the parent as it happens, with how much of stdout
// had been written by then, and the parent weaves both into one transcript.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fake_platform.h"

// Declared outside the unnamed namespace, where it would name a different function, local to this
// file.
int gnss_console_main(int argc, char **argv);

using fake::Call;
using fake::Event;

namespace {

// Raise the signal right after the nth call (from 1) of this kind.
struct Moment {
    // Kinds are counted separately: {Call::Delay, 3} is the third Delay, whatever other calls came
    // between.
    Call call;
    int nth;
    int signo = SIGINT;
};

// The tables fill these members by position or by name, and both need the order of declaration. A
// member added at the end with a default leaves the existing rows as they are.
struct Case {
    const char *legend;
    std::vector<Moment> interrupts;
    bool interrupt_when_waiting = false;  // raise `signo` once the receiver has nothing to say
    int setup_result = 0;
    // Results for the opens in turn: {3, -1, 3} opens the port, fails the first reopening and lets
    // the second succeed.
    std::vector<int> open_results = {};
    std::vector<std::string> args = {"gnss-console"};
    int signo = SIGINT;
    std::vector<int> refused_pins = {};
    std::vector<int> ignored = {};  // at entry, as nohup or a shell's background job leaves them
};

// One call as the child saw it, fixed-size so that a single write(2) passes it on.
struct Record {
    Call call;
    int a;
    int b;
    off_t stdout_at;
    char path[64];
};

// The child's side. Set before main runs, read by the fake's hooks.
int record_fd = -1;
std::vector<Moment> pending;
std::map<Call, int> counts;
int waiting_signal = SIGINT;

// The record is written before any signal is raised, because the handler may end the process and
// the call would then be absent from the transcript. The lseek asks for the offset of stdout
// without moving it, which works because stdout is a temporary file here; text still in the stdio
// buffer is not counted.
void pass_on(const Event &event)
{
    Record r = {event.call, event.a, event.b, lseek(STDOUT_FILENO, 0, SEEK_CUR), {}};
    // One byte less than the array is copied, and the {} above zeroes the rest, so a longer path
    // is cut but still ends in NUL.
    std::strncpy(r.path, event.path.c_str(), sizeof r.path - 1);
    ssize_t ignored = write(record_fd, &r, sizeof r);
    (void)ignored;
    int seen = ++counts[event.call];
    // Equality makes each moment fire once. If main has the signal blocked, raise leaves it
    // pending and the call returns as usual.
    for (const Moment &m : pending)
        if (m.call == event.call && m.nth == seen)
            raise(m.signo);
}

void interrupt() { raise(waiting_signal); }

// Turns the forked copy of the test runner into something like a freshly started program, then
// enters main. The copy inherits the runner's signal handling, its blocked signals and the fake's
// state from earlier tests, so all of these are set anew before the hooks go in.
[[noreturn]] void run_child(const Case &c, int out_fd, int err_fd, int events_fd)
{
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    for (int signo : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
        signal(signo, SIG_DFL);  // as a shell starts a program, whatever the test runner did
    for (int signo : c.ignored)
        signal(signo, SIG_IGN);
    // A signal blocked in the runner stays blocked across fork, and could then remain pending
    // without ever reaching main's handler.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    alarm(5);  // a main that never stops fails the case instead of hanging the suite

    fake::reset();
    fake::setup_result = c.setup_result;
    fake::open_results.assign(c.open_results.begin(), c.open_results.end());
    fake::refused_pins = c.refused_pins;
    record_fd = events_fd;
    pending = c.interrupts;
    waiting_signal = c.signo;
    fake::on_event = pass_on;
    if (c.interrupt_when_waiting)
        fake::on_input_exhausted = interrupt;

    // argv points into these strings, so they must live as long as main runs. The loop takes them
    // by reference, as pointers into copies would dangle. argv[argc] has to be null, and argc does
    // not count it.
    std::vector<std::string> args = c.args;
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // _exit skips exit handlers and the flush of stdio buffers copied from the runner. It also
    // means that text main leaves unflushed when it returns is missing from the transcript.
    _exit(gnss_console_main(static_cast<int>(args.size()), argv.data()));
}

std::string contents(std::FILE *file)
{
    std::string text;
    char chunk[4096];
    ssize_t n;
    // The child's writes moved the file offset that it shares with the parent, so a plain read
    // would start at the end. pread takes its own position and starts from 0.
    for (off_t at = 0; (n = pread(fileno(file), chunk, sizeof chunk, at)) > 0; at += n)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

std::string describe(const Record &r)
{
    std::ostringstream out;
    fake::PrintTo({r.call, r.a, r.b, r.path}, &out);
    return out.str();
}

std::string ending(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    // A child ended by the alarm comes out here as killed by a signal, which no row expects.
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "stopped";
}

struct Outcome {
    std::vector<std::string> transcript;  // "print ...", "send ..." and calls, in order
    std::string ending;
    std::string err;
};

// Calls and printed text in the order they happened; bytes sent in a row form one "send".
std::vector<std::string> weave(const std::string &out, const std::vector<Record> &records)
{
    std::vector<std::string> transcript;
    size_t printed = 0;
    // Adds the text written since the last piece, or nothing when the offset has not moved. Text
    // printed between two calls forms one entry even if it took several writes.
    auto print_up_to = [&](size_t at) {
        if (at > printed)
            transcript.push_back("print " + out.substr(printed, at - printed));
        printed = at;
    };
    bool sending = false;
    for (const Record &r : records) {
        print_up_to(static_cast<size_t>(r.stdout_at));
        // A sent byte joins the current entry: five Putchar calls for $PMTK give the single entry
        // "send $PMTK". Any other call closes it, so the two commands, with a Delay between them,
        // stay apart.
        if (r.call == Call::Putchar) {
            if (!sending)
                transcript.push_back("send ");
            transcript.back() += static_cast<char>(r.a);
            sending = true;
            continue;
        }
        sending = false;
        transcript.push_back(describe(r));
    }
    // Text printed after the last call, such as the stop line, has no later record to bring it in.
    print_up_to(out.size());
    return transcript;
}

Outcome run_main(const Case &c)
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    std::FILE *events = std::tmpfile();
    std::fflush(nullptr);  // the child must not inherit and repeat the runner's own output
    pid_t pid = fork();
    if (pid == 0)
        run_child(c, fileno(out), fileno(err), fileno(events));
    int status = 0;
    waitpid(pid, &status, 0);

    std::string bytes = contents(events);
    std::vector<Record> records(bytes.size() / sizeof(Record));
    if (!records.empty())  // an answered command line makes no call, and memcpy wants no null
        std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
    Outcome outcome = {weave(contents(out), records), ending(status), contents(err)};
    std::fclose(out);
    std::fclose(err);
    std::fclose(events);
    return outcome;
}

using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string port = ", /dev/ttyAMA0)";
// Pieces of the expected transcripts. These constants are built from top to bottom when the
// program starts, so one that joins others has to stand below them.
const Lines opened = {"Setup(0, 0)", "print set wiringPi lib success  !!! \r\n", "Open(3, 9600" + port,
                      "print set uart success  !!! \r\n"};
// In wiringPi mode 0 is input and 1 is output: BCM 17 is read, BCM 4 is driven, starting low.
const Lines pins_set = {"PinMode(17, 0)", "PinMode(4, 1)", "DigitalWrite(4, 0)"};
const Lines pause_100 = {"Delay(100, 0)"};
const Lines reopened = {"Close(3, 0)", "Open(3, 9600" + port, "print set uart success  !!! \r\n"};
const Lines announce = {"print Set the output data interval to 400ms\r\n"};
const Lines interval = {"send $PMTK220,400*2A\r\n", "Delay(200, 0)"};
const Lines sentences = {"send $PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n",
                         "Delay(200, 0)"};
// The rows pick their moments by counting in this sequence. Delays 1 to 3 are the pauses of 100,
// and 4 and 5 follow the two commands. Closes 1 and 2 belong to the reopenings, so Close 3 is the
// one in the stop.
const Lines started = opened + pins_set + pause_100 + reopened + pause_100 + reopened +
                      pause_100 + announce + interval + sentences;
// The reader announces its chunk to the layer before it waits for the first byte.
const Lines announced = {"Expect(3, 799)"};
const Lines stop_line = {"print \r\nHandler:Program stop\r\n"};
const Lines released = {"Flush(3, 0)", "Close(3, 0)", "PinMode(17, 0)", "PinMode(4, 0)"};
// The pins and the port go back first: a console that takes nothing cannot keep BCM 4 driven.
const Lines stopped = released + stop_line;

TEST(Main, starts_up_in_order_and_stops_cleanly_from_every_state)
{
    struct Row {
        Case run;
        Lines transcript;
        std::string ending;
    };
    const Lines reopen_failed_first = {"Close(3, 0)", "Open(-1, 9600" + port,
                                       "print set uart successfailed\t!!! \r\n"};
    // After a failed reopening the descriptor is -1, and the next attempt still passes it to
    // Close. The release without a port does the same with Flush and Close.
    const Lines reopen_failed_again = {"Close(-1, 0)", "Open(-1, 9600" + port,
                                       "print set uart successfailed\t!!! \r\n"};
    const Lines reopened_after_failure = {"Close(-1, 0)", "Open(3, 9600" + port,
                                          "print set uart success  !!! \r\n"};
    const Lines no_port = {"Report(" + std::to_string(ENOENT) +
                           ", 0, no serial port after the reopenings, stopping)"};
    const Lines released_closed = {"Flush(-1, 0)", "Close(-1, 0)", "PinMode(17, 0)",
                                   "PinMode(4, 0)"};
    // With the signal at the fifth Putchar the command breaks off after '$', P, M, T, K. Where one
    // is raised during Setup, PinMode or DigitalWrite, the calls up to DigitalWrite(4, 0) still
    // appear, as it is held until then, and the first pause is missing. Rows that raise a signal
    // which stays ignored need a different one raised while waiting, or nothing would stop main
    // before the alarm.
    const Row rows[] = {
        {{"Ctrl-C while waiting for the receiver", {}, true},
         started + announced + stopped, "exit 0"},
        {{"Ctrl-C in the first pause", {{Call::Delay, 1}}},
         opened + pins_set + pause_100 + stopped, "exit 0"},
        {{"Ctrl-C in the last reopening pause", {{Call::Delay, 3}}},
         opened + pins_set + pause_100 + reopened + pause_100 + reopened + pause_100 +
             stopped,
         "exit 0"},
        {{"Ctrl-C while a command goes out", {{Call::Putchar, 5}}},
         opened + pins_set + pause_100 + reopened + pause_100 + reopened + pause_100 +
             announce + Lines{"send $PMTK"} + stopped,
         "exit 0"},
        {{"Ctrl-C in a command's pause", {{Call::Delay, 4}}},
         opened + pins_set + pause_100 + reopened + pause_100 + reopened + pause_100 +
             announce + interval + stopped,
         "exit 0"},
        {{"a second Ctrl-C during the stop changes nothing", {{Call::Flush, 1}}, true},
         started + announced + stopped, "exit 0"},
        {{"SIGTERM while waiting for the receiver", {}, true, 0, {}, {"gnss-console"}, SIGTERM},
         started + announced + stopped, "exit 0"},
        {{"SIGHUP while waiting for the receiver", {}, true, 0, {}, {"gnss-console"}, SIGHUP},
         started + announced + stopped, "exit 0"},
        {{"SIGTERM and SIGHUP during a stop change nothing",
          {{Call::Flush, 1, SIGTERM}, {Call::Close, 3, SIGHUP}}, true},
         started + announced + stopped, "exit 0"},
        {{"BCM 4 refused at start-up: the stop leaves it alone", {}, true, 0, {}, {"gnss-console"},
          SIGINT, {4}},
         started + announced + Lines{"Flush(3, 0)", "Close(3, 0)", "PinMode(17, 0)"} + stop_line,
         "exit 0"},
        {{"the first reopening fails: the second tries again and start-up goes on", {}, true, 0,
          {3, -1, 3}},
         opened + pins_set + pause_100 + reopen_failed_first + pause_100 +
             reopened_after_failure + pause_100 + announce + interval + sentences + announced +
             stopped,
         "exit 0"},
        {{"both reopenings fail: the reason on stderr, the pins released, status 1", {}, true, 0,
          {3, -1, -1}},
         opened + pins_set + pause_100 + reopen_failed_first + pause_100 +
             reopen_failed_again + released_closed + no_port,
         "exit 1"},
        {{"Ctrl-C while stopping for want of a port changes nothing", {{Call::Report, 1}}, false,
          0, {3, -1, -1}},
         opened + pins_set + pause_100 + reopen_failed_first + pause_100 +
             reopen_failed_again + released_closed + no_port,
         "exit 1"},
        {{"library set-up fails", {}, false, -1}, {"Setup(0, 0)", "print set wiringPi lib failed\t!!! \r\n"},
         "exit 1"},
        {{"port cannot be opened", {}, false, 0, {-1}},
         {"Setup(0, 0)", "print set wiringPi lib success  !!! \r\n", "Open(-1, 9600" + port},
         "exit 1"},
        {{"SIGQUIT (Ctrl-\\) while waiting for the receiver", {}, true, 0, {}, {"gnss-console"},
          SIGQUIT},
         started + announced + stopped, "exit 0"},
        {{.legend = "SIGHUP ignored at entry (nohup) stays ignored",
          .interrupts = {{Call::Delay, 1, SIGHUP}},
          .interrupt_when_waiting = true,
          .ignored = {SIGHUP}},
         started + announced + stopped, "exit 0"},
        {{.legend = "SIGINT and SIGQUIT ignored at entry (a background job) stay ignored",
          .interrupts = {{Call::Delay, 1, SIGINT}, {Call::Delay, 2, SIGQUIT}},
          .interrupt_when_waiting = true,
          .signo = SIGTERM,
          .ignored = {SIGINT, SIGQUIT}},
         started + announced + stopped, "exit 0"},
        {{.legend = "SIGPIPE ignored at entry still stops",
          .interrupts = {},
          .interrupt_when_waiting = true,
          .signo = SIGPIPE,
          .ignored = {SIGPIPE}},
         started + announced + stopped, "exit 0"},
        // The stop signals are held from before the pin set-up until the handler is in place.
        {{"Ctrl-C during the library set-up stops once the handler is in place",
          {{Call::Setup, 1}}},
         opened + pins_set + stopped, "exit 0"},
        {{"SIGTERM as BCM 4 becomes an output", {{Call::PinMode, 2, SIGTERM}}},
         opened + pins_set + stopped, "exit 0"},
        {{"SIGQUIT as BCM 4 is driven low", {{Call::DigitalWrite, 1, SIGQUIT}}},
         opened + pins_set + stopped, "exit 0"},
        {{"Ctrl-C during a start-up that fails: status 1, nothing to put back",
          {{Call::Setup, 1}}, false, 0, {-1}},
         {"Setup(0, 0)", "print set wiringPi lib success  !!! \r\n", "Open(-1, 9600" + port},
         "exit 1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.run.legend);
        Outcome outcome = run_main(row.run);
        EXPECT_EQ(outcome.transcript, row.transcript);
        EXPECT_EQ(outcome.ending, row.ending);
    }
}

// Every answer comes before the GPIO set-up: the transcript holds what was printed and no call.
TEST(Main, answers_the_command_line_without_touching_a_pin_or_the_port)
{
    const std::string usage = "usage: gnss-console [--help | --version]\n";
    struct Row {
        const char *legend;
        std::vector<std::string> args;
        std::string out;  // for --help, what the text starts with
        std::string err;
        std::string ending;
    };
    // --help and --version are accepted only as the sole argument. Anything else puts the usage
    // line on stderr and ends with status 2.
    const Row rows[] = {
        {"--version: name and version", {"--version"}, "gnss-console " GNSS_VERSION "\n", "", "exit 0"},
        {"--help: the usage line first", {"--help"}, usage, "", "exit 0"},
        {"a short option", {"-v"}, "", usage, "exit 2"},
        {"a path, as if the port could be chosen", {"/dev/ttyAMA0"}, "", usage, "exit 2"},
        {"an unknown long option", {"--verbose"}, "", usage, "exit 2"},
        {"an empty argument", {""}, "", usage, "exit 2"},
        {"the end of options", {"--"}, "", usage, "exit 2"},
        {"--help with more after it", {"--help", "extra"}, "", usage, "exit 2"},
        {"--version after an unknown option", {"-x", "--version"}, "", usage, "exit 2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.legend);
        Case c;
        // The default args already hold the program name, so the row's arguments start at argv[1].
        c.args.insert(c.args.end(), row.args.begin(), row.args.end());
        Outcome outcome = run_main(c);
        EXPECT_EQ(outcome.ending, row.ending);
        EXPECT_EQ(outcome.err, row.err);
        // An empty out demands that nothing went to stdout and that no call was made.
        if (row.out.empty()) {
            EXPECT_EQ(outcome.transcript, Lines{});
            continue;
        }
        // Fatal, because the next line takes entry 0, which an empty transcript lacks.
        ASSERT_EQ(outcome.transcript.size(), 1u) << "calls beside the printed text";
        const std::string &printed = outcome.transcript[0];
        // rfind from position 0 can match only at the beginning, so this is a prefix test. The
        // help text goes on after the usage line, while the version must also match in full below.
        EXPECT_EQ(printed.rfind("print " + row.out, 0), 0u) << printed;
        if (row.args[0] == "--help")
            for (const char *option : {"\n  --help ", "\n  --version "})
                EXPECT_NE(printed.find(option), std::string::npos) << "no " << option << " in " << printed;
        else
            EXPECT_EQ(printed, "print " + row.out);
    }
}

}  // namespace
