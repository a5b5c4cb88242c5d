// The gnss-sim tool itself, over a real pseudo-terminal: what it sends, what it answers, its
// pace, replay, record, faults, hang-up and its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim_process.h"

namespace {

using namespace simtest;

// Command bodies without '$' and checksum, as command() takes them; a test that needs a wrong
// checksum writes the whole line itself and uses send().
const std::string program_interval = "PMTK220,400";
const std::string program_sentences = "PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0";
const std::string only_rmc = "PMTK314,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// The five characters after the '$': "$GNRMC,..." gives "GNRMC". A line too short to hold them
// comes back whole, so junk matches no address and substr() cannot throw.
std::string address(const std::string &line)
{
    return line.size() > 6 ? line.substr(1, 5) : line;
}

// The UTC time field of an RMC line in milliseconds of the day.
long rmc_ms(const std::string &line)
{
    // The widths split the run of digits: 235959.000 becomes 23, 59, 59 and 0, which makes
    // 86399000 ms. A line of another kind, or with an empty time field, gives -1.
    int h, m, s, ms;
    if (std::sscanf(line.c_str(), "$GNRMC,%2d%2d%2d.%3d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60L + m) * 60 + s) * 1000 + ms;
}

// Complete lines only: the first may have started before we listened, the last may be cut.
std::vector<std::string> whole_lines(const std::string &bytes)
{
    // The pieces keep their line ends, so a last piece without '\n' was still arriving when the
    // read stopped.
    std::vector<std::string> lines = lines_of(bytes);
    if (!lines.empty() && lines.back().back() != '\n')
        lines.pop_back();
    return lines;
}

std::vector<std::string> rmc_lines(const std::string &bytes)
{
    // Keeps the order of arrival, so neighbours in the result are consecutive epochs and their
    // times can be subtracted.
    std::vector<std::string> out;
    for (const std::string &line : whole_lines(bytes))
        if (address(line) == "GNRMC")
            out.push_back(line);
    return out;
}

TEST(GnssSim, EverySentenceItSendsIsWellFramed)
{
    SimProcess sim({"--baud", "115200", "--seed", "42"});
    // Every sentence switched on, at a baud rate with room for them all.
    sim.command("PMTK314,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1");
    ASSERT_EQ(sim.next_answer(), "PMTK001,314,3");
    std::string bytes = sim.read_for(2500ms);
    std::set<std::string> kinds;
    for (const std::string &line : whole_lines(bytes)) {
        EXPECT_TRUE(well_framed(line)) << line;
        kinds.insert(address(line));
    }
    // Compared as whole sets, so an extra kind of sentence fails as well as a missing one.
    EXPECT_EQ(kinds, (std::set<std::string>{"GNGLL", "GNRMC", "GNVTG", "GNGGA", "GNGSA", "GPGSV",
                                            "GNGRS", "GNGST", "GNZDA"}));
}

TEST(GnssSim, DefaultOutputIsRmcVtgGgaGsaGsvOnceASecondFromTheStartTime)
{
    // One second before midnight on 31 December, so that the second epoch has to carry through
    // time, day, month and year.
    SimProcess sim({"--start-time", "235959", "--date", "311225"});
    std::string bytes = sim.read_for(2300ms);
    std::vector<std::string> lines = whole_lines(bytes);
    // One epoch is seven lines. This stops the test before the loop below indexes lines that did
    // not come.
    ASSERT_GE(lines.size(), 7u) << bytes;
    EXPECT_EQ(lines[0].substr(0, 18), "$GNRMC,235959.000,");
    EXPECT_NE(lines[0].find(",311225,"), std::string::npos) << lines[0];
    std::string order;
    for (std::size_t i = 0; i < 7; ++i)
        order += address(lines[i]) + " ";
    // A GSV sentence holds at most four satellites, so three of them mean nine to twelve in view.
    EXPECT_EQ(order, "GNRMC GNVTG GNGGA GNGSA GPGSV GPGSV GPGSV ");
    std::vector<std::string> rmc = rmc_lines(bytes);
    ASSERT_GE(rmc.size(), 2u);
    EXPECT_EQ(rmc[1].substr(0, 18), "$GNRMC,000000.000,");  // over midnight into the new year
    EXPECT_NE(rmc[1].find(",010126,"), std::string::npos) << rmc[1];
}

TEST(GnssSim, Pmtk314AndPmtk220ChangeSentencesAndInterval)
{
    SimProcess sim({"--baud", "115200"});
    sim.command(only_rmc);
    ASSERT_EQ(sim.next_answer(), "PMTK001,314,3");
    sim.command("PMTK220,200");
    ASSERT_EQ(sim.next_answer(), "PMTK001,220,3");
    sim.read_for(1100ms);  // the epoch queued before the change

    std::string bytes = sim.read_for(2000ms);
    std::vector<std::string> lines = whole_lines(bytes);
    for (const std::string &line : lines)
        EXPECT_EQ(address(line), "GNRMC") << line;
    std::vector<std::string> rmc = rmc_lines(bytes);
    // Wide bounds around the ten epochs expected in 2 s, since the count depends on how promptly
    // the machine runs both sides.
    ASSERT_GE(rmc.size(), 5u) << bytes;
    EXPECT_LE(rmc.size(), 13u) << "about ten a second at 200 ms";
    // The step is exact, unlike the count, because it is taken from the times inside the sentences
    // and not from when they arrived.
    for (std::size_t i = 1; i < rmc.size(); ++i)
        EXPECT_EQ(rmc_ms(rmc[i]) - rmc_ms(rmc[i - 1]), 200) << rmc[i];
}

TEST(GnssSim, AnswersCarryTheFlagEachCommandEarns)
{
    // The last field of each answer is the flag: 0 for a malformed or out-of-range command, 1 for
    // one not supported, 2 for a valid one that could not be carried out, 3 for done. In the first
    // case PMTK220,400 is refused both before and after PMTK314, while 1000 ms fits the line.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> commands;  // all answered in turn
        std::vector<std::string> answers;
    } cases[] = {
        // The program's start-up at 9600 baud: 400 ms cannot carry even the default sentences
        // (460 bytes an epoch need 480 ms), let alone the program's choice.
        {{}, {program_interval, program_sentences, program_interval, "PMTK220,1000"},
         {"PMTK001,220,2", "PMTK001,314,3", "PMTK001,220,2", "PMTK001,220,3"}},
        {{"--baud", "115200"}, {program_sentences, program_interval}, {"PMTK001,314,3", "PMTK001,220,3"}},
        {{"--no-rate-check"}, {program_sentences, program_interval}, {"PMTK001,314,3", "PMTK001,220,3"}},
        {{}, {"PMTK220,50", "PMTK314,1,1", "PMTK605", "PMTK000"},
         {"PMTK001,220,0", "PMTK001,314,0", "PMTK001,605,1", "PMTK001,000,1"}},
    };
    for (const Case &c : cases) {
        // A new process for each case, so that settings accepted in one do not decide the flags of
        // the next.
        SimProcess sim(c.args);
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            // Each answer is awaited before the next command goes out, so a wrong flag is reported
            // against the command that earned it.
            sim.command(c.commands[i]);
            EXPECT_EQ(sim.next_answer(), c.answers[i]) << c.commands[i];
        }
    }
}

// The receiver's side of what the program says of it: a chosen flag, a receiver that hears
// nothing, and one without a fix for a while.
TEST(GnssSim, AnswersWithTheChosenFlagAndKeepsItsSettingsUnlessDone)
{
    // At 115200 baud the default 460 bytes take about 40 ms, so 200 ms would fit; the refusal
    // comes from --answer alone.
    SimProcess sim({"--baud", "115200", "--answer", "314=1", "--answer", "220=2"});
    sim.command(only_rmc);
    EXPECT_EQ(sim.next_answer(), "PMTK001,314,1");
    sim.command("PMTK220,200");
    EXPECT_EQ(sim.next_answer(), "PMTK001,220,2");
    // A command that --answer does not name still earns its usual flag.
    sim.command("PMTK605");
    EXPECT_EQ(sim.next_answer(), "PMTK001,605,1");
    // An accepted interval would start at the next whole second, so this waits past it; otherwise
    // the old interval would show in either case.
    sim.read_for(1100ms);
    const std::vector<std::string> rmc = rmc_lines(sim.read_for(2100ms));
    ASSERT_GE(rmc.size(), 2u);
    EXPECT_EQ(rmc_ms(rmc[1]) - rmc_ms(rmc[0]), 1000) << "its own interval";
}

TEST(GnssSim, DeafHearsNoCommandAndKeepsItsOwnSettings)
{
    SimProcess sim({"--deaf"});
    sim.command(only_rmc);
    sim.command(program_interval);
    // An empty string means that no answer came within the 3 s.
    EXPECT_EQ(sim.next_answer(3s), "");
    std::string bytes;
    // GGA is switched off in only_rmc, so seeing it proves that the command had no effect.
    EXPECT_TRUE(sim.read_until([](const std::string &b) { return b.find("$GNGGA") != b.npos; },
                               bytes, 3s))
        << "its own sentences";
}

TEST(GnssSim, NoFixForSecondsShowsTheSkyWithStatusVThenAFix)
{
    SimProcess sim({"--baud", "115200", "--no-fix-for", "2", "--start-time", "120000"});
    std::string bytes;
    // Waits for the end of the line and not just its start, because rmc_lines() drops an
    // unfinished last line and the third epoch would then be missing.
    const auto fixed = [](const std::string &b) {
        const std::size_t at = b.find("$GNRMC,120002.000,A,");
        return at != b.npos && b.find('\n', at) != b.npos;
    };
    ASSERT_TRUE(sim.read_until(fixed, bytes, 6s))
        << bytes;
    std::vector<std::string> rmc = rmc_lines(bytes);
    ASSERT_GE(rmc.size(), 3u) << bytes;
    EXPECT_EQ(rmc[0].substr(0, 20), "$GNRMC,120000.000,V,");
    EXPECT_EQ(rmc[1].substr(0, 20), "$GNRMC,120001.000,V,");
    EXPECT_EQ(rmc[2].substr(0, 20), "$GNRMC,120002.000,A,");
    // Fix quality 0, no satellites used and a dilution of 99.99, side by side in the GGA sentence.
    EXPECT_NE(bytes.find(",0,00,99.99,"), std::string::npos) << "GGA: none used";
    EXPECT_NE(bytes.find("$GPGSV,"), std::string::npos) << "the sky in view";
}

TEST(GnssSim, CommandWithAWrongChecksumGetsNoAnswer)
{
    SimProcess sim({});
    // The right checksum of this command is 1F, so only the sum is wrong and the command itself
    // would have been accepted.
    sim.send("$PMTK220,1000*00\r\n");
    sim.send("$PMTK314,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0*30\r\n");
    // A valid command as a marker: its answer being the first to arrive shows that the two before
    // it drew none.
    sim.command("PMTK605");
    EXPECT_EQ(sim.next_answer(), "PMTK001,605,1");
    // And the refused PMTK314 did not take effect: GGA is still there.
    std::string bytes;
    EXPECT_TRUE(sim.read_until([](const std::string &b) { return b.find("$GNGGA") != b.npos; },
                               bytes, 3s));
}

TEST(GnssSim, WaitsSilentlyForTheAwaitedCommandsThenSendsTheirLastAnswerAndTheFirstEpoch)
{
    SimProcess sim({"--wait-for-command=2", "--baud", "115200"});
    EXPECT_EQ(sim.read_for(1500ms), "") << "silent before any command";
    sim.send("$PMTK220,1000*00\r\n");  // a wrong checksum does not count
    sim.command("PMTK605");
    EXPECT_EQ(sim.read_for(1500ms), frame("PMTK001,605,1")) << "one of two: its answer alone";
    sim.command(only_rmc);
    std::string bytes;
    // The time is still 000000.000 after some 3 s of waiting, so the simulated clock starts with
    // the output and not with the process.
    std::string first_epoch = frame("PMTK001,314,3") + "$GNRMC,000000.000,";
    sim.read_until([&](const std::string &b) { return b.size() >= first_epoch.size(); }, bytes);
    EXPECT_EQ(bytes.substr(0, first_epoch.size()), first_epoch);
}

// Bytes a line delivers in a window, once it is kept full: every sentence every 100 ms is
// more than 9600 baud can carry, so the pace is the line's alone.
std::size_t saturated_bytes(const std::vector<std::string> &extra, Clock::duration window)
{
    // Without this option PMTK220,100 would be refused at 9600 baud and the line would never fill.
    std::vector<std::string> args{"--no-rate-check"};
    args.insert(args.end(), extra.begin(), extra.end());
    SimProcess sim(args);
    sim.command(program_sentences);
    sim.command("PMTK220,100");
    // Both commands are already sent; their answers must come in the same order.
    EXPECT_EQ(sim.next_answer(), "PMTK001,314,3");
    EXPECT_EQ(sim.next_answer(), "PMTK001,220,3");
    sim.read_for(1200ms);  // the new interval starts at the next whole second
    return sim.read_for(window).size();
}

TEST(GnssSim, OutputKeepsTheLinesByteRate)
{
    // A byte takes ten bit times on the line, eight data bits plus start and stop, so 9600 baud
    // carries 960 bytes a second and 4800 carries 480, whatever the burst size.
    struct Case {
        std::vector<std::string> args;
        double per_second;
    } cases[] = {
        {{}, 960},
        {{"--burst", "1"}, 960},
        {{"--baud", "4800", "--burst", "64"}, 480},
    };
    for (const Case &c : cases) {
        std::size_t got = saturated_bytes(c.args, 2000ms);
        // Within 15 % either way: for 960 bytes a second over 2 s that is 1920 give or take 288.
        EXPECT_NEAR(static_cast<double>(got), 2.0 * c.per_second, 0.15 * 2.0 * c.per_second)
            << ::testing::PrintToString(c.args);
    }
}

TEST(GnssSim, UnpacedOutputOutrunsTheLine)
{
    // Three times what 9600 baud delivers in the same 2 s: more than 5760 bytes.
    EXPECT_GT(saturated_bytes({"--unpaced"}, 2000ms), 3u * 2 * 960);
}

// Keeps fractions of a millisecond, which matter here: one bit time at 9600 baud is about 0.1 ms.
double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes its own copy to sort, so the caller's order survives. An even count gives the upper of the
// two middle values, and no values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// As the Pi's PL011 hands bytes over at 9600 baud: a burst once its last byte has come in, one
// burst's line time after the one before; the rest of an epoch its own line time and the
// receive time-out (32 bit times) after the last burst. Medians over the epochs, with bounds
// a loaded machine keeps: the old fault put the rest a whole burst's line time late.
TEST(GnssSim, HandsOverBurstsAndTheRestAsAPl011)
{
    constexpr double bit_ms = 1000.0 / 9600;
    for (std::size_t burst : {16, 8}) {
        SCOPED_TRACE("bursts of " + std::to_string(burst));
        // The line time of one burst: 16.67 ms for 16 bytes and 8.33 ms for 8.
        const double burst_ms = static_cast<double>(burst) * 10 * bit_ms;
        // Silent until asked, so the first byte read belongs to the answer and the start of the
        // output is known.
        SimProcess sim({"--wait-for-command", "--burst", std::to_string(burst)});
        // Taken before the command is sent, so a delay on the way can only lengthen the first gap
        // and never break the lower bound below.
        Clock::time_point asked = Clock::now();
        sim.command("PMTK605");  // its answer, then the first epoch, from when it came in
        std::vector<SimProcess::Read> reads = sim.reads_for(3300ms);
        ASSERT_FALSE(reads.empty());
        EXPECT_GE(ms_between(asked, reads[0].at), burst_ms - 0.1)
            << "no burst before its last byte can have come in";

        // When the line had each burst in: its read, or earlier where the burst before says so
        // (a read can come late, never early, and the line keeps its schedule), so that a burst
        // read late on a loaded machine does not make the rest after it look early.
        std::vector<double> in_ms(reads.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            in_ms[i] = ms_between(asked, reads[i].at);
            // Applies to full bursts in one epoch. If one is in at 16.7 ms and the next is read at
            // 40 ms, the next counts as in at 33.3 ms. An epoch fills about 480 ms of each second,
            // so a gap above 200 ms is the pause between epochs.
            if (i > 0 && reads[i].bytes == burst && reads[i - 1].bytes == burst &&
                ms_between(reads[i - 1].at, reads[i].at) <= 200)
                in_ms[i] = std::min(in_ms[i], in_ms[i - 1] + burst_ms);
        }
        std::vector<double> burst_gaps_ms;
        std::vector<double> rest_late_ms;  // after its line time and the time-out
        for (std::size_t i = 1; i < reads.size(); ++i) {
            const double gap = ms_between(reads[i - 1].at, reads[i].at);
            // The very last read has nothing after it and counts as an end too; if the window cut
            // an epoch there at a full burst, the length test below leaves it out.
            const bool epoch_ends = i + 1 == reads.size() ||
                                    ms_between(reads[i].at, reads[i + 1].at) > 200;
            // A gap across the pause, or one that follows a short read, says nothing about a
            // burst's line time.
            if (gap > 200 || reads[i - 1].bytes != burst)
                continue;
            // A full read gives a burst gap; a shorter one counts only at the end of an epoch. A
            // rest of 9 bytes is due (90 + 32) bit times, 12.7 ms, after the last burst, and what
            // is stored is the lateness beyond that.
            if (reads[i].bytes == burst)
                burst_gaps_ms.push_back(gap);
            else if (epoch_ends && reads[i].bytes < burst)
                rest_late_ms.push_back(ms_between(asked, reads[i].at) - in_ms[i - 1] -
                                       (static_cast<double>(reads[i].bytes) * 10 + 32) * bit_ms);
        }
        // An epoch of 460 bytes holds 28 bursts of 16, so the three full epochs in the window give
        // well over 20 gaps. This also keeps the medians from being taken over nothing.
        ASSERT_GE(burst_gaps_ms.size(), 20u);
        ASSERT_GE(rest_late_ms.size(), 2u) << "epochs that end in less than a burst";
        EXPECT_NEAR(median(burst_gaps_ms), burst_ms, burst_ms / 4);
        // Measured so, a loaded machine can only make the rest look late, and the old fault
        // puts it a whole burst late: the bound on that side leaves room for the load.
        EXPECT_GT(median(rest_late_ms), -burst_ms / 2);
        // For bursts of 16 the median must lie between -8.3 and 12.5 ms, so a rest that is a whole
        // burst late, at 16.7 ms, falls outside.
        EXPECT_LT(median(rest_late_ms), burst_ms * 3 / 4);
    }
}

// Writes a small log to a file of its own for each test and removes it afterwards. The log mixes
// two epochs with comment lines and a line of stray bytes, one of them outside ASCII, so any
// filtering or rewriting on the way shows as a difference from expected_.
class ReplayLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = "/tmp/gnss_sim_replay_" + std::to_string(getpid()) + ".log";
        // The stream is a temporary, so the file is flushed and closed here, before a test starts
        // the simulator on it.
        std::ofstream(path_, std::ios::binary) << log_;
    }
    void TearDown() override { unlink(path_.c_str()); }

    std::string path_;
    const std::string log_ =
        "# bench capture\n"
        "$GPRMC,081836.00,A,3751.6500,S,14507.3600,E,000.0,360.0,130998,011.3,E*62\r\n"
        "$GPGGA,081836.00,3751.6500,S,14507.3600,E,1,05,1.5,280.2,M,-34.0,M,,*75\r\n"
        "#\r\n"
        "stray bytes \x01\xfe\n"
        "$GPRMC,081837.00,V,,,,,,,130998,,*1F\r\n";
    // The log less its '#' lines, as it must arrive.
    const std::string expected_ =
        "$GPRMC,081836.00,A,3751.6500,S,14507.3600,E,000.0,360.0,130998,011.3,E*62\r\n"
        "$GPGGA,081836.00,3751.6500,S,14507.3600,E,1,05,1.5,280.2,M,-34.0,M,,*75\r\n"
        "stray bytes \x01\xfe\n"
        "$GPRMC,081837.00,V,,,,,,,130998,,*1F\r\n";
};

