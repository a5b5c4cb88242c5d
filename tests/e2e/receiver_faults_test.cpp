// The real program against a misbehaving simulated receiver: junk on the line, RMC sentences
// cut short, a silent line and a receiver that goes away. Each has a defined outcome, and
// Ctrl-C ends the program promptly in every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "sim_receiver.h"
#include "transcript.h"

using namespace e2e;

namespace {

constexpr auto patience = 30s;
constexpr auto prompt_stop = 5s;  // generous: the machine may be busy with other tests
constexpr auto read_timeout = 10s;
constexpr std::size_t passes_to_see = 4;
// Fast epochs: unpaced, and the program's 400 ms interval accepted although its sentence
// choice would not fit a 9600 baud line.
const std::vector<std::string> fast = {"--unpaced", "--no-rate-check"};

const std::string baidu_line = "Baudu Coordinates";
const std::string position_line = "Latitude and longitude: ";

std::vector<std::string> position_lines(const std::string &out)
{
    std::vector<std::string> lines;
    for (size_t at = out.find(position_line); at != std::string::npos;
         at = out.find(position_line, at + 1))
        lines.push_back(out.substr(at, out.find("\r\n", at) + 2 - at));
    return lines;
}

bool wait_for_passes(const Program &program, std::size_t passes)
{
    const Clock::time_point deadline = Clock::now() + patience;
    while (count(program.out(), baidu_line) < passes) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

Options on(const SimReceiver &sim)
{
    Options options;
    options.env = {{"GNSS_SIM_UART", sim.link()}};
    return options;
}

// Ctrl-C now: a prompt, clean stop. Returns what the program printed before the stop line.
std::string stop(Program &program)
{
    const Clock::time_point sent = Clock::now();
    program.interrupt();
    const std::optional<int> status = program.wait(patience);
    EXPECT_LT(Clock::now() - sent, prompt_stop);
    EXPECT_EQ(describe_status(status), "exit 0");
    const std::string out = program.out();
    EXPECT_EQ(count(out, stop_line), 1u);
    EXPECT_TRUE(out.ends_with(stop_line));
    EXPECT_EQ(program.gpio(), pins_released);
    return out.substr(0, out.find(stop_line));
}

// The program's CPU time so far, user and system, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int field = 3; field < 14; field++)
        fields >> skip;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(ReceiverFaults, junk_and_cut_sentences_keep_the_passes_coming)
{
    struct Case {
        const char *legend;
        std::vector<std::string> faults;
        std::function<void(const std::vector<std::string> &positions)> check;
    };
    const auto any = [](const std::vector<std::string> &) {};
    const Case cases[] = {
        {"random bytes between sentences", {"--fault", "garbage"}, any},
        {"NUL bytes between sentences: the echo and the scan stop there", {"--fault", "nul"}, any},
        {"0xFF bytes between sentences: whole sentences still parse",
         {"--fault", "ff"},
         [](const std::vector<std::string> &positions) {
             EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](const std::string &p) {
                 return p.find("  N  ") != std::string::npos && p.ends_with("  E\r\n");
             }));
         }},
        // The sentence ends at its line end: the E/W field is never reached and keeps its
        // value from before, NUL as no sentence has given one.
        {"RMC cut before its E/W field",
         {"--fault", "cut"},
         [](const std::vector<std::string> &positions) {
             EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](const std::string &p) {
                 return p.find("  N  ") != std::string::npos;
             }));
             for (const std::string &p : positions)
                 EXPECT_TRUE(p.ends_with(std::string("  \0\r\n", 5))) << p;
         }},
        {"all of them now and then",
         {"--fault", "garbage=2", "--fault", "nul=3", "--fault", "ff=2", "--fault", "cut=2"},
         any},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        std::vector<std::string> args = fast;
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        SimReceiver sim(args);
        Program program(on(sim));
        ASSERT_TRUE(wait_for_passes(program, passes_to_see)) << program.out();
        const std::string printed = stop(program);
        EXPECT_TRUE(printed.starts_with(started_out));
        c.check(position_lines(printed));
        EXPECT_EQ(program.err(), "");
    }
}

TEST(ReceiverFaults, silent_line_is_reported_once_and_ctrl_c_stays_prompt)
{
    SimReceiver sim({"--fault", "silence"});
    Program program(on(sim));
    ASSERT_TRUE(program.wait_for_out(started_out, patience));
    // Past two read time-outs: each ends a byte as 0xFF and the read goes on, said once.
    std::this_thread::sleep_for(2 * read_timeout + 1s);
    const std::string err = program.err();
    EXPECT_EQ(count(err, "\n"), 1u) << err;
    EXPECT_NE(err.find("nothing received for 10 s on serial port " + sim.link()),
              std::string::npos)
        << err;
    EXPECT_EQ(stop(program), started_out) << "799 bytes take 799 time-outs: no chunk yet";
}

// receiver_lines: what the receiver's answers bring on stderr before the hang-up.
void receiver_going_away(const std::vector<std::string> &sim_args, std::size_t receiver_lines)
{
    SimReceiver sim(sim_args);
    Program program(on(sim));
    ASSERT_TRUE(sim.wait(patience)) << "the receiver should have hung up";
    std::this_thread::sleep_for(1s);  // the program meets the hang-up at its next read

    const std::string out_before = program.out();
    const double cpu_before = cpu_seconds(program.pid());
    std::this_thread::sleep_for(3s);
    EXPECT_LT(cpu_seconds(program.pid()) - cpu_before, 0.5) << "spinning on a dead line";
    EXPECT_EQ(program.out().size(), out_before.size()) << "printing chunks of nothing";

    const std::string err = program.err();
    EXPECT_EQ(count(err, "\n"), 1u + receiver_lines) << err;
    EXPECT_EQ(count(err, "receiver on serial port " + sim.link() + ": "), receiver_lines) << err;
    EXPECT_NE(err.find("cannot read serial port " + sim.link() + ": Input/output error"),
              std::string::npos)
        << err;
    const std::string printed = stop(program);
    EXPECT_GE(count(printed, baidu_line), 1u) << "passes before the hang-up";
}

TEST(ReceiverFaults, receiver_going_away_is_reported_once_and_the_program_waits_calmly)
{
    // Unpaced the program reads as the bytes come; paced it meets the hang-up after a sleep.
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        // Paced, the line's rate is checked: the 400 ms interval is refused, and said.
        receiver_going_away(paced ? std::vector<std::string>{"--hangup-after", "3"}
                                  : std::vector<std::string>{"--unpaced", "--no-rate-check",
                                                             "--hangup-after", "3"},
                            paced ? 1 : 0);
    }
}

}  // namespace
