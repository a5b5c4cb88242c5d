// The simulated receiver's command line.
#include "options.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string_view>

namespace sim {

// Turns argv into an Options and refuses bad values and bad combinations. parse_options() has
// getopt_long() match each word against long_options, and take() stores the checked value for the
// Key that comes back, so a new option needs a Key, a table row, a case and its text here. Each
// value is checked as it is read, and the rules between options only after the loop, so options
// may come in any order. Any result but ParseResult::run ends parsing at once and can leave
// Options partly filled. Nothing ties the defaults and limits quoted in this text to the
// initialisers in Options or the bounds in take(): change them together.
const char usage_text[] =
    "Usage: gnss-sim [OPTION]...\n"
    "A simulated GNSS receiver that speaks NMEA 0183 and PMTK commands on a serial line.\n"
    "\n"
    "Line (default: a new pseudo-terminal, its path printed on stdout):\n"
    "  --link PATH               also publish the pseudo-terminal as a symlink at PATH\n"
    "  --device PATH             use an existing terminal, or connect to the unix socket PATH\n"
    "  --socket PATH             listen on the unix socket PATH and serve one connection\n"
    "                            (for qemu -serial unix:PATH)\n"
    "  --baud N                  line rate, 8N1 (default 9600: 960 bytes a second)\n"
    "  --burst N                 bytes delivered at once, as a UART FIFO does, when the last\n"
    "                            of them is in (default 16; 8 as the Pi's PL011 at half its\n"
    "                            FIFO); the rest of a burst 32 bit times after its last byte\n"
    "  --unpaced                 write as fast as the line takes it\n"
    "\n"
    "Output:\n"
    "  --seed N                  steers the synthetic fix's walk and sky (default 1)\n"
    "  --start-time hhmmss       UTC time of the first fix (default 000000)\n"
    "  --date ddmmyy             UTC date of the first fix (default 010125)\n"
    "  --no-fix-for SECONDS      no fix for SECONDS first, as after a cold start or indoors:\n"
    "                            the satellites in view in GSV, none used, RMC status V;\n"
    "                            then the fix\n"
    "  --replay FILE             send FILE instead, cut into epochs at its first line's\n"
    "                            sentence, one epoch per output interval ('#' lines left out)\n"
    "  --as-is                   with --replay: send every byte of FILE back to back, at the\n"
    "                            line's rate (or --unpaced), without epochs\n"
    "  --loop                    start FILE again at its end (default: go quiet)\n"
    "  --no-rate-check           accept any PMTK220 interval, even one the line cannot carry\n"
    "  --answer COMMAND=FLAG     answer PMTK220 or PMTK314 (COMMAND 220 or 314) with FLAG,\n"
    "                            0 to 3, whatever it asks; the setting changes only with 3\n"
    "                            (may be given for both)\n"
    "  --deaf                    hear no command, as a receiver whose RX is not wired or that\n"
    "                            speaks no PMTK: no answer, its own settings kept\n"
    "\n"
    "For tests:\n"
    "  --record FILE             append each received line to FILE with its times\n"
    "  --wait-for-command[=N]    send no sentences until N PMTK commands (default 1) with a\n"
    "                            good checksum have come in; they are answered as they come,\n"
    "                            and the first epoch follows the Nth answer\n"
    "  --fault KIND[=N]          misbehave; may be given more than once:\n"
    "                              silence[=SECONDS]  send nothing (after SECONDS)\n"
    "                              garbage[=N]        random bytes between sentences\n"
    "                              nul[=N], ff[=N]    NUL or 0xFF bytes between sentences\n"
    "                              cut[=N]            RMC ends before its E/W field\n"
    "                            (N: every Nth epoch, default every epoch)\n"
    "  --hangup-after SECONDS    go away: close the line and exit after SECONDS\n"
    "  --hangup-after-sentences N  the same after N sentences\n"
    "  --help                    show this and exit\n"
    "  --version                 print the name and version and exit\n"
    "\n"
    "Commands answered with $PMTK001: PMTK220 (output interval, 100 to 10000 ms; refused with\n"
    "flag 2 when the selected sentences do not fit the line), PMTK314 (19 rates 0 to 5: GLL,\n"
    "RMC, VTG, GGA, GSA, GSV, GRS, GST, 9 reserved, ZDA, channel status): flag 3; either out\n"
    "of range or of another shape: flag 0, nothing changed; others: flag 1.\n"
    "SIGINT or SIGTERM end it and remove the link. Exit status 2: bad command line.\n";

namespace {

// Starts at 256 so that no key equals a character code: getopt_long() returns '?' and ':' through
// the same int, and parse_options() tells failures from options by them.
enum Key {
    key_link = 256, key_device, key_socket, key_baud, key_burst, key_unpaced, key_seed,
    key_start_time, key_date, key_replay, key_as_is, key_loop, key_no_rate_check, key_record, key_fault,
    key_hangup_after, key_hangup_after_sentences, key_wait_for_command, key_help, key_version,
    key_no_fix_for, key_answer, key_deaf,
};

// The null flag pointers make getopt_long() return the key itself, and the row of zeros ends the
// table. An optional_argument is taken only in the = form: in "--wait-for-command 3" the 3 is left
// over and refused as an unexpected argument.
const option long_options[] = {
    {"link", required_argument, nullptr, key_link},
    {"device", required_argument, nullptr, key_device},
    {"socket", required_argument, nullptr, key_socket},
    {"baud", required_argument, nullptr, key_baud},
    {"burst", required_argument, nullptr, key_burst},
    {"unpaced", no_argument, nullptr, key_unpaced},
    {"seed", required_argument, nullptr, key_seed},
    {"start-time", required_argument, nullptr, key_start_time},
    {"date", required_argument, nullptr, key_date},
    {"replay", required_argument, nullptr, key_replay},
    {"as-is", no_argument, nullptr, key_as_is},
    {"loop", no_argument, nullptr, key_loop},
    {"no-rate-check", no_argument, nullptr, key_no_rate_check},
    {"no-fix-for", required_argument, nullptr, key_no_fix_for},
    {"answer", required_argument, nullptr, key_answer},
    {"deaf", no_argument, nullptr, key_deaf},
    {"record", required_argument, nullptr, key_record},
    {"fault", required_argument, nullptr, key_fault},
    {"hangup-after", required_argument, nullptr, key_hangup_after},
    {"hangup-after-sentences", required_argument, nullptr, key_hangup_after_sentences},
    {"wait-for-command", optional_argument, nullptr, key_wait_for_command},
    {"help", no_argument, nullptr, key_help},
    {"version", no_argument, nullptr, key_version},
    {nullptr, 0, nullptr, 0},
};

// Gives messages the full name even when a unique abbreviation was typed, which getopt_long()
// accepts. The loop also visits the last row, but its null name is not returned for a Key, as none
// is 0.
const char *name_of(int key)
{
    for (const option &o : long_options)
        if (o.val == key)
            return o.name;
    return "?";
}

// Returns the result as well as printing, so that a case can report and leave in one statement.
// `what` has to read on into the value: "--baud: wants a rate from 50 to 4000000, not '12'".
// `value` is printed with %s and must not be null.
ParseResult bad(const char *option, const char *what, const char *value)
{
    (void)std::fprintf(stderr, "gnss-sim: --%s: %s, not '%s'\n", option, what, value);
    return ParseResult::bad;
}

// On false, `out` may already hold the refused number, since the range is tested after
// from_chars() has stored it: "--baud 12" leaves 12 in o.baud. The caller must then give up, as
// take() does.
template <typename T>
bool whole_number(const char *text, T lo, T hi, T &out)
{
    std::string_view s(text);
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars() stops at the first character it cannot use, so the end test is what refuses
    // "96x0" after 96 was read. Blanks and '+' are not skipped, and a number too big for T is an
    // error, not a wrapped value.
    return !s.empty() && error == std::errc() && end == s.data() + s.size() && out >= lo &&
           out <= hi;
}

bool seconds(const char *text, double &out)
{
    char *end = nullptr;
    out = std::strtod(text, &end);
    // "0.5" and "1e3" pass; "5s" fails because `end` stops at the 's'. strtod() also reads "inf"
    // and "nan" to their end and turns "1e999" into infinity, which is why isfinite() is needed.
    return *text != '\0' && *end == '\0' && std::isfinite(out) && out > 0;
}

// "220=2": the flag PMTK220 (or PMTK314) is answered with.
bool chosen_answer(const char *text, ChosenAnswers &answers)
{
    std::string_view s(text);
    int flag = 0;
    // The length test must come first: it makes s[3] and text + 4 valid and leaves exactly one
    // character for the flag. "220=2" gives 2, "220=03" is too long and "220=4" is out of range.
    if (s.size() != 5 || s[3] != '=' || !whole_number(text + 4, 0, 3, flag))
        return false;
    const std::string_view command = s.substr(0, 3);
    // Must precede the assignment, which takes whatever is not 220 for 314.
    if (command != "220" && command != "314")
        return false;
    (command == "220" ? answers.interval : answers.sentences) = static_cast<AckFlag>(flag);
    return true;
}

// Baud rates from 50 (the slowest termios rate) to 4 Mbit/s (the fastest Linux knows).
constexpr long min_baud = 50;
constexpr long max_baud = 4'000'000;
// Run::send() hands over at most 4096 bytes in one write, so a larger burst could not go out in
// one piece.
constexpr std::size_t max_burst = 4096;

// Here ParseResult::run means that the option was taken and parsing goes on. A repeated option
// overwrites its earlier value, but --answer keeps 220 and 314 apart and each --fault is parsed
// into the same Faults. `arg` is null for an option without a value.
ParseResult take(int key, const char *arg, Options &o)
{
    const char *name = name_of(key);
    switch (key) {
    case key_link: o.link = arg; break;
    case key_device: o.device = arg; break;
    case key_socket: o.socket = arg; break;
    case key_baud:
        // 0 must stay out, because Pacer takes it for unpaced. Run::on_line() also derives its
        // budget as baud / 10, where 0 means no check; the lowest rate, 50, still gives 5 bytes a
        // second.
        if (!whole_number(arg, min_baud, max_baud, o.baud))
            return bad(name, "wants a rate from 50 to 4000000", arg);
        break;
    case key_burst:
        // T is spelled out because 1 and max_burst differ in type and it could not be deduced. 0
        // is refused since Pacer takes remainders by the burst.
        if (!whole_number<std::size_t>(arg, 1, max_burst, o.burst))
            return bad(name, "wants a byte count from 1 to 4096", arg);
        break;
    case key_unpaced: o.unpaced = true; break;
    case key_seed:
        if (!whole_number<std::uint64_t>(arg, 0, UINT64_MAX, o.seed))
            return bad(name, "wants a whole number", arg);
        break;
    case key_start_time: {
        // The optional keeps midnight, 0 ms, apart from a failed parse.
        std::optional<long> ms = utc_parse_hhmmss(arg);
        if (!ms)
            return bad(name, "wants hhmmss", arg);
        o.start.ms_of_day = *ms;
        break;
    }
    case key_date:
        if (!utc_parse_ddmmyy(arg, o.start))
            return bad(name, "wants a date ddmmyy", arg);
        break;
    case key_replay: o.replay = arg; break;
    case key_as_is: o.as_is = true; break;
    case key_loop: o.loop = true; break;
    case key_no_rate_check: o.rate_check = false; break;
    case key_no_fix_for:
        if (!seconds(arg, o.no_fix_s))
            return bad(name, "wants a number of seconds above 0", arg);
        break;
    case key_answer:
        if (!chosen_answer(arg, o.answers))
            return bad(name, "wants 220=FLAG or 314=FLAG, FLAG 0 to 3", arg);
        break;
    case key_deaf: o.deaf = true; break;
    case key_record: o.record = arg; break;
    case key_fault: {
        std::string error;
        // The parser words its own reason, so this case prints that instead of calling bad().
        if (!parse_fault(arg, o.faults, &error)) {
            (void)std::fprintf(stderr, "gnss-sim: --fault: %s\n", error.c_str());
            return ParseResult::bad;
        }
        break;
    }
    case key_hangup_after: {
        // Read into a local first, since the field is an optional whose mere presence sets a
        // deadline in the run.
        double s;
        if (!seconds(arg, s))
            return bad(name, "wants a number of seconds above 0", arg);
        o.hangup_after_s = s;
        break;
    }
    case key_hangup_after_sentences: {
        unsigned long n;
        if (!whole_number<unsigned long>(arg, 1, ULONG_MAX, n))
            return bad(name, "wants a sentence count above 0", arg);
        o.hangup_after_sentences = n;
        break;
    }
    case key_wait_for_command:
        // Without "=N" `arg` is null and this 1 stands; with it, whole_number() replaces the 1.
        o.wait_for_commands = 1;
        if (arg && !whole_number<unsigned long>(arg, 1, ULONG_MAX, o.wait_for_commands))
            return bad(name, "wants a command count above 0", arg);
        break;
    // Leaves the loop at once: a bad option before --help is still reported, but nothing after it
    // is read and the checks between options are skipped.
    case key_help: return ParseResult::help;
    case key_version: return ParseResult::version;
    }
    return ParseResult::run;
}

}  // namespace

ParseResult parse_options(int argc, char **argv, Options &options)
{
    // Silences getopt_long()'s own messages, as the loop prints one line of its own. optind is
    // global, so it is set back to the first argument for each call.
    opterr = 0;
    optind = 1;
    int key;
    // The option string names no letters, so there are no short options. Its leading ':' makes a
    // missing value come back as ':' instead of '?'.
    while ((key = getopt_long(argc, argv, ":", long_options, nullptr)) != -1) {
        if (key == '?' || key == ':') {
            // For an unknown short option optopt holds the character, and optind may not have
            // moved past its word yet. For an unknown long one glibc sets optopt to 0, and for
            // "--loop=1" to the key, above 255; both go to the branch that prints the whole word.
            if (key == '?' && optopt > ' ' && optopt < 0x7F)
                (void)std::fprintf(stderr, "gnss-sim: '-%c' is not an option (see --help)\n", optopt);
            else
                (void)std::fprintf(stderr, "gnss-sim: '%s' %s (see --help)\n", argv[optind - 1],
                                   key == ':' ? "needs a value" : "is not an option");
            return ParseResult::bad;
        }
        ParseResult result = take(key, optarg, options);
        if (result != ParseResult::run)
            return result;
    }
    // glibc moves words that are not options to the end of argv, so a stray word is found here
    // wherever it stood.
    if (optind < argc) {
        (void)std::fprintf(stderr, "gnss-sim: unexpected argument '%s' (see --help)\n", argv[optind]);
        return ParseResult::bad;
    }
    // Each term is 0 or 1, so the sum counts how many of the three were given.
    if (!options.device.empty() + !options.socket.empty() + !options.link.empty() > 1) {
        (void)std::fprintf(stderr, "gnss-sim: give at most one of --link, --device and --socket\n");
        return ParseResult::bad;
    }
    if ((options.loop || options.as_is) && options.replay.empty()) {
        (void)std::fprintf(stderr, "gnss-sim: --%s needs --replay FILE\n", options.loop ? "loop" : "as-is");
        return ParseResult::bad;
    }
    // Run::on_line() returns before answering or counting when deaf, so a wait for commands would
    // never end. The answers are tested for presence: "220=0" counts as given although its flag is
    // 0.
    if (options.deaf && (options.wait_for_commands > 0 || options.answers.interval || options.answers.sentences)) {
        (void)std::fprintf(stderr, "gnss-sim: --deaf hears no command: no --wait-for-command or --answer\n");
        return ParseResult::bad;
    }
    // 0 stands for not given, as seconds() accepts only numbers above 0.
    if (options.no_fix_s > 0 && !options.replay.empty()) {
        (void)std::fprintf(stderr, "gnss-sim: --no-fix-for is the synthetic fix's: no --replay\n");
        return ParseResult::bad;
    }
    const Faults &f = options.faults;
    // Run::queue_as_is() does not pass its lines through apply_faults(), so these faults would do
    // nothing. Silence is handled in Run::go() and works in both modes.
    if (options.as_is && (f.garbage_every || f.nul_every || f.ff_every || f.cut_every)) {
        (void)std::fprintf(stderr, "gnss-sim: --as-is sends the file as it is: no --fault but silence\n");
        return ParseResult::bad;
    }
    return ParseResult::run;
}

}  // namespace sim
