// Misbehaviour on purpose: silence, junk between sentences, RMC sentences cut short.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "random.h"

namespace sim {

struct Faults {
    std::optional<double> silence_after_s;  // nothing goes out from then on (0: never anything)
    // Every Nth epoch (0: never) gets the fault.
    unsigned garbage_every = 0;  // random bytes before each sentence
    unsigned nul_every = 0;      // NUL bytes before each sentence
    unsigned ff_every = 0;       // 0xFF bytes before each sentence
    unsigned cut_every = 0;      // RMC ends right after its longitude, before the E/W field
};

// Adds one "--fault" value: KIND or KIND=N, KIND one of silence (N seconds, default 0),
// garbage, nul, ff, cut (N: every Nth epoch, default 1). False with a reason on bad input.
bool parse_fault(std::string_view text, Faults &faults, std::string *error);

struct EpochItem {
    std::string bytes;
    bool sentence;  // false for injected junk
};

// The lines of epoch number `epoch` as they go on the line, with the faults due in it.
std::vector<EpochItem> apply_faults(const Faults &faults, unsigned long epoch, Random &random,
                                    const std::vector<std::string> &lines);

}  // namespace sim
