// A receiver log played back: its lines as they are, in epochs, '#' comment lines left out; or
// the whole file as it is.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The lines of one epoch, each with its own line end as the file has it.
using ReplayEpoch = std::vector<std::string>;

enum class ReplayCut { epochs, as_is };

// Reads a log of at most 16 MiB. Cut in epochs: lines starting with '#' are dropped, and a new
// epoch begins at each line with the same address (the text before its first comma) as the
// first line kept, as a receiver's cycle starts with the same sentence each time. As it is:
// every line kept, each one an "epoch" of its own, so that the file's bytes are all there in
// order. nullopt with a reason when the file cannot be read, is too large or holds no lines.
std::optional<std::vector<ReplayEpoch>> load_replay(const std::string &path, ReplayCut cut,
                                                    std::string *error);

}  // namespace sim