TEST_F(ReplayLog, ArrivesByteForByteAndThenStops)
{
    SimProcess sim({"--replay", path_, "--baud", "115200"});
    std::string bytes;
    sim.read_until([&](const std::string &b) { return b.size() >= expected_.size(); }, bytes, 5s);
    EXPECT_EQ(bytes, expected_);
    // Without --loop the end of the log is followed by silence, not by a second pass or made-up
    // sentences.
    EXPECT_EQ(sim.read_for(1500ms), "");
    sim.command("PMTK605");
    EXPECT_EQ(sim.next_answer(), "PMTK001,605,1") << "still answering after the log ended";
}

TEST_F(ReplayLog, LoopsWhenAsked)
{
    SimProcess sim({"--replay", path_, "--loop", "--unpaced"});
    std::string bytes;
    sim.read_until([&](const std::string &b) { return b.size() >= 2 * expected_.size(); }, bytes,
                   10s);
    // Cut to two passes, because a third may already have begun by the time the read stops.
    EXPECT_EQ(bytes.substr(0, 2 * expected_.size()), expected_ + expected_);
}

// Forty epochs (each RMC line begins one) after a comment line, and stray bytes at the end
// without a line end: --replay sends one epoch a second, --as-is the file as the line takes it.
class ReplayAsIs : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = "/tmp/gnss_sim_as_is_" + std::to_string(getpid()) + ".log";
        log_ = "# bench capture\n";
        // Starting at 10 keeps the seconds at two digits without padding: 081810 to 081849.
        for (int s = 10; s < 50; ++s)
            log_ += frame("GPRMC,0818" + std::to_string(s) +
                          ".00,A,3751.6500,S,14507.3600,E,000.0,360.0,130998,011.3,E");
        // With no line end here, a replay that works only in whole lines would lose or alter the
        // tail.
        log_ += "stray bytes \x01\xfe";
        std::ofstream(path_, std::ios::binary) << log_;
    }
    void TearDown() override { unlink(path_.c_str()); }

    std::string path_;
    std::string log_;
};

