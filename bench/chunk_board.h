// A board for the benchmarks: no hardware and no system calls; serial reads come from memory.
#pragma once
#include <string>

namespace chunk_board {

// From now on serialGetchar hands out these bytes in order, starting again after the last.
void serve(const std::string &bytes);

}  // namespace chunk_board
