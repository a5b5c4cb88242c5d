// Checksums and framing of the simulated receiver's sentences and of what it accepts.
#include <gtest/gtest.h>

#include "nmea.h"

namespace {

// The checksum is the XOR of the body's characters, without the $ and the *, written as two hex
// digits. PMTK gives 50^4D^54^4B = 02, so the zero must be padded in.
TEST(NmeaFrame, AppendsUpperCaseChecksumAndLineEnd)
{
    struct Case {
        const char *body;
        const char *framed;
    } cases[] = {
        {"PMTK220,400", "$PMTK220,400*2A\r\n"},
        {"PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0",
         "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n"},
        {"PMTK", "$PMTK*02\r\n"},          // below 0x10: a leading zero
        {"PMTK001,220,2", "$PMTK001,220,2*31\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim::nmea_frame(c.body), c.framed) << c.body;
}

// Each refused line breaks one rule: a sum off by one bit, no sum, no leading $, one digit instead
// of two, a digit that is not hex, or no text at all.
TEST(NmeaCheckedBody, AcceptsOnlyWellFramedLinesWithTheRightSum)
{
    struct Case {
        const char *line;
        const char *body;  // nullptr: refused
    } cases[] = {
        {"$PMTK220,400*2A", "PMTK220,400"},
        {"$PMTK220,400*2a", "PMTK220,400"},  // lower-case digits are still hex
        {"$PMTK220,400*2B", nullptr},
        {"$PMTK220,400", nullptr},
        {"PMTK220,400*2A", nullptr},
        {"$PMTK220,400*2", nullptr},
        {"$PMTK220,400*G0", nullptr},
        {"$*00", ""},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        auto body = sim::nmea_checked_body(c.line);
        // A null pointer cannot be compared as a string, so refusals take their own branch. An
        // accepted body may be empty, as in $*00, which differs from a refusal.
        if (c.body == nullptr)
            EXPECT_FALSE(body) << c.line;
        else
            EXPECT_EQ(body.value_or("(refused)"), c.body) << c.line;
    }
}

}  // namespace
