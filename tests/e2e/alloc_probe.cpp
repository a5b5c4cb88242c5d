// A program whose heap calls are known, to show that the allocation counter counts them:
// a malloc and its free before its first read(2), then three of each: six counted calls.
#include <cstdlib>
#include <unistd.h>

namespace {
void *volatile kept;  // keeps the compiler from pairing away a malloc with its free
}

int main()
{
    kept = std::malloc(16);
    std::free(kept);  // before the read: not counted either
    char byte;
    ssize_t ignored = read(STDIN_FILENO, &byte, 1);
    (void)ignored;
    for (int i = 0; i < 3; i++) {
        kept = std::malloc(32);
        std::free(kept);
    }
    return 0;
}
