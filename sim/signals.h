// SIGINT, SIGTERM and SIGHUP end the run: they are held back everywhere but inside ppoll.
#pragma once
#include <signal.h>

namespace sim {

// Blocks the three signals, notes their arrival in a flag, ignores SIGPIPE (a peer gone is
// seen as a failed write, not a killed process).
void signals_install();
// The mask to hand to ppoll: the blocked signals let in while waiting.
const sigset_t *signals_wait_mask();
bool stop_requested();

}  // namespace sim
