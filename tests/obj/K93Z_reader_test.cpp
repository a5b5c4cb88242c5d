// The RMC reader: scan, field parsing and carry-over of the stored fix, through
// K93Z_Gat_GNRMC with chunks served by the fake board.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "K93Z_chunk_test.h"

using namespace std::string_literals;

namespace {

// Index 100 lies past index 5, from where a NUL ends the scan, and well before 728, the last place
// where a header is looked for, so neither limit affects a case that keeps this offset.
constexpr std::size_t at = 100;  // where a sentence under test starts, unless a case says

// A southern, western fix read first, so that a field left alone shows as this one.
const std::string prior_sentence =
    chunk::rmc("010203.00", "A", "2233.4455", "S", "11344.5566", "W", "$GPRMC");
// The sentence's 01:02:03 UTC is stored as 9, 2, 3, since 1 + 8 = 9, and 2233.4455 as 22.334455.
// Every field differs from those of the northern, eastern sentences used below, so a kept field
// and a parsed one cannot be confused.
const GNRMC prior = chunk::fix(22.334455, 'S', 113.445566, 'W', 9, 2, 3, 1);
// The prior fix as a read leaves it when it parses nothing: time and status cleared.
const GNRMC prior_untouched = chunk::fix(22.334455, 'S', 113.445566, 'W', 0, 0, 0, 0);

// Puts the reader's stored fix into a known state and checks that it got there. Cases that expect
// kept fields call this first, as the stored fix outlives a read and would otherwise come from the
// case before.
void read_prior()
{
    ASSERT_EQ(chunk::describe(chunk::read(chunk::build({{at, prior_sentence}})).fix),
              chunk::describe(prior));
}

// Returns the fix alone. Tests that also compare the echo call chunk::read themselves.
GNRMC read_placed(const std::string &text, std::size_t offset = at)
{
    return chunk::read(chunk::build({{offset, text}})).fix;
}

TEST(RmcTime, ShiftsToUtcPlusEightWithOneSubtraction)
{
    struct Case {
        std::string time;
        unsigned h, m, s;
        const char *legend;
    };
    // The digits form one number that is split into pairs from the right, then the hour gets 8
    // added and at most one 24 taken off. For "12a456", 'a' counts as 49, so 12 * 10 + 49 = 169
    // and the number ends as 169456: hour 16, minute 94, second 56. 16 + 8 - 24 gives hour 0,
    // while minutes and seconds have no range check.
    const Case cases[] = {
        {"235959.00", 7, 59, 59, "23 + 8 = 31, less 24"},
        {"235959", 7, 59, 59, "no fraction"},
        {"000000.00", 8, 0, 0, "midnight UTC"},
        {"155959.00", 23, 59, 59, "last second before the local day turns"},
        {"160000.00", 0, 0, 0, "local midnight"},
        {"", 8, 0, 0, "empty time field"},
        {"400000.00", 24, 0, 0, "hour 40: one subtraction only"},
        {"2500000", 2, 0, 0, "hour 250: (250 + 8) mod 256"},
        {"4294967296", 8, 0, 0, "accumulator wraps at 2^32"},
        {"\xFF", 8, 2, 7, "a read that got no byte counts as digit 207"},
        {"12a456", 0, 94, 56, "a letter counts as (letter - '0')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.legend << ": " << chunk::printable(c.time));
        const GNRMC f = read_placed(chunk::rmc(c.time, "A", "3959.1234", "N", "11623.5678", "E"));
        EXPECT_EQ(f.Time_H, c.h);
        EXPECT_EQ(f.Time_M, c.m);
        EXPECT_EQ(f.Time_S, c.s);
    }
}

TEST(RmcScan, AcceptsOnlyGnAndGpTalkersOfRmc)
{
    struct Case {
        std::string header;
        bool parsed;
    };
    // Each refused header breaks one part of the match: the talker's second letter, the sentence
    // type or the letter case.
    const Case cases[] = {
        {"$GNRMC", true}, {"$GPRMC", true}, {"$GLRMC", false},
        {"$GARMC", false}, {"$GNGGA", false}, {"$gnrmc", false},
    };
    const GNRMC parsed = chunk::fix(39.591234, 'N', 116.235678, 'E', 7, 59, 59, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        // Repeated for each case: after an accepted sentence the stored position would be 39.59 N,
        // and a refused header would then keep that instead of the prior position.
        read_prior();
        const GNRMC f = read_placed(
            chunk::rmc("235959.00", "A", "3959.1234", "N", "11623.5678", "E", c.header));
        EXPECT_EQ(chunk::describe(f), chunk::describe(c.parsed ? parsed : prior_untouched));
    }
}

TEST(RmcScan, ParsesOnlyTheFirstRmcSentence)
{
    // Taking the second sentence instead would give 9:02:03 and a southern, western position. The
    // first one gives hour 12 + 8 = 20.
    const GNRMC f = chunk::read(chunk::build({
                                    {at, chunk::rmc("120000.00", "A", "3959.1234", "N",
                                                    "11623.5678", "E")},
                                    {300, prior_sentence},
                                }))
                        .fix;
    EXPECT_EQ(chunk::describe(f),
              chunk::describe(chunk::fix(39.591234, 'N', 116.235678, 'E', 20, 0, 0, 1)));
}

TEST(RmcScan, LooksForHeadersUpToPosition728)
{
    struct Case {
        std::size_t offset;
        bool parsed;
    };
    // 728 and 729 pin the limit from both sides. The six fields take 43 bytes with their header,
    // so at 729 they would still fit in the 799-byte chunk: it is the header's position that rules
    // the sentence out, not a lack of room.
    const Case cases[] = {{0, true}, {728, true}, {729, false}, {790, false}};
    const GNRMC parsed = chunk::fix(39.591234, 'N', 116.235678, 'E', 7, 59, 59, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "RMC at " << c.offset);
        read_prior();
        const GNRMC f = read_placed(
            chunk::rmc("235959.00", "A", "3959.1234", "N", "11623.5678", "E"), c.offset);
        EXPECT_EQ(chunk::describe(f), chunk::describe(c.parsed ? parsed : prior_untouched));
    }
}

// Expected values are the field's number over 100 written as a decimal literal: the nearest
// double, which the reader must hit exactly.
TEST(RmcCoordinates, HoldTheFieldDividedBy100)
{
    struct Case {
        std::string lat, lon;
        double want_lat, want_lon;
        const char *legend;
    };
    // The digits are gathered as one integer and scaled by the count after the last '.'.
    // "39.59.12" gives 395912 with two decimals, so 3959.12, and over 100 that is 39.5912.
    // "12\xFF.5" gives 12 * 10 + 207 = 327, then 3275 with one decimal, so 327.5 and 3.275. A
    // longitude without a '.' must not reuse the latitude's decimal count.
    const Case cases[] = {
        {"3959.1234", "11623.5678", 39.591234, 116.235678, "4 decimals: 8 and 9 digits"},
        {"3959.12345", "11623.56789", 39.5912345, 116.2356789, "5 decimals"},
        {"3959.1234567", "11623.5678901", 39.591234567, 116.235678901,
         "7 decimals: 11 and 12 digits, past 32 bits"},
        {"3959.", "11623.", 39.59, 116.23, "'.' last"},
        {"39.59.12", "1.1623.5678", 39.5912, 116.235678, "two '.': the second counts"},
        {".5", ".", 0.005, 0.0, "'.' first"},
        {"3959", "11623", 39.59, 116.23, "no '.': as if it followed the last digit"},
        {"3959.1234", "11623", 39.591234, 116.23, "no '.' after a field with one"},
        {"", "", 0.0, 0.0, "empty"},
        {"12\xFF.5", "0", 3.275, 0.0, "a read that got no byte counts as digit 207"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.legend << ": " << chunk::printable(c.lat) << " / "
                                        << chunk::printable(c.lon));
        const GNRMC f = read_placed(chunk::rmc("235959.00", "A", c.lat, "N", c.lon, "E"));
        // EXPECT_EQ compares doubles exactly, with no tolerance, so a calculation that rounds in
        // several steps can fail here by the last bit.
        EXPECT_EQ(f.Lat, c.want_lat);
        EXPECT_EQ(f.Lon, c.want_lon);
    }
}

TEST(RmcFields, NoFixSentenceClearsThePosition)
{
    read_prior();
    // Empty fields are still present, unlike those of a sentence cut short, so they overwrite the
    // prior fix. An empty coordinate becomes 0.0, and an empty N/S or E/W takes the byte at its
    // place, which is the next comma.
    const GNRMC f = read_placed(chunk::sentence("$GNRMC,235959.00,V,,,,,,,280511,,,N"));
    EXPECT_EQ(chunk::describe(f), chunk::describe(chunk::fix(0.0, ',', 0.0, ',', 7, 59, 59, 0)));
}

TEST(RmcFields, StatusIsSetOnlyByA)
{
    // Only the field's first byte decides, and case matters: "AV" counts as a fix, "a" does not.
    const std::string statuses[] = {"V", "a", "", "AV"};
    for (const std::string &status : statuses) {
        const GNRMC f =
            read_placed(chunk::rmc("235959.00", status, "3959.1234", "N", "11623.5678", "E"));
        EXPECT_EQ(f.Status, status.starts_with('A') ? 1 : 0) << "status field " << status;
    }
}

// A sentence ends at NUL, '*', '$', '!', CR or LF: fields after that keep the prior values
// and nothing is taken from the sentence that follows.
TEST(RmcFields, SentenceCutShortKeepsTheFieldsItLacks)
{
    // Its fields are valid numbers, so reading on past the cut would show: time 19:11:11 or a
    // coordinate made of ones.
    const std::string next =
        chunk::sentence("$GNGGA,111111.00,1111.1111,N,11111.1111,E,1,12,0.8,50.0,M,-8.0,M,,");
    struct Case {
        std::string text;
        GNRMC want;
        const char *legend;
    };
    // The s suffix keeps the bytes after an embedded NUL. The literals are split after "\0"
    // because a digit following it would join the octal escape, as in "\034". A number cut short
    // is used as far as it got: "2359" becomes 00:23:59, so 8:23:59, and "39" becomes 0.39. An N/S
    // or E/W field stores its opening byte even when that byte ends the sentence. A time field
    // that opens but is empty gives hour 8, while a header alone leaves hour 0.
    const Case cases[] = {
        {"$GNRMC,2359" "\0" ",A,3959.1234,N,11623.5678,E,"s + next,
         chunk::fix(22.334455, 'S', 113.445566, 'W', 8, 23, 59, 0), "NUL inside the time"},
        {"$GNRMC,235959.00,A,3959.12" "\0" "34,N,11623.5678,E,"s + next,
         chunk::fix(39.5912, 'S', 113.445566, 'W', 7, 59, 59, 1), "NUL after the '.'"},
        {"$GNRMC,235959.00,A,39" "\0" "59.1234,N,"s + next,
         chunk::fix(0.39, 'S', 113.445566, 'W', 7, 59, 59, 1), "NUL before the '.'"},
        {"$GNRMC,235959.00,A,3959.1234," "\0" "N,"s + next,
         chunk::fix(39.591234, '\0', 113.445566, 'W', 7, 59, 59, 1), "NUL opens N/S"},
        {"$GNRMC," "\0"s + next,
         chunk::fix(22.334455, 'S', 113.445566, 'W', 8, 0, 0, 0), "NUL opens the time"},
        {"$GNRMC,235959.00,A,3959.1234\r\n" + next,
         chunk::fix(39.591234, 'S', 113.445566, 'W', 7, 59, 59, 1), "line end after latitude"},
        {"$GNRMC,235959.00,A*1F\r\n" + chunk::rmc("111111.00", "A", "1111.1", "N", "1111.1", "E"),
         chunk::fix(22.334455, 'S', 113.445566, 'W', 7, 59, 59, 1), "checksum after status"},
        {"$GNRMC,235959.00,A,3959.1234,N,11623.5678" + next,
         chunk::fix(39.591234, 'N', 116.235678, 'W', 7, 59, 59, 1), "'$' after longitude"},
        {"$GNRMC,235959.00,A,3959.1234!AIVDM,1,1,,A,14eG;o@034o8sd<L9i:a;WF>062D,0*7D\r\n",
         chunk::fix(39.591234, 'S', 113.445566, 'W', 7, 59, 59, 1), "'!' after latitude"},
        {"$GNRMC,235959.00,A,3959.1234,\r\n" + next,
         chunk::fix(39.591234, '\r', 113.445566, 'W', 7, 59, 59, 1), "CR opens N/S"},
        {"$GNRMC\r\n" + next + prior_sentence, prior_untouched, "header alone"},
        {"$GNRMC,235959.00,A,3959.1234,N,11623.5678,E*00\r\n",
         chunk::fix(39.591234, 'N', 116.235678, 'E', 7, 59, 59, 1), "ends right after E/W"},
        {"$GNRMC,,,,,,*00\r\n" + next, chunk::fix(0.0, ',', 0.0, '*', 8, 0, 0, 0),
         "all six empty, '*' opens E/W"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.legend << ": " << chunk::printable(c.text));
        read_prior();
        EXPECT_EQ(chunk::describe(read_placed(c.text)), chunk::describe(c.want));
    }
}

TEST(RmcScan, NulByteEndsEchoAndFromIndex5TheScan)
{
    const GNRMC parsed = chunk::fix(39.591234, 'N', 116.235678, 'E', 7, 59, 59, 1);
    // The result when the sentence ends right after its time: the time is new, the status stays
    // cleared and the position is the prior one.
    const GNRMC time_only = chunk::fix(22.334455, 'S', 113.445566, 'W', 7, 59, 59, 0);
    struct Case {
        std::size_t nul, rmc_at;
        GNRMC want;
        const char *legend;
    };
    // A header is six bytes long, so index 5 is the last byte of the earliest header possible.
    // With the header at 44, it fills 44 to 49, the comma is at 50 and the time fills 51 to 59, so
    // a NUL at 60 replaces the comma before the status.
    const Case cases[] = {
        {0, at, parsed, "NUL at 0 ends only the echo"},
        {4, at, parsed, "NUL at 4 ends only the echo"},
        {5, at, prior_untouched, "NUL at 5 ends the scan"},
        {49, 44, prior_untouched, "NUL inside the header"},
        {50, 45, prior_untouched, "header's last byte is the NUL"},
        {60, 44, time_only, "header wholly before the NUL, which ends the time field"},
        {798, 728, parsed, "NUL after the sentence's first six fields"},
    };
    const std::string sentence = chunk::rmc("235959.00", "A", "3959.1234", "N", "11623.5678", "E");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.legend << ": NUL at " << c.nul << ", RMC at "
                                        << c.rmc_at);
        read_prior();
        std::string bytes = chunk::build({{c.rmc_at, sentence}});
        // Overwrites a byte instead of inserting one, so the sentence stays at its offset and the
        // chunk keeps its length.
        bytes[c.nul] = '\0';
        const chunk::Read r = chunk::read(bytes);
        EXPECT_EQ(chunk::describe(r.fix), chunk::describe(c.want));
        // The echo stops at the NUL wherever it is, even below index 5, but the CR LF still
        // follows. With the NUL at 0 the echo is the CR LF alone.
        EXPECT_EQ(r.echo, bytes.substr(0, c.nul) + "\r\n");
    }
}

