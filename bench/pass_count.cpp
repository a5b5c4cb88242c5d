// Runs a given number of passes (read a chunk, convert, print the report, one write as the
// program makes it) with no I/O but writes to /dev/null, so that valgrind can count instructions and heap blocks per pass:
// run it twice with different counts and divide the difference.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "K93Z.h"
#include "chunk_board.h"
#include "console.h"
#include "report_lines.h"
#include "typical_chunks.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: pass-count PASSES start|728|none\n");
        return 2;
    }
    long passes = atol(argv[1]);
    const char *where = argv[2];
    chunk_board::serve(strcmp(where, "none") == 0  ? chunk_without_rmc()
                       : strcmp(where, "728") == 0 ? chunk_with_rmc_at(rmc_at_bound)
                                                   : chunk_with_rmc_at(rmc_near_start));
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 2;
    if (hold_console_until_flush() != 0)
        return 2;
    for (long i = 0; i < passes; i++) {
        GNRMC fix = K93Z_Gat_GNRMC();
        print_report_lines(stdout, fix, K93Z_Baidu_Coordinates());
        fflush(stdout);
    }
    return 0;
}
