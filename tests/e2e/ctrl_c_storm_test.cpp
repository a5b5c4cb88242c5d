// Ctrl-C storm: many runs of the real program, each interrupted at a random moment of its
// start-up, its command sends, a blocked read or the printing of a pass; every run must stop
// cleanly and leave whole lines behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "harness.h"
#include "transcript.h"

using namespace e2e;

namespace {

constexpr unsigned seed = 1234;
constexpr int runs = 200;
constexpr int parallel_runs = 20;
constexpr int max_runs = 600;
constexpr int min_printing_landings = 3;
constexpr auto patience = 10s;
constexpr auto prompt_stop = 5s;  // generous: the machine may be busy with other tests
const std::string lib_success = "set wiringPi lib success  !!! \r\n";
const std::string uart_success = "set uart success  !!! \r\n";
const std::string interval_frame = "$PMTK220,400*2A\r\n";
const std::string sentences_frame = "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n";
// Fed in one go, 20 chunks keep the program printing for a few milliseconds; they also fit
// in what a pseudo-terminal buffers (about 20 KB), so the feed never waits on a program
// that has gone.
constexpr std::size_t burst_chunks = 20;
// After the second command frame the program pauses this long before its first read.
constexpr auto command_pause = 200ms;
constexpr auto past_the_command_pause = command_pause + 50ms;

// Where a run aims its Ctrl-C; where it actually landed is read from what it printed.
enum class Aim { very_early, start_up_pauses, command_sends, blocked_read, printing };

struct Outcome {
    std::string landed;
    std::string problem;  // empty when the run behaved
};

using Random = std::mt19937;

std::chrono::microseconds between(Random &random, std::chrono::microseconds low,
                                  std::chrono::microseconds high)
{
    return std::chrono::microseconds(
        std::uniform_int_distribution<long>(low.count(), high.count())(random));
}

const char *landed_name(Ended ended)
{
    switch (ended) {
    case Ended::in_start_up: return "start-up pauses";
    case Ended::after_start_up: return "command sends, before the first chunk";
    case Ended::between_passes: return "reading";
    case Ended::inside_pass: return "printing a pass";
    }
    return "?";
}

// The end of a transcript with control bytes shown, for failure messages.
std::string escaped_tail(const std::string &text)
{
    constexpr std::size_t shown = 400;
    std::string out;
    for (unsigned char c : text.substr(text.size() > shown ? text.size() - shown : 0)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Waits until the program has printed at least `passes` passes (their last lines).
bool wait_for_passes(const Program &program, std::size_t passes)
{
    const Clock::time_point deadline = Clock::now() + patience;
    while (count(program.out(), "Baudu Coordinates") < passes) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Brings the run to the aimed state and returns every byte fed to the line.
std::string approach(Aim aim, Random &random, const Pty &pty, const Program &program)
{
    std::string fed;
    auto feed_after_commands = [&](std::size_t chunks) {
        if (!pty.wire().wait_for(interval_frame + sentences_frame, patience))
            return;
        std::this_thread::sleep_for(past_the_command_pause);
        fed = nmea_stream(chunks * chunk_bytes);
        pty.send(fed);
    };
    switch (aim) {
    case Aim::very_early:
        std::this_thread::sleep_until(program.started() + between(random, 0us, 8ms));
        break;
    case Aim::start_up_pauses:
        std::this_thread::sleep_until(program.started() + between(random, 3ms, 350ms));
        break;
    case Aim::command_sends:
        std::this_thread::sleep_until(program.started() + between(random, 300ms, 800ms));
        break;
    case Aim::blocked_read: {
        const std::size_t chunks = std::uniform_int_distribution<std::size_t>(1, 4)(random);
        feed_after_commands(chunks);
        wait_for_passes(program, chunks);
        std::this_thread::sleep_for(between(random, 0us, 20ms));
        break;
    }
    case Aim::printing: {
        // The burst waits in the terminal while the program sits out its last command pause,
        // then goes through in well under a millisecond, mostly printing.
        const std::string frames = interval_frame + sentences_frame;
        if (!pty.wire().wait_for(frames, patience))
            break;
        fed = nmea_stream(burst_chunks * chunk_bytes);
        pty.send(fed);
        const Clock::time_point until =
            *pty.wire().arrival(frames.size() - 1) + command_pause + between(random, 0us, 3ms);
        while (Clock::now() < until) {
            // Busy-wait: a sleep would overshoot the moment.
        }
        break;
    }
    }
    return fed;
}

Outcome one_run(unsigned run_seed, std::optional<Aim> forced)
{
    Random random(run_seed);
    // The printing of a pass is the narrowest target: it gets the most runs.
    const Aim aim =
        forced ? *forced : static_cast<Aim>(std::discrete_distribution<int>({1, 2, 2, 2, 4})(random));
    Pty pty;
    Options options;
    options.stdout_to_file = true;
    options.env = {{"GNSS_SIM_UART", pty.path()}};
    Program program(options);
    const std::string fed = approach(aim, random, pty, program);

    const Clock::time_point sent = Clock::now();
    program.interrupt();
    const std::optional<int> status = program.wait(patience);
    const auto took = Clock::now() - sent;
    const std::string out = program.out();
    Outcome o;
    auto fail = [&](const std::string &why) {
        o.problem = why + " (" + describe_status(status) + "), printed last: " + escaped_tail(out);
    };
    if (!status) {
        o.landed = "did not stop";
        fail("still running after the Ctrl-C");
        return o;
    }
    if (took > prompt_stop)
        fail("stopped only after " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
             " ms");
    if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) {
        // Before the handler exists: the system's default action, at most the device lines.
        o.landed = "before the handler (default action)";
        if (out != "" && out != lib_success && out != lib_success + uart_success)
            fail("a run ended by the default action printed more than whole device lines");
        return o;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        o.landed = "wrong status";
        fail("the stop did not end with status 0");
        return o;
    }
    if (count(out, stop_line) != 1 || !out.ends_with(stop_line)) {
        o.landed = "no clean stop line";
        fail("the stop line is not there exactly once and last");
        return o;
    }
    const Transcript t = read_transcript(out.substr(0, out.size() - stop_line.size()), fed);
    o.landed = landed_name(t.ended);
    if (!t.problem.empty())
        fail(t.problem);
    else if (program.gpio() != pins_released)
        fail("pins after the stop: " + program.gpio());
    return o;
}

struct Storm {
    std::map<std::string, int> landed;
    std::vector<std::string> problems;
    int runs = 0;

    // One batch of runs side by side, numbered on from the runs before.
    void batch(int size, std::optional<Aim> forced)
    {
        std::vector<std::future<Outcome>> started;
        for (int k = 0; k < size; k++)
            started.push_back(std::async(std::launch::async, one_run,
                                         seed + static_cast<unsigned>(runs + k), forced));
        for (std::future<Outcome> &run : started) {
            Outcome o = run.get();
            landed[o.landed]++;
            if (!o.problem.empty())
                problems.push_back("run " + std::to_string(runs) + ": " + o.problem);
            runs++;
        }
    }
};

TEST(CtrlCStorm, every_run_stops_once_with_status_0_whole_lines_and_pins_released)
{
    Storm storm;
    while (storm.runs < runs)
        storm.batch(parallel_runs, std::nullopt);
    // A pass prints in a few microseconds, and timing on a busy machine is loose: more runs
    // aimed there, until a few have landed, so that every storm shows that state too.
    const std::string printing = landed_name(Ended::inside_pass);
    while (storm.landed[printing] < min_printing_landings && storm.runs < max_runs)
        storm.batch(parallel_runs, Aim::printing);

    std::printf("Ctrl-C storm, %d runs (seed %u), where the Ctrl-C landed:\n", storm.runs, seed);
    for (const auto &[state, n] : storm.landed) {
        std::printf("  %4d  %s\n", n, state.c_str());
        RecordProperty(state, n);
    }
    EXPECT_TRUE(storm.problems.empty())
        << storm.problems.size() << " runs misbehaved, the first: "
        << (storm.problems.empty() ? "" : storm.problems.front());
    // The storm is only worth something if it reached every state.
    for (Ended ended : {Ended::in_start_up, Ended::after_start_up, Ended::between_passes,
                        Ended::inside_pass})
        EXPECT_GT(storm.landed[landed_name(ended)], 0) << "no run landed in: " << landed_name(ended);
}

}  // namespace