TEST(RmcRead, EchoesTheWholeChunkThenCrLf)
{
    const std::string bytes = chunk::build({{at, prior_sentence}});
    const chunk::Read r = chunk::read(bytes);
    // The reader takes all 799 bytes, although the sentence ends long before that.
    EXPECT_EQ(fake::getchar_calls, 799);
    EXPECT_EQ(r.echo, bytes + "\r\n");
}

// On the program's unbuffered console the echo and its CR LF leave in one write, whatever the C
// library does with a long line: a stop between two writes would cut the line. A packet socket
// as stdout keeps each write apart.
TEST(RmcRead, EchoReachesTheUnbufferedConsoleInOneWrite)
{
    const std::string bytes = chunk::build({{at, prior_sentence}});
    int console[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, console), 0);
    // Text still buffered for the real stdout must leave before the descriptor is switched, or it
    // would arrive in the socket ahead of the echo.
    ASSERT_EQ(std::fflush(stdout), 0);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(dup2(console[0], STDOUT_FILENO), 0);
    ASSERT_EQ(std::setvbuf(stdout, nullptr, _IONBF, 0), 0);
    fake::reset();
    fake::receive(bytes);
    K93Z_Gat_GNRMC();
    // stdout goes back before the result is checked, so that a failure message reaches the test's
    // output and not the socket.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(console[0]);
    // Larger than the 801 bytes expected, since a packet socket drops the part of a packet that
    // does not fit the buffer.
    std::string first_write(4096, '\0');
    // One recv takes one packet, so an echo split over two writes would show here as its first
    // part only. MSG_DONTWAIT keeps the test from hanging if nothing was written.
    const ssize_t n = recv(console[1], first_write.data(), first_write.size(), MSG_DONTWAIT);
    close(console[1]);
    ASSERT_GT(n, 0);
    first_write.resize(static_cast<size_t>(n));
    EXPECT_EQ(first_write, bytes + "\r\n");
}

