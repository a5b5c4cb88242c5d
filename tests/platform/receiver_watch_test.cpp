// The watch over what the receiver says of itself, on made-up streams with made-up times: its
// answers to the two commands, a fix that does not come, comes, goes and comes back, and bytes
// that only look like sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/nmea_checksum.h"
#include "receiver_watch.h"

namespace {

using nmea_test::sentence;

// The news quotes the commands as they were sent, without the checksum, so the expected lines
// below repeat this text.
const std::string interval_command = "$PMTK220,400";
const std::string sentences_command = "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0";

// One step of a stream: at at_s seconds after the opening, the program sends a command
// (framed as K93Z frames it) or reads bytes; '~' is a byte that did not come.
struct Step {
    // A step either sends or reads, and the other string stays empty. The steps of a stream are
    // given in order of time.
    double at_s;
    std::string sent;
    std::string read;
};

Step send(double at_s, const std::string &command)
{
    // The checksum covers what stands between '$' and '*', so the '$' is left out by substr(1).
    return {at_s, command + "*" + nmea_test::checksum_hex(command.substr(1)) + "\r\n", ""};
}

Step read(double at_s, const std::string &bytes)
{
    return {at_s, "", bytes};
}

long long ns_of(double s)
{
    return static_cast<long long>(s * 1e9);
}

// What the watch said over the steps, each news as "DETAIL (HINT)" or "DETAIL".
std::vector<std::string> said_over(const std::vector<Step> &steps)
{
    // One watch sees the whole stream, started at time 0, so a step's seconds are also the seconds
    // since the start that the news names.
    ReceiverWatch watch;
    receiver_watch_start(&watch, 0);
    std::vector<std::string> said;
    for (const Step &step : steps) {
        // Sent bytes are handed over without a time. Only a byte read carries one, so a wait that
        // runs out is noticed at the next byte that comes, not at the moment itself.
        for (char c : step.sent)
            receiver_watch_sent(&watch, static_cast<unsigned char>(c));
        for (char c : step.read) {
            // A lost byte is told to the watch instead of being skipped, or the two halves of a
            // cut sentence would join into a whole one.
            if (c == '~') {
                receiver_watch_missing_byte(&watch);
                continue;
            }
            // True means that this byte made news. It is put into words at once, before the next
            // byte is given, because the watch itself holds what the words are made from.
            if (!receiver_watch_byte(&watch, static_cast<unsigned char>(c), ns_of(step.at_s)))
                continue;
            char detail[512];
            // The hint is set by the call and is an empty string, not null, when there is nothing
            // to add; the line below reads its first character.
            const char *hint = nullptr;
            describe_receiver_news(detail, sizeof detail, &hint, &watch);
            said.push_back(std::string(detail) + (*hint != '\0' ? std::string(" (") + hint + ")" : ""));
        }
    }
    return said;
}

std::string lines_of(const std::vector<std::string> &said)
{
    std::string text;
    for (const std::string &line : said)
        text += line + "\n";
    return text;
}

// The program's start: both commands, 200 ms apart, then the first read.
std::vector<Step> commands_sent()
{
    // No time runs for an answer until something is read, so the cases choose the first read
    // themselves, mostly at 0.7 s.
    return {send(0.3, interval_command), send(0.5, sentences_command)};
}

// Joins streams so that a case reads as a sequence. It does not sort: the right-hand steps must be
// the later ones.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A receiver's epoch at t seconds: RMC with the status, GGA with the count used, and the
// GSV series given (each already framed).
std::string rmc(char status)
{
    // The time of day in the sentence is the same in every epoch. The waits reported below still
    // grow, so they come from the times given with the bytes and not from the sentences.
    return sentence(std::string("GNRMC,155958.400,") + status +
                    ",3958.8620,N,11621.2439,E,0.13,252.27,280524,,,A");
}
const std::string gga_none_used = sentence("GNGGA,155957.600,,,,,0,00,99.99,,,,,,");
const std::string gga_14_used = sentence("GNGGA,155958.400,3958.8620,N,11621.2439,E,1,14,0.78,52.2,M,-8.0,M,,");
// Three sentences make one series: 4 + 4 + 2 satellites, each with its own strength in the fourth
// of its fields, and the total of 10 repeated in every sentence.
const std::string gps_sky =  // 10 in view, the strongest 47
    sentence("GPGSV,3,1,10,05,62,296,33,13,29,052,43,15,44,093,47,18,25,300,20") +
    sentence("GPGSV,3,2,10,20,71,181,38,23,12,241,24,24,37,128,23,29,08,320,34") +
    sentence("GPGSV,3,3,10,30,19,200,26,193,48,160,38");

// The receiver's acknowledgement: the number of the command it answers, then a flag. Flag 3 is
// success and makes no news.
std::string answer(int command, int flag)
{
    return sentence("PMTK001," + std::to_string(command) + "," + std::to_string(flag));
}

// Starts with the blank and the parenthesis that said_over puts around a hint, so it can be added
// straight after the detail.
const std::string no_fix_words =
    " (give it open sky, and patience: a first fix after a cold start can take minutes, and "
    "longer without a backup battery)";
const std::string unheard_words =
    " (the receiver keeps its own settings: the Pi's TXD (GPIO 14, header pin 8) does not reach "
    "the receiver's RX, or the receiver does not speak PMTK, as many on these HATs do not)";

// Epochs with status V (or A) once a second from `from_s` to before `to_s`.
std::vector<Step> epochs(double from_s, double to_s, const std::string &epoch)
{
    // The end is left out, so ranges join without a second read twice: epochs(1, 59, searching) +
    // epochs(59, 120, fixed) searches at 1 to 58 s and has its fix from 59 s on.
    std::vector<Step> steps;
    for (double t = from_s; t < to_s; t += 1.0)
        steps.push_back(read(t, epoch));
    return steps;
}

// The expected text holds every line of news in order, each ended by a newline; "" demands that
// the whole stream made no news.
struct Case {
    const char *legend;
    std::vector<Step> steps;
    std::string said;
};

void check(const Case &c)
{
    EXPECT_EQ(lines_of(said_over(c.steps)), c.said) << c.legend;
}

TEST(ReceiverWatch, answers_to_the_two_commands_each_flag_split_and_others)
{
    // A fix in the streams keeps the other wait quiet: without it, the streams that run past 60 s
    // could add a no-fix line to what is said about the commands.
    const std::string fixed = rmc('A') + gga_14_used;
    const std::string both_done = answer(220, 3) + answer(314, 3);
    // An answer counts only after its command was sent: those at 0.1 s come before the sends at
    // 0.3 and 0.5 s and are dropped. The number must match whole, so 2201 is not an answer to 220.
    // The split case cuts after 16 characters, "$PMTK001,220,1*" and one checksum digit, so the
    // state of a sentence has to last from one read to the next. With the first read at 0.8 s the
    // 5 s end at 5.8 s, and the read at 60 s says nothing more.
    const Case cases[] = {
        {"both done, with a fix: nothing", commands_sent() + epochs(0.7, 30, both_done + fixed) , ""},
        {"flag 0 for the interval",
         commands_sent() + std::vector<Step>{read(0.7, answer(220, 0) + answer(314, 3) + fixed)},
         "$PMTK220,400 answered with flag 0, an invalid command (the receiver keeps its own "
         "output interval)\n"},
        {"flag 1 for the sentences",
         commands_sent() + std::vector<Step>{read(0.7, answer(220, 3) + answer(314, 1) + fixed)},
         "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0 answered with flag 1, a command it does "
         "not support (the receiver keeps its own set of sentences)\n"},
        {"flag 2 for both, each said once though the answers come again",
         commands_sent() + epochs(0.7, 3, answer(220, 2) + answer(314, 2) + fixed),
         "$PMTK220,400 answered with flag 2, a valid command it could not carry out (the receiver "
         "keeps its own output interval)\n"
         "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0 answered with flag 2, a valid command it "
         "could not carry out (the receiver keeps its own set of sentences)\n"},
        {"an answer split over two chunks",
         commands_sent() + std::vector<Step>{read(0.7, fixed + "$PMTK001,22"),
                                             read(1.5, "0,2*31\r\n" + answer(314, 3) + fixed)},
         "$PMTK220,400 answered with flag 2, a valid command it could not carry out (the receiver "
         "keeps its own output interval)\n"},
        {"split inside the checksum",
         commands_sent() + std::vector<Step>{read(0.7, answer(314, 3) + answer(220, 1).substr(0, 16)),
                                             read(1.5, answer(220, 1).substr(16) + fixed)},
         "$PMTK220,400 answered with flag 1, a command it does not support (the receiver keeps "
         "its own output interval)\n"},
        {"answers to other commands, and ours before they were sent, are no answers",
         std::vector<Step>{read(0.1, answer(220, 2) + answer(314, 0))} + commands_sent() +
             epochs(0.7, 7, answer(605, 0) + answer(251, 1) + answer(2201, 2) + fixed),
         "no answer in 5 s to $PMTK220,400 or $PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0, "
         "though sentences come" + unheard_words + "\n"},
        {"the first read after the commands starts the 5 s: at 5.6 s nothing, at 5.8 s said once",
         commands_sent() + epochs(0.8, 5.8, fixed) +
             std::vector<Step>{read(5.8, fixed), read(60, fixed)},
         "no answer in 5 s to $PMTK220,400 or $PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0, "
         "though sentences come" + unheard_words + "\n"},
        {"bytes sent that are no printable command are not named: its answer is no answer",
         std::vector<Step>{{0.3, "$PMTK220,400\xff\n*2A\r\n", ""}, send(0.5, sentences_command),
                           read(0.7, answer(220, 2) + answer(314, 3) + fixed)},
         ""},
        {"no answer while the line is silent or brings no sentence: nothing",
         commands_sent() + std::vector<Step>{read(0.7, "~~~~"), read(30, "\x80\xf8\xfe garbage $$$ ~")},
         ""},
        {"only the interval answered: the line is about the sentences",
         commands_sent() + std::vector<Step>{read(0.7, answer(220, 3))} + epochs(1, 7, fixed),
         "no answer in 5 s to $PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0, though sentences "
         "come (the receiver keeps its own set of sentences: it answered the other command, so it "
         "hears the Pi; it ignored this one, or its answer was lost on the line)\n"},
        {"only the sentences answered, with flag 1: both said",
         commands_sent() + std::vector<Step>{read(0.7, answer(314, 1))} + epochs(1, 7, fixed),
         "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0 answered with flag 1, a command it does "
         "not support (the receiver keeps its own set of sentences)\n"
         "no answer in 5 s to $PMTK220,400, though sentences come (the receiver keeps its own "
         "output interval: it answered the other command, so it hears the Pi; it ignored this one, "
         "or its answer was lost on the line)\n"},
    };
    for (const Case &c : cases)
        check(c);
}

// A loss is measured from the last epoch with a fix. With fixes at 1 to 9 s and the next at 200 s,
// that is 191 s, or 3 min 11 s. In the tunnel case the last search is at 68 s, 59 s after the fix,
// and so stays below the 60 s. Lost twice, the gaps are 64 - 2 = 62 s and 200 - 64 = 136 s, or 2
// min 16 s: the count starts anew with each fix.
TEST(ReceiverWatch, a_fix_that_does_not_come_comes_late_goes_and_comes_back)
{
    const std::string searching = rmc('V') + gga_none_used + gps_sky;
    const std::string fixed = rmc('A') + gga_14_used + gps_sky;
    const std::string answered = answer(220, 3) + answer(314, 3);
    // Both commands are answered with success at once, so that the wait for answers adds no line
    // to these streams.
    const std::vector<Step> start = commands_sent() + std::vector<Step>{read(0.7, answered)};
    // The line due at the first mark, shared by the cases that search past it; "0 used" comes from
    // the GGA and the rest from the GSV series.
    const std::string no_fix_at_60 =
        "no fix yet, 60 s after the start: 10 satellites in view, 0 used, the strongest at 47 dB-Hz" +
        no_fix_words + "\n";
    // The marks lie at 60 s and then every 600 s: 660 s is 11 min, 1260 s is 21 min. After the
    // silence the first byte comes at 2000 s, when 1860 s (31 min) is the latest mark passed: it
    // alone is named, and those before it are not caught up on. The next is 2460 s, so the epoch
    // at 2400 s says nothing and the one at 2520 s says 41 min.
    const Case cases[] = {
        {"status V and then A at 59 s: nothing", start + epochs(1, 59, searching) + epochs(59, 120, fixed), ""},
        {"status V and then A at 61 s: no fix at 60 s, then the time it took",
         start + epochs(1, 61, searching) + epochs(61, 120, fixed),
         no_fix_at_60 + "first fix 61 s after the start\n"},
        {"no RMC A for long: at 60 s, 11 min and 21 min, no more often",
         start + epochs(1, 1300, searching) + epochs(1300, 1302, fixed),
         no_fix_at_60 +
             "no fix yet, 11 min after the start: 10 satellites in view, 0 used, the strongest at 47 dB-Hz" +
             no_fix_words + "\n" +
             "no fix yet, 21 min after the start: 10 satellites in view, 0 used, the strongest at 47 dB-Hz" +
             no_fix_words + "\n" + "first fix 21 min 40 s after the start\n"},
        {"a line silent from 30 s to 2000 s: the mark passed is named, then the next in 10 min",
         start + epochs(1, 30, searching) + epochs(2000, 2001, searching) + epochs(2400, 2401, searching) +
             epochs(2520, 2521, searching),
         "no fix yet, 31 min after the start: 10 satellites in view, 0 used, the strongest at 47 dB-Hz" +
             no_fix_words + "\n" +
             "no fix yet, 41 min after the start: 10 satellites in view, 0 used, the strongest at 47 dB-Hz" +
             no_fix_words + "\n"},
        {"a gap in the fix shorter than 60 s (a tunnel): nothing",
         start + epochs(1, 10, fixed) + epochs(10, 69, searching) + epochs(69, 80, fixed), ""},
        {"a fix lost for 60 s and regained: one line each",
         start + epochs(1, 10, fixed) + epochs(10, 200, searching) + epochs(200, 210, fixed),
         "fix lost for 60 s: 10 satellites in view, 0 used, the strongest at 47 dB-Hz (give it open "
         "sky: roofs, walls and trees block the satellites' signals)\n"
         "fix back after 3 min 11 s without one\n"},
        {"lost twice: said each time",
         start + epochs(1, 3, fixed) + epochs(3, 64, searching) + epochs(64, 65, fixed) +
             epochs(65, 200, searching) + epochs(200, 201, fixed),
         "fix lost for 60 s: 10 satellites in view, 0 used, the strongest at 47 dB-Hz (give it open "
         "sky: roofs, walls and trees block the satellites' signals)\n"
         "fix back after 62 s without one\n"
         "fix lost for 60 s: 10 satellites in view, 0 used, the strongest at 47 dB-Hz (give it open "
         "sky: roofs, walls and trees block the satellites' signals)\n"
         "fix back after 2 min 16 s without one\n"},
        {"a line without NMEA past every wait: nothing, its own report says it",
         commands_sent() + epochs(0.7, 200, "\x80\xf8\xfe\x98\xe6\x06\x1e$g$1 ~"), ""},
        {"no fix for 60 s on a line of the log's talkers other than GN: GP's RMC counts too",
         start + epochs(1, 62, sentence("GPRMC,102137.00,V,,,,,,,280524,,,N,V") + gps_sky),
         "no fix yet, 60 s after the start: 10 satellites in view, none reported used (no GGA "
         "sentence with a count), the strongest at 47 dB-Hz" + no_fix_words + "\n"},
    };
    for (const Case &c : cases)
        check(c);
}

// The no-fix line's account of the sky, from what the receiver's sentences say by then.
TEST(ReceiverWatch, the_sky_summed_over_talkers_and_signals)
{
    // The answers are out of the way before the sky is looked at, so the only line left to come is
    // the no-fix one.
    const std::vector<Step> start =
        commands_sent() + std::vector<Step>{read(0.7, answer(220, 3) + answer(314, 3))};
    // Every sky but the first is put after these two, which give the status V and the count of 0
    // used.
    const std::string v = rmc('V') + gga_none_used;
    // 5 in view, the strongest 46, in the second sentence of the series: the maximum has to run
    // over all its sentences.
    const std::string glonass = sentence("GLGSV,2,1,05,65,33,041,42,66,58,311,26,72,21,270,31,81,44,099,27") +
                                sentence("GLGSV,2,2,05,82,12,160,46");
    // The 7 at the end is the signal's number and not a strength; the third satellite's own
    // strength is empty. With GP, GL and BD the sum is 10 + 5 + 3 + 2 = 20, and the strongest is
    // the 51 here.
    const std::string galileo = sentence("GAGSV,1,1,03,02,55,033,36,06,18,301,51,11,67,210,,7");
    const std::string beidou_old = sentence("BDGSV,1,1,02,201,40,100,30,202,30,200,");
    // The same two satellites as under BD. Counted as a second talker they would make 5 + 2 + 2 =
    // 9 in view beside GLONASS; the case expects 7.
    const std::string beidou_new = sentence("GBGSV,1,1,02,201,40,100,30,202,30,200,");
    // Two signals of one talker each count its satellites once: the most of them.
    const std::string gps_two_bands = sentence("GPGSV,1,1,04,05,62,296,33,13,29,052,43,15,44,093,,18,25,300,,1") +
                                      sentence("GPGSV,1,1,02,05,62,296,28,13,29,052,,8");
    // The strengths are empty, which means in view but not heard; it must not be told as a
    // strength of 0.
    const std::string untracked = sentence("GPGSV,1,1,02,05,62,296,,13,29,052,");
    // In the cut series the first sentence brings a strength of 60, but the second breaks off at a
    // lost byte. The series is never whole, so the 47 of the one before it stands. Of two GGA
    // sentences the later counts, even when its count is empty.
    struct Sky {
        const char *legend;
        std::string epoch;
        std::string sky;
    } skies[] = {
        {"no GSV", rmc('V') + gga_none_used, "no satellites in view reported (no GSV sentence), 0 used"},
        {"GP, GL, GA and BD summed", v + gps_sky + glonass + galileo + beidou_old,
         "20 satellites in view, 0 used, the strongest at 51 dB-Hz"},
        {"GB as BD's later name: one talker", v + glonass + beidou_old + beidou_new,
         "7 satellites in view, 0 used, the strongest at 46 dB-Hz"},
        {"one talker on two signals", v + gps_two_bands, "4 satellites in view, 0 used, the strongest at 43 dB-Hz"},
        {"one talker on two signals, the second with more", v + gps_two_bands.substr(gps_two_bands.find("$", 1)) +
                                                                 gps_two_bands.substr(0, gps_two_bands.find("$", 1)),
         "4 satellites in view, 0 used, the strongest at 43 dB-Hz"},
        {"a GGA without a count after one with it", v + gps_sky + gga_none_used + sentence("GNGGA,155957.600,,,,,0,,99.99,,,,,,"),
         "10 satellites in view, none reported used (no GGA sentence with a count), the strongest at 47 dB-Hz"},
        {"satellites in view, none tracked", v + untracked,
         "2 satellites in view, 0 used, none of them heard (no signal strength)"},
        {"a series cut: the strongest of the last whole one",
         v + gps_sky + sentence("GPGSV,3,1,10,05,62,296,60") + "$GPGSV,3,2,10,20,71~" +
             sentence("GPGSV,3,3,10,30,19,200,26"),
         "10 satellites in view, 0 used, the strongest at 47 dB-Hz"},
        {"one satellite", v + sentence("GLGSV,1,1,01,65,33,041,12"),
         "1 satellite in view, 0 used, the strongest at 12 dB-Hz"},
    };
    for (const Sky &s : skies) {
        // The epochs run from 1 to 60 s, just far enough for the first mark, so one line is
        // expected. The sky is repeated in each of them and must not add up from one epoch to the
        // next.
        const Case c = {s.legend, start + epochs(1, 61, s.epoch),
                        "no fix yet, 60 s after the start: " + s.sky + no_fix_words + "\n"};
        check(c);
    }
}

// Bytes that are no sentence, or no sentence the watch reads, claim nothing: every case runs
// past the waits with sentences that would otherwise be news.
TEST(ReceiverWatch, malformed_fields_claim_nothing)
{
    const std::string fixed = rmc('A') + gga_14_used + gps_sky;
    // The true answers, both with success. If a bad sentence were taken for an answer with another
    // flag, it would be said.
    const std::string good = answer(220, 3) + answer(314, 3);
    // 200 characters, to overrun what the watch keeps of a sentence. One such sentence ends by
    // itself; the other is cut off by the '$' of the next, which has lost its own '$' here.
    const std::string long_body(200, '1');
    // Most of these are one detail away from a sentence that would count: the true checksum of the
    // first is 31, not 30. The strengths are 99 in most GSV lines, so that one wrongly read would
    // show above the true 47. In "\0012" the escape takes three octal digits: a byte of value 1
    // and then the flag 2.
    struct Bad {
        const char *legend;
        std::string bytes;
    } bads[] = {
        {"a wrong checksum", "$PMTK001,220,2*30\r\n"},
        {"no checksum", "$PMTK001,220,2\r\n"},
        {"a checksum of non-hex digits", "$PMTK001,220,2*3G\r\n"},
        {"an empty flag", sentence("PMTK001,220,")},
        {"a flag beyond 3", sentence("PMTK001,220,7")},
        {"a flag of two digits", sentence("PMTK001,220,02")},
        {"a flag not a digit", sentence("PMTK001,220,x")},
        {"a command not digits", sentence("PMTK001,2x0,2")},
        {"an empty command", sentence("PMTK001,,2")},
        {"a field too many", sentence("PMTK001,220,2,1")},
        {"an overlong sentence", sentence("PMTK001,220,2," + long_body)},
        {"an overlong sentence cut by the next", "$PMTK001,220,2," + long_body + answer(220, 2).substr(1)},
        {"a byte that did not come", "$PMTK001,220~,2*31\r\n"},
        {"a control byte inside", "$PMTK001,220,\0012*31\r\n"},
        {"an RMC status that is no status", sentence("GNRMC,155958.400,X,,,,,,,280524,,,N")},
        {"an RMC without status", sentence("GNRMC,155958.400")},
        {"GSV with non-digit counts", sentence("GPGSV,1,1,1x,05,62,296,99")},
        {"GSV numbered past its total", sentence("GPGSV,2,3,10,05,62,296,99")},
        {"GSV with a signal of non-digits", sentence("GPGSV,1,1,10,05,62,296,9x")},
        {"GSV with a signal of three digits", sentence("GPGSV,1,1,10,05,62,296,100")},
        {"GSV with a field left over", sentence("GPGSV,1,1,10,05,62,296,99,07,12")},
        {"GSV with an overlong count", sentence("GPGSV,1,1,0000010,05,62,296,99")},
        {"GSV with five satellites and a signal",
         sentence("GPGSV,1,1,10,05,62,296,99,06,62,296,99,07,62,296,99,08,62,296,99,09,62,296,99,1")},
        {"GSV with six satellites", sentence("GPGSV,1,1,10,05,62,296,99,06,62,296,99,07,62,296,99,"
                                             "08,62,296,99,09,62,296,99,10,62,296,99")},
        {"GGA with a count of non-digits", sentence("GNGGA,155957.600,,,,,0,1a,99.99,,,,,,")},
        {"a short address", sentence("GSV,1,1,10,05,62,296,99")},
        {"empty", "$*00\r\n"},
    };
    // Each before the answers (a false answer would be said, and the real one dropped) and
    // among epochs with a fix (a false no-fix or sky would be said at 61 s... it never is: the
    // fix holds). The sky's count and strongest would show in a no-fix line, checked below.
    const Case no_status = {"RMC with a status that is neither A nor V is no word on the fix",
                            commands_sent() + std::vector<Step>{read(0.7, good)} +
                                epochs(1, 70, sentence("GNRMC,155958.400,X,,,,,,,280524,,,N") + gps_sky),
                            ""};
    // The status X comes at 1 to 69 s, past the 60 s mark, and still no line is due: the watch
    // speaks of a fix only after a V or an A.
    check(no_status);
    for (const Bad &b : bads) {
        // The bad bytes stand before the answers, between them and the fix, and on both sides of
        // every epoch. They must neither make news nor spoil the sentence that follows them.
        const Case c = {b.legend,
                        commands_sent() +
                            std::vector<Step>{read(0.7, b.bytes + good + b.bytes + fixed)} +
                            epochs(1, 70, b.bytes + fixed + b.bytes),
                        ""};
        check(c);
        const std::string v = rmc('V') + gga_none_used + gps_sky;
        // Here the bytes come last in each epoch, after a whole sky, so a count or strength
        // wrongly taken from them would stand when the next epoch opens. The line at 60 s must
        // still give 10 in view, 0 used and 47.
        const Case sky = {b.legend, commands_sent() + std::vector<Step>{read(0.7, good)} + epochs(1, 61, v + b.bytes),
                          "no fix yet, 60 s after the start: 10 satellites in view, 0 used, the "
                          "strongest at 47 dB-Hz" + no_fix_words + "\n"};
        check(sky);
    }
}

// The words fit the caller's buffer and stay a line.
TEST(ReceiverWatch, words_cut_to_the_buffer)
{
    ReceiverWatch watch;
    // The start puts the rest of the watch in order, as the words are made from more than the news
    // set by hand below.
    receiver_watch_start(&watch, 0);
    // The news is set directly, so the words can be tried without a stream of 60 s; fix_wait_ns is
    // the wait that the text gives as 60 s.
    watch.news = {ReceiverNewsKind::no_fix_yet, -1, fix_wait_ns};
    char detail[16];
    const char *hint = nullptr;
    describe_receiver_news(detail, sizeof detail, &hint, &watch);
    // 15 characters and the NUL fill the 16 bytes, so the cut falls after the blank behind "60".
    EXPECT_STREQ(detail, "no fix yet, 60 ");
    // The hint comes back through its own pointer and not through the small buffer, so it is there
    // even when the detail is cut.
    EXPECT_NE(std::string(hint), "");
}

}  // namespace
