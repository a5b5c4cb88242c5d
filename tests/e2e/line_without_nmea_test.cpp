// The real program on a line that brings bytes but no NMEA, as a receiver at another rate
// does: one line on stderr that says so, once, again only after sentences came in between,
// and standard output exactly what it is for any other bytes.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "harness.h"
#include "transcript.h"

using namespace e2e;

namespace {

const std::string commands_on_wire =
    "$PMTK220,400*2A\r\n$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n";
const std::string pass_end = "Baudu Coordinates";
constexpr auto past_the_command_pause = 400ms;
constexpr auto patience = 30s;

// NMEA as a UART at twice the receiver's rate might see it: every byte with its top bit set,
// so no '$', no NUL.
std::string misframed(std::size_t bytes)
{
    std::string out = nmea_stream(bytes);
    for (char &c : out)
        c = static_cast<char>(0x80 | (static_cast<unsigned char>(c) >> 1));
    return out;
}

}  // namespace

TEST(LineWithoutNmea, is_said_once_and_again_after_sentences_with_stdout_as_for_any_bytes)
{
    Pty pty;
    Options options;
    options.env = {{"GNSS_SIM_UART", pty.path()}};
    Program program(options);
    ASSERT_TRUE(pty.wire().wait_for(commands_on_wire, patience)) << pty.wire().text();
    std::this_thread::sleep_for(past_the_command_pause);

    // Four chunks without NMEA (said at the third), two of sentences, three without again.
    const std::string fed = misframed(4 * chunk_bytes) + nmea_stream(2 * chunk_bytes, 40) +
                            misframed(3 * chunk_bytes);
    constexpr std::size_t chunks = 9;
    pty.send(fed);
    ASSERT_TRUE(program.wait_for_out(
        [](const std::string &out) { return count(out, pass_end) == chunks; }, patience));

    const std::string said = "gnss-console: bytes but no NMEA sentence in 3 chunks from serial port " +
                             pty.path() + ": read at 9600 baud 8N1 (a receiver sending at another rate";
    const std::string err = program.err();
    EXPECT_EQ(count(err, "\n"), 2u) << err;
    EXPECT_EQ(count(err, said), 2u) << err;
    EXPECT_EQ(err.find("driver counted"), std::string::npos) << "a pseudo-terminal counts nothing";

    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    const std::string out = program.out();
    ASSERT_TRUE(out.ends_with(stop_line));
    const Transcript t = read_transcript(out.substr(0, out.rfind(stop_line)), fed);
    EXPECT_EQ(t.problem, "");
    EXPECT_EQ(t.passes, chunks);
}