TEST_F(ReplayAsIs, SendsEveryByteBackToBackAtTheLinesRateAndAnswersBetweenLines)
{
    // Taken before the process starts, so `took` includes its start-up.
    auto started = Clock::now();
    SimProcess sim({"--replay", path_, "--as-is"});
    // Lets part of the file go out first, so that the command arrives in the middle of it.
    std::string bytes = sim.read_for(500ms);
    sim.command("PMTK220,200");
    const std::string answer = frame("PMTK001,220,3");
    std::string rest;
    // Counts what was read before the command as well: the file and the answer together are all
    // that should ever arrive.
    ASSERT_TRUE(sim.read_until(
        [&](const std::string &b) { return bytes.size() + b.size() >= log_.size() + answer.size(); },
        rest, 20s))
        << "forty epochs one a second would take 39 s";
    double took = std::chrono::duration<double>(Clock::now() - started).count();
    bytes += rest;
    std::size_t at = bytes.find(answer);
    ASSERT_NE(at, std::string::npos) << bytes;
    EXPECT_EQ(bytes[at - 1], '\n') << "the answer cuts into a line";
    // With the answer taken out, the rest must be the file itself, including the '#' line that a
    // plain replay leaves out.
    bytes.erase(at, answer.size());
    EXPECT_EQ(bytes, log_);
    // The file is about 3000 bytes, so it needs some 3 s at 960 bytes a second; 64 bytes are
    // allowed as slack.
    EXPECT_GE(took, (log_.size() - 64) / 960.0) << "faster than 9600 baud";
    EXPECT_EQ(sim.read_for(1500ms), "");
}

