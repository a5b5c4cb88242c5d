// Millisecond pauses that survive interruptions by signals whose handlers return.
#include <cerrno>
#include <ctime>

#include "wiring.h"

void delay(unsigned int ms)
{
    struct timespec left = {static_cast<time_t>(ms / 1000),
                            static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
