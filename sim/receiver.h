// The receiver's run: epochs out at the interval, paced; commands in, answered; faults applied.
#pragma once
#include "epoch_source.h"
#include "options.h"
#include "recorder.h"
#include "transport.h"

namespace sim {

// Runs until a stop signal, the planned hang-up, or the peer going away (0), or a line error
// (1, with a line on stderr). The line is left open for the caller to close.
int run_receiver(const Options &options, const Line &line, EpochSource &source,
                 Recorder &recorder);

}  // namespace sim