TEST_F(ReplayAsIs, UnpacedAndLoopedTheFileFollowsItselfAtOnce)
{
    SimProcess sim({"--replay", path_, "--as-is", "--unpaced", "--loop"});
    std::string bytes;
    ASSERT_TRUE(sim.read_until([&](const std::string &b) { return b.size() >= 2 * log_.size(); },
                               bytes, 10s))
        << "eighty epochs one a second would take 79 s";
    // The stray bytes run straight into the '#' of the next pass, with no line end put between
    // them.
    EXPECT_EQ(bytes.substr(0, 2 * log_.size()), log_ + log_);
}

TEST_F(ReplayAsIs, WithoutItEvenUnpacedTheLogGoesOutOneEpochAnInterval)
{
    SimProcess sim({"--replay", path_, "--unpaced"});
    std::vector<std::string> lines = whole_lines(sim.read_for(2500ms));
    ASSERT_FALSE(lines.empty());
    // Each epoch in this file is a single line, so the count of lines is the count of epochs:
    // --unpaced lifts the byte rate but not the interval.
    EXPECT_LE(lines.size(), 4u) << "epochs at 0, 1 and 2 s";
    EXPECT_EQ(lines[0], frame("GPRMC,081810.00,A,3751.6500,S,14507.3600,E,000.0,360.0,130998,011.3,E"));
}

