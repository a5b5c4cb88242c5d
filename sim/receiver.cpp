// The receiver's run: epochs out at the interval, paced; commands in, answered; faults applied.
#include "receiver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <poll.h>
#include <unistd.h>

#include "clock.h"
#include "output_queue.h"
#include "pacer.h"
#include "signals.h"

namespace sim {
namespace {

constexpr std::int64_t ns_per_ms = 1'000'000;
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
// A new epoch is dropped while this much is still waiting for the line, as a receiver's
// transmit buffer overflows when the sentences do not fit the interval.
constexpr std::size_t queue_limit = 4096;
// Bytes handed to one write when unpaced.
constexpr std::size_t unpaced_chunk = 4096;
constexpr std::size_t read_chunk = 512;

std::int64_t after_seconds(std::int64_t start, const std::optional<double> &s)
{
    return s ? start + static_cast<std::int64_t>(*s * 1e9) : never;
}

// The command in a received line: from its last '$' to before its line end.
std::string_view command_text(std::string_view bytes)
{
    std::size_t dollar = bytes.rfind('$');
    if (dollar == std::string_view::npos)
        return {};
    bytes.remove_prefix(dollar);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.remove_suffix(1);
    return bytes;
}

class Run {
public:
    Run(const Options &options, const Line &line, EpochSource &source, Recorder &recorder)
        : options_(options), line_(line), source_(source), recorder_(recorder),
          pacer_(options.unpaced ? 0 : options.baud, options.burst),
          junk_random_(options.seed ^ 0x6A756E6BULL),
          assembler_([this](const ReceivedLine &received) { on_line(received); }),
          commands_awaited_(options.wait_for_commands)
    {
    }

    int go();

private:
    void on_line(const ReceivedLine &received);
    void wake_line(std::int64_t now);
    void queue_epoch(std::int64_t at);
    void queue_as_is(std::int64_t now);
    bool send(std::int64_t now);
    bool receive(std::int64_t now);
    std::int64_t next_deadline() const;

    const Options &options_;
    const Line &line_;
    EpochSource &source_;
    Recorder &recorder_;
    OutputSettings settings_;
    OutputQueue queue_;
    Pacer pacer_;
    Random junk_random_;
    LineAssembler assembler_;

    unsigned long commands_awaited_;  // before the first epoch
    unsigned long epoch_ = 0;
    unsigned long sentences_sent_ = 0;
    std::int64_t next_epoch_ns_ = 0;
    std::int64_t silence_ns_ = never;
    std::int64_t hangup_ns_ = never;
    bool silent_ = false;
    bool streaming_ = false;  // a replay as it is has begun
    bool write_blocked_ = false;
    bool peer_gone_ = false;
};

void Run::on_line(const ReceivedLine &received)
{
    recorder_.write(received);
    if (options_.deaf)
        return;
    long bytes_per_second = options_.rate_check ? options_.baud / 10 : 0;
    LineBudget budget{source_.worst_epoch_bytes(settings_.rates), bytes_per_second};
    std::optional<std::string> answer = pmtk_answer(command_text(received.bytes), settings_, budget,
                                                     options_.answers);
    if (!answer)
        return;
    if (!silent_) {
        wake_line(received.last_ns);
        // Bytes already on the line go first: the answer waits for the sentence they are in.
        queue_.push_answer(std::move(*answer), pacer_.begun(received.last_ns, queue_.bytes()));
    }
    // The first epoch is due now, so it follows this answer on the line.
    if (commands_awaited_ > 0 && --commands_awaited_ == 0)
        next_epoch_ns_ = received.last_ns;
}

// Bytes queued while nothing waits begin their line time now, not when the line went quiet.
void Run::wake_line(std::int64_t now)
{
    if (queue_.empty())
        pacer_.idle(now);
}

// The epoch due at `at` begins on the line then, even when the process woke late.
void Run::queue_epoch(std::int64_t at)
{
    if (silent_ || source_.finished())
        return;
    if (queue_.bytes() >= queue_limit) {
        source_.skip(settings_);
        return;
    }
    wake_line(at);
    for (EpochItem &item :
         apply_faults(options_.faults, epoch_, junk_random_, source_.next(settings_, epoch_)))
        queue_.push_back(std::move(item.bytes), item.sentence);
}

// A replay as it is: the file's lines back to back, kept queued ahead of the line, whatever
// the interval.
void Run::queue_as_is(std::int64_t now)
{
    wake_line(now);
    while (!silent_ && !source_.finished() && queue_.bytes() < queue_limit)
        for (std::string &line : source_.next(settings_, epoch_++))
            queue_.push_back(std::move(line));
}

// One burst (or, unpaced, all the line takes). False when the line failed.
bool Run::send(std::int64_t now)
{
    while (!queue_.empty() && !write_blocked_) {
        std::size_t allowed = std::min(pacer_.allowance(now, queue_.bytes()), unpaced_chunk);
        if (allowed == 0)
            return true;
        // A receiver that goes away after N sentences must not have begun the next one.
        if (options_.hangup_after_sentences)
            allowed = std::min(allowed, queue_.front().size());
        std::string burst = queue_.peek(allowed);
        ssize_t n = write(line_.fd, burst.data(), burst.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            if (errno == EIO || errno == EPIPE || errno == ECONNRESET) {
                peer_gone_ = true;
                return true;
            }
            (void)std::fprintf(stderr, "gnss-sim: cannot write to the line: %s\n", std::strerror(errno));
            return false;
        }
        std::size_t written = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (options_.unpaced) {
            write_blocked_ = written < burst.size();
            sentences_sent_ += queue_.consume(written);
            continue;
        }
        // Paced: the burst took its time on the line even if nobody took it in; what the far
        // end had no room for is lost, as it is on a real line.
        sentences_sent_ += queue_.consume(burst.size());
        pacer_.sent(burst.size(), now);
        return true;
    }
    return true;
}

// False when the line failed.
bool Run::receive(std::int64_t now)
{
    char bytes[read_chunk];
    ssize_t n = read(line_.fd, bytes, sizeof bytes);
    if (n > 0) {
        assembler_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), now);
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n == 0 || errno == EIO || errno == ECONNRESET) {
        peer_gone_ = true;
        return true;
    }
    (void)std::fprintf(stderr, "gnss-sim: cannot read from the line: %s\n", std::strerror(errno));
    return false;
}

