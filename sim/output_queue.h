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
    // An answer: goes out at the first sentence boundary after the next `on_its_way` bytes
    // (those already on the line), after earlier answers.
    void push_answer(std::string bytes, std::size_t on_its_way = 0);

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
        std::size_t not_before = 0;  // an answer: the count of bytes sent before it may go
    };
    // Which list the item in progress comes from, decided when its first byte goes out.
    std::deque<Item> &current();
    const std::deque<Item> &current() const;
    int consume_front(std::size_t n);
    // Whether answers_[answer] goes before stream_[stream] once `sent` bytes are out.
    bool answer_may_go(std::size_t answer, std::size_t stream, std::size_t sent) const;

    std::deque<Item> stream_;
    std::deque<Item> answers_;
    bool answer_in_progress_ = false;
    std::size_t offset_ = 0;
    std::size_t bytes_ = 0;
    std::size_t sent_ = 0;  // bytes consumed so far
};

}  // namespace sim