TEST(GnssSim, RecordsEachReceivedLineWithItsTimes)
{
    std::string record = "/tmp/gnss_sim_record_" + std::to_string(getpid()) + ".txt";
    // Clears a file left under the same name, so that the first line read below is from this run.
    unlink(record.c_str());
    SimProcess recorded({"--record", record});
    auto sent_at = Clock::now();
    recorded.command("PMTK220,1000");
    ASSERT_EQ(recorded.next_answer(), "PMTK001,220,3");
    recorded.send("no line end yet");
    // Gives the simulator time to take in the unfinished line before the signal ends it.
    recorded.read_for(100ms);
    // The record is opened only after the process has exited, when everything it writes is in the
    // file.
    ASSERT_EQ(recorded.stop(SIGTERM), 0);

    std::ifstream in(record);
    std::string first, last_partial;
    std::getline(in, first);
    std::getline(in, last_partial);
    std::smatch m;
    // Two times in seconds with six decimals, then the line as received, its CR and LF written out
    // as the four characters \r\n so that each record stays on one line.
    ASSERT_TRUE(std::regex_match(first, m,
                                 std::regex(R"((\d+\.\d{6}) (\d+\.\d{6}) \$PMTK220,1000\*1F\\r\\n)")))
        << first;
    double first_s = std::stod(m[1]);
    double sent_s = std::chrono::duration<double>(sent_at.time_since_epoch()).count();
    // Both processes read the same system-wide clock, so their times can be compared directly.
    EXPECT_NEAR(first_s, sent_s, 2.0) << "times are CLOCK_MONOTONIC, as steady_clock";
    EXPECT_LE(first_s, std::stod(m[2]));
    // A line still without its end at exit is recorded too, with nothing added to it.
    EXPECT_TRUE(std::regex_match(last_partial, std::regex(R"(\S+ \S+ no line end yet)")))
        << last_partial;
    unlink(record.c_str());
}

