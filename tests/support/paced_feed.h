// Bytes written to a terminal in bursts at a serial line's pace, as a receiver behind a UART
// delivers them: the feeder for the tests of the paced read.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace paced_feed {

using namespace std::chrono_literals;

constexpr std::size_t burst = 16;     // a UART's receive FIFO hands bytes over in bursts
constexpr auto burst_gap = 16'667us;  // 16 bytes at 9600 baud 8N1, 960 bytes a second

// A thread that sends bytes, burst by burst, through terminal.send(); the caller joins it.
template <class Terminal>
std::thread feed(const Terminal &terminal, const std::string &bytes)
{
    return std::thread([&terminal, bytes] {
        auto due = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += burst) {
            std::this_thread::sleep_until(due);
            terminal.send(bytes.substr(at, burst));
            due += burst_gap;
        }
    });
}

}  // namespace paced_feed
