// A receiver log played back: its lines as they are, in epochs, '#' comment lines left out; or
// the whole file as it is.
#include "replay.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

namespace sim {
namespace {

constexpr std::size_t max_replay_bytes = 16u << 20;

// Stopping at the line end as well lets a line without a comma compare equal whether it ends in
// LF, CR LF or nothing.
std::string_view address(std::string_view line)
{
    return line.substr(0, line.find_first_of(",\r\n"));
}

}  // namespace

std::optional<std::vector<ReplayEpoch>> load_replay(const std::string &path, ReplayCut cut,
                                                    std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char block[4096];
    // The last, short block fails the read but still has a count, so it is kept; the read after
    // that counts 0 and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_replay_bytes) {
            *error = path + " is larger than 16 MiB";
            return std::nullopt;
        }
    }

    std::vector<ReplayEpoch> epochs;
    std::string first_address;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // `end` lies past the newline, so a line is never empty and front() below is valid. A last
        // line without a newline is kept as it is.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        start = end;
        if (cut == ReplayCut::as_is) {
            epochs.push_back({std::move(line)});
            continue;
        }
        if (line.front() == '#')
            continue;
        if (epochs.empty())
            first_address = address(line);
        // Lines with addresses A, B, A, B make two epochs: the first A opens one because none
        // exists, and the second A matches `first_address` and opens the next.
        if (epochs.empty() || address(line) == first_address)
            epochs.emplace_back();
        epochs.back().push_back(std::move(line));
    }
    if (epochs.empty()) {
        *error = path + " holds no lines to replay";
        return std::nullopt;
    }
    return epochs;
}

}  // namespace sim
