// The one clock the receiver keeps time by.
#pragma once
#include <cstdint>
#include <time.h>

namespace sim {

inline std::int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace sim
