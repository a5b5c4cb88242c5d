// A board for the benchmarks: no hardware and no system calls; serial reads come from memory.
// Serving a byte costs what the real serial layer's buffered path costs: an index and a load.
#include "chunk_board.h"

#include "wiring.h"

namespace {
std::string served = " ";
size_t next = 0;
}  // namespace

void chunk_board::serve(const std::string &bytes)
{
    served = bytes;
    next = 0;
}

int wiringPiSetupGpio() { return 0; }
int pinMode(int, int) { return 0; }
void digitalWrite(int, int) {}
void delay(unsigned int) {}
int serialOpen(const char *, int) { return 3; }
void serialClose(int) {}
void serialFlush(int) {}
void serialPutchar(int, unsigned char) {}
void serialExpect(int, int) {}

int serialGetchar(int)
{
    unsigned char c = static_cast<unsigned char>(served[next]);
    next = next + 1 == served.size() ? 0 : next + 1;
    return c;
}
