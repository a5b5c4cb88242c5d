// Bytes waiting for the line: the epoch's sentences in order, answers slipped in between them.
#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace sim {

class OutputQueue {
public:
    // An item of the epoch stream; `sentence` says whether it counts as a sentence sent
    // (injected junk does not).
    void push_back(std::string bytes, bool sentence = true);
    // An answer: goes out at the next sentence boundary, after earlier answers.
    void push_answer(std::string bytes);

    // The unsent rest of the item now going out; empty when nothing waits.
    std::string_view front() const;
    // Up to `n` bytes in the order they go out, across items.
    std::string peek(std::size_t n) const;
    // `n` bytes of peek() went out (n <= bytes()). Returns how many sentences that finished.
    int consume(std::size_t n);

    std::size_t bytes() const { return bytes_; }
    bool empty() const { return bytes_ == 0; }
    void clear();

private:
    struct Item {
        std::string bytes;
        bool sentence;
    };
    // Which list the item in progress comes from, decided when its first byte goes out.
    std::deque<Item> &current();
    const std::deque<Item> &current() const;
    int consume_front(std::size_t n);

    std::deque<Item> stream_;
    std::deque<Item> answers_;
    bool answer_in_progress_ = false;
    std::size_t offset_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace sim
