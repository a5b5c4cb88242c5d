// Bytes written to a terminal in bursts at a serial line's pace, as a receiver behind a UART
// delivers them: the feeder for the tests of the paced read.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace paced_feed {

using namespace std::chrono_literals;

constexpr std::size_t burst = 16;  // the simulator's bursts; the Pi's PL011 hands over 8
constexpr auto byte_time = 1'041'667ns;  // at 9600 baud 8N1, 960 bytes a second

// A thread that sends bytes, `size` at a time every `size` byte times, through
// terminal.send(); the caller joins it, and then finds in *last_write (when given) when the
// last burst's write began.
template <class Terminal>
std::thread feed(const Terminal &terminal, const std::string &bytes, std::size_t size = burst,
                 std::chrono::steady_clock::time_point *last_write = nullptr)
{
    return std::thread([&terminal, bytes, size, last_write] {
        auto due = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += size) {
            std::this_thread::sleep_until(due);
            if (last_write != nullptr && at + size >= bytes.size())
                *last_write = std::chrono::steady_clock::now();
            terminal.send(bytes.substr(at, size));
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(byte_time * size);
        }
    });
}

}  // namespace paced_feed
