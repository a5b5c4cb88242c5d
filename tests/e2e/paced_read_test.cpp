// The real program's paced read end to end: a receiver at the line's pace, a program that is
// held up while the bytes keep coming, and a line fed faster than its rate. Every byte must
// reach the console in order, and a fast line must not be slowed to the nominal rate.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "../support/paced_feed.h"
#include "harness.h"
#include "transcript.h"

using namespace e2e;

namespace {

const std::string commands_on_wire =
    "$PMTK220,400*2A\r\n$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n";
const std::string pass_end = "Baudu Coordinates";
using paced_feed::burst;
constexpr auto past_the_command_pause = 400ms;
constexpr auto patience = 30s;          // bounds that hold on a loaded machine

// Started, and past its last command pause: every byte sent from here on is read in order.
void reach_the_loop(const Pty &pty)
{
    ASSERT_TRUE(pty.wire().wait_for(commands_on_wire, patience)) << pty.wire().text();
    std::this_thread::sleep_for(past_the_command_pause);
}

Options on(const Pty &pty)
{
    Options options;
    options.env = {{"GNSS_SIM_UART", pty.path()}};
    return options;
}

// Ctrl-C, then the printed passes read against what was fed.
Transcript stop_and_read(Program &program, const std::string &fed)
{
    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    const std::string out = program.out();
    EXPECT_TRUE(out.ends_with(stop_line));
    return read_transcript(out.substr(0, out.rfind(stop_line)), fed);
}

}  // namespace

TEST(PacedLine, program_held_up_while_the_line_runs_on_prints_every_byte_in_order)
{
    Pty pty;
    Program program(on(pty));
    reach_the_loop(pty);
    constexpr std::size_t chunks = 4;
    const std::string fed = nmea_stream(chunks * chunk_bytes);
    std::thread feeder = paced_feed::feed(pty, fed);
    // Held up inside the second chunk for 1.5 s: about 1440 bytes queue in the kernel,
    // more than the rest of that chunk.
    std::this_thread::sleep_for(1200ms);
    kill(program.pid(), SIGSTOP);
    std::this_thread::sleep_for(1500ms);
    kill(program.pid(), SIGCONT);
    feeder.join();
    const Clock::time_point fed_all = Clock::now();
    ASSERT_TRUE(program.wait_for_out(
        [](const std::string &out) { return count(out, pass_end) == chunks; }, patience));
    EXPECT_LT(Clock::now() - fed_all, 2s) << "the program fell behind the line";

    const Transcript t = stop_and_read(program, fed);
    EXPECT_EQ(t.problem, "");
    EXPECT_EQ(t.passes, chunks);
}

TEST(PacedLine, line_faster_than_its_rate_is_not_slowed_to_it)
{
    Pty pty;
    Program program(on(pty));
    reach_the_loop(pty);
    constexpr std::size_t chunks = 20;  // 16.6 s at the line's rate
    const std::string fed = nmea_stream(chunks * chunk_bytes);
    // One burst at the pace first: the program reads it and sleeps through the chunk's line
    // time. Then everything else at once, as fast as the terminal takes it.
    pty.send(fed.substr(0, burst));
    std::this_thread::sleep_for(100ms);
    const Clock::time_point start = Clock::now();
    pty.send(fed.substr(burst));
    ASSERT_TRUE(program.wait_for_out(
        [](const std::string &out) { return count(out, pass_end) == chunks; }, patience));
    EXPECT_LT(Clock::now() - start, 5s) << "the fast line was read at the nominal rate";

    const Transcript t = stop_and_read(program, fed);
    EXPECT_EQ(t.problem, "");
    EXPECT_EQ(t.passes, chunks);
}