TEST(RmcRead, ReadsThatGetNoByteAreStoredAs0xFF)
{
    const std::string served = chunk::build({{at, prior_sentence}}).substr(0, 200);
    const chunk::Read r = chunk::read(served);
    // A read that gets no byte is neither retried nor ends the loop: 200 served and 599 empty
    // reads make 799.
    EXPECT_EQ(fake::getchar_calls, 799);
    EXPECT_EQ(r.echo, served + std::string(599, '\xFF') + "\r\n");
    EXPECT_EQ(chunk::describe(r.fix), chunk::describe(prior));
}

TEST(RmcRead, SilentLineParsesNothing)
{
    read_prior();
    const chunk::Read r = chunk::read("");
    EXPECT_EQ(r.echo, std::string(799, '\xFF') + "\r\n");
    EXPECT_EQ(chunk::describe(r.fix), chunk::describe(prior_untouched));
}

TEST(RmcRead, PositionCarriesOverAndTimeDoesNot)
{
    read_prior();
    const GNRMC none = chunk::read(chunk::build({})).fix;
    EXPECT_EQ(chunk::describe(none), chunk::describe(prior_untouched));
    // GPS is the fix the reader keeps between calls. Its time and status must be cleared too, not
    // just those of the returned copy.
    EXPECT_EQ(chunk::describe(GPS), chunk::describe(prior_untouched)) << "stored fix";

    const GNRMC next =
        read_placed(chunk::rmc("000001.00", "A", "3959.1234", "N", "11623.5678", "E"));
    EXPECT_EQ(chunk::describe(next),
              chunk::describe(chunk::fix(39.591234, 'N', 116.235678, 'E', 8, 0, 1, 1)));
}

}  // namespace
