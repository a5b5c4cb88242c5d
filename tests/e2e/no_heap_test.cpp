// No heap after start-up: the real program over a hundred passes and a Ctrl-C makes no heap
// call once it reads the serial port; and a memcheck run of it finds no error.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "transcript.h"

using namespace e2e;

namespace {

constexpr auto patience = 30s;
constexpr auto memcheck_patience = 120s;  // everything runs some 20 to 50 times slower
// Not a multiple of chunks_per_piece, so feed_passes sends five pieces of 20 chunks and a last one
// of 10.
constexpr std::size_t passes = 110;
constexpr std::size_t memcheck_passes = 5;
// What a pseudo-terminal holds without a reader: fed in such pieces, a feed never waits on
// a program that has gone.
constexpr std::size_t chunks_per_piece = 20;
const std::string commands_sent =
    "$PMTK220,400*2A\r\n$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n";
// The counter file holds its number zero-padded to 20 digits, the width of the largest 64-bit
// value, so the whole file can be compared as text.
const std::string no_heap_calls = "heap calls after the first serial read: " + std::string(20, '0') + "\n";

// Hides e2e::TempDir for everything inside this unnamed namespace. The tests must stay inside it
// too: at global scope both classes would be visible and the name ambiguous.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the X's in place, hence a mutable string. path_ is set only if the
        // directory was made.
        std::string pattern = std::filesystem::temp_directory_path() / "gnss-e2e-heap-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir()
    {
        // With an error_code, remove_all reports a failed removal here instead of throwing, which
        // would end the test run from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Feeds `chunks` chunks a piece at a time, each piece once the program has printed the
// passes before it. Returns every byte fed.
std::string feed_passes(const Pty &pty, const std::function<std::string()> &out, std::size_t chunks,
                        Clock::duration timeout)
{
    const std::string fed = nmea_stream(chunks * chunk_bytes);
    // One deadline covers all the pieces together, not each piece anew.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (std::size_t done = 0; done < chunks; done += chunks_per_piece) {
        const std::size_t piece = std::min(chunks_per_piece, chunks - done);
        pty.send(fed.substr(done * chunk_bytes, piece * chunk_bytes));
        // out() gives the whole output so far, so the count is cumulative: with 110 chunks the
        // second piece waits for 40 passes, the last for 110.
        while (count(out(), "Baudu Coordinates") < done + piece) {
            // On a timeout the full stream is still returned, including pieces not sent; the
            // caller's check of the pass count shows the shortfall.
            if (Clock::now() > deadline)
                return fed;
            std::this_thread::sleep_for(5ms);
        }
    }
    return fed;
}

// Starts argv[0], a path that is not searched for in PATH, with env as its entire environment.
// stderr stays the test's own. Returns -1 if the start failed.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &out_path)
{
    // posix_spawn takes pointers to non-const char, so the strings are copied. The copies must
    // neither grow nor go away until the call returns, as the pointers lead into them.
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = env;
    std::vector<char *> arg_pointers;
    for (std::string &a : args)
        arg_pointers.push_back(a.data());
    arg_pointers.push_back(nullptr);
    std::vector<char *> env_pointers;
    for (std::string &v : vars)
        env_pointers.push_back(v.data());
    env_pointers.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and pid means nothing unless that is 0.
    int result = posix_spawn(&pid, args[0].c_str(), &files, nullptr, arg_pointers.data(),
                             env_pointers.data());
    posix_spawn_file_actions_destroy(&files);
    return result == 0 ? pid : -1;
}

// Returns the raw wait status, or nullopt on a timeout, which leaves the child running. A status
// can be collected once only, so call this once per child.
std::optional<int> wait_for_exit(pid_t pid, Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

// Checks the counter itself against a probe with a known count of six; a counter stuck at zero
// would let the next test pass whatever the program did.
TEST(NoHeap, counter_counts_the_heap_calls_after_the_first_read_only)
{
    TempDir dir;
    const pid_t pid = spawn({ALLOC_PROBE},
                            {"LD_PRELOAD=" ALLOC_COUNTER, "ALLOC_COUNTER_FILE=" + dir.file("count")},
                            "/dev/null");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(describe_status(wait_for_exit(pid, patience)), "exit 0");
    EXPECT_EQ(read_file(dir.file("count")),
              "heap calls after the first serial read: 00000000000000000006\n");
}

TEST(NoHeap, program_makes_no_heap_call_over_a_hundred_passes_and_the_stop)
{
    TempDir dir;
    Pty pty;
    Options options;
    options.stdout_to_file = true;
    options.env = {{"GNSS_SIM_UART", pty.path()},
                   {"LD_PRELOAD", ALLOC_COUNTER},
                   {"ALLOC_COUNTER_FILE", dir.file("count")}};
    Program program(options);
    // The program closes and reopens the port during start-up; once both commands are on the wire
    // it has opened it for the last time, and nothing fed is lost.
    ASSERT_TRUE(pty.wire().wait_for(commands_sent, patience));
    const std::string fed = feed_passes(pty, [&] { return program.out(); }, passes, patience);

    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    const std::string out = program.out();
    ASSERT_TRUE(out.ends_with(stop_line));
    const Transcript t = read_transcript(out.substr(0, out.size() - stop_line.size()), fed);
    EXPECT_EQ(t.problem, "");
    EXPECT_EQ(t.passes, passes);
    EXPECT_EQ(read_file(dir.file("count")), no_heap_calls);
}

TEST(NoHeap, memcheck_finds_no_error_over_passes_and_the_stop)
{
    if (std::string(VALGRIND).ends_with("NOTFOUND"))
        GTEST_SKIP() << "valgrind is not installed (scripts/install-deps installs it)";
    TempDir dir;
    Pty pty;
    const std::string log = dir.file("memcheck.log");
    const std::string out = dir.file("stdout");
    // memcheck exits with 99 if it found errors, so the "exit 0" expected below covers both the
    // program's stop and memcheck's verdict. Program cannot be used, as valgrind is what gets
    // started, so the pin file is named by hand.
    const pid_t pid =
        spawn({VALGRIND, "--error-exitcode=99", "--leak-check=full", "--log-file=" + log,
               GNSS_CONSOLE},
              {"GNSS_SIM_UART=" + pty.path(), "GNSS_SIM_GPIO=" + dir.file("gpio"),
               "PATH=/usr/bin:/bin"},
              out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(pty.wire().wait_for(commands_sent, memcheck_patience)) << read_file(log);
    feed_passes(pty, [&] { return read_file(out); }, memcheck_passes, memcheck_patience);
    EXPECT_EQ(count(read_file(out), "Baudu Coordinates"), memcheck_passes);

    // valgrind runs the program inside its own process, so this pid is also the program's and the
    // signal reaches its handler.
    kill(pid, SIGINT);
    EXPECT_EQ(describe_status(wait_for_exit(pid, memcheck_patience)), "exit 0") << read_file(log);
    const std::string report = read_file(log);
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
    EXPECT_TRUE(read_file(out).ends_with(stop_line));
    EXPECT_EQ(read_file(dir.file("gpio")), pins_released);
}

}  // namespace
