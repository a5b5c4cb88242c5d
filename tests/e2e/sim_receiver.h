// The simulated receiver (gnss-sim) as the far end of the program's serial line.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "harness.h"

namespace e2e {

// Runs gnss-sim on a new pseudo-terminal published at link(), with `args` (faults, pacing).
// The destructor ends a receiver still running and removes its files.
class SimReceiver {
public:
    explicit SimReceiver(const std::vector<std::string> &args);
    ~SimReceiver();
    SimReceiver(const SimReceiver &) = delete;
    SimReceiver &operator=(const SimReceiver &) = delete;

    const std::string &link() const { return link_; }
    // The wait status once the receiver has ended within timeout.
    std::optional<int> wait(Clock::duration timeout);
    std::string err() const;

private:
    std::string dir_;
    std::string link_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace e2e
