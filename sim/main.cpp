// gnss-sim: a simulated PMTK-speaking GNSS receiver on a pseudo-terminal, terminal or socket.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "epoch_source.h"
#include "options.h"
#include "receiver.h"
#include "recorder.h"
#include "signals.h"
#include "transport.h"

namespace {

// Also returned when the replay cannot be loaded or the record file cannot be opened, both of
// which main finds out before it opens the line.
constexpr int exit_bad_usage = 2;
constexpr int exit_failed = 1;

// Empty only when a replay was asked for and could not be loaded; the reason is on stderr by then,
// so main just exits.
std::optional<sim::EpochSource> make_source(const sim::Options &options)
{
    // The model counts in milliseconds: 3 seconds without a fix become 3000, which each advance
    // then counts down.
    if (options.replay.empty())
        return sim::EpochSource(sim::FixModel(options.seed, options.start,
                                              static_cast<long>(options.no_fix_s * 1000)));
    std::string error;
    std::optional<std::vector<sim::ReplayEpoch>> epochs = sim::load_replay(
        options.replay, options.as_is ? sim::ReplayCut::as_is : sim::ReplayCut::epochs, &error);
    if (!epochs) {
        (void)std::fprintf(stderr, "gnss-sim: --replay: %s\n", error.c_str());
        return std::nullopt;
    }
    return sim::EpochSource(std::move(*epochs), options.loop);
}

bool open_line(const sim::Options &options, sim::Line &line)
{
    std::string error;
    // A device wins over a socket, and the pseudo-terminal is what remains when both are empty.
    bool ok = !options.device.empty() ? sim::open_device(options.device, line, &error)
              : !options.socket.empty() ? sim::open_socket_server(options.socket, line, &error)
                                        : sim::open_pty(options.link, line, &error);
    // A failure that leaves no reason prints nothing; main still tells a requested stop from a
    // real failure.
    if (!ok && !error.empty())
        (void)std::fprintf(stderr, "gnss-sim: %s\n", error.c_str());
    return ok;
}

// The answer to --help or --version; one that cannot be written fails and says why.
int answer(const char *text)
{
    // stdout is buffered, so a full disk may show only at the flush; fputs alone could report
    // success for text that was lost.
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    (void)std::fprintf(stderr, "gnss-sim: write error: %s\n", std::strerror(errno));
    return exit_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    sim::Options options;
    switch (sim::parse_options(argc, argv, options)) {
    case sim::ParseResult::help: return answer(sim::usage_text);
    case sim::ParseResult::version: return answer("gnss-sim " GNSS_VERSION "\n");
    case sim::ParseResult::bad: return exit_bad_usage;
    case sim::ParseResult::run: break;
    }

    std::optional<sim::EpochSource> source = make_source(options);
    if (!source)
        return exit_bad_usage;
    sim::Recorder recorder;
    if (!options.record.empty() && !recorder.open(options.record)) {
        (void)std::fprintf(stderr, "gnss-sim: --record: cannot open %s: %s\n", options.record.c_str(),
                           std::strerror(errno));
        return exit_bad_usage;
    }

    // Comes before the line is opened, so that a stop requested during the opening ends the run
    // with 0, not as a failure.
    sim::signals_install();
    sim::Line line;
    if (!open_line(options, line)) {
        sim::close_line(line);
        return sim::stop_requested() ? 0 : exit_failed;
    }
    // Flushed because stdout into a pipe is held back, and a script waiting for this name would
    // not get it while the receiver runs.
    if (!line.terminal.empty()) {
        // For the caller who asked for it; the line is served whether or not it reads this.
        std::printf("%s\n", line.terminal.c_str());
        (void)std::fflush(stdout);
    }
    int status = sim::run_receiver(options, line, *source, recorder);
    sim::close_line(line);
    return status;
}
