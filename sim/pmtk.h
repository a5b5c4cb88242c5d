// PMTK commands the simulated receiver understands, and its $PMTK001 answers.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sentences.h"

namespace sim {

// What the commands change: how often an epoch goes out and what is in it.
struct OutputSettings {
    long interval_ms = 1000;
    SentenceRates rates = default_rates();
};

// $PMTK001 flags, as MTK receivers give them.
enum class AckFlag { invalid = 0, unsupported = 1, failed = 2, done = 3 };

// Flags chosen for the answers to PMTK220 and PMTK314 (--answer), whatever the command: the
// setting changes only when the chosen flag is 3 and the command would have taken.
struct ChosenAnswers {
    std::optional<AckFlag> interval;
    std::optional<AckFlag> sentences;
};

// How much the line carries, for refusing an interval the selected sentences cannot fit in.
struct LineBudget {
    std::size_t epoch_bytes;  // the fullest epoch with the current sentences
    long bytes_per_second;    // 0: no check
};

// Acts on one received line (line end removed). For a well-framed "$PMTKnnn,..." command:
// applies it to `settings` and returns the framed "$PMTK001,nnn,flag" answer. Anything else
// (no '$PMTK', a wrong or missing checksum) gets no answer: nullopt.
//   PMTK220,<ms>     100..10000 ms: done, or failed (interval kept) when the budget is exceeded
//   PMTK314,<19 v>   each 0..5: done; any other shape: invalid
//   other PMTKnnn    unsupported
// A flag in `chosen` for PMTK220 or PMTK314 replaces the one worked out.
std::optional<std::string> pmtk_answer(std::string_view line, OutputSettings &settings,
                                       const LineBudget &budget, const ChosenAnswers &chosen = {});

}  // namespace sim
