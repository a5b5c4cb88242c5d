// 799-byte chunks of receiver output such as one pass reads, for the benchmarks.
#pragma once
#include <cstddef>
#include <string>

// Where a pass typically finds the RMC sentence: just after the tail of the previous epoch's
// last sentence; and the last start position the reader looks at.
constexpr size_t rmc_near_start = 40;
constexpr size_t rmc_at_bound = 728;

// One chunk with the RMC sentence starting at byte offset (the reader scans up to 728),
// the rest filled with the other sentences of an epoch, cut wherever the chunk cuts them.
std::string chunk_with_rmc_at(size_t offset);

// One chunk of the other sentences only: the reader scans all of it and parses nothing.
std::string chunk_without_rmc();
