// Runs a given number of 799-byte passes of a receiver log through the watch on what the
// receiver says of itself (or, with "none", through a loop that only touches the bytes), so
// that valgrind can count the watch's instructions per pass: run it twice with different
// counts, divide the difference, and take the "none" figure off.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "receiver_watch.h"

namespace {
constexpr int chunk_bytes = 799;       // one read of the program
constexpr long long pass_ns = 830'000'000;  // a pass's time at the line's rate
}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[3], "watch") != 0 && strcmp(argv[3], "none") != 0)) {
        fprintf(stderr, "usage: watch-count PASSES LOG watch|none\n");
        return 2;
    }
    const long passes = atol(argv[1]);
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    if (log.empty())
        return 2;
    const bool watch_it = strcmp(argv[3], "watch") == 0;
    ReceiverWatch watch;
    receiver_watch_start(&watch, 0);
    long long now = 0;
    std::size_t at = 0;
    long news = 0;
    for (long p = 0; p < passes; ++p) {
        now += pass_ns;
        for (int i = 0; i < chunk_bytes; ++i) {
            const unsigned char byte = static_cast<unsigned char>(log[at]);
            if (watch_it)
                news += receiver_watch_byte(&watch, byte, now);
            else
                news += byte == '$';
            asm volatile("" ::: "memory");  // the "none" loop stays a loop over every byte
            at = at + 1 == log.size() ? 0 : at + 1;
        }
    }
    printf("%ld\n", news);
    return 0;
}
