// PMTK commands: which get which $PMTK001 flag, and what they change.
#include <gtest/gtest.h>

#include <string>

#include "nmea.h"
#include "pmtk.h"
#include "../support/nmea_checksum.h"

namespace {

// Framed with the checksum computed here, the way the program frames its commands.
std::string command(const std::string &body)
{
    // The checksum covers body alone, without '$' and '*'. The result stops after the two hex
    // digits, so the lines handed to sim::pmtk_answer in these tests carry no CR LF.
    return "$" + body + "*" + nmea_test::checksum_hex(body);
}

// Nineteen values, one per position: 1 at positions 0 to 7 and 17, 0 at 8 to 16 and 18. They must
// differ from sim::default_rates(), which has no GLL, GRS, GST or ZDA: the chosen-flag test tells
// by that difference whether the command was taken.
const std::string program_sentences = "PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0";
// A speed of 0 bytes a second turns the capacity check off, so tests using this budget see the
// parsing and range checks alone; even 100 ms is accepted.
constexpr sim::LineBudget unchecked{0, 0};

// The 220 rows sit on both sides of the range limits: 100 and 10000 are accepted, 99 and 10001
// refused. A well-framed command with bad values still gets flag 0, whereas a line with a bad
// checksum or without a three-digit PMTK number gets no answer at all.
TEST(Pmtk, AnswersEachCommandWithItsFlag)
{
    struct Case {
        std::string line;
        const char *answer;  // body of the $PMTK001 answer; nullptr: no answer
    } cases[] = {
        {command("PMTK220,400"), "PMTK001,220,3"},
        {command("PMTK220,100"), "PMTK001,220,3"},
        {command("PMTK220,10000"), "PMTK001,220,3"},
        {command("PMTK220,99"), "PMTK001,220,0"},
        {command("PMTK220,10001"), "PMTK001,220,0"},
        {command("PMTK220,-400"), "PMTK001,220,0"},
        {command("PMTK220,4x0"), "PMTK001,220,0"},
        {command("PMTK220"), "PMTK001,220,0"},
        {command("PMTK220,400,1"), "PMTK001,220,0"},
        {command(program_sentences), "PMTK001,314,3"},
        {command("PMTK314,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,5"), "PMTK001,314,3"},
        {command("PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1"), "PMTK001,314,0"},  // 18 values
        {command("PMTK314,6,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0"), "PMTK001,314,0"},
        {command("PMTK314,,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0"), "PMTK001,314,0"},
        {command("PMTK605"), "PMTK001,605,1"},
        {command("PMTK101"), "PMTK001,101,1"},
        {"$PMTK220,400*2B", nullptr},  // wrong checksum
        {"$PMTK220,400", nullptr},     // no checksum
        {command("GPGGA,1"), nullptr},
        {command("PMTK22"), nullptr},
        {command("PMTKabc,1"), nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // New settings for each row, so an accepted command cannot influence the rows after it.
        sim::OutputSettings settings;
        auto answer = sim::pmtk_answer(c.line, settings, unchecked);
        if (c.answer == nullptr)
            EXPECT_FALSE(answer) << c.line;
        else
            EXPECT_EQ(answer.value_or("(none)"), sim::nmea_frame(c.answer)) << c.line;
    }
}

TEST(Pmtk, CommandsChangeTheSettingsOnlyWhenDone)
{
    // One object serves the whole test: each refused command follows an accepted one, so a refusal
    // that wrote anything, even a default, would show.
    sim::OutputSettings settings;
    sim::pmtk_answer(command("PMTK220,250"), settings, unchecked);
    EXPECT_EQ(settings.interval_ms, 250);
    sim::pmtk_answer(command("PMTK220,50"), settings, unchecked);
    EXPECT_EQ(settings.interval_ms, 250);

    sim::pmtk_answer(command("PMTK314,0,1,0,2,0,0,0,0,0,0,0,0,0,0,0,0,0,5,0"), settings, unchecked);
    // Starts as all zeros, so the comparison also checks that the command cleared the sentences it
    // gave a 0, such as VTG, which is on by default.
    sim::SentenceRates expected{};
    expected[sim::rate_index::rmc] = 1;
    expected[sim::rate_index::gga] = 2;
    expected[sim::rate_index::zda] = 5;
    EXPECT_EQ(settings.rates, expected);
    // Two values instead of nineteen. The refusal must leave the whole array alone, not overwrite
    // its first two entries.
    sim::pmtk_answer(command("PMTK314,1,1"), settings, unchecked);
    EXPECT_EQ(settings.rates, expected);
}

TEST(Pmtk, IntervalTheLineCannotCarryIsRefusedAndTheOldOneKept)
{
    // 660 bytes an epoch at 960 bytes a second need 687.5 ms.
    struct Case {
        const char *body;
        long bytes_per_second;
        const char *answer;
        // A new OutputSettings starts at 1000 ms, so 1000 here means the command changed nothing.
        long interval_after;
    } cases[] = {
        {"PMTK220,400", 960, "PMTK001,220,2", 1000},
        {"PMTK220,687", 960, "PMTK001,220,2", 1000},
        {"PMTK220,688", 960, "PMTK001,220,3", 688},
        {"PMTK220,400", 11520, "PMTK001,220,3", 400},  // 115200 baud
        {"PMTK220,400", 0, "PMTK001,220,3", 400},      // check turned off
    };
    for (const Case &c : cases) {
        sim::OutputSettings settings;
        // The same 660 bytes take about 57 ms at 11520 bytes a second, which is why 400 ms passes
        // there and fails at 960.
        auto answer = sim::pmtk_answer(command(c.body), settings, {660, c.bytes_per_second});
        EXPECT_EQ(answer.value_or("(none)"), sim::nmea_frame(c.answer))
            << c.body << " at " << c.bytes_per_second;
        EXPECT_EQ(settings.interval_ms, c.interval_after) << c.body;
    }
}

// --answer: the flag chosen for either command, whatever the command asks; the setting changes
// only with 3, and only when the command would have taken.
TEST(Pmtk, ChosenFlagReplacesTheOneWorkedOut)
{
    using sim::AckFlag;
    // An epoch needs 687.5 ms on this line, so of the intervals asked for below 800 and 1000 fit
    // and 400 does not.
    const sim::LineBudget line_9600{660, 960};
    struct Case {
        const char *legend;
        // The first flag is for 220, the second for 314. An empty one leaves that command to be
        // judged as usual.
        sim::ChosenAnswers chosen;
        std::string body;
        const char *answer;
        long interval_after;
        bool sentences_changed;
    } cases[] = {
        {"220 chosen 1", {AckFlag::unsupported, {}}, "PMTK220,1000", "PMTK001,220,1", 1000, false},
        {"220 chosen 0 for a good interval: kept", {AckFlag::invalid, {}}, "PMTK220,800", "PMTK001,220,0", 1000, false},
        {"220 chosen 3 for one the line cannot carry: answered 3, kept", {AckFlag::done, {}}, "PMTK220,400",
         "PMTK001,220,3", 1000, false},
        {"220 chosen 3 for a good one: taken", {AckFlag::done, {}}, "PMTK220,800", "PMTK001,220,3", 800, false},
        {"314 chosen 2: kept", {{}, AckFlag::failed}, program_sentences, "PMTK001,314,2", 1000, false},
        {"314 chosen, 220 as it comes", {{}, AckFlag::failed}, "PMTK220,800", "PMTK001,220,3", 800, false},
        {"220 chosen, 314 as it comes", {AckFlag::invalid, {}}, program_sentences, "PMTK001,314,3", 1000, true},
        {"another command as it comes", {AckFlag::done, AckFlag::done}, "PMTK605", "PMTK001,605,1", 1000, false},
    };
    for (const Case &c : cases) {
        sim::OutputSettings settings;
        auto answer = sim::pmtk_answer(command(c.body), settings, line_9600, c.chosen);
        EXPECT_EQ(answer.value_or("(none)"), sim::nmea_frame(c.answer)) << c.legend;
        EXPECT_EQ(settings.interval_ms, c.interval_after) << c.legend;
        // Compares two bools, so it fails both when the sentences changed unasked and when an
        // accepted 314 left them at their defaults.
        EXPECT_EQ(settings.rates != sim::default_rates(), c.sentences_changed) << c.legend;
    }
}

}  // namespace
