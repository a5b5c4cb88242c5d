// A receiver log played back: its lines as they are, in epochs, '#' comment lines left out.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The lines of one epoch, each with its own line end as the file has it.
using ReplayEpoch = std::vector<std::string>;

// Reads a log of at most 16 MiB. Lines starting with '#' are dropped. A new epoch begins at
// each line with the same address (the text before its first comma) as the first line kept,
// as a receiver's cycle starts with the same sentence each time. nullopt with a reason when
// the file cannot be read, is too large or holds no lines.
std::optional<std::vector<ReplayEpoch>> load_replay(const std::string &path, std::string *error);

}  // namespace sim