TEST(GnssSim, FaultsShowOnTheLine)
{
    // Each fault is paired with a test of the raw bytes. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Case {
        const char *fault;
        bool (*seen)(const std::string &bytes);
    } cases[] = {
        {"cut", [](const std::string &b) {
             // An RMC sentence that breaks off in its longitude: the line end follows the digits
             // directly, with no further field and no checksum.
             return std::regex_search(b, std::regex("\\$GNRMC,[^,*]*,A,[^,]*,N,[0-9.]+\r\n"));
         }},
        {"nul", [](const std::string &b) { return b.find('\0') != b.npos; }},
        {"ff", [](const std::string &b) { return b.find('\xff') != b.npos; }},
        {"garbage", [](const std::string &b) {
             // A cut-off last line is left out here, so only a complete line that lacks its '$'
             // counts as garbage.
             for (const std::string &line : whole_lines(b))
                 if (line[0] != '$')
                     return true;
             return false;
         }},
        {"silence", [](const std::string &b) { return b.empty(); }},
    };
    for (const Case &c : cases) {
        SimProcess sim({"--fault", c.fault, "--baud", "115200"});
        // Long enough to hold the epoch sent at the start and the one a second later, whatever the
        // fault does to them.
        std::string bytes = sim.read_for(1500ms);
        EXPECT_TRUE(c.seen(bytes)) << c.fault << ": " << ::testing::PrintToString(bytes);
    }
}

