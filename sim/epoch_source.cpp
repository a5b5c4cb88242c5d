// Where each epoch's lines come from: the synthetic fix, or a replayed log.
#include "epoch_source.h"

#include <algorithm>

#include "sentences.h"

namespace sim {

std::vector<std::string> EpochSource::next(const OutputSettings &settings, unsigned long epoch)
{
    if (model_) {
        // The lines are built from the fix as it stands and only then does it advance, so the
        // first call shows the model's starting fix.
        std::vector<std::string> lines = build_epoch(model_->fix(), settings.rates, epoch);
        model_->advance(settings.interval_ms);
        return lines;
    }
    if (finished())
        return {};
    std::vector<std::string> lines = replay_[next_replay_++];
    // Wrapping as the last epoch is handed out keeps finished() false for a looping replay; an
    // empty one never gets here and counts as finished from the start.
    if (loop_ && next_replay_ == replay_.size())
        next_replay_ = 0;
    return lines;
}

void EpochSource::skip(const OutputSettings &settings)
{
    if (model_)
        model_->advance(settings.interval_ms);
}

bool EpochSource::finished() const
{
    return !model_ && next_replay_ == replay_.size();
}

std::size_t EpochSource::worst_epoch_bytes(const SentenceRates &rates) const
{
    // The sim:: is needed: inside the class the plain name finds this member, not the free
    // function.
    if (model_)
        return sim::worst_epoch_bytes(model_->fix(), rates);
    std::size_t worst = 0;
    for (const ReplayEpoch &epoch : replay_) {
        std::size_t bytes = 0;
        for (const std::string &line : epoch)
            bytes += line.size();
        worst = std::max(worst, bytes);
    }
    return worst;
}

}  // namespace sim
