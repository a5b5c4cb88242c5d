// The simulated receiver's command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "faults.h"
#include "pmtk.h"
#include "utc_time.h"

namespace sim {

struct Options {
    // Where the line is: a new pseudo-terminal (its slave published at `link`, if given), an
    // existing terminal or unix socket to connect to (`device`), or a unix socket to listen on
    // for one connection (`socket`).
    std::string link;
    std::string device;
    std::string socket;

    long baud = 9600;
    std::size_t burst = 16;
    bool unpaced = false;
    bool rate_check = true;
    bool deaf = false;     // hears no command: answers nothing, keeps its own settings
    ChosenAnswers answers;

    std::uint64_t seed = 1;
    UtcTime start;  // date and time of the first fix
    double no_fix_s = 0;  // searching this long first: satellites in view, none used

    std::string replay;
    bool loop = false;
    bool as_is = false;  // the replayed file's bytes back to back, not one epoch per interval
    std::string record;

    Faults faults;
    std::optional<double> hangup_after_s;
    std::optional<unsigned long> hangup_after_sentences;
    // Well-framed commands to hear before the first sentence goes out; 0: talk from the start.
    unsigned long wait_for_commands = 0;
};

// The usage text that --help prints.
extern const char usage_text[];

enum class ParseResult { run, help, version, bad };

// Fills `options` from argv. On bad input writes one line "gnss-sim: ..." to stderr and
// returns bad.
ParseResult parse_options(int argc, char **argv, Options &options);

}  // namespace sim