TEST(GnssSim, HangsUpAfterSecondsOrSentences)
{
    {
        SimProcess sim({"--hangup-after-sentences", "3", "--baud", "115200"});
        std::string bytes;
        ASSERT_TRUE(sim.read_until_hangup(bytes));
        std::vector<std::string> lines = lines_of(bytes);
        // Exactly three: the hang-up comes at the end of a sentence, with no part of a fourth.
        EXPECT_EQ(lines.size(), 3u) << bytes;
        EXPECT_EQ(sim.stop(SIGTERM), 0);
        struct stat st;
        // lstat() looks at the link itself; stat() would also fail on a link left behind whose
        // terminal is gone.
        EXPECT_NE(lstat(sim.link().c_str(), &st), 0) << "link removed";
    }
    {
        SimProcess sim({"--hangup-after", "1"});
        auto start = Clock::now();
        std::string bytes;
        ASSERT_TRUE(sim.read_until_hangup(bytes));
        // The clock starts after the process does, so slightly less than the full second may be
        // measured.
        EXPECT_GE(Clock::now() - start, 900ms);
        EXPECT_FALSE(bytes.empty());
    }
}

TEST(GnssSim, StopSignalsEndItCleanly)
{
    for (int signo : {SIGINT, SIGTERM}) {
        SimProcess sim({});
        EXPECT_EQ(sim.stop(signo), 0) << signo;
        struct stat st;
        EXPECT_NE(lstat(sim.link().c_str(), &st), 0) << "link removed after " << signo;
    }
}

