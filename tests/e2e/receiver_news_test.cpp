// The real program against the simulated receiver playing each case of what a receiver says of
// itself: its answers to the two commands (each flag, none at all), a fix that does not come
// and then comes, one lost and regained; and the receiver logs, which bring no line. Each line
// is said on stderr only: standard output is the passes as ever and the stop is as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../support/nmea_checksum.h"
#include "harness.h"
#include "sim_receiver.h"
#include "transcript.h"

using namespace e2e;

namespace {

constexpr auto patience = 30s;
// Past the 5 s the receiver has to answer, on a busy machine: no line may come after this.
constexpr auto past_the_answers = 8s;
// Past the 60 s a fix has before a word, with room for a loaded machine.
constexpr auto past_the_fix_wait = 90s;

const std::string interval_command = "$PMTK220,400";
const std::string sentences_command = "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0";

Options on(const SimReceiver &sim)
{
    Options options;
    options.env = {{"GNSS_SIM_UART", sim.link()}};
    return options;
}

std::string prefix(const SimReceiver &sim)
{
    return "gnss-console: receiver on serial port " + sim.link() + ": ";
}

// Ctrl-C: status 0 and the stop line, as in every run. Returns what came before the stop line.
std::string stop(Program &program)
{
    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    const std::string out = program.out();
    EXPECT_TRUE(out.starts_with(started_out)) << out.substr(0, 200);
    EXPECT_TRUE(out.ends_with(stop_line));
    return out.substr(0, out.rfind(stop_line));
}

bool stderr_lines_reach(const Program &program, std::size_t lines, Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (count(program.err(), "\n") < lines) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct AnswerCase {
    const char *name;
    std::vector<std::string> sim_args;
    std::vector<std::string> lines;  // after "gnss-console: receiver on serial port PATH: "
};

const std::string keeps_interval = " (the receiver keeps its own output interval)";
const std::string keeps_sentences = " (the receiver keeps its own set of sentences)";

const AnswerCase answer_cases[] = {
    {"both_done_say_nothing", {"--no-rate-check"}, {}},
    // The demo's receiver: 9600 baud cannot carry the program's sentences every 400 ms.
    {"interval_refused_as_at_9600_baud", {},
     {interval_command + " answered with flag 2, a valid command it could not carry out" + keeps_interval}},
    {"sentences_unsupported", {"--no-rate-check", "--answer", "314=1"},
     {sentences_command + " answered with flag 1, a command it does not support" + keeps_sentences}},
    {"both_invalid", {"--answer", "220=0", "--answer", "314=0"},
     {interval_command + " answered with flag 0, an invalid command" + keeps_interval,
      sentences_command + " answered with flag 0, an invalid command" + keeps_sentences}},
    {"no_command_heard", {"--deaf"},
     {"no answer in 5 s to " + interval_command + " or " + sentences_command +
      ", though sentences come (the receiver keeps its own settings: the Pi's TXD (GPIO 14, header "
      "pin 8) does not reach the receiver's RX, or the receiver does not speak PMTK, as many on "
      "these HATs do not)"}},
};

void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReceiverAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReceiverAnswers, each_is_said_in_one_line_on_stderr_and_nothing_else)
{
    const AnswerCase &c = GetParam();
    SimReceiver sim(c.sim_args);
    Program program(on(sim));
    ASSERT_TRUE(program.wait_for_out("Baudu Coordinates", patience)) << program.err();
    std::this_thread::sleep_for(past_the_answers);
    std::string want;
    for (const std::string &line : c.lines)
        want += prefix(sim) + line + "\n";
    EXPECT_EQ(program.err(), want);
    const std::string out = stop(program);
    EXPECT_EQ(out.find("gnss-console"), std::string::npos) << "nothing of it on stdout";
}

INSTANTIATE_TEST_SUITE_P(Flags, ReceiverAnswers, ::testing::ValuesIn(answer_cases),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

// The sky the simulated receiver sends while it searches, read from the echo: the satellites
// in view of its last whole GSV series, and the strongest of their signals.
struct Sky {
    int in_view = -1;
    int strongest = -1;
};

Sky sky_echoed(const std::string &out)
{
    Sky sky;
    const std::regex series(R"(\$GPGSV,(\d),(\d),(\d\d)((?:,\d\d,\d\d,\d\d\d,\d\d)+)\*)");
    int strongest = -1;
    for (std::sregex_iterator it(out.begin(), out.end(), series), end; it != end; ++it) {
        const std::smatch &m = *it;
        if (m[2] == "1")
            strongest = -1;
        const std::string sats = m[4];
        for (std::size_t at = 0; at < sats.size(); at += 13)
            strongest = std::max(strongest, std::stoi(sats.substr(at + 11, 2)));
        if (m[1] == m[2]) {
            sky.in_view = std::stoi(m[3]);
            sky.strongest = strongest;
        }
    }
    return sky;
}

// 60 s without a fix: one line with the sky; the fix at 70 s: one line with the time it took.
TEST(ReceiverFix, no_fix_for_60_s_is_said_with_the_sky_then_the_first_fix_with_its_time)
{
    // Searching from the program's commands on, as its log does below.
    SimReceiver sim({"--no-rate-check", "--no-fix-for", "70", "--wait-for-command=2"});
    Program program(on(sim));
    ASSERT_TRUE(stderr_lines_reach(program, 1, past_the_fix_wait)) << program.err();
    const std::string no_fix = program.err();
    const Sky sky = sky_echoed(program.out());
    ASSERT_GT(sky.in_view, 0) << "the echo shows the sky";
    EXPECT_EQ(no_fix, prefix(sim) + "no fix yet, 60 s after the start: " + std::to_string(sky.in_view) +
                          " satellites in view, 0 used, the strongest at " + std::to_string(sky.strongest) +
                          " dB-Hz (give it open sky, and patience: a first fix after a cold start "
                          "can take minutes, and longer without a backup battery)\n");
    ASSERT_TRUE(stderr_lines_reach(program, 2, patience)) << program.err();
    const std::string first_fix = program.err().substr(no_fix.size());
    const std::regex took(prefix(sim) + R"(first fix (\d+) s after the start\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first_fix, m, took)) << first_fix;
    EXPECT_GE(std::stoi(m[1]), 70);
    EXPECT_LE(std::stoi(m[1]), 80) << "the receiver's 70 s, and its start after the program's";
    std::this_thread::sleep_for(2s);
    stop(program);
    EXPECT_EQ(count(program.err(), "\n"), 2u) << program.err();
}

// A replayed log: a fix for 2 s, none for 64 s (a car park), then the fix again.
std::string car_park_log()
{
    using nmea_test::sentence;
    const std::string sky = sentence("GPGSV,2,1,05,05,62,296,21,13,29,052,18,15,44,093,,18,25,300,") +
                            sentence("GPGSV,2,2,05,20,71,181,");
    std::string log = "# made by receiver_news_test: a fix, 64 s without, the fix again\n";
    const auto epochs = [&](int count, bool fixed) {
        for (int i = 0; i < count; ++i)
            log += fixed ? sentence("GNRMC,101500.000,A,3113.8240,N,12128.4202,E,0.0,0.0,010125,,,A") +
                               sentence("GNGGA,101500.000,3113.8240,N,12128.4202,E,1,08,1.0,12.0,M,7.0,M,,")
                         : sentence("GNRMC,101500.000,V,,,,,,,010125,,,N") +
                               sentence("GNGGA,101500.000,,,,,0,00,99.99,,,,,,") + sky;
    };
    // One epoch per 400 ms, the program's interval, which --no-rate-check lets through.
    epochs(5, true);
    epochs(160, false);
    epochs(25, true);
    return log;
}

TEST(ReceiverFix, a_fix_lost_for_60_s_is_said_with_the_sky_and_again_when_it_returns)
{
    TempDir dir;
    const std::string log = dir.path() + "/car-park.nmea";
    std::ofstream(log) << car_park_log();
    // From the program's commands on, so that the program reads the log from its start.
    SimReceiver sim({"--no-rate-check", "--replay", log, "--wait-for-command=2"});
    Program program(on(sim));
    ASSERT_TRUE(stderr_lines_reach(program, 2, past_the_fix_wait)) << program.err();
    const std::string err = program.err();
    const std::string lost = prefix(sim) +
                             "fix lost for 60 s: 5 satellites in view, 0 used, the strongest at 21 dB-Hz "
                             "(give it open sky: roofs, walls and trees block the satellites' signals)\n";
    ASSERT_TRUE(err.starts_with(lost)) << err;
    const std::regex back(prefix(sim) + R"(fix back after (\d+) s without one\n)");
    std::smatch m;
    const std::string rest = err.substr(lost.size());
    ASSERT_TRUE(std::regex_match(rest, m, back)) << rest;
    EXPECT_GE(std::stoi(m[1]), 62);
    EXPECT_LE(std::stoi(m[1]), 70);
    stop(program);
    EXPECT_EQ(count(program.err(), "\n"), 2u) << program.err();
}

// The receiver logs the tests replay, looped past every wait: a fix within seconds and gaps of a
// few seconds at each loop's start bring no line. Both side by side, the wait being the same.
TEST(ReceiverLogs, stay_silent_past_every_wait)
{
    const std::string data = GNSS_TEST_DATA;
    SimReceiver mtk({"--no-rate-check", "--replay", data + "/mtk_beijing.nmea", "--loop"});
    SimReceiver hp({"--no-rate-check", "--replay", data + "/hp_buenos_aires.nmea", "--loop"});
    Program on_mtk(on(mtk));
    Program on_hp(on(hp));
    ASSERT_TRUE(on_mtk.wait_for_out("Baudu Coordinates", patience));
    ASSERT_TRUE(on_hp.wait_for_out("Baudu Coordinates", patience));
    std::this_thread::sleep_for(65s);
    for (Program *program : {&on_mtk, &on_hp}) {
        SCOPED_TRACE(program == &on_mtk ? "mtk_beijing.nmea" : "hp_buenos_aires.nmea");
        const std::string out = stop(*program);
        EXPECT_GE(count(out, "Baudu Coordinates"), 40u) << "the log went on all the while";
        EXPECT_EQ(program->err(), "");
    }
}

}  // namespace
