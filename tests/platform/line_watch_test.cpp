// The watch over a serial line's blocks that tells a line without NMEA from a receiver's
// output, and the words it is said in, the driver's error counts among them (a pseudo-
// terminal has none, so they are given here as a UART's driver would count them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_watch.h"

namespace {

// A block as the serial layer hands it out; "~" is a byte that did not come.
std::string said_at(const std::vector<std::string> &blocks)
{
    LineWatch watch;
    std::string said;
    for (const std::string &block : blocks) {
        watch_block_begin(&watch);
        for (char c : block) {
            if (c == '~')
                watch_missing_byte(&watch);
            else
                watch_byte(&watch, static_cast<unsigned char>(c));
        }
        said += watch_block_end(&watch) ? 'R' : '.';
    }
    return said;
}

// Bytes of NMEA read at the wrong rate look like this: no '$' followed by a sentence code.
const std::string misframed = std::string("\x80\xf8\x00\xfe\x98\xe6\x06\x1e\x80\x00", 10) + "x$g$1";
const std::string sentence = "$GNRMC,023545.000,A,3113.8240,N,12128.4202,E,6.45,265.07,221226,,,A*71\r\n";

TEST(LineWatch, says_a_line_without_nmea_at_the_third_block_once_until_sentences_come)
{
    const std::string g = misframed;
    const std::string s = sentence;
    struct Case {
        const char *legend;
        std::vector<std::string> blocks;
        const char *said;
    } cases[] = {
        {"a receiver's sentences in every block", {s, g + s, s + g, s}, "...."},
        {"three blocks without a start, then more: said once", {g, g, g, g, g}, "..R.."},
        {"sentences in between: said again three blocks later", {g, g, g, s, g, g, g}, "..R...R"},
        {"two blocks without, then a sentence: not yet a line without NMEA", {g, g, s, g, g}, "....."},
        {"silent blocks neither count nor start the count again", {g, "~~~", g, "", g}, "....R"},
        {"a start cut across two blocks counts for the second", {g, g + "$GP", "RMC," + g}, "..."},
        {"proprietary sentences count: $PMTK, $PUBX", {"$PMTK001,220,3*30", g + "$PUBX,00", "$PMTK"}, "..."},
        {"'$' with a lower-case, short or broken code is no start", {g + "$gprmc", "$GP,x", "$GP RMC"}, "..R"},
        {"a byte that did not come cuts a start", {g, g, "$GP~RMC"}, "..R"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(said_at(c.blocks), c.said) << c.legend;
}

TEST(LineWatch, report_names_the_rate_and_what_the_driver_counted)
{
    struct Case {
        const char *legend;
        bool counted;
        LineErrors errors;
        const char *text;
    } cases[] = {
        {"no counts (a pseudo-terminal)", false, {}, "read at 9600 baud 8N1"},
        {"counts, all zero", true, {},
         "read at 9600 baud 8N1; the driver counted no framing, overrun, parity or break errors"},
        {"framing errors point at the rate", true, {57, 0, 0, 0},
         "read at 9600 baud 8N1; the driver counted 57 framing errors (the receiver's rate is "
         "not this one)"},
        {"overruns: bytes lost", true, {3, 2, 0, 0},
         "read at 9600 baud 8N1; the driver counted 3 framing errors (the receiver's rate is not "
         "this one), 2 overruns (bytes were lost)"},
        {"parity errors and breaks", true, {0, 0, 4, 1},
         "read at 9600 baud 8N1; the driver counted 4 parity errors, 1 breaks (the line held "
         "low: RX unconnected or the receiver off)"},
    };
    for (const Case &c : cases) {
        char text[512];
        describe_line_without_nmea(text, sizeof text, 9600, c.counted ? &c.errors : nullptr);
        EXPECT_STREQ(text, c.text) << c.legend;
    }
}

}  // namespace