TEST(GnssSim, ServesOneConnectionOnAUnixSocket)
{
    std::string path = "/tmp/gnss_sim_socket_" + std::to_string(getpid());
    pid_t pid = fork();
    if (pid == 0) {
        // The simulator replaces the child and creates the socket itself; the test connects as its
        // one client.
        execl(GNSS_SIM_PATH, GNSS_SIM_PATH, "--socket", path.c_str(), "--baud", "115200",
              static_cast<char *>(nullptr));
        // Reached only if execl() fails. _exit() skips the exit handlers and buffers copied from
        // the test process, and 127 then fails the status check at the end.
        _exit(127);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool connected = false;
    // The socket appears some time after the fork, so connecting is retried every 10 ms, for about
    // 5 s in all.
    for (int i = 0; i < 500 && !connected; ++i) {
        connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (!connected)
            usleep(10'000);
    }
    ASSERT_TRUE(connected);
    std::string command = frame("PMTK605");
    ASSERT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    std::string bytes;
    char buffer[1024];
    // Makes a read on a silent connection fail after 5 s, which ends the loop below instead of
    // hanging the test.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    while (bytes.find("$PMTK001,605,1*") == bytes.npos) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(bytes.find("$PMTK001,605,1*31\r\n"), bytes.npos) << bytes;
    EXPECT_NE(bytes.find("$GNRMC,"), bytes.npos);
    // Must come before waitpid(): the simulator ends when its peer goes away, so waiting with the
    // connection open would block.
    close(fd);  // the peer going away ends it
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st;
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "socket file removed";
}

TEST(GnssSimCommandLine, HelpAndVersionAnswerAndSucceed)
{
    Exit help = run_to_end({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind() from position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind("Usage: gnss-sim", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\n  --version "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    Exit version = run_to_end({"--version"});
    EXPECT_EQ(version.status, 0);
    // GNSS_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
    EXPECT_EQ(version.out, "gnss-sim " GNSS_VERSION "\n");
    EXPECT_EQ(version.err, "");

    // An answer that cannot be written fails, and says why.
    for (const char *option : {"--help", "--version"}) {
        // Writing to /dev/full fails with ENOSPC, so the answer is lost and the exit status has to
        // tell.
        Exit unwritten = run_to_end({option}, "/dev/full");
        EXPECT_EQ(unwritten.status, 1) << option;
        EXPECT_EQ(unwritten.err, "gnss-sim: write error: No space left on device\n") << option;
    }
}

TEST(GnssSimCommandLine, BadInputGivesOneLineAndStatusTwo)
{
    // Unknown options, missing or malformed values, values out of range (246000 is minute 60 of
    // hour 24, 300225 is 30 February), an unreadable log, options that need --replay without it,
    // and pairs that contradict each other.
    const std::vector<std::string> cases[] = {
        {"--no-such-option"},  {"-x"},
        {"--baud"},            {"--baud", "fast"},
        {"--baud", "0"},       {"--burst", "0"},
        {"--seed", "-1"},      {"--start-time", "246000"},
        {"--date", "300225"},  {"--fault", "snow"},
        {"--fault", "cut=0"},  {"--hangup-after", "0"},
        {"--wait-for-command=0"},
        {"--replay", "/nonexistent/gnss.log"},
        {"--loop"},            {"--link", "/tmp/a", "--socket", "/tmp/b"},
        {"--as-is"},           {"--replay", "/tmp/gnss.log", "--as-is", "--fault", "cut"},
        {"stray"},
        {"--no-fix-for", "0"}, {"--no-fix-for", "soon"},
        {"--no-fix-for", "5", "--replay", "/tmp/gnss.log"},
        {"--answer", "221=1"}, {"--answer", "220=4"}, {"--answer", "220"}, {"--answer", "314=-1"},
        {"--deaf", "--wait-for-command"}, {"--deaf", "--answer", "220=3"},
    };
    for (const std::vector<std::string> &args : cases) {
        Exit e = run_to_end(args);
        EXPECT_EQ(e.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(e.err.rfind("gnss-sim: ", 0), 0u) << e.err;
        // One line end in all: the message is a single line, with no usage text after it.
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
        // Errors go to standard error alone, so a caller that captures the output gets nothing
        // from a refused command line.
        EXPECT_EQ(e.out, "");
    }
}

}  // namespace