std::int64_t Run::next_deadline() const
{
    std::int64_t deadline = std::min({next_epoch_ns_, hangup_ns_, silent_ ? never : silence_ns_});
    // A replay as it is that the line has taken all of (unpaced) has more to queue at once.
    if (streaming_ && queue_.empty() && !source_.finished() && !silent_)
        return 0;
    if (!queue_.empty() && !write_blocked_)
        deadline = std::min(deadline, pacer_.due_ns(queue_.bytes()));
    return deadline;
}

int Run::go()
{
    std::int64_t start = monotonic_ns();
    next_epoch_ns_ = commands_awaited_ > 0 ? never : start;
    silence_ns_ = after_seconds(start, options_.faults.silence_after_s);
    hangup_ns_ = after_seconds(start, options_.hangup_after_s);

    for (;;) {
        std::int64_t now = monotonic_ns();
        if (stop_requested() || peer_gone_ || now >= hangup_ns_ ||
            (options_.hangup_after_sentences && sentences_sent_ >= *options_.hangup_after_sentences))
            break;
        if (now >= silence_ns_ && !silent_) {
            silent_ = true;
            queue_.clear();
        }
        if (now >= next_epoch_ns_ && options_.as_is) {
            streaming_ = true;
            next_epoch_ns_ = never;
        } else if (now >= next_epoch_ns_) {
            queue_epoch(next_epoch_ns_);
            ++epoch_;
            next_epoch_ns_ += settings_.interval_ms * ns_per_ms;
            if (next_epoch_ns_ <= now)  // fell behind (a stopped process): no catching up
                next_epoch_ns_ = now + settings_.interval_ms * ns_per_ms;
        }
        if (streaming_)
            queue_as_is(now);
        if (!send(now))
            return 1;

        std::int64_t wait_ns = std::max<std::int64_t>(0, next_deadline() - monotonic_ns());
        timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000),
                         static_cast<long>(wait_ns % 1'000'000'000)};
        pollfd watch{line_.fd, static_cast<short>(POLLIN | (write_blocked_ ? POLLOUT : 0)), 0};
        int ready = ppoll(&watch, 1, &timeout, signals_wait_mask());
        if (ready < 0 && errno != EINTR) {
            (void)std::fprintf(stderr, "gnss-sim: cannot wait on the line: %s\n", std::strerror(errno));
            return 1;
        }
        if (ready <= 0)
            continue;
        if (watch.revents & POLLOUT)
            write_blocked_ = false;
        if ((watch.revents & (POLLIN | POLLHUP | POLLERR)) && !receive(monotonic_ns()))
            return 1;
    }
    assembler_.finish(monotonic_ns());
    return 0;
}

}  // namespace

int run_receiver(const Options &options, const Line &line, EpochSource &source,
                 Recorder &recorder)
{
    return Run(options, line, source, recorder).go();
}

}  // namespace sim
