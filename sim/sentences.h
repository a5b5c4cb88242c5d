// The NMEA sentences the simulated receiver emits for a fix, in PMTK314's order.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "fix_model.h"

namespace sim {

// One rate per PMTK314 value: 0 off, N = in every Nth epoch.
constexpr std::size_t pmtk314_values = 19;
using SentenceRates = std::array<unsigned char, pmtk314_values>;
constexpr unsigned char max_sentence_rate = 5;

// Positions in PMTK314's list. 8 to 16 are reserved or vendor sentences and 18 is the channel
// status, none of which this receiver emits.
namespace rate_index {
constexpr std::size_t gll = 0, rmc = 1, vtg = 2, gga = 3, gsa = 4, gsv = 5, grs = 6, gst = 7,
                      zda = 17;
}

// What a receiver sends before it is told otherwise: RMC, VTG, GGA, GSA and GSV every fix.
SentenceRates default_rates();

// The framed sentences of epoch number `epoch` (counted from 0): each enabled sentence whose
// rate divides `epoch`, in PMTK314's order; GSV is several sentences.
std::vector<std::string> build_epoch(const Fix &fix, const SentenceRates &rates,
                                     unsigned long epoch);

// Bytes of the fullest epoch for these rates: every enabled sentence at once (epoch 0).
std::size_t worst_epoch_bytes(const Fix &fix, const SentenceRates &rates);

}  // namespace sim
