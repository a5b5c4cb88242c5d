// Where each epoch's lines come from: the synthetic fix, or a replayed log.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fix_model.h"
#include "pmtk.h"
#include "replay.h"

namespace sim {

class EpochSource {
public:
    explicit EpochSource(FixModel model) : model_(std::move(model)) {}
    EpochSource(std::vector<ReplayEpoch> epochs, bool loop)
        : replay_(std::move(epochs)), loop_(loop)
    {
    }

    // The lines of epoch number `epoch`; the fix then moves on by the interval. A replay gives
    // its epochs in turn, whatever the settings.
    std::vector<std::string> next(const OutputSettings &settings, unsigned long epoch);
    // An epoch that does not go out (the line is still busy): the fix moves on, a replay waits.
    void skip(const OutputSettings &settings);
    // A replay without --loop that has given its last epoch.
    bool finished() const;
    // Bytes of the fullest epoch, to judge whether an interval fits the line.
    std::size_t worst_epoch_bytes(const SentenceRates &rates) const;

private:
    std::optional<FixModel> model_;
    std::vector<ReplayEpoch> replay_;
    bool loop_ = false;
    std::size_t next_replay_ = 0;
};

}  // namespace sim
